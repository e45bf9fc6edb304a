// The class library's property sheets and pages over the Windows ones: each
// page object is attached to its window when the sheet makes it, the page
// notifications reach the page's virtual handlers, and DoModal tells which
// button ended the sheet.
#include "ui/afx_internal.h"
#include "ui/afxwin.h"
#include "ui/propsheet_internal.h"
#include "ui/wm_internal.h"

namespace {

// Returning TRUE for WM_INITDIALOG lets Windows set the default focus; FALSE for everything else
// leaves other messages to the default dialog handling, since the page object's own handling runs
// through the window it subclasses.
INT_PTR CALLBACK AfxPageDlgProc(HWND, UINT message, WPARAM, LPARAM) {
    return message == WM_INITDIALOG ? TRUE : FALSE;
}

// The page's window is the next one made: the page object takes it over from
// its first message on.
UINT CALLBACK AfxPageCallback(HWND, UINT msg, PROPSHEETPAGEA* ppsp) {
    // PSPCB_CREATE comes just before the page's dialog is made, and lParam holds the CPropertyPage
    // pointer set in the constructor; the hook subclasses the next window created. Returning 1
    // lets creation go ahead.
    if (msg == PSPCB_CREATE && ppsp && ppsp->lParam) {
        auto* page = reinterpret_cast<CPropertyPage*>(ppsp->lParam);
        vmk::ui::detail::SetCreateHook([page](HWND h) { page->SubclassWindow(h); });
    }
    return 1;
}

// The record the sheet copies: the page's m_psp with its caption as the title.
PROPSHEETPAGEA PageRecord(const CPropertyPage& page) {
    // A copy, so the caption pointer never lands in m_psp itself; pszTitle points into
    // m_strCaption, so the page and its caption must stay unchanged while the record is in use.
    PROPSHEETPAGEA rec = page.m_psp;
    rec.dwSize = sizeof rec;
    if (!page.m_strCaption.empty()) {
        rec.pszTitle = page.m_strCaption.c_str();
        rec.dwFlags |= PSP_USETITLE;
    }
    return rec;
}

} // namespace

BEGIN_MESSAGE_MAP(CPropertyPage, CDialog)
END_MESSAGE_MAP()

CPropertyPage::CPropertyPage(UINT nIDTemplate, UINT)
    : CPropertyPage(nIDTemplate, static_cast<LPCSTR>(nullptr)) {}

// PSP_USECALLBACK makes Windows call AfxPageCallback, and lParam ties the Windows page back to
// this object; the resource handle is the one current at construction.
CPropertyPage::CPropertyPage(UINT nIDTemplate, LPCSTR lpszCaption) : CDialog(nIDTemplate) {
    if (lpszCaption) m_strCaption = lpszCaption;
    m_psp.dwSize = sizeof m_psp;
    m_psp.dwFlags = PSP_USECALLBACK | PSP_HASHELP;
    m_psp.hInstance = AfxGetResourceHandle();
    m_psp.pszTemplate = MAKEINTRESOURCEA(nIDTemplate);
    m_psp.pfnDlgProc = AfxPageDlgProc;
    m_psp.lParam = reinterpret_cast<LPARAM>(this);
    m_psp.pfnCallback = AfxPageCallback;
}

CPropertyPage::~CPropertyPage() = default;

// Returning TRUE becomes 0 in WindowProc, which accepts the activation; DoModal sets
// m_bFirstSetActive back to TRUE before each run.
BOOL CPropertyPage::OnSetActive() {
    // The first activation follows OnInitDialog, which filled the controls.
    if (m_bFirstSetActive)
        m_bFirstSetActive = FALSE;
    else
        UpdateData(FALSE);
    return TRUE;
}

// A FALSE from UpdateData(TRUE) becomes TRUE in WindowProc, which keeps this page active.
BOOL CPropertyPage::OnKillActive() {
    return UpdateData(TRUE);
}

// Returning TRUE gives PSNRET_NOERROR; an override returning FALSE keeps the sheet open on this
// page.
BOOL CPropertyPage::OnApply() {
    OnOK();
    return TRUE;
}

void CPropertyPage::OnReset() {
    OnCancel();
}

// A page does not end anything: the sheet does.
void CPropertyPage::OnOK() {}
void CPropertyPage::OnCancel() {}

// TRUE lets the cancel go ahead; WindowProc turns it into FALSE, the sheet's "allow" reply.
BOOL CPropertyPage::OnQueryCancel() {
    return TRUE;
}

// 0 lets the wizard move to the previous page.
LRESULT CPropertyPage::OnWizardBack() {
    return 0;
}

// 0 lets the wizard move to the next page.
LRESULT CPropertyPage::OnWizardNext() {
    return 0;
}

BOOL CPropertyPage::OnWizardFinish() {
    return TRUE;
}

// The sheet is the page's parent; with no page window yet nothing is sent.
void CPropertyPage::SetModified(BOOL bChanged) {
    if (HWND sheet = m_hWnd ? ::GetParent(m_hWnd) : nullptr)
        ::SendMessageW(sheet, bChanged ? PSM_CHANGED : PSM_UNCHANGED, reinterpret_cast<WPARAM>(m_hWnd), 0);
}

void CPropertyPage::CancelToClose() {
    if (HWND sheet = m_hWnd ? ::GetParent(m_hWnd) : nullptr) ::SendMessageW(sheet, PSM_CANCELTOCLOSE, 0, 0);
}

// Without a window, or without a sheet, the answer is 0.
LRESULT CPropertyPage::QuerySiblings(WPARAM wParam, LPARAM lParam) {
    HWND sheet = m_hWnd ? ::GetParent(m_hWnd) : nullptr;
    return sheet ? ::SendMessageW(sheet, PSM_QUERYSIBLINGS, wParam, lParam) : 0;
}

// Only notifications from the parent sheet are handled here; WM_NOTIFY from the page's own
// controls falls through to CDialog.
LRESULT CPropertyPage::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NOTIFY && lParam) {
        const auto* hdr = reinterpret_cast<const NMHDR*>(lParam);
        if (m_hWnd && hdr->hwndFrom == ::GetParent(m_hWnd)) {
            LRESULT r = 0;
            bool handled = true;
            switch (hdr->code) {
            case PSN_SETACTIVE:
                // -1 tells the sheet not to activate this page.
                r = OnSetActive() ? 0 : -1;
                break;
            case PSN_KILLACTIVE:
                r = OnKillActive() ? FALSE : TRUE;
                break;
            case PSN_APPLY:
                r = OnApply() ? PSNRET_NOERROR : PSNRET_INVALID_NOCHANGEPAGE;
                break;
            case PSN_RESET:
                OnReset();
                break;
            case PSN_QUERYCANCEL:
                r = OnQueryCancel() ? FALSE : TRUE;
                break;
            case PSN_WIZBACK:
                r = OnWizardBack();
                break;
            case PSN_WIZNEXT:
                r = OnWizardNext();
                break;
            case PSN_WIZFINISH:
                r = OnWizardFinish() ? FALSE : TRUE;
                break;
            default:
                handled = false;
                break;
            }
            if (handled) {
                // A dialog returns notification results through DWLP_MSGRESULT, not its return
                // value; e.g. OnKillActive returning FALSE gives r = TRUE, stored here, and the
                // sheet keeps the page.
                if (m_hWnd) ::SetWindowLongPtrW(m_hWnd, DWLP_MSGRESULT, r);
                return r;
            }
        }
    }
    return CDialog::WindowProc(message, wParam, lParam);
}

// The sheet derives from CWnd; its dialog behaviour comes from the Windows property sheet it
// subclasses.
BEGIN_MESSAGE_MAP(CPropertySheet, CWnd)
END_MESSAGE_MAP()

CPropertySheet::CPropertySheet() : CPropertySheet(static_cast<LPCSTR>(nullptr)) {}

// The caption resource ID is ignored, so this sheet starts with no caption.
CPropertySheet::CPropertySheet(UINT, CWnd* pParentWnd, UINT iSelectPage)
    : CPropertySheet(static_cast<LPCSTR>(nullptr), pParentWnd, iSelectPage) {}

CPropertySheet::CPropertySheet(LPCSTR pszCaption, CWnd* pParentWnd, UINT iSelectPage)
    : m_pParentWnd(pParentWnd) {
    if (pszCaption) m_strCaption = pszCaption;
    m_psh.dwSize = sizeof m_psh;
    // PSH_PROPSHEETPAGE means the header carries an array of page records; DoModal fills it.
    m_psh.dwFlags = PSH_PROPSHEETPAGE | PSH_HASHELP;
    m_psh.hInstance = AfxGetResourceHandle();
    m_psh.nStartPage = iSelectPage;
}

CPropertySheet::~CPropertySheet() {
    // The window is destroyed only while it still exists and still maps to this object.
    if (m_hWnd && IsWindow(m_hWnd) && FromHandlePermanent(m_hWnd) == this) ::DestroyWindow(m_hWnd);
}

// Before the sheet exists a page is only queued; DoModal makes its record later. With a live sheet
// the page is created and added at once.
void CPropertySheet::AddPage(CPropertyPage* pPage) {
    if (!pPage) return;
    m_pages.push_back(pPage);
    if (m_hWnd) {
        const PROPSHEETPAGEA rec = PageRecord(*pPage);
        if (HPROPSHEETPAGE h = CreatePropertySheetPageA(&rec))
            ::SendMessageW(m_hWnd, PSM_ADDPAGE, 0, reinterpret_cast<LPARAM>(h));
    }
}

void CPropertySheet::RemovePage(CPropertyPage* pPage) {
    RemovePage(GetPageIndex(pPage));
}

void CPropertySheet::RemovePage(int nPage) {
    // m_pages keeps the sheet's order, so one index serves both PSM_REMOVEPAGE and the erase; an
    // unknown page gives -1 and is ignored here.
    if (nPage < 0 || nPage >= GetPageCount()) return;
    if (m_hWnd) ::SendMessageW(m_hWnd, PSM_REMOVEPAGE, static_cast<WPARAM>(nPage), 0);
    m_pages.erase(m_pages.begin() + nPage);
}

int CPropertySheet::GetPageCount() const {
    return static_cast<int>(m_pages.size());
}

CPropertyPage* CPropertySheet::GetPage(int nPage) const {
    return nPage >= 0 && nPage < GetPageCount() ? m_pages[static_cast<size_t>(nPage)] : nullptr;
}

int CPropertySheet::GetPageIndex(CPropertyPage* pPage) const {
    for (size_t i = 0; i < m_pages.size(); ++i)
        if (m_pages[i] == pPage) return static_cast<int>(i);
    return -1;
}

int CPropertySheet::GetActiveIndex() const {
    // Before the sheet exists, the start page stands for the active one; afterwards the current
    // page window is matched against each page's m_hWnd, giving -1 on no match.
    if (!m_hWnd) return static_cast<int>(m_psh.nStartPage);
    HWND page = reinterpret_cast<HWND>(::SendMessageW(m_hWnd, PSM_GETCURRENTPAGEHWND, 0, 0));
    for (size_t i = 0; i < m_pages.size(); ++i)
        if (page && m_pages[i]->m_hWnd == page) return static_cast<int>(i);
    return -1;
}

CPropertyPage* CPropertySheet::GetActivePage() const {
    return GetPage(GetActiveIndex());
}

// Without a window the index becomes the start page for the next DoModal.
BOOL CPropertySheet::SetActivePage(int nPage) {
    if (nPage < 0 || nPage >= GetPageCount()) return FALSE;
    if (!m_hWnd) {
        m_psh.nStartPage = static_cast<UINT>(nPage);
        return TRUE;
    }
    return ::SendMessageW(m_hWnd, PSM_SETCURSEL, static_cast<WPARAM>(nPage), 0) ? TRUE : FALSE;
}

BOOL CPropertySheet::SetActivePage(CPropertyPage* pPage) {
    return SetActivePage(GetPageIndex(pPage));
}

void CPropertySheet::SetTitle(LPCSTR lpszText, UINT nStyle) {
    m_strCaption = lpszText ? lpszText : "";
    // Only the PSH_PROPTITLE bit is taken from nStyle; the other header flags stay as they were.
    m_psh.dwFlags = (m_psh.dwFlags & ~PSH_PROPTITLE) | (nStyle & PSH_PROPTITLE);
    if (m_hWnd)
        ::SendMessageA(m_hWnd, PSM_SETTITLEA, nStyle & PSH_PROPTITLE,
                       reinterpret_cast<LPARAM>(m_strCaption.c_str()));
}

void CPropertySheet::SetWizardButtons(DWORD dwFlags) {
    if (m_hWnd) ::SendMessageW(m_hWnd, PSM_SETWIZBUTTONS, 0, static_cast<LPARAM>(dwFlags));
}

void CPropertySheet::SetFinishText(LPCSTR lpszText) {
    if (m_hWnd)
        ::SendMessageA(m_hWnd, PSM_SETFINISHTEXTA, 0, reinterpret_cast<LPARAM>(lpszText ? lpszText : ""));
}

BOOL CPropertySheet::PressButton(int nButton) {
    // TRUE means only that the message was sent, not that the button acted.
    if (!m_hWnd) return FALSE;
    ::SendMessageW(m_hWnd, PSM_PRESSBUTTON, static_cast<WPARAM>(nButton), 0);
    return TRUE;
}

void CPropertySheet::EndDialog(int nEndID) {
    if (m_hWnd) ::EndDialog(m_hWnd, nEndID);
}

BOOL CPropertySheet::OnInitDialog() {
    return TRUE;
}

LRESULT CPropertySheet::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        // Default runs first so the sheet's pages exist before OnInitDialog, whose result answers
        // WM_INITDIALOG.
        Default(); // the sheet makes and shows its first page
        return OnInitDialog();
    }
    return CWnd::WindowProc(message, wParam, lParam);
}

INT_PTR CPropertySheet::DoModal() {
    // -1 when there are no pages or the sheet is already open.
    if (m_pages.empty() || m_hWnd) return -1;
    std::vector<PROPSHEETPAGEA> records;
    for (CPropertyPage* page : m_pages) {
        records.push_back(PageRecord(*page));
        // Resetting the flag keeps the first PSN_SETACTIVE of this run from refilling controls
        // OnInitDialog just set.
        page->m_bFirstSetActive = TRUE;
    }
    PROPSHEETHEADERA header = m_psh;
    header.dwSize = sizeof header;
    header.dwFlags = (header.dwFlags | PSH_PROPSHEETPAGE) & ~PSH_MODELESS;
    header.nPages = static_cast<UINT>(records.size());
    // header.ppsp points into records, which must outlive RunSheet.
    header.ppsp = records.data();
    if (!m_strCaption.empty()) header.pszCaption = m_strCaption.c_str();
    HWND parent = nullptr;
    // An explicit parent wins even if its handle is null; otherwise the main window is used when
    // it is another, living window.
    if (m_pParentWnd) {
        parent = m_pParentWnd->m_hWnd;
    } else if (CWnd* main = AfxGetMainWnd(); main && main != this && IsWindow(main->m_hWnd)) {
        parent = main->m_hWnd;
    }
    header.hwndParent = parent;
    // The hook subclasses the sheet's own window; clearing it afterwards keeps later windows from
    // being taken by this object.
    vmk::ui::detail::SetCreateHook([this](HWND h) { SubclassWindow(h); });
    const vmk::ui::detail::SheetRun run = vmk::ui::detail::RunSheet(
        &header, true, [](MSG& m) { return vmk::ui::detail::AfxPreTranslateChain(&m) != FALSE; });
    vmk::ui::detail::SetCreateHook(nullptr);
    // A nonzero endedBy wins, then a failed run gives -1, then a positive loop value; e.g. endedBy
    // 0, result 0, loop 0 gives IDCANCEL.
    if (run.endedBy) return run.endedBy;
    if (run.result == -1) return -1;
    return run.loop > 0 ? run.loop : IDCANCEL;
}
