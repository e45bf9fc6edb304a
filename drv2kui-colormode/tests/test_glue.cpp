// The UI plug-in's glue: user forms on the printer named by the resource
// file, the paper-row and output-paper list maps, the shadowed DEVMODE fields.
#include <cstring>

#include "devmode/paper.h"
#include "uiglue.h"
#include "ui_fixture.h"
#include "win32/windows.h"

using namespace ui_test;

class UiGlue : public UiTest {};

// EnumUserFormsByName keeps only user forms, fills the record's first six slots and the paper
// table rows from 22 on, and returns how many rows it filled.
TEST_F(UiGlue, UserFormsOfThePrinterOpenedByName) {
    // 20 user forms, with built-in and printer forms in between that take no slot.
    std::vector<vmk::spool::Form> forms = NumberedForms(20);
    // A printer form at position 2 must take no slot: slot 2 must still hold the third user form,
    // width 1000 + 2·10 = 1020, not this sheet.
    forms.insert(forms.begin() + 2, vmk::spool::Form{"Printer sheet", FORM_PRINTER, 120000, 130000, {}});
    forms[0].name = std::string(31, 'N'); // cut to 30 in its slot
    AddPrinterWithForms("VMK731L Printer", forms);

    OEMDEV rec;
    // The 0xA5 fill makes any field the function writes stand out, and the copy lets untouched
    // parts be compared byte for byte.
    std::memset(&rec, 0xA5, sizeof rec);
    const OEMDEV before = rec;
    // 20 user forms but only 18 come back: rows 22 to 39 are the only free table rows.
    EXPECT_EQ(18, EnumUserFormsByName(&rec));
    // Only six slots exist in UserForms; sIndex is the slot's own position and sReserved is
    // cleared, both over the 0xA5 fill.
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(i, rec.UserForms[i].sIndex);
        EXPECT_EQ(0, rec.UserForms[i].sReserved);
        EXPECT_EQ(1000 + i * 10, rec.UserForms[i].sWidth) << i;
        EXPECT_EQ(1500 + i * 20, rec.UserForms[i].sLength) << i;
    }
    EXPECT_EQ(std::u16string(30, u'N'), Text(rec.UserForms[0].szName));
    EXPECT_EQ(u"Form 5", Text(rec.UserForms[5].szName));
    // Row 22 + n takes the n-th user form, so row 39 holds the 18th (width 1000 + 17·10 = 1170).
    for (int n = 0; n < 18; ++n) {
        EXPECT_EQ(1000 + n * 10, PaperSizeTable[22 + n].sWidth) << n;
        EXPECT_EQ(1500 + n * 20, PaperSizeTable[22 + n].sLength) << n;
    }
    EXPECT_EQ(2100, PaperSizeTable[40].sWidth); // the 19th and 20th forms go nowhere
    // The letterhead part of the record keeps its fill: the function writes form fields only.
    EXPECT_EQ(0, std::memcmp(&rec.lh, &before.lh, sizeof rec.lh));
    EXPECT_EQ(before.UserFormCount, rec.UserFormCount); // the caller stores the count
}

// Each failure must return 0, leave the record byte for byte as filled, and leave row 22 at the
// width the fixture puts there.
TEST_F(UiGlue, UserFormsFailuresLeaveEverythingAsItWas) {
    AddPrinterWithForms("VMK731L Printer", NumberedForms(3));
    struct Case {
        const char* what;
        bool renamed; // the resource file names a printer that is not there
        vmk::spool::Call call;
        // Calls of that kind that pass before the injected failure; with 1 on EnumForms the size
        // query works and the listing call fails.
        unsigned skip;
        // Zero injects nothing: the unknown-printer case fails on its own at OpenPrinter.
        DWORD error;
    } cases[] = {
        {"unknown printer", true, vmk::spool::Call::OpenPrinter, 0, 0},
        {"open fails", false, vmk::spool::Call::OpenPrinter, 0, ERROR_ACCESS_DENIED},
        {"size query fails", false, vmk::spool::Call::EnumForms, 0, ERROR_INVALID_HANDLE},
        {"list fails", false, vmk::spool::Call::EnumForms, 1, ERROR_NOT_ENOUGH_MEMORY},
    };
    for (const Case& c : cases) {
        // nullptr goes back to the printer the fixture added; the renamed case points at one the
        // spooler does not have.
        SetModulePrinterName(c.renamed ? u"Gone Printer" : nullptr);
        if (c.error) vmk::spool::FailCall(c.call, c.error, c.skip);
        OEMDEV rec;
        std::memset(&rec, 0x5A, sizeof rec);
        const OEMDEV before = rec;
        EXPECT_EQ(0, EnumUserFormsByName(&rec)) << c.what;
        EXPECT_EQ(0, std::memcmp(&rec, &before, sizeof rec)) << c.what;
        EXPECT_EQ(2100, PaperSizeTable[22].sWidth) << c.what;
        // Injected failures are cleared so the next case starts from a working spooler.
        vmk::spool::ClearFailures();
    }
    // A null record also gives 0.
    EXPECT_EQ(0, EnumUserFormsByName(nullptr));
    // The handle it opened is closed again on every path.
    SetModulePrinterName(nullptr);
    OEMDEV rec{};
    // All three forms of the printer fit, so the count is 3.
    EXPECT_EQ(3, EnumUserFormsByName(&rec));
}

// Codes with no output-paper entry give index 0 (8, 12, 362, 365, 363); codes that share a row
// share its index (374 and 126 both row 13, index 10; 361 and 132 both row 19, index 16); unknown
// codes such as 5000, 0 and -1 give row 0, index 0.
TEST_F(UiGlue, PaperRowAndListIndexMaps) {
    struct Case {
        SHORT code;
        SHORT row;
        SHORT index;
    } cases[] = {
        {9, 0, 0},     {8, 1, 0},     {11, 2, 1},    {12, 3, 0},    {13, 4, 2},    {1, 5, 3},
        {357, 6, 4},   {5, 7, 5},     {362, 10, 0},  {7, 11, 8},    {374, 13, 10}, {361, 19, 16},
        {365, 20, 0},  {363, 21, 0},  {376, 22, 17}, {393, 39, 34}, {256, 40, 35}, {121, 15, 12},
        {122, 16, 13}, {123, 17, 14}, {124, 18, 15}, {126, 13, 10}, {131, 12, 9},  {132, 19, 16},
        {5000, 0, 0},  {0, 0, 0},     {-1, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.row, PaperRowFromCode(c.code)) << c.code;
        EXPECT_EQ(c.index, ComboIndexFromCode(c.code)) << c.code;
    }

    // Every list index maps to a code whose index is that index again, except
    // the rows that are never looked up.
    for (SHORT index = 0; index < PAPER_COMBO_ENTRIES; ++index) {
        const SHORT code = CodeFromComboIndex(index);
        if (index >= 36) {
            EXPECT_EQ(DMPAPER_A4, code) << index; // rows 41 and 42 fall back to A4
        } else {
            EXPECT_EQ(index, ComboIndexFromCode(code)) << index;
        }
    }
    // Every index outside 0 to 35, negative or past the list, gives code 9, the A4 code.
    struct Back {
        SHORT index;
        SHORT code;
    } backs[] = {{0, 9},    {1, 11}, {8, 7},  {16, 361}, {17, 376}, {34, 393},
                 {35, 256}, {36, 9}, {37, 9}, {38, 9},   {-1, 9},   {1000, 9}};
    for (const Back& b : backs) EXPECT_EQ(b.code, CodeFromComboIndex(b.index)) << b.index;
}

// CopyDevmodeFields moves the same seven fields each way and traces copies, collate and paper
// size; other fields on either side stay as they were.
TEST_F(UiGlue, CopyDevmodeFieldsBothWays) {
    DEVMODEW dm{};
    dm.dmSize = sizeof dm;
    dm.dmFields = 0x1234;
    dm.dmOrientation = 2;
    dm.dmPrintQuality = 1200;
    dm.dmYResolution = 600;
    dm.dmPaperSize = 13;
    dm.dmDefaultSource = 4;
    dm.dmCopies = 7;
    dm.dmCollate = 1;
    dm.dmPaperWidth = 1234;
    OEMDEV my;
    // Zeroed so xResolution still being 0 afterwards shows it was not written.
    std::memset(&my, 0, sizeof my);

    vmk::testing::DebugCapture debug;
    CopyDevmodeFields(&dm, &my, COPY_DM_TO_MY);
    EXPECT_EQ("UI:  DM2MY Copies:7, Collate:1, PS:13\r\n", debug.Text());
    // The seven SHORTs are gathered in the order their DEVMODE sources were set, so one memcmp
    // checks them all; dmDefaultSource pairs with PaperSource and dmYResolution with yResolution.
    const SHORT fromPublic[] = {my.Orientation, my.PrintQuality, my.yResolution, my.PaperSize,
                                my.PaperSource, my.Copies,       my.Collate};
    const SHORT wantPublic[] = {2, 1200, 600, 13, 4, 7, 1};
    EXPECT_EQ(0, std::memcmp(fromPublic, wantPublic, sizeof wantPublic));
    EXPECT_EQ(0, my.xResolution); // not a shadowed field

    my.Orientation = 1;
    my.PrintQuality = 600;
    my.yResolution = 300;
    my.PaperSize = 9;
    my.PaperSource = 7;
    my.Copies = 3;
    my.Collate = 0;
    debug.Clear();
    CopyDevmodeFields(&dm, &my, COPY_MY_TO_DM);
    EXPECT_EQ("UI:  MY2DM Copies:3, Collate:0, PS:9\r\n", debug.Text());
    const SHORT fromPrivate[] = {dm.dmOrientation,   dm.dmPrintQuality, dm.dmYResolution, dm.dmPaperSize,
                                 dm.dmDefaultSource, dm.dmCopies,       dm.dmCollate};
    const SHORT wantPrivate[] = {1, 600, 300, 9, 7, 3, 0};
    EXPECT_EQ(0, std::memcmp(fromPrivate, wantPrivate, sizeof wantPrivate));
    // The copy leaves the field mask and fields it does not shadow, such as dmPaperWidth, alone.
    EXPECT_EQ(0x1234u, dm.dmFields);
    EXPECT_EQ(1234, dm.dmPaperWidth);

    // A missing record: nothing happens.
    debug.Clear();
    CopyDevmodeFields(nullptr, &my, COPY_DM_TO_MY);
    CopyDevmodeFields(&dm, nullptr, COPY_MY_TO_DM);
    EXPECT_EQ("", debug.Text());
    // With no private record, TraceDevmodeFields still traces the DEVMODE, which now holds the
    // values copied in from the private record (1, 9, 7, 3, 0).
    TraceDevmodeFields(&dm, nullptr);
    EXPECT_EQ("UI:  lpdm Orient:1,Size:9,Tray:7,Copies:3,Collate:0 \r\n", debug.Text());
}
