// The address tool's dialog against the printer peer, on USB and on TCP: the
// search with its labels, fields and boxes, the comparison with the network
// driver's address, the validated save, the failures, and the About box.
#include "common/testing/service_fixture.h"
#include "ui/testing/idle_script.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ui/automation.h"
#include "ui/msgbox.h"

#include "addr_setter_dlg.h"

namespace {

namespace drv = vmk::ui::driver;
using Octets = std::array<uint8_t, 4>;

using Script = vmk::testing::IdleScript;

// The dialog's controls by id, as a press left them.
using Controls = std::map<int, drv::ControlInfo>;

// Fixture that drives the real dialog against the printer peer and gathers every message box into
// boxes_.
class AddrDialogTest : public service_test::ServiceToolTest {
protected:
    void TearDown() override {
        // The responder captures this and a pointer to a test-local HWND, so it must be removed
        // before either goes away.
        vmk::ui::SetMessageBoxResponder(nullptr);
        ServiceToolTest::TearDown();
    }
    static Controls Read(HWND dlg) {
        // Controls are keyed by id; a later control with the same id replaces an earlier one.
        Controls c;
        for (auto& info : drv::ReadControls(dlg)) c[info.id] = info;
        return c;
    }
    // Opens the dialog, plays the steps, closes it with "关闭".
    void Run(const std::function<void(HWND)>& steps) {
        Caddr_setterDlg dlg;
        // The idle script runs the steps once the modal loop is idle. It then clicks control 2,
        // which is IDCANCEL, so DoModal returns IDCANCEL.
        Script script({[&] {
            steps(dlg.m_hWnd);
            EXPECT_TRUE(drv::Click(dlg.m_hWnd, "2"));
        }});
        EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    }
    // Controls are clicked by their numeric id given as text.
    static void Press(HWND dlg, int id) { EXPECT_TRUE(drv::Click(dlg, std::to_string(id))); }
    // Each box's text, with the mask label as it read while the box was open.
    void WatchBoxes(HWND* dlg) {
        // Each box is answered with IDOK and recorded as caption|text|mask label. The label is
        // read through *dlg, so the HWND filled in later inside Run is the one used.
        vmk::ui::SetMessageBoxResponder([this, dlg](const vmk::ui::MessageBoxRequest& r) {
            boxes_.push_back(r.caption + "|" + r.text + "|" + Read(*dlg)[IDC_CURRENT_MASK].text);
            return IDOK;
        });
    }
    // Only the IP varies from test to test; the mask and gateway are fixed. The expected labels
    // rely on this.
    void PrinterAt(const Octets& ip) {
        vmk::cmdpeer::NetSettings net;
        net.ip = ip;
        net.mask = {255, 255, 255, 0};
        net.gateway = {127, 0, 0, 254};
        Peer().SetNet(net);
    }
    static void ExpectFoundControls(Controls& c, bool enabled) {
        // These are the eleven controls that a successful search enables and a failure or a
        // finished save disables.
        for (int id : {IDC_MAC, IDC_CURRENT_IP, IDC_CURRENT_MASK, IDC_CURRENT_GATEWAY, IDC_IP_CAPTION,
                       IDC_MASK_CAPTION, IDC_GATEWAY_CAPTION, IDC_NEW_IP, IDC_NEW_MASK, IDC_NEW_GATEWAY,
                       IDC_SAVE_SETTINGS})
            EXPECT_EQ(c[id].enabled, enabled) << id;
    }
    static void ExpectResetAndCleared(Controls& c) {
        EXPECT_EQ(c[IDC_CURRENT_IP].text, "当前IP地址：");
        EXPECT_EQ(c[IDC_CURRENT_MASK].text, "当前子网掩码：");
        EXPECT_EQ(c[IDC_CURRENT_GATEWAY].text, "当前默认网关：");
        EXPECT_EQ(c[IDC_MAC].text, "MAC地址：");
        // "..." is how a cleared new-value field reads here.
        for (int id : {IDC_NEW_IP, IDC_NEW_MASK, IDC_NEW_GATEWAY}) EXPECT_EQ(c[id].text, "...") << id;
        ExpectFoundControls(c, false);
    }
    // Appended by the responder in WatchBoxes; tests that run the dialog more than once clear it
    // in between.
    std::vector<std::string> boxes_;
};

class AddrDialogBoth : public AddrDialogTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        AddrDialogTest::SetUp();
        if (GetParam()) {
            UseTcp("127.0.0.1");
        } else {
            UseUsb();
            // On USB the driver's address is written to match the printer, so the search's
            // comparison shows no box.
            ASSERT_TRUE(WriteProfileStringA("DRVSTM_VMK731LN", STM_KEY_PRINTPORTINUSE, "127.0.0.1"));
        }
        PrinterAt({127, 0, 0, 1});
    }
};

TEST_P(AddrDialogBoth, SearchShowsTheValuesAndSaveSetsNewValues) {
    Controls found, saved;
    HWND window = nullptr;
    // The responder is wired before Run; window gets its value only once the dialog exists.
    WatchBoxes(&window);
    Run([&](HWND dlg) {
        window = dlg;
        Press(dlg, IDC_FIND_DEVICE);
        found = Read(dlg);
        EXPECT_TRUE(drv::TypeText(dlg, std::to_string(IDC_NEW_IP), "127.0.0.2"));
        EXPECT_TRUE(drv::TypeText(dlg, std::to_string(IDC_NEW_MASK), "255.255.0.0"));
        EXPECT_TRUE(drv::TypeText(dlg, std::to_string(IDC_NEW_GATEWAY), "127.0.0.253"));
        Press(dlg, IDC_SAVE_SETTINGS);
        saved = Read(dlg);
    });
    // The streamed boxes_[0] is only evaluated when the expectation fails, and then boxes_ is
    // non-empty.
    EXPECT_TRUE(boxes_.empty()) << boxes_[0];
    EXPECT_EQ(found[IDC_STATUS_LINE].text, "已连接打印机设备，请设置网络参数");
    EXPECT_EQ(found[IDC_CURRENT_IP].text, "当前IP地址：127.0.0.1");
    EXPECT_EQ(found[IDC_CURRENT_MASK].text, "当前子网掩码：255.255.255.0");
    EXPECT_EQ(found[IDC_CURRENT_GATEWAY].text, "当前默认网关：127.0.0.254");
    EXPECT_EQ(found[IDC_MAC].text, "MAC地址：00-1B-2C-3D-4E-5F");
    // The new-value fields are prefilled with the printer's current values, so a save without
    // typing resends them.
    EXPECT_EQ(found[IDC_NEW_IP].text, "127.0.0.1");
    EXPECT_EQ(found[IDC_NEW_MASK].text, "255.255.255.0");
    EXPECT_EQ(found[IDC_NEW_GATEWAY].text, "127.0.0.254");
    EXPECT_EQ(found[IDC_DRIVER_IP].text, "127.0.0.1");
    EXPECT_FALSE(found[IDC_DRIVER_IP].enabled);
    ExpectFoundControls(found, true);

    EXPECT_EQ(saved[IDC_STATUS_LINE].text, "网络参数设置成功");
    EXPECT_EQ(saved[IDC_CURRENT_IP].text, "当前IP地址：127.0.0.2");
    EXPECT_EQ(saved[IDC_CURRENT_MASK].text, "当前子网掩码：255.255.0.0");
    EXPECT_EQ(saved[IDC_CURRENT_GATEWAY].text, "当前默认网关：127.0.0.253");
    EXPECT_EQ(saved[IDC_MAC].text, "MAC地址：00-1B-2C-3D-4E-5F");
    // After a successful save the fields clear and the controls disable, so another save needs a
    // new search.
    for (int id : {IDC_NEW_IP, IDC_NEW_MASK, IDC_NEW_GATEWAY}) EXPECT_EQ(saved[id].text, "...");
    ExpectFoundControls(saved, false);
    EXPECT_EQ(Peer().Net().ip, (Octets{127, 0, 0, 2}));
    EXPECT_EQ(Peer().Net().mask, (Octets{255, 255, 0, 0}));
    EXPECT_EQ(Peer().Net().gateway, (Octets{127, 0, 0, 253}));
    // The explicit length of 12 keeps the embedded zero bytes. The record is 6 + 12 + 1 = 19
    // bytes.
    const std::string record =
        "SetIP=" + std::string("\x7f\x00\x00\x02\xff\xff\x00\x00\x7f\x00\x00\xfd", 12) + ";";
    if (GetParam()) {
        EXPECT_EQ(Peer().Requests(), (std::vector<std::string>{"CloseSocket?", "CheckIP?", "CheckMAC?",
                                                               "CloseSocket?", record}));
        // A connection per request; the save searched again with the probe.
        const auto c = Connections(5);
        EXPECT_EQ(c, (std::vector<std::string>{"NET.CloseSocket?", "NET.CheckIP?", "NET.CheckMAC?",
                                               "NET.CloseSocket?", "NET." + record}));
        EXPECT_EQ(WinIni("Connect"), "1");
    } else {
        // On USB there is no probe request, because the USB search succeeds first.
        EXPECT_EQ(Peer().Requests(), (std::vector<std::string>{"CheckIP?", "CheckMAC?", record}));
        // Nothing reads the set record's answer on USB.
        EXPECT_EQ(Peer().PendingReplies(), 0);
    }
    // The driver's address is not changed.
    EXPECT_EQ(WinIni(STM_KEY_PRINTPORTINUSE), "127.0.0.1");
}

TEST_P(AddrDialogBoth, ARefusedValueSendsNothingAndStaysToBeMended) {
    const struct {
        int field;
        const char* text;
    } refused[] = {
        {IDC_NEW_IP, "127.0..1"},        // a blank part
        {IDC_NEW_MASK, "255.0.255.0"},   // not contiguous
        {IDC_NEW_MASK, "255.255.255.1"}, // not contiguous
        {IDC_NEW_GATEWAY, "...1"},       // blank parts
    };
    std::vector<std::string> statuses;
    std::vector<bool> saveEnabled;
    size_t requestsAfterSearch = 0, connectionsAfterSearch = 0;
    Run([&](HWND dlg) {
        Press(dlg, IDC_FIND_DEVICE);
        // The counts are taken after the search, so only traffic caused by the refused saves would
        // show up as a difference.
        requestsAfterSearch = Peer().Requests().size();
        connectionsAfterSearch = Connections(3).size();
        for (const auto& c : refused) {
            EXPECT_TRUE(drv::TypeText(dlg, std::to_string(c.field), c.text));
            Press(dlg, IDC_SAVE_SETTINGS);
            Controls now = Read(dlg);
            statuses.push_back(now[IDC_STATUS_LINE].text);
            saveEnabled.push_back(now[IDC_SAVE_SETTINGS].enabled);
            // Mended again for the next case.
            EXPECT_TRUE(drv::TypeText(dlg, std::to_string(IDC_NEW_IP), "127.0.0.1"));
            EXPECT_TRUE(drv::TypeText(dlg, std::to_string(IDC_NEW_MASK), "255.255.255.0"));
            EXPECT_TRUE(drv::TypeText(dlg, std::to_string(IDC_NEW_GATEWAY), "127.0.0.254"));
        }
    });
    // Every refused save shows the failure status and leaves the save enabled for correction.
    EXPECT_EQ(statuses, std::vector<std::string>(4, "网络参数设置失败"));
    EXPECT_EQ(saveEnabled, std::vector<bool>(4, true));
    EXPECT_EQ(Peer().Requests().size(), requestsAfterSearch);
    if (GetParam()) {
        // Asking for one more connection than existed still returns the old count, so the refused
        // saves opened no connection.
        EXPECT_EQ(Connections(connectionsAfterSearch + 1).size(), connectionsAfterSearch);
    }
    EXPECT_EQ(Peer().Net().mask, (Octets{255, 255, 255, 0}));
}

// Bool() gives false then true; the name generator labels them Usb and Tcp.
INSTANTIATE_TEST_SUITE_P(UsbAndTcp, AddrDialogBoth, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Tcp" : "Usb"; });

TEST_F(AddrDialogTest, DriverAddressIsComparedAsTextBeforeTheMaskShows) {
    UseUsb();
    PrinterAt({127, 0, 0, 1});
    const char* const kMismatch =
        "WARNING|打印机IP与本地驱动IP不匹配，请重新设置打印机网络参数！|当前子网掩码：";
    const struct {
        const char* label;
        // Passing nullptr to WriteProfileStringA deletes the key, so this case has no driver
        // address at all.
        const char* driver; // nullptr: no key
        std::vector<std::string> boxes;
    } cases[] = {
        {"the same address", "127.0.0.1", {}},
        {"no network driver", nullptr, {"WARNING|网络打印驱动未安装！|当前子网掩码："}},
        {"an empty key", "", {"WARNING|网络打印驱动未安装！|当前子网掩码："}},
        {"leading zeros", "127.000.0.1", {kMismatch}},
        // The profile calls trim the ends of a value; a blank inside stays.
        {"a blank inside", "127.0.0. 1", {kMismatch}},
        {"another address", "127.0.0.2", {kMismatch}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        WriteProfileStringA("DRVSTM_VMK731LN", STM_KEY_PRINTPORTINUSE, c.driver);
        // Both the box list and the responder's window pointer are fresh for each case.
        boxes_.clear();
        HWND window = nullptr;
        WatchBoxes(&window);
        Controls found;
        Run([&](HWND dlg) {
            window = dlg;
            Press(dlg, IDC_FIND_DEVICE);
            found = Read(dlg);
        });
        EXPECT_EQ(boxes_, c.boxes);
        // The printer's values show whatever the driver's address is.
        EXPECT_EQ(found[IDC_CURRENT_MASK].text, "当前子网掩码：255.255.255.0");
        EXPECT_EQ(found[IDC_STATUS_LINE].text, "已连接打印机设备，请设置网络参数");
        EXPECT_TRUE(found[IDC_SAVE_SETTINGS].enabled);
    }
}

TEST_F(AddrDialogTest, ShortRepliesShowZerosAndTheMacBetweenItsHeadAndLastByte) {
    UseUsb();
    // An 11-byte reply is one short of the 12 a full reply has; the missing last gateway byte
    // shows as 0.
    Peer().SetRawReply("CheckIP?", std::string("\x7f\x00\x00\x05\xff\xfe\xfc\x00\x7f\x01\x02", 11));
    Peer().SetRawReply("CheckMAC?", "CurMAC=AB-CD;");
    Controls found;
    Run([&](HWND dlg) {
        Press(dlg, IDC_FIND_DEVICE);
        found = Read(dlg);
    });
    EXPECT_EQ(found[IDC_CURRENT_IP].text, "当前IP地址：127.0.0.5");
    EXPECT_EQ(found[IDC_CURRENT_MASK].text, "当前子网掩码：255.254.252.0");
    EXPECT_EQ(found[IDC_CURRENT_GATEWAY].text, "当前默认网关：127.1.2.0");
    EXPECT_EQ(found[IDC_NEW_IP].text, "127.0.0.5");
    EXPECT_EQ(found[IDC_NEW_MASK].text, "255.254.252.0");
    EXPECT_EQ(found[IDC_NEW_GATEWAY].text, "127.1.2.0");
    // The MAC label shows the text between the reply's head and its final byte.
    EXPECT_EQ(found[IDC_MAC].text, "MAC地址：AB-CD");
}

TEST_F(AddrDialogTest, FailuresResetTheLabelsAndDisableTheSave) {
    // No printer anywhere: a box and the status.
    HWND window = nullptr;
    WatchBoxes(&window);
    Controls none, silent, gone, notSent;
    // No UseUsb or UseTcp has been called yet, so the first search finds no printer anywhere.
    Run([&](HWND dlg) {
        window = dlg;
        Press(dlg, IDC_FIND_DEVICE);
        none = Read(dlg);
    });
    EXPECT_EQ(boxes_, std::vector<std::string>{"WARNING|未连接打印机设备|当前子网掩码："});
    EXPECT_EQ(none[IDC_STATUS_LINE].text, "未连接打印机设备");
    ExpectResetAndCleared(none);

    // Found, but the address query unanswered: the status only.
    UseUsb();
    PrinterAt({127, 0, 0, 1});
    ASSERT_TRUE(WriteProfileStringA("DRVSTM_VMK731LN", STM_KEY_PRINTPORTINUSE, "127.0.0.1"));
    boxes_.clear();
    Run([&](HWND dlg) {
        // Silencing inside Run limits the unanswered query to the first press; it is restored
        // right after.
        Peer().SetSilent("CheckIP?");
        Press(dlg, IDC_FIND_DEVICE);
        silent = Read(dlg);
        Peer().SetSilent("CheckIP?", false);
        // Found; then the record cannot be written.
        Press(dlg, IDC_FIND_DEVICE);
        // Three failed writes exhaust the tries, so the save's record is never sent.
        Peer().FailNextWrites(3);
        Press(dlg, IDC_SAVE_SETTINGS);
        notSent = Read(dlg);
        // Found; then the printer is unplugged before the save.
        Press(dlg, IDC_FIND_DEVICE);
        usb_->Stop();
        // With the peer stopped and the device removed, the save's own search finds nothing.
        vmk::setupapi::RemoveDevice("vmk731l");
        Press(dlg, IDC_SAVE_SETTINGS);
        gone = Read(dlg);
    });
    // Only the no-printer case raises a box; these failures change just the status.
    EXPECT_TRUE(boxes_.empty());
    EXPECT_EQ(silent[IDC_STATUS_LINE].text, "通讯错误");
    ExpectResetAndCleared(silent);
    EXPECT_EQ(notSent[IDC_STATUS_LINE].text, "网络参数设置失败");
    ExpectResetAndCleared(notSent);
    EXPECT_EQ(gone[IDC_STATUS_LINE].text, "未连接打印机设备");
    ExpectResetAndCleared(gone);
}

TEST_F(AddrDialogTest, OpensWithItsControlsAndTheAboutItem) {
    std::optional<drv::WindowInfo> window, about;
    Controls c, aboutControls;
    std::vector<drv::MenuItemInfo> menu;
    Caddr_setterDlg dlg;
    Script script({[&] {
                       window = drv::ReadWindow(dlg.m_hWnd);
                       c = Read(dlg.m_hWnd);
                       menu = drv::ReadMenu(GetSystemMenu(dlg.m_hWnd, FALSE));
                       // Posting the command lets this step return, so the About box's modal loop
                       // runs the script's next step.
                       dlg.PostMessage(WM_SYSCOMMAND, IDM_ABOUTBOX, 0);
                   },
                   [&] {
                       auto found = drv::FindWindowBy("关于 VMK731LN Printer网络参数设置");
                       ASSERT_TRUE(found);
                       about = drv::ReadWindow(found.value);
                       aboutControls = Read(found.value);
                       // Control 1 is IDOK and closes the About box; the third step then presses
                       // Enter, so DoModal returns IDOK.
                       EXPECT_TRUE(drv::Click(found.value, "1"));
                   },
                   [&] { EXPECT_TRUE(drv::PressKey(dlg.m_hWnd, "enter")); }});
    EXPECT_EQ(dlg.DoModal(), IDOK);
    ASSERT_TRUE(window);
    EXPECT_EQ(window->caption, "VMK731LN Printer参数设置(VMK731L)");
    EXPECT_EQ(window->iconBig, "#129");
    EXPECT_EQ(window->iconSmall, "#129");
    for (int id : {IDC_NEW_IP, IDC_NEW_MASK, IDC_NEW_GATEWAY, IDC_SAVE_SETTINGS})
        EXPECT_FALSE(c[id].enabled) << id;
    EXPECT_TRUE(c[IDC_DRIVER_IP].enabled);
    // The OK button and the local-address button exist but are hidden.
    EXPECT_FALSE(c[IDOK].visible);
    EXPECT_FALSE(c[IDC_QUERY_LOCAL_IP].visible);
    EXPECT_EQ(c[IDC_STATUS_LINE].text, "欢迎使用VMK731LN PrinterVMK731L");
    ASSERT_GE(menu.size(), 2u);
    // A separator sits right before the About item, which comes last in the system menu.
    EXPECT_TRUE(menu[menu.size() - 2].separator);
    EXPECT_EQ(menu.back().id, static_cast<UINT>(IDM_ABOUTBOX));
    EXPECT_EQ(menu.back().text, "关于 VMK731LN Printer参数设置(&A)...");
    ASSERT_TRUE(about);
    EXPECT_EQ(aboutControls[IDOK].text, "确定");
    // Nothing searched, nothing sent.
    EXPECT_EQ(vmk::net::StartupCount(), 0);
}

TEST_F(AddrDialogTest, HiddenLocalAddressButtonShowsTheDriversAddressAndCloseBoxEnds) {
    HWND window = nullptr;
    WatchBoxes(&window);
    Caddr_setterDlg dlg;
    Controls none, shown;
    Script script({[&] {
        window = dlg.m_hWnd;
        // The handler is called directly, because its button is hidden. The first call finds no
        // driver key and boxes.
        dlg.OnQueryLocalIp();
        none = Read(dlg.m_hWnd);
        WriteProfileStringA("DRVSTM_VMK731LN", STM_KEY_PRINTPORTINUSE, "127.0.0.7");
        dlg.OnQueryLocalIp();
        shown = Read(dlg.m_hWnd);
        // Closing the window ends the dialog with IDCANCEL.
        EXPECT_TRUE(drv::Close(dlg.m_hWnd));
    }});
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_EQ(boxes_, std::vector<std::string>{"WARNING|网络打印驱动未安装！|当前子网掩码："});
    EXPECT_FALSE(none[IDC_DRIVER_IP].enabled);
    EXPECT_EQ(shown[IDC_DRIVER_IP].text, "127.0.0.7");
    // Nothing searched, nothing sent.
    EXPECT_EQ(vmk::net::StartupCount(), 0);
}

TEST(AddrValues, MaskIsOnesThenZerosAndTheSetRecordCarriesRawBytes) {
    const struct {
        NetOctets mask;
        bool contiguous;
    } masks[] = {
        {{{255, 255, 255, 0}}, true},  {{{255, 255, 255, 255}}, true}, {{{0, 0, 0, 0}}, true},
        {{{255, 128, 0, 0}}, true},    {{{255, 255, 255, 254}}, true}, {{{255, 0, 255, 0}}, false},
        {{{0, 255, 255, 255}}, false}, {{{255, 255, 255, 1}}, false},  {{{254, 255, 0, 0}}, false},
    };
    for (const auto& m : masks) {
        EXPECT_EQ(IsContiguousMask(m.mask) != 0, m.contiguous)
            << int(m.mask.b[0]) << "." << int(m.mask.b[1]) << "." << int(m.mask.b[2]) << "."
            << int(m.mask.b[3]);
    }
    // The buffer is exactly 19 bytes: six for "SetIP=", twelve raw octets and the closing ';'.
    BYTE record[19];
    BuildSetIpRecord(record, {{10, 0, 59, 63}}, {{255, 255, 0, 0}}, {{10, 0, 0, 1}});
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(record), 19),
              "SetIP=" + std::string("\x0a\x00\x3b\x3f\xff\xff\x00\x00\x0a\x00\x00\x01", 12) + ";");
}

} // namespace
