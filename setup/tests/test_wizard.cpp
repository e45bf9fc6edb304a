// The install wizard through its seam (VMK731L_SETUP_WIZARD=1: the start path
// goes on past the port record): each page's controls and transitions, the
// run's result lines, the finish page.
#include <string>
#include <vector>

#include "install_sheet.h"
#include "security/shutdown.h"
#include "services/services_admin.h"
#include "setup_fixture.h"
#include "ui/automation.h"
#include "ui/msgbox.h"

namespace {

namespace drv = vmk::ui::driver;
using setup_test::Script;
using setup_test::SetupTest;

class WizardTest : public SetupTest {
protected:
    // The environment variable is set only after the base fixture's own setup, and cleared again
    // (a null value deletes it) before the base teardown, so no later test starts with the wizard
    // seam still switched on.
    void SetUp() override {
        SetupTest::SetUp();
        SetEnvironmentVariableA("VMK731L_SETUP_WIZARD", "1");
    }
    void TearDown() override {
        SetEnvironmentVariableA("VMK731L_SETUP_WIZARD", nullptr);
        SetupTest::TearDown();
    }
    // A control that is not on the page reads as "(missing)", which differs from the empty string
    // the result-line checks expect, so a lost control cannot pass as a blank line.
    static std::string Text(HWND page, int id) {
        for (const auto& info : drv::ReadControls(page))
            if (info.id == id) return info.text;
        return "(missing)";
    }
    // A control that is not found yields a value-initialised ControlInfo, so its flags read as
    // that type's defaults rather than failing here.
    static drv::ControlInfo Info(HWND window, int id) {
        for (const auto& info : drv::ReadControls(window))
            if (info.id == id) return info;
        return {};
    }
    // Page controls such as the check boxes live on the active page's window, while the wizard
    // buttons (Back, Next, Finish, Cancel, Help) are read from the sheet's own window; that is why
    // Enabled and Visible take the sheet, not a page.
    static HWND Page(CInstallSheet& sheet) { return sheet.GetActivePage()->m_hWnd; }
    static bool Enabled(CInstallSheet& sheet, int id) { return Info(sheet.m_hWnd, id).enabled; }
    static bool Visible(CInstallSheet& sheet, int id) { return Info(sheet.m_hWnd, id).visible; }
    // The id is passed as text because drv::Click finds a control by name or number; a missing
    // control fails the test but lets the script go on.
    static void Click(HWND page, int id) { EXPECT_TRUE(drv::Click(page, std::to_string(id))); }
    // A printer recorded with the local name on USB001 or the network name on an IP port is what
    // the sheet sees as installed; the mode and which boxes are enabled in the tests below follow
    // from these entries.
    void Printers(bool local, bool net) {
        if (local) AddPrinter("VMK731L Printer", "VMK731L Printer", "USB001");
        if (net) AddPrinter("VMK731LN Printer", "VMK731LN Printer", "192.168.0.20");
    }
};

TEST_F(WizardTest, NeitherPrinterInstalledOffersOnlyInstallingAndStartsTheSpooler) {
    // The spooler is stopped first so that the closing check can show the wizard started it.
    ASSERT_TRUE(vmk::services::SetServiceState("Spooler", SERVICE_STOPPED));
    CInstallSheet sheet(SetupAnsi("VMK731L Printer驱动安装程序").c_str());
    sheet.SetWizardMode();
    int firstPage = -1, pageAfter = -1;
    bool nextOnly = false, helpHidden = false;
    std::vector<std::string> boxes;
    std::vector<bool> boxEnabled;
    std::string description;
    // Each lambda handed to Script is one step, in the order the wizard reaches them while DoModal
    // runs; here the first step is the welcome page and the second is whatever page Next led to.
    Script script({[&] {
                       firstPage = sheet.GetActiveIndex();
                       nextOnly = Enabled(sheet, ID_WIZNEXT) && !Enabled(sheet, ID_WIZBACK);
                       helpHidden = !Visible(sheet, IDHELP);
                       sheet.PressButton(PSBTN_NEXT);
                   },
                   [&] {
                       pageAfter = sheet.GetActiveIndex();
                       for (int id : {IDC_LOCAL_PRINT, IDC_NET_PRINT, IDC_LOCAL_SCAN, IDC_NET_SCAN}) {
                           boxes.push_back(Text(Page(sheet), id));
                           boxEnabled.push_back(Info(Page(sheet), id).enabled);
                       }
                       // Ticking both print boxes, network first, makes the description hold both
                       // paragraphs; the local box is still ticked afterwards, which the
                       // m_nLocalPrint check relies on.
                       Click(Page(sheet), IDC_NET_PRINT);
                       Click(Page(sheet), IDC_LOCAL_PRINT);
                       description = Text(Page(sheet), IDC_DESCRIPTION);
                       sheet.PressButton(PSBTN_CANCEL);
                   }});
    // Cancel ends the modal loop with IDCANCEL, yet the values the steps gathered and the sheet's
    // mode stay readable afterwards.
    EXPECT_EQ(sheet.DoModal(), IDCANCEL);
    EXPECT_EQ(firstPage, 0);
    EXPECT_TRUE(nextOnly);
    EXPECT_TRUE(helpHidden);
    EXPECT_EQ(pageAfter, 2); // page 2 is skipped
    EXPECT_EQ(sheet.m_nMode, SETUP_MODE_INSTALL);
    EXPECT_EQ(boxes, (std::vector<std::string>{"安装本地打印驱动", "安装网络打印驱动", "安装本地扫描驱动",
                                               "安装网络扫描驱动"}));
    EXPECT_EQ(boxEnabled, (std::vector<bool>{true, true, true, true}));
    EXPECT_EQ(description, "本地打印驱动提供本地打印支持。\n\n网络打印驱动提供网络打印支持。\n\n");
    EXPECT_EQ(sheet.m_page3.m_nLocalPrint, 1);
    // The spooler was stopped at the start and is running now, so showing the sheet is what
    // started it.
    EXPECT_EQ(vmk::services::FindService("Spooler")->state, static_cast<uint32_t>(SERVICE_RUNNING));
}

// With both printers present the mode is uninstall and Next goes straight from page 0 to page 2;
// Back from there returns to page 0, again skipping page 1.
TEST_F(WizardTest, BothInstalledOffersOnlyUninstallingAndBackGoesToTheWelcomePage) {
    Printers(true, true);
    CInstallSheet sheet("Setup");
    sheet.SetWizardMode();
    int onPage = -1, backTo = -1;
    std::vector<std::string> boxes;
    std::vector<bool> boxEnabled;
    Script script({[&] { sheet.PressButton(PSBTN_NEXT); },
                   [&] {
                       onPage = sheet.GetActiveIndex();
                       for (int id : {IDC_LOCAL_PRINT, IDC_NET_PRINT, IDC_LOCAL_SCAN, IDC_NET_SCAN}) {
                           boxes.push_back(Text(Page(sheet), id));
                           boxEnabled.push_back(Info(Page(sheet), id).enabled);
                       }
                       sheet.PressButton(PSBTN_BACK);
                   },
                   [&] {
                       backTo = sheet.GetActiveIndex();
                       sheet.PressButton(PSBTN_CANCEL);
                   }});
    sheet.DoModal();
    EXPECT_EQ(sheet.m_nMode, SETUP_MODE_UNINSTALL);
    EXPECT_EQ(onPage, 2);
    EXPECT_EQ(boxes, (std::vector<std::string>{"卸载本地打印驱动", "卸载网络打印驱动", "卸载本地扫描驱动",
                                               "卸载网络扫描驱动"}));
    // Only what is installed can be removed; the scanners are never reported installed.
    EXPECT_EQ(boxEnabled, (std::vector<bool>{true, true, false, false}));
    EXPECT_EQ(backTo, 0);
}

// With exactly one printer present, page 1 asks whether to add or remove: only Back is enabled
// until a choice is made, and choosing IDC_ADD enables Next as well.
TEST_F(WizardTest, OnePrinterInstalledAsksWhetherToAddOrRemove) {
    Printers(false, true);
    CInstallSheet sheet("Setup");
    sheet.SetWizardMode();
    int onPage = -1, backTo = -1;
    bool backOnly = false, bothAfterChoice = false;
    std::string description;
    std::vector<bool> boxEnabled;
    Script script({[&] { sheet.PressButton(PSBTN_NEXT); },
                   [&] {
                       onPage = sheet.GetActiveIndex();
                       backOnly = Enabled(sheet, ID_WIZBACK) && !Enabled(sheet, ID_WIZNEXT);
                       Click(Page(sheet), IDC_ADD);
                       description = Text(Page(sheet), IDC_DESCRIPTION);
                       bothAfterChoice = Enabled(sheet, ID_WIZBACK) && Enabled(sheet, ID_WIZNEXT);
                       sheet.PressButton(PSBTN_NEXT);
                   },
                   [&] {
                       // Only the two print boxes are read here; the local one is enabled and the
                       // network one is not, because that printer is already installed.
                       for (int id : {IDC_LOCAL_PRINT, IDC_NET_PRINT})
                           boxEnabled.push_back(Info(Page(sheet), id).enabled);
                       sheet.PressButton(PSBTN_BACK);
                   },
                   [&] {
                       backTo = sheet.GetActiveIndex();
                       sheet.PressButton(PSBTN_CANCEL);
                   }});
    sheet.DoModal();
    EXPECT_EQ(onPage, 1);
    EXPECT_TRUE(backOnly);
    EXPECT_EQ(description, "添加驱动。\n\n");
    EXPECT_TRUE(bothAfterChoice);
    EXPECT_EQ(sheet.m_nMode, SETUP_MODE_INSTALL);
    EXPECT_EQ(boxEnabled, (std::vector<bool>{true, false})); // the network printer is there already
    // Back from page 2 returns to page 1 in this mode, not to the welcome page as in the uninstall
    // test.
    EXPECT_EQ(backTo, 1);
}

// On a machine with nothing installed, Next on page 2 with no box ticked shows a warning box and
// stays; once the local box is ticked but no device is found, the page stays again, shows its
// status text and shows a second message box.
TEST_F(WizardTest, Page3StaysWithItsButtonsBackWhenNothingIsChosenOrNoPrinterIsPlugged) {
    CInstallSheet sheet("Setup");
    sheet.SetWizardMode();
    int stayed = -1, stayedAgain = -1;
    bool restored = false, restoredAgain = false;
    std::string status;
    Script script(
        {[&] { sheet.PressButton(PSBTN_NEXT); }, [&] { sheet.PressButton(PSBTN_NEXT); }, // nothing chosen
         [&] {
             stayed = sheet.GetActiveIndex();
             restored = Enabled(sheet, ID_WIZBACK) && Enabled(sheet, ID_WIZNEXT) && Enabled(sheet, IDCANCEL);
             Click(Page(sheet), IDC_LOCAL_PRINT);
             sheet.PressButton(PSBTN_NEXT); // no companion device: the hardware is looked at again
         },
         [&] {
             stayedAgain = sheet.GetActiveIndex();
             status = Text(Page(sheet), IDC_DRIVERS_STATUS);
             restoredAgain = Enabled(sheet, ID_WIZNEXT) && Enabled(sheet, IDCANCEL);
             sheet.PressButton(PSBTN_CANCEL);
         }});
    // The time is taken before DoModal so that the two hardware waits on page 2 can be measured
    // across the whole run.
    const uint64_t t0 = vmk::machine::NowMs();
    sheet.DoModal();
    EXPECT_EQ(stayed, 2);
    EXPECT_TRUE(restored);
    EXPECT_EQ(stayedAgain, 2);
    EXPECT_TRUE(restoredAgain);
    EXPECT_EQ(status, "正在更新硬件信息!");
    EXPECT_GE(vmk::machine::NowMs() - t0, 12000u); // two waits of 6 s for the new hardware
    const auto boxes = vmk::ui::MessageBoxHistory();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].request.text, "未选择任何操作！请选择安装/卸载本地打印驱动选项");
    EXPECT_EQ(boxes[0].request.caption, "VMK731LSetup");
    EXPECT_EQ(boxes[0].request.type & MB_ICONWARNING, static_cast<UINT>(MB_ICONWARNING));
    EXPECT_EQ(boxes[1].request.caption, "VMK731L Printer驱动安装");
    EXPECT_NE(boxes[1].request.text.find("未找到VMK731L Printer！"), std::string::npos);
}

// The empty third step stands for the run's timer tick on the progress page; the results are read
// only in the step after it.
TEST_F(WizardTest, AnUninstallRunShowsItsResultsAndTheFinishPageEndsTheWizard) {
    Printers(true, true);
    CInstallSheet sheet("Setup");
    sheet.SetWizardMode();
    std::vector<std::string> lines;
    bool progressHidden = false, nextOnly = false, finishOnly = false, cancelHidden = false, ticked = false;
    Script script({[&] { sheet.PressButton(PSBTN_NEXT); },
                   [&] {
                       Click(Page(sheet), IDC_LOCAL_PRINT);
                       Click(Page(sheet), IDC_NET_PRINT);
                       sheet.PressButton(PSBTN_NEXT);
                   },
                   [&] {}, // the run's timer
                   [&] {
                       for (int id : {IDC_LINE1, IDC_LINE2, IDC_LINE3, IDC_LINE4})
                           lines.push_back(Text(Page(sheet), id));
                       // After the run the progress bar is hidden, and only Next stays enabled, so
                       // the user cannot go back or cancel once the results are shown.
                       progressHidden = !Info(Page(sheet), IDC_PROGRESS).visible;
                       nextOnly = Enabled(sheet, ID_WIZNEXT) && !Enabled(sheet, ID_WIZBACK) &&
                                  !Enabled(sheet, IDCANCEL);
                       sheet.PressButton(PSBTN_NEXT);
                   },
                   [&] {
                       finishOnly = Visible(sheet, ID_WIZFINISH) && Enabled(sheet, ID_WIZFINISH);
                       cancelHidden = !Visible(sheet, IDCANCEL);
                       // The restart box is ticked by default on the finish page; no shutdown has
                       // been asked for before Finish is pressed.
                       ticked = Info(Page(sheet), IDC_RESTART).checked == BST_CHECKED;
                       EXPECT_FALSE(vmk::security::LastShutdownRequest());
                       sheet.PressButton(PSBTN_FINISH); // ticked: the machine is asked to restart
                   }});
    EXPECT_EQ(sheet.DoModal(), ID_WIZFINISH);
    // Finish with the box ticked asks the machine to restart with exactly this request text; the
    // matching test below shows that clearing the box asks for nothing.
    EXPECT_EQ(vmk::security::LastShutdownRequest(), "reboot force reason=0x00010000");
    // Neither removal finds its driver or monitor (the printers were placed
    // without them): the local head stays in line 1, the network's result
    // and code take lines 3 and 4 over the local code.
    EXPECT_EQ(lines, (std::vector<std::string>{"本地打印驱动卸载失败!", "", "网络打印驱动卸载失败!",
                                               "错误代码:3000"}));
    EXPECT_TRUE(progressHidden);
    EXPECT_TRUE(nextOnly);
    EXPECT_TRUE(finishOnly);
    EXPECT_TRUE(cancelHidden);
    EXPECT_TRUE(ticked);
}

TEST_F(WizardTest, APrinterGoneByTheRunIsReportedMissingAndNothingIsTried) {
    // The third constructor argument opens the sheet on page 3, so the mode and the local choice
    // that pages 0 to 2 would set are filled in by hand.
    CInstallSheet sheet("Setup", nullptr, 3); // straight to the progress page
    sheet.SetWizardMode();
    sheet.m_nMode = SETUP_MODE_INSTALL;
    sheet.m_page3.m_nLocalPrint = 1; // chosen while it was plugged in; it is not now
    std::vector<std::string> lines;
    // progressShown starts as true so that the check can only pass if the page really hid the bar.
    bool progressShown = true, nextOnly = false;
    Script script({[&] {}, // the run's timer
                   [&] {
                       for (int id : {IDC_LINE1, IDC_LINE2, IDC_LINE3, IDC_LINE4})
                           lines.push_back(Text(Page(sheet), id));
                       progressShown = Info(Page(sheet), IDC_PROGRESS).visible;
                       nextOnly = Enabled(sheet, ID_WIZNEXT) && !Enabled(sheet, ID_WIZBACK) &&
                                  !Enabled(sheet, IDCANCEL);
                       sheet.PressButton(PSBTN_NEXT);
                   },
                   [&] {
                       // Clicking the restart box clears its default tick, so this Finish asks for
                       // no restart.
                       Click(Page(sheet), IDC_RESTART);
                       sheet.PressButton(PSBTN_FINISH);
                   }});
    EXPECT_EQ(sheet.DoModal(), ID_WIZFINISH);
    EXPECT_EQ(lines, (std::vector<std::string>{"本地打印驱动安装失败!", "找不到指定设备!",
                                               "请确认打印机通电且USB线正确连接后，重新安装驱动软件，",
                                               "并关闭系统弹出的找到新的硬件向导。"}));
    EXPECT_FALSE(progressShown);
    EXPECT_TRUE(nextOnly);
    EXPECT_TRUE(vmk::ui::MessageBoxHistory().empty()); // no install step ran
}

TEST_F(WizardTest, FinishWithTheRestartBoxClearedAsksForNoRestart) {
    CInstallSheet sheet("Setup");
    sheet.SetWizardMode();
    // SetActivePage(4) jumps straight to the finish page without a run.
    Script script({[&] { sheet.SetActivePage(4); },
                   [&] {
                       Click(Page(sheet), IDC_RESTART);
                       sheet.PressButton(PSBTN_FINISH);
                   }});
    EXPECT_EQ(sheet.DoModal(), ID_WIZFINISH);
    EXPECT_FALSE(vmk::security::LastShutdownRequest());
}

TEST_F(WizardTest, TheResultLinesOfARun) {
    struct Case {
        DWORD localInstall, netInstall, localUninstall, netUninstall;
        std::vector<std::string> lines;
    } cases[] = {
        {SETUP_UNSUPPORTED_OS,
         SETUP_NOT_RUN,
         SETUP_NOT_RUN,
         SETUP_NOT_RUN,
         {"本地打印驱动仅支持Windows XP操作系统!", "", "", ""}},
        {0, 0, SETUP_NOT_RUN, SETUP_NOT_RUN, {"本地打印驱动安装成功!", "", "网络打印驱动安装成功!", ""}},
        {SETUP_DEVICE_NOT_FOUND,
         SETUP_NOT_RUN,
         SETUP_NOT_RUN,
         SETUP_NOT_RUN,
         {"本地打印驱动安装失败!", "找不到指定设备!", "请确认打印机通电且USB线正确连接后，重新安装驱动软件，",
          "并关闭系统弹出的找到新的硬件向导。"}},
        {5, SETUP_NOT_RUN, SETUP_NOT_RUN, SETUP_NOT_RUN, {"本地打印驱动安装失败!", "", "错误代码：", "5"}},
        // A network success leaves no local error number under it.
        {1603, 0, SETUP_NOT_RUN, SETUP_NOT_RUN, {"本地打印驱动安装失败!", "", "网络打印驱动安装成功!", ""}},
        {SETUP_NOT_RUN,
         SETUP_UNSUPPORTED_OS,
         SETUP_NOT_RUN,
         SETUP_NOT_RUN,
         {"", "", "网络打印驱动仅支持Windows XP操作系统!", ""}},
        {SETUP_NOT_RUN,
         1722,
         SETUP_NOT_RUN,
         SETUP_NOT_RUN,
         {"", "", "网络打印驱动安装失败!", "错误代码:1722"}},
        {SETUP_NOT_RUN,
         SETUP_DIALOG_CANCELLED,
         SETUP_NOT_RUN,
         SETUP_NOT_RUN,
         {"", "", "网络打印驱动安装失败!", "错误代码:57344"}},
        {SETUP_NOT_RUN, SETUP_NOT_RUN, 0, 0, {"本地打印驱动卸载成功!", "", "网络打印驱动卸载成功!", ""}},
        {SETUP_NOT_RUN, SETUP_NOT_RUN, 2, SETUP_NOT_RUN, {"本地打印驱动卸载失败!", "", "错误代码：", "2"}},
        {SETUP_NOT_RUN,
         SETUP_NOT_RUN,
         SETUP_NOT_RUN,
         ERROR_PRINTER_DRIVER_IN_USE,
         {"", "", "网络打印驱动卸载失败!", "打印机驱动正在使用中，无法彻底删除！"}},
        {SETUP_NOT_RUN,
         SETUP_NOT_RUN,
         SETUP_NOT_RUN,
         3002,
         {"", "", "网络打印驱动卸载失败!", "错误代码:3002"}},
        {SETUP_NOT_RUN, SETUP_NOT_RUN, SETUP_NOT_RUN, SETUP_NOT_RUN, {"", "", "", ""}},
    };
    // Nothing is chosen, so the run on page 3 itself writes no result, and the table below drives
    // ShowResults directly on the live page.
    CInstallSheet sheet("Setup", nullptr, 3); // straight to the progress page; nothing is chosen
    sheet.SetWizardMode();
    std::vector<std::vector<std::string>> seen;
    Script script({[&] {},
                   [&] {
                       // Every line is cleared before each row so that no text carries over from
                       // the row before. The last row, which runs nothing, expects four empty
                       // lines, and that holds only because of this clearing.
                       HWND page = Page(sheet);
                       for (const auto& c : cases) {
                           for (int id : {IDC_LINE1, IDC_LINE2, IDC_LINE3, IDC_LINE4})
                               SetDlgItemTextA(page, id, "");
                           sheet.m_page4.ShowResults(c.localInstall, c.netInstall, c.localUninstall,
                                                     c.netUninstall);
                           std::vector<std::string> lines;
                           for (int id : {IDC_LINE1, IDC_LINE2, IDC_LINE3, IDC_LINE4})
                               lines.push_back(Text(page, id));
                           seen.push_back(lines);
                       }
                       // Next leads to the finish page, and the third step's Finish closes the
                       // wizard so that DoModal returns.
                       sheet.PressButton(PSBTN_NEXT);
                   },
                   [&] { sheet.PressButton(PSBTN_FINISH); }});
    sheet.DoModal();
    // The count is checked first so that a step the script never reached fails plainly, instead of
    // the loop indexing an empty list.
    ASSERT_EQ(seen.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(seen[i], cases[i].lines) << "case " << i;
}

} // namespace
