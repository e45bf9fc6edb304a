// Who answers the common dialogs (font chooser, open-file dialog, folder
// browser): the tests' queue, the tests' responder, the machine's script file,
// a shell while the dialog waits (vmk-ui answer), else Cancel; and what was
// asked, for tests: the dialogs' history, the live item lists, WinHelp's calls.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "win32/wintypes.h"

namespace vmk::ui {

enum class CommonDialog { Font, OpenFile, Folder };

struct FontChoice {
    std::string face;    // UTF-8
    int pointTenths = 0; // tenths of a point
    bool bold = false, italic = false, underline = false, strikeout = false;
    COLORREF color = 0;
};

struct CommonDialogRequest {
    CommonDialog kind = CommonDialog::Font;
    HWND owner = nullptr;
    DWORD flags = 0;
    std::string title;                                        // the dialog's title, or empty
    FontChoice font;                                          // font: the choice it opens with
    std::string initialDir;                                   // open-file: the initial folder
    std::string initialFile;                                  // open-file: the name in lpstrFile on entry
    std::vector<std::pair<std::string, std::string>> filters; // open-file: name, pattern
    int filterIndex = 0;
};

struct CommonDialogAnswer {
    CommonDialog kind = CommonDialog::Font;
    bool ok = false;     // false: Cancel
    std::string path;    // open-file: the file; folder: the folder (Windows paths)
    std::string item;    // folder: an item without a file-system path (its display name)
    FontChoice font;     // font: the choice
    int filterIndex = 0; // open-file: 0 keeps the one it opened with
    static CommonDialogAnswer Cancel(CommonDialog kind) { return CommonDialogAnswer{kind}; }
};

struct CommonDialogRecord {
    CommonDialogRequest request;
    CommonDialogAnswer answer;
    std::string by; // queue, responder, script, shell, default, refused
};

// One answer per dialog, in order; an answer of another kind is dropped.
void QueueCommonDialogAnswers(std::vector<CommonDialogAnswer> answers);
using CommonDialogResponder = std::function<std::optional<CommonDialogAnswer>(const CommonDialogRequest&)>;
void SetCommonDialogResponder(CommonDialogResponder responder);
std::vector<CommonDialogRecord> CommonDialogHistory();

// A rule of the script file (README.md), given to the dialog that waits for a
// shell (vmk-ui answer); empty on success, else the reason.
std::string AnswerWaitingDialog(std::string_view rule);

// Item lists the folder browser handed out and nobody freed yet.
size_t LiveItemLists();

struct WinHelpCall {
    HWND owner = nullptr;
    std::string file; // UTF-8
    UINT command = 0;
    ULONG_PTR data = 0;
    std::vector<std::pair<DWORD, DWORD>> ids; // HELP_WM_HELP, HELP_CONTEXTMENU: control, topic
};
std::vector<WinHelpCall> WinHelpCalls();

} // namespace vmk::ui
