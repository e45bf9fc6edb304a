// Packs spooler records into a caller's buffer as Windows does: the array of
// fixed records first, then the devmodes and strings they point at, all in
// the one buffer (UTF-16 strings for the wide records, ANSI ones for the A
// records).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "spool/winspool.h"

namespace vmk::spool {

template <typename Record, typename Ch = WCHAR> class Packer {
public:
    explicit Packer(size_t count) : records_(count) {}

    Record& operator[](size_t i) { return records_[i]; }

    // Notes that member `field` of record i points at text.
    void Text(size_t i, Ch* Record::*field, std::basic_string<Ch> text) {
        texts_.push_back({i, field, std::move(text)});
    }

    // Notes that member `field` of record i points at a devmode of these bytes
    // (none: the field stays null).
    void Devmode(size_t i, LPDEVMODEW Record::*field, std::vector<uint8_t> bytes) {
        if (!bytes.empty()) blobs_.push_back({i, field, std::move(bytes)});
    }

    size_t Needed() const {
        size_t n = records_.size() * sizeof(Record);
        for (const auto& b : blobs_) n = Aligned(n) + b.bytes.size();
        for (const auto& t : texts_) n += (t.text.size() + 1) * sizeof(Ch);
        return n;
    }

    // Writes everything into buf (which holds at least Needed() bytes; devmodes
    // are placed on 8-byte offsets from buf).
    void Write(BYTE* buf) {
        size_t offset = records_.size() * sizeof(Record);
        for (auto& b : blobs_) {
            offset = Aligned(offset);
            std::memcpy(buf + offset, b.bytes.data(), b.bytes.size());
            records_[b.index].*(b.field) = reinterpret_cast<LPDEVMODEW>(buf + offset);
            offset += b.bytes.size();
        }
        for (auto& t : texts_) {
            BYTE* dst = buf + offset;
            std::memcpy(dst, t.text.c_str(), (t.text.size() + 1) * sizeof(Ch));
            records_[t.index].*(t.field) = reinterpret_cast<Ch*>(dst);
            offset += (t.text.size() + 1) * sizeof(Ch);
        }
        if (!records_.empty()) std::memcpy(buf, records_.data(), records_.size() * sizeof(Record));
    }

private:
    static size_t Aligned(size_t n) { return (n + 7) & ~size_t{7}; }
    struct Pending {
        size_t index;
        Ch* Record::*field;
        std::basic_string<Ch> text;
    };
    struct Blob {
        size_t index;
        LPDEVMODEW Record::*field;
        std::vector<uint8_t> bytes;
    };
    std::vector<Record> records_;
    std::vector<Blob> blobs_;
    std::vector<Pending> texts_;
};

} // namespace vmk::spool

namespace vmk::spool {

// The two-call size protocol: *pcbNeeded always set; too small a buffer gives
// FALSE with ERROR_INSUFFICIENT_BUFFER and nothing written.
template <typename Record, typename Ch>
bool Deliver(Packer<Record, Ch>& packer, size_t count, LPBYTE buf, DWORD cbBuf, LPDWORD pcbNeeded,
             LPDWORD pcReturned, DWORD* error) {
    size_t needed = packer.Needed();
    if (pcReturned) *pcReturned = 0;
    if (needed > 0xFFFFFFFFu) {
        *error = ERROR_NOT_ENOUGH_MEMORY;
        return false;
    }
    *pcbNeeded = static_cast<DWORD>(needed);
    if (cbBuf < needed) {
        *error = ERROR_INSUFFICIENT_BUFFER;
        return false;
    }
    if (needed > 0 && !buf) {
        *error = ERROR_INVALID_USER_BUFFER;
        return false;
    }
    if (needed > 0) packer.Write(buf);
    if (pcReturned) *pcReturned = static_cast<DWORD>(count);
    return true;
}

} // namespace vmk::spool
