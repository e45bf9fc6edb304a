// The class library's DAO classes over the print-log database: a database
// opened shared or exclusive with ";pwd=" in its connect string, recordsets of
// a table or of "SELECT * FROM table", AddNew, field values, Update, Close.
// Failures throw CDaoException* as the library does; the caller deletes it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "win32/wintypes.h"

#define dbOpenTable 1
#define dbOpenDynaset 2
#define dbOpenSnapshot 4
#define AFX_DAO_USE_DEFAULT_TYPE (-1)
#define AFX_DAO_ERROR_ENGINE_INITIALIZATION 0
#define AFX_DAO_ERROR_DFX_BIND 1
#define AFX_DAO_ERROR_OBJECT_NOT_OPEN 2
#define NO_AFX_DAO_ERROR (-1)

namespace vmk::db {
class Store;
}

struct CDaoErrorInfo {
    long m_lErrorCode = 0;        // Jet's error number (3024, 3031, ...)
    std::string m_strSource;      // "DAO.Database", "DAO.Recordset"
    std::string m_strDescription; // UTF-8
};

class CDaoException {
public:
    CDaoException();
    ~CDaoException();
    CDaoException(const CDaoException&) = delete;
    CDaoException& operator=(const CDaoException&) = delete;
    void Delete(); // frees the exception, as the library's catch blocks do

    LONG m_scode; // the error as an HRESULT
    int m_nAfxDaoError;
    CDaoErrorInfo* m_pErrorInfo;
};

class CDaoDatabase {
public:
    CDaoDatabase();
    virtual ~CDaoDatabase(); // closes
    CDaoDatabase(const CDaoDatabase&) = delete;
    CDaoDatabase& operator=(const CDaoDatabase&) = delete;

    // lpszName: the database file's Windows path; it must exist (nothing is
    // ever created). lpszConnect: ";pwd=<password>" (a password holding ';'
    // or '"' written in double quotes, inner quotes doubled).
    virtual void Open(LPCWSTR lpszName, BOOL bExclusive = FALSE, BOOL bReadOnly = FALSE,
                      LPCWSTR lpszConnect = u"");
    virtual void Close();
    BOOL IsOpen() const;

    vmk::db::Store* Store() const { return store_.get(); }

private:
    std::unique_ptr<vmk::db::Store> store_;
};

class CDaoRecordset {
public:
    explicit CDaoRecordset(CDaoDatabase* pDatabase = nullptr);
    virtual ~CDaoRecordset(); // closes; a record added and not updated is dropped
    CDaoRecordset(const CDaoRecordset&) = delete;
    CDaoRecordset& operator=(const CDaoRecordset&) = delete;

    // dbOpenTable with a table name, dbOpenDynaset / dbOpenSnapshot with
    // "SELECT * FROM <table>" (or a bare table name).
    virtual void Open(int nOpenType = AFX_DAO_USE_DEFAULT_TYPE, LPCWSTR lpszSQL = nullptr, int nOptions = 0);
    virtual void Close();
    BOOL IsOpen() const;
    BOOL CanAppend() const;

    void AddNew();
    // The field by its name (case does not count), on the record being added.
    void SetFieldValue(LPCWSTR lpszName, LPCWSTR lpszValue);
    void Update();
    void CancelUpdate();

private:
    CDaoDatabase* db_;
    bool open_ = false;
    bool readOnly_ = false;
    std::string table_;
    std::vector<std::string> columns_;
    bool adding_ = false;
    std::vector<std::string> setColumns_;
    std::vector<std::string> setValues_;
};
