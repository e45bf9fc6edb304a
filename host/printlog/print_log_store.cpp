// The template database and the print log's rows, through the database layer.
#include "printlog/print_log_store.h"

#include "db/store.h"
#include "db_password.h"
#include "print_log_db.h"
#include "shared/smd_names.h"
#include "shared/variant.h"
#include "spool/spool_admin.h"
#include "spooler/language_monitor.h"
#include "win32/convert.h"
#include "win32/paths.h"
#include "win32/windows.h"

namespace vmk::host {
namespace fs = std::filesystem;

namespace {

// Stores the reason only when the caller passed a place for it, and returns false so callers can
// write return Fail(...).
bool Fail(std::string* error, std::string why) {
    if (error) *error = std::move(why);
    return false;
}

} // namespace

bool MakeTemplateDatabase(const fs::path& file, std::string* error) {
    // Builds CREATE TABLE with every column of the print-doc table typed TEXT, each identifier
    // converted from UTF-16 to UTF-8 and quoted.
    std::string sql = "CREATE TABLE " + db::QuoteIdentifier(win32::ToUtf8(printlog::kPrintDocTableW)) + " (";
    for (int i = 0; i < printlog::kPrintDocColumnCount; ++i)
        sql += (i ? ", " : "") + db::QuoteIdentifier(win32::ToUtf8(printlog::kPrintDocColumnsW[i])) + " TEXT";
    sql += ");";
    std::error_code ec;
    // Any existing file is removed first with errors ignored, so a missing file is no failure and
    // Create starts from nothing.
    fs::remove(file, ec);
    db::Error dbError;
    if (!db::Store::Create(file, win32::ToUtf8(printlog::InitialDatabasePassword()), {sql}, &dbError))
        return Fail(error, "cannot make " + file.string() + ": " + dbError.text);
    return true;
}

bool ReadPrintLog(const std::string& printer, PrintLog* log, std::string* error) {
    // The lookup runs from the printer to its driver, then to the driver's build record and data
    // file. A printer lacking either is not one of this suite's.
    const auto p = spool::FindPrinter(printer);
    if (!p) return Fail(error, "no printer \"" + printer + "\" on the machine");
    const BuildRecord* build = spooler::BuildOfDriver(p->driver);
    const std::string dataFile = spooler::DataFileForDriver(p->driver);
    if (!build || dataFile.empty()) return Fail(error, "\"" + printer + "\" is not a printer of this suite");
    char16_t szPath[MAX_PATH] = u"";
    // [FAX] PrintLog is read as wide text from the data file, whose ANSI path is widened first.
    // MAX_PATH bounds the value.
    GetPrivateProfileStringW(u"FAX", win32::FromUtf8(smd::kPrintLog).c_str(), u"", szPath, MAX_PATH,
                             win32::AnsiToWide(dataFile).c_str());
    log->database = win32::ToUtf8(szPath);
    if (log->database.empty()) return Fail(error, "no print log recorded in [FAX] PrintLog of " + dataFile);
    DWORD err = 0;
    // Maps the recorded Windows path to a file the host can open.
    auto file = win32::MapPath(log->database, &err);
    if (!file) return Fail(error, "bad print-log path " + log->database);
    // The password is derived from the build's resource file.
    const std::u16string password = printlog::DatabasePassword(build->resFile.W());
    db::Error dbError;
    auto store = db::Store::Open(*file, win32::ToUtf8(password), db::OpenMode{false, true}, &dbError);
    if (!store) return Fail(error, log->database + ": " + dbError.text);
    auto columns = store->Columns(win32::ToUtf8(printlog::kPrintDocTableW), &dbError);
    // Rows are read only when the column names were. Either failure leaves its text in dbError,
    // which the single error below reports.
    auto rows = columns ? store->Rows(win32::ToUtf8(printlog::kPrintDocTableW), &dbError) : std::nullopt;
    if (!rows) return Fail(error, log->database + ": " + dbError.text);
    log->columns = std::move(*columns);
    log->rows = std::move(*rows);
    return true;
}

std::string FormatPrintLog(const PrintLog& log) {
    // The header's row count, as in "(1 rows)", is what the Chinese-names test looks for.
    std::string out = "print log " + log.database + " (" + std::to_string(log.rows.size()) + " rows)\n";
    // Tabs, newlines and carriage returns in a cell become spaces, so each row stays one line with
    // one tab between cells: "a\tb" is written as "a b".
    auto line = [&out](const std::vector<std::string>& cells) {
        for (size_t i = 0; i < cells.size(); ++i) {
            std::string cell = cells[i];
            for (char& c : cell)
                if (c == '\t' || c == '\n' || c == '\r') c = ' ';
            out += (i ? "\t" : "") + cell;
        }
        out += "\n";
    };
    line(log.columns);
    for (const auto& r : log.rows) line(r);
    return out;
}

} // namespace vmk::host
