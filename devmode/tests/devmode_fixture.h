// Shared pieces of the devmode module's tests: the machine fixture with the
// module reset, printers with forms, the driver resource file, record images.
#pragma once

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "devmode/devmode.h"
#include "devmode/paper.h"
#include "machine/machine.h"
#include "machine/testing.h"
#include "spool/spool_admin.h"
#include "spool/winspool.h"

namespace devmode_test {

// Fill byte of records before a call, so that untouched bytes show.
constexpr unsigned char kPattern = 0xA5;

class DevmodeTest : public vmk::testing::MachineTest {
protected:
    void SetUp() override {
        static const bool registered = (vmk::machine::RegisterReset(&ResetDevmodeModule), true);
        (void)registered;
        MachineTest::SetUp();
    }

    // A printer with the machine's built-in forms, and these user forms.
    void AddPrinterWithForms(const std::string& name, const std::vector<vmk::spool::Form>& userForms) {
        std::string error;
        ASSERT_TRUE(vmk::spool::AddPrinter({name, name, "USB001"}, &error)) << error;
        for (const auto& form : userForms) {
            ASSERT_TRUE(vmk::spool::AddForm(name, form.name, form.cx, form.cy, form.flags, &error)) << error;
        }
    }

    HANDLE OpenPrinter(const std::u16string& name) {
        std::u16string buffer = name;
        HANDLE h = nullptr;
        EXPECT_TRUE(OpenPrinterW(buffer.data(), &h, nullptr));
        opened_.push_back(h);
        return h;
    }

    void TearDown() override {
        for (HANDLE h : opened_) ClosePrinter(h);
        MachineTest::TearDown();
    }

    // The driver resource file in the "3" folder of an environment's driver folder.
    void WriteResFile(const std::string& envFolder, const std::string& fileName, const std::string& text) {
        const auto path =
            MachinePath("C:\\Windows\\System32\\spool\\drivers\\" + envFolder + "\\3\\" + fileName);
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }

    std::vector<HANDLE> opened_;
};

// n user forms named "Form 0".. with distinct sizes (thousandths of a mm).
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

inline OEMDEV PatternRecord() {
    OEMDEV rec;
    std::memset(&rec, kPattern, sizeof rec);
    return rec;
}

inline std::u16string FieldText(const WCHAR* field, size_t cch) {
    size_t n = 0;
    while (n < cch && field[n]) ++n;
    return std::u16string(field, n);
}
template <size_t N> std::u16string FieldText(const WCHAR (&field)[N]) {
    return FieldText(field, N);
}

// First differing byte offset of two records, or -1.
inline long FirstDifference(const void* a, const void* b, size_t cb) {
    const auto* pa = static_cast<const unsigned char*>(a);
    const auto* pb = static_cast<const unsigned char*>(b);
    for (size_t i = 0; i < cb; ++i) {
        if (pa[i] != pb[i]) return static_cast<long>(i);
    }
    return -1;
}

inline DEVMODEW PublicDevmode(SHORT paper, SHORT width, SHORT length, SHORT orientation = DMORIENT_PORTRAIT) {
    DEVMODEW dm{};
    dm.dmSize = sizeof(DEVMODEW);
    dm.dmPaperSize = paper;
    dm.dmPaperWidth = width;
    dm.dmPaperLength = length;
    dm.dmOrientation = orientation;
    dm.dmCollate = DMCOLLATE_TRUE;
    return dm;
}

} // namespace devmode_test
