// The printing dialogs as the universal driver's UI half opens them: the
// document sheet (printing preferences) with the driver's own items and the
// plug-in's items and pages, and the printer sheet with the plug-in's pages.
#pragma once

#include <string>
#include <vector>

#include "ddi/devmode.h"
#include "unidrv/ui_host.h"

namespace vmk::unidrv {

enum class PrinterSheet { kDocument, kPrinter };

// The devmode a sheet edits: the public part and the plug-in's private part.
struct SheetDevmode {
    DEVMODEW dm{};
    std::vector<BYTE> oem;
};

// The driver's own items of the document sheet, in their order. The
// advanced-printing and halftone items have no public field and sit at 5 and 8.
enum DriverItem {
    kItemOrientation,
    kItemPageOrder,
    kItemPagesPerSheet,
    kItemCopies,
    kItemPaperSize,
    kItemAdvanced,
    kItemSource,
    kItemMediaType,
    kItemHalftone,
    kItemPrintQuality,
    kItemColor,
    kDriverItems
};

// Opens the sheet of an installed printer modally on this thread, as the
// universal driver's UI half does: the devmode it starts from (the user's
// printing preferences, else the printer's own, else the spooler's default;
// the printer sheet: the printer's own), the plug-in's devmode through its
// DevMode calls, the driver's items and the plug-in's item builder (called
// twice) with the callback, the plug-in's sheet entry and pages. OK saves the
// result, merged through the plug-in's DevMode: the document sheet as the
// user's printing preferences (SetPrinter level 9), the printer sheet as the
// printer's own devmode (level 8, which needs administrator access).
// CPSUI_OK after a save, CPSUI_CANCEL; a negative value with *error when the
// sheet could not be shown or the result not saved.
LONG ShowPrinterSheet(UiPlugin& plugin, const std::u16string& printer, PrinterSheet sheet, std::string* error,
                      SheetDevmode* result = nullptr);

// The devmode a printer's jobs start from: its user's printing preferences,
// else its own, else the spooler's default; the private part only when the
// stored one has the given size, any size for 0 (empty otherwise).
bool ReadSavedDevmode(const std::u16string& printer, DWORD oemSize, SheetDevmode* out, std::string* error);

} // namespace vmk::unidrv
