// Files and folders on the machine: CreateFile with share modes enforced in
// this process (a table of opens) and across processes (flock: every open
// holds a shared lock, share mode 0 an exclusive one), and the folder, copy,
// move, delete, attribute, temp-name and stdio calls (find is in find.cpp).
#include "win32/files.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

#include "machine/machine.h"
#include "machine/state_file.h"
#include "security/access_check.h"
#include "security/aclapi.h"
#include "win32/convert.h"
#include "win32/file_records.h"
#include "win32/files_internal.h"
#include "win32/lasterror.h"
#include "win32/paths.h"
#include "win32/strings.h"

namespace vmk::win32 {
namespace internal {
HANDLE OpenDevicePath(std::u16string_view path, DWORD access, DWORD share, DWORD flags);

namespace {
// The attributes that the file's bytes and mode cannot carry.
constexpr FileRecords kAttributes("attributes");
// Only these three bits are stored in a record. Read-only is carried by the file's mode instead.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;

// The record is a decimal number, masked to the kept bits. A missing record means none of them.
DWORD KeptAttributes(const std::filesystem::path& p) {
    const auto record = kAttributes.Get(p);
    return record ? static_cast<DWORD>(std::strtoul(record->c_str(), nullptr, 10)) & kKeptAttributes : 0;
}

// Skips the write when the record already matches, so repeating the same attributes takes no lock.
// All-zero removes the record rather than storing "0".
bool KeepAttributes(const std::filesystem::path& p, DWORD attrs, DWORD* error = nullptr) {
    attrs &= kKeptAttributes;
    if (attrs == KeptAttributes(p)) return true;
    return kAttributes.Set(p, attrs ? std::optional<std::string>(std::to_string(attrs)) : std::nullopt,
                           error);
}
} // namespace

// When any kept bit is present, FILE_ATTRIBUTE_NORMAL is cleared from the mode-derived set, since
// NORMAL stands only alone.
DWORD AttributesAt(const std::filesystem::path& p, const struct stat& st) {
    const DWORD kept = KeptAttributes(p);
    if (!kept) return AttributesOf(st);
    return (AttributesOf(st) & ~static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL)) | kept;
}

// A null name fails with ERROR_INVALID_PARAMETER before any mapping. err must not be null.
std::optional<std::filesystem::path> MapName(LPCSTR name, DWORD* err) {
    if (!name) {
        *err = ERROR_INVALID_PARAMETER;
        return std::nullopt;
    }
    return MapPathA(name, err);
}

std::optional<std::filesystem::path> MapName(LPCWSTR name, DWORD* err) {
    if (!name) {
        *err = ERROR_INVALID_PARAMETER;
        return std::nullopt;
    }
    return MapPathW(WideView(name), err);
}
} // namespace internal

namespace fs = std::filesystem;
using internal::Fail;
using internal::IsReadOnly;
using internal::WithMappedName;

namespace {

// Any of these bits in the desired access makes the open count as reading or writing, for the
// share check and the open mode. GENERIC_ALL counts as both.
constexpr DWORD kReadAccess = GENERIC_READ | GENERIC_ALL | FILE_READ_DATA;
constexpr DWORD kWriteAccess = GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA;

// A file's identity across names: two paths to one inode share one set of opens.
struct FileKey {
    dev_t dev;
    ino_t ino;
    bool operator<(const FileKey& o) const { return dev != o.dev ? dev < o.dev : ino < o.ino; }
};

// The part of an open that matters for sharing: what it uses, and what it lets other opens use.
struct OpenEntry {
    bool read, write, del;
    DWORD share;
};

// Every registered open in this process, by file. Values point at FileObject::entry_, so an entry
// must leave the map before its object dies. Close does this under g_opensMutex.
std::mutex g_opensMutex;
std::multimap<FileKey, const OpenEntry*> g_opens;

class FileObject : public HandleObject {
public:
    FileObject(int fd, FileKey key, OpenEntry entry, fs::path path, bool deleteOnClose)
        : fd_(fd), key_(key), entry_(entry), path_(std::move(path)), deleteOnClose_(deleteOnClose) {}
    ~FileObject() override { Close(); }

    // Caller holds g_opensMutex.
    void RegisterLocked() {
        // A multimap, since one file may be open many times at once.
        g_opens.emplace(key_, &entry_);
        registered_ = true;
    }

    // Reads at the descriptor's own position, which SetFilePointer moves. Loops until toRead bytes
    // or end of file, retrying EINTR. TRUE with *read below toRead therefore means end of file.
    BOOL Read(void* buffer, DWORD toRead, DWORD* read) override {
        if (read) *read = 0;
        if (!entry_.read) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        DWORD total = 0;
        while (total < toRead) {
            const ssize_t n = ::read(fd_, static_cast<char*>(buffer) + total, toRead - total);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                SetLastError(Win32ErrorFromErrno(errno));
                return FALSE;
            }
            if (n == 0) break;
            total += static_cast<DWORD>(n);
        }
        if (read) *read = total;
        return TRUE;
    }

    // Loops until every byte is written. A write that returns 0 fails with ERROR_WRITE_FAULT, and
    // *written holds the bytes done so far.
    BOOL Write(const void* buffer, DWORD toWrite, DWORD* written) override {
        if (written) *written = 0;
        if (!entry_.write) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        DWORD total = 0;
        while (total < toWrite) {
            const ssize_t n = ::write(fd_, static_cast<const char*>(buffer) + total, toWrite - total);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                if (written) *written = total;
                SetLastError(n < 0 ? Win32ErrorFromErrno(errno) : ERROR_WRITE_FAULT);
                return FALSE;
            }
            total += static_cast<DWORD>(n);
        }
        if (written) *written = total;
        return TRUE;
    }

    // Refused on an open without write access, as the plain write is.
    BOOL Flush() override {
        if (!entry_.write) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        return ::fsync(fd_) == 0 ? TRUE : FALSE;
    }

    // A file completes overlapped I/O at once, at the OVERLAPPED's offset.
    BOOL ReadOverlapped(void* buffer, DWORD toRead, DWORD* read, OVERLAPPED* ov) override {
        if (!entry_.read) {
            CompleteOverlapped(ov, ERROR_ACCESS_DENIED, 0);
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        // The offset is built from the two 32-bit halves. Example: OffsetHigh 1 and Offset 0x10
        // give 0x100000010. pread leaves the descriptor's own position unchanged.
        const off_t off = static_cast<off_t>((static_cast<uint64_t>(ov->OffsetHigh) << 32) | ov->Offset);
        ssize_t n;
        do n = ::pread(fd_, buffer, toRead, off);
        while (n < 0 && errno == EINTR);
        if (n < 0) {
            const DWORD err = Win32ErrorFromErrno(errno);
            CompleteOverlapped(ov, err, 0);
            SetLastError(err);
            return FALSE;
        }
        if (read) *read = static_cast<DWORD>(n);
        // A read of zero bytes at or past the end fails with ERROR_HANDLE_EOF. A request for zero
        // bytes succeeds.
        if (n == 0 && toRead > 0) {
            CompleteOverlapped(ov, ERROR_HANDLE_EOF, 0);
            SetLastError(ERROR_HANDLE_EOF);
            return FALSE;
        }
        CompleteOverlapped(ov, 0, static_cast<DWORD>(n));
        return TRUE;
    }

    BOOL WriteOverlapped(const void* buffer, DWORD toWrite, DWORD* written, OVERLAPPED* ov) override {
        if (!entry_.write) {
            CompleteOverlapped(ov, ERROR_ACCESS_DENIED, 0);
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        const off_t off = static_cast<off_t>((static_cast<uint64_t>(ov->OffsetHigh) << 32) | ov->Offset);
        DWORD total = 0;
        // Writes loop to completion, each piece at off + total. On failure, the OVERLAPPED still
        // records the bytes already written.
        while (total < toWrite) {
            const ssize_t n =
                ::pwrite(fd_, static_cast<const char*>(buffer) + total, toWrite - total, off + total);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                const DWORD err = n < 0 ? Win32ErrorFromErrno(errno) : ERROR_WRITE_FAULT;
                CompleteOverlapped(ov, err, total);
                SetLastError(err);
                return FALSE;
            }
            total += static_cast<DWORD>(n);
        }
        if (written) *written = total;
        CompleteOverlapped(ov, 0, total);
        return TRUE;
    }

    // closeMutex_ makes a second Close, such as the destructor after an explicit Close, do
    // nothing. The open leaves the table before the descriptor closes, so the flock is held until
    // the entry is gone.
    void Close() override {
        std::lock_guard<std::mutex> guard(closeMutex_);
        if (fd_ < 0) return;
        if (registered_) {
            std::lock_guard<std::mutex> lock(g_opensMutex);
            auto range = g_opens.equal_range(key_);
            for (auto it = range.first; it != range.second; ++it)
                if (it->second == &entry_) {
                    g_opens.erase(it);
                    break;
                }
            registered_ = false;
        }
        if (deleteOnClose_) {
            std::error_code ec;
            fs::remove(path_, ec);
        }
        ::close(fd_); // also drops the flock
        fd_ = -1;
    }

    int fd() const { return fd_; }
    const fs::path& path() const { return path_; }

private:
    std::mutex closeMutex_;
    int fd_;
    FileKey key_;
    OpenEntry entry_;
    fs::path path_;
    bool deleteOnClose_;
    bool registered_ = false;
};

// A link opened itself (FILE_FLAG_OPEN_REPARSE_POINT): it names the link,
// not what the link points at, and carries no data.
class LinkObject : public HandleObject {
public:
    explicit LinkObject(fs::path path) : path_(std::move(path)) {}
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Windows' share check of a new open against the opens of the same file.
bool ShareAllows(const FileKey& key, const OpenEntry& want) {
    // Checks both directions against every earlier open. The new access must fit each earlier
    // share mode, and each earlier access must fit the new share mode. Example: an earlier read
    // open shared for reading. A new write open fails the first test, and a new read open with
    // share 0 fails the second. The caller holds g_opensMutex.
    auto range = g_opens.equal_range(key);
    for (auto it = range.first; it != range.second; ++it) {
        const OpenEntry& e = *it->second;
        if ((want.read && !(e.share & FILE_SHARE_READ)) || (want.write && !(e.share & FILE_SHARE_WRITE)) ||
            (want.del && !(e.share & FILE_SHARE_DELETE)))
            return false;
        if ((e.read && !(want.share & FILE_SHARE_READ)) || (e.write && !(want.share & FILE_SHARE_WRITE)) ||
            (e.del && !(want.share & FILE_SHARE_DELETE)))
            return false;
    }
    return true;
}

// Whether any open of the file refuses deleting or renaming it.
bool OpenRefusesDelete(const fs::path& p) {
    // A path that fails stat has no opens to refuse. Only opens in this process are seen.
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return false;
    std::lock_guard<std::mutex> lock(g_opensMutex);
    auto range = g_opens.equal_range(FileKey{st.st_dev, st.st_ino});
    for (auto it = range.first; it != range.second; ++it)
        if (!(it->second->share & FILE_SHARE_DELETE)) return true;
    return false;
}

// The not-found error of Windows: the file, or a folder on its way.
DWORD NotFound(const fs::path& p) {
    // Example: for C:\a\b.txt, an existing C:\a gives ERROR_FILE_NOT_FOUND, and a missing C:\a
    // gives ERROR_PATH_NOT_FOUND.
    std::error_code ec;
    return fs::is_directory(p.parent_path(), ec) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
}

HANDLE OpenFile(const std::u16string& name, DWORD access, DWORD share, DWORD disposition, DWORD flags) {
    const std::u16string_view v(name);
    if (v.rfind(u"\\\\?\\", 0) == 0 || v.rfind(u"\\\\.\\", 0) == 0) {
        HANDLE h = internal::OpenDevicePath(v, access, share, flags);
        if (h) return h;
        // Example: in "\\?\C:\x", index 2 is '?' and index 5 is ':', so it goes on to ordinary
        // mapping. Any other device name that the device layer did not open is not found.
        const bool drivePath = v.size() >= 6 && v[5] == u':' && v[2] == u'?';
        if (!drivePath) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return INVALID_HANDLE_VALUE;
        }
    }
    DWORD err = 0;
    auto mapped = MapPathW(v, &err);
    if (!mapped) {
        SetLastError(err);
        return INVALID_HANDLE_VALUE;
    }
    const fs::path& p = *mapped;
    // The valid dispositions are the consecutive values CREATE_NEW through TRUNCATE_EXISTING.
    if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    OpenEntry entry{(access & kReadAccess) != 0, (access & kWriteAccess) != 0, (access & DELETE) != 0, share};
    // Truncating an existing file needs write access in the request itself.
    if (disposition == TRUNCATE_EXISTING && !entry.write) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    const bool noFollow = (flags & FILE_FLAG_OPEN_REPARSE_POINT) != 0;
    struct stat st {};
    // With FILE_FLAG_OPEN_REPARSE_POINT, lstat sees a link as itself. stat follows links, so
    // S_ISLNK holds only in that case.
    const bool existed = (noFollow ? ::lstat(p.c_str(), &st) : ::stat(p.c_str(), &st)) == 0;
    if (existed && S_ISLNK(st.st_mode)) {
        if (disposition == CREATE_NEW) {
            SetLastError(ERROR_FILE_EXISTS);
            return INVALID_HANDLE_VALUE;
        }
        // A link handle has no descriptor, no share entry and no flock. For the ALWAYS
        // dispositions the last error still reports that the name existed.
        HANDLE h = RegisterHandle(std::make_shared<LinkObject>(p));
        SetLastError(disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS ? ERROR_ALREADY_EXISTS
                                                                                : ERROR_SUCCESS);
        return h;
    }
    // A folder cannot be opened through this path.
    if (existed && S_ISDIR(st.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    if (!existed) {
        std::error_code ec;
        // A missing parent is reported before the disposition is checked, so the error is
        // ERROR_PATH_NOT_FOUND whatever was asked.
        if (!fs::is_directory(p.parent_path(), ec)) {
            SetLastError(ERROR_PATH_NOT_FOUND);
            return INVALID_HANDLE_VALUE;
        }
        if (disposition == OPEN_EXISTING || disposition == TRUNCATE_EXISTING) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return INVALID_HANDLE_VALUE;
        }
    } else {
        if (disposition == CREATE_NEW) {
            SetLastError(ERROR_FILE_EXISTS);
            return INVALID_HANDLE_VALUE;
        }
        // Read-only files refuse writing even to a superuser, as on Windows.
        const bool truncates = disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING;
        // Checked against the mode bits here, because a superuser's open would otherwise succeed.
        if (IsReadOnly(st) && (entry.write || truncates)) {
            SetLastError(ERROR_ACCESS_DENIED);
            return INVALID_HANDLE_VALUE;
        }
    }
    // The file's access list for the process's user: the rights asked for, or
    // adding a file to the folder.
    const bool wantsDelete = (access & DELETE) || (flags & FILE_FLAG_DELETE_ON_CLOSE);
    // DELETE is checked on its own through MayDelete. Replacing the contents of an existing file
    // (CREATE_NEW is refused above; CREATE_ALWAYS and TRUNCATE_EXISTING remain) also needs
    // FILE_WRITE_DATA. A new file needs only the right to create in its folder.
    const DWORD rights =
        (access & ~static_cast<DWORD>(DELETE)) |
        (existed && disposition != OPEN_EXISTING && disposition != OPEN_ALWAYS ? FILE_WRITE_DATA : 0);
    if (existed ? !security::AccessAllowed(p, rights) || (wantsDelete && !security::MayDelete(p))
                : !security::MayCreate(p, false)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }

    // With O_NOFOLLOW, a link found at the name makes open fail with ELOOP.
    int oflags = O_CLOEXEC | (noFollow ? O_NOFOLLOW : 0);
    oflags |= entry.read && entry.write ? O_RDWR : entry.write ? O_WRONLY : O_RDONLY;
    if (disposition == CREATE_NEW) oflags |= O_CREAT | O_EXCL;
    if (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS) oflags |= O_CREAT;
    // Truncating needs write access to the descriptor even for a read-only open.
    const bool truncate = existed && (disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING);
    // Example: GENERIC_READ with CREATE_ALWAYS on an existing file opens O_RDWR so that ftruncate
    // can run. entry.write stays false, so Write still refuses the handle.
    if (truncate && !entry.write) oflags = (oflags & ~(O_RDONLY | O_WRONLY)) | O_RDWR;
    // Applies only when open creates the file, and umask reduces it further.
    const mode_t mode = (flags & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
    int fd;
    do fd = ::open(p.c_str(), oflags, mode);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int e = errno;
        // ELOOP: a link took the file's place after it was looked at.
        SetLastError(e == ENOENT   ? NotFound(p)
                     : e == EEXIST ? ERROR_FILE_EXISTS
                     : e == ELOOP  ? ERROR_ACCESS_DENIED
                                   : Win32ErrorFromErrno(e));
        return INVALID_HANDLE_VALUE;
    }
    // Stats the opened descriptor, so the key names the file actually opened, not what the path
    // held at the earlier stat.
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        SetLastError(ERROR_GEN_FAILURE);
        return INVALID_HANDLE_VALUE;
    }
    const FileKey key{st.st_dev, st.st_ino};
    auto obj = std::make_shared<FileObject>(fd, key, entry, p, (flags & FILE_FLAG_DELETE_ON_CLOSE) != 0);
    {
        // The lock of opens is held from the check to the registration, so two
        // threads cannot both pass the check.
        std::lock_guard<std::mutex> lock(g_opensMutex);
        const bool shareOk = ShareAllows(key, entry);
        // Across processes: share mode 0 is exclusive, every other open shared.
        const bool lockOk = shareOk && ::flock(fd, (share == 0 ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0;
        if (!lockOk) {
            obj.reset(); // closes fd (not registered yet)
            // A file created by this call is removed again, so a refused open leaves nothing
            // behind.
            if (!existed) ::unlink(p.c_str());
            SetLastError(ERROR_SHARING_VIOLATION);
            return INVALID_HANDLE_VALUE;
        }
        obj->RegisterLocked();
    }
    // Runs only after the open is registered and locked.
    if (!existed) ForgetFileRecords(p); // a new file keeps nothing of an earlier one
    // Truncation comes after the share check, so a refused open never empties a file that another
    // handle is using.
    if (truncate && ::ftruncate(fd, 0) != 0) {
        const DWORD e = Win32ErrorFromErrno(errno);
        obj->Close();
        SetLastError(e);
        return INVALID_HANDLE_VALUE;
    }
    HANDLE h = RegisterHandle(obj);
    // CREATE_ALWAYS or OPEN_ALWAYS on an existing file succeeds with ERROR_ALREADY_EXISTS. Every
    // other success clears the last error.
    const bool reportExists = existed && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS);
    SetLastError(reportExists ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return h;
}

// Shared parts of the A and W folder and file calls, on mapped paths.
BOOL DeleteMapped(const fs::path& p) {
    struct stat st {};
    // lstat, so a link is deleted as itself, never its target.
    if (::lstat(p.c_str(), &st) != 0) return Fail(NotFound(p));
    // Folders are refused; they go through RemoveDirectory. Read-only files refuse deletion.
    if (S_ISDIR(st.st_mode) || IsReadOnly(st) || !security::MayDelete(p)) return Fail(ERROR_ACCESS_DENIED);
    // Only open handles in this process without FILE_SHARE_DELETE block the delete. Records are
    // dropped only once unlink has succeeded.
    if (OpenRefusesDelete(p)) return Fail(ERROR_SHARING_VIOLATION);
    if (::unlink(p.c_str()) != 0) return Fail(Win32ErrorFromErrno(errno));
    ForgetFileRecords(p);
    return TRUE;
}

// A descriptor's list becomes the folder's own; a folder only its owner may
// enter is made closed (mkdir never follows a link: any entry there fails it).
BOOL CreateDirMapped(const fs::path& p, const SECURITY_ATTRIBUTES* sa) {
    // Without a descriptor, the list stays default-constructed.
    security::NewObjectList list;
    if (sa && sa->lpSecurityDescriptor) {
        DWORD error = 0;
        auto read = security::ReadNewObjectList(sa->lpSecurityDescriptor, &error);
        if (!read) return Fail(error);
        list = std::move(*read);
    }
    std::error_code ec;
    // symlink_status also counts a dangling link as existing.
    if (fs::exists(fs::symlink_status(p, ec))) return Fail(ERROR_ALREADY_EXISTS);
    if (!fs::is_directory(p.parent_path(), ec)) return Fail(ERROR_PATH_NOT_FOUND);
    if (!security::MayCreate(p, true)) return Fail(ERROR_ACCESS_DENIED);
    const mode_t mode = list.ownerOnly ? 0700 : 0777;
    if (::mkdir(p.c_str(), mode) != 0)
        return Fail(errno == EEXIST ? ERROR_ALREADY_EXISTS : Win32ErrorFromErrno(errno));
    // Stale records from an earlier object of the same name are dropped before the new list is
    // recorded.
    ForgetFileRecords(p);
    // The mode given to mkdir is masked: a closed folder must not stay open.
    DWORD error = 0;
    if (list.ownerOnly && ::chmod(p.c_str(), mode) != 0)
        error = Win32ErrorFromErrno(errno);
    else if (!security::RecordNewObjectList(p, list))
        error = ERROR_WRITE_FAULT;
    // On failure the new folder is removed and its records dropped, so the call leaves no folder
    // behind.
    if (error) {
        ::rmdir(p.c_str());
        ForgetFileRecords(p);
        return Fail(error);
    }
    return TRUE;
}

BOOL RemoveDirMapped(const fs::path& p) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) return Fail(NotFound(p));
    // Because lstat does not follow links, a link to a folder also gets ERROR_DIRECTORY.
    if (!S_ISDIR(st.st_mode)) return Fail(ERROR_DIRECTORY);
    if (!security::MayDelete(p)) return Fail(ERROR_ACCESS_DENIED);
    // Filesystems report a non-empty folder as ENOTEMPTY or EEXIST, and both become
    // ERROR_DIR_NOT_EMPTY.
    if (::rmdir(p.c_str()) != 0)
        return Fail(errno == ENOTEMPTY || errno == EEXIST ? ERROR_DIR_NOT_EMPTY : Win32ErrorFromErrno(errno));
    ForgetFileRecords(p);
    return TRUE;
}

DWORD AttributesMapped(const fs::path& p) {
    struct stat st {};
    // stat follows links, so the attributes are those of the target.
    if (::stat(p.c_str(), &st) != 0) {
        SetLastError(NotFound(p));
        return INVALID_FILE_ATTRIBUTES;
    }
    return internal::AttributesAt(p, st);
}

BOOL SetAttributesMapped(const fs::path& p, DWORD attrs) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return Fail(NotFound(p));
    if (!security::AccessAllowed(p, FILE_WRITE_ATTRIBUTES)) return Fail(ERROR_ACCESS_DENIED);
    DWORD error = ERROR_SUCCESS;
    // The kept bits are recorded before the mode changes, and a failed record write leaves the
    // mode untouched.
    if (!internal::KeepAttributes(p, attrs, &error)) return Fail(error);
    if (S_ISDIR(st.st_mode)) return TRUE; // read-only means nothing on a folder
    mode_t mode = st.st_mode & 07777;
    // Example: mode 0644 with READONLY becomes 0444. Clearing READONLY restores only the owner's
    // write bit, so 0444 becomes 0644.
    if (attrs & FILE_ATTRIBUTE_READONLY)
        mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
    else
        mode |= S_IWUSR;
    if (::chmod(p.c_str(), mode) != 0) return Fail(Win32ErrorFromErrno(errno));
    return TRUE;
}

// Copies what is left of in to out: 0 or the errno.
int CopyBytes(int in, int out) {
    // Copies in 64 KiB pieces, retrying EINTR, and stops at end of file.
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(in, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return 0;
        if (const int e = machine::WriteAllTo(out, std::string_view(buf, static_cast<size_t>(n)))) return e;
    }
}

BOOL CopyMapped(const fs::path& from, const fs::path& to, BOOL failIfExists) {
    struct stat st {};
    if (::stat(from.c_str(), &st) != 0) return Fail(NotFound(from));
    if (S_ISDIR(st.st_mode)) return Fail(ERROR_ACCESS_DENIED);
    std::error_code ec;
    if (!fs::is_directory(to.parent_path(), ec)) return Fail(ERROR_PATH_NOT_FOUND);
    struct stat dst {};
    // stat follows a link at the destination.
    const bool replaces = ::stat(to.c_str(), &dst) == 0;
    if (replaces) {
        if (failIfExists) return Fail(ERROR_FILE_EXISTS);
        if (S_ISDIR(dst.st_mode) || IsReadOnly(dst)) return Fail(ERROR_ACCESS_DENIED);
        // A target with the same device and inode as the source is the same file, and is refused
        // with ERROR_SHARING_VIOLATION.
        if (st.st_dev == dst.st_dev && st.st_ino == dst.st_ino) return Fail(ERROR_SHARING_VIOLATION);
    }
    if (!security::AccessAllowed(from, GENERIC_READ) ||
        !(replaces ? security::AccessAllowed(to, GENERIC_WRITE) : security::MayCreate(to, false)))
        return Fail(ERROR_ACCESS_DENIED);
    // Into a new temporary file first (machine/state_file.h), so a reader
    // never sees a half-copied file and a full disk leaves the old one whole.
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return Fail(Win32ErrorFromErrno(errno));
    // The new file takes the source's permission bits, with file type bits masked off.
    const int e = machine::ReplaceFileContents(to, [in](int out) { return CopyBytes(in, out); },
                                               {static_cast<mode_t>(st.st_mode & 07777)});
    ::close(in);
    if (e != 0) return Fail(Win32ErrorFromErrno(e));
    // A new copy takes its folder's access list; the attributes go with the copy.
    if (!replaces) ForgetFileRecords(to);
    internal::KeepAttributes(to, internal::KeptAttributes(from));
    return TRUE;
}

// MOVEFILE_DELAY_UNTIL_REBOOT: the machine keeps the pending operations, one
// "source\ttarget" line each (empty target: delete), for a later restart.
BOOL RecordPendingMove(const std::string& from, const std::string& to) {
    // The pending entries hold the caller's own names as UTF-8, unmapped.
    const fs::path root = machine::Root();
    if (root.empty()) return Fail(ERROR_PATH_NOT_FOUND);
    // Never through a link: the list is the machine's own file.
    const int fd = ::open((root / "pending_file_renames.txt").c_str(),
                          O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    // With O_NOFOLLOW, a link at that name fails with ELOOP, which is reported as access denied.
    if (fd < 0) return Fail(errno == ELOOP ? ERROR_ACCESS_DENIED : Win32ErrorFromErrno(errno));
    int e = machine::WriteAllTo(fd, from + '\t' + to + '\n');
    // A close error counts only when the write succeeded, so the first error is the one reported.
    if (::close(fd) != 0 && e == 0) e = errno;
    return e == 0 ? TRUE : Fail(Win32ErrorFromErrno(e));
}

BOOL MoveMapped(const fs::path& from, const fs::path& to, DWORD flags) {
    struct stat st {};
    // lstat, so a link is moved as itself.
    if (::lstat(from.c_str(), &st) != 0) return Fail(NotFound(from));
    std::error_code ec;
    if (!fs::is_directory(to.parent_path(), ec)) return Fail(ERROR_PATH_NOT_FOUND);
    struct stat dst {};
    const bool targetExists = ::lstat(to.c_str(), &dst) == 0;
    // A target with the same device and inode as the source is the same file. The existing-target
    // checks skip it.
    const bool same = targetExists && st.st_dev == dst.st_dev && st.st_ino == dst.st_ino;
    if (targetExists && !same) {
        if (!(flags & MOVEFILE_REPLACE_EXISTING)) return Fail(ERROR_ALREADY_EXISTS);
        if (S_ISDIR(dst.st_mode) || IsReadOnly(dst)) return Fail(ERROR_ACCESS_DENIED);
        if (OpenRefusesDelete(to)) return Fail(ERROR_SHARING_VIOLATION);
    }
    // Only files are checked for blocking opens; folders are skipped.
    if (!S_ISDIR(st.st_mode) && OpenRefusesDelete(from)) return Fail(ERROR_SHARING_VIOLATION);
    if (!security::MayDelete(from) || (targetExists && !same && !security::MayDelete(to)) ||
        !security::MayCreate(to, S_ISDIR(st.st_mode)))
        return Fail(ERROR_ACCESS_DENIED);
    // After a successful rename, MoveFileRecords moves the records, and the replaced target's own
    // records go.
    if (::rename(from.c_str(), to.c_str()) == 0) {
        MoveFileRecords(from, to);
        return TRUE;
    }
    // Across devices, only with MOVEFILE_COPY_ALLOWED and only for files: the file is copied, then
    // the source unlinked.
    if (errno == EXDEV && (flags & MOVEFILE_COPY_ALLOWED) && !S_ISDIR(st.st_mode)) {
        if (!CopyMapped(from, to, FALSE)) return FALSE;
        ::unlink(from.c_str());
        MoveFileRecords(from, to);
        return TRUE;
    }
    return Fail(Win32ErrorFromErrno(errno));
}

// On a null or too-small buffer, returns the size needed including the terminator. On success,
// returns the length without it. Example: "C:\Windows\Temp\" has 16 characters. Size 16 returns
// 17; size 17 copies it and returns 16.
template <class Ch> DWORD CopyOutPath(const std::basic_string<Ch>& s, Ch* buf, DWORD size) {
    if (!buf || s.size() >= size) return static_cast<DWORD>(s.size() + 1);
    std::memcpy(buf, s.data(), s.size() * sizeof(Ch));
    buf[s.size()] = 0;
    return static_cast<DWORD>(s.size());
}

// The last number handed out, shared by every thread and guarded by g_tempMutex.
std::mutex g_tempMutex;
UINT g_tempCounter = 0;

// GetTempFileName on UTF-8 strings; returns the unique number or 0.
UINT TempFileName(const std::string& dir, const std::string& prefix, UINT unique, std::string* out) {
    // The returned name keeps the caller's folder text, with a '\' added when no separator ends
    // it. At most the first three characters of the prefix are used.
    std::string base = dir;
    if (!base.empty() && base.back() != '\\' && base.back() != '/') base += '\\';
    const std::string pre = prefix.substr(0, 3);
    DWORD err = 0;
    auto mappedDir = MapPath(dir, &err);
    std::error_code ec;
    if (!mappedDir || !fs::is_directory(*mappedDir, ec)) {
        SetLastError(mappedDir ? ERROR_DIRECTORY : err);
        return 0;
    }
    char hex[16];
    // With a caller's number, the name is only built: no file is checked or created, and only the
    // low 16 bits count. Example: 0x12345 with prefix "abc" gives "abc2345.TMP" and returns
    // 0x2345.
    if (unique != 0) {
        std::snprintf(hex, sizeof(hex), "%X", unique & 0xFFFF);
        *out = base + pre + hex + ".TMP";
        return unique & 0xFFFF;
    }
    // Up to 0x10000 candidates are tried before failing with ERROR_FILE_EXISTS.
    for (int tries = 0; tries < 0x10000; ++tries) {
        UINT n;
        {
            std::lock_guard<std::mutex> lock(g_tempMutex);
            // Each step adds 1 plus the process id, modulo 0x10000, so different processes tend to
            // walk different sequences. 0 is skipped because 0 means failure.
            g_tempCounter = (g_tempCounter + 1 + static_cast<UINT>(getpid())) & 0xFFFF;
            if (g_tempCounter == 0) g_tempCounter = 1;
            n = g_tempCounter;
        }
        std::snprintf(hex, sizeof(hex), "%X", n);
        const std::string name = base + pre + hex + ".TMP";
        auto p = MapPath(name, &err);
        if (!p) break;
        // O_EXCL claims the name atomically, so no two callers in any process get the same file.
        // The empty file is left in place for the caller.
        const int fd = ::open(p->c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            *out = name;
            return n;
        }
        if (errno != EEXIST) {
            SetLastError(Win32ErrorFromErrno(errno));
            return 0;
        }
    }
    SetLastError(ERROR_FILE_EXISTS);
    return 0;
}

template <class Ch> BOOL CopyNames(const Ch* from, const Ch* to, BOOL failIfExists) {
    return WithMappedName(from, FALSE, [&](const fs::path& a) {
        return WithMappedName(to, FALSE, [&](const fs::path& b) { return CopyMapped(a, b, failIfExists); });
    });
}

std::string ModeString(const WCHAR* mode) {
    return ToUtf8(WideView(mode));
}

} // namespace

FILE* fopen_win(const char* utf8WinPath, const char* mode) {
    if (!utf8WinPath || !mode) {
        errno = EINVAL;
        return nullptr;
    }
    DWORD err = 0;
    // Any mapping failure becomes ENOENT.
    auto p = MapPath(utf8WinPath, &err);
    if (!p) {
        errno = ENOENT;
        return nullptr;
    }
    // Windows modes may carry 't', 'b', ",ccs=..."; glibc takes the plain part.
    std::string m;
    // Stops at ',' and drops Windows-only letters. Example: "rt,ccs=UTF-8" becomes "r", and "wbN"
    // becomes "wb".
    for (const char* c = mode; *c && *c != ','; ++c)
        if (*c != 't' && *c != 'N' && *c != 'S' && *c != 'R' && *c != 'T' && *c != 'D') m += *c;
    const bool writes = m.find_first_of("wa+") != std::string::npos;
    struct stat st {};
    const bool exists = ::stat(p->c_str(), &st) == 0;
    // '+' or 'r' asks for read, so "w+" needs both rights while "a" needs only write.
    const DWORD rights =
        (m.find_first_of("r+") != std::string::npos ? GENERIC_READ : 0) | (writes ? GENERIC_WRITE : 0);
    // A missing file must be creatable only in write modes. Reading a missing file goes on to
    // fopen, which then fails.
    if (exists ? !security::AccessAllowed(*p, rights) : writes && !security::MayCreate(*p, false)) {
        errno = EACCES;
        return nullptr;
    }
    FILE* f = std::fopen(p->c_str(), m.c_str());
    // A file this call created drops stale records of an earlier one.
    if (f && !exists) ForgetFileRecords(*p);
    return f;
}

} // namespace vmk::win32

using namespace vmk::win32;

extern "C" {

// The security attributes and the template handle are not used.
HANDLE WINAPI CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode, LPSECURITY_ATTRIBUTES,
                          DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes, HANDLE) {
    if (!lpFileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    return OpenFile(std::u16string(WideView(lpFileName)), dwDesiredAccess, dwShareMode, dwCreationDisposition,
                    dwFlagsAndAttributes);
}

HANDLE WINAPI CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                          LPSECURITY_ATTRIBUTES sa, DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes,
                          HANDLE hTemplate) {
    if (!lpFileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    // ANSI names are converted through the ANSI code page, then take the wide path.
    const std::u16string name = AnsiToWide(lpFileName);
    return CreateFileW(name.c_str(), dwDesiredAccess, dwShareMode, sa, dwCreationDisposition,
                       dwFlagsAndAttributes, hTemplate);
}

BOOL WINAPI ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
                     LPOVERLAPPED lpOverlapped) {
    auto obj = LookupHandleObject(hFile);
    if (!obj) {
        if (lpNumberOfBytesRead) *lpNumberOfBytesRead = 0;
        return Fail(ERROR_INVALID_HANDLE);
    }
    // A null buffer is accepted only with a zero length.
    if (!lpBuffer && nNumberOfBytesToRead) return Fail(ERROR_INVALID_PARAMETER);
    NoteActivity();
    if (lpOverlapped) {
        if (lpNumberOfBytesRead) *lpNumberOfBytesRead = 0;
        // Marked pending before the call; the object's overlapped method then completes it with
        // the real status.
        lpOverlapped->Internal = static_cast<ULONG_PTR>(ERROR_IO_PENDING);
        lpOverlapped->InternalHigh = 0;
        return obj->ReadOverlapped(lpBuffer, nNumberOfBytesToRead, lpNumberOfBytesRead, lpOverlapped);
    }
    return obj->Read(lpBuffer, nNumberOfBytesToRead, lpNumberOfBytesRead);
}

BOOL WINAPI WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
                      LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED lpOverlapped) {
    auto obj = LookupHandleObject(hFile);
    if (!obj) {
        if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = 0;
        return Fail(ERROR_INVALID_HANDLE);
    }
    if (!lpBuffer && nNumberOfBytesToWrite) return Fail(ERROR_INVALID_PARAMETER);
    NoteActivity();
    if (lpOverlapped) {
        if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = 0;
        lpOverlapped->Internal = static_cast<ULONG_PTR>(ERROR_IO_PENDING);
        lpOverlapped->InternalHigh = 0;
        return obj->WriteOverlapped(lpBuffer, nNumberOfBytesToWrite, lpNumberOfBytesWritten, lpOverlapped);
    }
    return obj->Write(lpBuffer, nNumberOfBytesToWrite, lpNumberOfBytesWritten);
}

BOOL WINAPI GetOverlappedResult(HANDLE hFile, LPOVERLAPPED lpOverlapped, LPDWORD lpNumberOfBytesTransferred,
                                BOOL bWait) {
    auto obj = LookupHandleObject(hFile);
    if (!obj) return Fail(ERROR_INVALID_HANDLE);
    return obj->OverlappedResult(lpOverlapped, lpNumberOfBytesTransferred, bWait);
}

BOOL WINAPI CancelIo(HANDLE hFile) {
    auto obj = LookupHandleObject(hFile);
    if (!obj) return Fail(ERROR_INVALID_HANDLE);
    return obj->CancelIo();
}

BOOL WINAPI FlushFileBuffers(HANDLE hFile) {
    auto obj = LookupHandleObject(hFile);
    if (!obj) return Fail(ERROR_INVALID_HANDLE);
    return obj->Flush();
}

DWORD WINAPI SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh,
                            DWORD dwMoveMethod) {
    // Only handles to file objects have a position, so link handles fail here.
    auto f = LookupHandle<FileObject>(hFile);
    if (!f) {
        SetLastError(ERROR_INVALID_HANDLE);
        return INVALID_SET_FILE_POINTER;
    }
    int64_t dist = lDistanceToMove;
    // Example: high part 1 and low 0x10 give 0x100000010. Without a high part, the LONG
    // sign-extends, so -1 moves back one byte.
    if (lpDistanceToMoveHigh)
        dist =
            static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(*lpDistanceToMoveHigh)) << 32) |
                                 static_cast<uint32_t>(lDistanceToMove));
    int whence;
    switch (dwMoveMethod) {
    case FILE_BEGIN:
        whence = SEEK_SET;
        break;
    case FILE_CURRENT:
        whence = SEEK_CUR;
        break;
    case FILE_END:
        whence = SEEK_END;
        break;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    // The end position is found by seeking there and then restoring cur, so only the final lseek
    // moves the pointer.
    const off_t cur = ::lseek(f->fd(), 0, SEEK_CUR);
    const off_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? cur : ::lseek(f->fd(), 0, SEEK_END);
    ::lseek(f->fd(), cur, SEEK_SET);
    if (base + dist < 0) {
        SetLastError(ERROR_NEGATIVE_SEEK);
        return INVALID_SET_FILE_POINTER;
    }
    // Without a high part, the result must fit in 32 bits below 0xFFFFFFFF, which is
    // INVALID_SET_FILE_POINTER.
    if (!lpDistanceToMoveHigh && base + dist > 0xFFFFFFFELL) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    const off_t pos = ::lseek(f->fd(), static_cast<off_t>(base + dist), SEEK_SET);
    if (pos < 0) {
        SetLastError(Win32ErrorFromErrno(errno));
        return INVALID_SET_FILE_POINTER;
    }
    if (lpDistanceToMoveHigh) *lpDistanceToMoveHigh = static_cast<LONG>(static_cast<uint64_t>(pos) >> 32);
    // Cleared on success, because with a high part a valid low half can equal
    // INVALID_SET_FILE_POINTER.
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(pos);
}

BOOL WINAPI SetEndOfFile(HANDLE hFile) {
    auto f = LookupHandle<FileObject>(hFile);
    if (!f) return Fail(ERROR_INVALID_HANDLE);
    const off_t cur = ::lseek(f->fd(), 0, SEEK_CUR);
    if (cur < 0 || ::ftruncate(f->fd(), cur) != 0)
        return Fail(errno == EBADF || errno == EINVAL ? ERROR_ACCESS_DENIED : Win32ErrorFromErrno(errno));
    return TRUE;
}

DWORD WINAPI GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh) {
    auto f = LookupHandle<FileObject>(hFile);
    struct stat st {};
    if (!f || ::fstat(f->fd(), &st) != 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return INVALID_FILE_SIZE;
    }
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    if (lpFileSizeHigh) *lpFileSizeHigh = static_cast<DWORD>(size >> 32);
    SetLastError(ERROR_SUCCESS);
    // Cleared on success, so a low half of 0xFFFFFFFF can be told apart from failure.
    return static_cast<DWORD>(size);
}

BOOL WINAPI GetFileInformationByHandle(HANDLE hFile, LPBY_HANDLE_FILE_INFORMATION lpFileInformation) {
    if (!lpFileInformation) return Fail(ERROR_INVALID_PARAMETER);
    struct stat st {};
    DWORD attributes = 0;
    bool link = false;
    if (auto f = LookupHandle<FileObject>(hFile)) {
        if (::fstat(f->fd(), &st) != 0) return Fail(Win32ErrorFromErrno(errno));
        attributes = internal::AttributesAt(f->path(), st);
    } else if (auto l = LookupHandle<LinkObject>(hFile)) {
        if (::lstat(l->path().c_str(), &st) != 0) return Fail(NotFound(l->path()));
        struct stat target {};
        const bool resolves = ::stat(l->path().c_str(), &target) == 0;
        // The reparse attribute goes on top of the target's attributes. A dangling link uses
        // FILE_ATTRIBUTE_NORMAL as the base.
        attributes = internal::AsReparsePoint(resolves ? internal::AttributesAt(l->path(), target)
                                                       : static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL));
        link = true;
    } else {
        return Fail(ERROR_INVALID_HANDLE);
    }
    BY_HANDLE_FILE_INFORMATION& info = *lpFileInformation;
    info = BY_HANDLE_FILE_INFORMATION{};
    info.dwFileAttributes = attributes;
    // Only the modification time is available, so all three times carry it.
    info.ftCreationTime = info.ftLastAccessTime = info.ftLastWriteTime = internal::ToFileTime(st.st_mtime);
    info.dwVolumeSerialNumber = static_cast<DWORD>(st.st_dev);
    // Links and folders report size 0.
    const uint64_t size = link || S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
    info.nFileSizeHigh = static_cast<DWORD>(size >> 32);
    info.nFileSizeLow = static_cast<DWORD>(size);
    info.nNumberOfLinks = static_cast<DWORD>(st.st_nlink);
    // The inode serves as the file index and the device as the volume serial, so together they
    // identify the file as FileKey does.
    const uint64_t index = static_cast<uint64_t>(st.st_ino);
    info.nFileIndexHigh = static_cast<DWORD>(index >> 32);
    info.nFileIndexLow = static_cast<DWORD>(index);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL WINAPI DeleteFileA(LPCSTR name) {
    return WithMappedName(name, FALSE, DeleteMapped);
}
BOOL WINAPI DeleteFileW(LPCWSTR name) {
    return WithMappedName(name, FALSE, DeleteMapped);
}
BOOL WINAPI CreateDirectoryA(LPCSTR name, LPSECURITY_ATTRIBUTES sa) {
    return WithMappedName(name, FALSE, [sa](const fs::path& p) { return CreateDirMapped(p, sa); });
}
BOOL WINAPI CreateDirectoryW(LPCWSTR name, LPSECURITY_ATTRIBUTES sa) {
    return WithMappedName(name, FALSE, [sa](const fs::path& p) { return CreateDirMapped(p, sa); });
}
BOOL WINAPI RemoveDirectoryA(LPCSTR name) {
    return WithMappedName(name, FALSE, RemoveDirMapped);
}
BOOL WINAPI RemoveDirectoryW(LPCWSTR name) {
    return WithMappedName(name, FALSE, RemoveDirMapped);
}
DWORD WINAPI GetFileAttributesA(LPCSTR name) {
    return WithMappedName(name, INVALID_FILE_ATTRIBUTES, AttributesMapped);
}
DWORD WINAPI GetFileAttributesW(LPCWSTR name) {
    return WithMappedName(name, INVALID_FILE_ATTRIBUTES, AttributesMapped);
}
BOOL WINAPI SetFileAttributesA(LPCSTR name, DWORD attrs) {
    return WithMappedName(name, FALSE, [attrs](const fs::path& p) { return SetAttributesMapped(p, attrs); });
}
BOOL WINAPI SetFileAttributesW(LPCWSTR name, DWORD attrs) {
    return WithMappedName(name, FALSE, [attrs](const fs::path& p) { return SetAttributesMapped(p, attrs); });
}

BOOL WINAPI CopyFileA(LPCSTR from, LPCSTR to, BOOL failIfExists) {
    return CopyNames(from, to, failIfExists);
}
BOOL WINAPI CopyFileW(LPCWSTR from, LPCWSTR to, BOOL failIfExists) {
    return CopyNames(from, to, failIfExists);
}

BOOL WINAPI MoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags) {
    return WithMappedName(from, FALSE, [&](const fs::path& a) {
        // A delayed move records the caller's names and returns without mapping the target or
        // touching any file. A null target becomes empty, meaning delete.
        if (flags & MOVEFILE_DELAY_UNTIL_REBOOT)
            return RecordPendingMove(ToUtf8(WideView(from)), to ? ToUtf8(WideView(to)) : std::string());
        return WithMappedName(to, FALSE, [&](const fs::path& b) { return MoveMapped(a, b, flags); });
    });
}
BOOL WINAPI MoveFileExA(LPCSTR from, LPCSTR to, DWORD flags) {
    if (!from) return Fail(ERROR_INVALID_PARAMETER);
    const std::u16string a = AnsiToWide(from);
    // A null target is passed on as null, for the delayed-delete form.
    if (!to) return MoveFileExW(a.c_str(), nullptr, flags);
    const std::u16string b = AnsiToWide(to);
    return MoveFileExW(a.c_str(), b.c_str(), flags);
}
BOOL WINAPI MoveFileA(LPCSTR from, LPCSTR to) {
    // Copying across devices is allowed, but an existing target is not replaced.
    return MoveFileExA(from, to, MOVEFILE_COPY_ALLOWED);
}
BOOL WINAPI MoveFileW(LPCWSTR from, LPCWSTR to) {
    return MoveFileExW(from, to, MOVEFILE_COPY_ALLOWED);
}

DWORD WINAPI GetTempPathA(DWORD n, LPSTR buf) {
    return CopyOutPath(std::string("C:\\Windows\\Temp\\"), buf, n);
}
DWORD WINAPI GetTempPathW(DWORD n, LPWSTR buf) {
    return CopyOutPath(std::u16string(u"C:\\Windows\\Temp\\"), buf, n);
}

UINT WINAPI GetTempFileNameA(LPCSTR dir, LPCSTR prefix, UINT unique, LPSTR out) {
    if (!dir || !out) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string name;
    const UINT r = TempFileName(AnsiToUtf8(dir), prefix ? AnsiToUtf8(prefix) : "", unique, &name);
    if (!r) return 0;
    const std::string a = Utf8ToAnsi(name);
    // The name and its terminator must fit in MAX_PATH characters, which is the room out is taken
    // to have.
    if (a.size() >= MAX_PATH) {
        SetLastError(ERROR_BUFFER_OVERFLOW);
        return 0;
    }
    std::memcpy(out, a.c_str(), a.size() + 1);
    return r;
}
UINT WINAPI GetTempFileNameW(LPCWSTR dir, LPCWSTR prefix, UINT unique, LPWSTR out) {
    if (!dir || !out) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string name;
    const UINT r = TempFileName(ToUtf8(WideView(dir)), prefix ? ToUtf8(WideView(prefix)) : "", unique, &name);
    if (!r) return 0;
    const std::u16string w = FromUtf8(name);
    if (w.size() >= MAX_PATH) {
        SetLastError(ERROR_BUFFER_OVERFLOW);
        return 0;
    }
    std::memcpy(out, w.c_str(), (w.size() + 1) * sizeof(WCHAR));
    return r;
}

DWORD WINAPI GetCurrentDirectoryA(DWORD n, LPSTR buf) {
    // Follows the buffer-size convention of CopyOutPath.
    return CopyOutPath(Utf8ToAnsi(CurrentFolder()), buf, n);
}
DWORD WINAPI GetCurrentDirectoryW(DWORD n, LPWSTR buf) {
    return CopyOutPath(FromUtf8(CurrentFolder()), buf, n);
}
BOOL WINAPI SetCurrentDirectoryW(LPCWSTR path) {
    return WithMappedName(path, FALSE, [path](const fs::path& p) {
        std::error_code ec;
        if (!fs::is_directory(p, ec)) return Fail(NotFound(p));
        // The current folder is stored as the caller's unmapped name, once the mapped path is
        // known to be a folder.
        return SetCurrentFolder(ToUtf8(WideView(path))) ? TRUE : Fail(ERROR_PATH_NOT_FOUND);
    });
}
BOOL WINAPI SetCurrentDirectoryA(LPCSTR path) {
    if (!path) return Fail(ERROR_INVALID_PARAMETER);
    const std::u16string w = AnsiToWide(path);
    return SetCurrentDirectoryW(w.c_str());
}

FILE* _wfopen(const WCHAR* filename, const WCHAR* mode) {
    if (!filename || !mode) {
        errno = EINVAL;
        return nullptr;
    }
    // The mode is converted to UTF-8, and fopen_win then strips the Windows-only parts.
    return fopen_win(ToUtf8(WideView(filename)).c_str(), ModeString(mode).c_str());
}
int _wfopen_s(FILE** pFile, const WCHAR* filename, const WCHAR* mode) {
    if (!pFile) return EINVAL;
    *pFile = _wfopen(filename, mode);
    // On failure, returns the errno left by _wfopen.
    return *pFile ? 0 : errno;
}
int _wremove(const WCHAR* filename) {
    if (!filename) {
        errno = EINVAL;
        return -1;
    }
    DWORD err = 0;
    auto p = MapPathW(WideView(filename), &err);
    if (!p) {
        errno = ENOENT;
        return -1;
    }
    // Removes the mapped path directly. A name that cannot be mapped fails above with ENOENT.
    return std::remove(p->c_str());
}
}
