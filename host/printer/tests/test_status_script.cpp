// The printer's state file: the words `vmk-printer status` takes, the file's
// grammar and limits, and the watcher that re-reads it on every change.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <sys/wait.h>

#include <gtest/gtest.h>

#include "machine/testing.h"
#include "printer/status_script.h"
#include "shared/status_codes.h"
#include "win32/windows.h"

namespace {

using vmk::printer::ParseStatusFile;
using vmk::printer::ParseStatusWord;
using Sequence = std::vector<std::vector<int>>;

// Names are lowercase only (Jam is refused), numbers run 0..32767 with no sign or suffix, and
// several codes join with commas and no spaces; an empty word, a lone comma and a space are all
// refused.
TEST(StatusScript, Words) {
    const struct {
        const char* word;
        std::vector<int> codes; // empty: refused
    } cases[] = {
        {"jam", {3019}}, {"mismatch", {2008}}, {"ready", {1}}, {"3019", {3019}}, {"2006,3004", {2006, 3004}},
        {"0", {0}},      {"32767", {32767}},   {"32768", {}},  {"123456", {}},   {"-1", {}},
        {"3019x", {}},   {"Jam", {}},          {"", {}},       {",", {}},        {"1 2", {}},
    };
    for (const auto& c : cases) {
        std::string error;
        const auto got = ParseStatusWord(c.word, &error);
        // A refusal must both return nothing and leave a message in error.
        if (c.codes.empty()) {
            EXPECT_FALSE(got) << c.word;
            EXPECT_FALSE(error.empty()) << c.word;
        } else {
            ASSERT_TRUE(got) << c.word << ": " << error;
            EXPECT_EQ(*got, c.codes) << c.word;
        }
    }
}

// Every named state is a code the monitor knows, and the answers a name's text
// offers are the ones the monitor gives that code.
TEST(StatusScript, NamedStatesAreTheMonitorsCodes) {
    using vmk::status::Answer;
    // Each named status must lead to a facts record that carries the same code, so a name cannot
    // point at a code the monitor lacks.
    for (const auto& n : vmk::printer::NamedStatuses()) {
        SCOPED_TRACE(n.name);
        const vmk::status::CodeFacts& f = vmk::status::Facts(n.code);
        EXPECT_EQ(f.code, n.code);
        const std::string what = n.what;
        // The check goes by substrings of the description: a name mentioning (retry must have the
        // RetryPage answer, and one mentioning (continue either SizeMismatch or ContinuePrint;
        // names with neither are not checked further.
        if (what.find("(retry") != std::string::npos) {
            EXPECT_EQ(f.answer, Answer::RetryPage);
        }
        if (what.find("(continue") != std::string::npos) {
            EXPECT_TRUE(f.answer == Answer::SizeMismatch || f.answer == Answer::ContinuePrint);
        }
    }
}

TEST(StatusScript, FileGrammarAndLimits) {
    // thirtyOne is one line of 31 codes ending in a comma, and manyPolls has kMaxStatusPolls + 1
    // lines, one poll over the limit.
    std::string thirtyOne;
    for (int i = 0; i < 31; i++) thirtyOne += "1,";
    std::string manyPolls;
    for (size_t i = 0; i <= vmk::printer::kMaxStatusPolls; i++) manyPolls += "1\n";
    // Lines starting with # and blank lines are skipped, CRLF endings and spaces around codes are
    // accepted, and each remaining line is one poll. A file with no poll is refused, and unlike in
    // ParseStatusWord a name such as jam is refused in the file.
    const struct {
        std::string text;
        Sequence want; // empty: refused
    } cases[] = {
        {"# set by hand\n3019\n", {{3019}}},
        {"2008\r\n1001\r\n", {{2008}, {1001}}},
        {"  2006, 3004 \n\n# later\n1\n", {{2006, 3004}, {1}}},
        {"# nothing\n", {}},
        {"3019\njam\n", {}},
        {thirtyOne, {}},
        {manyPolls, {}},
        {std::string(vmk::printer::kMaxStatusFileBytes + 1, '#'), {}},
    };
    for (const auto& c : cases) {
        std::string error;
        const auto got = ParseStatusFile(c.text, &error);
        if (c.want.empty()) {
            EXPECT_FALSE(got) << c.text.substr(0, 40);
            EXPECT_FALSE(error.empty());
        } else {
            ASSERT_TRUE(got) << c.text << ": " << error;
            EXPECT_EQ(*got, c.want) << c.text;
        }
    }
    // What the tool writes reads back.
    const Sequence s = {{2008}, {3019, 2006}, {1}};
    // FormatStatusFile's output must parse back to the same sequence; ParseStatusFile is called
    // here with a null error pointer.
    EXPECT_EQ(ParseStatusFile(vmk::printer::FormatStatusFile(s, "t1"), nullptr), s);
}

class StatusWatcher : public vmk::testing::MachineTest {};

TEST_F(StatusWatcher, GivesEachChangeOnceAndKeepsTheLastGoodState) {
    const auto path = vmk::printer::StatusFilePath(root_);
    vmk::printer::StatusFileWatcher watcher(path);
    std::string error;
    // A missing file is not an error: Poll gives nothing and leaves error empty.
    EXPECT_FALSE(watcher.Poll(&error)) << "no file yet";
    EXPECT_TRUE(error.empty());

    // Each write passes a different second argument to FormatStatusFile, first a and then b, even
    // where the codes repeat.
    ASSERT_TRUE(vmk::printer::WriteStatusFile(path, vmk::printer::FormatStatusFile({{3019}}, "a"), &error));
    EXPECT_EQ(watcher.Poll(&error), (Sequence{{3019}}));
    EXPECT_FALSE(watcher.Poll(&error)) << "unchanged";

    // The same state set again is a new request (the operator may have answered the first).
    ASSERT_TRUE(vmk::printer::WriteStatusFile(path, vmk::printer::FormatStatusFile({{3019}}, "b"), &error));
    EXPECT_EQ(watcher.Poll(&error), (Sequence{{3019}}));

    // A bad file is reported once and changes nothing.
    ASSERT_TRUE(vmk::printer::WriteStatusFile(path, "jam\n", &error));
    error.clear();
    EXPECT_FALSE(watcher.Poll(&error));
    EXPECT_NE(error.find("line 1"), std::string::npos) << error;
    // error is cleared before each Poll, so the emptiness check sees only what this second Poll
    // wrote.
    error.clear();
    EXPECT_FALSE(watcher.Poll(&error));
    EXPECT_TRUE(error.empty());
}

#ifdef VMK_PRINTER_TOOL
// The shell's side: what `vmk-printer status` accepts, writes and shows.
TEST_F(StatusWatcher, StatusCommand) {
    // The data directory is a Windows path inside the test machine; MachinePath gives its host
    // location, which is created so the status command has a place for the data file.
    const std::string dataDir = "C:\\Program Files (x86)\\ZEKA\\VMK731L";
    std::filesystem::create_directories(MachinePath(dataDir));
    // run executes the tool through the shell with each path in single quotes, merges standard
    // error into the captured text, and returns the exit code, or -1 when popen fails or the tool
    // does not exit normally.
    const auto run = [&](const std::string& args, std::string* out = nullptr) {
        const std::string command = std::string("'") + VMK_PRINTER_TOOL + "' status --machine '" +
                                    root_.string() + "' " + args + " 2>&1";
        FILE* p = popen(command.c_str(), "r");
        std::string text;
        char buf[512];
        for (size_t n; p && (n = fread(buf, 1, sizeof buf, p)) > 0;) text.append(buf, n);
        const int st = p ? pclose(p) : -1;
        if (out) *out = text;
        return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    };
    const struct {
        const char* args;
        int code;
    } refused[] = {{"bogus", 2}, {"3019,x", 2}, {"--printing --idle jam", 2}, {"--frob", 2}};
    for (const auto& c : refused) EXPECT_EQ(run(c.args), c.code) << c.args;
    EXPECT_FALSE(std::filesystem::exists(vmk::printer::StatusFilePath(root_)))
        << "a refused state writes nothing";

    std::string out;
    // Setting the state writes one poll per word, with mismatch becoming 2008; running with no
    // arguments then prints the stored polls one per line.
    ASSERT_EQ(run("--printing mismatch 2006,3004", &out), 0) << out;
    ASSERT_EQ(run("", &out), 0);
    EXPECT_EQ(out, "2008\n2006,3004\n");
    const std::string dataFile = dataDir + "\\VMK731L_SMD.DAT";
    char flag[8];
    // Reads the Printing key of section DRVSPA from the data file, with an empty default if the
    // key is absent; --printing must have stored 1.
    GetPrivateProfileStringA("DRVSPA", "Printing", "", flag, sizeof flag, dataFile.c_str());
    EXPECT_STREQ(flag, "1");
    // --idle stores 0 under the same key.
    ASSERT_EQ(run("--idle"), 0);
    GetPrivateProfileStringA("DRVSPA", "Printing", "", flag, sizeof flag, dataFile.c_str());
    EXPECT_STREQ(flag, "0");
    ASSERT_EQ(run("", &out), 0);
    EXPECT_EQ(out, "2008\n2006,3004\n") << "--idle alone keeps the status";
}
#endif

} // namespace
