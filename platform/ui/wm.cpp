// The window manager's core: window table, per-thread message queues, message
// delivery with ANSI/wide conversion, message retrieval with paint and timer
// messages on the machine clock, and the reset between tests.
#include <algorithm>
#include <chrono>
#include <utility>

#include "machine/machine.h"
#include "ui/text.h"
#include "ui/ui_state.h"
#include "ui/wm_internal.h"
#include "win32/windows.h"

namespace vmk::ui::detail {

namespace {

// Declared ahead so that W() can register it as the reset hook before its definition further down.
void ResetAll();

// Held thread_local by MyQueue, so its destructor runs when the thread exits. It marks the queue
// dead and completes the queue's pending tasks without running them, and notify_all wakes any
// RunOn or RunOnFor waiting on them.
struct QueueOwner {
    std::shared_ptr<Queue> q;
    ~QueueOwner() {
        if (!q) return;
        std::lock_guard<std::mutex> lock(W().mu);
        q->dead = true;
        for (auto& t : q->tasks) t->done = true; // nobody will run them now
        q->tasks.clear();
        W().cv.notify_all();
    }
};

} // namespace

// The instance is heap-allocated on first use and never deleted. That keeps it reachable from
// QueueOwner destructors that lock its mutex at thread exit.
Wm& W() {
    static Wm* wm = [] {
        auto* w = new Wm;
        struct Builtin {
            const char* name;
            WNDPROC proc;
        };
        const Builtin builtins[] = {
            {"Button", ControlProc},
            {"Static", ControlProc},
            {"Edit", ControlProc},
            {"ComboBox", ControlProc},
            {"ListBox", ControlProc},
            {"ScrollBar", ControlProc},
            {"msctls_updown32", ControlProc},
            {"msctls_progress32", ControlProc},
            {"SysIPAddress32", ControlProc},
            {"#32770", DefDlgProcW},
        };
        for (const auto& b : builtins) {
            ClassInfo c;
            c.name = b.name;
            c.proc = b.proc;
            c.system = true;
            // Atoms are handed out from nextAtom in table order, so each built-in class has a
            // distinct atom.
            c.atom = w->nextAtom++;
            std::string key = b.name;
            // Keys are stored lowercased, so a lookup matches only if it lowercases the name the
            // same way.
            for (auto& ch : key) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            w->classes[key] = c;
        }
        // This sits inside the one-time initializer, so ResetAll is registered exactly once.
        OnReset([] { ResetAll(); });
        return w;
    }();
    return *wm;
}

// This never creates a queue: a thread that has not yet called MyQueue yields null.
std::shared_ptr<Queue> QueueOf(std::thread::id t) {
    // W().mu held by the caller.
    auto& wm = W();
    auto it = wm.queues.find(t);
    if (it != wm.queues.end()) return it->second;
    return nullptr;
}

// The first call on a thread creates the queue and records it under the thread's id. A slot found
// dead, as happens when a thread id is reused after its earlier thread exited, gets a fresh Queue
// instead.
std::shared_ptr<Queue> MyQueue() {
    thread_local QueueOwner owner;
    if (!owner.q || owner.q->dead) {
        auto& wm = W();
        std::lock_guard<std::mutex> lock(wm.mu);
        auto& slot = wm.queues[std::this_thread::get_id()];
        if (!slot || slot->dead) slot = std::make_shared<Queue>();
        owner.q = slot;
    }
    return owner.q;
}

// The caller must hold W().mu. The generation bump lets Retrieve's waits tell a real change from a
// spurious wakeup. One condition variable serves every queue, hence notify_all.
void Wake(Queue& q) {
    ++q.generation;
    W().cv.notify_all();
}

// This takes W().mu itself, so it must not be called with the mutex held, because std::mutex is
// not recursive.
WindowPtr Get(HWND h) {
    if (!h) return nullptr;
    auto& wm = W();
    std::lock_guard<std::mutex> lock(wm.mu);
    auto it = wm.windows.find(h);
    return it == wm.windows.end() ? nullptr : it->second;
}

WindowPtr GetOrFail(HWND h) {
    auto w = Get(h);
    if (!w) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return w;
}

// Runs fn synchronously on thread t. If t has no live queue, it returns without running fn at all,
// which Deliver then reports as 0.
void RunOn(std::thread::id t, const std::function<void()>& fn) {
    if (t == std::this_thread::get_id()) {
        fn();
        return;
    }
    // The queue is fetched before locking because MyQueue takes W().mu itself.
    auto me = MyQueue();
    auto task = std::make_shared<Task>();
    task->fn = fn;
    auto& wm = W();
    std::unique_lock<std::mutex> lock(wm.mu);
    auto q = QueueOf(t);
    if (!q || q->dead) return;
    q->tasks.push_back(task);
    Wake(*q);
    // The loop ends when t finishes the task, or when thread exit, AbandonTasks or ResetAll marks
    // it done without running it.
    while (!task->done) {
        // Serve calls made to this thread meanwhile, as Windows does for
        // threads waiting in SendMessage.
        if (!me->tasks.empty()) {
            auto mine = me->tasks.front();
            me->tasks.pop_front();
            mine->started = true;
            // Keeping the outer task restores nesting, so ReleaseRunningCall always sees the
            // innermost call being served.
            auto outer = std::exchange(me->running, mine);
            // The mutex is released while fn runs so that fn can itself call Get, Deliver or Post.
            lock.unlock();
            mine->fn();
            lock.lock();
            me->running = outer;
            mine->done = true;
            wm.cv.notify_all();
            continue;
        }
        wm.cv.wait(lock);
    }
}

// Like RunOn, but the timeout only counts until t starts the task; after that it waits
// indefinitely unless the call is released. Unlike RunOn, it does not serve calls made to this
// thread while waiting. It returns false if there is no queue, the deadline passes before the
// start, or the task was abandoned.
bool RunOnFor(std::thread::id t, const std::function<void()>& fn, uint64_t timeoutMs, bool releasable,
              bool* released) {
    if (released) *released = false;
    if (t == std::this_thread::get_id()) {
        fn();
        return true;
    }
    auto task = std::make_shared<Task>();
    task->fn = fn;
    task->releasable = releasable;
    auto& wm = W();
    std::unique_lock<std::mutex> lock(wm.mu);
    auto q = QueueOf(t);
    if (!q || q->dead) return false;
    q->tasks.push_back(task);
    Wake(*q);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!task->done) {
        // The target called ReleaseRunningCall, so the caller returns while fn may still be
        // running.
        if (task->released) {
            if (released) *released = true;
            return true;
        }
        if (!task->started && std::chrono::steady_clock::now() >= deadline) {
            // Removing the task ensures it can never start after this returns false.
            std::erase(q->tasks, task);
            return false;
        }
        if (task->started)
            wm.cv.wait(lock);
        else
            wm.cv.wait_until(lock, deadline);
    }
    // Done but never started means the task was abandoned rather than run.
    return task->started;
}

// Only the innermost running call can be released, only if it was queued as releasable, and only
// once.
void ReleaseRunningCall() {
    auto q = MyQueue();
    auto& wm = W();
    std::lock_guard<std::mutex> lock(wm.mu);
    if (q->running && q->running->releasable && !q->running->released) {
        q->running->released = true;
        wm.cv.notify_all();
    }
}

// Pending tasks are marked done without being run, so a waiting RunOn returns and a waiting
// RunOnFor returns false.
void AbandonTasks(std::thread::id t) {
    auto& wm = W();
    std::lock_guard<std::mutex> lock(wm.mu);
    if (auto q = QueueOf(t)) {
        for (auto& task : q->tasks) task->done = true;
        q->tasks.clear();
    }
    wm.cv.notify_all();
}

void SetServed(std::thread::id t, int delta) {
    auto& wm = W();
    std::lock_guard<std::mutex> lock(wm.mu);
    if (auto q = QueueOf(t)) {
        // The count never goes below zero: served 1 with delta -3 gives 0.
        q->served = std::max(0, q->served + delta);
        Wake(*q);
    }
}

// ANSI/wide conversion of the text-carrying messages between a caller and a
// window procedure that differ in their character set.
namespace {

// Returns false only for an owner-drawn combo or list box lacking the HASSTRINGS style, for
// messages in its range. There the item data is not text, so it passes through unconverted. A
// missing window counts as having strings.
bool ListHasStrings(HWND h, UINT msg) {
    auto w = Get(h);
    if (!w) return true;
    if (msg >= CB_GETEDITSEL && msg <= CB_FINDSTRINGEXACT) {
        const bool ownerDraw = w->style & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE);
        return !ownerDraw || (w->style & CBS_HASSTRINGS);
    }
    if (msg >= LB_ADDSTRING && msg <= LB_FINDSTRINGEXACT) {
        const bool ownerDraw = w->style & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE);
        return !ownerDraw || (w->style & LBS_HASSTRINGS);
    }
    return true;
}

// In: lParam points to an input string. Out: wParam is the buffer size. OutNoSize: wParam is an
// item index and no size is given. Length and ItemLength: the result is a character count.
enum class TextArg { None, In, Out, OutNoSize, Length, ItemLength };

TextArg TextArgOf(UINT msg) {
    switch (msg) {
    case WM_SETTEXT:
    case EM_REPLACESEL:
    case CB_ADDSTRING:
    case CB_INSERTSTRING:
    case CB_FINDSTRING:
    case CB_FINDSTRINGEXACT:
    case CB_SELECTSTRING:
    case LB_ADDSTRING:
    case LB_INSERTSTRING:
    case LB_FINDSTRING:
    case LB_FINDSTRINGEXACT:
    case LB_SELECTSTRING:
        return TextArg::In;
    case WM_GETTEXT:
        return TextArg::Out;
    case CB_GETLBTEXT:
    case LB_GETTEXT:
        return TextArg::OutNoSize;
    case WM_GETTEXTLENGTH:
        return TextArg::Length;
    case CB_GETLBTEXTLEN:
    case LB_GETTEXTLEN:
        return TextArg::ItemLength;
    default:
        return TextArg::None;
    }
}

// UTF-8 serves as the common form between the ANSI and wide sets.
std::string ReadText(LPARAM lp, bool ansi) {
    return ansi ? FromA(reinterpret_cast<LPCSTR>(lp)) : FromW(reinterpret_cast<LPCWSTR>(lp));
}

} // namespace

// Calls proc unchanged when the two sets match or the message carries no text. Otherwise it
// converts. For example, a wide WM_GETTEXT with wParam 10 sent to an ANSI proc that reports length
// 4: it fetches into a 5-byte buffer, converts the result and copies it out to the caller limited
// to 10.
LRESULT CallProc(WNDPROC proc, bool procAnsi, HWND h, UINT msg, WPARAM wp, LPARAM lp, bool callerAnsi) {
    if (!proc) return 0;
    const TextArg kind = TextArgOf(msg);
    if (procAnsi == callerAnsi || kind == TextArg::None || !ListHasStrings(h, msg))
        return proc(h, msg, wp, lp);
    switch (kind) {
    case TextArg::In: {
        // A null lParam is passed through unconverted.
        if (!lp) return proc(h, msg, wp, lp);
        const std::string utf8 = ReadText(lp, callerAnsi);
        if (procAnsi) {
            std::string a = Utf8ToAnsi(utf8);
            // The converted string is a local, so the pointer handed to proc is valid only for the
            // duration of this call.
            return proc(h, msg, wp, reinterpret_cast<LPARAM>(a.c_str()));
        }
        std::u16string w = Utf8ToUtf16(utf8);
        return proc(h, msg, wp, reinterpret_cast<LPARAM>(w.c_str()));
    }
    case TextArg::Out:
    case TextArg::OutNoSize: {
        // Ask the procedure for the whole text in its own set, then copy out.
        WPARAM index = wp;
        // With no size given, the largest int is passed so that CopyOut is not limited.
        int cch = kind == TextArg::Out ? static_cast<int>(wp) : 0x7FFFFFFF;
        if (!lp || (kind == TextArg::Out && cch <= 0)) return 0;
        const UINT lenMsg =
            msg == WM_GETTEXT ? WM_GETTEXTLENGTH : (msg == CB_GETLBTEXT ? CB_GETLBTEXTLEN : LB_GETTEXTLEN);
        // Item messages need the index as wParam; WM_GETTEXTLENGTH takes 0.
        const LRESULT len = proc(h, lenMsg, msg == WM_GETTEXT ? 0 : index, 0);
        // A negative result, such as an error for a bad index, is returned to the caller as it is.
        if (len < 0) return len;
        std::string utf8;
        if (procAnsi) {
            // The extra element leaves room for the terminator.
            std::string buf(static_cast<size_t>(len) + 1, '\0');
            const LRESULT r =
                proc(h, msg, msg == WM_GETTEXT ? buf.size() : index, reinterpret_cast<LPARAM>(buf.data()));
            if (r < 0) return r;
            // Clamping to the reported length keeps a proc that returns a larger count from
            // pulling in bytes past the text.
            buf.resize(std::min<size_t>(static_cast<size_t>(r), len));
            utf8 = AnsiToUtf8(buf);
        } else {
            std::u16string buf(static_cast<size_t>(len) + 1, u'\0');
            const LRESULT r =
                proc(h, msg, msg == WM_GETTEXT ? buf.size() : index, reinterpret_cast<LPARAM>(buf.data()));
            if (r < 0) return r;
            buf.resize(std::min<size_t>(static_cast<size_t>(r), len));
            utf8 = Utf16ToUtf8(buf);
        }
        return callerAnsi ? CopyOutA(utf8, reinterpret_cast<LPSTR>(lp), cch)
                          : CopyOutW(utf8, reinterpret_cast<LPWSTR>(lp), cch);
    }
    case TextArg::Length:
    case TextArg::ItemLength: {
        const UINT getMsg =
            msg == WM_GETTEXTLENGTH ? WM_GETTEXT : (msg == CB_GETLBTEXTLEN ? CB_GETLBTEXT : LB_GETTEXT);
        // The proc reports the length in its own units, so the text is fetched and re-measured in
        // the caller's units. The two can differ when a character takes a different number of
        // units in each set.
        const LRESULT len = proc(h, msg, wp, lp);
        if (len < 0) return len;
        std::string utf8;
        if (procAnsi) {
            std::string buf(static_cast<size_t>(len) + 1, '\0');
            const LRESULT r = proc(h, getMsg, msg == WM_GETTEXTLENGTH ? buf.size() : wp,
                                   reinterpret_cast<LPARAM>(buf.data()));
            if (r < 0) return r;
            buf.resize(std::min<size_t>(static_cast<size_t>(r), len));
            utf8 = AnsiToUtf8(buf);
            // An ANSI proc answering a wide caller: the count is in UTF-16 units.
            return static_cast<LRESULT>(Utf8ToUtf16(utf8).size());
        }
        std::u16string buf(static_cast<size_t>(len) + 1, u'\0');
        const LRESULT r =
            proc(h, getMsg, msg == WM_GETTEXTLENGTH ? buf.size() : wp, reinterpret_cast<LPARAM>(buf.data()));
        if (r < 0) return r;
        buf.resize(std::min<size_t>(static_cast<size_t>(r), len));
        return static_cast<LRESULT>(Utf8ToAnsi(Utf16ToUtf8(buf)).size());
    }
    default:
        return proc(h, msg, wp, lp);
    }
}

// A window owned by another thread is served there: RunOn re-enters Deliver on the owning thread,
// which then takes the CallProc path.
LRESULT Deliver(HWND h, UINT msg, WPARAM wp, LPARAM lp, bool callerAnsi) {
    auto w = GetOrFail(h);
    if (!w) return 0;
    if (w->thread != std::this_thread::get_id()) {
        LRESULT r = 0;
        // RunOn does not return while the task is still queued, so the by-reference captures of r
        // and the arguments outlive the call.
        RunOn(w->thread, [&] { r = Deliver(h, msg, wp, lp, callerAnsi); });
        return r;
    }
    return CallProc(w->proc, w->procAnsi, h, msg, wp, lp, callerAnsi);
}

// A null hwnd posts a thread message to the caller's own queue. The time is taken from the machine
// clock and the point from the cursor at post time.
bool Post(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    auto& wm = W();
    std::shared_ptr<Queue> q;
    if (!h) {
        q = MyQueue();
    } else {
        auto w = GetOrFail(h);
        if (!w) return false;
        // GetOrFail has already released the mutex, since Get locks it itself.
        std::lock_guard<std::mutex> lock(wm.mu);
        q = QueueOf(w->thread);
    }
    // A window whose thread never created a queue makes the post fail.
    if (!q) return false;
    MSG m{};
    m.hwnd = h;
    m.message = msg;
    m.wParam = wp;
    m.lParam = lp;
    m.time = static_cast<DWORD>(vmk::machine::NowMs());
    std::lock_guard<std::mutex> lock(wm.mu);
    m.pt = wm.cursor;
    q->posted.push_back(m);
    Wake(*q);
    return true;
}

// Sends WM_COMMAND to the parent, with the control id in the low word, the code in the high word
// and the control's handle as lParam. A control without a parent is ignored.
void Notify(HWND control, UINT code) {
    auto w = Get(control);
    if (!w || !w->parent) return;
    Deliver(w->parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(w->id), static_cast<WORD>(code)),
            reinterpret_cast<LPARAM>(control), false);
}

namespace {

// W().mu held: walks the parent chain through the table itself.
bool InFilter(HWND filter, HWND h) {
    // A null filter matches everything, and -1 matches only thread messages. Otherwise h matches
    // if it or any ancestor is the filter; the depth cap of 64 ends the walk on a cyclic chain.
    if (!filter) return true;
    if (filter == reinterpret_cast<HWND>(-1)) return h == nullptr;
    auto& windows = W().windows;
    for (int depth = 0; h && depth < 64; ++depth) {
        if (h == filter) return true;
        auto it = windows.find(h);
        if (it == windows.end()) return false;
        h = it->second->parent;
    }
    return false;
}

bool InRange(UINT minMsg, UINT maxMsg, UINT m) {
    // A 0..0 range means no message filter.
    if (minMsg == 0 && maxMsg == 0) return true;
    return m >= minMsg && m <= maxMsg;
}

// The earliest timer of this thread, due or not; W().mu held.
Timer* NextTimer(std::thread::id me, HWND filter) {
    // Ties on due time go to the lower seq. The pointer refers into wm.timers and stays valid only
    // while the mutex is held and the vector is unchanged.
    Timer* best = nullptr;
    for (auto& t : W().timers) {
        if (t.thread != me || !InFilter(filter, t.hwnd)) continue;
        if (!best || t.due < best->due || (t.due == best->due && t.seq < best->seq)) best = &t;
    }
    return best;
}

} // namespace

// Looks at sent calls, posted messages, quit, paint and due timers, in that order. It returns 1
// for a message, 0 for WM_QUIT, -2 when nothing is found without waiting, and -1 when the virtual
// clock leaves nothing that could arrive.
int Retrieve(MSG* out, HWND filter, UINT minMsg, UINT maxMsg, bool wait, bool remove) {
    auto q = MyQueue();
    const auto me = std::this_thread::get_id();
    auto& wm = W();
    std::unique_lock<std::mutex> lock(wm.mu);
    for (;;) {
        bool ranTask = false;
        // Pending sent calls run first, even for a peek, which then goes on to look for a message.
        while (!q->tasks.empty()) {
            auto t = q->tasks.front();
            q->tasks.pop_front();
            t->started = true;
            auto outer = std::exchange(q->running, t);
            lock.unlock();
            t->fn();
            lock.lock();
            q->running = outer;
            t->done = true;
            ranTask = true;
            wm.cv.notify_all();
        }
        if (ranTask && wait) {
            // A call from outside may have ended the caller's loop (EndDialog,
            // PostQuitMessage seen by a nested pump): let it look again.
            *out = MSG{};
            out->message = WM_NULL;
            return 1;
        }
        for (auto it = q->posted.begin(); it != q->posted.end(); ++it) {
            if (!InFilter(filter, it->hwnd) || !InRange(minMsg, maxMsg, it->message)) continue;
            *out = *it;
            // erase invalidates it, so the function returns at once.
            if (remove) q->posted.erase(it);
            return 1;
        }
        // Quit ignores the window and message filters, and it comes only after every matching
        // posted message.
        if (q->quit) {
            *out = MSG{};
            out->message = WM_QUIT;
            out->wParam = static_cast<WPARAM>(q->quitCode);
            // The flag is cleared only when the message is removed, so a peek without removal
            // keeps reporting it.
            if (remove) q->quit = false;
            return 0;
        }
        // Only windows listed in zorder are considered, and the first dirty visible one owned by
        // this thread wins. dirty is cleared only on removal.
        if (InRange(minMsg, maxMsg, WM_PAINT)) {
            for (HWND top : wm.zorder) {
                auto it = wm.windows.find(top);
                if (it == wm.windows.end()) continue;
                auto& w = *it->second;
                if (w.thread != me || !w.dirty || !(w.style & WS_VISIBLE) || !InFilter(filter, top)) continue;
                *out = MSG{};
                out->hwnd = top;
                out->message = WM_PAINT;
                if (remove) w.dirty = false;
                return 1;
            }
        }
        const uint64_t now = vmk::machine::NowMs();
        Timer* next = NextTimer(me, filter);
        if (next && next->due <= now && InRange(minMsg, maxMsg, WM_TIMER)) {
            *out = MSG{};
            out->hwnd = next->hwnd;
            out->message = WM_TIMER;
            out->wParam = next->id;
            out->lParam = reinterpret_cast<LPARAM>(next->proc);
            out->time = static_cast<DWORD>(now);
            out->pt = wm.cursor;
            if (remove) {
                // A late timer is not made up for: one WM_TIMER, then a whole period.
                next->due += next->interval;
                if (next->due <= now) next->due = now + next->interval;
            }
            return 1;
        }
        if (!wait) return -2;
        // The idle handler runs at most once per wait, and inIdle stops it from re-entering when
        // the handler itself pumps messages.
        if (q->idle && !q->inIdle) {
            const uint64_t gen = q->generation;
            auto idle = q->idle;
            q->inIdle = true;
            lock.unlock();
            idle();
            lock.lock();
            q->inIdle = false;
            if (q->generation != gen) {
                // What the handler did may have ended the caller's loop (and
                // pumped the message that says so): let it look again.
                *out = MSG{};
                out->message = WM_NULL;
                return 1;
            }
        }
        if (vmk::machine::IsVirtualClock()) {
            if (q->served > 0) {
                // A controller drives this program: time passes only when it says so.
                const uint64_t gen = q->generation;
                wm.cv.wait(lock, [&] { return q->generation != gen || !q->tasks.empty(); });
                continue;
            }
            // Jumps the clock to the next timer and looks again. If that timer is already due, the
            // clock does not move.
            if (next) {
                const uint64_t due = next->due;
                // The mutex is released while the clock advances.
                lock.unlock();
                if (due > now) vmk::machine::AdvanceMs(due - now);
                lock.lock();
                continue;
            }
            return -1; // nothing can ever arrive: the program would wait forever
        }
        // On the real clock, the wait ends at the next timer's due time or on any wake or new
        // task.
        const uint64_t gen = q->generation;
        auto changed = [&] { return q->generation != gen || !q->tasks.empty(); };
        if (next) {
            const uint64_t delay = next->due > now ? next->due - now : 0;
            wm.cv.wait_for(lock, std::chrono::milliseconds(delay), changed);
        } else {
            wm.cv.wait(lock, changed);
        }
    }
}

namespace {

// Windows, timers and user-registered classes are discarded, while queues are kept but emptied.
// Pending sent calls are marked done so their senders return, and the generation bump wakes every
// waiting Retrieve.
void ResetAll() {
    auto& wm = W();
    std::lock_guard<std::mutex> lock(wm.mu);
    wm.windows.clear();
    wm.zorder.clear();
    for (auto& [id, q] : wm.queues) {
        q->posted.clear();
        for (auto& t : q->tasks) t->done = true;
        q->tasks.clear();
        q->quit = false;
        q->quitCode = 0;
        q->idle = nullptr;
        q->served = 0;
        ++q->generation;
    }
    wm.timers.clear();
    std::erase_if(wm.classes, [](const auto& kv) { return !kv.second.system; });
    wm.foreground = wm.active = wm.focus = nullptr;
    wm.cursor = POINT{1800, 1060};
    wm.screen = Screen{};
    wm.cv.notify_all();
}

} // namespace

} // namespace vmk::ui::detail

using namespace vmk::ui::detail;

extern "C" {

// Both versions differ only in telling Deliver whether the caller's text is ANSI.
LRESULT WINAPI SendMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    return Deliver(hWnd, Msg, wParam, lParam, false);
}

LRESULT WINAPI SendMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    return Deliver(hWnd, Msg, wParam, lParam, true);
}

// Posted messages are queued unconverted, so the A and W versions are identical.
BOOL WINAPI PostMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    return Post(hWnd, Msg, wParam, lParam) ? TRUE : FALSE;
}

BOOL WINAPI PostMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    return Post(hWnd, Msg, wParam, lParam) ? TRUE : FALSE;
}

// A later call overwrites the exit code. The quit is reported only after the posted messages that
// match.
void WINAPI PostQuitMessage(int nExitCode) {
    auto q = MyQueue();
    std::lock_guard<std::mutex> lock(W().mu);
    q->quit = true;
    q->quitCode = nExitCode;
    Wake(*q);
}

BOOL WINAPI GetMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax) {
    if (!lpMsg) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    // With wait set, -2 cannot come back; -1 means waiting would never end.
    const int r = Retrieve(lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, true, true);
    if (r < 0) {
        OutputDebugStringA("ui: GetMessage would wait forever (virtual clock, nothing pending)\n");
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    return r;
}

// Retrieval converts nothing, so this is the same as the wide version.
BOOL WINAPI GetMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax) {
    return GetMessageW(lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax);
}

BOOL WINAPI PeekMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg) {
    if (!lpMsg) return FALSE;
    const int r = Retrieve(lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, false, (wRemoveMsg & PM_REMOVE) != 0);
    // Both a message and WM_QUIT count as found; only -2 gives FALSE.
    return r >= 0 ? TRUE : FALSE;
}

BOOL WINAPI PeekMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg) {
    return PeekMessageW(lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, wRemoveMsg);
}

BOOL WINAPI TranslateMessage(const MSG* lpMsg) {
    // Keys reach the controls as WM_KEYDOWN; nobody here needs WM_CHAR made.
    return lpMsg && (lpMsg->message == WM_KEYDOWN || lpMsg->message == WM_SYSKEYDOWN);
}

LRESULT WINAPI DispatchMessageW(const MSG* lpMsg) {
    if (!lpMsg) return 0;
    // A timer with a callback calls it directly, passing the message time as its last argument. A
    // timer without one goes to the window through Deliver.
    if (lpMsg->message == WM_TIMER && lpMsg->lParam) {
        reinterpret_cast<TIMERPROC>(lpMsg->lParam)(lpMsg->hwnd, WM_TIMER, lpMsg->wParam, lpMsg->time);
        return 0;
    }
    if (!lpMsg->hwnd) return 0;
    // Paint is not sent as a message: PaintTree is invoked for the window instead.
    if (lpMsg->message == WM_PAINT) {
        PaintTree(lpMsg->hwnd);
        return 0;
    }
    if (!Get(lpMsg->hwnd)) return 0; // the window went away after the post
    return Deliver(lpMsg->hwnd, lpMsg->message, lpMsg->wParam, lpMsg->lParam, false);
}

LRESULT WINAPI DispatchMessageA(const MSG* lpMsg) {
    // Only a non-timer, non-paint message for a live window is delivered as ANSI. Everything else
    // takes the wide path, where no text is converted.
    if (lpMsg && lpMsg->message != WM_TIMER && lpMsg->message != WM_PAINT && lpMsg->hwnd && Get(lpMsg->hwnd))
        return Deliver(lpMsg->hwnd, lpMsg->message, lpMsg->wParam, lpMsg->lParam, true);
    return DispatchMessageW(lpMsg);
}

BOOL WINAPI WaitMessage() {
    MSG m;
    // Nothing is removed, so a message found is left for the next GetMessage or PeekMessage,
    // though pending sent calls are still run.
    return Retrieve(&m, nullptr, 0, 0, true, false) >= 0 ? TRUE : FALSE;
}

// Names compare case-insensitively, so every spelling of a name maps to one id. A new name takes
// the next id from nextRegisteredMessage.
UINT WINAPI RegisterWindowMessageW(LPCWSTR lpString) {
    if (!lpString || !*lpString) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string name = vmk::ui::FromW(lpString);
    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    auto& wm = W();
    std::lock_guard<std::mutex> lock(wm.mu);
    auto it = wm.registeredMessages.find(name);
    if (it != wm.registeredMessages.end()) return it->second;
    const UINT id = wm.nextRegisteredMessage++;
    wm.registeredMessages[name] = id;
    return id;
}

UINT WINAPI RegisterWindowMessageA(LPCSTR lpString) {
    // The ANSI name goes through UTF-8 to UTF-16, and a null is passed on to the wide version's
    // error path.
    if (!lpString) return RegisterWindowMessageW(nullptr);
    const std::u16string w = vmk::ui::Utf8ToUtf16(vmk::ui::FromA(lpString));
    return RegisterWindowMessageW(w.c_str());
}

// A window timer belongs to its window's thread, and a thread timer to the caller, whose queue
// MyQueue creates so that it can be woken. For a window timer the return is nIDEvent, or 1 when
// that is zero; a thread timer gets a generated id.
UINT_PTR WINAPI SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc) {
    std::thread::id thread = std::this_thread::get_id();
    if (hWnd) {
        auto w = GetOrFail(hWnd);
        if (!w) return 0;
        thread = w->thread;
    } else {
        MyQueue();
    }
    // Out-of-range periods are clamped to USER_TIMER_MINIMUM through USER_TIMER_MAXIMUM.
    uElapse = std::clamp<UINT>(uElapse, USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM);
    auto& wm = W();
    std::lock_guard<std::mutex> lock(wm.mu);
    const uint64_t due = vmk::machine::NowMs() + uElapse;
    for (auto& t : wm.timers) {
        // Thread timers also match on thread, so passing back an id returned earlier resets that
        // timer rather than adding another.
        if (t.hwnd == hWnd && t.id == nIDEvent && (hWnd || t.thread == thread)) {
            t.interval = uElapse;
            t.due = due;
            t.proc = lpTimerFunc;
            // A fresh seq places the reset timer after others with the same due time.
            t.seq = ++wm.timerSeq;
            if (auto q = QueueOf(thread)) Wake(*q);
            return hWnd ? (nIDEvent ? nIDEvent : 1) : t.id;
        }
    }
    Timer t;
    t.hwnd = hWnd;
    t.id = hWnd ? nIDEvent : 0x7000 + wm.nextThreadTimer++;
    t.interval = uElapse;
    t.due = due;
    t.proc = lpTimerFunc;
    t.seq = ++wm.timerSeq;
    t.thread = thread;
    wm.timers.push_back(t);
    if (auto q = QueueOf(thread)) Wake(*q);
    return hWnd ? (nIDEvent ? nIDEvent : 1) : t.id;
}

// A thread timer can only be killed from its own thread. FALSE with an error means nothing
// matched.
BOOL WINAPI KillTimer(HWND hWnd, UINT_PTR uIDEvent) {
    auto& wm = W();
    std::lock_guard<std::mutex> lock(wm.mu);
    const auto me = std::this_thread::get_id();
    const auto before = wm.timers.size();
    std::erase_if(wm.timers, [&](const Timer& t) {
        return t.hwnd == hWnd && t.id == uIDEvent && (hWnd || t.thread == me);
    });
    if (wm.timers.size() == before) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return TRUE;
}

} // extern "C"
