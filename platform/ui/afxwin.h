// MFC-style classes over the headless window manager, for the programs written
// in that style (status monitor, setup, service tools): application object,
// windows, modal and modeless dialogs with data exchange, controls, message
// maps. ANSI texts (the programs' CP936 strings) travel as std::string.
#pragma once

#include <cstring>
#include <string>

#include <vector>

#include "ui/commctrl.h"
#include "ui/prsht.h"
#include "ui/shellapi.h"
#include "ui/wingdi_dc.h"
#include "ui/winuser.h"

// These forward declarations let the signature table, the message-map macros and CWnd name these
// classes in pointer parameters before their definitions further down.
class CCmdTarget;
class CWnd;
class CDC;
class CScrollBar;
class CDataExchange;

#define afx_msg
#define AFXAPI

// Message maps: tables of handlers, searched from the most derived class up.
using AFX_PMSG = void (CCmdTarget::*)();
// Each map entry stores one of these values in nSig, so that the handler pointer, kept as a plain
// AFX_PMSG, can be cast back to its real type. Adding a signature means adding an enumerator here
// and an ON_ macro that stores that enumerator together with a pointer of exactly the listed type.
enum AfxSig : UINT_PTR {
    // Zero marks the end of a table. END_MESSAGE_MAP writes it as the last entry, with a null pfn,
    // so a search stops there.
    AfxSig_end = 0,
    AfxSig_v,       // void ()            commands and notifications, OnClose, OnDestroy, OnPaint
    AfxSig_vtimer,  // void (UINT_PTR)     OnTimer
    AfxSig_hctl,    // HBRUSH (CDC*, CWnd*, UINT)  OnCtlColor
    AfxSig_vdraw,   // void (int, LPDRAWITEMSTRUCT) OnDrawItem
    AfxSig_vsize,   // void (UINT, int, int) OnSize
    AfxSig_vsys,    // void (UINT, LPARAM)  OnSysCommand
    AfxSig_lwl,     // LRESULT (WPARAM, LPARAM) ON_MESSAGE
    AfxSig_hcur,    // HCURSOR ()          OnQueryDragIcon
    AfxSig_vshow,   // void (BOOL, UINT)   OnShowWindow
    AfxSig_vscroll, // void (UINT, UINT, CScrollBar*) OnHScroll, OnVScroll
    AfxSig_icreate, // int (LPCREATESTRUCTA) OnCreate
};

// Handlers of every signature share one slot type; the dispatcher turns the
// slot back into the handler's own type (same size, bit for bit).
template <typename To, typename From> To AfxPmfCast(From f) {
    // The build fails at this point when the two member-pointer types differ in size, which can
    // happen with some inheritance shapes on some ABIs. A silent truncation would then be a
    // compile error instead.
    static_assert(sizeof(To) == sizeof(From), "member function pointers of one layout");
    To t;
    // The source representation is copied byte for byte into a default-constructed To. Reading t
    // back through its own type gives the original pointer only when To matches the type the
    // handler was stored as.
    std::memcpy(static_cast<void*>(&t), static_cast<const void*>(&f), sizeof t);
    return t;
}

// One handler. nCode is the notification code for command entries and 0 otherwise. nID through
// nLastID is the range of control ids matched: the command macros write the same id twice, so the
// range holds one id. The other macros leave both at 0.
struct AFX_MSGMAP_ENTRY {
    UINT nMessage;
    UINT nCode;
    UINT nID;
    UINT nLastID;
    UINT_PTR nSig;
    AFX_PMSG pfn;
};

// One class's map. lpEntries points at its AfxSig_end-terminated array, and pfnGetBaseMap reaches
// the base class's map, so the maps form a chain from derived to base.
struct AFX_MSGMAP {
    const AFX_MSGMAP* (*pfnGetBaseMap)();
    const AFX_MSGMAP_ENTRY* lpEntries;
};

// The pseudo message that stands for every WM_CTLCOLOR* in a map.
#define WM_CTLCOLOR 0x0019
// These constants are the values for the UINT last argument of OnCtlColor, which tells the handler
// what kind of control is asking for a brush.
#define CTLCOLOR_MSGBOX 0
#define CTLCOLOR_EDIT 1
#define CTLCOLOR_LISTBOX 2
#define CTLCOLOR_BTN 3
#define CTLCOLOR_DLG 4
#define CTLCOLOR_SCROLLBAR 5
#define CTLCOLOR_STATIC 6

// This macro goes inside the class body. It switches access to protected, so any members written
// after it are protected unless another access specifier follows. The override requires a base
// that declares GetMessageMap virtual, as CCmdTarget does.
#define DECLARE_MESSAGE_MAP()                                                                                \
protected:                                                                                                   \
    static const AFX_MSGMAP* GetThisMessageMap();                                                            \
    const AFX_MSGMAP* GetMessageMap() const override;

// The macro defines both declared functions and opens the static entry array. The ON_ macros
// placed between BEGIN and END rely on ThisClass, and END_MESSAGE_MAP relies on TheBaseClass. The
// static_assert only compiles when both classes are complete.
#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                                               \
    const AFX_MSGMAP* theClass::GetMessageMap() const {                                                      \
        return GetThisMessageMap();                                                                          \
    }                                                                                                        \
    const AFX_MSGMAP* theClass::GetThisMessageMap() {                                                        \
        using ThisClass = theClass;                                                                          \
        using TheBaseClass = baseClass;                                                                      \
        static_assert(sizeof(ThisClass) > 0 && sizeof(TheBaseClass) > 0);                                    \
        static const AFX_MSGMAP_ENTRY _messageEntries[] = {

// The macro closes the array with the terminator and builds the function-local static map that
// links to the base class's GetThisMessageMap. That function must therefore be reachable from the
// derived class, and protected is enough. Both statics are initialised once, on the first call.
#define END_MESSAGE_MAP()                                                                                    \
    { 0, 0, 0, 0, AfxSig_end, nullptr }                                                                      \
    }                                                                                                        \
    ;                                                                                                        \
    static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, &_messageEntries[0]};            \
    return &messageMap;                                                                                      \
    }

// The static_cast checks the handler against the expected CWnd signature at compile time. A
// handler of a derived class converts because CWnd is its base. Only then are the bits stored as
// AFX_PMSG. For example, an OnTimer(UINT) where UINT_PTR is expected fails to compile.
#define AFX_PMSG_OF(type, fn) AfxPmfCast<AFX_PMSG>(static_cast<type>(fn))

// The ids are cut to 16 bits by the WORD casts, so an id of 0x10001 is stored as 1. The handler
// takes no arguments.
#define ON_COMMAND(id, memberFxn)                                                                            \
    {WM_COMMAND, 0, static_cast<WORD>(id), static_cast<WORD>(id), AfxSig_v, static_cast<AFX_PMSG>(memberFxn)},
// This entry is like ON_COMMAND, but nCode also holds the notification code, so the entry matches
// only that code coming from that control id.
#define ON_CONTROL(code, id, memberFxn)                                                                      \
    {WM_COMMAND, static_cast<WORD>(code),         static_cast<WORD>(id), static_cast<WORD>(id),              \
     AfxSig_v,   static_cast<AFX_PMSG>(memberFxn)},
// Each of these shorthands is ON_CONTROL with one fixed notification code. The handler receives
// nothing, so it reads the control's state itself, for example through GetDlgItem or
// IsDlgButtonChecked.
#define ON_BN_CLICKED(id, memberFxn) ON_CONTROL(BN_CLICKED, id, memberFxn)
#define ON_BN_DOUBLECLICKED(id, memberFxn) ON_CONTROL(BN_DOUBLECLICKED, id, memberFxn)
#define ON_EN_CHANGE(id, memberFxn) ON_CONTROL(EN_CHANGE, id, memberFxn)
#define ON_CBN_SELCHANGE(id, memberFxn) ON_CONTROL(CBN_SELCHANGE, id, memberFxn)
#define ON_CBN_SELENDOK(id, memberFxn) ON_CONTROL(CBN_SELENDOK, id, memberFxn)
#define ON_LBN_SELCHANGE(id, memberFxn) ON_CONTROL(LBN_SELCHANGE, id, memberFxn)
// The raw wParam and lParam go to the handler, and its LRESULT is the message's result. The id and
// code fields stay 0. The handler must have exactly the signature LRESULT(WPARAM, LPARAM).
#define ON_MESSAGE(message, memberFxn)                                                                       \
    {static_cast<UINT>(message),                                                                             \
     0,                                                                                                      \
     0,                                                                                                      \
     0,                                                                                                      \
     AfxSig_lwl,                                                                                             \
     AFX_PMSG_OF(LRESULT(CWnd::*)(WPARAM, LPARAM), memberFxn)},
// This macro and the ones after it name &ThisClass::On..., so they only work between
// BEGIN_MESSAGE_MAP and END_MESSAGE_MAP. If the class declares no OnTimer of its own, the entry
// binds CWnd::OnTimer, which just calls Default.
#define ON_WM_TIMER()                                                                                        \
    {WM_TIMER, 0, 0, 0, AfxSig_vtimer, AFX_PMSG_OF(void(CWnd::*)(UINT_PTR), &ThisClass::OnTimer)},
// WM_CLOSE, WM_DESTROY and WM_PAINT take the same handler shape as commands, AfxSig_v, with no
// arguments.
#define ON_WM_CLOSE() {WM_CLOSE, 0, 0, 0, AfxSig_v, AFX_PMSG_OF(void(CWnd::*)(), &ThisClass::OnClose)},
#define ON_WM_DESTROY() {WM_DESTROY, 0, 0, 0, AfxSig_v, AFX_PMSG_OF(void(CWnd::*)(), &ThisClass::OnDestroy)},
#define ON_WM_PAINT() {WM_PAINT, 0, 0, 0, AfxSig_v, AFX_PMSG_OF(void(CWnd::*)(), &ThisClass::OnPaint)},
// The entry is keyed on the WM_CTLCOLOR pseudo message rather than on a real WM_CTLCOLOR* value,
// so a single entry serves every kind of control. The kind arrives as the UINT argument, one of
// the CTLCOLOR_ values.
#define ON_WM_CTLCOLOR()                                                                                     \
    {WM_CTLCOLOR, 0,           0,                                                                            \
     0,           AfxSig_hctl, AFX_PMSG_OF(HBRUSH(CWnd::*)(CDC*, CWnd*, UINT), &ThisClass::OnCtlColor)},
// The int argument sits before the LPDRAWITEMSTRUCT, following the signature comment for
// AfxSig_vdraw.
#define ON_WM_DRAWITEM()                                                                                     \
    {WM_DRAWITEM,                                                                                            \
     0,                                                                                                      \
     0,                                                                                                      \
     0,                                                                                                      \
     AfxSig_vdraw,                                                                                           \
     AFX_PMSG_OF(void(CWnd::*)(int, LPDRAWITEMSTRUCT), &ThisClass::OnDrawItem)},
// OnSize takes (UINT, int, int), as listed for AfxSig_vsize.
#define ON_WM_SIZE()                                                                                         \
    {WM_SIZE, 0, 0, 0, AfxSig_vsize, AFX_PMSG_OF(void(CWnd::*)(UINT, int, int), &ThisClass::OnSize)},
#define ON_WM_SYSCOMMAND()                                                                                   \
    {WM_SYSCOMMAND, 0, 0, 0, AfxSig_vsys, AFX_PMSG_OF(void(CWnd::*)(UINT, LPARAM), &ThisClass::OnSysCommand)},
// The handler returns an HCURSOR.
#define ON_WM_QUERYDRAGICON()                                                                                \
    {WM_QUERYDRAGICON, 0, 0, 0, AfxSig_hcur, AFX_PMSG_OF(HCURSOR(CWnd::*)(), &ThisClass::OnQueryDragIcon)},
#define ON_WM_SHOWWINDOW()                                                                                   \
    {WM_SHOWWINDOW, 0, 0, 0, AfxSig_vshow, AFX_PMSG_OF(void(CWnd::*)(BOOL, UINT), &ThisClass::OnShowWindow)},
// The horizontal and vertical scroll entries share AfxSig_vscroll. Only the message and the bound
// member differ.
#define ON_WM_HSCROLL()                                                                                      \
    {WM_HSCROLL,                                                                                             \
     0,                                                                                                      \
     0,                                                                                                      \
     0,                                                                                                      \
     AfxSig_vscroll,                                                                                         \
     AFX_PMSG_OF(void(CWnd::*)(UINT, UINT, CScrollBar*), &ThisClass::OnHScroll)},
#define ON_WM_VSCROLL()                                                                                      \
    {WM_VSCROLL,                                                                                             \
     0,                                                                                                      \
     0,                                                                                                      \
     0,                                                                                                      \
     AfxSig_vscroll,                                                                                         \
     AFX_PMSG_OF(void(CWnd::*)(UINT, UINT, CScrollBar*), &ThisClass::OnVScroll)},
// OnCreate is the one mapped handler with an int result. On Windows, returning -1 from WM_CREATE
// stops the window from being created.
#define ON_WM_CREATE()                                                                                       \
    {WM_CREATE, 0, 0, 0, AfxSig_icreate, AFX_PMSG_OF(int(CWnd::*)(LPCREATESTRUCTA), &ThisClass::OnCreate)},

// This is the root of the message-map chain. Copying is deleted, and every class below inherits
// that, so windows and the application object are passed by pointer or reference.
class CCmdTarget {
public:
    CCmdTarget() = default;
    virtual ~CCmdTarget() = default;
    CCmdTarget(const CCmdTarget&) = delete;
    CCmdTarget& operator=(const CCmdTarget&) = delete;

protected:
    // This is the static map getter for CCmdTarget itself. The END_MESSAGE_MAP of a direct
    // subclass takes its address as the base link.
    static const AFX_MSGMAP* GetThisMessageMap();
    // Virtual dispatch returns the most derived class's map, through the override that
    // DECLARE_MESSAGE_MAP declares.
    virtual const AFX_MSGMAP* GetMessageMap() const;
};

// A device context as the painting protocol hands it out.
class CDC {
public:
    // This is a plain handle with no destructor in CDC, so a CDC never releases the handle it
    // wraps.
    HDC m_hDC = nullptr;
    CDC() = default;
    explicit CDC(HDC h) : m_hDC(h) {}
    HDC GetSafeHdc() const { return m_hDC; }
    // SetTextColor and the setters after it forward to the GDI call with m_hDC, and return that
    // call's result.
    COLORREF SetTextColor(COLORREF c) { return ::SetTextColor(m_hDC, c); }
    COLORREF SetBkColor(COLORREF c) { return ::SetBkColor(m_hDC, c); }
    int SetBkMode(int mode) { return ::SetBkMode(m_hDC, mode); }
    int GetDeviceCaps(int index) const { return ::GetDeviceCaps(m_hDC, index); }
};

// The window handle is kept in a private member, next to the PAINTSTRUCT, so the destructor works
// on the same window that the constructor was given.
class CPaintDC : public CDC {
public:
    explicit CPaintDC(CWnd* wnd);
    ~CPaintDC();
    PAINTSTRUCT m_ps{};

private:
    HWND m_hWnd;
};

class CWnd : public CCmdTarget {
public:
    // This is public and may be null. Every forwarding member below passes it to the API
    // unchecked.
    HWND m_hWnd = nullptr;

    CWnd() = default;
    ~CWnd() override;

    static CWnd* FromHandle(HWND h);          // a wrapper that lives as long as the window
    static CWnd* FromHandlePermanent(HWND h); // an object attached to the window, or nullptr
    // Attach, Detach, SubclassWindow and UnsubclassWindow tie this object to an existing handle
    // and untie it again.
    BOOL Attach(HWND h);
    HWND Detach();
    BOOL SubclassWindow(HWND h);
    BOOL SubclassDlgItem(UINT id, CWnd* parent);
    HWND UnsubclassWindow();
    HWND GetSafeHwnd() const { return m_hWnd; }
    // The implicit conversion lets a CWnd be passed wherever an HWND is expected.
    operator HWND() const { return m_hWnd; }

    CWnd* GetDlgItem(int id) const;
    int GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }
    // The parent is wrapped through FromHandle, so the returned object belongs to the parent
    // window, not to the caller.
    CWnd* GetParent() const { return FromHandle(::GetParent(m_hWnd)); }
    void SetWindowText(LPCSTR text) { ::SetWindowTextA(m_hWnd, text); }
    int GetWindowText(LPSTR buf, int max) const { return ::GetWindowTextA(m_hWnd, buf, max); }
    void GetWindowText(std::string& text) const;
    int GetWindowTextLength() const { return ::GetWindowTextLengthA(m_hWnd); }
    void SetDlgItemText(int id, LPCSTR text) { ::SetDlgItemTextA(m_hWnd, id, text); }
    // The UINT count from the API is returned as an int.
    int GetDlgItemText(int id, LPSTR buf, int max) const {
        return static_cast<int>(::GetDlgItemTextA(m_hWnd, id, buf, max));
    }
    int GetDlgItemText(int id, std::string& text) const;
    // With bSigned TRUE the value is shown as signed, so passing static_cast<UINT>(-5) displays
    // "-5".
    void SetDlgItemInt(int id, UINT value, BOOL bSigned = TRUE) {
        ::SetDlgItemInt(m_hWnd, id, value, bSigned);
    }
    // When ok is null, a text that fails to parse cannot be told apart from a real 0.
    UINT GetDlgItemInt(int id, BOOL* ok = nullptr, BOOL bSigned = TRUE) const {
        return ::GetDlgItemInt(m_hWnd, id, ok, bSigned);
    }
    void CheckDlgButton(int id, UINT check) { ::CheckDlgButton(m_hWnd, id, check); }
    UINT IsDlgButtonChecked(int id) const { return ::IsDlgButtonChecked(m_hWnd, id); }
    // This checks the button check and clears every other button in the range first through last.
    void CheckRadioButton(int first, int last, int check) { ::CheckRadioButton(m_hWnd, first, last, check); }
    LRESULT SendDlgItemMessage(int id, UINT msg, WPARAM wp = 0, LPARAM lp = 0) {
        return ::SendDlgItemMessageA(m_hWnd, id, msg, wp, lp);
    }

    BOOL ShowWindow(int cmd) { return ::ShowWindow(m_hWnd, cmd); }
    BOOL EnableWindow(BOOL enable = TRUE) { return ::EnableWindow(m_hWnd, enable); }
    BOOL IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
    BOOL IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }
    BOOL IsIconic() const { return ::IsIconic(m_hWnd); }
    BOOL SetWindowPos(const CWnd* insertAfter, int x, int y, int cx, int cy, UINT flags);
    void MoveWindow(int x, int y, int cx, int cy, BOOL repaint = TRUE) {
        ::MoveWindow(m_hWnd, x, y, cx, cy, repaint);
    }
    // The rectangle's right and bottom become a width and a height. For example, {10, 20, 110, 70}
    // moves the window to x 10, y 20 with cx 100 and cy 50.
    void MoveWindow(LPCRECT r, BOOL repaint = TRUE) {
        ::MoveWindow(m_hWnd, r->left, r->top, r->right - r->left, r->bottom - r->top, repaint);
    }
    void GetWindowRect(LPRECT r) const { ::GetWindowRect(m_hWnd, r); }
    void GetClientRect(LPRECT r) const { ::GetClientRect(m_hWnd, r); }
    void ClientToScreen(LPPOINT p) const { ::ClientToScreen(m_hWnd, p); }
    void ScreenToClient(LPPOINT p) const { ::ScreenToClient(m_hWnd, p); }
    // With a null proc, each expiry arrives as WM_TIMER for this window, which is what an
    // ON_WM_TIMER handler receives together with the id.
    UINT_PTR SetTimer(UINT_PTR id, UINT elapse, TIMERPROC proc = nullptr) {
        return ::SetTimer(m_hWnd, id, elapse, proc);
    }
    BOOL KillTimer(UINT_PTR id) { return ::KillTimer(m_hWnd, id); }
    LRESULT SendMessage(UINT msg, WPARAM wp = 0, LPARAM lp = 0) {
        return ::SendMessageA(m_hWnd, msg, wp, lp);
    }
    BOOL PostMessage(UINT msg, WPARAM wp = 0, LPARAM lp = 0) { return ::PostMessageA(m_hWnd, msg, wp, lp); }
    // ICON_BIG or ICON_SMALL is chosen from big, and the icon previously set for that size is
    // returned.
    HICON SetIcon(HICON icon, BOOL big) {
        return reinterpret_cast<HICON>(
            SendMessage(WM_SETICON, big ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(icon)));
    }
    // A null rectangle invalidates the whole client area.
    void Invalidate(BOOL erase = TRUE) { ::InvalidateRect(m_hWnd, nullptr, erase); }
    void UpdateWindow() { ::UpdateWindow(m_hWnd); }
    BOOL SetForegroundWindow() { return ::SetForegroundWindow(m_hWnd); }
    // The window that had the focus before is returned, wrapped through FromHandle.
    CWnd* SetFocus() { return FromHandle(::SetFocus(m_hWnd)); }
    int MessageBox(LPCSTR text, LPCSTR caption = nullptr, UINT type = MB_OK);
    virtual BOOL DestroyWindow();

    // TRUE reads the controls into the members, and FALSE writes the members into the controls.
    // Both directions go through DoDataExchange. The result is FALSE once the exchange calls Fail.
    BOOL UpdateData(BOOL bSaveAndValidate = TRUE);
    // The default body is empty, so UpdateData exchanges nothing for a class that does not
    // override it.
    virtual void DoDataExchange(CDataExchange*) {}
    // The default returns FALSE, claiming no message.
    virtual BOOL PreTranslateMessage(MSG*) { return FALSE; }
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual void PostNcDestroy() {}
    // Default has no parameters. The base handlers below drop their own arguments and call it, so
    // it works from the message currently being handled.
    LRESULT Default();

    // These four objects are built with the protected HWND constructor and are meant for the
    // insertAfter parameter of SetWindowPos.
    static const CWnd wndTop;
    static const CWnd wndBottom;
    static const CWnd wndTopMost;
    static const CWnd wndNoTopMost;

    // The base handling of the mapped messages: the window's default.
    afx_msg void OnTimer(UINT_PTR) { Default(); }
    afx_msg void OnClose() { Default(); }
    afx_msg void OnDestroy() { Default(); }
    afx_msg void OnPaint() { Default(); }
    // The LRESULT from Default is handed back as the brush. A derived handler can therefore call
    // this version for the default brush and change only the DC's colours.
    afx_msg HBRUSH OnCtlColor(CDC*, CWnd*, UINT) { return reinterpret_cast<HBRUSH>(Default()); }
    afx_msg void OnDrawItem(int, LPDRAWITEMSTRUCT) { Default(); }
    afx_msg void OnSize(UINT, int, int) { Default(); }
    afx_msg void OnSysCommand(UINT, LPARAM) { Default(); }
    afx_msg HCURSOR OnQueryDragIcon() { return reinterpret_cast<HCURSOR>(Default()); }
    afx_msg void OnShowWindow(BOOL, UINT) { Default(); }
    afx_msg void OnHScroll(UINT, UINT, CScrollBar*) { Default(); }
    afx_msg void OnVScroll(UINT, UINT, CScrollBar*) { Default(); }
    // The window's default result is narrowed to int.
    afx_msg int OnCreate(LPCREATESTRUCTA) { return static_cast<int>(Default()); }

    // The message routing of the class library (used by its window procedure).
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    // The id and code are the values that the nID range and nCode of the command entries describe.
    BOOL OnCmdMsg(UINT id, UINT code);

protected:
    // This constructor only serves the four special objects above. No window is attached to them.
    explicit CWnd(HWND special) : m_hWnd(special) {}
    bool m_bOwnsWindow = false; // made by Create: destroyed with the object
    // The friend declaration gives AfxWndProc access to the protected members, such as
    // m_bOwnsWindow.
    friend LRESULT CALLBACK AfxWndProc(HWND, UINT, WPARAM, LPARAM);
};

LRESULT CALLBACK AfxWndProc(HWND h, UINT msg, WPARAM wp, LPARAM lp);

// This is a dialog built from a resource template, either modal through DoModal or modeless
// through Create.
class CDialog : public CWnd {
public:
    CDialog() = default;
    // The template id and parent are stored for a later DoModal. A default-constructed dialog has
    // template 0 until Create is given one.
    explicit CDialog(UINT nIDTemplate, CWnd* pParentWnd = nullptr)
        : m_nIDTemplate(nIDTemplate), m_pParentWnd(pParentWnd) {}
    ~CDialog() override;

    virtual INT_PTR DoModal();
    BOOL Create(UINT nIDTemplate, CWnd* pParentWnd = nullptr); // modeless
    virtual BOOL OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();
    // ::EndDialog on this window ends a modal dialog with nResult as its result.
    void EndDialog(int nResult) { ::EndDialog(m_hWnd, nResult); }

    UINT m_nIDTemplate = 0;
    UINT m_nIDHelp = 0;
    // The parent is only pointed to, and may be null.
    CWnd* m_pParentWnd = nullptr;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    // The macro sits last in the class, so it leaves nothing after it protected by accident.
    DECLARE_MESSAGE_MAP()
};

// This forward declaration is needed for the friend declaration inside CPropertyPage.
class CPropertySheet;

// A page of a property sheet, from a dialog template. The sheet sends the
// page notifications to the virtual handlers below; DDX runs as in a dialog
// (OnInitDialog fills the controls, every later activation fills them again,
// leaving the page reads them back).
class CPropertyPage : public CDialog {
public:
    // With nIDCaption 0 the caption comes from the template, as the note on m_strCaption
    // describes. The second constructor takes the caption text directly.
    explicit CPropertyPage(UINT nIDTemplate, UINT nIDCaption = 0);
    CPropertyPage(UINT nIDTemplate, LPCSTR lpszCaption);
    ~CPropertyPage() override;

    PROPSHEETPAGEA m_psp{};   // what the sheet makes the page from
    std::string m_strCaption; // the tab's title (ANSI); the template's caption when empty

    // These virtual handlers are where the sheet delivers its page notifications, as the class
    // comment describes.
    virtual BOOL OnSetActive();
    virtual BOOL OnKillActive();
    virtual BOOL OnApply();
    virtual void OnReset();
    void OnOK() override;
    void OnCancel() override;
    virtual BOOL OnQueryCancel();
    virtual LRESULT OnWizardBack();
    virtual LRESULT OnWizardNext();
    virtual BOOL OnWizardFinish();

    // bChanged defaults to TRUE, so SetModified() with no argument marks the page as changed.
    void SetModified(BOOL bChanged = TRUE);
    void CancelToClose();
    LRESULT QuerySiblings(WPARAM wParam, LPARAM lParam);

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    // The flag starts TRUE, so the page's first activation can be told apart from the later ones
    // that refill the controls.
    BOOL m_bFirstSetActive = TRUE;
    // The friend declaration lets CPropertySheet reach the protected flag and WindowProc.
    friend class CPropertySheet;
    DECLARE_MESSAGE_MAP()
};

// A property sheet (or, with SetWizardMode, a wizard) of CPropertyPage
// objects; DoModal ends with IDOK, IDCANCEL or ID_WIZFINISH (-1 when the
// sheet cannot be made, or nothing can ever arrive).
class CPropertySheet : public CWnd {
public:
    CPropertySheet();
    // iSelectPage is the page the sheet starts on, and it defaults to the first.
    explicit CPropertySheet(LPCSTR pszCaption, CWnd* pParentWnd = nullptr, UINT iSelectPage = 0);
    explicit CPropertySheet(UINT nIDCaption, CWnd* pParentWnd = nullptr, UINT iSelectPage = 0);
    ~CPropertySheet() override;

    PROPSHEETHEADERA m_psh{}; // the caption, flags, icon and start page of the next DoModal
    // The parent is only pointed to, and may be null.
    CWnd* m_pParentWnd = nullptr;

    // Pages are held by pointer in m_pages, so a page object must stay alive while the sheet uses
    // it.
    void AddPage(CPropertyPage* pPage);
    void RemovePage(CPropertyPage* pPage);
    void RemovePage(int nPage);
    int GetPageCount() const;
    CPropertyPage* GetPage(int nPage) const;
    CPropertyPage* GetActivePage() const;
    int GetActiveIndex() const;
    int GetPageIndex(CPropertyPage* pPage) const;
    BOOL SetActivePage(int nPage);
    BOOL SetActivePage(CPropertyPage* pPage);
    void SetTitle(LPCSTR lpszText, UINT nStyle = 0);
    // This only ORs PSH_WIZARD into m_psh, so it takes effect at the next DoModal. Nothing here
    // clears the flag again.
    void SetWizardMode() { m_psh.dwFlags |= PSH_WIZARD; }
    // The result is read from the same flag in m_psh, so it reports the mode that the next DoModal
    // will use.
    BOOL IsWizard() const { return (m_psh.dwFlags & PSH_WIZARD) != 0; }
    void SetWizardButtons(DWORD dwFlags);
    void SetFinishText(LPCSTR lpszText);
    BOOL PressButton(int nButton);
    // EndDialog takes IDOK, IDCANCEL or ID_WIZFINISH, the values DoModal can end with according to
    // the class comment.
    void EndDialog(int nEndID);

    virtual INT_PTR DoModal();
    virtual BOOL OnInitDialog();

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    // The sheet holds pointers to its pages, not copies of them.
    std::vector<CPropertyPage*> m_pages;
    std::string m_strCaption;
    DECLARE_MESSAGE_MAP()
};

// One CDataExchange carries one UpdateData pass to DoDataExchange and the DDX_ and DDV_ functions
// it calls.
class CDataExchange {
public:
    CDataExchange(CWnd* dlg, BOOL save) : m_bSaveAndValidate(save), m_pDlgWnd(dlg) {}
    // TRUE means reading controls into members, and FALSE means filling the controls from the
    // members.
    BOOL m_bSaveAndValidate;
    CWnd* m_pDlgWnd;
    HWND m_hWndLastControl = nullptr;
    // The flag starts false. Fail is how a DDX or DDV step ends the exchange, and UpdateData then
    // returns FALSE.
    bool m_bFail = false;
    HWND PrepareCtrl(int id);
    void Fail(); // the exchange stops being valid; UpdateData returns FALSE
};

// Each overload moves the control's text one way, chosen by m_bSaveAndValidate. The numeric
// overloads convert between the text and the value.
void AFXAPI DDX_Text(CDataExchange* pDX, int id, std::string& value);
void AFXAPI DDX_Text(CDataExchange* pDX, int id, int& value);
void AFXAPI DDX_Text(CDataExchange* pDX, int id, UINT& value);
void AFXAPI DDX_Text(CDataExchange* pDX, int id, long& value);
void AFXAPI DDX_Text(CDataExchange* pDX, int id, double& value);
void AFXAPI DDX_Check(CDataExchange* pDX, int id, int& value);
// The value is an int, so the button's state is exchanged as a number rather than as a bool.
void AFXAPI DDX_Radio(CDataExchange* pDX, int id, int& value);
void AFXAPI DDX_CBIndex(CDataExchange* pDX, int id, int& index);
void AFXAPI DDX_LBIndex(CDataExchange* pDX, int id, int& index);
// DDX_Control binds the control object to the dialog item with that id.
void AFXAPI DDX_Control(CDataExchange* pDX, int id, CWnd& control);
// A DDV check compares a value against minVal and maxVal.
void AFXAPI DDV_MinMaxInt(CDataExchange* pDX, int value, int minVal, int maxVal);

class CButton : public CWnd {
public:
    // BM_GETCHECK returns the button's state, so for a check box it answers whether the box is
    // checked.
    int GetCheck() const { return static_cast<int>(::SendMessageA(m_hWnd, BM_GETCHECK, 0, 0)); }
    void SetCheck(int check) { ::SendMessageA(m_hWnd, BM_SETCHECK, static_cast<WPARAM>(check), 0); }
    UINT GetState() const { return static_cast<UINT>(::SendMessageA(m_hWnd, BM_GETSTATE, 0, 0)); }
    void SetButtonStyle(UINT style, BOOL redraw = TRUE) {
        ::SendMessageA(m_hWnd, BM_SETSTYLE, style, redraw);
    }
    // The icon travels in lParam, with IMAGE_ICON in wParam, and the image previously set is
    // returned.
    HICON SetIcon(HICON icon) {
        return reinterpret_cast<HICON>(
            ::SendMessageA(m_hWnd, BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(icon)));
    }
    HBITMAP SetBitmap(HBITMAP bmp) {
        return reinterpret_cast<HBITMAP>(
            ::SendMessageA(m_hWnd, BM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bmp)));
    }
};

class CStatic : public CWnd {
public:
    // STM_SETICON takes the icon in wParam, unlike STM_SETIMAGE and BM_SETIMAGE, which take the
    // image in lParam.
    HICON SetIcon(HICON icon) {
        return reinterpret_cast<HICON>(
            ::SendMessageA(m_hWnd, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0));
    }
    HICON GetIcon() const { return reinterpret_cast<HICON>(::SendMessageA(m_hWnd, STM_GETICON, 0, 0)); }
    HBITMAP SetBitmap(HBITMAP bmp) {
        return reinterpret_cast<HBITMAP>(
            ::SendMessageA(m_hWnd, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bmp)));
    }
};

class CEdit : public CWnd {
public:
    // On Windows, EM_LIMITTEXT with 0 sets the largest limit the edit control allows, which is why
    // 0 is the default.
    void LimitText(int n = 0) { ::SendMessageA(m_hWnd, EM_LIMITTEXT, static_cast<WPARAM>(n), 0); }
    // A start of 0 and an end of -1 selects all of the text.
    void SetSel(int start, int end) { ::SendMessageA(m_hWnd, EM_SETSEL, static_cast<WPARAM>(start), end); }
    // With nothing selected, the text is inserted at the caret.
    void ReplaceSel(LPCSTR text) { ::SendMessageA(m_hWnd, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(text)); }
    BOOL SetReadOnly(BOOL on = TRUE) {
        return static_cast<BOOL>(::SendMessageA(m_hWnd, EM_SETREADONLY, on, 0));
    }
};

class CComboBox : public CWnd {
public:
    // The index where the string landed is returned. A sorted combo box inserts in sort order, so
    // that index need not be the last.
    int AddString(LPCSTR s) {
        return static_cast<int>(::SendMessageA(m_hWnd, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s)));
    }
    int InsertString(int i, LPCSTR s) {
        return static_cast<int>(
            ::SendMessageA(m_hWnd, CB_INSERTSTRING, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(s)));
    }
    // The count of items left is returned.
    int DeleteString(UINT i) { return static_cast<int>(::SendMessageA(m_hWnd, CB_DELETESTRING, i, 0)); }
    void ResetContent() { ::SendMessageA(m_hWnd, CB_RESETCONTENT, 0, 0); }
    int GetCount() const { return static_cast<int>(::SendMessageA(m_hWnd, CB_GETCOUNT, 0, 0)); }
    // CB_ERR (-1) is returned when no item is selected.
    int GetCurSel() const { return static_cast<int>(::SendMessageA(m_hWnd, CB_GETCURSEL, 0, 0)); }
    int SetCurSel(int i) {
        return static_cast<int>(::SendMessageA(m_hWnd, CB_SETCURSEL, static_cast<WPARAM>(i), 0));
    }
    // The length excludes the terminator. GetLBText can size its string from this value.
    int GetLBTextLen(int i) const {
        return static_cast<int>(::SendMessageA(m_hWnd, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0));
    }
    void GetLBText(int i, std::string& s) const;
    // Each item carries one DWORD_PTR, which is kept as long as the item stays in the list.
    int SetItemData(int i, DWORD_PTR d) {
        return static_cast<int>(
            ::SendMessageA(m_hWnd, CB_SETITEMDATA, static_cast<WPARAM>(i), static_cast<LPARAM>(d)));
    }
    DWORD_PTR GetItemData(int i) const {
        return static_cast<DWORD_PTR>(::SendMessageA(m_hWnd, CB_GETITEMDATA, static_cast<WPARAM>(i), 0));
    }
    // The search starts after start and wraps around the list. A start of -1 searches from the
    // top.
    int FindStringExact(int start, LPCSTR s) const {
        return static_cast<int>(::SendMessageA(m_hWnd, CB_FINDSTRINGEXACT, static_cast<WPARAM>(start),
                                               reinterpret_cast<LPARAM>(s)));
    }
    // The first item that starts with s is selected, searching after start as FindStringExact
    // does.
    int SelectString(int start, LPCSTR s) {
        return static_cast<int>(
            ::SendMessageA(m_hWnd, CB_SELECTSTRING, static_cast<WPARAM>(start), reinterpret_cast<LPARAM>(s)));
    }
};

class CListBox : public CWnd {
public:
    // The list box mirrors CComboBox with the LB_ messages, and returns indexes in the same way.
    int AddString(LPCSTR s) {
        return static_cast<int>(::SendMessageA(m_hWnd, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s)));
    }
    int InsertString(int i, LPCSTR s) {
        return static_cast<int>(
            ::SendMessageA(m_hWnd, LB_INSERTSTRING, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(s)));
    }
    int DeleteString(UINT i) { return static_cast<int>(::SendMessageA(m_hWnd, LB_DELETESTRING, i, 0)); }
    void ResetContent() { ::SendMessageA(m_hWnd, LB_RESETCONTENT, 0, 0); }
    int GetCount() const { return static_cast<int>(::SendMessageA(m_hWnd, LB_GETCOUNT, 0, 0)); }
    int GetCurSel() const { return static_cast<int>(::SendMessageA(m_hWnd, LB_GETCURSEL, 0, 0)); }
    int SetCurSel(int i) {
        return static_cast<int>(::SendMessageA(m_hWnd, LB_SETCURSEL, static_cast<WPARAM>(i), 0));
    }
    void GetText(int i, std::string& s) const;
    int SetItemData(int i, DWORD_PTR d) {
        return static_cast<int>(
            ::SendMessageA(m_hWnd, LB_SETITEMDATA, static_cast<WPARAM>(i), static_cast<LPARAM>(d)));
    }
    DWORD_PTR GetItemData(int i) const {
        return static_cast<DWORD_PTR>(::SendMessageA(m_hWnd, LB_GETITEMDATA, static_cast<WPARAM>(i), 0));
    }
};

class CScrollBar : public CWnd {
public:
    // SB_CTL addresses this window as the scroll bar control itself, not as a window's built-in
    // scroll bar.
    int SetScrollPos(int pos, BOOL redraw = TRUE) { return ::SetScrollPos(m_hWnd, SB_CTL, pos, redraw); }
    int GetScrollPos() const { return ::GetScrollPos(m_hWnd, SB_CTL); }
    void SetScrollRange(int minPos, int maxPos, BOOL redraw = TRUE) {
        ::SetScrollRange(m_hWnd, SB_CTL, minPos, maxPos, redraw);
    }
    void GetScrollRange(int* minPos, int* maxPos) const { ::GetScrollRange(m_hWnd, SB_CTL, minPos, maxPos); }
    // The API's result is not used, and TRUE is always returned.
    BOOL SetScrollInfo(LPSCROLLINFO info, BOOL redraw = TRUE) {
        ::SetScrollInfo(m_hWnd, SB_CTL, info, redraw);
        return TRUE;
    }
    // cbSize and fMask are filled in here, so the caller only provides the structure. SIF_ALL asks
    // for every field.
    BOOL GetScrollInfo(LPSCROLLINFO info, UINT mask = SIF_ALL) {
        info->cbSize = sizeof(SCROLLINFO);
        info->fMask = mask;
        return ::GetScrollInfo(m_hWnd, SB_CTL, info);
    }
};

class CSpinButtonCtrl : public CWnd {
public:
    // UDM_SETRANGE wants the upper limit in the low word and the lower limit in the high word.
    // SetRange(0, 100) therefore sends lParam 0x00000064.
    void SetRange(short lower, short upper) {
        ::SendMessageA(m_hWnd, UDM_SETRANGE, 0, MAKELPARAM(upper, lower));
    }
    void SetRange32(int lower, int upper) {
        ::SendMessageA(m_hWnd, UDM_SETRANGE32, static_cast<WPARAM>(lower), upper);
    }
    // The two limits come back packed in one DWORD, in UDM_GETRANGE's order.
    DWORD GetRange() const { return static_cast<DWORD>(::SendMessageA(m_hWnd, UDM_GETRANGE, 0, 0)); }
    void GetRange32(int& lower, int& upper) const {
        ::SendMessageA(m_hWnd, UDM_GETRANGE32, reinterpret_cast<WPARAM>(&lower),
                       reinterpret_cast<LPARAM>(&upper));
    }
    // The position goes in the low word of lParam. The previous position comes back in the low
    // word, and the short cast restores its sign, so 0xFFFF becomes -1.
    int SetPos(int pos) {
        return static_cast<short>(LOWORD(::SendMessageA(m_hWnd, UDM_SETPOS, 0, MAKELPARAM(pos, 0))));
    }
    // The position is in the low word. UDM_GETPOS signals an error in the high word, which this
    // value carries through.
    int GetPos() const { return static_cast<int>(::SendMessageA(m_hWnd, UDM_GETPOS, 0, 0)); }
    int SetPos32(int pos) { return static_cast<int>(::SendMessageA(m_hWnd, UDM_SETPOS32, 0, pos)); }
    // error may be null. When it is given, it receives whether the position could be read.
    int GetPos32(LPBOOL error = nullptr) const {
        return static_cast<int>(::SendMessageA(m_hWnd, UDM_GETPOS32, 0, reinterpret_cast<LPARAM>(error)));
    }
    // Passing null clears the buddy. The previous buddy comes back wrapped through FromHandle.
    CWnd* SetBuddy(CWnd* buddy) {
        return FromHandle(reinterpret_cast<HWND>(::SendMessageA(
            m_hWnd, UDM_SETBUDDY, reinterpret_cast<WPARAM>(buddy ? buddy->m_hWnd : nullptr), 0)));
    }
    CWnd* GetBuddy() const {
        return FromHandle(reinterpret_cast<HWND>(::SendMessageA(m_hWnd, UDM_GETBUDDY, 0, 0)));
    }
};

class CProgressCtrl : public CWnd {
public:
    // PBM_SETRANGE takes the low limit in the low word and the high limit in the high word, the
    // reverse of UDM_SETRANGE. SetRange(0, 100) therefore sends 0x00640000.
    void SetRange(short lower, short upper) {
        ::SendMessageA(m_hWnd, PBM_SETRANGE, 0, MAKELPARAM(lower, upper));
    }
    void SetRange32(int lower, int upper) {
        ::SendMessageA(m_hWnd, PBM_SETRANGE32, static_cast<WPARAM>(lower), upper);
    }
    // Both limits are read from the PBRANGE the control fills in, so the TRUE in wParam only
    // affects the return value, which is ignored.
    void GetRange(int& lower, int& upper) const {
        PBRANGE r{};
        ::SendMessageA(m_hWnd, PBM_GETRANGE, TRUE, reinterpret_cast<LPARAM>(&r));
        lower = r.iLow;
        upper = r.iHigh;
    }
    // SetPos, OffsetPos and StepIt return the position the bar had before the call.
    int SetPos(int pos) {
        return static_cast<int>(::SendMessageA(m_hWnd, PBM_SETPOS, static_cast<WPARAM>(pos), 0));
    }
    int GetPos() const { return static_cast<int>(::SendMessageA(m_hWnd, PBM_GETPOS, 0, 0)); }
    int OffsetPos(int delta) {
        return static_cast<int>(::SendMessageA(m_hWnd, PBM_DELTAPOS, static_cast<WPARAM>(delta), 0));
    }
    // The step that StepIt adds is set here, and the previous step is returned.
    int SetStep(int step) {
        return static_cast<int>(::SendMessageA(m_hWnd, PBM_SETSTEP, static_cast<WPARAM>(step), 0));
    }
    int StepIt() { return static_cast<int>(::SendMessageA(m_hWnd, PBM_STEPIT, 0, 0)); }
};

class CIPAddressCtrl : public CWnd {
public:
    void ClearAddress() { ::SendMessageA(m_hWnd, IPM_CLEARADDRESS, 0, 0); }
    BOOL IsBlank() const { return static_cast<BOOL>(::SendMessageA(m_hWnd, IPM_ISBLANK, 0, 0)); }
    void SetAddress(DWORD address) {
        ::SendMessageA(m_hWnd, IPM_SETADDRESS, 0, static_cast<LPARAM>(address));
    }
    void SetAddress(BYTE b0, BYTE b1, BYTE b2, BYTE b3) {
        SetAddress(static_cast<DWORD>(MAKEIPADDRESS(b0, b1, b2, b3)));
    }
    // The count of fields that are not blank (a blank one reads 0).
    int GetAddress(DWORD& address) const {
        return static_cast<int>(
            ::SendMessageA(m_hWnd, IPM_GETADDRESS, 0, reinterpret_cast<LPARAM>(&address)));
    }
    // A blank field reads as 0, so only a return of 4 shows that a 0 byte was typed. For example,
    // "10.0.0." gives 3, with b3 equal to 0.
    int GetAddress(BYTE& b0, BYTE& b1, BYTE& b2, BYTE& b3) const {
        DWORD a = 0;
        const int n = GetAddress(a);
        b0 = static_cast<BYTE>(FIRST_IPADDRESS(a));
        b1 = static_cast<BYTE>(SECOND_IPADDRESS(a));
        b2 = static_cast<BYTE>(THIRD_IPADDRESS(a));
        b3 = static_cast<BYTE>(FOURTH_IPADDRESS(a));
        return n;
    }
    // The field is the index of one of the four fields, counted from the left.
    void SetFieldFocus(WORD field) { ::SendMessageA(m_hWnd, IPM_SETFOCUS, field, 0); }
    // The low and high bytes are packed into the lParam with MAKEIPRANGE.
    void SetFieldRange(int field, BYTE low, BYTE high) {
        ::SendMessageA(m_hWnd, IPM_SETRANGE, static_cast<WPARAM>(field), MAKEIPRANGE(low, high));
    }
};

// This is the application object that AfxWinMain drives.
class CWinApp : public CCmdTarget {
public:
    explicit CWinApp(LPCSTR lpszAppName = nullptr);
    ~CWinApp() override;

    // InitInstance returning FALSE makes AfxWinMain skip Run and call ExitInstance at once.
    virtual BOOL InitInstance() { return TRUE; }
    virtual int ExitInstance() { return 0; }
    virtual int Run();
    virtual BOOL PreTranslateMessage(MSG* pMsg);
    // The icon is loaded from m_hInstance through a numeric resource id, and m_hInstance is null
    // until set.
    HICON LoadIcon(UINT id) const { return ::LoadIconA(m_hInstance, MAKEINTRESOURCEA(id)); }
    // A null instance loads one of the system's predefined icons, named by an IDI_ value.
    HICON LoadStandardIcon(LPCSTR name) const { return ::LoadIconA(nullptr, name); }

    // The main window is only pointed to, and may be null.
    CWnd* m_pMainWnd = nullptr;
    HINSTANCE m_hInstance = nullptr;
    LPSTR m_lpCmdLine = nullptr;
    // The show command defaults to SW_SHOWNORMAL.
    int m_nCmdShow = SW_SHOWNORMAL;
    std::string m_strAppName; // ANSI
};

CWinApp* AFXAPI AfxGetApp();
CWnd* AFXAPI AfxGetMainWnd();
HINSTANCE AFXAPI AfxGetInstanceHandle();
HINSTANCE AFXAPI AfxGetResourceHandle();
LPCSTR AFXAPI AfxGetAppName();
void AFXAPI AfxEnableControlContainer();
// This is a message box not tied to a particular window. nType takes the same MB_ flags as
// MessageBox.
int AFXAPI AfxMessageBox(LPCSTR lpszText, UINT nType = MB_OK, UINT nIDHelp = 0);
// The framework's entry: InitInstance, then Run (whose end calls ExitInstance),
// or ExitInstance at once when InitInstance returned FALSE.
int AFXAPI AfxWinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine, int nCmdShow);
