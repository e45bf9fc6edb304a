// Message boxes: answered at once by the in-process queue or responder, the
// machine's script file, or the default button; every box is logged.
#include "ui/msgbox.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <deque>
#include <mutex>
#include <optional>
#include <sstream>

#include "ui/text.h"
#include "machine/state_file.h"
#include "ui/ui_state.h"
#include "win32/windows.h"

namespace vmk::ui {

namespace {

// Shared by every box in the process and guarded by mu. The queue holds answers waiting for the
// next boxes, the responder is consulted after the queue, history keeps each finished box, and
// beeps counts MessageBeep calls.
struct MsgBoxState {
    std::mutex mu;
    std::deque<int> queued;
    MessageBoxResponder responder;
    std::vector<MessageBoxRecord> history;
    int beeps = 0;
};

// Built once on first use and never deleted, so it stays usable for the whole process. The hook
// passed to detail::OnReset empties the queue, responder, history and beep count under the lock.
MsgBoxState& State() {
    static MsgBoxState* s = [] {
        auto* st = new MsgBoxState;
        detail::OnReset([st] {
            std::lock_guard<std::mutex> lock(st->mu);
            st->queued.clear();
            st->responder = nullptr;
            st->history.clear();
            st->beeps = 0;
        });
        return st;
    }();
    return *s;
}

struct AnswerName {
    int id;
    const char* name;
};
// Maps button ids to the lower-case names that both the script file and the log use;
// MessageBoxAnswerName and MessageBoxAnswerFromName both search this table.
constexpr AnswerName kAnswerNames[] = {
    {IDOK, "ok"},
    {IDCANCEL, "cancel"},
    {IDABORT, "abort"},
    {IDRETRY, "retry"},
    {IDIGNORE, "ignore"},
    {IDYES, "yes"},
    {IDNO, "no"},
    {IDCLOSE, "close"},
    {IDHELP, "help"},
    {IDTRYAGAIN, "tryagain"},
    {IDCONTINUE, "continue"},
};

std::string Lower(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Lower-cases both strings before searching, so a rule "Save" matches a caption "SAVE CHANGES?".
bool ContainsNoCase(const std::string& hay, const std::string& needle) {
    return Lower(hay).find(Lower(needle)) != std::string::npos;
}

std::string Trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

// True only when the answer is one of the buttons the box type shows; for example IDNO passes for
// MB_YESNO but not for MB_OKCANCEL.
bool HasButton(UINT type, int answer) {
    const auto buttons = MessageBoxButtons(type);
    return std::find(buttons.begin(), buttons.end(), answer) != buttons.end();
}

// One rule of the script file: "[always] ANSWER [TEXT]".
struct ScriptRule {
    bool always = false;
    int answer = 0;
    std::string match;
};

// Turns one script line into a rule, or nullopt for a blank line, a line starting with '#', or an
// unknown answer. For example "always No save" gives always=true, answer=IDNO, match="save".
std::optional<ScriptRule> ParseRule(const std::string& raw) {
    const std::string line = Trim(raw);
    if (line.empty() || line[0] == '#') return std::nullopt;
    std::istringstream in(line);
    std::string word;
    in >> word;
    ScriptRule rule;
    if (Lower(word) == "always") {
        rule.always = true;
        // A line holding only "always" has no answer word and is skipped.
        if (!(in >> word)) return std::nullopt;
    }
    rule.answer = MessageBoxAnswerFromName(word);
    if (rule.answer == 0) return std::nullopt;
    std::string rest;
    // Everything after the answer word, trimmed, is the match text; when it is empty the rule fits
    // any box.
    std::getline(in, rest);
    rule.match = Trim(rest);
    return rule;
}

// Answers from <machine>/ui/msgbox-script; a used one-shot rule is removed
// from the file, so that several programs share one script.
int AnswerFromScript(const MessageBoxRequest& req) {
    int answer = 0;
    // Returning nullopt passes over a line. Returning a value takes the line's answer, and that
    // value is the rule's always flag.
    detail::TakeScriptLine("msgbox-script", [&](const std::string& line) -> std::optional<bool> {
        const auto rule = ParseRule(line);
        // Rules whose answer is not a button of this box are passed over, so one script can serve
        // boxes with different button sets.
        if (!rule || !HasButton(req.type, rule->answer)) return std::nullopt;
        if (!rule->match.empty() && !ContainsNoCase(req.caption, rule->match) &&
            !ContainsNoCase(req.text, rule->match))
            return std::nullopt;
        answer = rule->answer;
        return rule->always;
    });
    return answer;
}

// Joins the box's button names with commas, for example MB_YESNOCANCEL gives "yes,no,cancel".
std::string ButtonList(UINT type) {
    std::string s;
    for (int b : MessageBoxButtons(type)) {
        if (!s.empty()) s += ',';
        s += MessageBoxAnswerName(b);
    }
    return s;
}

void AppendLog(const MessageBoxRecord& rec) {
    // The buffers fit the widest output: "0x" plus 16 hex digits for a pointer, and "0x" plus 8
    // digits for the type.
    char owner[32], type[16];
    std::snprintf(owner, sizeof owner, "0x%llx",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(rec.request.owner)));
    std::snprintf(type, sizeof type, "0x%08x", rec.request.type);
    // Each box becomes one tab-separated line; caption and text go through EscapeStateField before
    // they are written.
    detail::AppendMachineLog("msgbox.log",
                             std::string("owner=") + owner + "\ttype=" + type +
                                 "\tbuttons=" + ButtonList(rec.request.type) +
                                 "\tcaption=" + vmk::machine::EscapeStateField(rec.request.caption) +
                                 "\ttext=" + vmk::machine::EscapeStateField(rec.request.text) +
                                 "\tanswer=" + MessageBoxAnswerName(rec.answer) + "\tby=" + rec.source);
}

// Picks the answer in a fixed order: queue, then responder, then script file, then the default
// button. The first source that gives a button of this box wins, and its name is stored in
// rec.source.
int ShowBox(MessageBoxRequest req) {
    // Button sets above MB_CANCELTRYCONTINUE are refused with 0. Every value that passes has a
    // case in MessageBoxButtons, so the default step below always finds a button.
    if ((req.type & MB_TYPEMASK) > MB_CANCELTRYCONTINUE) {
        SetLastError(ERROR_INVALID_MSGBOX_STYLE);
        return 0;
    }
    // A null owner is allowed; a non-null owner must be a live window.
    if (req.owner && !IsWindow(req.owner)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    auto& s = State();
    MessageBoxRecord rec;
    rec.request = req;
    MessageBoxResponder responder;
    {
        std::lock_guard<std::mutex> lock(s.mu);
        // The next queued answer belongs to this box; one it has no button
        // for is dropped.
        if (!s.queued.empty()) {
            // The front answer is popped even when it does not fit, so a dropped answer still uses
            // up its turn and the next box gets the next answer.
            const int a = s.queued.front();
            s.queued.pop_front();
            if (HasButton(req.type, a)) {
                rec.answer = a;
                rec.source = "queue";
            }
        }
        // The responder is copied while the lock is held so it can be called after the lock is
        // released.
        responder = s.responder;
    }
    // The responder runs without the lock: it may pump messages or ask boxes.
    if (rec.answer == 0 && responder) {
        const int a = responder(req);
        if (HasButton(req.type, a)) {
            rec.answer = a;
            rec.source = "responder";
        }
    }
    if (rec.answer == 0) {
        if (const int a = AnswerFromScript(req)) {
            rec.answer = a;
            rec.source = "script";
        }
    }
    if (rec.answer == 0) {
        // Reached when no earlier source answered; MB_DEFBUTTONn chooses among the box's buttons.
        rec.answer = MessageBoxDefaultAnswer(req.type);
        rec.source = "default";
    }
    {
        // The box is recorded before the log is written, so MessageBoxHistory shows it even if
        // writing the log is slow.
        std::lock_guard<std::mutex> lock(s.mu);
        s.history.push_back(rec);
    }
    AppendLog(rec);
    return rec.answer;
}

MessageBoxRequest MakeRequest(HWND owner, std::string text, std::optional<std::string> caption, UINT type,
                              bool ansi) {
    MessageBoxRequest r;
    r.owner = owner;
    r.text = std::move(text);
    // A null caption from the caller becomes "Error".
    r.caption = caption ? *caption : "Error";
    r.type = type;
    r.ansi = ansi;
    return r;
}

} // namespace

void QueueMessageBoxAnswers(std::vector<int> answers) {
    auto& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    // New answers go behind any already waiting, so calls to this function add to the queue rather
    // than replacing it.
    s.queued.insert(s.queued.end(), answers.begin(), answers.end());
}

void SetMessageBoxResponder(MessageBoxResponder responder) {
    auto& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    s.responder = std::move(responder);
}

std::vector<MessageBoxRecord> MessageBoxHistory() {
    auto& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    // Returns a copy, so the caller can read it while other boxes are being recorded.
    return s.history;
}

void ClearMessageBoxHistory() {
    auto& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    s.history.clear();
}

int MessageBeepCount() {
    auto& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    return s.beeps;
}

std::vector<int> MessageBoxButtons(UINT type) {
    switch (type & MB_TYPEMASK) {
    case MB_OK:
        return {IDOK};
    case MB_OKCANCEL:
        return {IDOK, IDCANCEL};
    case MB_ABORTRETRYIGNORE:
        return {IDABORT, IDRETRY, IDIGNORE};
    case MB_YESNOCANCEL:
        return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO:
        return {IDYES, IDNO};
    case MB_RETRYCANCEL:
        return {IDRETRY, IDCANCEL};
    case MB_CANCELTRYCONTINUE:
        return {IDCANCEL, IDTRYAGAIN, IDCONTINUE};
    // The type mask can hold values that have no case here; they get no buttons.
    default:
        return {};
    }
}

int MessageBoxDefaultAnswer(UINT type) {
    const auto buttons = MessageBoxButtons(type);
    if (buttons.empty()) return 0;
    // MB_DEFBUTTON2 is 0x100, so shifting by 8 gives the index n. For example
    // MB_YESNOCANCEL|MB_DEFBUTTON3 gives n=2, which is IDCANCEL, while MB_OK|MB_DEFBUTTON2 gives
    // n=1, past the single button, so the answer falls back to IDOK.
    const size_t n = (type & MB_DEFMASK) >> 8;
    return n < buttons.size() ? buttons[n] : buttons[0];
}

std::string MessageBoxAnswerName(int answer) {
    for (const auto& a : kAnswerNames)
        if (a.id == answer) return a.name;
    // Ids that are not in the table are written as their decimal number.
    return std::to_string(answer);
}

// Accepts a name ("yes"), the same name with the "ID" prefix ("IDYES"), or a number that is a
// known id ("7"), ignoring case; anything else gives 0.
int MessageBoxAnswerFromName(const std::string& name) {
    std::string n = Lower(name);
    // The prefix is removed only when a letter follows it, so "id" on its own and "id6" stay as
    // they are and match nothing.
    if (n.rfind("id", 0) == 0 && n.size() > 2 && !std::isdigit(static_cast<unsigned char>(n[2])))
        n = n.substr(2);
    for (const auto& a : kAnswerNames)
        if (n == a.name) return a.id;
    // The under-6-digit limit keeps stoi within int range, and the number must still be a known
    // id, so "99" gives 0.
    if (!n.empty() &&
        std::all_of(n.begin(), n.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }) &&
        n.size() < 6) {
        const int v = std::stoi(n);
        for (const auto& a : kAnswerNames)
            if (a.id == v) return v;
    }
    return 0;
}

} // namespace vmk::ui

using vmk::ui::FromA;
using vmk::ui::FromW;

extern "C" {

// Text and caption are converted to UTF-8; a null caption stays empty here so that MakeRequest
// replaces it with "Error".
int WINAPI MessageBoxW(HWND hWnd, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType) {
    return vmk::ui::ShowBox(vmk::ui::MakeRequest(
        hWnd, FromW(lpText), lpCaption ? std::optional<std::string>(FromW(lpCaption)) : std::nullopt, uType,
        false));
}

int WINAPI MessageBoxA(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType) {
    return vmk::ui::ShowBox(vmk::ui::MakeRequest(
        hWnd, FromA(lpText), lpCaption ? std::optional<std::string>(FromA(lpCaption)) : std::nullopt, uType,
        true));
}

// The language id is ignored; the box is the same as MessageBoxW's.
int WINAPI MessageBoxExW(HWND hWnd, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType, WORD) {
    return MessageBoxW(hWnd, lpText, lpCaption, uType);
}

int WINAPI MessageBoxExA(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType, WORD) {
    return MessageBoxA(hWnd, lpText, lpCaption, uType);
}

// Only counts the call; the sound type is ignored and the call always reports success.
BOOL WINAPI MessageBeep(UINT) {
    auto& s = vmk::ui::State();
    std::lock_guard<std::mutex> lock(s.mu);
    ++s.beeps;
    return TRUE;
}

} // extern "C"
