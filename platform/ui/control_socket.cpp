// The control socket: the server thread that takes requests and runs them on
// the program's UI thread, the request interpreter, and the client.
#include "ui/control_socket.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <system_error>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include "machine/machine.h"
#include "ui/automation.h"
#include "ui/commdlg_responder.h"
#include "ui/ui_state.h"
#include "ui/wm_internal.h"
#include "win32/toolhelp.h"

namespace vmk::ui {

namespace {

// Serve refuses a request once 64 KiB (65536 bytes) have arrived with no newline among them.
constexpr size_t kMaxLine = 64 * 1024;

// Unix socket paths are short (108 bytes); a long machine path is reached
// through the folder's descriptor.
struct SocketAddress {
    sockaddr_un addr{};
    int dirFd = -1;
    bool ok = false;
    ~SocketAddress() {
        if (dirFd >= 0) ::close(dirFd);
    }
};

// Fills out.addr and sets out.ok only when the address is usable. A path that does not fit
// sun_path is named through /proc/self/fd/N/leaf instead, where N is the opened parent folder;
// that name only works while dirFd is open, and SocketAddress's destructor closes it, so bind or
// connect must happen while out lives. When the folder cannot be opened, or even the short name is
// too long, ok stays false.
void MakeAddress(const std::filesystem::path& path, SocketAddress& out) {
    out.addr.sun_family = AF_UNIX;
    std::string p = path.string();
    // The test is >= because memcpy below copies size()+1 bytes with the terminator, so a 108-byte
    // sun_path holds at most 107 characters.
    if (p.size() >= sizeof(out.addr.sun_path)) {
        out.dirFd = ::open(path.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (out.dirFd < 0) return;
        p = "/proc/self/fd/" + std::to_string(out.dirFd) + "/" + path.filename().string();
        if (p.size() >= sizeof(out.addr.sun_path)) return;
    }
    std::memcpy(out.addr.sun_path, p.c_str(), p.size() + 1);
    out.ok = true;
}

// send may take fewer bytes than offered, so this loops until all are sent. MSG_NOSIGNAL turns a
// closed peer into a failed send (false) instead of SIGPIPE; EINTR retries, and any other error or
// a zero-byte send gives false.
bool WriteAll(int fd, const std::string& s) {
    size_t done = 0;
    while (done < s.size()) {
        const ssize_t n = ::send(fd, s.data() + done, s.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// State shared by the starting thread, the server thread and the exit hook; mu guards start, stop
// and path reads. A byte written to wake[1] makes wake[0] readable, which ends the polls in both
// ServerLoop and Serve. stopping is atomic because those loops read it without the lock.
struct Server {
    std::mutex mu;
    std::thread thread;
    std::thread::id uiThread;
    std::filesystem::path path;
    int listenFd = -1;
    int wake[2] = {-1, -1};
    std::atomic<bool> stopping{false};
    bool running = false;
};

// The requests the UI thread is running, the innermost last (a request that
// opened a modal dialog goes on while later ones are served from its loop).
// A request whose action ends the program (ExitProcess from a click's
// handler) is answered OK on the way out: the program ended as asked.
struct RunningRequest {
    int client;
    std::shared_ptr<std::atomic<bool>> answered;
};
// Thread-local, so the exit hook sees only the requests of the thread that runs it, the UI thread
// where the lambdas in Serve push them.
thread_local std::vector<RunningRequest> t_running;

// The exchange on the shared flag lets exactly one of this hook and Serve write to the client:
// whichever sets it first answers, and Serve returns silently when it finds the flag already set.
void AnswerRunningRequestAtExit() {
    if (t_running.empty()) return; // the program ends outside any request
    const RunningRequest& r = t_running.back();
    if (!r.answered->exchange(true)) WriteAll(r.client, "OK\n");
}

// Built on first use and never freed, so the exit hook and the reset callback can still reach it;
// StopControlServer is registered with detail::OnReset once, when the Server is created.
Server& S() {
    static Server* s = [] {
        auto* srv = new Server;
        detail::OnReset([] { StopControlServer(); });
        return srv;
    }();
    return *s;
}

// Reads newline-ended requests from one client, runs each on the UI thread and writes its reply
// lines. It returns, and ServerLoop closes the client, when the client stays silent for 30000 ms,
// the wake pipe fires, the peer closes, a line grows too long or a write fails.
void Serve(int client) {
    auto& s = S();
    std::string buffer;
    char chunk[4096];
    while (!s.stopping) {
        pollfd fds[2] = {{client, POLLIN, 0}, {s.wake[0], POLLIN, 0}};
        const int r = ::poll(fds, 2, 30000);
        if (r <= 0 || (fds[1].revents & POLLIN)) return; // idle client or stopping
        const ssize_t n = ::recv(client, chunk, sizeof chunk, 0);
        if (n <= 0) return;
        buffer.append(chunk, static_cast<size_t>(n));
        // Checked only when no newline is buffered, so many complete short lines are never
        // refused; 70000 bytes without a '\n' get the error and the connection ends.
        if (buffer.size() > kMaxLine && buffer.find('\n') == std::string::npos) {
            WriteAll(client, "ERR request too long\n");
            return;
        }
        size_t nl;
        while ((nl = buffer.find('\n')) != std::string::npos) {
            std::string line = buffer.substr(0, nl);
            buffer.erase(0, nl + 1);
            // Lines ended with CRLF are accepted as well as LF.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            // The request may outlive this wait (it opens a modal dialog):
            // it owns its line and its reply.
            auto reply = std::make_shared<std::vector<std::string>>();
            auto answered = std::make_shared<std::atomic<bool>>(false);
            bool released = false;
            // ran is false when RunOnFor did not run the task within its 10000 ms wait, which
            // gives the busy error; when it sets released, the reply is a bare OK instead of the
            // request's own lines.
            const bool ran = detail::RunOnFor(
                s.uiThread,
                [reply, line, client, answered] {
                    // Pushed for the length of the run, so an exit during this request answers
                    // this client; a request served from a modal loop inside it is pushed on top
                    // and answered first.
                    t_running.push_back({client, answered});
                    *reply = ExecuteControlCommand(line);
                    t_running.pop_back();
                },
                10000, true, &released);
            // Marks the request answered before writing, so a later exit hook sends no second OK
            // to this client.
            if (answered->exchange(true)) return; // answered as the program ended
            std::string out;
            if (!ran)
                out = "ERR the program does not answer (its UI thread is busy)\n";
            else if (released)
                out = "OK\n";
            else
                for (const auto& l : *reply) out += l + "\n";
            if (!WriteAll(client, out)) return;
        }
    }
}

// Serves clients one at a time, each to completion before the next accept; the backlog of 8 given
// to listen holds others meanwhile. Returns on a wake byte or a poll error other than EINTR.
void ServerLoop() {
    auto& s = S();
    while (!s.stopping) {
        pollfd fds[2] = {{s.listenFd, POLLIN, 0}, {s.wake[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // The wake pipe is checked before the listening socket, so a stop wins even when a client
        // is waiting.
        if (fds[1].revents & POLLIN) return;
        if (!(fds[0].revents & POLLIN)) continue;
        const int client = ::accept4(s.listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        Serve(client);
        ::close(client);
    }
}

std::string Lower(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// One reply line: "OK" when the outcome tests true, else "ERR " and its error text.
std::vector<std::string> Result(const driver::Outcome& o) {
    return {o ? std::string("OK") : "ERR " + o.error};
}

// Matches the word case-insensitively against the SB_* names; "thumb:N" gives SB_THUMBPOSITION
// with N stored in pos, so "Thumb:40" sets pos to 40.
std::optional<int> ScrollCode(const std::string& word, int& pos) {
    const std::string w = Lower(word);
    static const std::pair<const char*, int> names[] = {
        {"lineup", SB_LINEUP},       {"lineleft", SB_LINELEFT},   {"linedown", SB_LINEDOWN},
        {"lineright", SB_LINERIGHT}, {"pageup", SB_PAGEUP},       {"pageleft", SB_PAGELEFT},
        {"pagedown", SB_PAGEDOWN},   {"pageright", SB_PAGERIGHT}, {"top", SB_TOP},
        {"bottom", SB_BOTTOM},       {"end", SB_ENDSCROLL},
    };
    for (const auto& [n, code] : names)
        if (w == n) return code;
    // 1 to 6 characters after "thumb:", so at most "-99999" or "999999", which fits int; *end
    // being non-zero rejects trailing text such as "thumb:4x".
    if (w.rfind("thumb:", 0) == 0 && w.size() > 6 && w.size() < 13) {
        char* end = nullptr;
        const long v = std::strtol(w.c_str() + 6, &end, 10);
        if (*end) return std::nullopt;
        pos = static_cast<int>(v);
        return SB_THUMBPOSITION;
    }
    return std::nullopt;
}

// A password edit's text as its box shows it: Windows never hands another
// process that text, so a controller sees one '*' per character.
std::string MaskedText(const std::string& utf8) {
    const auto characters = std::count_if(utf8.begin(), utf8.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80; // not a continuation byte
    });
    return std::string(static_cast<size_t>(characters), '*');
}

// Accepts only 1 to 9 decimal digits, so the value stays below 10^9 and fits a UINT; empty text,
// signs, spaces and hex give nullopt.
std::optional<UINT> ParseUint(const std::string& s) {
    if (s.empty() || s.size() > 9 ||
        !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return static_cast<UINT>(std::stoul(s));
}

} // namespace

// Leaves a non-empty word with no space, quote, backslash or control byte as it is; otherwise it
// is quoted with ", \, newline, CR and tab escaped, so SplitWords reads back the same word. An
// empty word becomes "" and so survives as an empty word; a b becomes "a b".
std::string QuoteWord(std::string_view word) {
    const bool plain = !word.empty() && std::none_of(word.begin(), word.end(), [](char c) {
        return c == ' ' || c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20;
    });
    if (plain) return std::string(word);
    std::string out = "\"";
    for (char c : word) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            out += c;
        }
    }
    return out + "\"";
}

// Splits on spaces and tabs. A word starting with '"' runs to the next unescaped quote, with \n,
// \r and \t decoded and any other escaped character taken as itself; a closing quote needs no
// space after it, so "a"b gives a and b. Returns false, with words partly filled, on an unclosed
// quote.
bool SplitWords(std::string_view line, std::vector<std::string>& words) {
    words.clear();
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i >= line.size()) break;
        std::string w;
        if (line[i] == '"') {
            ++i;
            bool closed = false;
            while (i < line.size()) {
                const char c = line[i++];
                if (c == '"') {
                    closed = true;
                    break;
                }
                // A backslash that ends the line is kept as itself, and the word then stays
                // unclosed.
                if (c == '\\' && i < line.size()) {
                    const char e = line[i++];
                    w += e == 'n' ? '\n' : e == 'r' ? '\r' : e == 't' ? '\t' : e;
                } else {
                    w += c;
                }
            }
            if (!closed) return false;
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t') w += line[i++];
        }
        words.push_back(std::move(w));
    }
    return true;
}

// Runs one request (on the UI thread when reached through Serve) and returns its reply lines, of
// which the last always is "OK" or starts with "ERR". Only the command word is lowered; window and
// control words go to the driver as typed.
std::vector<std::string> ExecuteControlCommand(std::string_view line) {
    std::vector<std::string> w;
    if (!SplitWords(line, w)) return {"ERR unbalanced quotes"};
    if (w.empty()) return {"ERR empty request"};
    const std::string cmd = Lower(w[0]);
    // need(n) wants exactly n words after the command, else a usage line.
    auto need = [&](size_t n, const char* usage) -> std::optional<std::vector<std::string>> {
        if (w.size() != n + 1) return std::vector<std::string>{std::string("ERR usage: ") + usage};
        return std::nullopt;
    };
    // Turns the lookup's failure into an "ERR" reply; on success h holds the window.
    auto window = [&](const std::string& wanted, HWND& out) -> std::optional<std::vector<std::string>> {
        auto found = driver::FindWindowBy(wanted);
        if (!found) return std::vector<std::string>{"ERR " + found.error};
        out = found.value;
        return std::nullopt;
    };
    HWND h = nullptr;
    // ping ignores any further words.
    if (cmd == "ping") return {"OK"};
    if (cmd == "list") {
        if (auto e = need(0, "list")) return *e;
        std::vector<std::string> out;
        for (const auto& info : driver::ListWindows()) out.push_back(driver::FormatWindow(info));
        for (const auto& t : driver::ListTrayIcons()) out.push_back(driver::FormatTrayIcon(t));
        out.push_back("OK");
        return out;
    }
    if (cmd == "show") {
        if (auto e = need(1, "show WINDOW")) return *e;
        if (auto e = window(w[1], h)) return *e;
        std::vector<std::string> out;
        auto controls = driver::ReadControls(h); // paints first, so the colours are current
        if (auto info = driver::ReadWindow(h)) out.push_back(driver::FormatWindow(*info));
        for (const auto& t : driver::ReadTabs(h)) out.push_back(driver::FormatTab(t));
        for (auto& c : controls) {
            // A password edit's text is masked to what its box shows.
            if (c.kind == "edit" && (c.style & ES_PASSWORD)) c.text = MaskedText(c.text);
            out.push_back(driver::FormatControl(c));
        }
        out.push_back("OK");
        return out;
    }
    if (cmd == "click") {
        if (auto e = need(2, "click WINDOW CONTROL")) return *e;
        if (auto e = window(w[1], h)) return *e;
        return Result(driver::Click(h, w[2]));
    }
    if (cmd == "tab") {
        if (auto e = need(2, "tab SHEET PAGE")) return *e;
        if (auto e = window(w[1], h)) return *e;
        return Result(driver::SelectTab(h, w[2]));
    }
    if (cmd == "type") {
        if (auto e = need(3, "type WINDOW CONTROL TEXT")) return *e;
        if (auto e = window(w[1], h)) return *e;
        return Result(driver::TypeText(h, w[2], w[3]));
    }
    if (cmd == "select") {
        if (auto e = need(3, "select WINDOW CONTROL ITEM")) return *e;
        if (auto e = window(w[1], h)) return *e;
        return Result(driver::Select(h, w[2], w[3]));
    }
    if (cmd == "scroll") {
        if (auto e = need(3, "scroll WINDOW CONTROL CODE")) return *e;
        if (auto e = window(w[1], h)) return *e;
        int pos = 0;
        const auto code = ScrollCode(w[3], pos);
        if (!code) return {"ERR unknown scroll code \"" + w[3] + "\""};
        return Result(driver::Scroll(h, w[2], *code, pos));
    }
    if (cmd == "spin") {
        if (auto e = need(3, "spin WINDOW CONTROL up|down")) return *e;
        if (auto e = window(w[1], h)) return *e;
        const std::string arrow = Lower(w[3]);
        if (arrow != "up" && arrow != "down" && arrow != "left" && arrow != "right")
            return {"ERR unknown arrow \"" + w[3] + "\" (up, down, left, right)"};
        // up and right step +1, down and left -1.
        return Result(driver::Spin(h, w[2], arrow == "up" || arrow == "right" ? 1 : -1));
    }
    if (cmd == "key") {
        if (auto e = need(2, "key WINDOW KEY")) return *e;
        if (auto e = window(w[1], h)) return *e;
        return Result(driver::PressKey(h, w[2]));
    }
    if (cmd == "close" || cmd == "minimize") {
        if (auto e = need(1, cmd == "close" ? "close WINDOW" : "minimize WINDOW")) return *e;
        if (auto e = window(w[1], h)) return *e;
        return Result(cmd == "close" ? driver::Close(h) : driver::Minimize(h));
    }
    if (cmd == "tray" || cmd == "menu") {
        // The optional ICON is a decimal id; without it nullopt goes to the driver.
        if (w.size() < 2 || w.size() > 3)
            return {cmd == "tray" ? "ERR usage: tray ACTION [ICON]" : "ERR usage: menu ITEM [ICON]"};
        std::optional<UINT> icon;
        if (w.size() == 3) {
            icon = ParseUint(w[2]);
            if (!icon) return {"ERR bad icon id \"" + w[2] + "\""};
        }
        if (cmd == "menu") return Result(driver::ChooseTrayMenu(w[1], icon));
        const std::string a = Lower(w[1]);
        UINT mouse = 0;
        if (a == "dblclick") mouse = WM_LBUTTONDBLCLK;
        if (a == "click") mouse = WM_LBUTTONUP;
        if (a == "rclick") mouse = WM_RBUTTONUP;
        // mouse stays 0 for any other word, which gives this error; click and rclick send the
        // button-up message.
        if (!mouse) return {"ERR unknown tray action \"" + w[1] + "\" (dblclick, click, rclick)"};
        return Result(driver::TrayEvent(mouse, icon));
    }
    if (cmd == "answer") {
        if (w.size() < 2) return {"ERR usage: answer RULE (font ..., open PATH, folder PATH, cancel KIND)"};
        std::string rule;
        // Each word is quoted again, so a path with spaces reaches AnswerWaitingDialog as one
        // word; its empty result means success.
        for (size_t i = 1; i < w.size(); ++i) rule += (i > 1 ? " " : "") + QuoteWord(w[i]);
        const std::string why = AnswerWaitingDialog(rule);
        return {why.empty() ? std::string("OK") : "ERR " + why};
    }
    if (cmd == "advance") {
        if (auto e = need(1, "advance MS")) return *e;
        const auto ms = ParseUint(w[1]);
        if (!ms) return {"ERR bad duration \"" + w[1] + "\""};
        // Advancing time is refused unless the machine runs the virtual clock.
        if (!vmk::machine::IsVirtualClock()) return {"ERR the program runs on the real clock"};
        driver::RunFor(*ms);
        return {"OK"};
    }
    return {"ERR unknown request \"" + w[0] + "\""};
}

// The calling thread becomes the UI thread that runs every request, and its queue is made here
// through detail::MyQueue. Each failure undoes the steps before it and sets *error when error is
// not null. mu is held throughout, so a concurrent stop never sees a half-built server.
bool StartControlServer(const std::string& program, std::string* error) {
    auto fail = [&](std::string e) {
        if (error) *error = std::move(e);
        return false;
    };
    auto& s = S();
    std::lock_guard<std::mutex> lock(s.mu);
    if (s.running) return fail("already serving");
    const auto root = vmk::machine::Root();
    if (root.empty()) return fail("no machine (VMK731L_MACHINE is not set)");
    std::error_code ec;
    std::filesystem::create_directories(root / "ui", ec);
    // '/', ' ' and '\\' become '_' so the leaf is one path component: "my app" with pid 42 gives
    // my_app-42.sock. A dash in the name is kept, since readers split at the last dash.
    std::string name = program.empty() ? detail::ProgramName() : program;
    std::replace_if(
        name.begin(), name.end(), [](char c) { return c == '/' || c == ' ' || c == '\\'; }, '_');
    const std::string leaf = name + "-" + std::to_string(detail::ProcessId()) + ".sock";
    const auto path = root / "ui" / leaf;
    // Bound and listening under a name no client looks for, then renamed: a
    // client that finds the socket can always connect to it.
    const auto staging = root / "ui" / ("." + leaf + ".new");
    SocketAddress addr;
    MakeAddress(staging, addr);
    if (!addr.ok) return fail("socket path too long: " + staging.string());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return fail(std::string("socket: ") + std::strerror(errno));
    ::unlink(staging.c_str());
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr.addr), sizeof addr.addr) != 0 || ::listen(fd, 8) != 0 ||
        ::chmod(staging.c_str(), 0600) != 0 || // only the user who runs the program may drive it
        ::rename(staging.c_str(), path.c_str()) != 0) {
        // errno is saved before close and unlink can change it.
        const std::string e = std::strerror(errno);
        ::close(fd);
        ::unlink(staging.c_str());
        return fail("bind " + path.string() + ": " + e);
    }
    // The socket already carries its final name here, so that name is removed on failure.
    if (::pipe2(s.wake, O_CLOEXEC) != 0) {
        ::close(fd);
        ::unlink(path.c_str());
        return fail("pipe failed");
    }
    detail::MyQueue();
    s.uiThread = std::this_thread::get_id();
    // Paired with SetServed(uiThread, -1) on the failed-thread path and in StopControlServer.
    detail::SetServed(s.uiThread, 1);
    s.listenFd = fd;
    s.path = path;
    s.stopping = false;
    try {
        // std::thread throws when no thread can start; everything set above is then undone.
        s.thread = std::thread(ServerLoop);
    } catch (const std::system_error& e) {
        detail::SetServed(s.uiThread, -1);
        ::close(s.listenFd);
        ::close(s.wake[0]);
        ::close(s.wake[1]);
        s.listenFd = s.wake[0] = s.wake[1] = -1;
        ::unlink(path.c_str());
        s.path.clear();
        return fail(std::string("no server thread: ") + e.what());
    }
    s.running = true;
    // ExitProcess skips destructors: the socket file goes on the way out. The
    // server thread is not joined there: the exit may come from a request it
    // serves (a click that ends the program).
    static const bool kExitHook = (vmk::win32::RegisterProcessExitHook([] {
                                       auto& st = S();
                                       if (st.running) ::unlink(st.path.c_str());
                                       AnswerRunningRequestAtExit();
                                   }),
                                   true);
    (void)kExitHook;
    return true;
}

// Does nothing when not running. stopping and the wake byte end both poll loops; the descriptors
// are closed only after the join, since the server thread polls them until it returns.
void StopControlServer() {
    auto& s = S();
    std::lock_guard<std::mutex> lock(s.mu);
    if (!s.running) return;
    s.stopping = true;
    [[maybe_unused]] auto w = ::write(s.wake[1], "x", 1);
    detail::AbandonTasks(s.uiThread);
    if (s.thread.joinable()) s.thread.join();
    detail::SetServed(s.uiThread, -1);
    ::close(s.listenFd);
    ::close(s.wake[0]);
    ::close(s.wake[1]);
    s.listenFd = s.wake[0] = s.wake[1] = -1;
    ::unlink(s.path.c_str());
    s.path.clear();
    s.running = false;
}

// Returns a copy taken under mu; empty when no server runs, since stop and a failed start clear
// it.
std::filesystem::path ControlSocketPath() {
    auto& s = S();
    std::lock_guard<std::mutex> lock(s.mu);
    return s.path;
}

// These are prefixes of the error texts, matched as they stand.
bool IsMissingTargetReason(std::string_view reason) {
    // The window lookup's and the tray's own words (automation.cpp).
    return reason.starts_with("no window ") || reason.starts_with("no tray icon");
}

bool IsUnusableTargetReason(std::string_view reason) {
    // automation.cpp's "control N is hidden", "control N is disabled" and
    // "the window is disabled".
    return reason.ends_with(" is hidden") || reason.ends_with(" is disabled");
}

// Lists endpoints under machineRoot/ui: names ending ".sock" are split at the last '-' into
// program name and pid. Staging names ending ".new" do not match and are skipped. kill(pid, 0)
// probes the process, and only ESRCH drops it, so a process owned by another user still counts. A
// missing folder sets ec and gives an empty list; the result is sorted by pid, ascending.
std::vector<ControlEndpoint> FindControlEndpoints(const std::filesystem::path& machineRoot) {
    std::vector<ControlEndpoint> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(machineRoot / "ui", ec)) {
        const std::string name = e.path().filename().string();
        // At least one character must come before ".sock".
        if (name.size() < 6 || name.substr(name.size() - 5) != ".sock") continue;
        const std::string stem = name.substr(0, name.size() - 5);
        const auto dash = stem.rfind('-');
        // A dash at position 0 would leave an empty program name.
        if (dash == std::string::npos || dash == 0) continue;
        const std::string pidText = stem.substr(dash + 1);
        if (pidText.empty() || pidText.size() > 9 ||
            !std::all_of(pidText.begin(), pidText.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        const int pid = std::stoi(pidText);
        if (::kill(pid, 0) != 0 && errno == ESRCH) continue; // the program has ended
        out.push_back(ControlEndpoint{e.path(), stem.substr(0, dash), pid});
    }
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.pid < b.pid; });
    return out;
}

// Sends one line and gathers the reply lines until "OK" sets reply.ok or an "ERR" line sets
// reply.error; the lines before it land in reply.lines. Returns true whenever a final line
// arrived, an ERR reply included, and sets error only when the exchange itself fails. timeoutMs
// bounds each wait for data, not the whole reply.
bool SendControlCommand(const std::filesystem::path& socket, const std::string& line, ControlReply& reply,
                        std::string& error, int timeoutMs) {
    reply = ControlReply{};
    if (line.find('\n') != std::string::npos) {
        error = "a request is one line";
        return false;
    }
    SocketAddress addr;
    MakeAddress(socket, addr);
    if (!addr.ok) {
        error = "bad socket path " + socket.string();
        return false;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr.addr), sizeof addr.addr) != 0) {
        error = "cannot reach " + socket.filename().string() + ": " + std::strerror(errno);
        ::close(fd);
        return false;
    }
    if (!WriteAll(fd, line + "\n")) {
        error = "write failed";
        ::close(fd);
        return false;
    }
    std::string buffer;
    char chunk[4096];
    bool done = false;
    while (!done) {
        pollfd p{fd, POLLIN, 0};
        const int r = ::poll(&p, 1, timeoutMs);
        if (r <= 0) {
            error = "no answer from the program";
            break;
        }
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) {
            error = "the program closed the connection";
            break;
        }
        buffer.append(chunk, static_cast<size_t>(n));
        size_t nl;
        while ((nl = buffer.find('\n')) != std::string::npos) {
            std::string l = buffer.substr(0, nl);
            buffer.erase(0, nl + 1);
            if (l == "OK") {
                reply.ok = true;
                done = true;
                break;
            }
            if (l.rfind("ERR", 0) == 0) {
                // "ERR no window x" gives "no window x"; a bare "ERR" gives "failed".
                reply.error = l.size() > 4 ? l.substr(4) : "failed";
                done = true;
                break;
            }
            reply.lines.push_back(l);
        }
    }
    ::close(fd);
    return done;
}

} // namespace vmk::ui
