// The fingerprint page: its lock, ParseFingerNames, the name rules, the busy
// flag, the order of one command's exchange, and every path against the
// printer peer behind the language monitor.
#include <memory>
#include <string>
#include <vector>

#include "cmdpeer/command_peer.h"
#include "dialog_fixture.h"
#include "fingerdlg.h"
#include "lockdlg.h"
#include "setupapi/devices.h"
#include "spool/spool_admin.h"
#include "spooler/fingerprint_monitor.h"
#include "ui/msgbox.h"
#include "win32/convert.h"

namespace {

using namespace ui_test;
namespace drv = vmk::ui::driver;

// Reads every entry of a combo box in order. Each entry goes through a 64-unit buffer and is
// converted to UTF-8. The 31-character cap seen in ParseFingerNames keeps names well inside that
// buffer.
std::vector<std::string> ListEntries(HWND hList) {
    std::vector<std::string> out;
    const LRESULT n = SendMessageW(hList, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < n; ++i) {
        WCHAR buf[64] = {};
        SendMessageW(hList, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(buf));
        out.push_back(vmk::win32::ToUtf8(buf));
    }
    return out;
}

// Each text is paired with the names ParseFingerNames puts in the list. A ',' drops whatever came
// before it, '-' or ';' closes a name, and ';' ends the walk. A name without a closing mark is
// lost, empty names are skipped, and a name is cut to 31 characters: the 40 digits keep their
// first 31.
TEST(ParseFingerNames, TheListTextGivesTheNamesInOrder) {
    const struct {
        const char16_t* text;
        std::vector<std::string> names;
    } kCases[] = {
        {u"3,Tom-Ann-Bob;", {"Tom", "Ann", "Bob"}},
        {u"Tom-Ann", {"Tom"}}, // Ann has no closing ';'
        {u";", {}},
        {u"", {}},
        {u"2,a,b-c;", {"b", "c"}},  // ',' drops what came before it
        {u"1,x-;y-", {"x"}},        // the walk stops at ';'
        {u"1,--张三--;", {"张三"}}, // empty names are skipped
        {u"1,0123456789012345678901234567890123456789;", {"0123456789012345678901234567890"}},
    };
    for (const auto& c : kCases) {
        // A fresh drop-down list for each case, so entries from one case never leak into the next.
        HWND hList = CreateWindowExW(0, u"ComboBox", u"", CBS_DROPDOWNLIST, 0, 0, 100, 100, nullptr, nullptr,
                                     nullptr, nullptr);
        ParseFingerNames(c.text, hList);
        EXPECT_EQ(ListEntries(hList), c.names) << vmk::win32::ToUtf8(c.text);
        DestroyWindow(hList);
    }
}

// The page on its own, with the printer peer behind the language monitor.
class FingerprintPageTest : public DialogTest {
protected:
    // Adds the printer device and starts the in-process printer before installing the language
    // monitor. Only then is the page created, with psp_ whose lParam points at param. The
    // message-box history is cleared last, so only the boxes a test causes are counted.
    void SetUp() override {
        DialogTest::SetUp();
        ASSERT_TRUE(vmk::setupapi::AddDevice(vmk::setupapi::MakePrinterDevice("vmk731l", 0x2B17)));
        printer_ = std::make_unique<vmk::cmdpeer::InProcessPrinter>("vmk731l");
        std::string error;
        ASSERT_TRUE(printer_->Start(&error)) << error;
        vmk::spooler::InstallLanguageMonitor();
        psp_.dwSize = sizeof psp_;
        psp_.lParam = reinterpret_cast<LPARAM>(&param);
        // A plain popup standing in for the sheet. The change-password test expects the page's
        // dialogs to be owned by this window.
        parent_ = CreateWindowExW(0, u"Static", u"sheet", WS_POPUP, 0, 0, 640, 480, nullptr, nullptr, nullptr,
                                  nullptr);
        page_ = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(IDD_FINGERPRINT), parent_, PaperQualityDlgProc,
                                   reinterpret_cast<LPARAM>(&psp_));
        ASSERT_TRUE(page_);
        vmk::ui::ClearMessageBoxHistory();
    }
    // The page and its parent are destroyed before the printer is stopped. page_ may already be
    // null, because the sheet test destroys its page with the sheet.
    void TearDown() override {
        if (page_) DestroyWindow(page_);
        if (parent_) DestroyWindow(parent_);
        if (printer_) printer_->Stop();
        printer_.reset();
        DialogTest::TearDown();
    }
    // Sends the click straight to the page's procedure and returns once it has been handled. Any
    // modal dialog the command opens runs inside this call.
    void Click(int id) { SendMessageW(page_, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }
    bool Enabled(int id) { return IsWindowEnabled(GetDlgItem(page_, id)); }
    // Unlocks with the typed password through the login dialog.
    void Unlock(const std::string& password = VMK_INITIAL_LOCK_PASSWORD_TEST) {
        // The script drives the modal login: it types the password into control 1530, presses OK,
        // and then has a Cancel step that closes the dialog if it is still showing.
        Script script({[&] { ASSERT_TRUE(drv::TypeText(FrontWindow("管理员权限认证"), "1530", password)); },
                       [&] { PostClick(FrontWindow("管理员权限认证"), IDC_LOGIN_OK); },
                       [&] { PostClick(FrontWindow("管理员权限认证"), IDC_LOGIN_CANCEL); }});
        Click(IDC_FINGER_UNLOCK);
    }
    void Type(int id, const char16_t* text) { SetDlgItemTextW(page_, id, text); }
    // Every command string the printer peer received since its log was last cleared.
    std::vector<std::string> Requests() { return printer_->Peer().Requests(); }
    // The texts of all message boxes shown since the history was last cleared.
    std::vector<std::string> Boxes() {
        std::vector<std::string> out;
        for (const auto& b : vmk::ui::MessageBoxHistory()) out.push_back(b.request.text);
        return out;
    }

    // Made once the test's machine is there: its socket lies in the machine.
    std::unique_ptr<vmk::cmdpeer::InProcessPrinter> printer_;
    PROPSHEETPAGEW psp_{};
    HWND parent_ = nullptr;
    HWND page_ = nullptr;
};

// The twelve controls that the login unlocks. Before it, IDC_FINGER_UNLOCK is the only enabled
// control on the page.
constexpr int kLocked[] = {
    IDC_FINGER_NAME,     IDC_FINGER_DELETE_ALL, IDC_FINGER_DELETE_SINGLE, IDC_FINGER_LIST,
    IDC_FINGER_REGISTER, IDC_FINGER_IDENTIFY,   IDC_FINGER_DELETE,        IDC_FINGER_CHANGE_PASSWORD,
    IDC_FINGER_REFRESH,  IDC_FINGER_ON,         IDC_FINGER_OFF,           IDC_FINGER_SAVE};

// A wrong password changes nothing and sends nothing. The right password enables the page,
// reflects the stored switch and the printer's names, and leaves both flags at 0.
TEST_F(FingerprintPageTest, ThePageStaysLockedUntilTheLoginAndThenShowsTheSwitchAndTheNames) {
    for (int id : kLocked) EXPECT_FALSE(Enabled(id)) << id;
    EXPECT_TRUE(Enabled(IDC_FINGER_UNLOCK));
    EXPECT_EQ(GetWindowLongPtrW(page_, DWLP_USER), reinterpret_cast<LONG_PTR>(&param));
    // The extra "0" makes the password wrong.
    Unlock(std::string(VMK_INITIAL_LOCK_PASSWORD_TEST) + "0");
    for (int id : kLocked) EXPECT_FALSE(Enabled(id)) << id;
    EXPECT_TRUE(Requests().empty());

    printer_->Peer().SetEnrolledFingers({"Tom", "Ann"});
    CHAR szSmd[MAX_PATH];
    // The profile path is converted to ANSI, because it is written below with the A form of the
    // profile call.
    wsprintfA(szSmd, "%s", vmk::win32::WideToAnsi(g_wszSmdFile).c_str());
    // The stored switch is on, so after login the page checks On and sends StartFinger=On.
    ASSERT_TRUE(WritePrivateProfileStringA("JobInfo", "fingerswitch", "1", szSmd));
    Unlock();
    for (int id : kLocked) EXPECT_TRUE(Enabled(id)) << id;
    EXPECT_FALSE(Enabled(IDC_FINGER_UNLOCK));
    EXPECT_EQ(IsDlgButtonChecked(page_, IDC_FINGER_DELETE_SINGLE), static_cast<UINT>(BST_CHECKED));
    EXPECT_EQ(IsDlgButtonChecked(page_, IDC_FINGER_ON), static_cast<UINT>(BST_CHECKED));
    // The switch is sent first and the name list is read after it.
    EXPECT_EQ(Requests(), (std::vector<std::string>{"StartFinger=On;", "FingerName?"}));
    EXPECT_EQ(ListEntries(GetDlgItem(page_, IDC_FINGER_LIST)), (std::vector<std::string>{"Tom", "Ann"}));
    // Both flags are back to 0 after the exchanges: 0 means no command in flight, and 0 is the
    // code left by the name read.
    EXPECT_EQ(Smd(u"DRVMSG", u"msgSending"), u"0");
    EXPECT_EQ(Smd(u"DRVMSG", u"msgCode"), u"0");
}

// The page's controls by their numbers, as the printer's documentation lists them.
TEST_F(FingerprintPageTest, EveryControlCarriesItsNumberAndText) {
    // Each control's id and the text it must show.
    const struct {
        int id;
        const char* text;
    } kControls[] = {
        {1122, "指纹打印开关"},   {1542, "开启"},         {1543, "关闭"}, {1523, "保存"},
        {1121, "指纹注册"},       {1520, "注册"},         {1538, "刷新"}, {1521, "识别"},
        {1528, "删除单个指纹"},   {1529, "删除所有指纹"}, {1522, "删除"}, {1539, "修改密码"},
        {1126, "获得管理员权限"},
    };
    for (const auto& c : kControls) {
        HWND hCtl = GetDlgItem(page_, c.id);
        ASSERT_TRUE(hCtl) << c.id;
        WCHAR buf[64] = {};
        GetWindowTextW(hCtl, buf, 64);
        EXPECT_EQ(vmk::win32::ToUtf8(buf), c.text) << c.id;
    }
    // The name box and the list have ids but no fixed text to check.
    EXPECT_TRUE(GetDlgItem(page_, 1526)) << "the name box";
    EXPECT_TRUE(GetDlgItem(page_, 1527)) << "the list of names";
}

// Unlocks, then clears the log so the login's own requests are not counted.
TEST_F(FingerprintPageTest, RegisterIdentifyDeleteAndRefreshAgainstThePrinter) {
    Unlock();
    printer_->Peer().ClearLog();
    Type(IDC_FINGER_NAME, u"张三");
    Click(IDC_FINGER_REGISTER);
    // msgCode holds the code the peer answered to RegisterFinger, and the registered name stays in
    // FINGER RegisterFinger.
    EXPECT_EQ(Smd(u"DRVMSG", u"msgCode"), u"6177");
    EXPECT_EQ(Smd(u"FINGER", u"RegisterFinger"), u"张三");
    Type(IDC_FINGER_NAME, u"Tom");
    Click(IDC_FINGER_REGISTER);
    Click(IDC_FINGER_REFRESH);
    HWND hList = GetDlgItem(page_, IDC_FINGER_LIST);
    // After the refresh, the list shows both names in registration order.
    EXPECT_EQ(ListEntries(hList), (std::vector<std::string>{"张三", "Tom"}));
    // The refresh leaves 0 in msgCode, replacing the registration's code.
    EXPECT_EQ(Smd(u"DRVMSG", u"msgCode"), u"0");

    // The peer will report Tom's finger when the page asks for identification.
    printer_->Peer().PlaceFinger("Tom");
    Click(IDC_FINGER_IDENTIFY);
    EXPECT_EQ(Smd(u"DRVMSG", u"msgCode"), u"6176");

    // Delete one: the selected name; the list is refreshed after.
    SendMessageW(hList, CB_SETCURSEL, 1, 0);
    // With index 1 (Tom) selected, the single delete sends that name and then refreshes the list.
    Click(IDC_FINGER_DELETE);
    EXPECT_EQ(Smd(u"FINGER", u"DeleteSingleFinger"), u"Tom");
    EXPECT_EQ(ListEntries(hList), std::vector<std::string>{"张三"});
    EXPECT_EQ(printer_->Peer().EnrolledFingers().size(), 1u);
    // Nothing selected: the box without an owner, nothing sent, the refresh.
    SendMessageW(hList, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    printer_->Peer().ClearLog();
    Click(IDC_FINGER_DELETE);
    // The warning has no owner window, unlike the name-rule warnings, which belong to the page.
    const auto boxes = vmk::ui::MessageBoxHistory();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].request.text, "请选择需要删除的指纹");
    EXPECT_EQ(boxes[0].request.caption, "未选择要删除的指纹");
    EXPECT_EQ(boxes[0].request.owner, nullptr);
    // Nothing is deleted, but the list is still read once.
    EXPECT_EQ(Requests(), std::vector<std::string>{"FingerName?"});
    EXPECT_EQ(Smd(u"DRVMSG", u"msgSending"), u"0");
    // Delete all: the list disabled in that mode, emptied after.
    Click(IDC_FINGER_DELETE_ALL);
    // A WM_COMMAND sent to the page does not change a button's checked state, so the radio group
    // is set by hand, as a real click would set it.
    CheckRadioButton(page_, IDC_FINGER_DELETE_SINGLE, IDC_FINGER_DELETE_ALL, IDC_FINGER_DELETE_ALL);
    EXPECT_FALSE(Enabled(IDC_FINGER_LIST));
    Click(IDC_FINGER_DELETE);
    EXPECT_TRUE(printer_->Peer().EnrolledFingers().empty());
    EXPECT_TRUE(ListEntries(hList).empty());
    // Switching back to single-delete mode enables the list again.
    Click(IDC_FINGER_DELETE_SINGLE);
    EXPECT_TRUE(Enabled(IDC_FINGER_LIST));
}

// Each bad name shows exactly one warning, owned by the page and with a warning icon, and sends
// nothing but the refresh. The order of the rules shows in the first case: that name is 27
// characters long, yet the '-' rule is the one reported.
TEST_F(FingerprintPageTest, TheNameRulesReportInOrderAndSendNothing) {
    printer_->Peer().SetEnrolledFingers({"Tom"});
    Unlock();
    const struct {
        const char16_t* name;
        const char* text;
        const char* caption;
    } kCases[] = {
        {u"a-bcdefghijklmnopqrstuvwxyz", "姓名中不能含有\"-\"!!", "姓名填写错误"},
        {u"a;b", "姓名中不能含有\",\" \";\" \"=\" \"?\" \"#\"或控制字符!!", "姓名填写错误"},
        {u"a=b", "姓名中不能含有\",\" \";\" \"=\" \"?\" \"#\"或控制字符!!", "姓名填写错误"},
        {u"a\tb", "姓名中不能含有\",\" \";\" \"=\" \"?\" \"#\"或控制字符!!", "姓名填写错误"},
        {u"", "指纹姓名不能为空!!", "请填写姓名"},
        {u"123456789012345678901", "指纹姓名过长!!", "请重新填写姓名"},
        {u"Tom", "该姓名已注册!!", "请重新填写姓名"},
    };
    // Box history and peer log are cleared for each case, so every case counts only its own box
    // and requests.
    for (const auto& c : kCases) {
        vmk::ui::ClearMessageBoxHistory();
        printer_->Peer().ClearLog();
        Type(IDC_FINGER_NAME, c.name);
        Click(IDC_FINGER_REGISTER);
        const auto boxes = vmk::ui::MessageBoxHistory();
        ASSERT_EQ(boxes.size(), 1u) << c.text;
        EXPECT_EQ(boxes[0].request.text, c.text);
        EXPECT_EQ(boxes[0].request.caption, c.caption);
        EXPECT_EQ(boxes[0].request.owner, page_);
        EXPECT_EQ(boxes[0].request.type & MB_ICONMASK, static_cast<UINT>(MB_ICONWARNING));
        // Every Register click reads the list again, even when the name is refused.
        EXPECT_EQ(Requests(), std::vector<std::string>{"FingerName?"}) << "only the refresh";
    }
    // Case counts; twenty characters are enough.
    for (const char16_t* name : {u"tom", u"12345678901234567890"}) {
        Type(IDC_FINGER_NAME, name);
        Click(IDC_FINGER_REGISTER);
        EXPECT_EQ(Smd(u"DRVMSG", u"msgCode"), u"6177") << vmk::win32::ToUtf8(name);
    }
}

// The answerer records, at the moment each command reaches the printer, what the shared file
// holds. Register first refreshes the list with the flag already at 1 and no parameter yet. It
// then writes the name and sends RegisterFinger, clears the flag, and stores the answered 6033.
TEST_F(FingerprintPageTest, OneExchangeSetsTheFlagAndTheParameterBeforeTheCommandAndTheCodeAfter) {
    Unlock();
    std::vector<std::string> seen;
    vmk::spool::SetPrinterDataAnswerer(
        [&](const vmk::spool::Printer&, std::u16string_view name) -> std::optional<uint32_t> {
            seen.push_back(vmk::win32::ToUtf8(name) +
                           " sending=" + vmk::win32::ToUtf8(Smd(u"DRVMSG", u"msgSending")) +
                           " param=" + vmk::win32::ToUtf8(Smd(u"FINGER", u"RegisterFinger")));
            // FingerName? gets no answer, and every other command gets 6033.
            return name == u"FingerName?" ? std::nullopt : std::optional<uint32_t>(6033);
        });
    Type(IDC_FINGER_NAME, u"Ann");
    Click(IDC_FINGER_REGISTER);
    EXPECT_EQ(seen, (std::vector<std::string>{"FingerName? sending=1 param=(none)",
                                              "RegisterFinger sending=1 param=Ann"}));
    EXPECT_EQ(Smd(u"DRVMSG", u"msgSending"), u"0");
    EXPECT_EQ(Smd(u"DRVMSG", u"msgCode"), u"6033");
    // No answer at all: 0 is stored.
    vmk::spool::SetPrinterDataAnswerer(nullptr);
    Click(IDC_FINGER_IDENTIFY);
    EXPECT_EQ(Smd(u"DRVMSG", u"msgCode"), u"0");
}

// With msgSending at 2, every command button does nothing. No request is sent, the flags are left
// as they were, no parameter is written, and no box is shown.
TEST_F(FingerprintPageTest, WhileBusyTheCommandsAreNotSent) {
    Unlock();
    printer_->Peer().ClearLog();
    ASSERT_TRUE(WritePrivateProfileStringW(u"DRVMSG", u"msgSending", u"2", g_wszSmdFile));
    ASSERT_TRUE(WritePrivateProfileStringW(u"DRVMSG", u"msgCode", u"6244", g_wszSmdFile));
    Type(IDC_FINGER_NAME, u"Bob");
    for (int id : {IDC_FINGER_REGISTER, IDC_FINGER_IDENTIFY, IDC_FINGER_DELETE, IDC_FINGER_REFRESH})
        Click(id);
    // Sets the delete-all radio, so the last Delete takes the delete-all path as well.
    CheckRadioButton(page_, IDC_FINGER_DELETE_SINGLE, IDC_FINGER_DELETE_ALL, IDC_FINGER_DELETE_ALL);
    Click(IDC_FINGER_DELETE);
    EXPECT_TRUE(Requests().empty());
    EXPECT_EQ(Smd(u"DRVMSG", u"msgSending"), u"2");
    EXPECT_EQ(Smd(u"DRVMSG", u"msgCode"), u"6244");
    EXPECT_EQ(Smd(u"FINGER", u"RegisterFinger"), u"(none)");
    EXPECT_TRUE(Boxes().empty());
}

// Save sends and stores the switch only when the choice differs from what was last saved. Clicking
// Off then On ends back at the saved value, so it sends nothing. Off followed by Save sends
// StartFinger=Off; and stores 0.
TEST_F(FingerprintPageTest, SaveSendsAndStoresTheSwitchOnlyAfterAChange) {
    Unlock();
    printer_->Peer().ClearLog();
    Click(IDC_FINGER_SAVE);
    EXPECT_TRUE(Requests().empty()) << "nothing changed";
    EXPECT_EQ(Smd(u"JobInfo", u"fingerswitch"), u"(none)");
    // Sets the radio group by hand, since the sent click does not check the button.
    CheckRadioButton(page_, IDC_FINGER_ON, IDC_FINGER_OFF, IDC_FINGER_ON);
    Click(IDC_FINGER_ON);
    Click(IDC_FINGER_SAVE);
    EXPECT_EQ(Requests(), std::vector<std::string>{"StartFinger=On;"});
    EXPECT_TRUE(printer_->Peer().FingerSwitchOn());
    EXPECT_EQ(Smd(u"JobInfo", u"fingerswitch"), u"1");
    Click(IDC_FINGER_SAVE);
    EXPECT_EQ(Requests().size(), 1u) << "the second Save does nothing";
    // Back and forth: stored, nothing sent.
    Click(IDC_FINGER_OFF);
    Click(IDC_FINGER_ON);
    Click(IDC_FINGER_SAVE);
    EXPECT_EQ(Requests().size(), 1u);
    EXPECT_EQ(Smd(u"JobInfo", u"fingerswitch"), u"1");
    Click(IDC_FINGER_OFF);
    Click(IDC_FINGER_SAVE);
    EXPECT_EQ(Requests().back(), "StartFinger=Off;");
    EXPECT_EQ(Smd(u"JobInfo", u"fingerswitch"), u"0");
}

// In a real sheet: Apply is offered after every command of the page while a
// switch is unsaved, and never otherwise; the sheet's Apply does not save it.
TEST_F(FingerprintPageTest, TheSheetOffersApplyAfterEveryCommandWhileASwitchIsUnsaved) {
    // The fixture's lone page is replaced by a real modeless sheet holding one fingerprint page.
    DestroyWindow(page_);
    PROPSHEETPAGEW page{};
    page.dwSize = sizeof page;
    page.pszTemplate = MAKEINTRESOURCEW(IDD_FINGERPRINT);
    page.pfnDlgProc = PaperQualityDlgProc;
    page.lParam = reinterpret_cast<LPARAM>(&param);
    PROPSHEETHEADERW header{};
    header.dwSize = sizeof header;
    // With PSH_MODELESS, PropertySheetW returns the sheet's window instead of running a modal
    // loop.
    header.dwFlags = PSH_PROPSHEETPAGE | PSH_MODELESS;
    header.pszCaption = u"VMK731L Printer";
    header.nPages = 1;
    header.ppsp = &page;
    HWND sheet = reinterpret_cast<HWND>(PropertySheetW(&header));
    ASSERT_TRUE(sheet);
    // page_ now names the sheet's page, so Click, Type and Unlock act on it.
    page_ = reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
    ASSERT_TRUE(page_);
    // An enabled Apply button means the sheet has been told the page changed.
    const auto applyOffered = [&] { return IsWindowEnabled(GetDlgItem(sheet, ID_APPLY_NOW)) != FALSE; };

    Unlock();
    Click(IDC_FINGER_REFRESH);
    EXPECT_FALSE(applyOffered()) << "nothing unsaved";
    Click(IDC_FINGER_ON);
    EXPECT_TRUE(applyOffered());
    // Apply resets the button, but the switch is not stored.
    SendMessageW(sheet, PSM_APPLY, 0, 0);
    EXPECT_FALSE(applyOffered());
    EXPECT_EQ(Smd(u"JobInfo", u"fingerswitch"), u"(none)") << "only Save stores the switch";
    for (int id : {IDC_FINGER_REFRESH, IDC_FINGER_DELETE_ALL, IDC_FINGER_IDENTIFY}) {
        Click(id);
        EXPECT_TRUE(applyOffered()) << id << ": the switch is still unsaved";
        // Marking the page unchanged again makes each following click prove by itself that it
        // offers Apply.
        SendMessageW(sheet, PSM_UNCHANGED, reinterpret_cast<WPARAM>(page_), 0);
    }
    Click(IDC_FINGER_SAVE);
    EXPECT_EQ(Smd(u"JobInfo", u"fingerswitch"), u"1");
    // Once saved, none of these commands offers Apply.
    for (int id : {IDC_FINGER_REFRESH, IDC_FINGER_SAVE, IDC_FINGER_DELETE_SINGLE}) {
        Click(id);
        EXPECT_FALSE(applyOffered()) << id << ": saved";
    }
    DestroyWindow(sheet); // and the page with it
    // Cleared so TearDown does not destroy the page a second time.
    page_ = nullptr;
}

TEST_F(FingerprintPageTest, TheChangePasswordButtonOpensTheChangeDialogOwnedByThePage) {
    Unlock();
    HWND owner = nullptr;
    // Records the owner of the change dialog while it is open, then cancels it so the Click below
    // can return.
    Script script({[&] {
        HWND h = FrontWindow("更改密码");
        // GetWindow with GW_OWNER is used when GetParent gives nothing.
        owner = GetParent(h) ? GetParent(h) : GetWindow(h, GW_OWNER);
        PostClick(h, IDC_CHANGE_CANCEL);
    }});
    Click(IDC_FINGER_CHANGE_PASSWORD);
    // Asked with the page as owner; a child page's dialog belongs to the page's top-level window.
    EXPECT_EQ(owner, parent_);
}

} // namespace
