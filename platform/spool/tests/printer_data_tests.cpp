// GetPrinterDataW: value names answered by the component behind the printer,
// the size protocol, and what happens when nothing answers.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "machine/machine.h"
#include "machine/testing.h"
#include "spool/spool_admin.h"
#include "spool/winspool.h"
#include "win32/convert.h"
#include "win32/registry.h"

namespace {

// Each test starts on a machine holding one printer, "VMK731L Printer" on port USB001, with h_
// already open on it. TearDown closes h_ only when it is non-null, so a test that discards the
// handle table sets h_ back to nullptr.
class PrinterDataTest : public vmk::testing::MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        ASSERT_TRUE(vmk::spool::AddPrinter({"VMK731L Printer", "VMK731L Printer", "USB001"}));
        std::u16string name = u"VMK731L Printer";
        ASSERT_TRUE(OpenPrinterW(name.data(), &h_, nullptr));
    }
    void TearDown() override {
        if (h_) ClosePrinter(h_);
        MachineTest::TearDown();
    }
    // Reads one value into a DWORD buffer of size bytes. The default of 4 fits the DWORD, so
    // passing less exercises the too-small path. The needed count is copied out only when the
    // caller asks for it, and type is passed straight through.
    DWORD Get(std::u16string name, DWORD* value, DWORD size = 4, DWORD* needed = nullptr,
              DWORD* type = nullptr) {
        // Preset so that a needed count the call did not write shows up as this value rather than
        // as a plausible zero.
        DWORD n = 0xEEEE;
        const DWORD rc = GetPrinterDataW(h_, name.data(), type, reinterpret_cast<LPBYTE>(value), size, &n);
        if (needed) *needed = n;
        return rc;
    }
    HANDLE h_ = nullptr;
};

TEST_F(PrinterDataTest, TheComponentBehindThePrinterAnswersEachNameAsADword) {
    std::vector<std::string> asked;
    vmk::spool::SetPrinterDataAnswerer(
        [&](const vmk::spool::Printer& p, std::u16string_view name) -> std::optional<uint32_t> {
            // Each call records the printer's name and port. The final check then shows the
            // answerer is handed the printer behind the handle and is asked once per call, failing
            // calls included.
            asked.push_back(p.name + "|" + p.port + "|" + vmk::win32::ToUtf8(name));
            if (name == u"FingerName?") return 6007;
            return std::nullopt;
        });
    DWORD value = 0, needed = 0, type = 0;
    EXPECT_EQ(Get(u"FingerName?", &value, 4, &needed, &type), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(value, 6007u);
    EXPECT_EQ(needed, 4u);
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));

    // A name it does not answer: nothing written.
    value = 77;
    EXPECT_EQ(Get(u"Other?", &value), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(value, 77u);
    // Too small a buffer: the size, nothing written.
    EXPECT_EQ(Get(u"FingerName?", &value, 3, &needed), static_cast<DWORD>(ERROR_MORE_DATA));
    EXPECT_EQ(needed, 4u);
    EXPECT_EQ(value, 77u);
    // The third entry comes from the too-small call, so the answerer is consulted even when the
    // buffer cannot hold its answer.
    EXPECT_EQ(asked,
              (std::vector<std::string>{"VMK731L Printer|USB001|FingerName?", "VMK731L Printer|USB001|Other?",
                                        "VMK731L Printer|USB001|FingerName?"}));
}

TEST_F(PrinterDataTest, WithoutAComponentOrWithABadHandleNothingIsWritten) {
    DWORD value = 5;
    EXPECT_EQ(Get(u"FingerName?", &value), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(value, 5u);
    // From here the answerer returns 1 for every name. The empty name and the 2000-character name
    // still get ERROR_FILE_NOT_FOUND, so the call turns those names away itself.
    vmk::spool::SetPrinterDataAnswerer([](const vmk::spool::Printer&, std::u16string_view) { return 1u; });
    EXPECT_EQ(Get(u"", &value), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(Get(std::u16string(2000, u'x'), &value), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    DWORD needed = 0;
    std::u16string name = u"x";
    EXPECT_EQ(GetPrinterDataW(h_, nullptr, nullptr, reinterpret_cast<LPBYTE>(&value), 4, &needed),
              static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(GetPrinterDataW(h_, name.data(), nullptr, reinterpret_cast<LPBYTE>(&value), 4, nullptr),
              static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(GetPrinterDataW(nullptr, name.data(), nullptr, reinterpret_cast<LPBYTE>(&value), 4, &needed),
              static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(value, 5u);
    // The printer removed since the handle was opened.
    ASSERT_TRUE(vmk::spool::RemovePrinter("VMK731L Printer"));
    // Removing the printer invalidates the handle opened on it. The call fails with
    // ERROR_INVALID_HANDLE although the answerer would have answered.
    EXPECT_EQ(Get(u"x", &value), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(value, 5u);
}

TEST_F(PrinterDataTest, AResetOfTheProcessDropsTheComponent) {
    vmk::spool::SetPrinterDataAnswerer([](const vmk::spool::Printer&, std::u16string_view) { return 1u; });
    // The reset discards both the installed answerer and the open handles. The printer itself
    // survives, since the reopen succeeds, and the name the answerer covered now gets
    // ERROR_FILE_NOT_FOUND.
    vmk::machine::ResetProcessState();
    h_ = nullptr; // the handle table went with it
    std::u16string name = u"VMK731L Printer";
    ASSERT_TRUE(OpenPrinterW(name.data(), &h_, nullptr));
    DWORD value = 5;
    EXPECT_EQ(Get(u"x", &value), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(value, 5u);
}

} // namespace
