// Stands in for the status monitor in the data folder: notes that it was
// started, with its command line, in C:\Windows\Temp\monitor-started.txt.
#include <string>

#include "win32/windows.h"

int main() {
    const std::string line = std::string(GetCommandLineA()) + "\n";
    HANDLE h = CreateFileA("C:\\Windows\\Temp\\monitor-started.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return 1;
    DWORD written = 0;
    WriteFile(h, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    CloseHandle(h);
    return 0;
}
