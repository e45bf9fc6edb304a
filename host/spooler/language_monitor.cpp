// [DRVSPA] Printing around the sending of a job, for the status monitor.
#include "spooler/language_monitor.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <thread>
#include <vector>

#include "machine/machine.h"
#include "win32/convert.h"
#include "win32/paths.h"

#include "shared/smd_names.h"
#include "shared/variant.h"
#include "spool/winspool.h"
#include "win32/windows.h"

extern char** environ;

namespace vmk::spooler {

namespace {

void WritePrinting(const std::string& file, const char* value) {
    // A data file that cannot be written leaves the monitor at its default;
    // the job still goes out.
    WritePrivateProfileStringA(smd::kDrvSpa, smd::kPrinting, value, file.c_str());
}

// A recorder that has not ended by then is stopped.
constexpr auto kRecorderLimit = std::chrono::seconds(30);

} // namespace

// Compares lengths first, then byte by byte with only ASCII A to Z folded to lower case; every
// other byte must match exactly. "VMK" and "vmk" are equal, while "VMK" and "VM" fail at the size
// check.
bool SameDriverName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// The driver name selects the recorder. Its Windows path under the x86 Program Files folder is
// mapped to a host file, and that file must be executable, otherwise nothing runs.
void RunPrintLogRecorder(std::string_view driver) {
    const char* program = nullptr;
    if (SameDriverName(driver, kUsbPrinterNameA))
        program = kUsbPrintLogProgramA;
    else if (SameDriverName(driver, kNetPrinterNameA))
        program = kNetPrintLogProgramA;
    if (!program) return;
    char szFolder[MAX_PATH] = "";
    if (FAILED(SHGetFolderPathA(nullptr, CSIDL_PROGRAM_FILESX86, nullptr, 0, szFolder))) return;
    const std::string winPath = std::string(szFolder) + "\\" + kDataFolderA + "\\" + program;
    DWORD err = 0;
    const auto file = win32::MapPathA(winPath, &err);
    if (!file || ::access(file->c_str(), X_OK) != 0) return;

    // The child receives this process's environment minus any VMK731L_MACHINE entry, plus one
    // naming the machine root, so exactly one such entry reaches it.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::string_view(*e).rfind("VMK731L_MACHINE=", 0) != 0) env.emplace_back(*e);
    env.push_back("VMK731L_MACHINE=" + machine::Root().string());
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string path = file->string();
    char* argv[] = {path.data(), nullptr};
    pid_t pid = 0;
    // The recorder is spawned with no file actions or attributes; a spawn failure returns without
    // waiting.
    if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return;
    const auto deadline = std::chrono::steady_clock::now() + kRecorderLimit;
    int status = 0;
    // Polls every 5 ms instead of blocking so the real-time deadline can be checked. A recorder
    // still running after 30 s is killed and then reaped, so no zombie remains.
    while (waitpid(pid, &status, WNOHANG) != pid) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Returns "" for a driver of another suite or when the folder lookup fails or yields an empty
// folder; callers take "" to mean no data file. snprintf cuts the path at MAX_PATH*2 bytes.
std::string DataFileForDriver(std::string_view driver) {
    const char* file = nullptr;
    if (SameDriverName(driver, kUsbPrinterNameA))
        file = smd::kUsbFileA;
    else if (SameDriverName(driver, kNetPrinterNameA))
        file = smd::kNetFileA;
    if (!file) return {};
    char szFolder[MAX_PATH] = "";
    if (FAILED(SHGetFolderPathA(nullptr, CSIDL_PROGRAM_FILESX86, nullptr, 0, szFolder)) || !szFolder[0])
        return {};
    char szPath[MAX_PATH * 2];
    std::snprintf(szPath, sizeof szPath, smd::kPathFormatA, szFolder, smd::kFolderZekaA, smd::kFolderModelA,
                  file);
    return szPath;
}

namespace {

// The [PRINT] keys of one job's record, as the rendering plug-in writes them.
constexpr const char* kLogRecordKeys[] = {smd::kDocName,   smd::kComputerName, smd::kUserName,
                                          smd::kPrintTime, smd::kPageNum,      smd::kCopies};

} // namespace

// Reads the six [PRINT] keys in fixed order, each up to 1023 bytes and converted from ANSI to
// UTF-8. A missing key gives an empty value, so the record is empty only when the driver has no
// data file.
LogRecord ReadLogRecord(std::string_view driver) {
    const std::string file = DataFileForDriver(driver);
    LogRecord record;
    if (file.empty()) return record;
    for (const char* key : kLogRecordKeys) {
        char value[1024] = "";
        GetPrivateProfileStringA(smd::kPrint, key, "", value, sizeof value, file.c_str());
        record.emplace_back(key, win32::AnsiToUtf8(value));
    }
    return record;
}

// Writes each pair back in the record's order, converting UTF-8 to ANSI; keys outside [PRINT]'s
// usual six are written as given.
void WriteLogRecord(std::string_view driver, const LogRecord& record) {
    const std::string file = DataFileForDriver(driver);
    if (file.empty()) return;
    for (const auto& [key, value] : record)
        WritePrivateProfileStringA(smd::kPrint, key.c_str(), win32::Utf8ToAnsi(value).c_str(), file.c_str());
}

// An empty record, meaning the driver has no data file, counts as success without touching the
// job. Otherwise SetJobLogRecord decides the result.
bool KeepLogRecord(std::string_view printer, uint32_t jobId, std::string* error) {
    const auto p = spool::FindPrinter(printer);
    if (!p) {
        if (error) *error = std::string(printer) + ": no such printer";
        return false;
    }
    const LogRecord record = ReadLogRecord(p->driver);
    return record.empty() || spool::SetJobLogRecord(p->name, jobId, record, error);
}

// Collects the data files of the printers whose jobs were put back, dropping "" for other suites.
// Printing is reset only for files where no job on any printer sharing that file is still marked
// printing. For example, two printers of one driver: a job put back on one while the other sends
// leaves Printing at "1".
std::vector<spool::JobRef> PutBackJobsOfEndedSenders() {
    return spool::RequeueJobsOfEndedSenders(
        [](const std::vector<spool::Printer>& printers, const std::vector<spool::JobRef>& jobs) {
            // Under the spooler's lock: a sender marks its job printing before it
            // sets the flag and clears the flag before it unmarks the job, so a
            // data file without a job printing here has no sender now.
            std::set<std::string> files;
            for (const auto& job : jobs)
                for (const auto& p : printers)
                    if (p.name == job.printer) files.insert(DataFileForDriver(p.driver));
            files.erase("");
            for (const auto& file : files) {
                bool sending = false;
                for (const auto& p : printers)
                    for (const auto& j : p.jobs)
                        sending = sending ||
                                  ((j.status & JOB_STATUS_PRINTING) && DataFileForDriver(p.driver) == file);
                if (!sending) WritePrinting(file, "0");
            }
        });
}

// The path is resolved once here, so the destructor clears the same file the constructor set.
PrintingFlag::PrintingFlag(std::string_view driver) : file_(DataFileForDriver(driver)) {
    if (!file_.empty()) WritePrinting(file_, "1");
}

PrintingFlag::~PrintingFlag() {
    if (!file_.empty()) WritePrinting(file_, "0");
}

} // namespace vmk::spooler
