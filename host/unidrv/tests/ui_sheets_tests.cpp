// The printing dialogs opened as the universal driver's UI half opens them,
// for both built UI plug-ins on a fresh machine, played as a user would: the
// driver's items with the plug-in's, its pages, the printer sheet with the
// plug-in's fingerprint and About pages after its own, OK saving and Cancel
// keeping what was saved.
#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "devmode/devmode.h"
#include "machine/machine_setup.h"
#include "machine/testing.h"
#include "shared/smd_names.h"
#include "spool/winspool.h"
#include "ui/automation.h"
#include "ui/compstui.h"
#include "unidrv/ui_sheets.h"
#include "win32/windows.h"
#include "ui/testing/idle_script.h"

namespace {

namespace drv = vmk::ui::driver;
using vmk::unidrv::PrinterSheet;
using vmk::unidrv::UiPlugin;

// dataFile names the shared data file that DataValue reads from the install folder.
struct Variant {
    const char* name;
    const char* plugin;
    const char16_t* printer;
    const char* dataFile;
};
const Variant kVariants[] = {
    {"Usb", vmk::unidrv::kUsbUiPlugin, u"VMK731L Printer", "VMK731L_SMD.DAT"},
    {"Net", vmk::unidrv::kNetUiPlugin, u"VMK731LN Printer", "VMK731LN_SMD.DAT"},
};

void PrintTo(const Variant& v, std::ostream* os) {
    *os << v.name;
}

// The item controls of the common UI: name 0x5000 + 8 x index, values after it.
int ValueControl(int item, int value) {
    // Item 2, value 0 gives 0x5000 + 16 + 1 = 0x5011.
    return 0x5000 + 8 * item + 1 + value;
}
// Controls are addressed by their id written as decimal text.
std::string Id(int id) {
    return std::to_string(id);
}

using Script = vmk::testing::IdleScript;

class UiSheetsTest : public vmk::testing::MachineTest, public ::testing::WithParamInterface<Variant> {
protected:
    // Each test loads the UI plug-in anew, and a failed load stops the test before any sheet is
    // shown.
    void SetUp() override {
        MachineTest::SetUp();
        std::string error;
        ASSERT_TRUE(vmk::host::InitMachine(root_, {}, &error)) << error;
        plugin_ = UiPlugin::Load(GetParam().plugin, &error);
        ASSERT_TRUE(plugin_) << error;
    }
    // The plug-in object and library are released before MachineTest::TearDown runs.
    void TearDown() override {
        plugin_.reset();
        MachineTest::TearDown();
    }
    // Each char16_t is copied into a char, which keeps these ASCII printer names intact. The
    // suffix picks the document or the printer sheet's title.
    std::string Title(PrinterSheet sheet) const {
        std::u16string p = GetParam().printer;
        return std::string(p.begin(), p.end()) +
               (sheet == PrinterSheet::kDocument ? " Printing Preferences" : " Properties");
    }
    // Null while no window with that title is open.
    HWND Sheet(PrinterSheet sheet = PrinterSheet::kDocument) const {
        auto found = drv::FindWindowBy(Title(sheet));
        return found ? found.value : nullptr;
    }
    // Returns what ShowPrinterSheet returns, which the tests compare with CPSUI_OK or
    // CPSUI_CANCEL.
    LONG Show(PrinterSheet sheet, std::string* error) {
        return vmk::unidrv::ShowPrinterSheet(*plugin_, GetParam().printer, sheet, error);
    }
    // A failed read is reported through EXPECT, but the record is still returned so the test can
    // go on.
    vmk::unidrv::SheetDevmode Saved() {
        vmk::unidrv::SheetDevmode saved;
        std::string error;
        EXPECT_TRUE(vmk::unidrv::ReadSavedDevmode(GetParam().printer, 0, &saved, &error)) << error;
        return saved;
    }
    // Null when the private part is shorter than OEMDEV, so the cast never reads past the vector.
    static const OEMDEV* Oem(const vmk::unidrv::SheetDevmode& d) {
        return d.oem.size() >= sizeof(OEMDEV) ? reinterpret_cast<const OEMDEV*>(d.oem.data()) : nullptr;
    }
    // The "(none)" default tells a missing key apart from an empty value.
    std::string DataValue(const char* section, const char* key) {
        char value[260] = "";
        const std::string file =
            std::string("C:\\Program Files (x86)\\ZEKA\\VMK731L\\") + GetParam().dataFile;
        GetPrivateProfileStringA(section, key, "(none)", value, sizeof value, file.c_str());
        return value;
    }
    std::unique_ptr<UiPlugin> plugin_;
};

TEST_P(UiSheetsTest, TheDocumentSheetHostsThePluginsItemsAndPageAndOkSavesThePreferences) {
    // Items from kDriverItems on are the plug-in's, so adding 1 gives its second item.
    const int rotate = vmk::unidrv::kDriverItems + 1; // the plug-in's second item
    std::vector<drv::TabInfo> tabs;
    std::vector<std::string> items;
    std::string error;
    {
        // The lambda fills tabs and items while the sheet is open. They are checked only after
        // Show returns.
        Script script({[&] {
            tabs = drv::ReadTabs(Sheet());
            // Copies is typed before the switch to Paper/Quality, so the saved value also shows it
            // survives a tab change.
            ASSERT_TRUE(drv::TypeText(Sheet(), Id(ValueControl(vmk::unidrv::kItemCopies, 0)), "3"));
            ASSERT_TRUE(drv::SelectTab(Sheet(), "Paper/Quality"));
            for (const auto& c : drv::ReadControls(Sheet()))
                if (c.kind == "static") items.push_back(c.text);
            ASSERT_TRUE(drv::Click(Sheet(), Id(ValueControl(rotate, 1))));
            // The chosen quality entry is expected to be saved as 1200 in both the public and the
            // private devmode.
            ASSERT_TRUE(drv::Select(Sheet(), Id(ValueControl(vmk::unidrv::kItemPrintQuality, 0)), "#1"));
            ASSERT_TRUE(drv::Click(Sheet(), "ok"));
        }});
        // Show sits inside the block, so the script is gone before the next one is made.
        ASSERT_EQ(CPSUI_OK, Show(PrinterSheet::kDocument, &error)) << error;
    }
    ASSERT_EQ(tabs.size(), 3u);
    EXPECT_EQ(tabs[0].title, "Layout");
    EXPECT_EQ(tabs[1].title, "Paper/Quality");
    EXPECT_EQ(tabs[2].title, "其他设置"); // page 113's title
    // The plug-in's two items after the driver's (the other five slots have no type).
    EXPECT_NE(std::find(items.begin(), items.end(), "明亮度"), items.end());
    EXPECT_NE(std::find(items.begin(), items.end(), "旋转180度"), items.end());

    // OK must store the public and private copies in agreement: 3 copies in both, and quality 1200
    // in both.
    const auto saved = Saved();
    const OEMDEV* oem = Oem(saved);
    ASSERT_TRUE(oem);
    EXPECT_EQ(saved.dm.dmCopies, 3);
    EXPECT_EQ(oem->Copies, 3);
    EXPECT_EQ(oem->Rotate180, 1);
    EXPECT_EQ(saved.dm.dmPrintQuality, 1200);
    EXPECT_EQ(oem->PrintQuality, 1200);
    EXPECT_EQ(oem->xResolution, 1);
    // The sheet's start recorded the printer in the shared data file.
    std::u16string p = GetParam().printer;
    EXPECT_EQ(DataValue("DRVDRV", "MDL"), std::string(p.begin(), p.end()));
    EXPECT_NE(DataValue("DRVSPA", "zPort"), "(none)");

    // Opened again, the items show what was saved, also after a tab switch.
    int shown = -1, shownAgain = -1;
    std::string copies;
    {
        Script script({[&] {
            for (const auto& c : drv::ReadControls(Sheet()))
                if (c.id == ValueControl(vmk::unidrv::kItemCopies, 0)) copies = c.text;
            ASSERT_TRUE(drv::SelectTab(Sheet(), "Paper/Quality"));
            for (const auto& c : drv::ReadControls(Sheet()))
                if (c.id == ValueControl(rotate, 1)) shown = c.checked;
            ASSERT_TRUE(drv::SelectTab(Sheet(), "其他设置"));
            ASSERT_TRUE(drv::SelectTab(Sheet(), "Paper/Quality"));
            for (const auto& c : drv::ReadControls(Sheet()))
                if (c.id == ValueControl(rotate, 1)) shownAgain = c.checked;
            // Cancel here, so this second pass changes nothing that was saved.
            ASSERT_TRUE(drv::Click(Sheet(), "cancel"));
        }});
        EXPECT_EQ(CPSUI_CANCEL, Show(PrinterSheet::kDocument, &error)) << error;
    }
    EXPECT_EQ(copies, "3");
    EXPECT_EQ(shown, BST_CHECKED);
    EXPECT_EQ(shownAgain, BST_CHECKED);
}

TEST_P(UiSheetsTest, CancelKeepsWhatWasSaved) {
    std::string error;
    // Seven copies are typed and then cancelled. Nothing may reach the stored preferences.
    Script script({[&] {
        ASSERT_TRUE(drv::TypeText(Sheet(), Id(ValueControl(vmk::unidrv::kItemCopies, 0)), "7"));
        ASSERT_TRUE(drv::Click(Sheet(), "cancel"));
    }});
    ASSERT_EQ(CPSUI_CANCEL, Show(PrinterSheet::kDocument, &error)) << error;
    const auto saved = Saved();
    // No stored record means Saved falls back to the spooler's default with one copy.
    EXPECT_TRUE(saved.oem.empty()); // nothing stored: the spooler's default
    EXPECT_EQ(saved.dm.dmCopies, 1);
}

TEST_P(UiSheetsTest, ThePrinterSheetShowsThePluginsPagesAfterItsOwnAndOkSavesThePrintersOwn) {
    std::vector<drv::TabInfo> tabs;
    std::string error;
    Script script({[&] {
        tabs = drv::ReadTabs(Sheet(PrinterSheet::kPrinter));
        ASSERT_TRUE(drv::Click(Sheet(PrinterSheet::kPrinter), "ok"));
    }});
    // OK on the printer sheet saves the printer's own devmode, which is checked below.
    ASSERT_EQ(CPSUI_OK, Show(PrinterSheet::kPrinter, &error)) << error;
    // The plug-in's fingerprint (112) and About (122) pages after the sheet's own.
    ASSERT_EQ(tabs.size(), 3u);
    EXPECT_EQ(tabs[0].title, "General");
    EXPECT_EQ(tabs[1].title, "指纹识别");
    EXPECT_EQ(tabs[2].title, "关于");
    std::u16string p = GetParam().printer;
    EXPECT_EQ(DataValue("DRVDRV", "MDL"), std::string(p.begin(), p.end()));

    HANDLE h = nullptr;
    ASSERT_TRUE(OpenPrinterW(p.data(), &h, nullptr));
    DWORD needed = 0;
    // The first call only asks for the size. The second fills a buffer of that size.
    GetPrinterW(h, 8, nullptr, 0, &needed);
    std::vector<BYTE> info(needed);
    ASSERT_TRUE(GetPrinterW(h, 8, info.data(), needed, &needed));
    const auto* p8 = reinterpret_cast<const PRINTER_INFO_8W*>(info.data());
    ASSERT_TRUE(p8->pDevMode);
    // The printer's own devmode must carry a whole OEMDEV as its private part.
    EXPECT_EQ(p8->pDevMode->dmDriverExtra, sizeof(OEMDEV));
    ClosePrinter(h);
    // The user's preferences are not the printer sheet's.
    EXPECT_TRUE(Saved().oem.size() == sizeof(OEMDEV)); // they fall back to the printer's own
}

// As above, the variant's name becomes the test name's suffix.
INSTANTIATE_TEST_SUITE_P(Builds, UiSheetsTest, ::testing::ValuesIn(kVariants),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
