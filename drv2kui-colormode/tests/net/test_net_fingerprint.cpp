// The network build's fingerprint page: every command text carries "NET.",
// the parameter keys keep their names, and unlocking does not refresh the list.
#include <string>
#include <vector>

#include "../ui_fixture.h"
#include "fingerdlg.h"
#include "lockdlg.h"
#include "ui/automation.h"
#include "ui/prsht.h"
#include "win32/convert.h"
#include "win32/windows.h"

using namespace ui_test;

namespace {

// Each test gets an open handle to the network build's printer. Every parameter name the spooler's
// answerer is asked about is kept in names_ in call order, so a test can compare the page's whole
// command sequence.
class NetFingerprintPage : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        // The printer only needs to exist under the network build's name so that OpenPrinterW
        // below succeeds; no forms are needed.
        AddPrinterWithForms("VMK731LN Printer", {});
        // The folder of the network build's data file is made up front, because the page reads and
        // writes its switch there.
        std::filesystem::create_directories(MachinePath("C:\\Program Files (x86)\\ZEKA\\VMK731L"));
        ASSERT_TRUE(OpenPrinterW(printerName_, &printer_, nullptr));
        // The page reaches param_ through psp_.lParam, so the printer handle and name must be set
        // before OpenPage.
        param_.cbSize = sizeof param_;
        param_.hPrinter = printer_;
        param_.pPrinterName = printerName_;
        // The answerer keeps each name as UTF-8 and always answers the same fixed value, so the
        // commands can be checked without a device.
        vmk::spool::SetPrinterDataAnswerer(
            [this](const vmk::spool::Printer&, std::u16string_view name) -> std::optional<uint32_t> {
                names_.push_back(vmk::win32::ToUtf8(name));
                return 6177;
            });
    }
    void TearDown() override {
        // Each handle is released only if it was made, so a test that stops before OpenPage still
        // tears down.
        if (page_) DestroyWindow(page_);
        if (parent_) DestroyWindow(parent_);
        if (printer_) ClosePrinter(printer_);
        UiTest::TearDown();
    }
    // The page as its sheet makes it; the parent goes with the fixture.
    void OpenPage() {
        parent_ = CreateWindowExW(0, u"Static", u"sheet", WS_POPUP, 0, 0, 400, 300, nullptr, nullptr, nullptr,
                                  nullptr);
        psp_.dwSize = sizeof psp_;
        // The dialog gets &psp_ as its init parameter, and psp_.lParam points at param_; both are
        // fixture members and so outlive page_.
        psp_.lParam = reinterpret_cast<LPARAM>(&param_);
        page_ = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(112), parent_, PaperQualityDlgProc,
                                   reinterpret_cast<LPARAM>(&psp_));
        ASSERT_TRUE(page_);
    }
    void Unlock() {
        // While the SendMessageW below is inside the login dialog's modal loop, this handler finds
        // that dialog by its title, types the initial password and clicks OK, so the unlock
        // returns without user input.
        vmk::ui::driver::SetIdleHandler([] {
            HWND login = vmk::ui::driver::FindWindowBy("管理员权限认证").value;
            // Idle passes that run before the login dialog exists do nothing.
            if (!login) return;
            SetDlgItemTextW(login, IDC_LOGIN_PASSWORD, InitialLockPassword());
            PostMessageW(GetDlgItem(login, IDC_LOGIN_OK), BM_CLICK, 0, 0);
        });
        SendMessageW(page_, WM_COMMAND, MAKEWPARAM(IDC_FINGER_UNLOCK, BN_CLICKED), 0);
        // Cleared after the unlock so that no later modal loop is answered by it.
        vmk::ui::driver::SetIdleHandler(nullptr);
    }
    // A writable array because OpenPrinterW and pPrinterName both take a non-const name.
    WCHAR printerName_[32] = u"VMK731LN Printer";
    PROPSHEETPAGEW psp_{};
    HWND parent_ = nullptr;
    HANDLE printer_ = nullptr;
    OEMUIPSPARAM param_{};
    HWND page_ = nullptr;
    std::vector<std::string> names_;
};

TEST_F(NetFingerprintPage, EveryCommandCarriesNetAndUnlockingDoesNotRefresh) {
    OpenPage();
    Unlock();
    // Exact equality: the unlock sends one switch command (Off, since no data file has been
    // written) and nothing that would reload the list.
    EXPECT_EQ(names_, std::vector<std::string>{"NET.StartFinger=Off;"});
    SetDlgItemTextW(page_, IDC_FINGER_NAME, u"Tom");
    SendMessageW(page_, WM_COMMAND, MAKEWPARAM(IDC_FINGER_REGISTER, BN_CLICKED), 0);
    EXPECT_EQ(names_,
              (std::vector<std::string>{"NET.StartFinger=Off;", "NET.FingerName?", "NET.RegisterFinger"}));
    WCHAR buf[32] = {};
    // The registered name is also stored in the data file under [FINGER]; with an empty default, a
    // missing key reads back as "" and fails.
    GetPrivateProfileStringW(u"FINGER", u"RegisterFinger", u"", buf, 32, g_wszSmdFile);
    EXPECT_EQ(std::u16string(buf), u"Tom");
}

// The switch is read from and saved to the network build's data file, which
// the page names itself; the USB build's file beside it is left alone.
TEST_F(NetFingerprintPage, TheSwitchLivesInTheNetworkDataFile) {
    // Both files use the same key with opposite values, so whichever one the page reads decides
    // the checked button.
    const char* const kNet = "C:\\Program Files (x86)\\ZEKA\\VMK731L\\VMK731LN_SMD.DAT";
    const char* const kUsb = "C:\\Program Files (x86)\\ZEKA\\VMK731L\\VMK731L_SMD.DAT";
    ASSERT_TRUE(WritePrivateProfileStringA("JobInfo", "fingerswitch", "1", kNet));
    ASSERT_TRUE(WritePrivateProfileStringA("JobInfo", "fingerswitch", "0", kUsb));
    OpenPage();
    Unlock();
    EXPECT_EQ(IsDlgButtonChecked(page_, IDC_FINGER_ON), static_cast<UINT>(BST_CHECKED));
    EXPECT_EQ(names_, std::vector<std::string>{"NET.StartFinger=On;"});
    // CheckRadioButton sends no notification, so the BN_CLICKED is sent next, as a real click
    // would send it.
    CheckRadioButton(page_, IDC_FINGER_ON, IDC_FINGER_OFF, IDC_FINGER_OFF);
    SendMessageW(page_, WM_COMMAND, MAKEWPARAM(IDC_FINGER_OFF, BN_CLICKED), 0);
    SendMessageW(page_, WM_COMMAND, MAKEWPARAM(IDC_FINGER_SAVE, BN_CLICKED), 0);
    EXPECT_EQ(names_.back(), "NET.StartFinger=Off;");
    // The default of 9 is neither 0 nor 1, so a missing key fails the check instead of passing it.
    EXPECT_EQ(GetPrivateProfileIntA("JobInfo", "fingerswitch", 9, kNet), 0u);
}

} // namespace
