// Message boxes without a screen: every box is answered at once by a responder
// and logged. Tests script the answers and read what was asked; a running
// program answers from <machine>/ui/msgbox-script or with the box's default
// button, and every box goes to <machine>/ui/msgbox.log (see README.md).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ui/winuser.h"

namespace vmk::ui {

struct MessageBoxRequest {
    HWND owner = nullptr;
    std::string text;    // UTF-8
    std::string caption; // UTF-8; "Error" when the caller passed none
    UINT type = 0;       // MB_* flags as passed
    bool ansi = false;   // asked through MessageBoxA
};

struct MessageBoxRecord {
    MessageBoxRequest request;
    int answer = 0;
    std::string source; // "queue", "responder", "script", "default"
};

// Answers the next boxes in order, one each (before the responder); an answer
// that its box has no button for is dropped and that box takes its default.
void QueueMessageBoxAnswers(std::vector<int> answers);
// Called for every box that no queued answer took; returns the button id, or 0
// to leave the box to the script file and the default button.
using MessageBoxResponder = std::function<int(const MessageBoxRequest&)>;
void SetMessageBoxResponder(MessageBoxResponder responder);

// Every box asked in this process since the last reset, in order.
std::vector<MessageBoxRecord> MessageBoxHistory();
void ClearMessageBoxHistory();
int MessageBeepCount();

// The buttons of a box type in their order (MB_HELP's Help button excluded),
// and the answer its MB_DEFBUTTONn picks (the first button when n is past the
// end). Empty / 0 for an unknown button set.
std::vector<int> MessageBoxButtons(UINT type);
int MessageBoxDefaultAnswer(UINT type);

// Button names as the script file and the log write them ("ok", "yes" ...).
std::string MessageBoxAnswerName(int answer);
int MessageBoxAnswerFromName(const std::string& name); // 0 when unknown

} // namespace vmk::ui
