// DAO's database and recordset over the encrypted store; every failure is a
// CDaoException* carrying Jet's error number.
#include "db/afxdao.h"

#include <cctype>

#include "db/connect_string.h"
#include "db/store.h"
#include "win32/convert.h"
#include "win32/paths.h"

namespace {

using vmk::db::JetError;

// The exception is heap-allocated and thrown as a pointer that the catcher frees with Delete;
// m_scode puts Jet's number in the low bits of 0x800A0000.
[[noreturn]] void Throw(long code, const char* source, std::string text, int afxError = NO_AFX_DAO_ERROR) {
    auto* e = new CDaoException;
    // For example, code 3024 gives 0x800A0BD0.
    e->m_scode = static_cast<LONG>(0x800A0000u | static_cast<unsigned>(code));
    e->m_nAfxDaoError = afxError;
    e->m_pErrorInfo->m_lErrorCode = code;
    e->m_pErrorInfo->m_strSource = source;
    e->m_pErrorInfo->m_strDescription = std::move(text);
    throw e;
}

[[noreturn]] void Throw(const vmk::db::Error& error, const char* source) {
    Throw(static_cast<long>(error.code), source, error.text);
}

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The table of "SELECT * FROM name" (or of a bare name); empty when the text is
// some other statement, which this engine does not run as a recordset.
std::string TableOf(std::string sql) {
    // Trailing semicolons are dropped together with the blanks.
    auto trim = [](std::string s) {
        while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.erase(0, 1);
        while (!s.empty() && (std::isspace(static_cast<unsigned char>(s.back())) || s.back() == ';'))
            s.pop_back();
        return s;
    };
    sql = trim(sql);
    const std::string lower = Lower(sql);
    std::string name = sql;
    // The prefix test runs on the lowered copy, but the name is cut from sql, so its case is kept.
    if (lower.rfind("select", 0) == 0) {
        size_t i = 6;
        auto skipBlanks = [&] {
            size_t k = i;
            while (k < lower.size() && std::isspace(static_cast<unsigned char>(lower[k]))) k++;
            const bool any = k > i;
            i = k;
            return any;
        };
        // At least one blank must follow "select", and then '*'; "select*" fails.
        if (!skipBlanks() || i >= lower.size() || lower[i] != '*') return {};
        ++i;
        skipBlanks();
        // Blanks before "from" are optional, but at least one must follow it, so "fromx" fails.
        if (lower.compare(i, 4, "from") != 0) return {};
        i += 4;
        if (!skipBlanks()) return {};
        name = trim(sql.substr(i));
    }
    // One pair of brackets is removed: "SELECT * FROM [Jobs];" gives Jobs.
    if (name.size() >= 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
    // Names holding blanks, brackets, quotes, commas or parentheses give an empty result, which
    // callers treat as a syntax error.
    if (name.empty() || name.find_first_of(" \t\r\n[];,()'\"") != std::string::npos) return {};
    return name;
}

} // namespace

CDaoException::CDaoException()
    : m_scode(0), m_nAfxDaoError(NO_AFX_DAO_ERROR), m_pErrorInfo(new CDaoErrorInfo) {}
CDaoException::~CDaoException() {
    delete m_pErrorInfo;
}
void CDaoException::Delete() {
    // Valid only for heap-allocated exceptions, such as those Throw creates.
    delete this;
}

CDaoDatabase::CDaoDatabase() = default;
CDaoDatabase::~CDaoDatabase() {
    store_.reset();
}

void CDaoDatabase::Open(LPCWSTR lpszName, BOOL bExclusive, BOOL bReadOnly, LPCWSTR lpszConnect) {
    if (store_) Throw(3049, "DAO.Database", "The database is already open.");
    const std::u16string name(vmk::win32::WideView(lpszName));
    // Checked before mapping so that the message can name the empty path.
    if (name.empty())
        Throw(static_cast<long>(JetError::InvalidPath), "DAO.Workspace", "'' is not a valid path.");
    DWORD err = 0;
    auto file = vmk::win32::MapPathW(name, &err);
    if (!file)
        Throw(static_cast<long>(JetError::InvalidPath), "DAO.Workspace",
              "'" + vmk::win32::ToUtf8(name) + "' is not a valid path.");
    const std::string connect = vmk::win32::ToUtf8(vmk::win32::WideView(lpszConnect));
    // Without a pwd attribute the password is empty.
    const std::string password = vmk::db::ConnectAttribute(connect, "pwd").value_or("");
    vmk::db::Error error;
    store_ = vmk::db::Store::Open(*file, password, vmk::db::OpenMode{bExclusive != FALSE, bReadOnly != FALSE},
                                  &error);
    // On failure store_ stays null, so the database remains closed and Open can be called again.
    if (!store_) Throw(error, "DAO.Workspace");
}

void CDaoDatabase::Close() {
    store_.reset();
}
BOOL CDaoDatabase::IsOpen() const {
    return store_ != nullptr;
}

CDaoRecordset::CDaoRecordset(CDaoDatabase* pDatabase) : db_(pDatabase) {}
CDaoRecordset::~CDaoRecordset() = default;

void CDaoRecordset::Open(int nOpenType, LPCWSTR lpszSQL, int) {
    if (!db_ || !db_->IsOpen())
        Throw(3420, "DAO.Recordset", "Object invalid or no longer set.", AFX_DAO_ERROR_OBJECT_NOT_OPEN);
    if (open_) Throw(3219, "DAO.Recordset", "Invalid operation.");
    if (nOpenType != AFX_DAO_USE_DEFAULT_TYPE && nOpenType != dbOpenTable && nOpenType != dbOpenDynaset &&
        nOpenType != dbOpenSnapshot)
        Throw(3001, "DAO.Database", "Invalid argument.");
    const std::string sql = vmk::win32::ToUtf8(vmk::win32::WideView(lpszSQL));
    // A table open takes the text itself as the name; every other accepted type, the default
    // included, goes through TableOf.
    std::string table = nOpenType == dbOpenTable ? sql : TableOf(sql);
    // For a table open, a bracketed or quoted name is refused rather than unwrapped.
    if (nOpenType == dbOpenTable && table.find_first_of("[]\"") != std::string::npos) table.clear();
    if (table.empty())
        Throw(static_cast<long>(JetError::SyntaxError), "DAO.Database", "Syntax error in FROM clause.");
    vmk::db::Error error;
    // The column list both confirms that the table exists and supplies the names SetFieldValue
    // matches against.
    auto columns = db_->Store()->Columns(table, &error);
    if (!columns) Throw(error, "DAO.Database");
    // State changes only after every check has passed, so a failed Open leaves the recordset
    // closed.
    table_ = table;
    columns_ = std::move(*columns);
    // Only a snapshot is read-only; table and dynaset opens can append.
    readOnly_ = nOpenType == dbOpenSnapshot;
    open_ = true;
}

void CDaoRecordset::Close() {
    open_ = false;
    adding_ = false;
    setColumns_.clear();
    setValues_.clear();
}

BOOL CDaoRecordset::IsOpen() const {
    return open_;
}
BOOL CDaoRecordset::CanAppend() const {
    return open_ && !readOnly_;
}

void CDaoRecordset::AddNew() {
    if (!open_)
        Throw(3420, "DAO.Recordset", "Object invalid or no longer set.", AFX_DAO_ERROR_OBJECT_NOT_OPEN);
    if (readOnly_)
        Throw(static_cast<long>(JetError::ReadOnly), "DAO.Recordset",
              "Cannot update. Database or object is read-only.");
    adding_ = true;
    // A second AddNew discards the values set for the previous record.
    setColumns_.clear();
    setValues_.clear();
}

void CDaoRecordset::SetFieldValue(LPCWSTR lpszName, LPCWSTR lpszValue) {
    if (!adding_) Throw(3020, "DAO.Field", "Update or CancelUpdate without AddNew or Edit.");
    const std::string name = vmk::win32::ToUtf8(vmk::win32::WideView(lpszName));
    const std::string wanted = Lower(name);
    for (const auto& c : columns_) {
        // Matching ignores case, but the column's own spelling is stored, so "JOBID" and "JobId"
        // name the same field.
        if (Lower(c) != wanted) continue;
        const std::string value = vmk::win32::ToUtf8(vmk::win32::WideView(lpszValue));
        for (size_t i = 0; i < setColumns_.size(); ++i)
            if (setColumns_[i] == c) {
                // Setting the same field twice keeps the last value.
                setValues_[i] = value;
                return;
            }
        setColumns_.push_back(c);
        setValues_.push_back(value);
        return;
    }
    Throw(static_cast<long>(JetError::ItemNotFound), "DAO.Fields", "Item not found in this collection.");
}

void CDaoRecordset::Update() {
    if (!adding_) Throw(3020, "DAO.Recordset", "Update or CancelUpdate without AddNew or Edit.");
    // The pending record is cleared before any throw, so a failed Update needs a new AddNew.
    adding_ = false;
    vmk::db::Error error;
    // With no open database Insert is never called, so error keeps its constructed state and is
    // reported below as Failed.
    const bool ok = db_ && db_->IsOpen() && db_->Store()->Insert(table_, setColumns_, setValues_, &error);
    setColumns_.clear();
    setValues_.clear();
    if (!ok) {
        if (!error) error = {JetError::Failed, "Object invalid or no longer set."};
        Throw(error, "DAO.Recordset");
    }
}

// Needs no pending AddNew; it only clears state.
void CDaoRecordset::CancelUpdate() {
    adding_ = false;
    setColumns_.clear();
    setValues_.clear();
}
