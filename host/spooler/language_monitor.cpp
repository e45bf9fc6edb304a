// [DRVSPA] Printing around the sending of a job, for the status monitor.
#include "spooler/language_monitor.h"

#include <cstdio>

#include "shared/smd_names.h"
#include "shared/variant.h"
#include "win32/windows.h"

namespace vmk::spooler {

namespace {

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

void WritePrinting(const std::string& file, const char* value) {
    // A data file that cannot be written leaves the monitor at its default;
    // the job still goes out.
    WritePrivateProfileStringA(smd::kDrvSpa, smd::kPrinting, value, file.c_str());
}

} // namespace

std::string DataFileForDriver(std::string_view driver) {
    const char* file = nullptr;
    if (SameName(driver, kUsbPrinterNameA))
        file = smd::kUsbFileA;
    else if (SameName(driver, kNetPrinterNameA))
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

PrintingFlag::PrintingFlag(std::string_view driver) : file_(DataFileForDriver(driver)) {
    if (!file_.empty()) WritePrinting(file_, "1");
}

PrintingFlag::~PrintingFlag() {
    if (!file_.empty()) WritePrinting(file_, "0");
}

} // namespace vmk::spooler
