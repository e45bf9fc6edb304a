// The framework's main(): where the machine comes from, --help, the error
// without a machine, and the program's own command line reaching AfxWinMain.
#include <chrono>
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

// The parent's environment is the base that RunProbe copies and filters for the child.
extern char** environ;

namespace {

// code stays -1 when the spawn fails or the child does not exit normally; out and err are what it
// wrote to its redirected streams.
struct Ran {
    int code = -1;
    std::string out, err;
};

// Reads the whole file as bytes; a file that cannot be opened gives an empty string.
std::string ReadFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs the probe as its own process, without the test's machine variables
// unless given; bounded in real time, killed when it overstays.
Ran RunProbe(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv,
             const std::filesystem::path& scratch) {
    // The test's own VMK731L_MACHINE and VMK731L_CLOCK are dropped (rfind at 0 is a starts-with
    // check), so the probe sees a machine only when a case adds one through extraEnv.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string v = *e;
        if (v.rfind("VMK731L_MACHINE=", 0) == 0 || v.rfind("VMK731L_CLOCK=", 0) == 0) continue;
        env.push_back(v);
    }
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    const std::string program = AFX_MAIN_PROBE;
    // argv and envp hold pointers into program, args and env, which all outlive posix_spawn; env
    // must not be resized once envp is built.
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const auto outPath = scratch / "probe.out", errPath = scratch / "probe.err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard output and standard error go to files in the scratch folder, truncated at each run
    // so one case's output never carries into the next.
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    Ran r;
    // A failed spawn returns with code -1 and no output.
    if (rc != 0) return r;
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Polls every 10 ms without blocking; after 60 seconds of real time the child is killed,
    // reaped so it leaves no zombie, and the test is failed.
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            ADD_FAILURE() << "the probe did not end";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A child ended by a signal, including the SIGKILL above, reports -1.
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = ReadFile(outPath);
    r.err = ReadFile(errPath);
    return r;
}

class AfxMainTest : public vmk::testing::MachineTest {};

// Both spellings must print the options on standard output, exit with 0, leave standard error
// empty and never reach InitInstance, whose "cmdline=" line would show it ran.
TEST_F(AfxMainTest, HelpNamesTheOptionsOnStandardOutputAndSucceeds) {
    for (const char* flag : {"--help", "-h"}) {
        const Ran r = RunProbe({flag}, {}, root_);
        EXPECT_EQ(r.code, 0) << flag;
        EXPECT_NE(r.out.find("--machine DIR"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("--help"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("VMK731L_MACHINE"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("cmdline="), std::string::npos) << "the program itself must not run";
        EXPECT_TRUE(r.err.empty()) << r.err;
    }
}

TEST_F(AfxMainTest, WithoutAMachineItSaysSoAndFails) {
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> env;
        const char* said;
    };
    // A path under the test's root that is never created, so it names a folder that is not a
    // machine.
    const std::string missing = (root_ / "no-such-machine").string();
    const Case cases[] = {
        {{"STM"}, {}, "no machine"},
        {{"--machine", missing, "STM"}, {}, "is not a machine"},
        {{"STM"}, {"VMK731L_MACHINE=" + missing}, "is not a machine"},
        {{"--machine"}, {}, "--machine needs a folder"},
    };
    // Each case must exit non-zero, name its problem on standard error, and never start the
    // program.
    for (const auto& c : cases) {
        const Ran r = RunProbe(c.args, c.env, root_);
        EXPECT_NE(r.code, 0) << c.said;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find("cmdline="), std::string::npos) << "the program ran without a machine";
    }
}

// The machine option is removed wherever it stands and in both forms, "--machine DIR" and
// "--machine=DIR"; the words left are joined with spaces, a word holding a space is quoted, so
// {"two words", "x"} becomes "\"two words\" x", and no words give an empty line rather than a null
// one.
TEST_F(AfxMainTest, TheProgramsOwnWordsReachItWithoutTheMachineOption) {
    struct Case {
        std::vector<std::string> args;
        bool byEnvironment;
        const char* cmdline;
    };
    const std::string dir = root_.string();
    const Case cases[] = {
        {{"--machine", dir, "STM"}, false, "STM"},
        {{"ALE", "--machine=" + dir}, false, "ALE"},
        {{"INI"}, true, "INI"},
        {{}, true, ""},
        {{"--machine", dir, "two words", "x"}, false, "\"two words\" x"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> env;
        if (c.byEnvironment) env.push_back("VMK731L_MACHINE=" + dir);
        const Ran r = RunProbe(c.args, env, root_);
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_NE(r.out.find(std::string("cmdline=[") + c.cmdline + "]\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("machine=[" + dir + "]"), std::string::npos) << r.out;
    }
}

} // namespace
