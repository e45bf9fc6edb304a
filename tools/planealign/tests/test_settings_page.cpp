// The registration tool's sheet and page against the printer peer, on USB and
// on TCP: the offsets read when the page opens, each row's step moving the
// value that the printer holds, the status text, and the sheet's shape.
#include "common/testing/service_fixture.h"
#include "ui/testing/idle_script.h"

#include <functional>
#include <string>
#include <vector>

#include "shared/ansi_text.h"
#include "ui/automation.h"

#include "margin_offsets.h"
#include "plane_align_app.h"
#include "settings_page.h"

namespace {

namespace drv = vmk::ui::driver;

using Script = vmk::testing::IdleScript;

class SettingsPageTest : public service_test::ServiceToolTest {
protected:
    static drv::ControlInfo Info(HWND window, int id) {
        for (const auto& info : drv::ReadControls(window))
            if (info.id == id) return info;
        return {};
    }
    // Opens the sheet, runs the steps on its page, and closes it with Cancel.
    INT_PTR Run(CALLControlsSheet& sheet, const std::function<void(HWND page)>& steps) {
        Script script({[&] {
            steps(sheet.m_settings.m_hWnd);
            sheet.PressButton(PSBTN_CANCEL);
        }});
        return sheet.DoModal();
    }
    static void Apply(HWND page, const MarginRow& row, int step) {
        ASSERT_TRUE(drv::Select(page, std::to_string(row.nComboId), "#" + std::to_string(step)));
        ASSERT_TRUE(drv::Click(page, std::to_string(row.nButtonId)));
    }
    std::vector<std::string> Requests() { return Peer().Requests(); }
};

// Per row: what the printer holds, the step chosen, what it holds after.
struct RowCase {
    int row; // of MarginRows
    int start;
    int step;
    int after;
};
// Fine steps within a coarse step and across one, both limits, and a value
// past the limit (the last item of the reply, the one ";" closes).
const RowCase kRowCases[] = {
    {0, 12, 4, 14},   // A4 top: fine 4 + 2 carries into the next coarse step
    {1, -7, 4, -5},   // A4 left
    {2, 35, 3, 35},   // B5 top: held at +35
    {3, -34, 0, -35}, // B5 left: -35, not -36
    {4, 0, 1, -1},    // 16K top
    {5, 36, 2, 35},   // 16K left: "+0.0" on 36 sends the limit
};

class SettingsPageBoth : public SettingsPageTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        SettingsPageTest::SetUp();
        if (GetParam()) {
            UseTcp("127.0.0.1");
        } else {
            UseUsb();
        }
    }
};

TEST_P(SettingsPageBoth, ReadsEachOffsetAndEachStepMovesOnlyItsRow) {
    for (const auto& c : kRowCases) ASSERT_TRUE(Peer().SetOffset(MarginRows[c.row].pszCommandKey, c.start));
    CALLControlsSheet sheet("PlaneAlign");
    std::string status;
    std::vector<int> stepsAfter;
    Run(sheet, [&](HWND page) {
        status = Info(page, IDC_STATUS_TEXT).text;
        for (const auto& c : kRowCases) {
            const MarginRow& row = MarginRows[c.row];
            EXPECT_EQ(MarginOffset(sheet.m_settings.m_bState[row.nStateIndex],
                                   sheet.m_settings.m_bState[row.nStateIndex + 2]),
                      c.start)
                << row.pszCommandKey;
            Apply(page, row, c.step);
            stepsAfter.push_back(Info(page, row.nComboId).selection);
        }
    });
    EXPECT_EQ(status, "已连接");
    // On TCP the search's probe comes first.
    std::vector<std::string> expected{"monitor?"};
    if (GetParam()) expected.insert(expected.begin(), "CloseSocket?");
    for (const auto& c : kRowCases) {
        const MarginRow& row = MarginRows[c.row];
        char record[64];
        FormatMarginOffsetCommand(record, sizeof(record), row.pszCommandKey, c.after);
        expected.push_back(record);
        EXPECT_EQ(Peer().Offset(row.pszCommandKey), c.after) << row.pszCommandKey;
        EXPECT_EQ(MarginOffset(sheet.m_settings.m_bState[row.nStateIndex],
                               sheet.m_settings.m_bState[row.nStateIndex + 2]),
                  c.after);
    }
    EXPECT_EQ(Requests(), expected);
    EXPECT_EQ(stepsAfter, std::vector<int>(MARGIN_ROW_COUNT, STEP_ZERO));
    if (GetParam()) {
        // One connection per request, each with "NET." in front.
        const auto connections = Connections(expected.size());
        ASSERT_EQ(connections.size(), expected.size());
        EXPECT_EQ(connections[0], "NET.CloseSocket?");
        EXPECT_EQ(connections[1], "NET.monitor?");
        EXPECT_EQ(connections.back(), "NET." + expected.back());
    }
}

TEST_P(SettingsPageBoth, UnansweredMonitorLeavesEveryRowAtZeroAndStepsStillGoOut) {
    Peer().SetOffset("RedScanOffSet", -20);
    Peer().SetSilent("monitor?");
    CALLControlsSheet sheet("PlaneAlign");
    std::string status;
    Run(sheet, [&](HWND page) {
        status = Info(page, IDC_STATUS_TEXT).text;
        Apply(page, MarginRows[1], 3);
        Apply(page, MarginRows[1], 2); // "+0.0" resends the current value
    });
    EXPECT_EQ(status, "已连接");
    const auto requests = Requests();
    ASSERT_GE(requests.size(), 2u);
    EXPECT_EQ(requests[requests.size() - 2], "RedScanOffSet=+01;");
    EXPECT_EQ(requests.back(), "RedScanOffSet=+01;");
    EXPECT_EQ(Peer().Offset("RedScanOffSet"), 1);
}

INSTANTIATE_TEST_SUITE_P(UsbAndTcp, SettingsPageBoth, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Tcp" : "Usb"; });

TEST_F(SettingsPageTest, NoPrinterShowsNotConnectedAndClicksOnlyMoveTheState) {
    vmk::net::ClearRoutes();
    CALLControlsSheet sheet("PlaneAlign");
    std::string status;
    Run(sheet, [&](HWND page) {
        status = Info(page, IDC_STATUS_TEXT).text;
        Apply(page, MarginRows[2], 0);
        Apply(page, MarginRows[2], 0);
    });
    EXPECT_EQ(status, "未连接");
    EXPECT_EQ(MarginOffset(sheet.m_settings.m_bState[MarginRows[2].nStateIndex],
                           sheet.m_settings.m_bState[MarginRows[2].nStateIndex + 2]),
              -4);
    EXPECT_EQ(WinIni("Connect"), "0");
}

TEST_F(SettingsPageTest, AClickThatCannotBeWrittenEndsTheChannelForTheRun) {
    UseUsb();
    CALLControlsSheet sheet("PlaneAlign");
    std::string status;
    Run(sheet, [&](HWND page) {
        Peer().FailNextWrites(3);
        Apply(page, MarginRows[0], 4);
        Apply(page, MarginRows[0], 4);
        status = Info(page, IDC_STATUS_TEXT).text;
    });
    // Nothing shown, nothing more sent; the state kept both steps.
    EXPECT_EQ(status, "已连接");
    EXPECT_EQ(Requests(), std::vector<std::string>{"monitor?"});
    EXPECT_EQ(MarginOffset(sheet.m_settings.m_bState[MarginRows[0].nStateIndex],
                           sheet.m_settings.m_bState[MarginRows[0].nStateIndex + 2]),
              4);
}

TEST_F(SettingsPageTest, SheetHasOnePageNoApplyNoHelpAndItsIcons) {
    UseUsb();
    CALLControlsSheet sheet(AnsiText(PLANEALIGN_CAPTION.c_str()).c_str());
    std::optional<drv::WindowInfo> window;
    std::vector<drv::TabInfo> tabs;
    drv::ControlInfo apply, help, combo, group, status;
    std::vector<std::string> labels;
    Script script({[&] {
        window = drv::ReadWindow(sheet.m_hWnd);
        tabs = drv::ReadTabs(sheet.m_hWnd);
        apply = Info(sheet.m_hWnd, ID_APPLY_NOW);
        help = Info(sheet.m_hWnd, IDHELP);
        combo = Info(sheet.m_settings.m_hWnd, 1007);
        group = Info(sheet.m_settings.m_hWnd, IDC_MARGIN_GROUP);
        status = Info(sheet.m_settings.m_hWnd, IDC_STATUS_TEXT);
        for (const auto& info : drv::ReadControls(sheet.m_settings.m_hWnd))
            if (info.kind == "static") labels.push_back(info.text);
        sheet.PressButton(PSBTN_OK);
    }});
    EXPECT_EQ(sheet.DoModal(), IDOK);
    ASSERT_TRUE(window);
    EXPECT_EQ(window->caption, "VMK731L Printer精度校准程序");
    EXPECT_EQ(window->iconBig, "#128");
    EXPECT_EQ(window->iconSmall, "#128");
    ASSERT_EQ(tabs.size(), 1u);
    EXPECT_EQ(tabs[0].title, "打印机设置");
    EXPECT_FALSE(apply.visible);
    EXPECT_FALSE(help.visible);
    EXPECT_EQ(combo.items, (std::vector<std::string>{"-0.2", "-0.1", "+0.0", "+0.1", "+0.2"}));
    EXPECT_EQ(combo.selection, STEP_ZERO);
    EXPECT_EQ(group.text, "边距微调");
    EXPECT_EQ(labels,
              (std::vector<std::string>{"A4 红色顶边距", "A4 红色左边距", "B5 红色顶边距", "B5 红色左边距",
                                        "C16K 红色顶边距", "C16K 红色左边距", "状  态：", "已连接"}));
    EXPECT_EQ(status.text, "已连接");
    // OK sends nothing after the opening read.
    EXPECT_EQ(Requests(), std::vector<std::string>{"monitor?"});
}

} // namespace
