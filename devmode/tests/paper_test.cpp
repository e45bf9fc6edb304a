// The paper table and the paper lookups of the rendering build, in both their
// forms (public DEVMODE and device).
#include <string>

#include "devmode_fixture.h"

using namespace devmode_test;

namespace {

// Wraps a public DEVMODE and an OEM record in a DEVOBJ, the form taken by the device overloads of
// GetPaperIndex and GetCurrentPage; either pointer may be null.
DEVOBJ Device(PDEVMODEW pdm, POEMDEV pOemDev) {
    DEVOBJ dev{};
    dev.dwSize = sizeof dev;
    dev.pPublicDM = pdm;
    dev.pOEMDM = pOemDev;
    return dev;
}

} // namespace

class PaperTable : public DevmodeTest {};

TEST_F(PaperTable, InitialRows) {
    const PAPERSIZEINFO rows[] = {
        {0, 9, 2100, 2970},    {1, 8, 2970, 4200},    {4, 13, 1820, 2570},   {6, 357, 1397, 2159},
        {13, 374, 1949, 2699}, {15, 20, 1048, 2413},  {19, 361, 1760, 2500}, {21, 363, 3280, 4530},
        {22, 376, 2100, 2970}, {39, 393, 2100, 2970}, {40, 256, 2100, 2970}, {41, 256, 980, 1480},
        {42, 256, 2160, 3556},
    };
    for (const auto& row : rows) {
        const PAPERSIZEINFO& t = PaperSizeTable[row.sPaperIndex];
        EXPECT_EQ(row.sPaperIndex, t.sPaperIndex);
        EXPECT_EQ(row.sDmPaperSize, t.sDmPaperSize) << row.sPaperIndex;
        EXPECT_EQ(row.sWidth, t.sWidth) << row.sPaperIndex;
        EXPECT_EQ(row.sLength, t.sLength) << row.sPaperIndex;
    }
    // Every row's sPaperIndex must equal its position, which is what lets these tests index
    // PaperSizeTable directly by paper code.
    for (int i = 0; i < PAPER_TABLE_ROWS; ++i) EXPECT_EQ(i, PaperSizeTable[i].sPaperIndex);

    // The printable sizes are in dots. Spot checks cover the first listed row, A3Wide's length, a
    // FREE row, and the minimum and maximum user rows.
    EXPECT_EQ(9920, PrintableSizeTable[0].wWidth);
    EXPECT_EQ(14032, PrintableSizeTable[0].wLength);
    EXPECT_EQ(20920, PrintableSizeTable[21].wLength);
    EXPECT_EQ(9440, PrintableSizeTable[30].wWidth);
    EXPECT_EQ(4148, PrintableSizeTable[41].wWidth);
    EXPECT_EQ(16320, PrintableSizeTable[42].wLength);
}

TEST_F(PaperTable, EveryRowAndPrintableSizeAsListed) {
    // Code, Windows code, width, length (0.1 mm), as the paper list gives them.
    const PAPERSIZEINFO listed[] = {
        {0, 9, 2100, 2970},    // A4
        {1, 8, 2970, 4200},    // A3
        {2, 11, 1480, 2100},   // A5
        {3, 12, 2570, 3640},   // B4
        {4, 13, 1820, 2570},   // B5 (JIS)
        {5, 1, 2159, 2794},    // Letter
        {6, 357, 1397, 2159},  // Half Letter
        {7, 5, 2159, 3556},    // Legal
        {8, 359, 2032, 2667},  // Govt-Letter
        {9, 358, 2159, 3302},  // Govt-Legal
        {10, 362, 2794, 4318}, // B 11 x 17 in
        {11, 7, 1842, 2667},   // Executive
        {12, 360, 2100, 3300}, // F4
        {13, 374, 1949, 2699}, // C16K
        {14, 37, 984, 1905},   // Envelope Monarch
        {15, 20, 1048, 2413},  // Envelope #10
        {16, 27, 1100, 2200},  // Envelope DL
        {17, 28, 1620, 2290},  // Envelope C5
        {18, 31, 1140, 1620},  // Envelope C6
        {19, 361, 1760, 2500}, // Envelope ISO B5
        {20, 365, 3112, 4572}, // A3F
        {21, 363, 3280, 4530}, // A3Wide
        {40, 256, 2100, 2970}, // User Defined Size
        {41, 256, 980, 1480},  // User Defined Size (Min)
        {42, 256, 2160, 3556}, // User Defined Size (Max)
    };
    for (const PAPERSIZEINFO& row : listed) {
        const PAPERSIZEINFO& t = PaperSizeTable[row.sPaperIndex];
        SCOPED_TRACE(row.sPaperIndex);
        EXPECT_EQ(t.sPaperIndex, row.sPaperIndex);
        EXPECT_EQ(t.sDmPaperSize, row.sDmPaperSize);
        EXPECT_EQ(t.sWidth, row.sWidth);
        EXPECT_EQ(t.sLength, row.sLength);
    }
    // FREE rows 22..39: Windows code = code + 354, A4 until the forms are listed.
    for (SHORT code = 22; code <= 39; ++code) {
        const PAPERSIZEINFO& t = PaperSizeTable[code];
        // For example, code 22 carries Windows code 376 and code 39 carries 393, the same codes
        // that GetPaperIndex maps back to rows 22 and 39.
        EXPECT_EQ(t.sDmPaperSize, code + 354) << code;
        EXPECT_EQ(t.sWidth, 2100) << code;
        EXPECT_EQ(t.sLength, 2970) << code;
    }
    // Width and length in dots at 1200 dpi of codes 0 to 21.
    const PRINTABLESIZE printable[22] = {
        {9920, 14032}, {13552, 19360}, {6708, 9636},   {11664, 16720}, {8576, 12142},  {9916, 12916},
        {6120, 9720},  {9720, 16320},  {9120, 12120},  {10010, 15316}, {12720, 19920}, {8416, 12316},
        {9636, 15306}, {9070, 12566},  {4460, 8716},   {4760, 11116},  {4912, 10010},  {7370, 10534},
        {5102, 7370},  {7832, 11330},  {14220, 21120}, {15016, 20920},
    };
    for (int i = 0; i < 22; ++i) {
        EXPECT_EQ(PrintableSizeTable[i].wWidth, printable[i].wWidth) << i;
        EXPECT_EQ(PrintableSizeTable[i].wLength, printable[i].wLength) << i;
    }
    // FREE rows 22 to 39 and the user row 40 all share one printable size, 9440 x 13552, whatever
    // paper a FREE row later holds.
    for (int i = 22; i <= 40; ++i) {
        EXPECT_EQ(PrintableSizeTable[i].wWidth, 9440) << i;
        EXPECT_EQ(PrintableSizeTable[i].wLength, 13552) << i;
    }
    EXPECT_EQ(PrintableSizeTable[41].wLength, 6512);
    EXPECT_EQ(PrintableSizeTable[42].wWidth, 9724);
}

TEST_F(PaperTable, ResetRestoresTheFreeRows) {
    PaperSizeTable[22].sWidth = 1;
    PaperSizeTable[39].sLength = 2;
    // The reset brings altered FREE rows back to 2100 x 2970.
    ResetPaperSizeTable();
    EXPECT_EQ(2100, PaperSizeTable[22].sWidth);
    EXPECT_EQ(2970, PaperSizeTable[39].sLength);
}

TEST_F(PaperTable, GetPaperIndexByCodeThenBySize) {
    // A FREE row holding a size that no rule knows.
    PaperSizeTable[23].sWidth = 1000;
    PaperSizeTable[23].sLength = 1500;
    // Both overloads must agree on every case. A known Windows code wins over the size: code 9
    // with 1 x 1 gives row 0, and code 256 with the Half Letter size still gives 40. Unknown code
    // 70 is matched by size. For example, 1759 x 2499 and 1760 x 2501 give the ISO B5 row 19, but
    // 1759 x 2501 gives 40. An exact A4 size finds the first FREE row 22, while 2101 x 2970 and a
    // negative code give 40.
    const struct {
        SHORT code;
        SHORT width;
        SHORT length;
        SHORT index;
    } cases[] = {
        {9, 1, 1, 0},         {374, 0, 0, 13},      {256, 1397, 2159, 40}, {376, 0, 0, 22},
        {393, 0, 0, 39},      {1, 0, 0, 5},         {70, 1048, 2413, 15},  {70, 500, 2413, 15},
        {70, 0, 2413, 40},    {70, 1759, 2499, 19}, {70, 1759, 2501, 40},  {70, 1760, 2501, 19},
        {70, 1759, 2500, 19}, {70, 1397, 2159, 6},  {70, 2032, 2667, 8},   {70, 2159, 3302, 9},
        {70, 2099, 3299, 12}, {70, 1949, 2699, 13}, {70, 1950, 2700, 13},  {70, 1099, 2199, 16},
        {70, 7, 2289, 17},    {70, 7, 1619, 18},    {70, 2794, 4318, 10},  {70, 3279, 4529, 21},
        {70, 3280, 4530, 21}, {70, 3111, 4572, 20}, {70, 3112, 4572, 20},  {70, 1000, 1500, 23},
        {70, 2100, 2970, 22}, {70, 2101, 2970, 40}, {-5, 1, 1, 40},
    };
    for (const auto& c : cases) {
        DEVMODEW dm = PublicDevmode(c.code, c.width, c.length);
        DEVOBJ dev = Device(&dm, nullptr);
        EXPECT_EQ(c.index, GetPaperIndex(&dm, c.code)) << c.code << " " << c.width << "x" << c.length;
        EXPECT_EQ(c.index, GetPaperIndex(&dev, c.code)) << c.code << " " << c.width << "x" << c.length;
    }
    // No DEVMODE to match against: the user-defined row.
    EXPECT_EQ(40, GetPaperIndex(static_cast<PDEVMODEW>(nullptr), 70));
    // ChangedPaperSize with a null device also gives the user-defined row 40.
    EXPECT_EQ(40, ChangedPaperSize(static_cast<PDEVOBJ>(nullptr)));
}

TEST_F(PaperTable, StoredUserFormIsFoundBySize) {
    vmk::spool::Form form;
    form.name = "Card";
    form.cx = 100000;
    form.cy = 150000;
    // The form's cx of 100000 matches a table width of 1000, a factor of 100. After listing, row
    // 22 holds the form: code 70 finds it by size, and code 376 by its code.
    AddPrinterWithForms("VMK731L Printer", {form});
    HANDLE h = OpenPrinter(u"VMK731L Printer");
    OEMDEV rec = PatternRecord();
    ASSERT_EQ(1, EnumUserForms(&rec, h));
    DEVMODEW dm = PublicDevmode(70, 1000, 1500);
    EXPECT_EQ(22, GetPaperIndex(&dm, 70));
    EXPECT_EQ(22, GetPaperIndex(&dm, 376));
}

TEST_F(PaperTable, ChangedPaperSizeTraces) {
    DEVMODEW match = PublicDevmode(70, 500, 2413), none = PublicDevmode(70, 123, 456);
    vmk::testing::DebugCapture debug;
    // On a size match (500 x 2413 finds row 15), the size trace line is written twice. With no
    // match, a "no match" line comes between the two, and the result is 40.
    EXPECT_EQ(15, ChangedPaperSize(&match));
    EXPECT_EQ("OEMUNI:  ChangedPaperSize W:500, L:2413 \r\nOEMUNI:  ChangedPaperSize W:500, L:2413 \r\n",
              debug.Text());
    debug.Clear();
    EXPECT_EQ(40, ChangedPaperSize(&none));
    EXPECT_EQ("OEMUNI:  ChangedPaperSize W:123, L:456 \r\nOEMUNI:  no match ... V_USE \r\n"
              "OEMUNI:  ChangedPaperSize W:123, L:456 \r\n",
              debug.Text());
}

TEST_F(PaperTable, ZoomRequiredPapers) {
    // The loop runs from -1 to PAPER_TABLE_ROWS, one past each end of the table, so out-of-range
    // codes must give FALSE. Only codes 1, 3, 10, 20 and 21 need zoom.
    for (SHORT code = -1; code <= PAPER_TABLE_ROWS; ++code) {
        const bool wide = code == 1 || code == 3 || code == 10 || code == 20 || code == 21;
        EXPECT_EQ(wide ? TRUE : FALSE, IsZoomRequiredPaper(code)) << code;
    }
}

class CurrentPage : public DevmodeTest {};

TEST_F(CurrentPage, PaperZoomAndLayout) {
    // In every case, layout comes back 0, nup comes back 1, and zoomPaper equals the paper that
    // comes out. Paper 40 is refined by size, for example 2794 x 4318 becomes row 10. Zoom is
    // switched on for a row that needs it, a length of 3557 (beyond row 42's 3556), or a width of
    // 2161 (beyond 2160). Two-up portrait flips Rotate180 between 0 and 1, and any other value
    // becomes 0.
    const struct {
        const char* what;
        SHORT paper, width, length, orientation, nup, zoomIn, rotateIn;
        SHORT paperOut, zoomOut, rotateOut;
    } cases[] = {
        {"user size that is 11x17", 40, 2794, 4318, 1, 1, 0, 0, 10, 1, 0},
        {"user size that is C16K", 40, 1950, 2700, 1, 1, 0, 0, 13, 0, 0},
        {"user size that is A3Wide", 40, 3279, 4529, 1, 1, 0, 0, 21, 1, 0},
        {"plain user size", 40, 2100, 2970, 1, 1, 0, 0, 40, 0, 0},
        {"user size too long", 40, 2100, 3557, 1, 1, 0, 0, 40, 1, 0},
        {"A4 unchanged", 0, 2100, 2970, 1, 1, 0, 0, 0, 0, 0},
        {"A4 keeps a size only for user sizes", 0, 2794, 4318, 1, 1, 0, 0, 0, 1, 0},
        {"A3 needs zoom", 1, 2970, 4200, 1, 1, 0, 0, 1, 1, 0},
        {"zoom already on", 0, 2100, 2970, 1, 1, 1, 0, 0, 1, 0},
        {"wider than the printer", 0, 2161, 2970, 1, 1, 0, 0, 0, 1, 0},
        {"two up portrait turns", 0, 2100, 2970, 1, 2, 0, 0, 0, 0, 1},
        {"six up portrait turns back", 0, 2100, 2970, 1, 6, 0, 1, 0, 0, 0},
        {"any other turn value", 0, 2100, 2970, 1, 2, 0, 5, 0, 0, 0},
        {"two up landscape stays", 0, 2100, 2970, 2, 2, 0, 0, 0, 0, 0},
        {"four up stays", 0, 2100, 2970, 1, 4, 0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        // The DEVMODE always carries code 9; the paper under test goes in through the SHORT
        // argument.
        DEVMODEW dm = PublicDevmode(9, c.width, c.length, c.orientation);
        OEMDEV rec = PatternRecord();
        rec.ZoomOptions = c.zoomIn;
        rec.Rotate180 = c.rotateIn;
        DEVOBJ dev = Device(&dm, &rec);
        SHORT paper = c.paper, zoomPaper = -1, layout = 1, nup = c.nup;
        EXPECT_TRUE(GetCurrentPage(&dev, &paper, &zoomPaper, &layout, &nup));
        EXPECT_EQ(c.paperOut, paper) << c.what;
        EXPECT_EQ(c.paperOut, zoomPaper) << c.what;
        EXPECT_EQ(0, layout) << c.what;
        EXPECT_EQ(1, nup) << c.what;
        EXPECT_EQ(c.zoomOut, rec.ZoomOptions) << c.what;
        EXPECT_EQ(c.rotateOut, rec.Rotate180) << c.what;
    }
}

// The refinement of a user size (code 40) by its width x length: exactly
// these sizes, and none of the other exact-size matches of the paper lookup.
TEST_F(CurrentPage, UserSizeRefinementRows) {
    // Each case starts as paper 40 with zoom already on, so only the size-based refinement can
    // change the paper.
    const struct {
        SHORT width, length, paper;
    } cases[] = {
        {1760, 2501, 19},
        {2032, 2667, 8},
        {2159, 3302, 9},
        {2099, 3299, 12},
        {1949, 2699, 13},
        {1950, 2700, 13},
        {2794, 4318, 10},
        {3279, 4529, 21},
        {3280, 4530, 21},
        {3111, 4572, 20},
        {3112, 4572, 20},
        // sizes the paper lookup knows but the refinement does not
        {1397, 2159, 40},
        {1048, 2413, 40},
        {1099, 2199, 40},
        {1620, 2289, 40},
        {1140, 1619, 40},
        {1759, 2499, 40},
        {1759, 2500, 40},
        {1760, 2500, 40},
        {2100, 2970, 40},
    };
    for (const auto& c : cases) {
        DEVMODEW dm = PublicDevmode(9, c.width, c.length, 1);
        OEMDEV rec = PatternRecord();
        rec.ZoomOptions = 1;
        DEVOBJ dev = Device(&dm, &rec);
        SHORT paper = 40, zoomPaper = -1, layout = 0, nup = 1;
        EXPECT_TRUE(GetCurrentPage(&dev, &paper, &zoomPaper, &layout, &nup));
        EXPECT_EQ(paper, c.paper) << c.width << " x " << c.length;
    }
}

TEST_F(CurrentPage, TwoUpTurnsOnEveryCall) {
    DEVMODEW dm = PublicDevmode(9, 2100, 2970);
    OEMDEV rec = PatternRecord();
    rec.Rotate180 = 0;
    rec.ZoomOptions = 0;
    DEVOBJ dev = Device(&dm, &rec);
    // Each call with two-up portrait flips Rotate180 again: 1, then 0, then 1. Each call writes
    // only its enter and leave trace lines.
    for (SHORT expected : {1, 0, 1}) {
        SHORT paper = 0, zoomPaper = 0, layout = 1, nup = 2;
        vmk::testing::DebugCapture debug;
        GetCurrentPage(&dev, &paper, &zoomPaper, &layout, &nup);
        EXPECT_EQ(expected, rec.Rotate180);
        EXPECT_EQ("OEMUNI:  (GetCurrentPage)Enter GetCurrentPage \r\nOEMUNI:  (GetCurrentPage)Leave "
                  "GetCurrentPage \r\n",
                  debug.Text());
    }
}

TEST_F(CurrentPage, MissingRecordsAreSkipped) {
    SHORT paper = 40, zoomPaper = -1, layout = 1, nup = 2;
    // With a null device the call still returns TRUE and leaves paper as it was. zoomPaper copies
    // paper, layout becomes 0 and nup becomes 1.
    EXPECT_TRUE(GetCurrentPage(nullptr, &paper, &zoomPaper, &layout, &nup));
    EXPECT_EQ(40, paper);
    EXPECT_EQ(40, zoomPaper);
    EXPECT_EQ(0, layout);
    EXPECT_EQ(1, nup);
    DEVMODEW dm = PublicDevmode(9, 2794, 4318);
    DEVOBJ dev = Device(&dm, nullptr);
    // With no OEM record and null out-pointers, the user size is still refined from the DEVMODE:
    // 2794 x 4318 gives row 10.
    EXPECT_TRUE(GetCurrentPage(&dev, &paper, nullptr, nullptr, nullptr));
    EXPECT_EQ(10, paper);
}
