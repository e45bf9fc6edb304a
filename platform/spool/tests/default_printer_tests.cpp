// The default printer: SetDefaultPrinter moves the mark and win.ini's device
// entry together; GetDefaultPrinter and EnumPrinters' default agree.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine/testing.h"
#include "spool/spool_admin.h"
#include "spool/winspool.h"
#include "win32/windows.h"

namespace {

class DefaultPrinterTest : public vmk::testing::MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        for (const char* name : {"VMK731L Printer", "VMK731LN Printer"}) {
            vmk::spool::NewPrinter def{name, name, name[7] == 'N' ? "10.0.0.9" : "USB001"};
            ASSERT_TRUE(vmk::spool::AddPrinter(def));
        }
    }
    static std::string Device() {
        char value[256] = "";
        // A missing entry reads back as the empty default given here, so an unset default compares
        // equal to "".
        GetProfileStringA("windows", "device", "", value, sizeof value);
        return value;
    }
    // The tests expect this list to hold one name at most, since setting a default must clear the
    // mark from the previous one.
    static std::vector<std::string> Marked() {
        std::vector<std::string> out;
        for (const auto& p : vmk::spool::ListPrinters())
            if (p.attributes & PRINTER_ATTRIBUTE_DEFAULT) out.push_back(p.name);
        return out;
    }
    static std::string Default() {
        char name[64] = "";
        DWORD n = sizeof name;
        // "(none)" stands for a failed call; GetLastError still holds that call's error for the
        // test to check.
        return GetDefaultPrinterA(name, &n) ? name : "(none)";
    }
};

TEST_F(DefaultPrinterTest, TheChosenPrinterIsMarkedAndNamedInWinIni) {
    EXPECT_EQ(Default(), "(none)");
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    // The lowercase name is accepted, yet the entry and the mark use the printer's own spelling.
    ASSERT_TRUE(SetDefaultPrinterA("vmk731ln printer"));
    EXPECT_EQ(Device(), "VMK731LN Printer,winspool,10.0.0.9");
    EXPECT_EQ(Marked(), std::vector<std::string>{"VMK731LN Printer"});
    EXPECT_EQ(Default(), "VMK731LN Printer");
    ASSERT_TRUE(SetDefaultPrinterW(u"VMK731L Printer"));
    EXPECT_EQ(Device(), "VMK731L Printer,winspool,USB001");
    EXPECT_EQ(Marked(), std::vector<std::string>{"VMK731L Printer"});
}

TEST_F(DefaultPrinterTest, AnUnknownNameChangesNothingAndNoNameKeepsTheDefault) {
    ASSERT_TRUE(SetDefaultPrinterA("VMK731LN Printer"));
    EXPECT_FALSE(SetDefaultPrinterA("Other Printer"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PRINTER_NAME));
    EXPECT_TRUE(SetDefaultPrinterA(""));
    EXPECT_TRUE(SetDefaultPrinterA(nullptr));
    EXPECT_EQ(Default(), "VMK731LN Printer");
    EXPECT_EQ(Marked(), std::vector<std::string>{"VMK731LN Printer"});
    // Without a default, no name makes the first printer the default.
    ASSERT_TRUE(WriteProfileStringA("windows", "device", nullptr));
    EXPECT_TRUE(SetDefaultPrinterW(nullptr));
    EXPECT_EQ(Default(), "VMK731L Printer");
}

TEST_F(DefaultPrinterTest, TheNameComesBackByTheTwoCallProtocol) {
    ASSERT_TRUE(SetDefaultPrinterA("VMK731L Printer"));
    DWORD n = 0;
    EXPECT_FALSE(GetDefaultPrinterW(nullptr, &n));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    // 16 is the 15 characters of "VMK731L Printer" plus the terminating null, counted in
    // characters.
    EXPECT_EQ(n, 16u);
    std::u16string name(n, u'x');
    // One short of 16, so the call fails and n is reported as 16 again.
    n = 15;
    EXPECT_FALSE(GetDefaultPrinterW(name.data(), &n));
    EXPECT_EQ(n, 16u);
    EXPECT_TRUE(GetDefaultPrinterW(name.data(), &n));
    EXPECT_EQ(n, 16u);
    EXPECT_EQ(name, std::u16string(u"VMK731L Printer") + u'\0');
    // A null size pointer fails with ERROR_INVALID_PARAMETER rather than a size.
    EXPECT_FALSE(GetDefaultPrinterA(nullptr, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

} // namespace
