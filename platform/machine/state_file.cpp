// Locked read-modify-write and atomic replace of the machine's state files.
#include "machine/state_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <system_error>

namespace vmk::machine {
namespace fs = std::filesystem;

StateFileLock::StateFileLock(const fs::path& lockFile) {
    fd_ = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

StateFileLock::~StateFileLock() {
    if (fd_ >= 0) ::close(fd_); // closing releases the lock
}

bool ReplaceStateFile(const fs::path& file, const std::string& text, std::string* error) {
    fs::path tmp = file;
    tmp += ".tmp." + std::to_string(::getpid());
    std::error_code ec;
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << text;
        out.flush();
        if (!out) {
            if (error) *error = "cannot write " + tmp.string();
            fs::remove(tmp, ec);
            return false;
        }
    }
    fs::rename(tmp, file, ec);
    if (ec) {
        if (error) *error = "cannot replace " + file.string() + ": " + ec.message();
        fs::remove(tmp, ec);
        return false;
    }
    return true;
}

InPlaceEdit EditStateFileInPlace(const fs::path& file, size_t maxBytes,
                                 const std::function<bool(std::string&)>& edit) {
    const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return InPlaceEdit::kMissing;
    if (::flock(fd, LOCK_EX) != 0) {
        ::close(fd);
        return InPlaceEdit::kMissing;
    }
    std::string text;
    char buf[4096];
    ssize_t n;
    while (text.size() <= maxBytes && (n = ::read(fd, buf, sizeof buf)) > 0)
        text.append(buf, static_cast<size_t>(n));
    InPlaceEdit result = InPlaceEdit::kTooLarge;
    if (text.size() <= maxBytes) {
        result = InPlaceEdit::kDone;
        if (edit(text) && ::ftruncate(fd, 0) == 0) {
            ::lseek(fd, 0, SEEK_SET);
            [[maybe_unused]] auto w = ::write(fd, text.data(), text.size());
        }
    }
    ::close(fd); // closing releases the lock
    return result;
}

std::string EscapeStateField(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (char c : field) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string UnescapeStateField(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '\\' || i + 1 == field.size()) {
            out += field[i];
            continue;
        }
        const char c = field[++i];
        out += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c;
    }
    return out;
}

std::string ReadStateFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace vmk::machine
