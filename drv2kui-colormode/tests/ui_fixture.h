// Shared pieces of the UI plug-in's tests: the machine fixture with the
// module resets, printers with user forms, the driver resource file.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "devmode/devmode.h"
#include "machine/machine.h"
#include "machine/testing.h"
#include "resfile.h"
#include "spool/spool_admin.h"
#include "spool/winspool.h"

namespace ui_test {

class UiTest : public vmk::testing::MachineTest {
protected:
    void SetUp() override {
        static const bool registered = (vmk::machine::RegisterReset(&ResetDevmodeModule),
                                        vmk::machine::RegisterReset(&ResetUIModuleState), true);
        (void)registered;
        MachineTest::SetUp();
    }

    // A printer with the machine's built-in forms and these user forms
    // (sizes in thousandths of a millimetre).
    void AddPrinterWithForms(const std::string& name, const std::vector<vmk::spool::Form>& userForms) {
        std::string error;
        ASSERT_TRUE(vmk::spool::AddPrinter({name, name, "USB001"}, &error)) << error;
        for (const auto& form : userForms) {
            ASSERT_TRUE(vmk::spool::AddForm(name, form.name, form.cx, form.cy, form.flags, &error)) << error;
        }
    }

    // The driver resource file of the native driver folder, as ANSI bytes.
    void WriteResFile(const std::string& fileName, const std::string& ansiText,
                      const std::string& env = "x64") {
        const auto path = MachinePath("C:\\Windows\\System32\\spool\\drivers\\" + env + "\\3\\" + fileName);
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << ansiText;
    }
};

// n user forms "Form 0".. with distinct sizes.
inline std::vector<vmk::spool::Form> NumberedForms(int n) {
    std::vector<vmk::spool::Form> forms;
    for (int i = 0; i < n; ++i) {
        vmk::spool::Form form;
        form.name = "Form " + std::to_string(i);
        form.cx = 100000 + i * 1000 + 99; // the 99 thousandths are cut off
        form.cy = 150000 + i * 2000;
        forms.push_back(form);
    }
    return forms;
}

inline std::u16string Text(const WCHAR* s) {
    return s ? std::u16string(s) : std::u16string(u"(null)");
}

} // namespace ui_test
