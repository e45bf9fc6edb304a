// vmk-ui: its command line and errors, and end to end against a program of
// the class library's style running as its own process on the machine.
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "machine/testing.h"
#include "vmk_ui.h"

extern char** environ;

namespace {

struct Ran {
    int code = -1;
    std::string out, err;
};

Ran InProcess(std::vector<std::string> args) {
    args.insert(args.begin(), "vmk-ui");
    std::vector<const char*> argv;
    for (auto& a : args) argv.push_back(a.c_str());
    std::ostringstream out, err;
    Ran r;
    r.code = vmk::hostui::RunVmkUi(static_cast<int>(argv.size()), argv.data(), out, err);
    r.out = out.str();
    r.err = err.str();
    return r;
}

std::vector<std::string> Environment(const std::vector<std::string>& extra) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string v = *e;
        if (v.rfind("VMK731L_MACHINE=", 0) == 0 || v.rfind("VMK731L_CLOCK=", 0) == 0) continue;
        env.push_back(v);
    }
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

// argv0: the name the program is started under (none: its path).
pid_t Spawn(const std::string& program, const std::vector<std::string>& args,
            const std::vector<std::string>& env, int outFd, int errFd, const std::string& argv0 = {}) {
    std::vector<char*> argv{const_cast<char*>(argv0.empty() ? program.c_str() : argv0.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (outFd >= 0) posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    if (errFd >= 0) posix_spawn_file_actions_adddup2(&actions, errFd, 2);
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Waits for a child; kills it after a generous bound (a hung program fails the test, not the suite).
int Reap(pid_t pid, int seconds = 30) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ReadAll(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class VmkUiTest : public vmk::testing::MachineTest {
protected:
    // vmk-ui against this test's machine, in this process (the program is still another one).
    Ran Tool(std::vector<std::string> args) {
        args.insert(args.begin(), {"--machine", root_.string()});
        return InProcess(args);
    }
    // The same through the built tool.
    Ran Binary(const std::vector<std::string>& args) {
        const auto out = root_ / "vmk-ui.out", err = root_ / "vmk-ui.err";
        const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::vector<std::string> all{"--machine", root_.string()};
        all.insert(all.end(), args.begin(), args.end());
        const pid_t pid = Spawn(VMK_UI_TOOL, all, Environment({}), o, e);
        ::close(o);
        ::close(e);
        Ran r;
        r.code = pid > 0 ? Reap(pid) : -1;
        r.out = ReadAll(out);
        r.err = ReadAll(err);
        return r;
    }
    // The demo on the virtual clock (or the real one), started under its own
    // path or under the name given (a Windows path, as WinExec starts programs).
    pid_t StartDemo(bool virtualClock = true, const std::string& argv0 = {}) {
        std::vector<std::string> env{"VMK731L_MACHINE=" + root_.string()};
        if (virtualClock) env.push_back("VMK731L_CLOCK=virtual");
        const pid_t pid = Spawn(UI_DEMO_PROGRAM, {}, Environment(env), -1, -1, argv0);
        EXPECT_GT(pid, 0);
        const Ran w = Tool({"--timeout", "20000", "wait"});
        EXPECT_EQ(w.code, 0) << w.err;
        // The dialog may still be on its way up.
        for (int i = 0; i < 400 && Tool({"list"}).out.find("UI demo") == std::string::npos; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        return pid;
    }
};

TEST_F(VmkUiTest, CommandLineAndErrors) {
    struct Case {
        std::vector<std::string> args;
        int code;
        const char* text; // in the output (code 0) or the error
    };
    const std::string root = root_.string();
    const Case cases[] = {
        {{"--help"}, 0, "usage: vmk-ui"},
        {{"-h"}, 0, "menu ITEM [ICON]"},
        {{}, 2, "no command"},
        {{"--machine", root, "frob"}, 2, "unknown command \"frob\""},
        {{"--machine", root, "click", "W"}, 2, "wrong number of arguments for click"},
        {{"--bogus", "list"}, 2, "bogus"},
        {{"--machine", root, "--timeout", "soon", "list"}, 2, "bad --timeout"},
        {{"--machine", (root_ / "none").string(), "list"}, 1, "no machine in "},
        {{"--machine", (root_ / "ui").string(), "list"}, 1, "no machine in "}, // a folder, no machine
        {{"--machine", root, "list"}, 1, "no program serves a control socket"},
        {{"--machine", root, "programs"}, 0, ""},
        {{"--machine", root, "--timeout", "100", "wait"}, 1, "no program answered"},
    };
    for (const auto& c : cases) {
        const Ran r = InProcess(c.args);
        EXPECT_EQ(r.code, c.code) << c.args.size() << " " << r.err;
        EXPECT_NE((c.code == 0 ? r.out : r.err).find(c.text), std::string::npos) << r.out << r.err;
    }
    const char* saved = std::getenv("VMK731L_MACHINE");
    const std::string keep = saved ? saved : "";
    unsetenv("VMK731L_MACHINE");
    EXPECT_EQ(InProcess({"list"}).code, 2);
    if (saved) setenv("VMK731L_MACHINE", keep.c_str(), 1);
}

TEST_F(VmkUiTest, DrivesARunningProgramThroughItsControlSocket) {
    {
        std::ofstream script(root_ / "ui" / "msgbox-script");
        script << "no Continue\n";
    }
    const pid_t demo = StartDemo();

    Ran r = Binary({"list"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("caption=\"UI demo\" visible=1"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("tray 1 owner="), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("tip=\"UI demo\""), std::string::npos) << r.out;

    EXPECT_EQ(Tool({"type", "UI demo", "12", "世界"}).code, 0);
    EXPECT_EQ(Tool({"click", "UI demo", "Hello"}).code, 0);
    EXPECT_EQ(Tool({"select", "UI demo", "13", "B5"}).code, 0);
    r = Tool({"show", "UI demo"});
    EXPECT_NE(r.out.find("control 10 "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("text=\"hello 世界\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("selection=1 items=[\"A4\",\"B5\"]"), std::string::npos) << r.out;

    EXPECT_EQ(Tool({"advance", "1000"}).code, 0);
    EXPECT_NE(Tool({"show", "UI demo"}).out.find("text=\"tick 1\""), std::string::npos);

    EXPECT_EQ(Tool({"click", "UI demo", "Ask"}).code, 0); // the script answers No
    EXPECT_NE(Tool({"show", "UI demo"}).out.find("text=\"answer no\""), std::string::npos);
    EXPECT_NE(ReadAll(root_ / "ui" / "msgbox.log").find("program=ui_demo"), std::string::npos);

    r = Binary({"menu", "Nothing"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("no item \"Nothing\" to choose (menu: Open, Quit)"), std::string::npos) << r.err;
    r = Tool({"click", "UI demo", "Missing"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("no control reads \"Missing\""), std::string::npos) << r.err;

    EXPECT_EQ(Binary({"-o", (root_ / "shown.txt").string(), "show", "UI demo"}).code, 0);
    EXPECT_NE(ReadAll(root_ / "shown.txt").find("text=\"Ask\""), std::string::npos);

    EXPECT_EQ(Binary({"close", "UI demo"}).code, 0);
    EXPECT_EQ(Reap(demo), 12); // the dialog ended with IDCANCEL
    EXPECT_EQ(Tool({"list"}).code, 1);
}

TEST_F(VmkUiTest, EveryWayOfEndingTheProgram) {
    struct Case {
        std::vector<std::string> args;
        int exit;
    };
    const Case cases[] = {
        {{"click", "UI demo", "OK"}, 11},
        {{"key", "UI demo", "esc"}, 12},
        {{"menu", "Quit"}, 10},
        {{"click", "UI demo", "Exit"}, 13}, // its handler ends the process at once
    };
    for (const auto& c : cases) {
        const pid_t demo = StartDemo();
        const Ran r = Tool(c.args);
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(Reap(demo), c.exit) << c.args[0];
    }
}

// A dialog that comes up a while after the click that asks for it (as the
// setup program's do after Next) is waited for, and so are a tray icon added
// later and a button the program shows or enables once its work is done (the
// wizard's Next after an install); what never comes fails once the timeout
// is over.
TEST_F(VmkUiTest, ACommandWaitsForTheWindowItNames) {
    const pid_t demo = StartDemo(false);
    Ran r = Tool({"--timeout", "300", "click", "UI demo", "19"}); // nothing enables it yet
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("control 19 is disabled"), std::string::npos) << r.err;
    ASSERT_EQ(Tool({"click", "UI demo", "Later"}).code, 0);
    r = Tool({"show", "UI demo later"}); // up half a second later
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("text=\"late\""), std::string::npos) << r.out;
    r = Tool({"tray", "click", "2"}); // the icon half a second after that
    EXPECT_EQ(r.code, 0) << r.err;
    r = Tool({"click", "UI demo", "20"}); // shown then
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(Tool({"show", "UI demo"}).out.find("text=\"shown later clicked\""), std::string::npos);
    r = Tool({"click", "UI demo", "19"}); // enabled half a second after the click on 20
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(Tool({"show", "UI demo"}).out.find("text=\"enabled later clicked\""), std::string::npos);
    r = Tool({"--timeout", "100", "click", "Nowhere", "OK"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("no window \"Nowhere\""), std::string::npos) << r.err;
    EXPECT_EQ(Tool({"close", "UI demo"}).code, 0);
    EXPECT_EQ(Reap(demo), 12);
}

// With several programs serving, list shows each under its name and id,
// a command for one window needs --program or --pid, and one program's data
// lines come without a program line.
TEST_F(VmkUiTest, SeveralProgramsAreListedEachUnderItsNameAndTheOthersNeedAChoice) {
    const pid_t first = StartDemo();
    const pid_t second = StartDemo();
    // StartDemo's wait is answered by the first one: the second may still be on its way.
    const std::string serves = "program ui_demo pid=" + std::to_string(second) + " ";
    for (int i = 0; i < 400 && Tool({"programs"}).out.find(serves) == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    Ran r = Tool({"list"});
    EXPECT_EQ(r.code, 0) << r.err;
    for (const pid_t pid : {first, second})
        EXPECT_NE(r.out.find("program ui_demo pid=" + std::to_string(pid) + "\n"), std::string::npos)
            << r.out;
    r = Tool({"show", "UI demo"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("several programs are running"), std::string::npos) << r.err;
    r = Tool({"--pid", std::to_string(first), "show", "UI demo"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out.rfind("window ", 0), 0u) << r.out;
    for (const pid_t pid : {first, second}) {
        EXPECT_EQ(Tool({"--pid", std::to_string(pid), "close", "UI demo"}).code, 0);
        EXPECT_EQ(Reap(pid), 12);
    }
}

// Windows hands no other process a password box's text: show reports it
// masked, one '*' a character, while what is typed reaches the program.
TEST_F(VmkUiTest, APasswordBoxIsShownMaskedAndStillTakesWhatIsTyped) {
    const pid_t demo = StartDemo();
    ASSERT_EQ(Tool({"type", "UI demo", "15", "s3cr3t密码"}).code, 0);
    Ran r = Tool({"show", "UI demo"});
    ASSERT_EQ(r.code, 0) << r.err;
    const size_t at = r.out.find("control 15 ");
    ASSERT_NE(at, std::string::npos) << r.out;
    const std::string line = r.out.substr(at, r.out.find('\n', at) - at);
    EXPECT_NE(line.find("kind=edit class=\"Edit\" text=\"********\" "), std::string::npos) << line;
    EXPECT_EQ(r.out.find("s3cr3t"), std::string::npos) << r.out;
    EXPECT_EQ(Tool({"click", "UI demo", "Reveal"}).code, 0);
    EXPECT_NE(Tool({"show", "UI demo"}).out.find("text=\"password s3cr3t密码\""), std::string::npos);
    EXPECT_EQ(Tool({"close", "UI demo"}).code, 0);
    EXPECT_EQ(Reap(demo), 12);
}

// A program started by its Windows path (as WinExec and CreateProcess start
// them) serves and logs under its executable's name without extension.
TEST_F(VmkUiTest, AProgramStartedByItsWindowsPathGoesByItsExecutableName) {
    const pid_t demo = StartDemo(true, "C:\\Program Files (x86)\\ZEKA\\VMK731L\\UI_DEMO.EXE");
    Ran r = Tool({"programs"});
    EXPECT_NE(r.out.find("program UI_DEMO pid=" + std::to_string(demo) + " socket="), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("UI_DEMO-" + std::to_string(demo) + ".sock"), std::string::npos) << r.out;
    r = Tool({"--program", "ui_demo", "list"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("caption=\"UI demo\""), std::string::npos) << r.out;
    {
        std::ofstream script(root_ / "ui" / "msgbox-script");
        script << "yes Continue\n";
    }
    EXPECT_EQ(Tool({"--program", "UI_DEMO.EXE", "click", "UI demo", "Ask"}).code, 0);
    EXPECT_NE(ReadAll(root_ / "ui" / "msgbox.log").find("program=UI_DEMO\t"), std::string::npos);
    EXPECT_EQ(Tool({"--program", "ui_demo", "close", "UI demo"}).code, 0);
    EXPECT_EQ(Reap(demo), 12);
}

} // namespace
