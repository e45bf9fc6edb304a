// The common dialogs headless: the font chooser, the open-file dialog and the
// folder browser take their answer from the tests' queue or responder, the
// machine's script file, or (while a controller serves the program) a shell
// that answers the waiting dialog; else they are cancelled. Each one is
// logged. WinHelp is recorded the same way.
#include "ui/commdlg.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>

#include "ui/commdlg_responder.h"
#include "ui/control_socket.h"
#include "ui/text.h"
#include "machine/state_file.h"
#include "ui/ui_state.h"
#include "ui/wm_internal.h"
#include "win32/files.h"
#include "win32/windows.h"

// What the folder browser hands out as an item list.
struct ITEMIDLIST {
    // Set from the answer with '/' turned into '\' and trailing backslashes trimmed, though a
    // drive root such as "C:\" keeps its own.
    std::string path;    // Windows path; empty for an item without one
    // The last path component, or the answered item's name, or the whole path when the last
    // component is empty, as for "C:\".
    std::string display; // the item's name
};

namespace vmk::ui {

namespace {

// One per dialog waiting on a shell; it lives on WaitForShell's stack, and AnswerWaitingDialog
// fills in answer.
struct Waiting {
    HWND window = nullptr;
    CommonDialogRequest request;
    std::optional<CommonDialogAnswer> answer;
};

// All fields are guarded by mu.
struct State {
    std::mutex mu;
    std::deque<CommonDialogAnswer> queued;
    CommonDialogResponder responder;
    std::vector<CommonDialogRecord> history;
    // Every ITEMIDLIST that BrowseT has handed out and that neither CoTaskMemFree nor a reset has
    // freed yet.
    std::set<const ITEMIDLIST*> itemLists;
    std::set<void*> blocks; // CoTaskMemAlloc's
    std::vector<WinHelpCall> help;
    // A stack of dialogs currently in WaitForShell, the innermost last.
    std::vector<Waiting*> waiting;
};

// The state is built once on first call and never destroyed, so it outlives other statics. The
// reset hook deletes every live item list and block, so item lists handed out earlier stop
// counting as live.
State& S() {
    static State* s = [] {
        auto* st = new State;
        detail::OnReset([st] {
            std::lock_guard<std::mutex> lock(st->mu);
            st->queued.clear();
            st->responder = nullptr;
            st->history.clear();
            for (const ITEMIDLIST* p : st->itemLists) delete p;
            st->itemLists.clear();
            for (void* p : st->blocks) std::free(p);
            st->blocks.clear();
            st->help.clear();
            // Only the pointers are dropped here; each Waiting object belongs to its WaitForShell
            // frame.
            st->waiting.clear();
        });
        return st;
    }();
    return *s;
}

// Per thread, so CommDlgExtendedError reports the last ChooseFont or GetOpenFileName call made on
// the calling thread.
thread_local DWORD t_error = 0;

// These are the words rules and logs use for each kind; any kind other than Font or OpenFile maps
// to "folder".
const char* KindWord(CommonDialog k) {
    switch (k) {
    case CommonDialog::Font:
        return "font";
    case CommonDialog::OpenFile:
        return "open";
    default:
        return "folder";
    }
}

std::string Lower(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// At most four whole digits and one fractional digit: "10.5" gives 105, "72" gives 720 and "10."
// gives 100, while "10.55" or "12345" is rejected.
std::optional<int> Tenths(const std::string& w) {
    // "72" or "10.5" points.
    int whole = 0, frac = 0;
    size_t i = 0;
    for (; i < w.size() && std::isdigit(static_cast<unsigned char>(w[i])) && i < 4; ++i)
        whole = whole * 10 + (w[i] - '0');
    if (i == 0) return std::nullopt;
    if (i < w.size() && w[i] == '.') {
        ++i;
        if (i < w.size() && std::isdigit(static_cast<unsigned char>(w[i]))) frac = w[i++] - '0';
    }
    // Anything left over, such as a letter or a second decimal, makes the whole word invalid.
    if (i != w.size()) return std::nullopt;
    return whole * 10 + frac;
}

// Exactly '#' plus six hex digits: "#FF8000" gives RGB(255, 128, 0).
std::optional<COLORREF> Colour(const std::string& w) {
    if (w.size() != 7 || w[0] != '#' || !std::all_of(w.begin() + 1, w.end(), [](char c) {
            return std::isxdigit(static_cast<unsigned char>(c));
        }))
        return std::nullopt;
    const unsigned long v = std::strtoul(w.c_str() + 1, nullptr, 16);
    return RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
}

// A rule (README.md): "[always] font|open|folder ...", "[always] cancel KIND".
// Nothing when it is no rule or not one for this dialog.
std::optional<std::pair<bool, CommonDialogAnswer>> ParseRule(const std::string& line,
                                                             const CommonDialogRequest& req) {
    std::vector<std::string> w;
    // Lines that fail to split, are empty, or whose first word starts with '#' are comments or
    // noise, not rules.
    if (!SplitWords(line, w) || w.empty() || w[0].rfind('#', 0) == 0) return std::nullopt;
    size_t i = 0;
    const bool always = Lower(w[0]) == "always";
    if (always) ++i;
    if (i >= w.size()) return std::nullopt;
    const std::string verb = Lower(w[i++]);
    CommonDialogAnswer a;
    a.kind = req.kind;
    if (verb == "cancel") {
        // "cancel" must be followed by exactly one word, and that word must name this dialog's
        // kind.
        if (i + 1 != w.size() || Lower(w[i]) != KindWord(req.kind)) return std::nullopt;
        return std::make_pair(always, a);
    }
    if (verb != KindWord(req.kind)) return std::nullopt;
    a.ok = true;
    if (req.kind == CommonDialog::Font) {
        // Starting from the request's font means every attribute the rule leaves out keeps the
        // value the program passed in.
        a.font = req.font;
        static const char* kFlags[] = {"bold",      "nobold",      "italic",    "noitalic",
                                       "underline", "nounderline", "strikeout", "nostrikeout"};
        auto isFlag = [](const std::string& s) {
            return std::find_if(std::begin(kFlags), std::end(kFlags),
                                [&](const char* f) { return Lower(s) == f; }) != std::end(kFlags) ||
                   Lower(s).rfind("color=", 0) == 0;
        };
        int positional = 0;
        for (; i < w.size(); ++i) {
            const std::string word = Lower(w[i]);
            // The first two words that are not flags are face then size, where "-" keeps the
            // current value. A third non-flag word falls to the final else and rejects the rule,
            // as in "font Arial 12 bold color=#FF0000 extra".
            if (!isFlag(w[i]) && positional < 2) {
                if (positional++ == 0) {
                    if (w[i] != "-") a.font.face = w[i];
                } else if (w[i] != "-") {
                    const auto t = Tenths(w[i]);
                    if (!t) return std::nullopt;
                    a.font.pointTenths = *t;
                }
                continue;
            }
            if (word == "bold" || word == "nobold")
                a.font.bold = word == "bold";
            else if (word == "italic" || word == "noitalic")
                a.font.italic = word == "italic";
            else if (word == "underline" || word == "nounderline")
                a.font.underline = word == "underline";
            else if (word == "strikeout" || word == "nostrikeout")
                a.font.strikeout = word == "strikeout";
            else if (word.rfind("color=", 0) == 0) {
                // The colour text is taken from the original word, after the six characters of
                // "color=".
                const auto c = Colour(w[i].substr(6));
                if (!c) return std::nullopt;
                a.font.color = *c;
            } else {
                return std::nullopt;
            }
        }
        return std::make_pair(always, a);
    }
    // Open-file and folder rules need at least one word after the verb.
    if (i >= w.size()) return std::nullopt;
    // Only the folder browser accepts "item=NAME", which answers with a named item instead of a
    // path.
    if (req.kind == CommonDialog::Folder && w[i].rfind("item=", 0) == 0) {
        a.item = w[i].substr(5);
        ++i;
    } else {
        a.path = w[i++];
    }
    for (; i < w.size(); ++i) {
        // Only the open-file dialog accepts "filter=N", and N must be one to three digits; any
        // other trailing word rejects the rule.
        if (req.kind == CommonDialog::OpenFile && w[i].rfind("filter=", 0) == 0) {
            const std::string n = w[i].substr(7);
            if (n.empty() || n.size() > 3 || !std::all_of(n.begin(), n.end(), [](char c) {
                    return std::isdigit(static_cast<unsigned char>(c));
                }))
                return std::nullopt;
            a.filterIndex = std::stoi(n);
        } else {
            return std::nullopt;
        }
    }
    return std::make_pair(always, a);
}

// Only IDCANCEL ends the wait, with result 0; every other message gets default handling.
INT_PTR CALLBACK WaitProc(HWND h, UINT msg, WPARAM wp, LPARAM) {
    if (msg == WM_COMMAND && LOWORD(wp) == IDCANCEL) {
        EndDialog(h, 0);
        return TRUE;
    }
    return FALSE;
}

// A controller drives this program: the dialog waits, shown as a window, for
// a shell's answer (vmk-ui answer) or its close box (Cancel).
std::optional<CommonDialogAnswer> WaitForShell(const CommonDialogRequest& req) {
    using namespace detail;
    {
        auto q = MyQueue();
        std::lock_guard<std::mutex> lock(W().mu);
        // When no controller is serving this program's queue, nothing waits and Answer falls back
        // to Cancel.
        if (q->served <= 0) return std::nullopt;
    }
    static const char* kCaptions[] = {"Font", "Open", "Browse For Folder"};
    // The default caption is picked by the kind's integer value, in the order Font, Open, Folder.
    const std::string caption = !req.title.empty() ? req.title : kCaptions[static_cast<int>(req.kind)];
    DialogSetup setup;
    setup.proc = WaitProc;
    setup.modal = true;
    // The dialog is owned by the owner's top-level window, and only if that owner is still a
    // window.
    HWND owner = req.owner && IsWindow(req.owner) ? TopLevelOf(req.owner) : nullptr;
    HWND h = CreateWindowInternal(WS_EX_DLGMODALFRAME, "#32770", caption,
                                  WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, 600, 300, 420, 120,
                                  owner, nullptr, nullptr, nullptr, &setup);
    if (!h) return std::nullopt;
    const std::string hint =
        std::string("waiting: vmk-ui answer ") + KindWord(req.kind) + " ... (close: Cancel)";
    CreateWindowInternal(0, "Static", hint, WS_CHILD | WS_VISIBLE, 10, 10, 390, 20, h,
                         reinterpret_cast<HMENU>(static_cast<UINT_PTR>(1000)), nullptr, nullptr);
    Waiting waiting{h, req, std::nullopt};
    {
        auto& s = S();
        std::lock_guard<std::mutex> lock(s.mu);
        // The Waiting is registered before the modal loop runs, so AnswerWaitingDialog can find it
        // and end the loop.
        s.waiting.push_back(&waiting);
    }
    HWND disabled = nullptr;
    // The owner is disabled only if it was enabled, so only a window this code disabled is
    // re-enabled afterwards.
    if (owner && IsWindowEnabled(owner)) {
        EnableWindow(owner, FALSE);
        disabled = owner;
    }
    ShowWindow(h, SW_SHOWNORMAL);
    RunModal(h, nullptr);
    {
        auto& s = S();
        std::lock_guard<std::mutex> lock(s.mu);
        // The Waiting is removed before it goes out of scope.
        std::erase(s.waiting, &waiting);
    }
    if (disabled && IsWindow(disabled)) EnableWindow(disabled, TRUE);
    if (IsWindow(h)) DestroyWindow(h);
    // Closing the window leaves no answer set and becomes a Cancel, still reported as a shell
    // answer.
    return waiting.answer ? waiting.answer : CommonDialogAnswer::Cancel(req.kind);
}

std::string FontText(const FontChoice& f) {
    char size[16];
    // Tenths print as points with one decimal: 105 gives "10.5" and 120 gives "12.0".
    std::snprintf(size, sizeof size, "%d.%d", f.pointTenths / 10, f.pointTenths % 10);
    char colour[16];
    std::snprintf(colour, sizeof colour, "#%02X%02X%02X", GetRValue(f.color), GetGValue(f.color),
                  GetBValue(f.color));
    // Bools print through to_string as "1" or "0"; the face is escaped the same way as the other
    // state fields.
    return "face=" + vmk::machine::EscapeStateField(f.face) + " size=" + size +
           " bold=" + std::to_string(f.bold) + " italic=" + std::to_string(f.italic) +
           " underline=" + std::to_string(f.underline) + " strikeout=" + std::to_string(f.strikeout) +
           " color=" + colour;
}

// Writes one tab-separated line per dialog to commdlg.log.
void Log(const CommonDialogRecord& rec) {
    char owner[32], flags[16];
    std::snprintf(owner, sizeof owner, "0x%llx",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(rec.request.owner)));
    std::snprintf(flags, sizeof flags, "0x%08x", rec.request.flags);
    const auto& q = rec.request;
    std::string asked;
    // "asked" stays empty for the folder browser.
    if (q.kind == CommonDialog::Font) asked = FontText(q.font);
    if (q.kind == CommonDialog::OpenFile) {
        asked = "dir=" + vmk::machine::EscapeStateField(q.initialDir) +
                " file=" + vmk::machine::EscapeStateField(q.initialFile) + " filters=";
        for (size_t i = 0; i < q.filters.size(); ++i)
            asked += (i ? "|" : "") +
                     vmk::machine::EscapeStateField(q.filters[i].first + ":" + q.filters[i].second);
    }
    std::string result;
    if (rec.answer.ok) {
        // On Cancel the result is empty; a folder answer that has only an item is logged as
        // "item:NAME".
        result = q.kind == CommonDialog::Font
                     ? FontText(rec.answer.font)
                     : vmk::machine::EscapeStateField(!rec.answer.path.empty() ? rec.answer.path
                                                                               : "item:" + rec.answer.item);
    }
    detail::AppendMachineLog("commdlg.log",
                             std::string("dialog=") + KindWord(q.kind) + "\towner=" + owner +
                                 "\tflags=" + flags + "\ttitle=" + vmk::machine::EscapeStateField(q.title) +
                                 "\tasked=" + asked + "\tanswer=" + (rec.answer.ok ? "ok" : "cancel") +
                                 "\tresult=" + result + "\tby=" + rec.by);
}

// The answer, from the first that gives one; recorded and logged by the caller.
CommonDialogRecord Answer(const CommonDialogRequest& req) {
    // Sources are tried in order: queue, responder, script, shell, then a default Cancel.
    auto& s = S();
    CommonDialogRecord rec;
    rec.request = req;
    CommonDialogResponder responder;
    {
        std::lock_guard<std::mutex> lock(s.mu);
        if (!s.queued.empty()) {
            // The front answer is consumed even when its kind does not match; a mismatched answer
            // is discarded, and the responder is tried next.
            CommonDialogAnswer a = s.queued.front();
            s.queued.pop_front();
            if (a.kind == req.kind) {
                rec.answer = a;
                rec.by = "queue";
                return rec;
            }
        }
        // The responder is copied under the lock and called outside it, so it can call the
        // functions here that lock mu without deadlocking.
        responder = s.responder;
    }
    if (responder) {
        if (auto a = responder(req); a && a->kind == req.kind) {
            rec.answer = *a;
            rec.by = "responder";
            return rec;
        }
    }
    std::optional<CommonDialogAnswer> scripted;
    // Lines that are no rule for this dialog give nullopt; a matching rule gives its "always"
    // flag.
    detail::TakeScriptLine("commdlg-script", [&](const std::string& line) -> std::optional<bool> {
        auto rule = ParseRule(line, req);
        if (!rule) return std::nullopt;
        scripted = rule->second;
        return rule->first;
    });
    if (scripted) {
        rec.answer = *scripted;
        rec.by = "script";
        return rec;
    }
    // WaitForShell returns nothing only when no controller is serving or the window could not be
    // created.
    if (auto a = WaitForShell(req)) {
        rec.answer = *a;
        rec.by = "shell";
        return rec;
    }
    rec.answer = CommonDialogAnswer::Cancel(req.kind);
    rec.by = "default";
    return rec;
}

// Each dialog call that reaches Answer ends in exactly one Keep, whether it succeeds or is
// cancelled or refused.
void Keep(CommonDialogRecord rec) {
    Log(rec);
    auto& s = S();
    std::lock_guard<std::mutex> lock(s.mu);
    s.history.push_back(std::move(rec));
}

// The text forms of the A and W records.
std::string In(const void* s, bool ansi) {
    return ansi ? FromA(static_cast<LPCSTR>(s)) : FromW(static_cast<LPCWSTR>(s));
}
// Counts code units in the target encoding, either ANSI bytes or UTF-16 units, not UTF-8 bytes.
size_t Units(const std::string& utf8, bool ansi) {
    return ansi ? Utf8ToAnsi(utf8).size() : Utf8ToUtf16(utf8).size();
}
void Out(const std::string& utf8, void* buf, size_t cch, bool ansi) {
    // Buffer sizes beyond INT_MAX are clamped, because the copy helpers take an int.
    if (ansi)
        CopyOutA(utf8, static_cast<LPSTR>(buf), static_cast<int>(std::min<size_t>(cch, 0x7FFFFFFF)));
    else
        CopyOutW(utf8, static_cast<LPWSTR>(buf), static_cast<int>(std::min<size_t>(cch, 0x7FFFFFFF)));
}

// A bounded read of a text of at most max units (a face name, a file buffer).
template <typename C> std::string Bounded(const C* s, size_t max, bool ansi) {
    // A null text reads as empty. Reading stops at the first NUL or at max units, so an
    // unterminated face name is never read past LF_FACESIZE.
    if (!s) return {};
    size_t n = 0;
    while (n < max && s[n]) ++n;
    if (ansi) return AnsiToUtf8(std::string_view(reinterpret_cast<const char*>(s), n));
    return Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(s), n));
}

// The input is a double-NUL list: "Text\0*.txt\0All\0*.*\0\0" gives ("Text", "*.txt") and ("All",
// "*.*").
template <typename C> std::vector<std::pair<std::string, std::string>> Filters(const C* f, bool ansi) {
    std::vector<std::pair<std::string, std::string>> out;
    if (!f) return out;
    constexpr size_t kMax = 64 * 1024; // outside input: the walk is bounded
    size_t i = 0;
    auto next = [&]() -> std::optional<std::string> {
        // An empty string, the second NUL of the ending, ends the list.
        if (i >= kMax || !f[i]) return std::nullopt;
        const size_t start = i;
        while (i < kMax && f[i]) ++i;
        std::string t = Bounded(f + start, i - start, ansi);
        ++i;
        return t;
    };
    while (out.size() < 256) {
        auto name = next();
        if (!name) break;
        auto pattern = next();
        // A name with no pattern after it gets an empty pattern and ends the list; at most 256
        // pairs are taken.
        out.emplace_back(*name, pattern ? *pattern : std::string());
        if (!pattern) break;
    }
    return out;
}

int DpiOf(HDC dc) {
    const int dpi = dc ? GetDeviceCaps(dc, LOGPIXELSY) : 0;
    // Falls back to 96 when there is no DC or it reports no positive DPI.
    return dpi > 0 ? dpi : 96;
}

template <typename CF, typename LF> BOOL ChooseFontT(CF* cf, bool ansi) {
    // Checks run in this order, and each failure sets its own extended error and returns FALSE
    // without asking for an answer or logging.
    if (!cf || cf->lStructSize != sizeof(CF)) {
        t_error = CDERR_STRUCTSIZE;
        return FALSE;
    }
    if (!cf->lpLogFont) {
        t_error = CDERR_INITIALIZATION;
        return FALSE;
    }
    if ((cf->Flags & CF_LIMITSIZE) && cf->nSizeMax < cf->nSizeMin) {
        t_error = CFERR_MAXLESSTHANMIN;
        return FALSE;
    }
    const int dpi = DpiOf(cf->hDC);
    LF& lf = *cf->lpLogFont;
    CommonDialogRequest req;
    req.kind = CommonDialog::Font;
    req.owner = cf->hwndOwner;
    req.flags = cf->Flags;
    if (cf->Flags & CF_INITTOLOGFONTSTRUCT) {
        req.font.face = Bounded(lf.lfFaceName, LF_FACESIZE, ansi);
        // A positive height is treated like a negative one. At 96 DPI, -16 gives (16*720 + 48) /
        // 96 = 120, that is 12.0 points, rounded to the nearest tenth.
        const LONG h = lf.lfHeight < 0 ? -lf.lfHeight : lf.lfHeight;
        req.font.pointTenths = static_cast<int>((static_cast<long long>(h) * 720 + dpi / 2) / dpi);
        // Any weight of FW_BOLD (700) or more counts as bold.
        req.font.bold = lf.lfWeight >= FW_BOLD;
        req.font.italic = lf.lfItalic != 0;
        req.font.underline = lf.lfUnderline != 0;
        req.font.strikeout = lf.lfStrikeOut != 0;
    }
    // Without CF_INITTOLOGFONTSTRUCT or CF_EFFECTS, the request keeps FontChoice's own defaults
    // for those fields.
    if (cf->Flags & CF_EFFECTS) req.font.color = cf->rgbColors;
    CommonDialogRecord rec = Answer(req);
    const bool ok = rec.answer.ok;
    if (ok) {
        FontChoice f = rec.answer.font;
        // Limits are whole points: min 8 and max 72 clamp the tenths to 80..720, so an answer of
        // 100 points becomes 72.0.
        if (cf->Flags & CF_LIMITSIZE)
            f.pointTenths = std::clamp(f.pointTenths, cf->nSizeMin * 10, cf->nSizeMax * 10);
        // The clamped font is written back into the record, so the log shows what the program
        // received.
        rec.answer.font = f;
        // Converts back with rounding: 120 tenths at 96 DPI give (11520 + 360) / 720 = 16, so
        // lfHeight is -16.
        lf.lfHeight = -static_cast<LONG>((static_cast<long long>(f.pointTenths) * dpi + 360) / 720);
        lf.lfWidth = 0;
        lf.lfWeight = f.bold ? FW_BOLD : FW_NORMAL;
        lf.lfItalic = f.italic ? 1 : 0;
        if (cf->Flags & CF_EFFECTS) {
            lf.lfUnderline = f.underline ? 1 : 0;
            lf.lfStrikeOut = f.strikeout ? 1 : 0;
            cf->rgbColors = f.color;
        }
        Out(f.face, lf.lfFaceName, LF_FACESIZE, ansi);
        cf->iPointSize = f.pointTenths;
        // REGULAR_FONTTYPE is set only when the font is neither bold nor italic.
        cf->nFontType = static_cast<WORD>(SCREEN_FONTTYPE | (f.bold ? BOLD_FONTTYPE : 0) |
                                          (f.italic ? ITALIC_FONTTYPE : 0) |
                                          (!f.bold && !f.italic ? REGULAR_FONTTYPE : 0));
    }
    Keep(std::move(rec));
    // A cleared error after FALSE tells the caller that the user cancelled.
    t_error = 0;
    return ok ? TRUE : FALSE;
}

// "C:\docs" with "a.txt" gives "C:\docs\a.txt"; a directory ending in '\' gets no second one, and
// an empty directory gives the name alone.
std::string Joined(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    return dir.back() == '\\' ? dir + name : dir + "\\" + name;
}

bool Exists(const std::string& path, bool folder) {
    const DWORD a = GetFileAttributesW(Utf8ToUtf16(path).c_str());
    // The path must exist, and its directory bit must match folder, so a directory never passes as
    // a file.
    return a != INVALID_FILE_ATTRIBUTES && ((a & FILE_ATTRIBUTE_DIRECTORY) != 0) == folder;
}

template <typename OFN> BOOL OpenFileT(OFN* o, bool ansi) {
    // Accepts the full struct size or the shorter size that ends before pvReserved.
    if (!o || (o->lStructSize != sizeof(OFN) && o->lStructSize != offsetof(OFN, pvReserved))) {
        t_error = CDERR_STRUCTSIZE;
        return FALSE;
    }
    if (!o->lpstrFile || o->nMaxFile == 0) {
        t_error = CDERR_INITIALIZATION;
        return FALSE;
    }
    CommonDialogRequest req;
    req.kind = CommonDialog::OpenFile;
    req.owner = o->hwndOwner;
    req.flags = o->Flags;
    req.title = In(o->lpstrTitle, ansi);
    req.initialDir = In(o->lpstrInitialDir, ansi);
    // The initial file is read from the output buffer, bounded by nMaxFile.
    req.initialFile = Bounded(o->lpstrFile, o->nMaxFile, ansi);
    req.filters = Filters(o->lpstrFilter, ansi);
    req.filterIndex = static_cast<int>(o->nFilterIndex);
    CommonDialogRecord rec = Answer(req);
    if (!rec.answer.ok) {
        Keep(std::move(rec));
        t_error = 0;
        return FALSE;
    }
    std::string path = rec.answer.path;
    std::replace(path.begin(), path.end(), '/', '\\');
    // Absolute means a drive letter followed by ':' or a leading backslash; anything else is
    // relative.
    const bool absolute = (path.size() > 1 && path[1] == ':') || path.rfind("\\", 0) == 0;
    if (!absolute) {
        std::string base = req.initialDir;
        if (base.empty()) {
            const size_t cut = req.initialFile.rfind('\\');
            // Without an initial directory, a relative answer is taken relative to the initial
            // file's folder, and "C:\" is the last resort. For example, "D:\work\old.txt" with
            // "new.txt" gives "D:\work\new.txt".
            base = cut == std::string::npos ? "C:\\" : req.initialFile.substr(0, cut);
        }
        path = Joined(base, path);
    }
    const size_t nameAt = path.rfind('\\') == std::string::npos ? 0 : path.rfind('\\') + 1;
    // The default extension is added only when the name part has no dot: "report" with "txt"
    // becomes "report.txt".
    if (path.find('.', nameAt) == std::string::npos) {
        const std::string ext = In(o->lpstrDefExt, ansi);
        if (!ext.empty()) path += "." + ext;
    }
    rec.answer.path = path;
    // What the dialog itself would refuse: the user answered, but it cannot end with it.
    const bool missingFile = (o->Flags & OFN_FILEMUSTEXIST) && !Exists(path, false);
    // The folder is the path without its last backslash: "C:\a\b.txt" checks "C:\a".
    const bool missingFolder =
        (o->Flags & OFN_PATHMUSTEXIST) && nameAt > 0 && !Exists(path.substr(0, nameAt - 1), true);
    if (missingFile || missingFolder) {
        rec.answer.ok = false;
        rec.by += ",refused";
        Keep(std::move(rec));
        t_error = 0;
        return FALSE;
    }
    // The count includes the terminating NUL.
    const size_t need = Units(path, ansi) + 1;
    if (need > o->nMaxFile) {
        // The first two bytes of the buffer tell the size it needs.
        const WORD size = static_cast<WORD>(std::min<size_t>(need, 0xFFFF));
        // An ANSI buffer gets the size only if it has room for two bytes.
        if (!ansi || o->nMaxFile >= 2) std::memcpy(o->lpstrFile, &size, sizeof size);
        rec.answer.ok = false;
        rec.by += ",buffer too small";
        Keep(std::move(rec));
        t_error = FNERR_BUFFERTOOSMALL;
        return FALSE;
    }
    Out(path, o->lpstrFile, o->nMaxFile, ansi);
    const std::string name = path.substr(nameAt);
    // For "C:\a\b.txt" the offset is 5 and the extension offset is 7, one past the last dot. A
    // name with no dot gets the full length, which points at the terminator.
    o->nFileOffset = static_cast<WORD>(Units(path.substr(0, nameAt), ansi));
    const size_t dot = name.rfind('.');
    o->nFileExtension = static_cast<WORD>(
        dot == std::string::npos ? Units(path, ansi) : Units(path.substr(0, nameAt + dot + 1), ansi));
    if (o->lpstrFileTitle && o->nMaxFileTitle) Out(name, o->lpstrFileTitle, o->nMaxFileTitle, ansi);
    // A filter index is returned only when it falls within 1..number of filters.
    if (rec.answer.filterIndex > 0 && static_cast<size_t>(rec.answer.filterIndex) <= req.filters.size())
        o->nFilterIndex = static_cast<DWORD>(rec.answer.filterIndex);
    o->Flags &= ~OFN_READONLY;
    Keep(std::move(rec));
    t_error = 0;
    return TRUE;
}

// A null BROWSEINFO returns null without an answer, a log line or an extended error.
template <typename BI> PIDLIST_ABSOLUTE BrowseT(BI* bi, bool ansi) {
    if (!bi) return nullptr;
    CommonDialogRequest req;
    req.kind = CommonDialog::Folder;
    req.owner = bi->hwndOwner;
    req.flags = bi->ulFlags;
    req.title = In(bi->lpszTitle, ansi);
    CommonDialogRecord rec = Answer(req);
    // With BIF_RETURNONLYFSDIRS, an answer that names only an item is refused.
    if (rec.answer.ok && rec.answer.path.empty() && (bi->ulFlags & BIF_RETURNONLYFSDIRS)) {
        rec.answer.ok = false; // the browser offers file-system folders only
        rec.by += ",refused";
    }
    if (!rec.answer.ok) {
        Keep(std::move(rec));
        return nullptr;
    }
    std::string path = rec.answer.path;
    std::replace(path.begin(), path.end(), '/', '\\');
    while (path.size() > 3 && path.back() == '\\') path.pop_back();
    rec.answer.path = path;
    // The returned pointer is the ITEMIDLIST itself; it is valid until CoTaskMemFree or a reset.
    auto* item = new ITEMIDLIST{path, path.empty() ? rec.answer.item : path.substr(path.rfind('\\') + 1)};
    if (item->display.empty()) item->display = path;
    // The display-name buffer is taken to hold MAX_PATH units.
    if (bi->pszDisplayName) Out(item->display, bi->pszDisplayName, MAX_PATH, ansi);
    {
        auto& s = S();
        std::lock_guard<std::mutex> lock(s.mu);
        s.itemLists.insert(item);
    }
    Keep(std::move(rec));
    return item;
}

const ITEMIDLIST* LiveItem(PCIDLIST_ABSOLUTE pidl) {
    auto& s = S();
    std::lock_guard<std::mutex> lock(s.mu);
    // Only pointers handed out by BrowseT and not yet freed are found; any other pointer reads as
    // no item.
    return s.itemLists.count(pidl) ? pidl : nullptr;
}

BOOL PathFromItem(PCIDLIST_ABSOLUTE pidl, void* out, bool ansi) {
    if (!out) return FALSE;
    const ITEMIDLIST* item = LiveItem(pidl);
    // An unknown item, an item without a path, or a path of MAX_PATH units or more gives an empty
    // string and FALSE.
    if (!item || item->path.empty() || Units(item->path, ansi) >= MAX_PATH) {
        Out("", out, MAX_PATH, ansi);
        return FALSE;
    }
    Out(item->path, out, MAX_PATH, ansi);
    return TRUE;
}

BOOL Help(HWND owner, const std::string& file, UINT command, ULONG_PTR data) {
    WinHelpCall call{owner, file, command, data, {}};
    // For these two commands, data points to the control/topic table; for other commands it is
    // only logged.
    if ((command == HELP_WM_HELP || command == HELP_CONTEXTMENU) && data) {
        // Pairs of control and topic, ended by 0, 0; a table without an end is cut.
        const auto* ids = reinterpret_cast<const DWORD*>(data);
        // At most 512 pairs are read.
        for (size_t i = 0; i < 512 && (ids[2 * i] || ids[2 * i + 1]); ++i)
            call.ids.emplace_back(ids[2 * i], ids[2 * i + 1]);
    }
    char fields[96];
    std::snprintf(fields, sizeof fields, "owner=0x%llx\tcommand=0x%x\tdata=0x%llx",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(owner)), command,
                  static_cast<unsigned long long>(data));
    std::string ids;
    for (const auto& [c, t] : call.ids)
        ids += (ids.empty() ? "" : ",") + std::to_string(c) + ":" + std::to_string(t);
    // Every call is logged and kept, and Help returns TRUE.
    detail::AppendMachineLog("winhelp.log", std::string(fields) + "\tfile=" +
                                                vmk::machine::EscapeStateField(file) + "\tids=" + ids);
    auto& s = S();
    std::lock_guard<std::mutex> lock(s.mu);
    s.help.push_back(std::move(call));
    return TRUE;
}

} // namespace

// Answers are appended in order and consumed one per dialog call, front first.
void QueueCommonDialogAnswers(std::vector<CommonDialogAnswer> answers) {
    auto& s = S();
    std::lock_guard<std::mutex> lock(s.mu);
    s.queued.insert(s.queued.end(), answers.begin(), answers.end());
}

void SetCommonDialogResponder(CommonDialogResponder responder) {
    auto& s = S();
    std::lock_guard<std::mutex> lock(s.mu);
    s.responder = std::move(responder);
}

std::vector<CommonDialogRecord> CommonDialogHistory() {
    auto& s = S();
    std::lock_guard<std::mutex> lock(s.mu);
    return s.history;
}

// Answers the innermost waiting dialog. An empty string means success; otherwise the message says
// why the rule did not apply.
std::string AnswerWaitingDialog(std::string_view rule) {
    Waiting* w = nullptr;
    {
        auto& s = S();
        std::lock_guard<std::mutex> lock(s.mu);
        if (!s.waiting.empty()) w = s.waiting.back();
    }
    if (!w) return "no common dialog waits for an answer";
    auto parsed = ParseRule(std::string(rule), w->request);
    if (!parsed)
        return std::string("that is no answer for the waiting ") + KindWord(w->request.kind) + " dialog";
    // The rule's "always" flag has no effect here; only the one waiting dialog is answered.
    w->answer = parsed->second;
    // Result 1 ends RunModal, and WaitForShell then returns this answer.
    EndDialog(w->window, 1);
    return {};
}

size_t LiveItemLists() {
    auto& s = S();
    std::lock_guard<std::mutex> lock(s.mu);
    return s.itemLists.size();
}

std::vector<WinHelpCall> WinHelpCalls() {
    auto& s = S();
    std::lock_guard<std::mutex> lock(s.mu);
    return s.help;
}

} // namespace vmk::ui

using namespace vmk::ui;

extern "C" {

BOOL WINAPI ChooseFontW(LPCHOOSEFONTW lpcf) {
    return ChooseFontT<CHOOSEFONTW, LOGFONTW>(lpcf, false);
}

BOOL WINAPI ChooseFontA(LPCHOOSEFONTA lpcf) {
    return ChooseFontT<CHOOSEFONTA, LOGFONTA>(lpcf, true);
}

BOOL WINAPI GetOpenFileNameW(LPOPENFILENAMEW lpofn) {
    return OpenFileT(lpofn, false);
}

BOOL WINAPI GetOpenFileNameA(LPOPENFILENAMEA lpofn) {
    return OpenFileT(lpofn, true);
}

// Reads this thread's last error; SHBrowseForFolder never sets it.
DWORD WINAPI CommDlgExtendedError() {
    return t_error;
}

PIDLIST_ABSOLUTE WINAPI SHBrowseForFolderW(LPBROWSEINFOW lpbi) {
    return BrowseT(lpbi, false);
}

PIDLIST_ABSOLUTE WINAPI SHBrowseForFolderA(LPBROWSEINFOA lpbi) {
    return BrowseT(lpbi, true);
}

BOOL WINAPI SHGetPathFromIDListW(PCIDLIST_ABSOLUTE pidl, LPWSTR pszPath) {
    return PathFromItem(pidl, pszPath, false);
}

BOOL WINAPI SHGetPathFromIDListA(PCIDLIST_ABSOLUTE pidl, LPSTR pszPath) {
    return PathFromItem(pidl, pszPath, true);
}

LPVOID WINAPI CoTaskMemAlloc(SIZE_T cb) {
    // A zero-byte request still gets a distinct, non-null one-byte block.
    void* p = std::malloc(cb ? cb : 1);
    if (!p) return nullptr;
    auto& s = S();
    std::lock_guard<std::mutex> lock(s.mu);
    // Tracked blocks are freed by CoTaskMemFree or, if still live, by a reset.
    s.blocks.insert(p);
    return p;
}

void WINAPI CoTaskMemFree(LPVOID pv) {
    if (!pv) return;
    auto& s = S();
    std::lock_guard<std::mutex> lock(s.mu);
    // Only what was handed out here is freed: a foreign pointer is left alone.
    if (auto it = s.itemLists.find(static_cast<const ITEMIDLIST*>(pv)); it != s.itemLists.end()) {
        delete *it;
        s.itemLists.erase(it);
    } else if (s.blocks.erase(pv)) {
        std::free(pv);
    }
}

BOOL WINAPI WinHelpW(HWND hWndMain, LPCWSTR lpszHelp, UINT uCommand, ULONG_PTR dwData) {
    return Help(hWndMain, FromW(lpszHelp), uCommand, dwData);
}

BOOL WINAPI WinHelpA(HWND hWndMain, LPCSTR lpszHelp, UINT uCommand, ULONG_PTR dwData) {
    return Help(hWndMain, FromA(lpszHelp), uCommand, dwData);
}

} // extern "C"
