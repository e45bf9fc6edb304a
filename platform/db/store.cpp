// The encrypted database file under the DAO and ADO classes: SQLCipher keyed
// through sqlite3_key, a flock beside SQLite's own locks for Jet's shared and
// exclusive opens, every value bound.
#include "db/store.h"

#define SQLITE_HAS_CODEC 1
#include <sqlcipher/sqlite3.h>

#include "machine/machine.h"
#include "security/access_check.h"
#include "win32/files.h"

#include <atomic>
#include <dlfcn.h>
#include <mutex>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vmk::db {
namespace fs = std::filesystem;

namespace {

// A writer that finds the file busy waits this long (real time: the engine's
// own retry) before it gives up.
constexpr int kBusyTimeoutMs = 5000;

bool Fail(Error* error, JetError code, std::string text) {
    if (error) *error = Error{code, std::move(text)};
    return false;
}

// The engine is loaded at the first open, not with the platform library: its
// cryptographic library alone costs every program that never opens a
// database (the printing tools) a noticeable share of its start.
constexpr const char* kEngineLibrary = "libsqlcipher.so.0";

struct Engine {
    bool loaded = false;
    std::string why; // the loader's message when not loaded
#define VMK_SQLITE_FN(name) decltype(&::sqlite3_##name) name = nullptr;
#define VMK_SQLITE_FNS                                                                                       \
    VMK_SQLITE_FN(open_v2)                                                                                   \
    VMK_SQLITE_FN(close_v2)                                                                                  \
    VMK_SQLITE_FN(errmsg)                                                                                    \
    VMK_SQLITE_FN(key)                                                                                       \
    VMK_SQLITE_FN(rekey)                                                                                     \
    VMK_SQLITE_FN(exec)                                                                                      \
    VMK_SQLITE_FN(busy_timeout)                                                                              \
    VMK_SQLITE_FN(prepare_v2)                                                                                \
    VMK_SQLITE_FN(finalize)                                                                                  \
    VMK_SQLITE_FN(step)                                                                                      \
    VMK_SQLITE_FN(bind_text)                                                                                 \
    VMK_SQLITE_FN(column_count)                                                                              \
    VMK_SQLITE_FN(column_name)                                                                               \
    VMK_SQLITE_FN(column_text)                                                                               \
    VMK_SQLITE_FN(column_bytes)                                                                              \
    VMK_SQLITE_FN(vfs_find)                                                                                  \
    VMK_SQLITE_FN(vfs_register)
    VMK_SQLITE_FNS
#undef VMK_SQLITE_FN
    const char* vfs = nullptr; // the files every connection goes through
};

// The engine's rollback journal lies beside the database, in a folder other
// users may write (the print log's), under a name anyone can tell
// ("<db>-journal"); the engine's own open of it follows a link found there
// and writes the journal where the link points. A connection here goes
// through the engine's own files but for that open: a journal the engine
// makes is made new, never through a link. Whatever is at the name then is
// not a journal of anyone's (the engine makes one only under its write lock,
// after it has rolled back any it found), so it goes first.
sqlite3_vfs* g_engineFiles = nullptr;
sqlite3_vfs g_journalSafeFiles{};

int OpenJournalSafely(sqlite3_vfs*, const char* zName, sqlite3_file* file, int flags, int* outFlags) {
    if (zName && (flags & SQLITE_OPEN_MAIN_JOURNAL) && (flags & SQLITE_OPEN_CREATE)) {
        ::unlink(zName);
        flags |= SQLITE_OPEN_EXCLUSIVE; // O_EXCL | O_NOFOLLOW
    }
    return g_engineFiles->xOpen(g_engineFiles, zName, file, flags, outFlags);
}

// Registers the journal-safe files over the engine's default ones; false
// when the engine has none.
bool RegisterJournalSafeFiles(const Engine& e) {
    g_engineFiles = e.vfs_find(nullptr);
    if (!g_engineFiles) return false;
    g_journalSafeFiles = *g_engineFiles;
    g_journalSafeFiles.zName = "vmk-journal-safe";
    g_journalSafeFiles.pNext = nullptr;
    g_journalSafeFiles.xOpen = OpenJournalSafely;
    return e.vfs_register(&g_journalSafeFiles, 0) == SQLITE_OK;
}

// Loaded once per process and kept (a library that may hold open databases
// is never unloaded).
const Engine& Sql() {
    static const Engine engine = [] {
        Engine e;
        void* lib = ::dlopen(kEngineLibrary, RTLD_NOW | RTLD_LOCAL);
        if (!lib) {
            const char* why = ::dlerror();
            e.why = why ? why : kEngineLibrary;
            return e;
        }
        bool all = true;
#define VMK_SQLITE_FN(name)                                                                                  \
    e.name = reinterpret_cast<decltype(e.name)>(::dlsym(lib, "sqlite3_" #name));                             \
    all = all && e.name != nullptr;
        VMK_SQLITE_FNS
#undef VMK_SQLITE_FN
        if (all && RegisterJournalSafeFiles(e)) e.vfs = g_journalSafeFiles.zName;
        e.loaded = all && e.vfs;
        if (!all)
            e.why = std::string(kEngineLibrary) + " lacks a function of the engine";
        else if (!e.vfs)
            e.why = std::string(kEngineLibrary) + " has no file system of its own";
        return e;
    }();
    return engine;
}
#undef VMK_SQLITE_FNS

bool EngineMissing(Error* error) {
    return !Sql().loaded &&
           !Fail(error, JetError::Failed, "The database engine cannot be loaded: " + Sql().why);
}

std::string EngineText(sqlite3* db) {
    return db ? Sql().errmsg(db) : "out of memory";
}

// Keys a fresh connection; the first read tells whether the key fits.
bool Key(sqlite3* db, std::string_view password) {
    if (Sql().key(db, password.data(), static_cast<int>(password.size())) != SQLITE_OK) return false;
    return Sql().exec(db, "SELECT count(*) FROM sqlite_master;", nullptr, nullptr, nullptr) == SQLITE_OK;
}

struct Statement {
    sqlite3_stmt* stmt = nullptr;
    ~Statement() {
        if (stmt) Sql().finalize(stmt);
    }
};

} // namespace

struct Store::Impl {
    sqlite3* db = nullptr;
    fs::path file;
    int lockFd = -1;
    bool exclusive = false;
    std::string password;
    ~Impl() {
        if (db) Sql().close_v2(db);
        if (lockFd >= 0) ::close(lockFd); // also drops the flock
    }
};

Store::Store(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Store::~Store() = default;

std::string QuoteIdentifier(std::string_view name) {
    std::string out = "\"";
    for (char c : name) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

std::unique_ptr<Store> Store::Open(const fs::path& file, std::string_view password, OpenMode mode,
                                   Error* error) {
    struct stat st {};
    if (file.empty() || ::stat(file.c_str(), &st) != 0) {
        Fail(error, JetError::FileNotFound, "Could not find file '" + file.filename().string() + "'.");
        return nullptr;
    }
    if (!S_ISREG(st.st_mode)) {
        Fail(error, JetError::InvalidPath, "'" + file.filename().string() + "' is not a valid path.");
        return nullptr;
    }
    // The file's access list for the process's user, as Jet's own open of the file would meet it.
    if (!security::AccessAllowed(file, mode.readOnly ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE)) {
        Fail(error, JetError::NoPermission,
             "The Microsoft Jet database engine cannot open the file '" + file.filename().string() +
                 "'. It is already opened exclusively by another user, or you need permission to view its "
                 "data.");
        return nullptr;
    }
    auto impl = std::make_unique<Impl>();
    impl->lockFd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (impl->lockFd < 0 || ::flock(impl->lockFd, (mode.exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
        Fail(error, JetError::FileInUse,
             "Could not use '" + file.filename().string() + "'; file already in use.");
        return nullptr;
    }
    if (EngineMissing(error)) return nullptr;
    const int flags = (mode.readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_FULLMUTEX;
    if (Sql().open_v2(file.c_str(), &impl->db, flags, Sql().vfs) != SQLITE_OK) {
        Fail(error, JetError::Failed, EngineText(impl->db));
        return nullptr;
    }
    Sql().busy_timeout(impl->db, kBusyTimeoutMs);
    if (!Key(impl->db, password)) {
        Fail(error, JetError::NotValidPassword, "Not a valid password.");
        return nullptr;
    }
    impl->exclusive = mode.exclusive;
    impl->file = file;
    impl->password = std::string(password);
    return std::unique_ptr<Store>(new Store(std::move(impl)));
}

bool Store::Create(const fs::path& file, std::string_view password, const std::vector<std::string>& schema,
                   Error* error) {
    std::error_code ec;
    if (fs::exists(file, ec)) return Fail(error, JetError::Failed, "Database already exists.");
    if (EngineMissing(error)) return false;
    sqlite3* db = nullptr;
    bool ok = Sql().open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, Sql().vfs) ==
                  SQLITE_OK &&
              Key(db, password);
    for (size_t i = 0; ok && i < schema.size(); ++i)
        ok = Sql().exec(db, schema[i].c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    if (!ok) Fail(error, JetError::Failed, EngineText(db));
    Sql().close_v2(db);
    if (!ok) fs::remove(file, ec);
    return ok;
}

std::optional<std::vector<std::string>> Store::Columns(std::string_view table, Error* error) {
    Statement s;
    const std::string sql = "SELECT * FROM " + QuoteIdentifier(table) + " LIMIT 0;";
    if (Sql().prepare_v2(impl_->db, sql.c_str(), -1, &s.stmt, nullptr) != SQLITE_OK) {
        Fail(error, JetError::NoSuchTable,
             "The Microsoft Jet database engine cannot find the input table or query '" + std::string(table) +
                 "'.");
        return std::nullopt;
    }
    std::vector<std::string> names;
    for (int i = 0; i < Sql().column_count(s.stmt); ++i) names.emplace_back(Sql().column_name(s.stmt, i));
    return names;
}

bool Store::Insert(std::string_view table, const std::vector<std::string>& columns,
                   const std::vector<std::string>& values, Error* error) {
    if (columns.size() != values.size())
        return Fail(error, JetError::SyntaxError, "Syntax error in INSERT INTO statement.");
    std::string sql = "INSERT INTO " + QuoteIdentifier(table);
    if (columns.empty()) {
        sql += " DEFAULT VALUES;";
    } else {
        std::string marks;
        for (size_t i = 0; i < columns.size(); ++i) {
            sql += (i ? "," : " (") + QuoteIdentifier(columns[i]);
            marks += i ? ",?" : "?";
        }
        sql += ") VALUES (" + marks + ");";
    }
    Statement s;
    if (Sql().prepare_v2(impl_->db, sql.c_str(), -1, &s.stmt, nullptr) != SQLITE_OK)
        return Fail(error, JetError::SyntaxError, EngineText(impl_->db));
    for (size_t i = 0; i < values.size(); ++i)
        Sql().bind_text(s.stmt, static_cast<int>(i + 1), values[i].data(), static_cast<int>(values[i].size()),
                        SQLITE_TRANSIENT);
    const int rc = Sql().step(s.stmt);
    if (rc == SQLITE_READONLY)
        return Fail(error, JetError::ReadOnly, "Cannot update. Database or object is read-only.");
    if (rc != SQLITE_DONE) return Fail(error, JetError::Failed, EngineText(impl_->db));
    return true;
}

std::optional<std::vector<std::vector<std::string>>> Store::Rows(std::string_view table, Error* error) {
    if (!Columns(table, error)) return std::nullopt;
    Statement s;
    const std::string sql = "SELECT * FROM " + QuoteIdentifier(table) + " ORDER BY rowid;";
    if (Sql().prepare_v2(impl_->db, sql.c_str(), -1, &s.stmt, nullptr) != SQLITE_OK) {
        Fail(error, JetError::Failed, EngineText(impl_->db));
        return std::nullopt;
    }
    std::vector<std::vector<std::string>> rows;
    int rc;
    while ((rc = Sql().step(s.stmt)) == SQLITE_ROW) {
        std::vector<std::string> row;
        for (int i = 0; i < Sql().column_count(s.stmt); ++i) {
            const auto* text = reinterpret_cast<const char*>(Sql().column_text(s.stmt, i));
            row.emplace_back(text ? std::string(text, static_cast<size_t>(Sql().column_bytes(s.stmt, i)))
                                  : "");
        }
        rows.push_back(std::move(row));
    }
    if (rc != SQLITE_DONE) {
        Fail(error, JetError::Failed, EngineText(impl_->db));
        return std::nullopt;
    }
    return rows;
}

bool Store::Execute(std::string_view sql, Error* error) {
    const std::string text(sql);
    if (Sql().exec(impl_->db, text.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
        return Fail(error, JetError::SyntaxError, EngineText(impl_->db));
    return true;
}

namespace {

std::atomic<bool> g_failNextConfirmation{false};

// Whether a connection of its own, opened afresh on the file, reads the
// database with this password.
bool OpensWith(const fs::path& file, std::string_view password) {
    if (g_failNextConfirmation.exchange(false)) return false;
    sqlite3* db = nullptr;
    const bool ok =
        Sql().open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, Sql().vfs) == SQLITE_OK && Key(db, password);
    if (db) Sql().close_v2(db);
    return ok;
}

} // namespace

void FailNextPasswordConfirmation() {
    static std::once_flag once;
    std::call_once(once, [] { machine::RegisterReset([] { g_failNextConfirmation = false; }); });
    g_failNextConfirmation = true;
}

bool Store::ChangePassword(std::string_view oldPassword, std::string_view newPassword, Error* error) {
    if (!impl_->exclusive)
        return Fail(error, JetError::FileInUse,
                    "You cannot change the password of a database opened shared.");
    if (oldPassword != impl_->password)
        return Fail(error, JetError::NotValidPassword, "Not a valid password.");
    size_t chars = 0;
    for (char c : newPassword) chars += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    if (chars > kMaxPasswordChars) return Fail(error, JetError::Failed, "The password is too long.");
    if (Sql().rekey(impl_->db, newPassword.data(), static_cast<int>(newPassword.size())) != SQLITE_OK)
        return Fail(error, JetError::Failed, EngineText(impl_->db));
    // Done only when a fresh connection opens the file with the new password;
    // otherwise the old password is put back, so the file never keeps a key
    // nobody holds.
    if (!OpensWith(impl_->file, newPassword)) {
        const bool restored = Sql().rekey(impl_->db, impl_->password.data(),
                                          static_cast<int>(impl_->password.size())) == SQLITE_OK;
        return Fail(error, JetError::Failed,
                    restored ? "The new password could not be confirmed; the database keeps its password."
                             : "The new password could not be confirmed.");
    }
    impl_->password = std::string(newPassword);
    return true;
}

} // namespace vmk::db
