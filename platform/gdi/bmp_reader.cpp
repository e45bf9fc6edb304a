// The checked BMP reader: headers against the file size and the limits first,
// then the colour table and the pixels; and LoadImage's bitmap files, which
// become DIB objects of the GDI stand-in.
#include "gdi/bmp_reader.h"

#include <cstring>
#include <mutex>

#include "gdi/bmp_header.h"
#include "gdi/gdi_internal.h"
#include "ui/window_dc.h"
#include "win32/windows.h"

namespace vmk::gdi {

namespace {

// Fourteen bytes: the file header, which comes before the info header's first field (biSize).
constexpr size_t kFileHeader = kBmpFileHeaderBytes;
// Fifty-four bytes, the file header plus a 40-byte info header; these are the least
// ParseBmpHeaders accepts, and the most ReadBmpFile reads before it checks.
constexpr size_t kHeadBytes = kFileHeader + kBmpInfoHeaderBytes;

// Always returns false, so a check can end with return Fail(...); why may be null when the caller
// wants no text.
bool Fail(std::string* why, std::string text) {
    if (why) *why = std::move(text);
    return false;
}

// The info headers taken: the first one and its later, longer forms (V2 .. V5),
// whose first 40 bytes are the same.
bool KnownInfoSize(uint32_t size) {
    // Any other biSize is refused, even though ReadBmpHeaders decodes only the first 40 bytes of
    // the info header.
    return size == 40 || size == 52 || size == 56 || size == 108 || size == 124;
}

} // namespace

// Each row holds width times bit count bits, rounded up to whole 32-bit words: a 24-bit row of
// width 3 is (72 + 31) / 32 = 3 words, so 12 bytes.
size_t Dib::Stride() const {
    return ((static_cast<size_t>(header.biWidth) * header.biBitCount + 31) / 32) * 4;
}

bool ParseBmpHeaders(std::span<const uint8_t> head, uint64_t fileSize, BmpLayout* layout, std::string* why) {
    // Both lengths are checked; a file shorter than 54 bytes gives a head just as short, and is
    // refused here.
    if (fileSize < kHeadBytes || head.size() < kHeadBytes)
        return Fail(why,
                    "the file is shorter than the bitmap headers (" + std::to_string(fileSize) + " bytes)");
    BITMAPFILEHEADER fh{};
    BITMAPINFOHEADER h{};
    if (!ReadBmpHeaders(head, &fh, &h)) return Fail(why, "no \"BM\" signature");
    const uint32_t offBits = fh.bfOffBits;
    if (!KnownInfoSize(h.biSize)) return Fail(why, "info header of " + std::to_string(h.biSize) + " bytes");
    // The colour table begins right after the info header, whatever its size: 14 + 124 = 138 for a
    // V5 header.
    const uint64_t colorsAt = kFileHeader + uint64_t{h.biSize};
    if (colorsAt > fileSize) return Fail(why, "the info header runs past the end of the file");
    // Zero height is refused, and negative heights go down only to -kMaxBmpSide, so the negation
    // below stays within range.
    if (h.biWidth <= 0 || h.biWidth > kMaxBmpSide || h.biHeight == 0 || h.biHeight < -kMaxBmpSide ||
        h.biHeight > kMaxBmpSide)
        return Fail(why, "size " + std::to_string(h.biWidth) + " x " + std::to_string(h.biHeight) +
                             " outside 1 .. " + std::to_string(kMaxBmpSide));
    if (h.biPlanes != 1) return Fail(why, std::to_string(h.biPlanes) + " planes");
    if (h.biBitCount != 1 && h.biBitCount != 4 && h.biBitCount != 8 && h.biBitCount != 24)
        return Fail(why, std::to_string(h.biBitCount) + " bits per pixel");
    if (h.biCompression != BI_RGB) return Fail(why, "compression " + std::to_string(h.biCompression));

    uint32_t colors = 0;
    if (h.biBitCount <= 8) {
        const uint32_t most = 1u << h.biBitCount;
        // A biClrUsed of 0 means a full table: 256 entries at 8 bits, 2 at 1 bit; 24-bit files
        // keep colors at 0.
        colors = h.biClrUsed ? h.biClrUsed : most;
        if (colors > most)
            return Fail(why, std::to_string(h.biClrUsed) + " colours for " + std::to_string(h.biBitCount) +
                                 " bits per pixel");
    }
    const uint64_t colorsEnd = colorsAt + uint64_t{colors} * sizeof(RGBQUAD);
    // The table must end at or before bfOffBits; a gap between them is allowed and skipped.
    if (colorsEnd > offBits) return Fail(why, "the colour table runs into the pixels");
    const uint64_t height = h.biHeight < 0 ? -static_cast<int64_t>(h.biHeight) : h.biHeight;
    // All in 64 bits: at the largest sides, 32768 * 24 bits per row times 32768 rows does not fit
    // in 32 bits, and the check below must see the true product.
    const uint64_t stride = ((uint64_t(h.biWidth) * h.biBitCount + 31) / 32) * 4;
    const uint64_t pixels = stride * height;
    // The size cap comes before the file-size check, so a huge claim is refused whatever the
    // file's length.
    if (pixels > kMaxBmpPixelBytes) return Fail(why, std::to_string(pixels) + " bytes of pixels");
    if (uint64_t{offBits} + pixels > fileSize)
        return Fail(why, "the pixels run past the end of the file (" + std::to_string(offBits) + " + " +
                             std::to_string(pixels) + " > " + std::to_string(fileSize) + ")");
    // The longer header forms are stored as a plain 40-byte header, and biClrUsed becomes the real
    // entry count, so Dib users need not repeat the defaulting.
    h.biSize = sizeof(BITMAPINFOHEADER);
    h.biClrUsed = colors;
    layout->header = h;
    // colorsAt is at most 14 + 124, so the narrowing keeps its value.
    layout->colorsOffset = static_cast<uint32_t>(colorsAt);
    layout->colorCount = colors;
    layout->pixelOffset = offBits;
    layout->pixelBytes = pixels;
    return true;
}

namespace {

// The colours span must hold colorCount * 4 bytes; the pixels are copied as they lie, in the
// file's row order and stride.
void Take(const BmpLayout& l, std::span<const uint8_t> colors, std::span<const uint8_t> pixels, Dib* dib) {
    dib->header = l.header;
    dib->colors.resize(l.colorCount);
    if (l.colorCount) std::memcpy(dib->colors.data(), colors.data(), l.colorCount * sizeof(RGBQUAD));
    dib->bits.assign(pixels.begin(), pixels.end());
}

} // namespace

bool ParseBmp(std::span<const uint8_t> file, Dib* dib, std::string* why) {
    BmpLayout l;
    if (!ParseBmpHeaders(file, file.size(), &l, why)) return false;
    // The subspans stay within file, since ParseBmpHeaders checked both the colour table's end and
    // offBits + pixelBytes against its size.
    Take(l, file.subspan(l.colorsOffset, l.colorCount * sizeof(RGBQUAD)),
         file.subspan(l.pixelOffset, static_cast<size_t>(l.pixelBytes)), dib);
    return true;
}

// On a failure after the file is opened, the last error is set to ERROR_INVALID_DATA; if it cannot
// be opened, CreateFileW's error is left as it is.
bool ReadBmpFile(LPCWSTR path, Dib* dib, std::string* why) {
    HANDLE f = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return Fail(why, "cannot be opened (error " + std::to_string(GetLastError()) + ")");
    // Seeks to an absolute 64-bit offset and reads exactly out.size() bytes; a short read counts
    // as failure.
    auto read = [&](uint64_t at, std::vector<uint8_t>& out) {
        LONG high = static_cast<LONG>(at >> 32);
        if (SetFilePointer(f, static_cast<LONG>(at & 0xFFFFFFFFu), &high, FILE_BEGIN) ==
                INVALID_SET_FILE_POINTER &&
            GetLastError() != NO_ERROR)
            return false;
        DWORD got = 0;
        return ReadFile(f, out.data(), static_cast<DWORD>(out.size()), &got, nullptr) && got == out.size();
    };
    DWORD high = 0;
    const DWORD low = GetFileSize(f, &high);
    const uint64_t size = (uint64_t{high} << 32) | low;
    // A file shorter than 54 bytes is read whole, so that ParseBmpHeaders sees the real size and
    // reports it.
    std::vector<uint8_t> head(static_cast<size_t>(std::min<uint64_t>(size, kHeadBytes)));
    BmpLayout l;
    bool ok = !(low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) && read(0, head);
    // Records the reason only; ok stays false, so the && below skips the parse.
    if (!ok) Fail(why, "cannot be read");
    ok = ok && ParseBmpHeaders(head, size, &l, why);
    // colorCount is still 0 when the parse failed, so no table is allocated.
    std::vector<uint8_t> colors(l.colorCount * sizeof(RGBQUAD)), pixels;
    if (ok && !read(l.colorsOffset, colors)) ok = Fail(why, "the colour table cannot be read");
    if (ok) {
        pixels.resize(static_cast<size_t>(l.pixelBytes));
        if (!read(l.pixelOffset, pixels)) ok = Fail(why, "the pixels cannot be read");
    }
    // Closed on every path past the open, before the outcome is reported.
    CloseHandle(f);
    if (!ok) {
        SetLastError(ERROR_INVALID_DATA);
        return false;
    }
    Take(l, colors, pixels, dib);
    return true;
}

} // namespace vmk::gdi

namespace vmk::gdi::detail {

namespace {

// LoadImage's bitmap files: a DIB object, or null with the last error set.
HANDLE LoadBitmapFile(LPCWSTR path) {
    auto dib = std::make_shared<Dib>();
    std::string why;
    if (!ReadBmpFile(path, dib.get(), &why)) {
        // The debug output may change the last error, so the reader's error is saved and restored.
        const DWORD error = GetLastError();
        OutputDebugStringA(("LoadImage: " + why + "\n").c_str());
        SetLastError(error);
        return nullptr;
    }
    return NewDibObject(std::move(dib));
}

// LoadBitmap's registered bitmap resources: the same reader over their bytes.
HANDLE LoadBitmapBytes(const unsigned char* bytes, size_t size) {
    auto dib = std::make_shared<Dib>();
    std::string why;
    if (!ParseBmp(std::span<const uint8_t>(bytes, size), dib.get(), &why)) {
        // The parse's reason text is dropped; the caller sees only ERROR_INVALID_DATA.
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    return NewDibObject(std::move(dib));
}

// Runs during static initialisation: the comma expression registers both loaders with the window
// side, then yields true.
const bool g_loaderSet =
    (vmk::ui::SetBitmapFileLoader(&LoadBitmapFile), vmk::ui::SetBitmapMemoryLoader(&LoadBitmapBytes), true);

} // namespace

} // namespace vmk::gdi::detail
