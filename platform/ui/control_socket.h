// The control socket of a running program: <machine>/ui/<program>-<pid>.sock,
// a Unix socket with a line protocol (README.md), served on the program's UI
// thread through its message loop; and the client side that vmk-ui uses.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vmk::ui {

// Starts serving the windows of the calling (UI) thread. program defaults to
// the executable's name. Fails with a reason when no machine is set or the
// socket cannot be made. Stop it from the same thread.
bool StartControlServer(const std::string& program = {}, std::string* error = nullptr);
void StopControlServer();
std::filesystem::path ControlSocketPath(); // empty when not serving

// One request as the server runs it (on the UI thread): the reply lines, the
// last one "OK" or "ERR <reason>".
std::vector<std::string> ExecuteControlCommand(std::string_view line);

// The protocol's words: blanks separate them; a word with blanks, quotes or
// control characters is written in double quotes with \" \\ \n \r \t escapes.
std::string QuoteWord(std::string_view word);
bool SplitWords(std::string_view line, std::vector<std::string>& words);

// Whether an ERR reason says that the window or the tray icon a request
// names is not there (yet), so that a controller may wait for it to appear.
bool IsMissingTargetReason(std::string_view reason);
// Whether it says that the control (or its window) is there but hidden or
// disabled, as a program keeps a button while it works (a wizard's Next
// during an install) or a window under its modal dialog: a controller may
// wait for it to become usable.
bool IsUnusableTargetReason(std::string_view reason);

struct ControlEndpoint {
    std::filesystem::path socket;
    std::string program;
    int pid = 0;
};
// The live programs of a machine (sockets of ended processes are skipped).
std::vector<ControlEndpoint> FindControlEndpoints(const std::filesystem::path& machineRoot);

struct ControlReply {
    bool ok = false;
    std::string error;              // the "ERR" reason
    std::vector<std::string> lines; // the data lines
};
// Sends one request; false with a reason when the program cannot be reached
// or does not answer within timeoutMs (real time).
bool SendControlCommand(const std::filesystem::path& socket, const std::string& line, ControlReply& reply,
                        std::string& error, int timeoutMs = 15000);

} // namespace vmk::ui
