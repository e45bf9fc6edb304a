// The universal driver's UI half opening the printing dialogs: its own items
// and printer page, the plug-in's items (the two-call builder and the
// callback) and sheet entries, and the saving of the result.
#include "unidrv/ui_sheets.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "ddi/prcomoemui.h"
#include "devmode/devmode.h"
#include "spool/winspool.h"
#include "ui/compstui.h"
#include "ui/prsht.h"
#include "ui/resource.h"
#include "win32/windows.h"

namespace vmk::unidrv {

namespace {

// Shows the document or printer property sheet through the common property sheet UI, then merges
// and stores what the user chose. ShowPrinterSheet opens the printer, reads a starting devmode,
// has the plug-in size, default and convert its private part, and publishes the Session in a
// thread-local pointer that every callback reads. DriverMaker adds either the driver's item pages
// or its printer page, followed by the plug-in's sheet entry. After OK, the items go into the
// public devmode, the plug-in merges its private part, and Save writes the whole record. The
// Closer releases the heap and the printer and clears the pointer on every return after the
// printer opens.
constexpr int kPrinterPage = 7001; // the driver's own page of the printer sheet
constexpr int kIdPrinterName = 7002;
constexpr int kIdDriverName = 7003;
constexpr int kIdPortName = 7004;
constexpr LONG kCopiesMax = 9999;
constexpr SHORT kMediaPlain = 357; // the private devmode's code of plain paper

// Registered under kPrinterPage, so the printer sheet's page finds it through MAKEINTRESOURCEW.
// The three empty labels are filled by PrinterPageProc.
const ui::ResourceRegistration kPrinterPageTemplate(ui::DialogTemplate{
    .id = kPrinterPage,
    .caption = "General",
    .cx = 250,
    .cy = 120,
    .style = WS_CHILD | WS_CAPTION | DS_SETFONT,
    .controls =
        {
            ui::LText(-1, "Printer:", 7, 9, 50, 8),
            ui::LText(kIdPrinterName, "", 60, 9, 180, 8),
            ui::LText(-1, "Driver:", 7, 23, 50, 8),
            ui::LText(kIdDriverName, "", 60, 23, 180, 8),
            ui::LText(-1, "Port:", 7, 37, 50, 8),
            ui::LText(kIdPortName, "", 60, 37, 180, 8),
        },
});

// The values of an item: texts, and what each one means in the public devmode.
struct Choice {
    const char16_t* text;
    SHORT value;
};
constexpr Choice kOrientations[] = {{u"Portrait", DMORIENT_PORTRAIT}, {u"Landscape", DMORIENT_LANDSCAPE}};
// Page order is compared with the private devmode's PageOrder, and ApplyDriverItems writes nothing
// back for it.
constexpr Choice kPageOrders[] = {{u"Front to Back", 0}, {u"Back to Front", 1}};
constexpr Choice kPagesPerSheet[] = {{u"1", 1}, {u"2", 2}, {u"4", 4}, {u"6", 6}, {u"9", 9}, {u"16", 16}};
constexpr Choice kPapers[] = {{u"A4", DMPAPER_A4},       {u"A5", DMPAPER_A5},
                              {u"B5 (JIS)", DMPAPER_B5}, {u"Letter", DMPAPER_LETTER},
                              {u"Legal", DMPAPER_LEGAL}, {u"Executive", DMPAPER_EXECUTIVE}};
constexpr Choice kAdvanced[] = {{u"Enabled", 0}, {u"Disabled", 1}};
constexpr Choice kSources[] = {{u"Automatically Select", 7}, {u"Manual Feed", 4}, {u"Tray 1", 1}};
// ApplyDriverItems writes these values into dmMediaType, while MakeDriverItems picks the row from
// the private PaperType instead.
constexpr Choice kMedia[] = {
    {u"Plain Paper", 1}, {u"Thick Paper", 2}, {u"Transparency", 3}, {u"Envelope", 4}};
// MakeDriverItems picks the row from the private Dithering and DitherType, and ApplyDriverItems
// writes nothing back for it.
constexpr Choice kHalftones[] = {
    {u"Auto Select", 0}, {u"Super Cell", 1}, {u"Dither 6x6", 2}, {u"Dither 8x8", 3}};
// PrintQuality and yResolution of each.
constexpr Choice kQualities[] = {{u"600 x 600 dots per inch", 600},
                                 {u"1200 x 1200 dots per inch", 1200},
                                 {u"1200 x 600 dots per inch", 1200},
                                 {u"300 x 300 dots per inch", 300}};
// Kept in step with kQualities by index. Rows 1 and 2 share PrintQuality 1200 and differ only
// here, so IndexOf cannot tell them apart, and the quality row is chosen by hand in
// MakeDriverItems.
constexpr SHORT kQualityY[] = {600, 1200, 600, 300};
constexpr Choice kColors[] = {{u"Monochrome", DMCOLOR_MONOCHROME}, {u"Color", DMCOLOR_COLOR}};

// Returns the first row whose value matches and falls back to row 0 for any unknown value; for
// example, an unlisted dmPaperSize shows as A4.
template <size_t N> LONG IndexOf(const Choice (&choices)[N], SHORT value) {
    for (size_t i = 0; i < N; ++i)
        if (choices[i].value == value) return static_cast<LONG>(i);
    return 0;
}

// Any negative or too-large selection maps to row 0, so the devmode always gets a listed value;
// for example, Sel 5 for kColors gives Monochrome.
template <size_t N> SHORT ValueAt(const Choice (&choices)[N], LONG sel) {
    return choices[sel >= 0 && static_cast<size_t>(sel) < N ? sel : 0].value;
}

// One open sheet: the printer, the devmodes, the items and the plug-in.
struct Session {
    UiPlugin* plugin = nullptr;
    PrinterSheet kind = PrinterSheet::kDocument;
    HANDLE printer = nullptr;
    HANDLE heap = nullptr;
    std::u16string name;
    // The public devmode without driver extra, and the plug-in's private part kept separately.
    SheetDevmode dev;
    // Passed to the plug-in's sheet entry as its lParam.
    OEMUIPSPARAM param{};
    // The plug-in's item block. It is filled twice, by the count call and then the item call, and
    // it carries the plug-in's item callback.
    OEMCUIPPARAM cuip{};
    // Parallel by index for the driver's rows: each OPTITEM points into types, and each OPTTYPE
    // points into params. Types and params therefore must not be reassigned or resized once items
    // are built. Items may grow, because the pointers to it are taken again afterwards.
    std::vector<OPTITEM> items;
    std::vector<std::vector<OPTPARAM>> params;
    std::vector<OPTTYPE> types;
    // Referenced by the copies item's pExtChkBox, so it must live as long as the session.
    EXTCHKBOX collate{};
    // Two tabs whose indices match the DlgPageIdx values 0 and 1 given to items.
    std::array<DLGPAGE, 2> pages{};
    COMPROPSHEETUI cps{};
    std::u16string title;
};
// The sheet open on this thread (one at a time, as the dialogs run modally).
thread_local Session* g_session = nullptr;

// Fills row index of params, types and items from a Choice table. The texts are borrowed from
// static tables, so nothing here is freed. Each OPTPARAM carries only a text; the value stays in
// the table and is looked up again by ValueAt.
template <size_t N>
void MakeItem(Session& s, int index, BYTE dmPubId, const char16_t* name, BYTE page, BYTE type,
              const Choice (&choices)[N], LONG sel) {
    auto& params = s.params[index];
    params.assign(N, OPTPARAM{});
    for (size_t i = 0; i < N; ++i) {
        params[i].cbSize = sizeof(OPTPARAM);
        params[i].pData = const_cast<LPWSTR>(choices[i].text);
    }
    OPTTYPE& t = s.types[index];
    t = OPTTYPE{};
    t.cbSize = sizeof t;
    t.Type = type;
    t.Count = static_cast<WORD>(N);
    t.pOptParam = params.data();
    OPTITEM& item = s.items[index];
    item = OPTITEM{};
    item.cbSize = sizeof item;
    item.Level = 1;
    item.DlgPageIdx = page;
    item.pName = const_cast<LPWSTR>(name);
    item.Sel = sel;
    item.pOptType = &t;
    item.DMPubID = dmPubId;
    item.Flags = OPTIF_CALLBACK; // the plug-in's callback follows every item
}

// The driver's items from the public devmode (and the private one for what
// only it keeps: page order, the advanced flag, the halftone).
void MakeDriverItems(Session& s) {
    const DEVMODEW& dm = s.dev.dm;
    // The private part is read only when it is at least an OEMDEV long; otherwise every
    // private-based item starts at row 0.
    const auto* oem =
        s.dev.oem.size() >= sizeof(OEMDEV) ? reinterpret_cast<const OEMDEV*>(s.dev.oem.data()) : nullptr;
    // Each build sizes the three vectors to kDriverItems, so every kItem index must be below it.
    s.items.assign(kDriverItems, OPTITEM{});
    s.params.assign(kDriverItems, {});
    s.types.assign(kDriverItems, OPTTYPE{});
    MakeItem(s, kItemOrientation, DMPUB_ORIENTATION, u"Orientation", 0, TVOT_2STATES, kOrientations,
             IndexOf(kOrientations, dm.dmOrientation));
    MakeItem(s, kItemPageOrder, DMPUB_PAGEORDER, u"Page Order", 0, TVOT_2STATES, kPageOrders,
             oem ? IndexOf(kPageOrders, oem->PageOrder) : 0);
    // NupPages picks the row only when the private PrintLayout flag is set; otherwise the item
    // shows 1 page per sheet.
    MakeItem(s, kItemPagesPerSheet, DMPUB_NUP, u"Pages per Sheet", 0, TVOT_LISTBOX, kPagesPerSheet,
             oem && oem->PrintLayout ? IndexOf(kPagesPerSheet, oem->NupPages) : 0);
    // Copies: a number 1..9999 with the collate box.
    static const Choice kCopyUnit[] = {{u"copies", 1}, {u"", kCopiesMax}};
    // For an up-down item Sel holds the count itself, not a row, so dmCopies goes straight in; a
    // zero or negative count starts at 1.
    MakeItem(s, kItemCopies, DMPUB_COPIES_COLLATE, u"Copies", 0, TVOT_UDARROW, kCopyUnit,
             dm.dmCopies > 0 ? dm.dmCopies : 1);
    // The second OPTPARAM gives the up-down range: IconID holds the low end (1) and lParam the
    // high end (9999).
    s.params[kItemCopies][1].IconID = 1;
    s.params[kItemCopies][1].lParam = kCopiesMax;
    s.collate = EXTCHKBOX{};
    s.collate.cbSize = sizeof s.collate;
    s.collate.pTitle = const_cast<LPWSTR>(u"Collate");
    s.items[kItemCopies].pExtChkBox = &s.collate;
    if (dm.dmCollate == DMCOLLATE_TRUE) s.items[kItemCopies].Flags |= OPTIF_ECB_CHECKED;
    MakeItem(s, kItemPaperSize, DMPUB_FORMNAME, u"Paper Size", 1, TVOT_LISTBOX, kPapers,
             IndexOf(kPapers, dm.dmPaperSize));
    MakeItem(s, kItemAdvanced, DMPUB_NONE, u"Advanced Printing Features", 1, TVOT_2STATES, kAdvanced,
             oem && oem->AdvancedFlag == 0 ? 1 : 0);
    MakeItem(s, kItemSource, DMPUB_DEFSOURCE, u"Paper Source", 1, TVOT_LISTBOX, kSources,
             IndexOf(kSources, dm.dmDefaultSource));
    MakeItem(s, kItemMediaType, DMPUB_MEDIATYPE, u"Media Type", 1, TVOT_LISTBOX, kMedia,
             oem && oem->PaperType > kMediaPlain ? std::min<LONG>(oem->PaperType - kMediaPlain, 3) : 0);
    MakeItem(s, kItemHalftone, DMPUB_NONE, u"Halftoning", 1, TVOT_LISTBOX, kHalftones,
             oem && oem->Dithering ? std::min<LONG>(oem->DitherType + 1, 3) : 0);
    LONG quality = 0;
    // Rows 1 and 2 share 1200, so dmYResolution separates them: 1200 with 600 vertical is row 2,
    // and any other 1200 is row 1. 300 is row 3, and anything else, 600 included, is row 0.
    if (dm.dmPrintQuality == 1200) quality = dm.dmYResolution == 600 ? 2 : 1;
    if (dm.dmPrintQuality == 300) quality = 3;
    MakeItem(s, kItemPrintQuality, DMPUB_PRINTQUALITY, u"Print Quality", 1, TVOT_LISTBOX, kQualities,
             quality);
    MakeItem(s, kItemColor, DMPUB_COLOR, u"Color", 1, TVOT_2STATES, kColors, IndexOf(kColors, dm.dmColor));
}

// The driver's items into the public devmode.
void ApplyDriverItems(Session& s) {
    DEVMODEW& dm = s.dev.dm;
    // Reads selections at the fixed driver indices only; the plug-in's rows after kDriverItems are
    // left to its callback.
    const OPTITEM* it = s.items.data();
    dm.dmOrientation = ValueAt(kOrientations, it[kItemOrientation].Sel);
    // Clamped to 1..9999 before narrowing to SHORT, so the count cannot wrap.
    dm.dmCopies = static_cast<SHORT>(std::clamp<LONG>(it[kItemCopies].Sel, 1, kCopiesMax));
    dm.dmCollate = (it[kItemCopies].Flags & OPTIF_ECB_CHECKED) ? DMCOLLATE_TRUE : DMCOLLATE_FALSE;
    dm.dmPaperSize = ValueAt(kPapers, it[kItemPaperSize].Sel);
    dm.dmDefaultSource = ValueAt(kSources, it[kItemSource].Sel);
    dm.dmMediaType = static_cast<DWORD>(ValueAt(kMedia, it[kItemMediaType].Sel));
    // Bounded to 0..3 here because kQualityY is indexed directly, without ValueAt's fallback.
    const LONG q =
        it[kItemPrintQuality].Sel >= 0 && it[kItemPrintQuality].Sel < 4 ? it[kItemPrintQuality].Sel : 0;
    dm.dmPrintQuality = ValueAt(kQualities, q);
    dm.dmYResolution = kQualityY[q];
    dm.dmColor = ValueAt(kColors, it[kItemColor].Sel);
    // ORed into the existing flags, so fields set by others stay marked.
    dm.dmFields |= DM_ORIENTATION | DM_COPIES | DM_COLLATE | DM_PAPERSIZE | DM_DEFAULTSOURCE |
                   DM_PRINTQUALITY | DM_YRESOLUTION | DM_COLOR | DM_MEDIATYPE;
}

// The common UI's callback of the item pages: the driver's items go into the
// public devmode around the plug-in's callback, which may change them.
LONG CALLBACK ItemCallback(PCPSUICBPARAM p) {
    Session* s = g_session;
    // Without an open session or a parameter block, the sheet is left unchanged.
    if (s == nullptr || p == nullptr) return CPSUICB_ACTION_NONE;
    ApplyDriverItems(*s);
    LONG action = CPSUICB_ACTION_NONE;
    // A plug-in that set no callback leaves the action at NONE; otherwise its action goes back to
    // the common UI unchanged.
    if (s->cuip.OEMCUIPCallback) action = s->cuip.OEMCUIPCallback(p, &s->cuip);
    ApplyDriverItems(*s);
    return action;
}

INT_PTR CALLBACK PrinterPageProc(HWND page, UINT msg, WPARAM, LPARAM lParam) {
    if (msg == WM_INITDIALOG) {
        const Session* s = g_session;
        if (s == nullptr) return TRUE;
        SetDlgItemTextW(page, kIdPrinterName, s->name.c_str());
        // A fixed 2048-byte buffer, so a printer whose level-2 info needs more leaves the driver
        // and port labels empty.
        BYTE info[2048];
        DWORD needed = 0;
        if (GetPrinterW(s->printer, 2, info, sizeof info, &needed)) {
            const auto* p2 = reinterpret_cast<const PRINTER_INFO_2W*>(info);
            if (p2->pDriverName) SetDlgItemTextW(page, kIdDriverName, p2->pDriverName);
            if (p2->pPortName) SetDlgItemTextW(page, kIdPortName, p2->pPortName);
        }
        return TRUE;
    }
    if (msg == WM_NOTIFY) {
        // Every notification is answered with 0, accepting page changes and OK without checks.
        SetWindowLongPtrW(page, DWLP_MSGRESULT, 0);
        return TRUE;
    }
    (void)lParam;
    return FALSE;
}

// The plug-in's sheet entry as one of the sheet's makers.
LONG CALLBACK PluginMaker(PPROPSHEETUI_INFO info, LPARAM lParam) {
    Session* s = g_session;
    if (s == nullptr || s->plugin->Object() == nullptr) return -1;
    IPrintOemUI* ui = s->plugin->Object();
    // Both sheet kinds pass info and lParam straight to the plug-in, and any failure makes this
    // maker report -1.
    const HRESULT hr = s->kind == PrinterSheet::kDocument ? ui->DocumentPropertySheets(info, lParam)
                                                          : ui->DevicePropertySheets(info, lParam);
    if (FAILED(hr)) return -1;
    // INIT: the plug-in's result is what its last page addition returned; a
    // plug-in without pages has added nothing and is left out.
    if (info->Reason == PROPSHEETUI_REASON_INIT) return info->Result ? 1 : 0;
    return 1;
}

LONG CALLBACK DriverMaker(PPROPSHEETUI_INFO info, LPARAM lParam) {
    Session* s = g_session;
    if (s == nullptr) return -1;
    switch (info->Reason) {
    case PROPSHEETUI_REASON_INIT: {
        // The document sheet adds the item sheet built in ShowPrinterSheet, with its two pages; a
        // count of zero or less fails the maker.
        if (s->kind == PrinterSheet::kDocument) {
            DWORD added = 0;
            if (info->pfnComPropSheet(info->hComPropSheet, CPSFUNC_ADD_PCOMPROPSHEETUIW,
                                      reinterpret_cast<LPARAM>(&s->cps),
                                      reinterpret_cast<LPARAM>(&added)) <= 0)
                return -1;
        } else {
            // The printer sheet adds one page from the registered template, driven by
            // PrinterPageProc.
            PROPSHEETPAGEW psp{};
            psp.dwSize = sizeof psp;
            psp.pszTemplate = MAKEINTRESOURCEW(kPrinterPage);
            psp.pfnDlgProc = &PrinterPageProc;
            if (!info->pfnComPropSheet(info->hComPropSheet, CPSFUNC_ADD_PROPSHEETPAGEW,
                                       reinterpret_cast<LPARAM>(&psp), 0))
                return -1;
        }
        // The plug-in's entry follows the driver's pages with s->param as its lParam. Its result
        // is not checked, so a plug-in that fails or adds nothing still leaves the driver's sheet.
        info->pfnComPropSheet(info->hComPropSheet, CPSFUNC_ADD_PFNPROPSHEETUIW,
                              reinterpret_cast<LPARAM>(&PluginMaker), reinterpret_cast<LPARAM>(&s->param));
        return 1;
    }
    case PROPSHEETUI_REASON_GET_INFO_HEADER:
        // The title points into the session's string, which lives until the sheet closes.
        if (auto* header = reinterpret_cast<PPROPSHEETUI_INFO_HEADER>(lParam))
            header->pTitle = s->title.c_str();
        return 1;
    // Every other reason succeeds without action.
    default:
        return 1;
    }
}

// Stores the message when error is given and returns false, so callers can return the result
// directly.
bool Fail(std::string* error, std::string text) {
    if (error) *error = std::move(text);
    return false;
}

// The public devmode (and its driver extra) a sheet starts from.
bool ReadStartDevmode(HANDLE printer, const std::u16string& name, PrinterSheet kind, std::vector<BYTE>* out,
                      std::string* error) {
    // A printer sheet starts from the printer's own devmode (level 8). When there is none, or the
    // read fails, it falls through to DocumentProperties, the only source for document sheets.
    if (kind == PrinterSheet::kPrinter) {
        DWORD needed = 0;
        // The first call only reports the size needed.
        GetPrinterW(printer, 8, nullptr, 0, &needed);
        std::vector<BYTE> info(needed ? needed : 1);
        if (needed && GetPrinterW(printer, 8, info.data(), needed, &needed)) {
            const auto* p8 = reinterpret_cast<const PRINTER_INFO_8W*>(info.data());
            if (p8->pDevMode) {
                const BYTE* b = reinterpret_cast<const BYTE*>(p8->pDevMode);
                // Copies dmSize plus dmDriverExtra bytes, so the public and private parts stay
                // together in out.
                out->assign(b, b + p8->pDevMode->dmSize + p8->pDevMode->dmDriverExtra);
                return true;
            }
        }
    }
    // DocumentPropertiesW takes a writable device name, so a copy is passed.
    std::u16string device = name;
    // With no buffers and mode 0 the call returns the full size needed; anything smaller than a
    // DEVMODEW counts as failure.
    const LONG size = DocumentPropertiesW(nullptr, printer, device.data(), nullptr, nullptr, 0);
    if (size < static_cast<LONG>(sizeof(DEVMODEW)))
        return Fail(error, "the spooler gives no devmode (error " + std::to_string(GetLastError()) + ")");
    out->assign(static_cast<size_t>(size), 0);
    if (DocumentPropertiesW(nullptr, printer, device.data(), reinterpret_cast<PDEVMODEW>(out->data()),
                            nullptr, DM_OUT_BUFFER) != IDOK)
        return Fail(error, "the spooler gives no devmode (error " + std::to_string(GetLastError()) + ")");
    return true;
}

// The devmodes of the sheet: the public part as stored, the private part the
// plug-in's defaults with a stored private part of its size converted over them.
bool MakeDevmodes(UiPlugin& plugin, HANDLE printer, const std::vector<BYTE>& stored, SheetDevmode* dev,
                  std::string* error) {
    std::memcpy(&dev->dm, stored.data(), sizeof(DEVMODEW));
    // The public part is set to this build's DEVMODEW size with no extra, since the plug-in's
    // calls take the private part separately.
    dev->dm.dmSize = sizeof(DEVMODEW);
    const WORD storedExtra = dev->dm.dmDriverExtra;
    dev->dm.dmDriverExtra = 0;
    DevModeBuffers b;
    b.printer = printer;
    b.publicIn = &dev->dm;
    // The plug-in first reports the size of its private part. Anything smaller than OEMDEV is
    // refused, because MakeDriverItems reads an OEMDEV from it.
    HRESULT hr = plugin.DevMode(OEMDM_SIZE, b);
    if (FAILED(hr) || b.bufSize < sizeof(OEMDEV))
        return Fail(error, "DevMode(size) failed with " + HResultText(hr));
    const DWORD size = b.bufSize;
    dev->oem.assign(size, 0);
    b.publicOut = &dev->dm;
    b.oemOut = dev->oem.data();
    // It then fills the buffer with its defaults; publicOut lets it write the public devmode as
    // well.
    hr = plugin.DevMode(OEMDM_DEFAULT, b);
    if (FAILED(hr)) return Fail(error, "DevMode(default) failed with " + HResultText(hr));
    // A stored private part is converted over the defaults only when its recorded size equals the
    // plug-in's size and all its bytes are present. For example, a stored extra of 0 keeps the
    // defaults.
    if (storedExtra == size && stored.size() >= sizeof(DEVMODEW) + size) {
        // Copied out so that oemIn and oemOut are distinct buffers.
        std::vector<BYTE> in(stored.begin() + sizeof(DEVMODEW), stored.begin() + sizeof(DEVMODEW) + size);
        b.oemIn = in.data();
        b.bufSize = size;
        hr = plugin.DevMode(OEMDM_CONVERT, b);
        if (FAILED(hr)) return Fail(error, "DevMode(convert) failed with " + HResultText(hr));
    }
    return true;
}

// The sheet's result, merged through the plug-in, stored for the user (level
// 9) or as the printer's own (level 8).
bool Save(Session& s, std::string* error) {
    const DWORD size = static_cast<DWORD>(s.dev.oem.size());
    // The plug-in merges into a record of its own kind (its header set).
    std::vector<BYTE> merged = s.dev.oem;
    DevModeBuffers b;
    b.printer = s.printer;
    b.publicIn = &s.dev.dm;
    b.publicOut = &s.dev.dm;
    b.oemIn = s.dev.oem.data();
    b.oemOut = merged.data();
    b.bufSize = size;
    const HRESULT hr = s.plugin->DevMode(OEMDM_MERGE, b);
    if (FAILED(hr)) return Fail(error, "DevMode(merge) failed with " + HResultText(hr));
    // The merged bytes replace the session's private part, so the result returned to the caller
    // matches what is stored.
    s.dev.oem = merged;
    // The record is the DEVMODEW followed by exactly size private bytes. For example, a 40-byte
    // private part gives dmDriverExtra 40 and a record of sizeof(DEVMODEW) + 40 bytes.
    std::vector<BYTE> whole(sizeof(DEVMODEW) + size, 0);
    DEVMODEW dm = s.dev.dm;
    dm.dmSize = sizeof(DEVMODEW);
    dm.dmDriverExtra = static_cast<WORD>(size);
    std::memcpy(whole.data(), &dm, sizeof dm);
    std::memcpy(whole.data() + sizeof dm, merged.data(), size);
    BOOL ok = FALSE;
    if (s.kind == PrinterSheet::kDocument) {
        PRINTER_INFO_9W p9{reinterpret_cast<PDEVMODEW>(whole.data())};
        ok = SetPrinterW(s.printer, 9, reinterpret_cast<LPBYTE>(&p9), 0);
    } else {
        PRINTER_INFO_8W p8{reinterpret_cast<PDEVMODEW>(whole.data())};
        ok = SetPrinterW(s.printer, 8, reinterpret_cast<LPBYTE>(&p8), 0);
    }
    if (!ok) return Fail(error, "cannot save the settings (error " + std::to_string(GetLastError()) + ")");
    return true;
}

} // namespace

LONG ShowPrinterSheet(UiPlugin& plugin, const std::u16string& printer, PrinterSheet sheet, std::string* error,
                      SheetDevmode* result) {
    // One session per thread, because the callbacks find it through g_session; a second call
    // returns without touching the first.
    if (g_session) {
        Fail(error, "a printing dialog is already open on this thread");
        return ERR_CPSUI_GETLASTERROR;
    }
    if (plugin.Object() == nullptr) {
        Fail(error, "the UI plug-in is not loaded");
        return ERR_CPSUI_GETLASTERROR;
    }
    Session s;
    s.plugin = &plugin;
    s.kind = sheet;
    s.name = printer;
    // A printer sheet asks for full access and, if refused, retries with default access; a
    // document sheet needs only use access.
    PRINTER_DEFAULTSW defaults{
        nullptr, nullptr,
        static_cast<DWORD>(sheet == PrinterSheet::kPrinter ? PRINTER_ALL_ACCESS : PRINTER_ACCESS_USE)};
    if (!OpenPrinterW(s.name.data(), &s.printer, &defaults) &&
        !(sheet == PrinterSheet::kPrinter && OpenPrinterW(s.name.data(), &s.printer, nullptr))) {
        Fail(error, "cannot open the printer (error " + std::to_string(GetLastError()) + ")");
        return ERR_CPSUI_GETLASTERROR;
    }
    // Runs on every return after the printer is open, error paths included, and clears g_session
    // so a later call can open a sheet.
    struct Closer {
        Session& s;
        ~Closer() {
            if (s.heap) HeapDestroy(s.heap);
            if (s.printer) ClosePrinter(s.printer);
            g_session = nullptr;
        }
    } closer{s};
    std::vector<BYTE> stored;
    if (!ReadStartDevmode(s.printer, s.name, sheet, &stored, error) ||
        !MakeDevmodes(plugin, s.printer, stored, &s.dev, error))
        return ERR_CPSUI_GETLASTERROR;
    // A private heap for the plug-in, destroyed together with the session.
    s.heap = HeapCreate(0, 0, 0);
    s.param.cbSize = sizeof s.param;
    s.param.hPrinter = s.printer;
    s.param.pPrinterName = s.name.data();
    s.param.hModule = plugin.Module();
    s.param.hOEMHeap = s.heap;
    s.param.pPublicDM = &s.dev.dm;
    // These pointers point into s.dev, so dev.oem must not be resized while the sheet is open.
    s.param.pOEMDM = s.dev.oem.data();
    s.title = s.name + (sheet == PrinterSheet::kDocument ? u" Printing Preferences" : u" Properties");
    // Published only once the devmodes are complete, because every callback reads the session
    // through it.
    g_session = &s;

    if (sheet == PrinterSheet::kDocument) {
        MakeDriverItems(s);
        // The plug-in's items: how many, then the items after the driver's.
        s.cuip.cbSize = sizeof s.cuip;
        s.cuip.hPrinter = s.printer;
        s.cuip.pPrinterName = s.name.data();
        s.cuip.hModule = plugin.Module();
        s.cuip.hOEMHeap = s.heap;
        s.cuip.pPublicDM = &s.dev.dm;
        s.cuip.pOEMDM = s.dev.oem.data();
        s.cuip.pDrvOptItems = s.items.data();
        s.cuip.cDrvOptItems = kDriverItems;
        IPrintOemUI* ui = plugin.Object();
        // The first call only asks how many items the plug-in has; counts of 0, or of 0x100 and
        // above, are treated as none.
        if (SUCCEEDED(ui->CommonUIProp(OEMCUIP_DOCPROP, &s.cuip)) && s.cuip.cOEMOptItems > 0 &&
            s.cuip.cOEMOptItems < 0x100) {
            // Resizing moves the items, so both pointers are taken again afterwards.
            s.items.resize(kDriverItems + s.cuip.cOEMOptItems, OPTITEM{});
            s.cuip.pDrvOptItems = s.items.data();
            s.cuip.pOEMOptItems = s.items.data() + kDriverItems;
            // If filling fails, the plug-in's rows and callback are dropped and only the driver's
            // items are shown.
            if (FAILED(ui->CommonUIProp(OEMCUIP_DOCPROP, &s.cuip))) {
                s.items.resize(kDriverItems);
                s.cuip.pOEMOptItems = nullptr;
                s.cuip.cOEMOptItems = 0;
                s.cuip.OEMCUIPCallback = nullptr;
            }
            // The plug-in's items go on the driver's second page.
            for (DWORD i = kDriverItems; i < s.items.size(); ++i) s.items[i].DlgPageIdx = 1;
        } else {
            s.cuip.cOEMOptItems = 0;
        }
        // The tab order matches DlgPageIdx: 0 is Layout and 1 is Paper/Quality.
        const char16_t* tabs[] = {u"Layout", u"Paper/Quality"};
        for (size_t i = 0; i < s.pages.size(); ++i) {
            s.pages[i] = DLGPAGE{};
            s.pages[i].cbSize = sizeof(DLGPAGE);
            s.pages[i].pTabName = const_cast<LPWSTR>(tabs[i]);
        }
        s.cps.cbSize = sizeof s.cps;
        s.cps.pfnCallBack = &ItemCallback;
        s.cps.pOptItem = s.items.data();
        // The count is taken after the plug-in's items have been added.
        s.cps.cOptItem = static_cast<WORD>(s.items.size());
        s.cps.pDlgPage = s.pages.data();
        s.cps.cDlgPage = static_cast<WORD>(s.pages.size());
        s.cps.pCallerName = s.name.data();
    }

    DWORD shown = 0;
    // Blocks while the sheet is open; DriverMaker is its only top-level maker.
    const LONG r = CommonPropertySheetUIW(nullptr, &DriverMaker, 0, &shown);
    if (r < 0) {
        Fail(error, "the sheet could not be shown (" + std::to_string(r) + ")");
        return r;
    }
    // Any non-error result other than OK, such as the user cancelling, returns CPSUI_CANCEL
    // without saving.
    if (r != CPSUI_OK) return CPSUI_CANCEL;
    // Applied once more so the last selections reach the public devmode before the merge.
    if (sheet == PrinterSheet::kDocument) ApplyDriverItems(s);
    if (!Save(s, error)) return ERR_CPSUI_GETLASTERROR;
    // The result is copied only after a successful save.
    if (result) *result = s.dev;
    return CPSUI_OK;
}

// Reads the devmode the document sheet would start from and splits it. The private part is kept
// only when oemSize is 0 or equals dmDriverExtra; otherwise out->oem stays empty.
bool ReadSavedDevmode(const std::u16string& printer, DWORD oemSize, SheetDevmode* out, std::string* error) {
    std::u16string name = printer;
    HANDLE h = nullptr;
    if (!OpenPrinterW(name.data(), &h, nullptr))
        return Fail(error, "cannot open the printer (error " + std::to_string(GetLastError()) + ")");
    std::vector<BYTE> stored;
    const bool ok = ReadStartDevmode(h, name, PrinterSheet::kDocument, &stored, error);
    ClosePrinter(h);
    if (!ok) return false;
    std::memcpy(&out->dm, stored.data(), sizeof(DEVMODEW));
    out->oem.clear();
    const size_t extra = out->dm.dmDriverExtra;
    if ((oemSize == 0 || extra == oemSize) && stored.size() >= sizeof(DEVMODEW) + extra)
        out->oem.assign(stored.begin() + sizeof(DEVMODEW), stored.begin() + sizeof(DEVMODEW) + extra);
    // Zeroed because the private part now lives in out->oem, if anywhere.
    out->dm.dmDriverExtra = 0;
    return true;
}

} // namespace vmk::unidrv
