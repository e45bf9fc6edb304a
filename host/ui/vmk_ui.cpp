// vmk-ui: command-line front of the control socket protocol (see README.md).
#include "vmk_ui.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <thread>

#include "common/cli.h"
#include "common/conventions.h"
#include "ui/control_socket.h"

namespace vmk::hostui {

namespace {

// Turns the vmk-ui command line into one request for a program's control socket and copies the
// reply lines to the output. RunVmkUi first maps the short options to long ones, then checks the
// command word and its argument count against kCommands, and reads --timeout, --pid, the machine
// and the output file. The endpoints lambda rescans the machine on every call, so programs that
// start later are still found. "programs" and "wait" are answered locally. Every other command
// needs exactly one matching program, except "list", which is sent to every match. A single
// deadline derived from --timeout bounds both the waiting and the retries.
constexpr const char* kUsage =
    "usage: vmk-ui [--machine DIR] [--program NAME | --pid PID] [--timeout MS] [-o FILE] COMMAND [ARGS]\n"
    "\n"
    "Looks at and drives the windows of a program running on the machine, through\n"
    "its control socket <machine>/ui/<program>-<pid>.sock.\n"
    "\n"
    "commands:\n"
    "  programs                       the programs that serve a control socket\n"
    "  wait                           wait (up to --timeout) until a program answers\n"
    "  list                           the program's windows (front first) and tray icons\n"
    "  show WINDOW                    a window and all its controls\n"
    "  click WINDOW CONTROL           click a button, check box or radio button (on a property\n"
    "                                 sheet also ok, cancel, apply, help, back, next, finish)\n"
    "  tab SHEET PAGE                 show a property sheet's page: its title or #index\n"
    "  type WINDOW CONTROL TEXT       replace an edit box's text, key by key (an IP address: a.b.c.d)\n"
    "  select WINDOW CONTROL ITEM     choose an entry of a combo or list box (text or #index)\n"
    "  scroll WINDOW CONTROL CODE     lineup, linedown, pageup, pagedown, top, bottom, thumb:N\n"
    "  spin WINDOW CONTROL ARROW      click an up-down control's arrow: up, down, left, right\n"
    "  key WINDOW KEY                 esc, enter, tab, space, f1\n"
    "  answer RULE...                 answer the common dialog that waits: font [FACE] [SIZE] [bold]\n"
    "                                 [italic] [underline] [strikeout] [color=#RRGGBB], open PATH,\n"
    "                                 folder PATH, folder item=NAME, cancel font|open|folder\n"
    "  close WINDOW                   the caption's close button\n"
    "  minimize WINDOW                the caption's minimise button\n"
    "  tray ACTION [ICON]             dblclick, click or rclick on the tray icon\n"
    "  menu ITEM [ICON]               right-click the tray icon and choose ITEM (id or text)\n"
    "  advance MS                     let MS milliseconds pass (programs on the virtual clock)\n"
    "\n"
    "WINDOW is a handle (0x10024) or a caption (or a unique part of one); CONTROL is a\n"
    "control id, a handle or the control's text (with or without its '&'). A window or\n"
    "tray icon that is not there yet, and a control that is hidden or disabled for now,\n"
    "is waited for, up to --timeout. A command whose action ends the program succeeds\n"
    "when the program ended.\n"
    "\n"
    "options:\n"
    "  --machine DIR    the machine folder (default: $VMK731L_MACHINE)\n"
    "  --program NAME   the program to talk to (needed when several run)\n"
    "  --pid PID        the same, by process id\n"
    "  --timeout MS     how long to wait for the program, for the window or tray icon,\n"
    "                   and for its answer (default 15000)\n"
    "  -o, --output F   write the data lines to F (- for standard output)\n"
    "  -h, --help       this text\n";

std::string Lower(std::string s) {
    // Each byte goes through unsigned char because std::tolower is undefined for negative char
    // values.
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

struct Command {
    const char* name;
    // The inclusive range of argument counts after the command word: "tray" accepts an action
    // alone or an action and an icon (1 to 2).
    size_t minArgs, maxArgs;
};

constexpr Command kCommands[] = {
    {"programs", 0, 0}, {"wait", 0, 0},    {"list", 0, 0},     {"show", 1, 1},   {"click", 2, 2},
    {"tab", 2, 2},      {"type", 3, 3},    {"select", 3, 3},   {"scroll", 3, 3}, {"spin", 3, 3},
    {"key", 2, 2},      {"close", 1, 1},   {"minimize", 1, 1}, {"tray", 1, 2},   {"menu", 1, 2},
    {"answer", 2, 12},  {"advance", 1, 1},
};

std::optional<int> ParseNumber(const std::string& s) {
    // Only plain digits pass, so signs, spaces and "" are rejected. The limit of nine digits keeps
    // std::stoi below INT_MAX: "999999999" parses, "1000000000" fails, "007" gives 7, and "0" is
    // accepted.
    if (s.empty() || s.size() > 9 ||
        !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return std::stoi(s);
}

} // namespace

int RunVmkUi(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    // The shared parser knows long options only: give the short ones their long names.
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) {
        const std::string a = argv[i];
        // Index 0 is the program's own name and is never renamed; only the exact words "-o" and
        // "-h" are mapped.
        args.push_back(i > 0 && a == "-o" ? "--output" : i > 0 && a == "-h" ? "--help" : a);
    }
    std::vector<const char*> ptrs;
    // These pointers point into args, which must stay unchanged while Parse reads them.
    for (const auto& a : args) ptrs.push_back(a.c_str());
    std::string error;
    const auto parsed = vmk::cli::Parse(
        static_cast<int>(ptrs.size()), ptrs.data(), 1,
        {{"machine"}, {"program"}, {"pid"}, {"timeout"}, {"output"}, {"help", false}}, &error);
    if (!parsed) {
        err << "vmk-ui: " << error << "\n" << kUsage;
        return 2;
    }
    if (parsed->Has("help")) {
        out << kUsage;
        return 0;
    }
    const auto& pos = parsed->positional;
    if (pos.empty()) {
        err << "vmk-ui: no command\n" << kUsage;
        return 2;
    }
    // Command words are case-insensitive ("LIST" works), but the error message quotes the word as
    // it was typed.
    const std::string cmd = Lower(pos[0]);
    const Command* known = nullptr;
    for (const auto& c : kCommands)
        if (cmd == c.name) known = &c;
    if (!known) {
        err << "vmk-ui: unknown command \"" << pos[0] << "\"\n" << kUsage;
        return 2;
    }
    // pos is non-empty here, so pos.size() - 1 cannot wrap: "click Dlg" gives 1 argument, below
    // click's minimum of 2, and exits with 2.
    if (pos.size() - 1 < known->minArgs || pos.size() - 1 > known->maxArgs) {
        err << "vmk-ui: wrong number of arguments for " << cmd << "\n" << kUsage;
        return 2;
    }
    int timeoutMs = 15000;
    if (auto t = parsed->Value("timeout")) {
        auto n = ParseNumber(*t);
        if (!n) {
            err << "vmk-ui: bad --timeout \"" << *t << "\"\n";
            return 2;
        }
        timeoutMs = *n;
    }
    std::optional<int> pid;
    if (auto p = parsed->Value("pid")) {
        pid = ParseNumber(*p);
        if (!pid) {
            err << "vmk-ui: bad --pid \"" << *p << "\"\n";
            return 2;
        }
    }
    const auto chosen = vmk::cli::ChooseMachine(*parsed);
    if (chosen.exitCode != 0) {
        err << "vmk-ui: " << chosen.error << "\n";
        // ChooseMachine's own exit code is passed on unchanged.
        return chosen.exitCode;
    }
    const std::filesystem::path machine = chosen.dir;
    std::ofstream file;
    std::ostream* sink = &out; // the data lines: standard output, or the -o file ("-": standard output)
    // The file is opened only for a name other than "-"; without -o, data goes to out.
    if (auto o = parsed->Value("output"); o && *o != "-") {
        file.open(*o);
        if (!file) {
            err << "vmk-ui: cannot write " << *o << "\n";
            return 1;
        }
        sink = &file;
    }

    const auto program = parsed->Value("program");
    auto endpoints = [&] {
        auto all = vmk::ui::FindControlEndpoints(machine);
        std::erase_if(all, [&](const vmk::ui::ControlEndpoint& e) {
            if (pid && e.pid != *pid) return true;
            if (program) {
                std::string want = Lower(*program);
                // The match ignores case and a trailing extension: "--program Notepad.EXE" becomes
                // "notepad". With dot > 0, a name such as ".x" keeps its dot, and the program name
                // reported by the endpoint is only lowercased.
                if (auto dot = want.rfind('.'); dot != std::string::npos && dot > 0) want.resize(dot);
                if (Lower(e.program) != want) return true;
            }
            return false;
        });
        return all;
    };

    if (cmd == "programs") {
        // Prints one line per matching endpoint and exits 0 even when there is none.
        for (const auto& e : endpoints())
            *sink << "program " << e.program << " pid=" << e.pid << " socket=" << e.socket.string() << "\n";
        return 0;
    }
    // Set once, so the wait loop and the retry loop both count from this point.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    if (cmd == "wait") {
        for (;;) {
            for (const auto& e : endpoints()) {
                vmk::ui::ControlReply reply;
                std::string e2;
                // Each ping may take up to 1000 ms; the first program that answers ok ends the
                // wait.
                if (vmk::ui::SendControlCommand(e.socket, "ping", reply, e2, 1000) && reply.ok) {
                    *sink << "program " << e.program << " pid=" << e.pid << "\n";
                    return 0;
                }
            }
            // Checked only after a full pass, so even --timeout 0 tries each endpoint once.
            if (std::chrono::steady_clock::now() >= deadline) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        err << "vmk-ui: no program answered within " << timeoutMs << " ms\n";
        return 1;
    }

    const auto found = endpoints();
    if (found.empty()) {
        err << "vmk-ui: no program serves a control socket on " << machine.string() << "\n";
        return 1;
    }
    // "list" is sent to every matching program; any other command would be ambiguous with several.
    if (found.size() > 1 && cmd != "list") {
        err << "vmk-ui: several programs are running; choose one with --program or --pid:\n";
        for (const auto& e : found) err << "  " << e.program << " pid=" << e.pid << "\n";
        return 1;
    }
    std::string line = cmd;
    // The command word is already lowercased, and each argument is passed through QuoteWord, so
    // "click Dlg OK" goes out as "click" followed by the quoted window and control.
    for (size_t i = 1; i < pos.size(); ++i) line += " " + vmk::ui::QuoteWord(pos[i]);
    int code = 0;
    for (const auto& e : found) {
        vmk::ui::ControlReply reply;
        std::string failure;
        // A window or tray icon that is not there yet (a dialog on its way up),
        // or a control that is hidden or disabled for now (Next while the
        // wizard installs), is waited for, up to the timeout.
        bool sent;
        // Resends every 50 ms only while the reply names a missing or unusable target and the
        // deadline has not passed. Each send can itself take up to timeoutMs, so the last attempt
        // may end after the deadline.
        while (
            (sent = vmk::ui::SendControlCommand(e.socket, line, reply, failure, timeoutMs)) && !reply.ok &&
            (vmk::ui::IsMissingTargetReason(reply.error) || vmk::ui::IsUnusableTargetReason(reply.error)) &&
            std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!sent) {
            err << "vmk-ui: " << e.program << " (pid " << e.pid << "): " << failure << "\n";
            code = 1;
            // A failure to reach one program marks the run as failed but still lets "list" go on
            // to the others.
            continue;
        }
        // A header line is written only when several programs answer, so the output stays
        // attributable.
        if (found.size() > 1) *sink << "program " << e.program << " pid=" << e.pid << "\n";
        // Reply lines are written even when the reply is an error, and the error then goes to err.
        for (const auto& l : reply.lines) *sink << l << "\n";
        if (!reply.ok) {
            err << "vmk-ui: " << reply.error << "\n";
            code = 1;
        }
    }
    // 1 if any program failed, else 0.
    return code;
}

} // namespace vmk::hostui
