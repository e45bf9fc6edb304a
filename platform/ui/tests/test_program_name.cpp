// The name a program serves its control socket and writes its logs under:
// its executable's name without folders or extension, however it was started.
#include <gtest/gtest.h>

#include "ui/ui_state.h"

namespace {

TEST(ProgramNameTest, IsTheExecutablesNameWithoutFoldersOrExtension) {
    const struct {
        const char* invocation;
        const char* name;
    } cases[] = {
        {"C:\\Program Files (x86)\\ZEKA\\VMK731L\\VMK731L_PSM.EXE", "VMK731L_PSM"}, // WinExec, CreateProcess
        {"C:/Setup/VMK731LSetup.exe", "VMK731LSetup"},
        {"/work/build/monitor/VMK731L_PSM", "VMK731L_PSM"},
        {"build/host/ui/tests/ui_demo", "ui_demo"},
        {"VMK731L_EXEPrintLog.DLL", "VMK731L_EXEPrintLog"},
        {"a.b.exe", "a.b"},
        {"C:\\dot.d\\plain", "plain"}, // a dot in a folder is no extension
        {".hidden", ".hidden"},
        {"", "program"},
        {"C:\\folder\\", "program"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vmk::ui::detail::ProgramNameOf(c.invocation), c.name) << c.invocation;
}

} // namespace
