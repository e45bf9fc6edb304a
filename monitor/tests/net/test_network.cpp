// The network build's status refresh: codes only from the data file and
// win.ini Connect, the job cancel on code 4, and its window rules.
#include "../monitor_fixture.h"

#include <string>
#include <vector>

#include "spool/spool_admin.h"
#include "status_table.h"

namespace {

class NetworkTest : public monitor_test::MonitorTest {
protected:
    // A nullptr value deletes the Connect key, which is how the cases below test a missing
    // Connect.
    void SetConnect(const char* value) { WriteProfileStringA("DRVSTM_VMK731LN", "Connect", value); }
};

// Checks that request names carry the NET. prefix except the OS words, and that the data and
// resource files are the network build's own.
TEST_F(NetworkTest, NamesCarryThePrefix) {
    EXPECT_STREQ(QclNames[RQ_STATUS], "NET.Status?");
    EXPECT_STREQ(QclNames[RQ_VERSION], "NET.Version?");
    EXPECT_STREQ(QclNames[63], "NET.StatusID");
    EXPECT_STREQ(QclNames[RQ_FIRST_OSWORD], "Windows98");
    EXPECT_NE(std::string(qcl_->DataFilePath()).find("VMK731LN_SMD.DAT"), std::string::npos);
    EXPECT_NE(std::string(qcl_->ResourceFilePath()).find("VMK731LN_RES.DAT"), std::string::npos);
    // No transport: the exchange keeps what the refresh put in.
    channel_->SetSingleEntry(3004);
    // The exchange reports success and leaves the entries as they were, so the refresh's codes
    // reach the evaluation unchanged.
    EXPECT_TRUE(channel_->SendAndReceive("NET.Status?", 3));
    EXPECT_EQ(Entries(), std::vector<int>{3004});
    // The driver start-up and command script requests both return false in this build.
    EXPECT_FALSE(qcl_->RunDrvInit());
    EXPECT_FALSE(qcl_->RunDrvCmdScript());
}

// Each case traces win.ini Connect plus DRVMSG msgSending and msgCode to the status table row and
// to what msgCode holds afterwards.
TEST_F(NetworkTest, CodeSources) {
    const struct {
        const char* label;
        const char* connect; // nullptr: missing
        const char* sending;
        const char* msgCode; // nullptr: missing
        int row;
        const char* msgCodeAfter;
    } cases[] = {
        {"no Connect: communication error", nullptr, "0", "3004", 71, "3004"},
        {"Connect 0", "0", "0", "3004", 71, "3004"},
        {"msgCode missing: ready", "1", "0", nullptr, 1, "<none>"},
        {"msgCode 0 becomes 1", "1", "0", "0", 0, "1"},
        {"printer state from msgCode", "1", "0", "3004", 32, "3004"},
        {"fingerprint command: msgCode default 1001", "1", "1", nullptr, 10, "<none>"},
    };
    // Each case starts from a fresh refresh object, so no row from a previous case counts as
    // unchanged.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        SetConnect(c.connect);
        SetData("DRVMSG", "msgSending", c.sending);
        // A nullptr value deletes msgCode; the "msgCode 0 becomes 1" case expects row 0 and
        // expects the file to be rewritten to "1".
        SetData("DRVMSG", "msgCode", c.msgCode);
        auto& r = Refresh();
        r.UpdateInformation();
        EXPECT_EQ(r.m_wShownRow, c.row);
        EXPECT_EQ(Data("DRVMSG", "msgCode"), c.msgCodeAfter);
        // PortInUse is written as "0" only when Connect is "1" and msgSending is "0".
        EXPECT_EQ(Data("DRVMSG", "PortInUse"),
                  c.connect && std::string(c.connect) == "1" && std::string(c.sending) == "0" ? "0"
                                                                                              : "<none>");
        // A null key deletes the whole DRVMSG section, so the next case does not inherit
        // msgSending or msgCode.
        WritePrivateProfileStringA("DRVMSG", nullptr, nullptr, qcl_->DataFilePath());
    }
}

// Code 4 cancels only the job of the network printer; the USB printer's job stays alive.
TEST_F(NetworkTest, CodeFourCancelsThePrintingJob) {
    ASSERT_TRUE(vmk::spool::AddPrinter({"VMK731LN Printer", "VMK731LN Printer", "127.0.0.1"}));
    ASSERT_TRUE(vmk::spool::AddPrinter({"VMK731L Printer", "VMK731L Printer", "USB001"}));
    vmk::spool::Job job;
    job.document = "net";
    job.status = JOB_STATUS_PRINTING;
    ASSERT_TRUE(vmk::spool::AddJob("VMK731LN Printer", job));
    job.document = "usb";
    ASSERT_TRUE(vmk::spool::AddJob("VMK731L Printer", job));
    SetConnect("1");
    SetData("DRVMSG", "msgCode", "4");
    auto& r = Refresh();
    r.UpdateInformation();
    EXPECT_EQ(r.m_wShownRow, 7);
    auto alive = [](const char* printer) {
        const auto p = vmk::spool::FindPrinter(printer);
        for (const auto& j : p->jobs) {
            // A job counts as alive when it is marked neither deleting nor deleted.
            if (!(j.status & (JOB_STATUS_DELETING | JOB_STATUS_DELETED))) return true;
        }
        return false;
    };
    EXPECT_FALSE(alive("VMK731LN Printer"));
    EXPECT_TRUE(alive("VMK731L Printer"));
}

// A second refresh with an unchanged row only hides the window: the redraw count stays at 1 and no
// V_READYi1 text is written.
TEST_F(NetworkTest, UnchangedStatusHidesOnlyAndEndsTheRefresh) {
    SetConnect("1");
    SetData("DRVSPA", "Printing", "1");
    auto& r = Refresh();
    r.UpdateInformation();
    EXPECT_EQ(r.m_wShownRow, 1);
    EXPECT_EQ(r.redraws, 1);
    r.UpdateInformation();
    EXPECT_EQ(r.Count("hide"), 1);
    EXPECT_EQ(r.redraws, 1); // no redraw while printing either
    EXPECT_EQ(Text("V_READYi1"), "<none>");

    SetConnect("0");
    // Each refresh object keeps its own last row, which is why row 71 counts as changed here.
    r.UpdateInformation(); // 71: changed, drawn
    r.UpdateInformation(); // unchanged with Connect 0: hidden
    EXPECT_EQ(r.Count("hide"), 2);
}

TEST_F(NetworkTest, PrintingButtonsAndWindowOrder) {
    SetData("DRVSPA", "Printing", "1");
    // Connect 0 while printing: the window comes back on top.
    SetConnect("0");
    auto& r = Refresh();
    r.UpdateInformation();
    EXPECT_EQ(r.m_wShownRow, 71);
    // Only button 1427 (close) is touched here, and it is shown.
    EXPECT_EQ(r.Buttons(), "---1");
    EXPECT_EQ(r.log, (std::vector<std::string>{"show", "corner", "top", "show", "top"}));

    // Connect 1: only the close button follows the row; the order follows the
    // topmost flag.
    SetConnect("1");
    SetData("DRVMSG", "msgCode", "2008");
    // Clearing the log and the button map makes the checks below see only this refresh.
    r.log.clear();
    r.shown.clear();
    r.UpdateInformation();
    EXPECT_EQ(r.m_wShownRow, 29);
    EXPECT_EQ(r.Buttons(), "---0");
    EXPECT_EQ(r.log.back(), "topmost");
}

} // namespace
