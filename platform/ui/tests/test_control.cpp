// The control socket end to end: a UI thread serves a modal dialog; requests
// list, show, click, type, advance the virtual clock and close it over the
// socket, as vmk-ui does from a shell.
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "machine/machine.h"
#include "machine/testing.h"
#include "ui/control_socket.h"
#include "ui/resource.h"
#include "win32/windows.h"

namespace {

using namespace vmk::ui;

constexpr int kServedDlg = 7301;

const ResourceRegistration kTemplate(DialogTemplate{
    .id = kServedDlg,
    .caption = "Served dialog",
    .cx = 160,
    .cy = 80,
    .style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_SETFONT,
    .controls =
        {
            LText(10, "waiting", 5, 5, 100, 8),
            PushButton(11, "&Go", 5, 20, 40, 14),
            EditText(12, 50, 20, 60, 12),
            PushButton(13, "&Nested", 50, 40, 40, 14),
            PushButton(IDCANCEL, "Cancel", 100, 60, 40, 14),
        },
});

constexpr int kNestedDlg = 7302;
const ResourceRegistration kNested(DialogTemplate{
    .id = kNestedDlg,
    .caption = "Nested dialog",
    .cx = 100,
    .cy = 40,
    .controls = {DefPushButton(IDOK, "OK", 5, 20, 40, 14)},
});

// OK ends the dialog with IDOK, the value ServedProc turns into "nested ok".
INT_PTR CALLBACK NestedProc(HWND h, UINT msg, WPARAM wp, LPARAM) {
    if (msg == WM_COMMAND && LOWORD(wp) == IDOK) EndDialog(h, IDOK);
    return msg == WM_INITDIALOG || msg == WM_COMMAND;
}

// Button 11 writes non-ASCII text to label 10, button 13 runs a nested modal dialog and reports
// its result there, and Cancel ends with IDCANCEL.
INT_PTR CALLBACK ServedProc(HWND h, UINT msg, WPARAM wp, LPARAM) {
    switch (msg) {
    case WM_INITDIALOG:
        // Timer 1 runs on the machine's virtual clock, so "advance 2999" leaves label 10 unchanged
        // and one more millisecond makes it "tick".
        SetTimer(h, 1, 3000, nullptr);
        return TRUE;
    case WM_TIMER:
        SetDlgItemTextW(h, 10, u"tick");
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wp) == 11) SetDlgItemTextW(h, 10, u"clicked 点击");
        if (LOWORD(wp) == 13) {
            const INT_PTR r = DialogBoxParamW(nullptr, MAKEINTRESOURCEW(kNestedDlg), h, NestedProc, 0);
            SetDlgItemTextW(h, 10, r == IDOK ? u"nested ok" : u"nested failed");
        }
        if (LOWORD(wp) == IDCANCEL) EndDialog(h, IDCANCEL);
        return TRUE;
    default:
        return FALSE;
    }
}

class ControlTest : public vmk::testing::MachineTest {
protected:
    // A failed transport is a test failure that reports the line and its error, yet the reply is
    // still returned, and reply.ok separately reports whether the request succeeded.
    ControlReply Ask(const std::string& line) {
        ControlReply reply;
        std::string error;
        EXPECT_TRUE(SendControlCommand(socket_, line, reply, error)) << line << ": " << error;
        return reply;
    }
    // Matches a substring of any reply line, so checks can name just one field run such as
    // text="tick".
    static bool Has(const ControlReply& r, const std::string& part) {
        for (const auto& l : r.lines)
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
    std::filesystem::path socket_;
};

// The words cover spaces, quotes, backslashes, a newline, the empty string and non-ASCII; after
// splitting, the leading "cmd" shifts each word up by one index.
TEST_F(ControlTest, WordsSurviveQuoting) {
    const std::vector<std::string> words = {"plain",     "two words", "quo\"te", "back\\slash",
                                            "new\nline", "",          "状态"};
    std::string line = "cmd";
    for (const auto& w : words) line += " " + QuoteWord(w);
    std::vector<std::string> back;
    ASSERT_TRUE(SplitWords(line, back));
    ASSERT_EQ(back.size(), words.size() + 1);
    for (size_t i = 0; i < words.size(); ++i) EXPECT_EQ(back[i + 1], words[i]);
    // An unterminated quote makes the split fail.
    EXPECT_FALSE(SplitWords("click \"open", back));
    EXPECT_EQ(ExecuteControlCommand("frobnicate").back(), "ERR unknown request \"frobnicate\"");
    EXPECT_EQ(ExecuteControlCommand("click onlyone").back(), "ERR usage: click WINDOW CONTROL");
}

TEST_F(ControlTest, AServedDialogIsListedShownAndDrivenOverTheSocket) {
    INT_PTR result = 0;
    std::string startError;
    // The server and the modal dialog run on the same thread, and the server is stopped only after
    // the dialog returns.
    std::thread ui([&] {
        if (!StartControlServer("uitest", &startError)) return;
        result = DialogBoxParamW(nullptr, MAKEINTRESOURCEW(kServedDlg), nullptr, ServedProc, 0);
        StopControlServer();
    });
    std::vector<ControlEndpoint> endpoints;
    // Up to 1000 tries 10 ms apart, about ten seconds in all.
    for (int i = 0; i < 1000 && endpoints.empty(); ++i) { // wait for the thread to listen
        endpoints = FindControlEndpoints(root_);
        if (endpoints.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // If the server failed to start, startError explains why.
    ASSERT_EQ(endpoints.size(), 1u) << startError;
    EXPECT_EQ(endpoints[0].program, "uitest");
    socket_ = endpoints[0].socket;

    // The dialog may still be starting: ping until it has a window.
    ControlReply list;
    for (int i = 0; i < 1000; ++i) {
        list = Ask("list");
        if (Has(list, "Served dialog")) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(list.ok);
    EXPECT_TRUE(Has(list, "caption=\"Served dialog\" visible=1"));

    // The window is named by its quoted full caption and the button by "Go", without the & in its
    // text.
    EXPECT_TRUE(Ask("click \"Served dialog\" Go").ok);
    ControlReply show = Ask("show Served");
    EXPECT_TRUE(show.ok);
    EXPECT_TRUE(Has(show, "control 10 ")) << (show.lines.empty() ? "" : show.lines[0]);
    EXPECT_TRUE(Has(show, "text=\"clicked 点击\""));
    EXPECT_TRUE(Has(show, "kind=button class=\"Button\" text=\"&Go\" visible=1 enabled=1"));

    EXPECT_TRUE(Ask("type Served 12 \"two words\"").ok);
    EXPECT_TRUE(Has(Ask("show Served"), "text=\"two words\""));

    // An unknown control fails the request with this exact error.
    const ControlReply bad = Ask("click Served Missing");
    EXPECT_FALSE(bad.ok);
    EXPECT_EQ(bad.error, "no control reads \"Missing\"");
    EXPECT_FALSE(Ask("show Nowhere").ok);

    // The served program's time passes only when asked.
    EXPECT_TRUE(Ask("advance 2999").ok);
    EXPECT_FALSE(Has(Ask("show Served"), "text=\"tick\""));
    EXPECT_TRUE(Ask("advance 1").ok);
    EXPECT_TRUE(Has(Ask("show Served"), "text=\"tick\""));

    // A click that opens a modal dialog is answered when the dialog's loop
    // starts; the requests after it are served from that loop.
    EXPECT_TRUE(Ask("click Served Nested").ok);
    ControlReply nested;
    for (int i = 0; i < 1000; ++i) {
        nested = Ask("list");
        if (Has(nested, "Nested dialog")) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(Has(nested, "caption=\"Nested dialog\" visible=1"));
    EXPECT_TRUE(Ask("click \"Nested dialog\" OK").ok);
    ControlReply after;
    // The label updates only after the nested dialog returns, so it is polled.
    for (int i = 0; i < 1000; ++i) {
        after = Ask("show Served");
        if (Has(after, "text=\"nested ok\"")) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(Has(after, "text=\"nested ok\""));

    // Escape ends the dialog with IDCANCEL, letting the thread stop the server and removing its
    // socket and endpoint.
    EXPECT_TRUE(Ask("key Served esc").ok);
    ui.join();
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_FALSE(std::filesystem::exists(socket_));
    EXPECT_TRUE(FindControlEndpoints(root_).empty());
}

} // namespace
