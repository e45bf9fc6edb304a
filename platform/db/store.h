// The print-log database on the machine: one encrypted SQLite file per
// database (SQLCipher), keyed through the library's key call, shared or
// exclusive use across processes, values always bound as parameters. The
// DAO and ADO classes sit on top; host tools and tests use it directly.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vmk::db {

// Jet's error numbers for what can go wrong, as DAO and ADO report them.
enum class JetError : long {
    None = 0,
    FileNotFound = 3024,     // "Could not find file"
    NotValidPassword = 3031, // "Not a valid password."
    InvalidPath = 3044,      // "... is not a valid path."
    FileInUse = 3045,        // "Could not use ...; file already in use."
    NoPermission = 3051,     // "... cannot open the file ... you need permission to view its data."
    NoSuchTable = 3078,      // "cannot find the input table or query"
    ItemNotFound = 3265,     // "Item not found in this collection."
    NotADatabase = 3343,     // "Unrecognized database format"
    SyntaxError = 3134,      // "Syntax error in INSERT INTO statement." / other SQL
    ReadOnly = 3027,         // "Cannot update. Database or object is read-only."
    Failed = 3000,           // "Reserved error"; anything else the engine reports
};

struct Error {
    JetError code = JetError::None;
    std::string text; // UTF-8, never carries a password
    explicit operator bool() const { return code != JetError::None; }
};

// The longest password a database takes, in characters (Jet's limit).
inline constexpr size_t kMaxPasswordChars = 20;

struct OpenMode {
    bool exclusive = false; // no other open anywhere while held
    bool readOnly = false;
};

// One open database. Not thread-safe; one per thread.
class Store {
public:
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    // Opens an existing database file (host path) with its password; never
    // creates one. nullptr with *error when the file is missing, is a folder,
    // is in use against the mode, or the password does not open it.
    static std::unique_ptr<Store> Open(const std::filesystem::path& file, std::string_view password,
                                       OpenMode mode, Error* error);
    // Makes a new encrypted database (the build's template) and runs the
    // schema statements in it. Fails when the file exists.
    static bool Create(const std::filesystem::path& file, std::string_view password,
                       const std::vector<std::string>& schema, Error* error);

    // Column names of a table in their order (UTF-8); nullopt and NoSuchTable
    // when there is no such table.
    std::optional<std::vector<std::string>> Columns(std::string_view table, Error* error);
    // Appends one row: columns (exact names of the table) and their text
    // values, bound as parameters; no columns appends a row of defaults.
    bool Insert(std::string_view table, const std::vector<std::string>& columns,
                const std::vector<std::string>& values, Error* error);
    // Every row of a table in insertion order, each value as text ("" for NULL).
    std::optional<std::vector<std::vector<std::string>>> Rows(std::string_view table, Error* error);
    // Runs a statement of the caller's own (no values of outside input).
    bool Execute(std::string_view sql, Error* error);
    // Gives the database a new password; the old one must be the one it was
    // opened with, and the open must be exclusive. Done only once a fresh
    // connection opened the file with the new password; when it cannot, the
    // database keeps the old one and the change fails. A password longer than
    // kMaxPasswordChars is refused before anything changes.
    bool ChangePassword(std::string_view oldPassword, std::string_view newPassword, Error* error);

private:
    struct Impl;
    explicit Store(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// For tests: the next password change's check on a fresh connection fails, as
// it would when the file cannot be opened again with the new password.
void FailNextPasswordConfirmation();

// Double-quoted SQL identifier, inner quotes doubled.
std::string QuoteIdentifier(std::string_view name);

} // namespace vmk::db
