// The print log from outside the deliverables: the build's template database
// (made at build time, installed by vmk-machine init) and reading a machine's
// print log with the password the suite holds (vmk-printlog show).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vmk::host {

// Makes the template: table PRINTDOC with its seven text columns, encrypted
// with the build's InitialDatabasePassword. An existing file is replaced.
bool MakeTemplateDatabase(const std::filesystem::path& file, std::string* error);

struct PrintLog {
    std::string database;             // Windows path from [FAX] PrintLog
    std::vector<std::string> columns; // UTF-8
    std::vector<std::vector<std::string>> rows;
};

// The print log of a printer of this suite on the process's machine: the
// database its build's data file names, opened with its build's password.
bool ReadPrintLog(const std::string& printer, PrintLog* log, std::string* error);

// Tab-separated: a header line naming the database, the column names, one
// line per row.
std::string FormatPrintLog(const PrintLog& log);

} // namespace vmk::host
