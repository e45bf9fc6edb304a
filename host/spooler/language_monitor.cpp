// [DRVSPA] Printing around the sending of a job, for the status monitor.
#include "spooler/language_monitor.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "machine/machine.h"
#include "win32/paths.h"

#include "shared/smd_names.h"
#include "shared/variant.h"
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

bool SameDriverName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

const BuildRecord* BuildOfDriver(std::string_view driver) {
    for (const BuildRecord& build : kBuilds)
        if (SameDriverName(driver, build.printer.A())) return &build;
    return nullptr;
}

void RunPrintLogRecorder(std::string_view driver) {
    const BuildRecord* build = BuildOfDriver(driver);
    if (!build) return;
    char szFolder[MAX_PATH] = "";
    if (FAILED(SHGetFolderPathA(nullptr, CSIDL_PROGRAM_FILESX86, nullptr, 0, szFolder))) return;
    const std::string winPath = std::string(szFolder) + "\\" + build->vendorFolder.A() + "\\" +
                                build->modelFolder.A() + "\\" + build->printLogProgram.A();
    DWORD err = 0;
    const auto file = win32::MapPathA(winPath, &err);
    if (!file || ::access(file->c_str(), X_OK) != 0) return;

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
    if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return;
    const auto deadline = std::chrono::steady_clock::now() + kRecorderLimit;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) != pid) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

std::string DataFileForDriver(std::string_view driver) {
    const BuildRecord* build = BuildOfDriver(driver);
    if (!build) return {};
    char szFolder[MAX_PATH] = "";
    if (FAILED(SHGetFolderPathA(nullptr, CSIDL_PROGRAM_FILESX86, nullptr, 0, szFolder)) || !szFolder[0])
        return {};
    char szPath[MAX_PATH * 2];
    std::snprintf(szPath, sizeof szPath, smd::kPathFormatA, szFolder, build->vendorFolder.A(),
                  build->modelFolder.A(), build->smdFile.A());
    return szPath;
}

PrintingFlag::PrintingFlag(std::string_view driver) : file_(DataFileForDriver(driver)) {
    if (!file_.empty()) WritePrinting(file_, "1");
}

PrintingFlag::~PrintingFlag() {
    if (!file_.empty()) WritePrinting(file_, "0");
}

} // namespace vmk::spooler
