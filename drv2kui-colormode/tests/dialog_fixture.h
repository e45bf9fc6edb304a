// What the tests of the document items, the pages and the dialogs share: a
// printer with its data folder, a document's devmodes with the plug-in's
// defaults, the page record, and a script played while a modal loop waits.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "devmode/devmode.h"
#include "docprop.h"
#include "machine/testing.h"
#include "resfile.h"
#include "ui/automation.h"
#include "ui_fixture.h"
#include "win32/windows.h"
#include "ui/testing/idle_script.h"

namespace ui_test {

using Script = vmk::testing::IdleScript;

class DialogTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        AddPrinterWithForms("VMK731L Printer", {});
        std::filesystem::create_directories(MachinePath("C:\\Program Files (x86)\\ZEKA\\VMK731L"));
        dm = DEVMODEW{};
        dm.dmSize = sizeof dm;
        dm.dmPaperSize = DMPAPER_A4;
        dm.dmOrientation = DMORIENT_PORTRAIT;
        dm.dmCopies = 1;
        dm.dmPrintQuality = 600;
        dm.dmYResolution = 600;
        OEMDMPARAM p{};
        p.cbSize = sizeof p;
        p.pPublicDMIn = p.pPublicDMOut = &dm;
        p.pOEMDMOut = &oem;
        p.cbBufSize = sizeof oem;
        ASSERT_EQ(S_OK, hrOEMDevMode(OEMDM_DEFAULT, &p));
        param = OEMUIPSPARAM{};
        param.cbSize = sizeof param;
        param.pPrinterName = printerName;
        param.pPublicDM = &dm;
        param.pOEMDM = &oem;
        heap = HeapCreate(0, 0, 0);
        param.hOEMHeap = heap;
        ASSERT_TRUE(OpenPrinterW(printerName, &printer, nullptr));
        param.hPrinter = printer;
    }
    void TearDown() override {
        if (printer) ClosePrinter(printer);
        if (heap) HeapDestroy(heap);
        UiTest::TearDown();
    }
    // A value of the shared data file.
    std::u16string Smd(PCWSTR section, PCWSTR key) {
        EnsureSettingFiles();
        WCHAR buf[260] = {};
        GetPrivateProfileStringW(section, key, u"(none)", buf, 260, g_wszSmdFile);
        return buf;
    }

    WCHAR printerName[32] = u"VMK731L Printer";
    DEVMODEW dm{};
    OEMDEV oem{};
    OEMUIPSPARAM param{};
    HANDLE heap = nullptr;
    HANDLE printer = nullptr;
};

// A page window standing for the Other Options page that opens the mark
// dialogs: a modeless dialog holding the record as its DWLP_USER.
HWND MakePage(OEMUIPSPARAM* param);
// Runs a mark dialog (IDD_WATERMARK or IDD_LETTERHEAD) over such a page; its result.
INT_PTR RunMarkDialog(int templateId, DLGPROC proc, OEMUIPSPARAM* param);

// The document sheet as the universal driver shows it: a page of its own
// ("Layout"), then the plug-in's pages, on the record given.
LONG RunDocumentSheet(OEMUIPSPARAM* param);

inline HWND FrontWindow(const std::string& caption) {
    auto found = vmk::ui::driver::FindWindowBy(caption);
    return found ? found.value : nullptr;
}

// Clicks a button through the message queue: a click that opens a modal
// dialog must not run inside the idle step, whose handler does not re-enter.
inline void PostClick(HWND dialog, int id) {
    PostMessageW(GetDlgItem(dialog, id), BM_CLICK, 0, 0);
}

// A control of a list read before (empty when it is not there).
inline vmk::ui::driver::ControlInfo ControlIn(const std::vector<vmk::ui::driver::ControlInfo>& controls,
                                              int id) {
    for (const auto& c : controls)
        if (c.id == id) return c;
    return {};
}

inline vmk::ui::driver::ControlInfo ControlOf(HWND window, int id) {
    return ControlIn(vmk::ui::driver::ReadControls(window), id);
}

} // namespace ui_test
