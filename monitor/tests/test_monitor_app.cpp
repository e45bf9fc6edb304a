// The monitor's start-up (mode word, port, single instance, dispatch) and its
// status dialog (buttons, answers, close, OK, Esc, pop-up, tray, browser), on
// the virtual clock with the printer peer in this process.
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "dialog_fixture.h"

#include "drv2kui-colormode/res/res_text.h"
#include "setupapi/usb_transport.h"
#include "ui/control_socket.h"
#include "win32/convert.h"
#include "win32/process.h"
#include "win32/registry.h"
#include "win32/testsupport.h"

namespace drv = vmk::ui::driver;

namespace {

const std::vector<std::string> kJobQueries = {"MismatchPageAdd?", "MismatchPageDelete?", "ContinuePrint?",
                                              "RetryCurrentPage?", "CancelJob?"};

class MonitorAppTest : public monitor_test::DialogTest {
protected:
    std::vector<std::string> JobQueries() {
        std::vector<std::string> out;
        for (const auto& r : Peer().Requests())
            for (const auto& q : kJobQueries)
                if (r == q) out.push_back(r);
        return out;
    }
};

TEST(ModeWord, Table) {
    const struct {
        const char* line;
        int mode;
        bool empty;
    } cases[] = {
        {"", STM_MODE_DIALOG, true},
        {"C:\\ZEKA\\VMK731L_PSM.EXE ", STM_MODE_DIALOG, true}, // trailing blank
        {"C:\\ZEKA\\VMK731L_PSM.EXE", STM_MODE_DIALOG, false}, // "C:\" matches nothing
        {"psm STM", STM_MODE_DIALOG, false},
        {"psm ALERT", STM_MODE_ALERT, false}, // three characters count
        {"psm ini", STM_MODE_INI, false},     // upper-cased
        {"psm cmd", STM_MODE_CMD, false},
        {"psm DRV", STM_MODE_DRV, false},
        {"psm JBG", STM_MODE_JBG, false},
        {"psm CMD XYZ", STM_MODE_DIALOG, false}, // only the last word
        {"CMD", STM_MODE_CMD, false},
    };
    for (const auto& c : cases) {
        BOOL empty = FALSE;
        EXPECT_EQ(ParseModeWord(c.line, &empty), c.mode) << c.line;
        EXPECT_EQ(empty != 0, c.empty) << c.line;
    }
}

TEST(UsbPort, Table) {
    const struct {
        const char* port;
        WORD number;
    } cases[] = {{"USB001", 1}, {"USB003", 3}, {"USB123", 123}, {"USB1234", 123},
                 {"USB", 1},    {"USBX01", 1}, {"USB000", 1},   {"myUSB12:", 12}};
    for (const auto& c : cases) EXPECT_EQ(ParseUsbPortNumber(c.port), c.number) << c.port;
}

TEST_F(MonitorAppTest, SecondInstanceExitsAndWritesStmInUseZero) {
    vmk::win32::SetCommandLine("VMK731L_PSM.EXE JBG");
    CStmApp first(channel_.get(), qcl_.get());
    EXPECT_FALSE(first.InitInstance());
    EXPECT_EQ(first.m_nMode, STM_MODE_JBG);
    EXPECT_EQ(Ini("StmInUse"), "1");
    EXPECT_EQ(Ini("Connect"), "1");
    WriteProfileStringA(vmk::kThisBuild.stmSection.A(), "Connect", nullptr);
    {
        CStmApp second(channel_.get(), qcl_.get());
        EXPECT_FALSE(second.InitInstance());
        second.ExitInstance();
        // It left before the device test, and its exit still clears the flags.
        EXPECT_EQ(Ini("Connect"), "<none>");
        EXPECT_EQ(Ini("StmInUse"), "0");
        EXPECT_EQ(Ini("PgmCode"), "0");
    }
}

// A link at the instance lock's name is never followed: neither a dangling
// one (which would create its target) nor one to a file (which would be held
// open for writing). The lock is the file itself, and holds.
TEST_F(MonitorAppTest, TheInstanceLockIsNeverTakenThroughALink) {
    char szFolder[MAX_PATH];
    ASSERT_EQ(SHGetFolderPathA(nullptr, CSIDL_LOCAL_APPDATA | CSIDL_FLAG_CREATE, nullptr, 0, szFolder), S_OK);
    const std::string lock = std::string(szFolder) + "\\" + STM_MUTEX_NAME + ".lock";
    char tmpl[] = "/tmp/vmk-outside-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const std::filesystem::path outside = tmpl, victim = outside / "victim", created = outside / "created";
    vmk::win32::SetCommandLine("VMK731L_PSM.EXE JBG");
    for (const bool dangling : {true, false}) {
        SCOPED_TRACE(dangling ? "dangling link" : "link to a file");
        std::error_code ec;
        std::filesystem::remove(created, ec);
        std::ofstream(victim) << "private";
        std::filesystem::remove(MachinePath(lock), ec);
        std::filesystem::create_symlink(dangling ? created : victim, MachinePath(lock));
        {
            CStmApp app(channel_.get(), qcl_.get());
            EXPECT_FALSE(app.InitInstance()); // JBG: its work done, it ends
            EXPECT_FALSE(std::filesystem::exists(created));
            EXPECT_FALSE(std::filesystem::is_symlink(MachinePath(lock)));
            // Held: nobody else opens the lock file while the program runs.
            HANDLE h = CreateFileA(lock.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
            EXPECT_EQ(h, INVALID_HANDLE_VALUE);
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
            if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
            app.ExitInstance();
        }
        std::ifstream in(victim);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "private");
    }
    std::error_code ec;
    std::filesystem::remove_all(outside, ec);
}

TEST_F(MonitorAppTest, DispatchByModeAndPort) {
    const struct {
        const char* label;
        const char* line;
        const char* zPort; // nullptr: missing
        bool dialog;
        WORD port;
        const char* connect;
        const char* msgCmd;
    } cases[] = {
        {"empty word", "psm ", "USB003", true, 3, "1", "49"},
        {"CMD with a printer runs the script", "psm CMD", "USB001", false, 1, "1", "<none>"},
        {"CMD on an LPT port falls back to the dialog", "psm CMD", "LPT1:", true, 0, "0", "<none>"},
        {"missing port name tests the device", "psm STM", nullptr, true, 1, "1", "<none>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        WritePrivateProfileStringA("DRVMSG", "msgCmd", nullptr, qcl_->DataFilePath());
        WritePrivateProfileStringA("DRVSPA", "zPort", c.zPort, qcl_->DataFilePath());
        channel_->m_bDeviceFound = FALSE;
        vmk::win32::SetCommandLine(c.line);
        CStmApp app(channel_.get(), qcl_.get());
        drv::SetIdleHandler([] {
            for (const auto& w : drv::ListWindows()) PostMessageW(w.hwnd, WM_COMMAND, IDCANCEL, 0);
        });
        EXPECT_FALSE(app.InitInstance());
        drv::SetIdleHandler(nullptr);
        EXPECT_EQ(app.m_bDialogRan != 0, c.dialog);
        EXPECT_EQ(app.m_wPort, c.port);
        EXPECT_EQ(Ini("Connect"), c.connect);
        EXPECT_EQ(Data("DRVMSG", "msgCmd"), c.msgCmd);
        app.ExitInstance();
        EXPECT_EQ(Ini("StmInUse"), "0");
    }
}

TEST_F(MonitorAppTest, ButtonsPrintingAndNotPrinting) {
    Connect();
    SetData("DRVMSG", "msgCode", "3026");
    // No Printing key at all is not printing.
    for (const char* flag : {"1", "0", static_cast<const char*>(nullptr)}) {
        SCOPED_TRACE(flag ? flag : "no key");
        const bool printing = flag && flag[0] == '1';
        SetData("DRVSPA", "Printing", flag);
        auto dlg = Modeless();
        const HWND h = dlg->m_hWnd;
        EXPECT_EQ(Shown(h, IDC_BTN_CONTINUE), printing);
        EXPECT_FALSE(Shown(h, IDC_BTN_RETRY));
        EXPECT_EQ(Shown(h, IDC_BTN_CANCEL), printing);
        EXPECT_FALSE(Shown(h, IDC_BTN_CLOSE)); // the size-mismatch row has no close button
        EXPECT_TRUE(IsWindowVisible(h));       // an error pops the window up
        dlg->DestroyWindow();
    }
}

TEST_F(MonitorAppTest, AnswerTable) {
    Connect();
    const struct {
        int button;
        int code; // via msgCode when the printer need not be asked, else the printer's status
        bool fromPrinter;
        bool alert;
        const char* sending;
        std::vector<std::string> sent;
        const char* result;
    } cases[] = {
        {IDC_BTN_CONTINUE, 3026, false, false, "0", {"MismatchPageAdd?"}, "1"},
        {IDC_BTN_CONTINUE, 3076, false, false, "0", {"ContinuePrint?"}, "1"},
        {IDC_BTN_CONTINUE, 3019, true, false, "0", {"RetryCurrentPage?"}, "0"},
        {IDC_BTN_CONTINUE, 2012, false, false, "0", {}, "0"},
        {IDC_BTN_RETRY, 6212, false, false, "0", {}, "2"},
        {IDC_BTN_RETRY, 3078, true, false, "0", {"RetryCurrentPage?"}, "0"},
        {IDC_BTN_CANCEL, 2008, false, false, "0", {"MismatchPageDelete?"}, "8"},
        {IDC_BTN_CANCEL, 3004, true, false, "0", {"CancelJob?"}, "68"},
        {IDC_BTN_CANCEL, 3016, false, false, "1", {}, "4"}, // a fingerprint command holds the channel
        {IDC_BTN_CONTINUE, 3026, false, true, "0", {"MismatchPageAdd?"}, "1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("button " + std::to_string(c.button) + " code " + std::to_string(c.code) +
                     (c.alert ? " alert" : ""));
        SetData("DRVSPA", "Printing", "1");
        SetData("DRVSPA", "PaperSource", "1");
        SetData("DRVMSG", "msgSending", c.sending);
        SetData("DRVMSG", "msgCode", c.fromPrinter ? "1001" : std::to_string(c.code).c_str());
        SetData("DRVMSG", "msgResult", "<unset>");
        SetData("DRVMSG", "msgRun", "1");
        Peer().SetStatus({c.fromPrinter ? c.code : 1001});
        CMonitorDlg dlg(channel_.get(), qcl_.get(), c.alert, 1);
        const INT_PTR r = Modal(dlg, [&](HWND h) {
            Peer().ClearLog();
            SendMessageW(h, WM_COMMAND, MAKEWPARAM(c.button, BN_CLICKED), 0);
            if (!c.alert) PostMessageW(h, WM_COMMAND, IDOK, 0); // ends the dialog after the answer
        });
        EXPECT_EQ(r, IDOK);
        EXPECT_EQ(JobQueries(), c.sent);
        EXPECT_EQ(Data("DRVMSG", "msgResult"), c.result);
        EXPECT_EQ(Data("DRVMSG", "msgRun"), "0");
        // Outside alert mode the answer resets msgCode and refreshes at once.
        const std::string code = c.alert ? std::to_string(c.code) : "1001";
        EXPECT_EQ(Data("DRVMSG", "msgCode"), c.fromPrinter ? "1001" : code);
        if (!c.alert && c.sending[0] == '0') {
            const auto reqs = Peer().Requests();
            EXPECT_NE(std::find(reqs.begin(), reqs.end(), "Status?"), reqs.end());
        }
    }
}

TEST_F(MonitorAppTest, CloseOkAndEsc) {
    Connect();
    SetData("DRVSPA", "Printing", "1");
    SetData("DRVMSG", "msgCode", "3026");

    // Close hides; the refresh goes on and the monitor keeps running.
    {
        SetData("DRVMSG", "msgResult", "<unset>");
        auto dlg = Modeless();
        EXPECT_EQ(Data("DRVMSG", "msgWorking"), "1");
        SendMessageW(dlg->m_hWnd, WM_COMMAND, MAKEWPARAM(IDC_BTN_CLOSE, BN_CLICKED), 0);
        EXPECT_FALSE(IsWindowVisible(dlg->m_hWnd));
        EXPECT_EQ(Data("DRVMSG", "msgResult"), "0");
        EXPECT_EQ(Data("DRVMSG", "msgWorking"), "0");
        EXPECT_EQ(Data("DRVMSG", "msgRun"), "0");
        EXPECT_TRUE(JobQueries().empty());
        dlg->DestroyWindow();
    }
    const struct {
        const char* label;
        const char* code;
        UINT command;
        INT_PTR result;
        const char* msgResult;
        std::vector<std::string> sent;
    } cases[] = {
        {"OK", "3026", IDOK, IDOK, "0", {}},
        {"Esc on a size mismatch", "3026", IDCANCEL, IDCANCEL, "8", {"MismatchPageDelete?"}},
        {"Esc on another status", "3004", IDCANCEL, IDCANCEL, "0", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        SetData("DRVMSG", "msgCode", c.code);
        SetData("DRVMSG", "msgResult", "<unset>");
        CMonitorDlg dlg(channel_.get(), qcl_.get(), 0, 1);
        const INT_PTR r = Modal(dlg, [&](HWND h) {
            Peer().ClearLog();
            if (c.command == IDCANCEL)
                drv::PressKey(h, "esc");
            else
                SendMessageW(h, WM_COMMAND, IDOK, 0);
        });
        EXPECT_EQ(r, c.result);
        EXPECT_EQ(Data("DRVMSG", "msgResult"), c.msgResult);
        EXPECT_EQ(Data("DRVMSG", "msgWorking"), "0");
        EXPECT_EQ(Data("DRVMSG", "msgRun"), "0");
        EXPECT_EQ(JobQueries(), c.sent);
    }
}

// The corner is reckoned from the client area; the frame must not stand past
// the work area's right edge (it did by 6 pixels), the height is the formula's.
TEST_F(MonitorAppTest, MoveToCornerKeepsTheWholeWindowOnTheWorkArea) {
    Connect();
    Peer().SetStatus({1});
    const struct {
        int width, height, taskbar;
    } screens[] = {{1920, 1080, 40}, {1024, 768, 40}, {1366, 768, 100}};
    for (const auto& sc : screens) {
        SCOPED_TRACE(std::to_string(sc.width) + "x" + std::to_string(sc.height));
        drv::SetScreen(sc.width, sc.height, sc.taskbar);
        auto dlg = Modeless();
        const HWND h = dlg->m_hWnd;
        SendMessageW(h, WM_COMMAND, IDM_TRAY_OPEN, 0); // shows it and moves it to the corner
        RECT rc, client;
        GetWindowRect(h, &rc);
        GetClientRect(h, &client);
        EXPECT_EQ(rc.right, sc.width);
        EXPECT_EQ(rc.top, sc.height - client.bottom - sc.taskbar - 30);
        EXPECT_LE(rc.bottom, sc.height - sc.taskbar);
        EXPECT_GE(rc.left, 0);
        dlg->DestroyWindow();
    }
    drv::SetScreen(1920, 1080, 40);
}

TEST_F(MonitorAppTest, PopsUpOncePerChange) {
    Connect();
    Peer().SetStatus({3004});
    auto dlg = Modeless();
    const HWND h = dlg->m_hWnd;
    EXPECT_TRUE(IsWindowVisible(h));
    SendMessageW(h, WM_COMMAND, MAKEWPARAM(IDC_BTN_CLOSE, BN_CLICKED), 0);
    drv::RunFor(3 * REFRESH_PERIOD_MS);
    EXPECT_FALSE(IsWindowVisible(h)) << "the same status does not bring the window back";
    Peer().SetStatus({3009});
    drv::RunFor(REFRESH_PERIOD_MS);
    EXPECT_TRUE(IsWindowVisible(h)) << "a new error pops it up";
    RECT rc;
    GetWindowRect(h, &rc);
    EXPECT_GT(rc.left, 0);
    dlg->DestroyWindow();
}

// While printing with an error that stays, one close hides the window for
// good; two closes count the refreshes: hidden for ten of them, then the
// redraw brings the window back in its corner.
TEST_F(MonitorAppTest, ClosedTwiceWhilePrintingComesBackAfterTenRefreshes) {
    Connect();
    SetData("DRVSPA", "Printing", "1");
    Peer().SetStatus({3004});
    auto dlg = Modeless();
    const HWND h = dlg->m_hWnd;
    ASSERT_TRUE(IsWindowVisible(h));
    const auto close = [&] { SendMessageW(h, WM_COMMAND, MAKEWPARAM(IDC_BTN_CLOSE, BN_CLICKED), 0); };
    close();
    EXPECT_EQ(dlg->m_cCloseCount, 1);
    drv::RunFor(12 * REFRESH_PERIOD_MS);
    EXPECT_FALSE(IsWindowVisible(h)) << "closed once: the same error does not bring it back";
    EXPECT_EQ(dlg->m_cCloseCount, 1);

    close();
    EXPECT_EQ(dlg->m_cCloseCount, 2);
    std::vector<int> counts;
    std::vector<bool> visible;
    for (int i = 0; i < 11; i++) {
        drv::RunFor(REFRESH_PERIOD_MS);
        counts.push_back(dlg->m_cCloseCount);
        visible.push_back(IsWindowVisible(h) != 0);
    }
    EXPECT_EQ(counts, (std::vector<int>{3, 4, 5, 6, 7, 8, 9, 10, 11, 0, 0}));
    EXPECT_EQ(visible,
              (std::vector<bool>{false, false, false, false, false, false, false, false, false, true, true}));
    RECT rc;
    GetWindowRect(h, &rc);
    EXPECT_GT(rc.left, 0);

    // A change of status, or the end of printing, starts the count again.
    close();
    close();
    Peer().SetStatus({3009});
    drv::RunFor(REFRESH_PERIOD_MS);
    EXPECT_EQ(dlg->m_cCloseCount, 0);
    EXPECT_TRUE(IsWindowVisible(h));
    dlg->DestroyWindow();
}

// Each close counts one up; after 11 the next close starts again at 0.
TEST_F(MonitorAppTest, CloseCounterSequence) {
    Connect();
    Peer().SetStatus({1});
    auto dlg = Modeless();
    std::vector<int> counts;
    for (int i = 0; i < 14; i++) {
        SendMessageW(dlg->m_hWnd, WM_COMMAND, MAKEWPARAM(IDC_BTN_CLOSE, BN_CLICKED), 0);
        counts.push_back(dlg->m_cCloseCount);
    }
    EXPECT_EQ(counts, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0, 1, 2}));
    dlg->DestroyWindow();
}

// Each refresh fills the job lines from the data file's [JobInfo]: the
// resolution, the copies, the paper (the zoom's paper when zoomed), its source
// and type by their codes.
TEST_F(MonitorAppTest, JobLinesShowTheJobInfoOfTheDataFile) {
    Connect();
    Peer().SetStatus({1});
    const char16_t* const kNames[] = {u"A4",          u"A3",    u"A5",      u"B4",     u"B5",     u"LETTER",
                                      u"Half LETTER", u"LEGAL", u"GLT",     u"GLG",    u"B",      u"EXE",
                                      u"F4",          u"C16K",  u"ENV_MON", u"ENV_10", u"ENV_DL", u"ENV_C5",
                                      u"ENV_C6",      u"IB5",   u"A3F",     u"A3W"};
    struct Case {
        const char *xRes, *yRes, *copies, *zoom, *zoomPaper, *paper, *source, *type;
        std::u16string quality, shownCopies, paperName, sourceName, typeName;
    };
    std::vector<Case> cases = {
        {"0", "600", "2", "0", "3", "12", "2", "1", u"600x600 dpi", u"2", u"F4", u"手动进纸", u"Thick-Wide"},
        {"1", "1200", "1", "1", "6", "0", "0", "2", u"1200x1200 dpi", u"1", u"Half LETTER", u"自动",
         u"Thick-Narrow"},
        {"0", "600", "3", "0", "0", "22", "1", "0", u"600x600 dpi", u"3", u"自定义纸张尺寸", u"纸仓",
         u"普通纸"},
        {"0", "600", "1", "0", "0", "-1", "3", "3", u"600x600 dpi", u"1", u"", u"", u""},
        {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, u"600x600 dpi", u"1", u"A4",
         u"自动", u"普通纸"}, // the defaults
    };
    for (int code = 0; code < 22; ++code) {
        static std::vector<std::string> codes(22);
        codes[code] = std::to_string(code);
        cases.push_back({"0", "600", "1", "0", "0", codes[code].c_str(), "0", "0", u"600x600 dpi", u"1",
                         kNames[code], u"自动", u"普通纸"});
    }
    auto dlg = Modeless();
    const auto text = [&](int id) {
        WCHAR sz[64] = {};
        GetDlgItemTextW(dlg->m_hWnd, id, sz, 64);
        return std::u16string(sz);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.paper ? c.paper : "defaults");
        WritePrivateProfileStringA("JobInfo", nullptr, nullptr, qcl_->DataFilePath());
        const std::pair<const char*, const char*> keys[] = {
            {"xResolution", c.xRes},   {"yResolution", c.yRes},        {"Copies", c.copies},
            {"ZoomOptions", c.zoom},   {"ZoomPaperSize", c.zoomPaper}, {"PaperSize", c.paper},
            {"PaperSource", c.source}, {"PaperType", c.type}};
        for (const auto& [key, value] : keys)
            if (value) SetData("JobInfo", key, value);
        SendMessageW(dlg->m_hWnd, WM_TIMER, TIMER_REFRESH, 0);
        EXPECT_EQ(text(IDC_JOB_QUALITY), c.quality);
        EXPECT_EQ(text(IDC_JOB_COPIES), c.shownCopies);
        EXPECT_EQ(text(IDC_JOB_PAPERSIZE), c.paperName);
        EXPECT_EQ(text(IDC_JOB_SOURCE), c.sourceName);
        EXPECT_EQ(text(IDC_JOB_TYPE), c.typeName);
    }
    dlg->DestroyWindow();
}

// The shipped instruction texts name the answer buttons as they read on the
// dialog (without the accelerator).
TEST_F(MonitorAppTest, InstructionTextsNameTheButtonsAsTheyRead) {
    auto dlg = Modeless();
    std::set<std::u16string> captions;
    for (int id : {IDC_BTN_CONTINUE, IDC_BTN_RETRY, IDC_BTN_CANCEL, IDC_BTN_CLOSE}) {
        WCHAR sz[64] = {};
        GetDlgItemTextW(dlg->m_hWnd, id, sz, 64);
        std::u16string caption = sz;
        const size_t amp = caption.find(u'&');
        if (amp != std::u16string::npos) caption.erase(amp, 2);
        captions.insert(caption);
    }
    dlg->DestroyWindow();
    EXPECT_EQ(captions, (std::set<std::u16string>{u"继续打印", u"取消打印", u"关闭"}));

    std::istringstream res(vmk::res::DriverResourceTemplate());
    std::string line;
    int named = 0;
    while (std::getline(res, line)) {
        const std::u16string text = vmk::win32::FromUtf8(line);
        for (size_t open = text.find(u'“'); open != std::u16string::npos; open = text.find(u'“', open + 1)) {
            const size_t close = text.find(u'”', open);
            ASSERT_NE(close, std::u16string::npos) << line;
            const std::u16string name = text.substr(open + 1, close - open - 1);
            EXPECT_TRUE(captions.count(name)) << line;
            named++;
        }
    }
    EXPECT_GE(named, 16); // nine texts name the buttons, sixteen times
}

TEST_F(MonitorAppTest, TrayQuitEndsTheMonitorAndKeepsMsgWorking) {
    Connect();
    Peer().SetStatus({1});
    CMonitorDlg dlg(channel_.get(), qcl_.get(), 0, 1);
    bool sawIcon = false;
    Modal(dlg, [&](HWND) {
        const auto icons = drv::ListTrayIcons();
        // The tray shows the monitor's own icon, with the caption as its tip.
        sawIcon = icons.size() == 1 && icons[0].id == IDI_TRAY &&
                  icons[0].icon == "#" + std::to_string(IDI_TRAY) &&
                  icons[0].tip == "VMK731L Printer状态监视";
        EXPECT_TRUE(drv::ChooseTrayMenu("退出"));
    });
    EXPECT_TRUE(sawIcon);
    EXPECT_TRUE(drv::ListTrayIcons().empty());
    EXPECT_EQ(Data("DRVMSG", "msgWorking"), "1");
}

TEST_F(MonitorAppTest, LaunchBrowserOnlySafeAddressesWithoutShell) {
    std::vector<vmk::win32::ProcessStart> starts;
    vmk::win32::SetProcessStartHook([&](const vmk::win32::ProcessStart& s) {
        starts.push_back(s);
        return DWORD{0};
    });
    HKEY hKey = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE,
                              "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\IEXPLORE.EXE", 0,
                              nullptr, 0, KEY_WRITE, nullptr, &hKey, nullptr),
              ERROR_SUCCESS);
    const char szFolder[] = "C:\\Program Files\\IE;";
    ASSERT_EQ(
        RegSetValueExA(hKey, "Path", 0, REG_SZ, reinterpret_cast<const BYTE*>(szFolder), sizeof(szFolder)),
        ERROR_SUCCESS);
    RegCloseKey(hKey);

    const struct {
        const char* address;
        bool started;
    } cases[] = {
        {"https://order.example.com/vmk?a=1&b=2", true},
        {"HTTP://x.example", true},
        {"ftp://x.example", false},
        {"https://", false},
        {"https://x.example/a b", false},
        {"https://x.example/\"&calc", false},
        {"https://x.example/\tx", false},
        {"file:///etc/passwd", false},
    };
    for (const auto& c : cases) {
        starts.clear();
        EXPECT_EQ(LaunchBrowser(c.address) != 0, c.started) << c.address;
        ASSERT_EQ(starts.size(), c.started ? 1u : 0u) << c.address;
        if (!c.started) continue;
        // Only the trailing ";" of the folder goes; the address is one argument.
        EXPECT_EQ(starts[0].application, "C:\\Program Files\\IE\\Iexplore.exe");
        EXPECT_EQ(starts[0].args,
                  (std::vector<std::string>{"C:\\Program Files\\IE\\Iexplore.exe", c.address}));
    }
}

// The order address as the resource file holds it: one that does not fit the
// 260 bytes the monitor reads is not opened cut short.
TEST_F(MonitorAppTest, AnOrderAddressThatDoesNotFitIsNotOpened) {
    std::vector<std::string> opened;
    vmk::win32::SetProcessStartHook([&](const vmk::win32::ProcessStart& s) {
        opened.push_back(s.args.back());
        return DWORD{0};
    });
    auto dlg = Modeless();
    const std::string base = "https://order.example.com/";
    for (const size_t length : {size_t{259}, size_t{260}, size_t{1000}}) {
        SCOPED_TRACE(length);
        const std::string address = base + std::string(length - base.size(), 'a');
        WritePrivateProfileStringA("WEBSITE", "current", address.c_str(), qcl_->ResourceFilePath());
        opened.clear();
        dlg->OpenOrderWebSite();
        EXPECT_EQ(opened, length < 260 ? std::vector<std::string>{address} : std::vector<std::string>{});
    }
    dlg->DestroyWindow();
}

// A refresh that waits on the data file (a large one, or one in the middle of
// a rewrite) keeps the window answering: a click made while the file is read
// is handled before the read ends, and a quit made then is left for the
// program's loop.
TEST_F(MonitorAppTest, TheWindowAnswersWhileARefreshWaitsOnTheDataFile) {
    Connect();
    Peer().SetStatus({3004});
    const auto dataFile = MachinePath(qcl_->DataFilePath());
    const auto ui = std::this_thread::get_id();
    const struct {
        const char* label;
        std::vector<UINT> clicks; // made while the refresh's read waits
        bool quits;
    } cases[] = {{"close", {IDC_BTN_CLOSE}, false},
                 {"tray quit, then close", {IDM_TRAY_QUIT, IDC_BTN_CLOSE}, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto dlg = Modeless();
        const HWND h = dlg->m_hWnd;
        ASSERT_TRUE(IsWindowVisible(h));
        std::atomic<bool> waited{false}, answered{false};
        vmk::win32::SetProfileReadHook([&](const std::filesystem::path& file) {
            if (file.filename() != dataFile.filename() || std::this_thread::get_id() == ui ||
                waited.exchange(true))
                return;
            for (UINT id : c.clicks) PostMessageW(h, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
            // The read is held until the window has handled the close (its
            // record is in the file), or for a generous real while.
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (!answered && std::chrono::steady_clock::now() < until) {
                std::ifstream in(dataFile, std::ios::binary);
                const std::string text((std::istreambuf_iterator<char>(in)), {});
                answered = text.find("msgWorking=0") != std::string::npos;
                if (!answered) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        SetData("DRVSPA", "Printing", "0"); // changed: the refresh reads the file again
        Peer().ClearLog();
        drv::RunFor(REFRESH_PERIOD_MS);
        vmk::win32::SetProfileReadHook(nullptr);
        EXPECT_TRUE(waited);
        EXPECT_TRUE(answered);
        EXPECT_FALSE(IsWindowVisible(h));
        // The refresh went on after the read.
        const auto requests = Peer().Requests();
        EXPECT_NE(std::find(requests.begin(), requests.end(), "Status?"), requests.end());
        MSG m{};
        const bool quit = PeekMessageW(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) && m.message == WM_QUIT;
        EXPECT_EQ(quit, c.quits);
        dlg->DestroyWindow();
    }
}

// A printer that holds every write it is given, as one whose process stopped
// in the middle of taking it.
class HoldingDevice : public vmk::setupapi::UsbDeviceHandler {
public:
    size_t OnCommandWrite(std::string_view data) override {
        std::unique_lock<std::mutex> lock(mutex_);
        asked = true;
        released_.wait(lock, [&] { return free_; });
        return data.size();
    }
    std::optional<std::string> OnReplyRead(size_t) override { return std::nullopt; }
    void Release() {
        std::lock_guard<std::mutex> lock(mutex_);
        free_ = true;
        released_.notify_all();
    }
    std::atomic<bool> asked{false};

private:
    std::mutex mutex_;
    std::condition_variable released_;
    bool free_ = false;
};

// A printer that does not answer at all (its process stopped, with room in
// its queue of connections or with the queue full, or holding the request)
// holds one poll no longer than a silent printer does (the 11 reads of 100 ms
// and 10 polls of 500 ms on the machine clock), and the window answers its
// control socket during the poll, as it does during any refresh.
TEST_F(MonitorAppTest, APrinterThatDoesNotAnswerHoldsAPollNoLongerThanASilentOne) {
    auto dlg = Modeless();
    const HWND h = dlg->m_hWnd;
    KillTimer(h, TIMER_REFRESH); // only the polls made here
    KillTimer(h, TIMER_IDLE);
    std::string error;
    ASSERT_TRUE(vmk::ui::StartControlServer("monitor-test", &error)) << error;
    char window[32];
    snprintf(window, sizeof(window), "0x%llx",
             static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(h)));
    const auto device = vmk::setupapi::SocketPath("vmk731l");
    enum class Printer { Silent, Stopped, StoppedQueueFull, Holding };
    const struct {
        const char* label;
        Printer printer;
        uint64_t ms; // the poll on the machine clock
    } cases[] = {
        {"silent", Printer::Silent, 6100},
        {"stopped", Printer::Stopped, vmk::setupapi::kPipePatienceMs},
        {"stopped, its queue full", Printer::StoppedQueueFull, 0},
        {"holding the request", Printer::Holding, vmk::setupapi::kPipePatienceMs},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::atomic<bool> asked{false};
        std::unique_ptr<vmk::setupapi::StoppedDeviceSocket> stopped;
        HoldingDevice holding;
        std::unique_ptr<vmk::setupapi::UsbDeviceServer> server;
        if (c.printer == Printer::Silent) {
            Peer().SetLatency(vmk::cmdpeer::Latency::Never());
            Peer().SetRequestHook([&](const std::string&) { asked = true; });
        } else {
            printer_->Stop();
            if (c.printer == Printer::Holding) {
                server = std::make_unique<vmk::setupapi::UsbDeviceServer>(device, holding);
                ASSERT_TRUE(server->Start(&error)) << error;
            } else {
                stopped = std::make_unique<vmk::setupapi::StoppedDeviceSocket>(
                    device, c.printer == Printer::StoppedQueueFull);
                ASSERT_TRUE(stopped->ok());
            }
        }
        auto begun = [&] {
            switch (c.printer) {
            case Printer::Silent:
                return asked.load();
            case Printer::Stopped:
                return stopped->Waiting();
            case Printer::StoppedQueueFull:
                return true; // nothing to see: the pipes fail at once
            case Printer::Holding:
                return holding.asked.load();
            }
            return true;
        };
        Connect();
        // Asks for the window once the exchange has begun.
        vmk::ui::ControlReply reply;
        std::string why;
        bool sent = false;
        std::atomic<bool> answered{false};
        std::thread controller([&] {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (!begun() && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            sent = vmk::ui::SendControlCommand(vmk::ui::ControlSocketPath(), "show " + std::string(window),
                                               reply, why);
            answered = true;
        });
        const uint64_t t0 = Now();
        dlg->UpdateInformation();
        const uint64_t elapsed = Now() - t0;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!answered && std::chrono::steady_clock::now() < until) {
            MSG m;
            while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        controller.join();
        EXPECT_EQ(elapsed, c.ms);
        EXPECT_LE(elapsed, 6100u);
        EXPECT_TRUE(sent) << why;
        EXPECT_TRUE(reply.ok) << reply.error;
        ASSERT_FALSE(reply.lines.empty());
        EXPECT_EQ(reply.lines[0].rfind("window " + std::string(window), 0), 0u) << reply.lines[0];
        Peer().SetRequestHook(nullptr);
        holding.Release();
    }
    vmk::ui::StopControlServer();
    dlg->DestroyWindow();
}

} // namespace
