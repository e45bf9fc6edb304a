// The status evaluation of the USB build: remap, filter and chooser tables,
// the refresh's sources of codes and what the window does, the status texts
// and the daily reset.
#include "monitor_fixture.h"

#include <string>
#include <vector>

#include "status_table.h"

using vmk::cmdpeer::Latency;

namespace {

class EvaluationTest : public monitor_test::MonitorTest {};

// Each row sets the refresh's inputs, runs RemapStatusCodes, and expects the entry list rewritten
// in place. For example, {2006, 2011} with genuine toner 1 becomes {6206, 2011}: only the 2006
// entry changes, because 2011 is in the same list.
TEST_F(EvaluationTest, RemapTable) {
    const struct {
        const char* label;
        std::vector<int> in;
        bool printing;
        // Copied to m_wShownPaperSource. It decides 3078: source 0 gives 6378, source 1 keeps
        // 3078.
        WORD shownSource;
        // Copied to qcl_->m_wGenuineToner. With 0, a lone 2006 becomes 6206 even with no other
        // code present.
        WORD genuine;
        // With m_bOtherHost set, the table shows 6 → 6006, 1002 → 6102 and 3019 → 6319, while both
        // 2008 and 3026 become 5013.
        bool otherHost;
        std::vector<int> out;
    } cases[] = {
        {"toner low alone", {2006}, false, 1, 1, false, {2006}},
        {"toner low with non-genuine toner installed", {2006, 2011}, false, 1, 1, false, {6206, 2011}},
        {"toner low and non-genuine, not printing", {3076, 2006}, false, 1, 1, false, {6376, 6206}},
        {"non-genuine while printing stays", {3076, 2006}, true, 1, 1, false, {3076, 6206}},
        {"toner reported not genuine", {2006}, false, 1, 0, false, {6206}},
        {"interrupt while another port prints", {3065, 3066, 6}, false, 1, 1, false, {6365, 6366, 6}},
        {"interrupt with 1002", {1002, 3065}, false, 1, 1, false, {1002, 6365}},
        {"interrupt alone", {3065, 3066}, false, 1, 1, false, {3065, 3066}},
        {"no cassette paper, automatic source", {3078}, false, 0, 1, false, {6378}},
        {"no cassette paper, cassette source", {3078}, false, 1, 1, false, {3078}},
        {"other host",
         {6, 1002, 2008, 3026, 3019, 3020},
         true,
         1,
         1,
         true,
         {6006, 6102, 5013, 5013, 6319, 6320}},
        {"no other host",
         {6, 1002, 2008, 3026, 3019, 3020},
         true,
         1,
         1,
         false,
         {6, 1002, 2008, 3026, 3019, 3020}},
        // Conditions look at the list as sent: 6 is remapped, 3065 still sees it.
        {"conditions before remapping", {6, 3065}, true, 1, 1, true, {6006, 6365}},
    };
    // One refresh object serves every row, so the loop sets every input the table varies before
    // each remap.
    auto& r = Refresh();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        SetEntries(c.in);
        r.m_bPrinting = c.printing;
        r.m_wShownPaperSource = c.shownSource;
        r.m_bOtherHost = c.otherHost;
        qcl_->m_wGenuineToner = c.genuine;
        // Entries() is compared in order, so the rows also check that no entry is added, dropped
        // or reordered.
        r.RemapStatusCodes();
        EXPECT_EQ(Entries(), c.out);
    }
}

// Connect comes first because the rows marked nextPage expect the filter to send "GoNextPage?" to
// the peer.
TEST_F(EvaluationTest, FilterTable) {
    Connect();
    const struct {
        const char* label;
        // nullptr leaves [DRVDRV] empty, so the filter runs on its defaults.
        const char* key; // [DRVDRV] setting changed from its default
        int value;
        // Written to [DRVSET] TonerLow before the settings are read; "1" means the toner-low
        // notice was already seen today.
        const char* seenToday; // [DRVSET] TonerLow
        bool printing;
        std::vector<int> in;
        std::vector<int> out;
        bool nextPage; // "GoNextPage?" sent
    } cases[] = {
        {"comm error shown by default", nullptr, 0, "0", false, {5001}, {5001}, false},
        {"comm error suppressed", "CommErr", 0, "0", false, {5001}, {1}, false},
        {"comm error suppressed while printing", "CommErr", 0, "0", true, {5001}, {1001}, false},
        {"code 8 takes its first row, which no setting filters", "CommErr", 0, "0", false, {8}, {8}, false},
        {"confirm error suppressed by default", nullptr, 0, "0", false, {5002}, {1}, false},
        {"confirm error shown", "ConfErr", 1, "0", false, {5002}, {5002}, false},
        {"drum low suppressed", "OtherLow", 0, "0", false, {2007}, {1}, false},
        {"wrong paper: next page", "WarnErr", 0, "0", true, {1001, 3069}, {1001, 1001}, true},
        {"wrong paper warning, first entry neutral too",
         "WarnErr",
         0,
         "0",
         true,
         {3004, 2010},
         {1001, 1001},
         true},
        {"not all printed warning", "WarnErr", 0, "0", false, {2012}, {1}, false},
        {"printer error is never filtered", "WarnErr", 0, "0", false, {6212}, {6212}, false},
        {"warnings shown", nullptr, 0, "0", false, {3069}, {3069}, false},
        {"toner low never", "TonerLow", 0, "0", false, {2006, 6206}, {1, 1}, false},
        {"toner low always", "TonerLow", 1, "1", false, {2006}, {2006}, false},
        {"toner low once a day, not seen", nullptr, 0, "0", false, {2006}, {2006}, false},
        {"toner low once a day, seen", nullptr, 0, "1", false, {6206}, {1}, false},
        {"printer errors stay", "CommErr", 0, "0", false, {3004, 5012}, {3004, 5012}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A null key deletes the whole [DRVDRV] section, so each row starts from the defaults and
        // only its own key differs.
        WritePrivateProfileStringA("DRVDRV", nullptr, nullptr, qcl_->DataFilePath());
        if (c.key) SetData("DRVDRV", c.key, std::to_string(c.value).c_str());
        SetData("DRVSET", "TonerLow", c.seenToday);
        auto& r = Refresh();
        // Runs after the data-file writes, so the filter works on this row's settings and not the
        // previous row's.
        r.ReadMonitorSettings();
        r.m_bPrinting = c.printing;
        // The log is cleared so Requests() holds only what FilterStatusBySettings sends.
        Peer().ClearLog();
        SetEntries(c.in);
        // Worked case: with CommErr=0, 5001 becomes 1 when idle but 1001 while printing. With
        // WarnErr=0 and printing, {1001, 3069} becomes {1001, 1001} and one "GoNextPage?" is sent.
        r.FilterStatusBySettings();
        // The next-page request's own reply does not replace the list.
        EXPECT_EQ(Entries(), c.out);
        EXPECT_EQ(Peer().Requests(),
                  c.nextPage ? std::vector<std::string>{"GoNextPage?"} : std::vector<std::string>{});
    }
}

// EvaluateStatus returns the chosen row and sets m_bTopmost as a side effect. For example, {3004,
// 3038} picks row 27 on top, while {1001, 2007} picks row 24 without topmost.
TEST_F(EvaluationTest, ChooserTable) {
    const struct {
        const char* label;
        std::vector<int> in;
        int row;
        bool topmost;
    } cases[] = {
        {"service error first", {1001, 3004, 5001}, 71, true},
        {"job cancel is a service error", {3004, 4}, 7, true},
        {"highest priority: no memory over cover open", {3004, 3038}, 27, true},
        {"feed jam over jam in print", {3070, 3019}, 34, true},
        {"drum end over toner out", {3009, 3010}, 45, true},
        {"tie: the earlier entry", {3079, 6379}, 40, true},
        {"fixed order: drum low", {1001, 2007}, 24, false},
        {"fixed order: install toner first", {1003, 1012}, 14, false},
        {"fallback", {2009, 1001}, 16, false},
        {"fallback: fingerprint success", {6176}, 91, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto& r = Refresh();
        SetEntries(c.in);
        EXPECT_EQ(r.EvaluateStatus(), c.row);
        // m_bTopmost is compared as nonzero, not as a particular value.
        EXPECT_EQ(r.m_bTopmost != 0, c.topmost);
    }

    // Nothing chosen: the display stays on the shown row.
    auto& r = Refresh();
    // Presetting the shown row lets the test see that an unmatched code leaves it untouched.
    r.m_wShownRow = 10;
    SetEntries({777});
    EXPECT_EQ(r.EvaluateStatus(), 10);
    // The chosen code is still recorded as 777, even though the row stays 10.
    EXPECT_EQ(r.m_wChosenCode, 777);
}

// A status set through [DRVMSG] msgCode is displayed straight from the data file: row 30, with no
// request to the peer.
TEST_F(EvaluationTest, OperatorCodeFromTheDataFileIsShownWithoutAskingThePrinter) {
    Connect();
    SetData("DRVMSG", "msgCode", "3026");
    SetData("DRVSPA", "Printing", "1");
    auto& r = Refresh();
    r.UpdateInformation();
    EXPECT_TRUE(Peer().Requests().empty());
    EXPECT_EQ(r.m_wShownRow, 30);
    EXPECT_EQ(r.Buttons(), "1010");
    // The order of the window actions is part of the rule: it is shown first, then moved to the
    // corner, raised, and made topmost.
    EXPECT_EQ(r.log, (std::vector<std::string>{"show", "corner", "top", "topmost"}));

    // The same status again redraws while printing but does not pop up again.
    r.log.clear();
    r.UpdateInformation();
    EXPECT_EQ(r.Count("show"), 0);
    // redraws was not cleared with the log, so 2 counts the first refresh and this one.
    EXPECT_EQ(r.redraws, 2);
}

// With msgSending=1, code 6177 is taken from the data file and pops the window once on row 92,
// again without asking the printer.
TEST_F(EvaluationTest, FingerprintResultPopsUp) {
    Connect();
    SetData("DRVMSG", "msgSending", "1");
    SetData("DRVMSG", "msgCode", "6177");
    auto& r = Refresh();
    r.UpdateInformation();
    EXPECT_TRUE(Peer().Requests().empty());
    EXPECT_EQ(r.m_wShownRow, 92);
    EXPECT_EQ(r.Count("show"), 1);
}

TEST_F(EvaluationTest, PrinterStatusThroughThePoll) {
    Connect();
    Peer().SetStatus({2006, 3076});
    auto& r = Refresh();
    // Captures debug output during the refresh; the refresh must write exactly one line.
    vmk::testing::DebugCapture debug;
    r.UpdateInformation();
    EXPECT_EQ(debug.Lines(), std::vector<std::string>{"UpdateInformation\n"});
    EXPECT_EQ(Peer().Requests(), std::vector<std::string>{"Status?"});
    // Not printing, 3076 reaches the chooser as 6376, the idle remap shown in RemapTable.
    EXPECT_EQ(r.m_wShownRow, 50); // 6376
    EXPECT_TRUE(r.m_bTopmost);
    // Not printing: only the close button follows the row.
    EXPECT_EQ(r.Buttons(), "0001");
    // texts is keyed by control id and holds what the refresh wrote into each field.
    EXPECT_EQ(r.texts[IDC_TONER_REMAIN], "100");
    EXPECT_EQ(r.texts[IDC_JOB_COLLATED], "  ");
}

// Drum low (2007, row 24) opens the order site once and marks [DRVSET] PopupOrder. After a switch
// to 1001 and back to 2007, the count must stay at 1.
TEST_F(EvaluationTest, OrderWebSiteOpensOncePerDialog) {
    Connect();
    Peer().SetStatus({1001, 2007});
    auto& r = Refresh();
    r.UpdateInformation();
    EXPECT_EQ(r.m_wShownRow, 24);
    EXPECT_EQ(r.Count("order"), 1);
    EXPECT_EQ(Data("DRVSET", "PopupOrder"), "1");
    Peer().SetStatus({1001});
    r.UpdateInformation();
    Peer().SetStatus({2007});
    r.UpdateInformation();
    EXPECT_EQ(r.Count("order"), 1);
}

// The first Ready refresh only shows row 1. Hiding the window and writing the ready line wait for
// a second Ready in a row.
TEST_F(EvaluationTest, ReadyTwiceHidesAndWritesTheReadyLine) {
    Connect();
    Peer().SetStatus({1});
    auto& r = Refresh();
    r.UpdateInformation();
    EXPECT_EQ(r.m_wShownRow, 1);
    EXPECT_EQ(r.Count("hide"), 0);
    EXPECT_EQ(Text("V_READYi1"), "<none>");
    r.UpdateInformation();
    EXPECT_EQ(r.Count("hide"), 1);
    // Compared byte for byte with what the second refresh stored under V_READYi1.
    EXPECT_EQ(Text("V_READYi1"), "\xB4\xF2\xD3\xA1\xBB\xFA\xBE\xCD\xD0\xF7");
}

// Each row checks where the code came from and how long it took on the machine clock. Port 0 gives
// row 74 with no request. No device gives row 71, or row 1 when CommErr is 0, with no wait.
TEST_F(EvaluationTest, CodeSources) {
    const struct {
        const char* label;
        WORD port;
        bool connect;
        const char* commErr;
        int row;
        uint64_t ms;
    } cases[] = {
        {"no USB port: wrong device", 0, true, "1", 74, 0},
        {"no device: communication error at once", 1, false, "1", 71, 0},
        {"communication error suppressed", 1, false, "0", 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Cleared on every row, so only c.connect decides whether a device is present.
        channel_->m_bDeviceFound = 0;
        if (c.connect) Connect();
        SetData("DRVDRV", "CommErr", c.commErr);
        Peer().ClearLog();
        auto& r = Refresh(0, c.port);
        const uint64_t t0 = Now();
        r.UpdateInformation();
        EXPECT_EQ(r.m_wShownRow, c.row);
        // The difference is measured on the virtual clock, so 0 means the refresh waited on
        // nothing.
        EXPECT_EQ(Now() - t0, c.ms);
        if (c.port == 0) {
            EXPECT_TRUE(Peer().Requests().empty());
        }
    }

    // A silent printer costs one attempt of about 6.1 s.
    Connect();
    // The peer never answers "Status?", which forces the full wait.
    Peer().SetSilent("Status?");
    SetData("DRVDRV", "CommErr", "1");
    auto& r = Refresh();
    const uint64_t t0 = Now();
    r.UpdateInformation();
    EXPECT_EQ(r.m_wShownRow, 71);
    // 6100 ms is 11 reads of 100 ms plus 10 polls of 500 ms: 1100 + 5000.
    EXPECT_EQ(Now() - t0, 6100u);
}

// The three [DRVSTM] flags run in a fixed order: initialisation, then the [DRVCMD] script, then
// the query set again. Each pass ends with "Status?", and each command line gains a trailing ";".
TEST_F(EvaluationTest, WinIniRequestsRunInOrderAndAreCleared) {
    Connect();
    WriteProfileStringA("DRVSTM", "DrvInit", "1");
    WriteProfileStringA("DRVSTM", "DrvCmd", "1");
    WriteProfileStringA("DRVSTM", "DrvDrv", "1");
    SetData("DRVCMD", "MaxCount", "1");
    SetData("DRVCMD", "Cmd1", "SleepMode=15");
    auto& r = Refresh();
    r.UpdateInformation();
    const std::vector<std::string> expected = {
        "OSVersion=Windows98;", "Version?",   "Features?", "SER.Features?",
        "CSICValues?",          "OPCValues?", "USBInfo?",  "Status?",
        "SleepMode=15;",        "Version?",   "Features?", "SER.Features?",
        "CSICValues?",          "OPCValues?", "USBInfo?",  "Status?"};
    EXPECT_EQ(Peer().Requests(), expected);
    // The default of 7 would show a deleted key, so the flags must be written back as 0, not
    // removed.
    for (const char* key : {"DrvInit", "DrvCmd", "DrvDrv"})
        EXPECT_EQ(GetProfileIntA("DRVSTM", key, 7), 0u) << key;
}

TEST_F(EvaluationTest, AlertModeEndsWhenReadyOrPrinting) {
    Connect();
    for (int code : {1, 1001}) {
        Peer().SetStatus({code});
        // Refresh(1) is the alert-mode refresh. For Ready (1) or printing (1001), it only logs
        // "endalert" and draws nothing.
        auto& r = Refresh(1);
        r.UpdateInformation();
        EXPECT_EQ(r.log, std::vector<std::string>{"endalert"}) << code;
        EXPECT_EQ(r.redraws, 0);
    }
    Peer().SetStatus({3004});
    auto& r = Refresh(1);
    r.UpdateInformation();
    EXPECT_EQ(r.Count("endalert"), 0);
    EXPECT_EQ(r.Count("show"), 0); // alert mode never pops by itself
    // In alert mode 3004 still updates the row to 32, but it neither pops the window up nor ends
    // the mode.
    EXPECT_EQ(r.m_wShownRow, 32);
}

TEST_F(EvaluationTest, UnchangedStatusRules) {
    Connect();
    SetData("DRVSPA", "Printing", "1");
    Peer().SetStatus({1001});
    auto& r = Refresh();
    r.UpdateInformation();
    // Printing 1001 leaves only the last two buttons shown.
    EXPECT_EQ(r.Buttons(), "0011");
    r.UpdateInformation();
    EXPECT_EQ(r.redraws, 2); // redrawn on every refresh while printing

    // After two closes the window stays as it is for ten refreshes.
    r.m_cCloseCount = 2;
    r.redraws = 0;
    for (int i = 0; i < 9; i++) r.UpdateInformation();
    EXPECT_EQ(r.redraws, 0);
    r.UpdateInformation();
    EXPECT_EQ(r.redraws, 1);
    EXPECT_EQ(r.m_cCloseCount, 0);

    // Not printing: no redraw and the counter goes back to 0.
    SetData("DRVSPA", "Printing", "0");
    r.redraws = 0;
    r.m_cCloseCount = 5;
    r.UpdateInformation();
    EXPECT_EQ(r.redraws, 0);
    EXPECT_EQ(r.m_cCloseCount, 0);

    // A changed consumable value is a change.
    Peer().SetQueryRecords("CSICValues?", {{300, "T", "TonerRemain=42"}});
    ASSERT_TRUE(qcl_->QueryValues(RQ_CSICVALUES));
    r.UpdateInformation();
    EXPECT_EQ(r.redraws, 1);
    EXPECT_EQ(r.texts[IDC_TONER_REMAIN], "42");
    EXPECT_EQ(r.Buttons(), "0001");
}

TEST_F(EvaluationTest, PopUpOncePerChange) {
    Connect();
    auto& r = Refresh();
    const struct {
        int code;
        int shows; // total pop-ups so far
    } steps[] = {{3004, 1},
                 {3004, 1},
                 {1001, 1},
                 {3004, 2},
                 // An unknown code pops up as row 43 while the display stays.
                 {777, 3},
                 {777, 3},
                 {5012, 3}};
    // shows is a running total. A repeat of the same code, or 1001 after an error, adds nothing,
    // while the same error returning after 1001 pops again.
    for (const auto& s : steps) {
        Peer().SetStatus({s.code});
        r.UpdateInformation();
        EXPECT_EQ(r.Count("show"), s.shows) << s.code;
    }
}

TEST_F(EvaluationTest, LoadStatusTexts) {
    auto& r = Refresh();
    SetText("V_COVER_OPEN", "Cover open");
    // Row 32 reads the V_COVER_OPEN keys. With no numbered instruction keys, the instructions stay
    // empty.
    r.LoadStatusTexts(32);
    EXPECT_STREQ(r.m_szTitle, "Cover open");
    EXPECT_STREQ(r.m_szInstructions, "");

    SetText("V_COVER_OPENi1", "Close the cover.");
    SetText("V_COVER_OPENi2", "Then wait.");
    SetText("V_COVER_OPENi4", "never shown");
    r.LoadStatusTexts(32);
    // Each instruction line ends in "\r\n". With i3 absent, the i4 text does not appear.
    EXPECT_STREQ(r.m_szInstructions, "Close the cover.\r\nThen wait.\r\n");

    const std::string longText(200, 'x');
    SetText("V_COVER_OPEN", longText.c_str());
    SetText("V_COVER_OPENi2", longText.c_str());
    r.LoadStatusTexts(32);
    // Both the title and each instruction line are cut to 127 characters.
    EXPECT_EQ(std::string(r.m_szTitle), std::string(127, 'x'));
    EXPECT_EQ(std::string(r.m_szInstructions), "Close the cover.\r\n" + std::string(127, 'x') + "\r\n");

    // The fatal-code line: outside text, never a format.
    const struct {
        const char* pattern;
        const char* line;
    } fatal[] = {{"Code %s", "Code 3063"},
                 {"%s %s %n %x %%", "3063 %s %n %x %%"},
                 {"no mark %d", "no mark %d"},
                 {"", ""}};
    SetText("V_FATAL_ERROR", "Fatal error");
    for (const auto& f : fatal) {
        SetText("V_FATAL_ERRORc2", f.pattern);
        // Row 57 reads V_FATAL_ERROR, and its c2 pattern forms a second title line. Only the first
        // %s takes the code, and every other mark is copied as written.
        r.LoadStatusTexts(57);
        EXPECT_EQ(std::string(r.m_szTitle), std::string("Fatal error\r\n") + f.line) << f.pattern;
    }
    char out[16];
    FormatFatalCodeLine("%s", 7, out, sizeof(out));
    // The code is padded to four digits, so 7 becomes "0007".
    EXPECT_STREQ(out, "0007");
    FormatFatalCodeLine("abcdefghij%sxyz", 3063, out, sizeof(out));
    // The result is cut to fit the 16-byte buffer: 10 letters, the code and one more letter make
    // 15 characters plus the terminator.
    EXPECT_STREQ(out, "abcdefghij3063x");

    // Missing keys give empty texts.
    r.LoadStatusTexts(0);
    EXPECT_STREQ(r.m_szTitle, "");
    EXPECT_STREQ(r.m_szInstructions, "");
}

TEST_F(EvaluationTest, DailyReset) {
    SYSTEMTIME today{};
    today.wYear = 2026;
    today.wMonth = 3;
    today.wDay = 14;
    today.wHour = 9;
    // The virtual local time fixes the day that CheckDailyReset stores into [DRVSET] Year, Month
    // and Day.
    vmk::machine::SetVirtualLocalTime(today);
    auto& r = Refresh();

    SetData("DRVSET", "TonerLow", "1");
    SetData("DRVSET", "PopupOrder", "1");
    EXPECT_TRUE(r.CheckDailyReset(0));
    // With no stored date, the check returns false, stores today, and clears both daily flags.
    EXPECT_FALSE(r.CheckDailyReset(1)); // no date yet: reset
    EXPECT_EQ(Data("DRVSET", "Year"), "2026");
    EXPECT_EQ(Data("DRVSET", "Month"), "3");
    EXPECT_EQ(Data("DRVSET", "Day"), "14");
    EXPECT_EQ(Data("DRVSET", "TonerLow"), "0");
    EXPECT_EQ(Data("DRVSET", "PopupOrder"), "0");

    // The same day keeps what was seen.
    SetData("DRVSET", "TonerLow", "1");
    // The stored date matches, so the check returns true and TonerLow keeps the 1 written just
    // before.
    EXPECT_TRUE(r.CheckDailyReset(1));
    EXPECT_EQ(Data("DRVSET", "TonerLow"), "1");

    // The next day clears it again.
    today.wDay = 15;
    vmk::machine::SetVirtualLocalTime(today);
    // One day later the stored date is stale, so the flags are cleared again and Day is rewritten.
    EXPECT_FALSE(r.CheckDailyReset(1));
    EXPECT_EQ(Data("DRVSET", "Day"), "15");
    EXPECT_EQ(Data("DRVSET", "TonerLow"), "0");
}

} // namespace
