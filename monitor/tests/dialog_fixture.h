// Test fixture of the monitor's dialog and application object, for both
// builds: the machine of MonitorTest, win.ini of the build's own section, and
// the dialog run modeless or modal on the virtual clock.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "monitor_fixture.h"

#include "ui/automation.h"

#include "monitor_dlg.h"
#include "shared/variant.h"
#include "shared/winini_names.h"
#include "stm_app.h"

namespace monitor_test {

class DialogTest : public MonitorTest {
protected:
    void TearDown() override {
        vmk::ui::driver::SetIdleHandler(nullptr);
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        }
        MonitorTest::TearDown();
    }
    // A key of win.ini's section of this build ("<none>" when missing).
    static std::string Ini(const char* key, const char* section = vmk::kThisBuild.stmSection.A()) {
        char buf[64];
        GetProfileStringA(section, key, "<none>", buf, sizeof(buf));
        return buf;
    }
    static bool Shown(HWND dlg, int id) {
        return (GetWindowLongA(GetDlgItem(dlg, id), GWL_STYLE) & WS_VISIBLE) != 0;
    }
    std::unique_ptr<CMonitorDlg> Modeless(BYTE alert = 0) {
        auto dlg = std::make_unique<CMonitorDlg>(channel_.get(), qcl_.get(), alert, 1);
        EXPECT_TRUE(dlg->Create(IDD_MONITOR));
        return dlg;
    }
    // Runs the dialog modally; play acts once on it when the loop is idle.
    INT_PTR Modal(CMonitorDlg& dlg, std::function<void(HWND)> play) {
        bool done = false;
        vmk::ui::driver::SetIdleHandler([&] {
            if (done || !dlg.m_hWnd) return;
            done = true;
            play(dlg.m_hWnd);
        });
        const INT_PTR r = dlg.DoModal();
        vmk::ui::driver::SetIdleHandler(nullptr);
        return r;
    }
    static void Click(HWND dlg, int id) { SendMessageW(dlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }
};

} // namespace monitor_test
