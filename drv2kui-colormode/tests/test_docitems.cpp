// The document items: the builder's two calls, where the advanced and the
// halftone items are found, the copies rule, every public field an item
// stands for, and the callback's reasons.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "dialog_fixture.h"
#include "docprop.h"
#include "win32/testsupport.h"

using namespace ui_test;

namespace {

// Items() builds the driver items and the parameter block, Build() makes the plug-in's two calls,
// and Callback() sends one notification to DocUICB2. heap, printer, dm and oem come from
// DialogTest.
class DocItems : public DialogTest {
protected:
    // A builder call block over driver items with these public fields.
    void Items(const std::vector<BYTE>& drvPubIds) {
        // Only cbSize and DMPubID are set on each driver item, so the cases differ in nothing but
        // their public fields.
        drv.assign(drvPubIds.size(), OPTITEM{});
        for (size_t i = 0; i < drvPubIds.size(); ++i) {
            drv[i].cbSize = sizeof(OPTITEM);
            drv[i].DMPubID = drvPubIds[i];
        }
        // The whole block is reset, so the callback, count and slot pointer from a previous Build
        // do not carry into the next case.
        cuip = OEMCUIPPARAM{};
        cuip.cbSize = sizeof cuip;
        cuip.hOEMHeap = heap;
        cuip.hPrinter = printer;
        cuip.pPublicDM = &dm;
        cuip.pOEMDM = &oem;
        cuip.pDrvOptItems = drv.data();
        cuip.cDrvOptItems = static_cast<DWORD>(drv.size());
    }
    // Both calls; the slots start as garbage.
    void Build() {
        // The first call sets cOEMOptItems. The slots are then sized to that count and filled with
        // 0xA5, so any byte the second call leaves unwritten shows up in the checks.
        ASSERT_EQ(S_OK, hrDocumentPropertyPage(&cuip));
        slots.assign(cuip.cOEMOptItems, OPTITEM{});
        std::memset(slots.data(), 0xA5, slots.size() * sizeof(OPTITEM));
        cuip.pOEMOptItems = slots.data();
        ASSERT_EQ(S_OK, hrDocumentPropertyPage(&cuip));
    }
    // Fills a CPSUICBPARAM with the reason, item list, count, current item and old selection, and
    // returns DocUICB2's answer for the fixture's block.
    LONG Callback(WORD reason, POPTITEM list, WORD count, POPTITEM cur, LONG oldSel = 0) {
        CPSUICBPARAM cb{};
        cb.cbSize = sizeof cb;
        cb.Reason = reason;
        cb.pOptItem = list;
        cb.cOptItem = count;
        cb.pCurItem = cur;
        cb.OldSel = oldSel;
        return DocUICB2(&cb, &cuip);
    }
    std::vector<OPTITEM> drv, slots;
    OEMCUIPPARAM cuip{};
};

TEST_F(DocItems, TheFirstCallAsksForSevenSlotsAndTheSecondFillsTwo) {
    ASSERT_TRUE(vmk::spool::AddForm("VMK731L Printer", "Mine", 100000, 150000, FORM_USER));
    oem.Brightness = 2;
    oem.Rotate180 = 1;
    oem.ZoomOptions = 0;
    dm.dmPaperSize = DMPAPER_B5;
    Items({1, 3, 9});
    // After the first call, only the count is set; the callback is still null and the zoom paper
    // still holds A4.
    ASSERT_EQ(S_OK, hrDocumentPropertyPage(&cuip));
    EXPECT_EQ(cuip.cOEMOptItems, 7u);
    EXPECT_EQ(cuip.OEMCUIPCallback, nullptr); // nothing else happens in the first call
    EXPECT_EQ(oem.ZoomPaperSize, DMPAPER_A4);

    // The second call installs DocUICB2, sets bit 0 of dwFlags, copies the document's B5 to the
    // zoom paper because zoom is off, and counts the one FORM_USER form added above.
    Build();
    EXPECT_EQ(cuip.OEMCUIPCallback, &DocUICB2);
    EXPECT_EQ(cuip.dwFlags & 1u, 1u);
    EXPECT_EQ(oem.ZoomPaperSize, DMPAPER_B5); // zoom off: the output paper follows the document's
    EXPECT_EQ(oem.UserFormCount, 1);

    // The brightness slot is a three-value list box. Its selection comes from oem.Brightness (2),
    // and it carries help index 1067 in a help file.
    const OPTITEM& bright = slots[OEM_ITEM_BRIGHTNESS];
    EXPECT_EQ(bright.cbSize, sizeof(OPTITEM));
    EXPECT_EQ(bright.Level, 1);
    EXPECT_EQ(bright.DMPubID, 102);
    EXPECT_EQ(bright.Flags, static_cast<DWORD>(OPTIF_CALLBACK | OPTIF_HAS_POIEXT));
    EXPECT_EQ(Text(bright.pName), u"明亮度");
    EXPECT_EQ(bright.Sel, 2);
    EXPECT_EQ(bright.HelpIndex, 1067u);
    ASSERT_NE(bright.pOptType, nullptr);
    EXPECT_EQ(bright.pOptType->Type, TVOT_LISTBOX);
    ASSERT_EQ(bright.pOptType->Count, 3);
    EXPECT_EQ(Text(bright.pOptType->pOptParam[0].pData), u"Normal");
    EXPECT_EQ(Text(bright.pOptType->pOptParam[1].pData), u"Dark");
    EXPECT_EQ(Text(bright.pOptType->pOptParam[2].pData), u"Darker");
    ASSERT_NE(bright.pOIExt, nullptr);
    EXPECT_EQ(bright.pOIExt->cbSize, sizeof(OIEXT));
    const std::u16string help = Text(bright.pOIExt->pHelpFile);
    // "\\K4XXE0HL.HLP" is 13 characters (1 + 8 + 4), so only the file name is checked, not its
    // folder.
    EXPECT_EQ(help.substr(help.size() - 13), u"\\K4XXE0HL.HLP");

    // The rotate slot is a two-state item with its own icons and Off/On texts; its selection comes
    // from oem.Rotate180 (1).
    const OPTITEM& rotate = slots[OEM_ITEM_ROTATE180];
    EXPECT_EQ(rotate.DMPubID, 109);
    EXPECT_EQ(Text(rotate.pName), u"旋转180度");
    EXPECT_EQ(rotate.Sel, 1);
    EXPECT_EQ(rotate.HelpIndex, 1074u);
    ASSERT_NE(rotate.pOptType, nullptr);
    EXPECT_EQ(rotate.pOptType->Type, TVOT_2STATES);
    ASSERT_EQ(rotate.pOptType->Count, 2);
    EXPECT_EQ(rotate.pOptType->pOptParam[0].IconID, 64023u);
    EXPECT_EQ(rotate.pOptType->pOptParam[1].IconID, 64024u);
    EXPECT_EQ(Text(rotate.pOptType->pOptParam[0].pData), u"Off");
    EXPECT_EQ(Text(rotate.pOptType->pOptParam[1].pData), u"On");

    // The other five slots are handed back zeroed but for their size.
    OPTITEM zero{};
    zero.cbSize = sizeof(OPTITEM);
    // Each slot from index 2 on must equal a zeroed item with only cbSize set, which also proves
    // the 0xA5 fill was overwritten.
    for (size_t i = 2; i < slots.size(); ++i) EXPECT_EQ(0, std::memcmp(&slots[i], &zero, sizeof zero)) << i;

    // With zoom on, the output paper stays.
    oem.ZoomOptions = 1;
    oem.ZoomPaperSize = DMPAPER_A5;
    Build();
    EXPECT_EQ(oem.ZoomPaperSize, DMPAPER_A5);
}

// opt_advanced and opt_dither take the indexes of the first and second driver items whose DMPubID
// is 0, and fall back to 5 and 8 when such items are missing. For example, {1, 0, 3, 0, 0} gives 1
// and 3, and {1, 0, 3} gives 1 and the default 8.
TEST_F(DocItems, TheAdvancedAndHalftoneItemsAreTheFirstTwoWithoutAPublicField) {
    struct Case {
        std::vector<BYTE> ids;
        int advanced, dither;
    } const cases[] = {
        {{1, 3, 9}, 5, 8},       // none: the defaults
        {{1, 0, 3}, 1, 8},       // one
        {{1, 0, 3, 0, 0}, 1, 3}, // the first two
        {{0, 0, 5}, 0, 1},       //
        {{}, 5, 8},              // no driver items at all
    };
    for (const Case& c : cases) {
        // Both are set to -1 before each case, so a value left from the previous case cannot pass.
        opt_advanced = opt_dither = -1;
        Items(c.ids);
        Build();
        EXPECT_EQ(opt_advanced, c.advanced) << c.ids.size();
        EXPECT_EQ(opt_dither, c.dither) << c.ids.size();
    }
}

TEST_F(DocItems, ItemsWithoutMemoryGoWithoutTheirTypeOrHelp) {
    Items({1});
    ASSERT_EQ(S_OK, hrDocumentPropertyPage(&cuip));
    slots.assign(cuip.cOEMOptItems, OPTITEM{});
    cuip.pOEMOptItems = slots.data();
    vmk::testing::DebugCapture debug;
    // The name, then the item's type fails; the second item is built whole.
    vmk::win32::FailNextHeapAllocs(2);
    ASSERT_EQ(S_OK, hrDocumentPropertyPage(&cuip));
    EXPECT_EQ(slots[0].pName, nullptr);
    EXPECT_EQ(slots[0].pOptType, nullptr);
    EXPECT_EQ(slots[0].Sel, oem.Brightness);
    EXPECT_NE(debug.Text().find("ERROR UI:  CreateOptType() failed to allocated memory for OPTTYPE!\r\n"),
              std::string::npos);
    EXPECT_NE(slots[1].pOptType, nullptr);

    // A type of n values, each with its size.
    debug.Clear();
    // CreateOptType allocates a type with n values, each with its size set, and returns null when
    // its allocation fails.
    POPTTYPE type = CreateOptType(heap, 3);
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->cbSize, sizeof(OPTTYPE));
    EXPECT_EQ(type->Count, 3);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(type->pOptParam[k].cbSize, sizeof(OPTPARAM));
    vmk::win32::FailNextHeapAllocs(1);
    EXPECT_EQ(CreateOptType(heap, 3), nullptr);

    // No extension can be had: no help, FALSE.
    OPTITEM item{};
    // When the extension cannot be allocated, the item is left with no help index and no
    // OPTIF_HAS_POIEXT, the call returns FALSE, and an error is traced.
    vmk::win32::FailNextHeapAllocs(1);
    EXPECT_FALSE(AddCustomUIHelp_Y5(nullptr, heap, nullptr, &item, 1067));
    EXPECT_EQ(item.HelpIndex, 0u);
    EXPECT_EQ(item.Flags & OPTIF_HAS_POIEXT, 0u);
    EXPECT_NE(debug.Text().find("ERROR UI:  AddCustomUIHelp_Y5() Error Allocation Failed.\r\n"),
              std::string::npos);
}

// In these rows, 1000 coming from 999 wraps to 1, 1 coming from 1 wraps to 999, any other value
// above 999 is cut to 999, and values from 0 to 999 otherwise stay.
TEST_F(DocItems, TheCopiesRule) {
    struct Case {
        LONG sel, oldSel, result;
    } const cases[] = {
        {1000, 999, 1},                                  // stepping up from 999 wraps
        {1000, 500, 999},                                // typed
        {5000, 1, 999},   {1001, 999, 999}, {1, 1, 999}, // a step down at the bottom
        {1, 2, 1},        {0, 0, 0},        {999, 998, 999}, {2, 1, 2},
    };
    Items({DMPUB_COPIES_COLLATE});
    for (const Case& c : cases) {
        OPTITEM copies{};
        copies.DMPubID = DMPUB_COPIES_COLLATE;
        copies.Sel = c.sel;
        // Every row answers OPTIF_CHANGED and flags the item, even when the selection stays, as 2
        // from 1 does.
        EXPECT_EQ(CPSUICB_ACTION_OPTIF_CHANGED,
                  Callback(CPSUICB_REASON_SEL_CHANGED, &copies, 1, &copies, c.oldSel));
        EXPECT_EQ(copies.Sel, c.result) << c.sel << " from " << c.oldSel;
        EXPECT_TRUE(copies.Flags & OPTIF_CHANGED);
    }
    // Other items keep what was chosen, whatever it is.
    OPTITEM paper{};
    // A paper item is not held to the copies rule: 5000 stays, even though its old selection is
    // 999.
    paper.DMPubID = DMPUB_FORMNAME;
    paper.Sel = 5000;
    Callback(CPSUICB_REASON_SEL_CHANGED, &paper, 1, &paper, 999);
    EXPECT_EQ(paper.Sel, 5000);
}

// Each public field as an item's selection leaves it in the private devmode.
TEST_F(DocItems, EveryPublicFieldOfAnItem) {
    // A row gives the public field, the selection, an optional setup of oem before applying, and
    // the check afterwards.
    struct Case {
        int dmpub;
        LONG sel;
        std::function<void(OEMDEV&)> before;
        std::function<void(const OEMDEV&, const DEVMODEW&)> check;
    };
    // A few of the mappings in these rows: orientation 0 gives 1 and anything else gives 2. Source
    // selections 0 and 1 give 0, and 3 gives 2. Paper type selections 0 to 3 give 357 to 360, and
    // 4 wraps back to 357.
    const Case cases[] = {
        {1, 0, {}, [](const OEMDEV& o, const DEVMODEW&) { EXPECT_EQ(o.Orientation, 1); }},
        {1, 1, {}, [](const OEMDEV& o, const DEVMODEW&) { EXPECT_EQ(o.Orientation, 2); }},
        {1, 2, {}, [](const OEMDEV& o, const DEVMODEW&) { EXPECT_EQ(o.Orientation, 2); }},
        {3,
         7,
         {},
         [](const OEMDEV& o, const DEVMODEW& d) {
             EXPECT_EQ(d.dmCopies, 7);
             EXPECT_EQ(o.Copies, 7);
             EXPECT_EQ(o.Collate, 1); // from the public record's dmCollate
         }},
        {4, 0, {}, [](const OEMDEV& o, const DEVMODEW&) { EXPECT_EQ(o.PaperSource, 0); }},
        {4, 1, {}, [](const OEMDEV& o, const DEVMODEW&) { EXPECT_EQ(o.PaperSource, 0); }},
        {4, 3, {}, [](const OEMDEV& o, const DEVMODEW&) { EXPECT_EQ(o.PaperSource, 2); }},
        {5, 1, [](OEMDEV& o) { o.xResolution = 0; },
         [](const OEMDEV& o, const DEVMODEW&) {
             // Resolution selection 1 sets 1200 × 1200 with xResolution 1, even though it started
             // at 0.
             EXPECT_EQ(o.xResolution, 1);
             EXPECT_EQ(o.PrintQuality, 1200);
             EXPECT_EQ(o.yResolution, 1200);
         }},
        {5, 2, [](OEMDEV& o) { o.xResolution = 1; },
         [](const OEMDEV& o, const DEVMODEW&) {
             // Selection 2 gives 1200 × 600.
             EXPECT_EQ(o.xResolution, 1); // kept from 1200 x 1200
             EXPECT_EQ(o.PrintQuality, 1200);
             EXPECT_EQ(o.yResolution, 600);
         }},
        {5, 3, [](OEMDEV& o) { o.xResolution = 1; },
         [](const OEMDEV& o, const DEVMODEW&) {
             EXPECT_EQ(o.xResolution, 1);
             EXPECT_EQ(o.PrintQuality, 300);
             EXPECT_EQ(o.yResolution, 300);
         }},
        {5, 0, [](OEMDEV& o) { o.xResolution = 1; },
         [](const OEMDEV& o, const DEVMODEW&) {
             // Selections 0 and 9 both end with xResolution 0 and print quality 600, even though
             // xResolution started at 1.
             EXPECT_EQ(o.xResolution, 0);
             EXPECT_EQ(o.PrintQuality, 600);
             EXPECT_EQ(o.yResolution, 600);
         }},
        {5, 9, [](OEMDEV& o) { o.xResolution = 1; },
         [](const OEMDEV& o, const DEVMODEW&) {
             EXPECT_EQ(o.xResolution, 0);
             EXPECT_EQ(o.PrintQuality, 600);
         }},
        {12, 0, {}, [](const OEMDEV& o, const DEVMODEW&) { EXPECT_EQ(o.PaperType, 357); }},
        {12, 1, {}, [](const OEMDEV& o, const DEVMODEW&) { EXPECT_EQ(o.PaperType, 358); }},
        {12, 2, {}, [](const OEMDEV& o, const DEVMODEW&) { EXPECT_EQ(o.PaperType, 359); }},
        {12, 3, {}, [](const OEMDEV& o, const DEVMODEW&) { EXPECT_EQ(o.PaperType, 360); }},
        {12, 4, {}, [](const OEMDEV& o, const DEVMODEW&) { EXPECT_EQ(o.PaperType, 357); }},
        {13,
         0,
         {},
         [](const OEMDEV& o, const DEVMODEW&) {
             // Halftone selection 0 gives dithering off with type 2, selection 3 gives on with
             // type 2, and selection 1 gives on with type 0.
             EXPECT_EQ(o.Dithering, 0);
             EXPECT_EQ(o.DitherType, 2);
         }},
        {13,
         3,
         {},
         [](const OEMDEV& o, const DEVMODEW&) {
             EXPECT_EQ(o.Dithering, 1);
             EXPECT_EQ(o.DitherType, 2);
         }},
        {13,
         1,
         {},
         [](const OEMDEV& o, const DEVMODEW&) {
             EXPECT_EQ(o.Dithering, 1);
             EXPECT_EQ(o.DitherType, 0);
         }},
        {16, 0, [](OEMDEV& o) { o.NupOrder = 3, o.PrintLayout = 1, o.NupPages = 2, o.NupFrame = 1; },
         [](const OEMDEV& o, const DEVMODEW&) {
             // Layout selection 0 clears all four N-up fields. Selection 3 sets three pages with a
             // frame and layout 1, and the order goes to 0.
             EXPECT_EQ(o.NupOrder, 0);
             EXPECT_EQ(o.PrintLayout, 0);
             EXPECT_EQ(o.NupPages, 0);
             EXPECT_EQ(o.NupFrame, 0);
         }},
        {16, 3, [](OEMDEV& o) { o.NupOrder = 3; },
         [](const OEMDEV& o, const DEVMODEW&) {
             EXPECT_EQ(o.NupOrder, 0);
             EXPECT_EQ(o.PrintLayout, 1);
             EXPECT_EQ(o.NupPages, 3);
             EXPECT_EQ(o.NupFrame, 1);
         }},
        {17, 1, {}, [](const OEMDEV& o, const DEVMODEW&) { EXPECT_EQ(o.PageOrder, 1); }},
        {102, 2, {}, [](const OEMDEV& o, const DEVMODEW&) { EXPECT_EQ(o.Brightness, 2); }},
        {109, 1, {}, [](const OEMDEV& o, const DEVMODEW&) { EXPECT_EQ(o.Rotate180, 1); }},
        {110, 0, [](OEMDEV& o) { o.AdvancedFlag = 0; },
         [](const OEMDEV& o, const DEVMODEW&) { EXPECT_EQ(o.AdvancedFlag, 1); }},
        {110, 1, {}, [](const OEMDEV& o, const DEVMODEW&) { EXPECT_EQ(o.AdvancedFlag, 0); }},
    };
    Items({});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.dmpub) + "/" + std::to_string(c.sel));
        // oem is saved before each row and restored after it, so no row's writes reach the next
        // one.
        OEMDEV before = oem;
        // dmCollate is set to 1 for every row, so the copies row's Collate check has a known
        // source.
        dm.dmCollate = 1;
        if (c.before) c.before(oem);
        OPTITEM item{};
        item.DMPubID = static_cast<BYTE>(c.dmpub);
        item.Sel = c.sel;
        EXPECT_TRUE(ApplyOptItem(&item, 40, &cuip));
        c.check(oem, dm);
        oem = before;
    }
    // Fields nobody keeps: colour and paper size change nothing; a selection
    // is taken by its low 16 bits.
    const OEMDEV before = oem;
    // Fields 6, 9, 2 and 7, and the unknown 99, must all leave oem equal byte for byte.
    for (int dmpub : {6, 9, 2, 7, 99}) {
        OPTITEM item{};
        item.DMPubID = static_cast<BYTE>(dmpub);
        item.Sel = 1;
        ApplyOptItem(&item, 40, &cuip);
        EXPECT_EQ(0, std::memcmp(&oem, &before, sizeof oem)) << dmpub;
    }
    OPTITEM brightness{};
    brightness.DMPubID = 102;
    // 0x10002 has low 16 bits 0x0002, so the brightness becomes 2.
    brightness.Sel = 0x10002;
    ApplyOptItem(&brightness, 40, &cuip);
    EXPECT_EQ(oem.Brightness, 2);
}

TEST_F(DocItems, AnItemWithoutAPublicFieldAtTheFoundIndexesIsTheAdvancedOrTheHalftoneItem) {
    Items({1, 0, 0});
    Build(); // opt_advanced 1, opt_dither 2
    OPTITEM none{};
    none.Sel = 1;
    oem.AdvancedFlag = 1;
    // An item with no public field at opt_advanced (1) is the advanced item, so selection 1 clears
    // the flag; at opt_dither (2) it is the halftone item.
    ApplyOptItem(&none, 1, &cuip);
    EXPECT_EQ(oem.AdvancedFlag, 0);
    none.Sel = 0;
    ApplyOptItem(&none, 2, &cuip);
    EXPECT_EQ(oem.Dithering, 0);
    EXPECT_EQ(oem.DitherType, 2);
    const OEMDEV before = oem;
    none.Sel = 1;
    ApplyOptItem(&none, 0, &cuip); // at another index it is nothing
    EXPECT_EQ(0, std::memcmp(&oem, &before, sizeof oem));
    // A missing devmode: nothing at all.
    cuip.pOEMDM = nullptr;
    OPTITEM rotate{};
    rotate.DMPubID = 109;
    rotate.Sel = 1;
    // Without a private devmode, nothing is written, yet ApplyOptItem still answers TRUE.
    EXPECT_TRUE(ApplyOptItem(&rotate, 0, &cuip));
}

TEST_F(DocItems, TheCallbacksReasons) {
    Items({DMPUB_ORIENTATION, DMPUB_COPIES_COLLATE});
    Build();
    // The tree as the universal driver builds it: its items, then the plug-in's.
    std::vector<OPTITEM> tree = drv;
    tree.insert(tree.end(), slots.begin(), slots.end());
    cuip.pDrvOptItems = tree.data();
    cuip.pOEMOptItems = tree.data() + drv.size();
    POPTITEM orient = &tree[0], copies = &tree[1], bright = &tree[2], rotate = &tree[3];
    const WORD n = static_cast<WORD>(tree.size());
    // Each selection gives a value that differs from the start: orientation 2, copies 4,
    // brightness 1, rotate 1.
    orient->Sel = 1;
    copies->Sel = 4;
    bright->Sel = 1;
    rotate->Sel = 1;

    // Only APPLYNOW and KILLACTIVE apply the items and answer ITEMS_APPLIED; the other reasons
    // listed answer NONE and leave oem as it was.
    struct Case {
        WORD reason;
        LONG action;
        bool applies;
    } const cases[] = {
        {CPSUICB_REASON_UNDO_CHANGES, CPSUICB_ACTION_NONE, false},
        {CPSUICB_REASON_OPTITEM_SETFOCUS, CPSUICB_ACTION_NONE, false},
        {CPSUICB_REASON_ABOUT, CPSUICB_ACTION_NONE, false},
        {CPSUICB_REASON_PUSHBUTTON, CPSUICB_ACTION_NONE, false},
        {CPSUICB_REASON_ITEMS_REVERTED, CPSUICB_ACTION_NONE, false},
        {CPSUICB_REASON_APPLYNOW, CPSUICB_ACTION_ITEMS_APPLIED, true},
        {CPSUICB_REASON_KILLACTIVE, CPSUICB_ACTION_ITEMS_APPLIED, true},
    };
    const OEMDEV start = oem;
    for (const Case& c : cases) {
        // oem is reset for each case, so whether a case applied the items is judged from the same
        // start.
        oem = start;
        EXPECT_EQ(c.action, Callback(c.reason, tree.data(), n, orient)) << c.reason;
        EXPECT_EQ(oem.Orientation, c.applies ? 2 : start.Orientation) << c.reason;
        EXPECT_EQ(oem.Copies, c.applies ? 4 : start.Copies) << c.reason;
        EXPECT_EQ(oem.Brightness, c.applies ? 1 : start.Brightness) << c.reason;
        EXPECT_EQ(oem.Rotate180, c.applies ? 1 : start.Rotate180) << c.reason;
    }

    // SETACTIVE applies every item, then shows the plug-in's two from the devmode.
    oem = start;
    // The changed flag is cleared first, so the check below proves SETACTIVE itself sets it.
    bright->Flags &= ~OPTIF_CHANGED;
    EXPECT_EQ(CPSUICB_ACTION_OPTIF_CHANGED, Callback(CPSUICB_REASON_SETACTIVE, tree.data(), n, orient));
    EXPECT_EQ(oem.Orientation, 2);
    EXPECT_EQ(bright->Sel, 1);
    EXPECT_TRUE(bright->Flags & OPTIF_CHANGED);
    EXPECT_TRUE(rotate->Flags & OPTIF_CHANGED);
    // ...which matters when another page changed the devmode since.
    oem.Brightness = 2;
    oem.Rotate180 = 0;
    bright->Sel = 2; // what the user sees now comes from the devmode, not the other way
    rotate->Sel = 1;
    cuip.pOEMOptItems[OEM_ITEM_BRIGHTNESS].Sel = 2;
    Callback(CPSUICB_REASON_SETACTIVE, tree.data(), n, orient);
    EXPECT_EQ(rotate->Sel, 1); // applied first: the item's On went into the devmode
    EXPECT_EQ(oem.Rotate180, 1);

    // The collate box of the copies item.
    copies->Flags = OPTIF_ECB_CHECKED;
    EXPECT_EQ(CPSUICB_ACTION_OPTIF_CHANGED, Callback(CPSUICB_REASON_ECB_CHANGED, tree.data(), n, copies));
    EXPECT_EQ(oem.Collate, 1);
    EXPECT_TRUE(copies->Flags & OPTIF_CHANGED);
    copies->Flags = 0;
    Callback(CPSUICB_REASON_ECB_CHANGED, tree.data(), n, copies);
    EXPECT_EQ(oem.Collate, 0);
    oem.Collate = 1;
    Callback(CPSUICB_REASON_ECB_CHANGED, tree.data(), n, orient); // another item's box
    EXPECT_EQ(oem.Collate, 1);
    // An unknown reason answers NONE.
    EXPECT_EQ(CPSUICB_ACTION_NONE, Callback(99, tree.data(), n, orient));
}

} // namespace
