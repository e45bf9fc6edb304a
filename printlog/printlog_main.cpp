// The program's entry: the C runtime's main hands over to WinMain as the
// Windows loader would (no arguments are used).
#include "print_log.h"

int main() {
    return PrintLogWinMain(GetModuleHandleW(nullptr), nullptr, GetCommandLineA(), SW_HIDE);
}
