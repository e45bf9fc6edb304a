// Inside the headless window manager: the window table, the per-thread message
// queues, timers and the helpers the API files share. Window fields are only
// touched on the window's own thread; the tables are guarded by Wm::mu.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ui/resource.h"
#include "ui/winuser.h"

namespace vmk::ui::detail {

enum class Kind {
    Generic,
    Dialog,
    Static,
    Picture,
    Button,
    Check,
    Radio,
    GroupBox,
    OwnerDraw,
    Edit,
    Combo,
    List,
    ScrollBar,
    Tab,
    UpDown,
    Progress,
    IpAddress
};

struct Item {
    std::string text;
    LPARAM data = 0;
    bool selected = false;
};

struct Window {
    HWND h = nullptr;
    std::thread::id thread;
    std::string cls;
    Kind kind = Kind::Generic;
    std::string text;
    DWORD style = 0;
    DWORD exStyle = 0;
    RECT rect{};        // screen coordinates for a top-level window, parent-client ones for a child
    RECT restoreRect{}; // the rectangle before minimising
    RECT frame{};       // non-client widths: left, top, right, bottom
    HWND parent = nullptr;
    HWND owner = nullptr;
    UINT_PTR id = 0;
    HINSTANCE inst = nullptr;
    WNDPROC proc = nullptr;
    bool procAnsi = false;
    LONG_PTR userData = 0;
    std::vector<BYTE> extra;
    // Dialogs.
    bool isDialog = false;
    DLGPROC dlgProc = nullptr;
    bool dlgAnsi = false;
    LONG_PTR msgResult = 0;
    LONG_PTR dlgUser = 0;
    int defId = IDOK;
    bool modal = false;
    bool ended = false;
    INT_PTR endResult = 0;
    int baseX = 6, baseY = 13;
    std::string fontName;
    int fontSize = 0;
    // State shown to the automation.
    bool minimized = false;
    bool maximized = false;
    HFONT font = nullptr;
    HICON iconBig = nullptr, iconSmall = nullptr;
    HANDLE image = nullptr;
    UINT imageType = 0;
    int check = 0;
    bool pushed = false;
    std::vector<Item> items;
    int curSel = -1;
    bool dropped = false;
    int limit = 30000;
    int selStart = 0, selEnd = 0;
    bool modified = false;
    int sbMin = 0, sbMax = 100, sbPos = 0; // scroll bar; progress bar; up-down (lower, upper, position)
    UINT sbPage = 0;
    int step = 10;                // progress bar
    HWND buddy = nullptr;         // up-down
    int ip[4] = {-1, -1, -1, -1}; // IP address fields, -1 blank
    BYTE ipLow[4] = {0, 0, 0, 0}, ipHigh[4] = {255, 255, 255, 255};
    std::optional<COLORREF> textColor, bkColor;
    unsigned drawCount = 0;
    bool dirty = true;
    bool destroying = false;
    HMENU sysMenu = nullptr;
    std::vector<HWND> children; // creation order = tab and paint order
};
using WindowPtr = std::shared_ptr<Window>;

// A call made to a thread from another one (cross-thread SendMessage, automation
// actions); the target runs it while it waits for messages.
struct Task {
    std::function<void()> fn;
    bool started = false;
    bool done = false;
    // A request that may be answered before it ends: a modal loop it opens
    // lets its waiter go (the request's reply is then OK) and serves the
    // requests after it. Only for calls whose fn owns everything it touches.
    bool releasable = false;
    bool released = false;
};

struct Queue {
    std::deque<MSG> posted;
    std::deque<std::shared_ptr<Task>> tasks;
    bool quit = false;
    int quitCode = 0;
    int served = 0;             // control servers feeding this thread
    std::function<void()> idle; // the tests' idle handler
    uint64_t generation = 0;    // bumped by every post, task, timer change, repaint
    bool dead = false;          // the thread has ended
    bool inIdle = false;
    std::shared_ptr<Task> running; // the call being run on this thread
};

struct Timer {
    HWND hwnd = nullptr;
    UINT_PTR id = 0;
    UINT interval = 0;
    uint64_t due = 0;
    TIMERPROC proc = nullptr;
    uint64_t seq = 0;
    std::thread::id thread;
};

struct ClassInfo {
    std::string name;
    WNDPROC proc = nullptr;
    bool ansi = false;
    HINSTANCE inst = nullptr;
    int wndExtra = 0;
    HICON icon = nullptr;
    HBRUSH background = nullptr;
    UINT style = 0;
    ATOM atom = 0;
    bool system = false;
};

struct Screen {
    int cx = 1920;
    int cy = 1080;
    int taskbar = 40;
};

struct Wm {
    std::mutex mu;
    std::map<HWND, WindowPtr> windows;
    std::vector<HWND> zorder; // top-level windows, front first
    std::map<std::thread::id, std::shared_ptr<Queue>> queues;
    std::vector<Timer> timers;
    uint64_t timerSeq = 0;
    UINT_PTR nextThreadTimer = 1;
    std::map<std::string, ClassInfo> classes; // by lower-case name
    ATOM nextAtom = 0xC000;
    uintptr_t nextHandle = 0x10020;
    HWND foreground = nullptr;
    HWND active = nullptr;
    HWND focus = nullptr;
    POINT cursor{1800, 1060};
    Screen screen;
    std::map<std::string, UINT> registeredMessages;
    UINT nextRegisteredMessage = 0xC000;
    std::condition_variable cv; // any queue or task changed
};

Wm& W();

WindowPtr Get(HWND h);       // nullptr for an unknown handle
WindowPtr GetOrFail(HWND h); // the same, setting ERROR_INVALID_WINDOW_HANDLE
std::shared_ptr<Queue> QueueOf(std::thread::id t);
std::shared_ptr<Queue> MyQueue();
void Wake(Queue& q); // with W().mu held: bumps the generation, wakes waiters

// Runs fn on thread t (now when it is this thread), waiting for it.
void RunOn(std::thread::id t, const std::function<void()>& fn);
// The same with a limit (real milliseconds) on how long the call may wait to
// start; false when it did not run because thread t did not take it in time.
// With releasable, the wait also ends when the call opens a modal loop
// (*released then true); fn must then own what it touches.
bool RunOnFor(std::thread::id t, const std::function<void()>& fn, uint64_t timeoutMs, bool releasable = false,
              bool* released = nullptr);
// A modal loop starts on this thread: the releasable call it runs in lets its waiter go.
void ReleaseRunningCall();
// Marks every call waiting for thread t as done without running it (a server
// that stops, the end of a test).
void AbandonTasks(std::thread::id t);
void SetServed(std::thread::id t, int delta);
// Pumps what is pending now; false when WM_QUIT was seen (and posted again).
bool PumpPending();

// Message delivery; callerAnsi tells how text parameters are encoded.
LRESULT Deliver(HWND h, UINT msg, WPARAM wp, LPARAM lp, bool callerAnsi);
LRESULT CallProc(WNDPROC proc, bool procAnsi, HWND h, UINT msg, WPARAM wp, LPARAM lp, bool callerAnsi);
bool Post(HWND h, UINT msg, WPARAM wp, LPARAM lp);
void Notify(HWND control, UINT code); // WM_COMMAND from a control to its parent

// Message retrieval; returns 1 message, 0 WM_QUIT, -1 nothing can ever come
// (virtual clock with nothing pending), -2 nothing now (peek only).
int Retrieve(MSG* out, HWND filter, UINT minMsg, UINT maxMsg, bool wait, bool remove);

// Creation of windows and controls. A dialog's procedure is in place before
// the first message reaches it.
struct DialogSetup {
    DLGPROC proc = nullptr;
    bool ansi = false;
    bool modal = false;
    int baseX = 6, baseY = 13;
    std::string fontName;
    int fontSize = 0;
};
HWND CreateWindowInternal(DWORD exStyle, const std::string& cls, const std::string& text, DWORD style, int x,
                          int y, int cx, int cy, HWND parent, HMENU menu, HINSTANCE inst, LPVOID param,
                          const DialogSetup* dialog = nullptr);
// Registers an unknown control class (a common control not built here) so a
// template that names it still makes a plain window with its text.
void EnsureControlClass(const std::string& cls);
Kind KindFor(const std::string& cls, DWORD style);
bool IsBuiltinControl(const std::string& cls);
LRESULT CALLBACK ControlProc(HWND h, UINT msg, WPARAM wp, LPARAM lp);
// The up-down, progress and IP address controls' messages; false when the
// message is not theirs.
bool CommonControlMessage(Window& w, UINT msg, WPARAM wp, LPARAM lp, LRESULT& result);
// The user's actions on them: an arrow of an up-down (+1 up or right, -1
// down or left), typing "a.b.c.d" into an IP address control.
void SpinArrow(HWND updown, int arrow);
void TypeAddress(HWND ipAddress, const std::string& text);
void MarkDirty(HWND h); // the top-level window of h must be painted again
HWND TopLevelOf(HWND h);
bool IsDescendant(HWND ancestor, HWND h);
void PaintTree(HWND top);

// The window tree and the places of windows, shared by the window files.
inline const HWND kDesktop = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x10010));
std::vector<HWND> PreOrder(HWND h);     // h and its descendants, in paint order
RECT FrameFor(DWORD style, bool child); // non-client widths of a new window
void ZPlace(HWND h, HWND after);        // a top-level window's place in the z-order; W().mu held
void Hide(HWND h);                      // clears WS_VISIBLE, activation and focus inside

// Dialog helpers shared with the class library.
using CreateHook = std::function<void(HWND)>;
void SetCreateHook(CreateHook hook); // thread-local, called once for the next window made
void RunCreateHook(HWND h);
// asPage: a property page, made a hidden child of parent whatever its template's style.
HWND CreateDialogInternal(HINSTANCE inst, int templateId, HWND parent, DLGPROC proc, bool ansi, LPARAM param,
                          bool modal, bool asPage = false);
// A template name: MAKEINTRESOURCE(id) or "#id"; -1 for any other.
int TemplateIdFrom(const void* name, bool ansi);
// The client area in pixels of a dialog made from a template.
SIZE TemplateClientSize(const DialogTemplate& t);
// The first control that Tab reaches (inside child dialogs too), or null.
HWND FirstTabStop(HWND dlg);
// Runs a dialog's modal loop until EndDialog; preTranslate may take a message.
INT_PTR RunModal(HWND dlg, const std::function<bool(MSG&)>& preTranslate);

// Resource handles.
HICON IconHandle(const std::string& name, UINT type);
std::string ResourceName(HANDLE h); // "#105", "IDI_APPLICATION"..., empty when not ours
std::string ResourceNameFrom(const void* name, bool ansi);

// Device contexts of the window manager.
HDC NewDc(HWND h);
void FreeDc(HDC dc);
HANDLE DcDrawnImage(HDC dc); // what RecordDrawnImage noted on it

} // namespace vmk::ui::detail
