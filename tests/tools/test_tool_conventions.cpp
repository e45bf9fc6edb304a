// The conventions every program of the suite keeps, as the README promises
// them, checked over the built programs as a shell runs them: --help and -h
// on standard output, usage errors with exit code 2, the same words for a
// folder that holds no machine, "-o -" on standard output; vmk-print's
// progress of a poster; and vmk-bench leaving no machine behind when it is
// interrupted.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Ran {
    int code = -1;
    std::string out, err;
};

std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The environment of a program run here: ours without the machine variables, then extra.
std::vector<std::string> Environment(const std::vector<std::string>& extra = {}) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "VMK731L_", 8) != 0 && std::strncmp(*e, "TMPDIR=", 7) != 0) env.emplace_back(*e);
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

pid_t Spawn(const std::vector<std::string>& args, std::vector<std::string> env, const fs::path& out,
            const fs::path& err) {
    std::vector<std::string> copy = args;
    std::vector<char*> argv, envp;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&files, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&files);
    return pid;
}

// The exit code; a program that does not end in a generous time (a real
// process on a loaded machine) is killed and fails the test.
int Reap(pid_t pid, int seconds = 120) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            ADD_FAILURE() << "pid " << pid << " did not end";
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class ToolConventionsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        scratch_ = fs::temp_directory_path() / ("vmk-conventions-" + std::to_string(getpid()));
        fs::remove_all(scratch_);
        fs::create_directories(scratch_ / "empty");
        machine_ = scratch_ / "machine";
        const Ran init = Run({VMK_MACHINE_TOOL, "init", machine_.string()});
        ASSERT_EQ(init.code, 0) << init.err;
        // The print log that Plug and Play's last step records: the template in the data folder.
        std::ofstream(machine_ / "drive_c/Program Files (x86)/ZEKA/VMK731L/VMK731L_SMD.DAT", std::ios::app)
            << "[FAX]\r\nPrintLog=C:\\Program Files (x86)\\ZEKA\\VMK731L\\VMK731L_PLg.MDB\r\n";
    }
    static void TearDownTestSuite() {
        std::error_code ec;
        fs::remove_all(scratch_, ec);
    }
    static Ran Run(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
        const fs::path out = scratch_ / "run.out", err = scratch_ / "run.err";
        Ran r;
        const pid_t pid = Spawn(args, Environment(env), out, err);
        if (pid <= 0) return r;
        r.code = Reap(pid);
        r.out = Read(out);
        r.err = Read(err);
        return r;
    }
    static fs::path scratch_, machine_;
};
fs::path ToolConventionsTest::scratch_, ToolConventionsTest::machine_;

// Every program: its usage on standard output and nothing on standard error,
// exit 0; the monitors name their mode words.
TEST_F(ToolConventionsTest, EveryProgramAnswersHelpAndHOnStandardOutput) {
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> says;
    } cases[] = {
        {{VMK_MACHINE_TOOL}, {"usage: vmk-machine"}},
        {{VMK_PRINT_TOOL}, {"usage: vmk-print"}},
        {{VMK_PRINTER_TOOL}, {"usage: vmk-printer"}},
        {{VMK_PRINTER_TOOL, "status"}, {"usage: vmk-printer status", "jam"}},
        {{VMK_JOBDUMP_TOOL}, {"usage: vmk-jobdump"}},
        {{VMK_UI_TOOL}, {"usage: vmk-ui"}},
        {{VMK_PRINTLOG_TOOL}, {"usage: vmk-printlog"}},
        {{VMK_PRINTLOG_TEMPLATE_TOOL}, {"usage: vmk-printlog-template OUTPUT.MDB"}},
        {{VMK_PROPERTIES_TOOL}, {"usage: vmk-properties"}},
        {{VMK_BENCH_TOOL}, {"usage: vmk-bench"}},
        {{VMK_USB_MONITOR},
         {"usage: VMK731L_PSM [--machine DIR] [STM|ALE|INI|DRV|CMD|JBG]", "  STM ", "  ALE ", "  INI ",
          "  DRV ", "  CMD ", "  JBG "}},
        {{VMK_NET_MONITOR}, {"usage: VMK731LN_PSM [--machine DIR] [STM|ALE]", "  STM ", "  ALE "}},
        {{VMK_SETUP_PROGRAM}, {"usage: VMK731LSetup [--machine DIR]"}},
        {{VMK_PLANEALIGN_PROGRAM}, {"usage: PlaneAlign [--machine DIR]"}},
        {{VMK_NETADDR_PROGRAM}, {"usage: NetAddr [--machine DIR]"}},
    };
    for (const auto& c : cases) {
        for (const char* flag : {"--help", "-h"}) {
            std::vector<std::string> args = c.args;
            args.push_back(flag);
            SCOPED_TRACE(args.back() + " of " + args.front());
            const Ran r = Run(args);
            EXPECT_EQ(r.code, 0);
            EXPECT_EQ(r.out.rfind("usage: ", 0), 0u) << r.out;
            for (const auto& word : c.says)
                EXPECT_NE(r.out.find(word), std::string::npos) << word << "\n" << r.out;
            EXPECT_EQ(r.err, "");
        }
    }
}

// A usage error (an option the tool does not know, a missing operand, no
// machine at all) says why on standard error and exits with 2.
TEST_F(ToolConventionsTest, UsageErrorsExitWithTwo) {
    const struct {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{VMK_MACHINE_TOOL, "show", machine_.string(), "--bogus"}, "unknown option --bogus"},
        {{VMK_PRINT_TOOL, "--bogus", "page.png"}, "unknown option --bogus"},
        {{VMK_PRINTER_TOOL, "--bogus"}, "unknown option --bogus"},
        {{VMK_PRINTER_TOOL, "status", "--bogus"}, "unknown option --bogus"},
        {{VMK_JOBDUMP_TOOL, "--bogus", "job.bin"}, "unknown option --bogus"},
        {{VMK_UI_TOOL, "--bogus", "list"}, "unknown option --bogus"},
        {{VMK_PRINTLOG_TOOL, "--bogus", "show"}, "unknown option --bogus"},
        {{VMK_PRINTLOG_TEMPLATE_TOOL, "--bogus", "out.mdb"}, "unknown option --bogus"},
        {{VMK_PRINTLOG_TEMPLATE_TOOL}, "no OUTPUT.MDB given"},
        {{VMK_PROPERTIES_TOOL, "--bogus"}, "unknown option --bogus"},
        {{VMK_BENCH_TOOL, "--bogus"}, "unknown argument --bogus"},
        // No machine: neither --machine nor VMK731L_MACHINE.
        {{VMK_PRINT_TOOL, "page.png"}, "no machine: give --machine DIR or set VMK731L_MACHINE"},
        {{VMK_PRINTER_TOOL}, "no machine: give --machine DIR or set VMK731L_MACHINE"},
        {{VMK_PRINTER_TOOL, "status", "jam"}, "no machine: give --machine DIR or set VMK731L_MACHINE"},
        {{VMK_UI_TOOL, "list"}, "no machine: give --machine DIR or set VMK731L_MACHINE"},
        {{VMK_PRINTLOG_TOOL, "show"}, "no machine: give --machine DIR or set VMK731L_MACHINE"},
        {{VMK_PROPERTIES_TOOL}, "no machine: give --machine DIR or set VMK731L_MACHINE"},
        {{VMK_USB_MONITOR}, "no machine: give --machine DIR or set VMK731L_MACHINE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.front() + " " + c.says);
        const Ran r = Run(c.args);
        EXPECT_EQ(r.code, 2) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

// A folder without a machine, given with --machine or VMK731L_MACHINE, is
// named as such by every tool (exit 1; the class library's programs, 2), and
// nothing is written into it.
TEST_F(ToolConventionsTest, AFolderWithoutAMachineIsSaidToHoldNone) {
    const std::string empty = (scratch_ / "empty").string();
    const std::string none = "no machine in " + empty;
    const struct {
        std::vector<std::string> args;
        int code;
        std::string says;
    } cases[] = {
        {{VMK_MACHINE_TOOL, "show", empty}, 1, none},
        {{VMK_MACHINE_TOOL, "state", empty}, 1, none},
        {{VMK_MACHINE_TOOL, "pnp", empty}, 1, none},
        {{VMK_PRINT_TOOL, "--machine", empty, VMK_SAMPLE_PAGE}, 1, none},
        {{VMK_PRINTER_TOOL, "--machine", empty}, 1, none},
        {{VMK_PRINTER_TOOL, "status", "--machine", empty, "jam"}, 1, none},
        {{VMK_UI_TOOL, "--machine", empty, "list"}, 1, none},
        {{VMK_PRINTLOG_TOOL, "--machine", empty, "show"}, 1, none},
        {{VMK_PROPERTIES_TOOL, "--machine", empty}, 1, none},
        {{VMK_USB_MONITOR, "--machine", empty}, 2, empty + " is not a machine"},
        {{VMK_SETUP_PROGRAM, "--machine", empty}, 2, empty + " is not a machine"},
    };
    for (const auto& c : cases) {
        for (bool byEnvironment : {false, true}) {
            std::vector<std::string> args, env;
            for (size_t i = 0; i < c.args.size(); ++i) {
                if (byEnvironment && c.args[i] == "--machine") {
                    env.push_back("VMK731L_MACHINE=" + c.args[++i]);
                    continue;
                }
                args.push_back(c.args[i]);
            }
            if (byEnvironment && env.empty()) continue; // the folder is the command's own operand
            SCOPED_TRACE(c.args.front() + (byEnvironment ? " (VMK731L_MACHINE)" : ""));
            const Ran r = Run(args, env);
            EXPECT_EQ(r.code, c.code) << r.err;
            EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
            EXPECT_TRUE(fs::is_empty(scratch_ / "empty")) << "something was written into the folder";
        }
    }
}

// "-o -" is standard output wherever a tool writes one file, never a file named "-".
TEST_F(ToolConventionsTest, OutputDashIsStandardOutput) {
    const fs::path dash = fs::current_path() / "-";
    fs::remove(dash);
    const struct {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{VMK_MACHINE_TOOL, "show", machine_.string(), "-o", "-"}, "VMK731L Printer"},
        {{VMK_MACHINE_TOOL, "state", machine_.string(), "-o", "-"}, "[rights]"},
        {{VMK_PRINTLOG_TOOL, "--machine", machine_.string(), "show", "-o", "-"}, "(0 rows)"},
        {{VMK_PRINT_TOOL, "--machine", machine_.string(), "-q", "-o", "-", VMK_SAMPLE_PAGE},
         "Event=EndOfPage;"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.front() + " " + c.args[1]);
        const Ran r = Run(c.args);
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out.substr(0, 400);
        EXPECT_FALSE(fs::exists(dash));
    }
}

// vmk-print's progress counts the pages it sends: a poster's tiles are pages.
TEST_F(ToolConventionsTest, ThePosterReportsEachPageItSends) {
    const struct {
        const char* poster;
        const char* progress;
    } cases[] = {
        {"2", "vmk-print: page 1 of 2 sent\nvmk-print: page 2 of 2 sent\n"},
        {"4", "vmk-print: page 1 of 4 sent\nvmk-print: page 2 of 4 sent\nvmk-print: page 3 of 4 sent\n"
              "vmk-print: page 4 of 4 sent\n"},
    };
    const std::string job = (scratch_ / "poster.job").string();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("--poster ") + c.poster);
        const Ran r = Run({VMK_PRINT_TOOL, "--machine", machine_.string(), "--mono", "--poster", c.poster,
                           "-o", job, VMK_SAMPLE_PAGE});
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.err, std::string(c.progress) + "vmk-print: job stream written to " + job + "\n");
        const Ran dump = Run({VMK_JOBDUMP_TOOL, job});
        size_t pages = 0;
        for (size_t at = dump.out.find("Event=EndOfPage;"); at != std::string::npos;
             at = dump.out.find("Event=EndOfPage;", at + 1))
            ++pages;
        EXPECT_EQ(pages, std::string(c.poster) == "2" ? 2u : 4u) << "the pages in the stream";
    }
}

// The processes whose environment names the folder.
std::vector<pid_t> ProcessesNaming(const std::string& mark) {
    std::vector<pid_t> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc", ec)) {
        const std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string env = Read(e.path() / "environ");
        for (size_t at = env.find(mark); at != std::string::npos; at = env.find(mark, at + 1))
            if ((at == 0 || env[at - 1] == '\0') &&
                (at + mark.size() == env.size() || env[at + mark.size()] == '\0'))
                out.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return out;
}

// Interrupted, vmk-bench ends the work it started and removes its machine:
// at once (SIGINT, while it makes the machine) and while vmk-print runs in a
// timed whole process (SIGTERM).
TEST_F(ToolConventionsTest, AnInterruptedBenchLeavesNoMachineBehind) {
    const struct {
        int signal;
        bool whileItPrints;
    } cases[] = {{SIGINT, false}, {SIGTERM, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(strsignal(c.signal));
        const fs::path tmp = scratch_ / ("bench-tmp-" + std::to_string(c.signal));
        fs::create_directories(tmp);
        const std::string mark = "TMPDIR=" + tmp.string();
        const pid_t bench = Spawn({VMK_BENCH_TOOL, "--case", "process", "--runs", "1000"},
                                  Environment({mark}), scratch_ / "bench.out", scratch_ / "bench.err");
        ASSERT_GT(bench, 0);
        const fs::path machine = tmp / ("vmk-bench-" + std::to_string(bench));
        // Its machine, then (for the second case) a vmk-print it started: real processes, polled.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        auto ready = [&] {
            if (!fs::exists(machine)) return false;
            if (!c.whileItPrints) return true;
            for (pid_t p : ProcessesNaming(mark)) {
                const std::string argv0 = Read("/proc/" + std::to_string(p) + "/cmdline").c_str();
                if (argv0.ends_with("/vmk-print")) return true;
            }
            return false;
        };
        while (!ready() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(ready()) << Read(scratch_ / "bench.err");
        kill(bench, c.signal);
        EXPECT_EQ(Reap(bench), 128 + c.signal) << Read(scratch_ / "bench.err");
        EXPECT_FALSE(fs::exists(machine));
        EXPECT_EQ(ProcessesNaming(mark), std::vector<pid_t>{}) << "a process of the bench still runs";
        EXPECT_NE(Read(scratch_ / "bench.err").find("vmk-bench: interrupted"), std::string::npos);
    }
}

} // namespace
