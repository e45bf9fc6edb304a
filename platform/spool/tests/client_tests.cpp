// The spooler's clients: a job knows the process that writes or sends it, and
// the job of a client that has ended is removed (still being written) or put
// back to wait (being sent), as the Windows spooler deals with a client gone.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "machine/testing.h"
#include "spool/tests/test_printer.h"
#include "spool/spool_admin.h"
#include "spool/spool_store.h"
#include "spool/winspool.h"

namespace {

using vmk::spool::Job;

// A child that waits until it is killed; its client is taken while it runs.
class Child {
public:
    Child() {
        pid_ = fork();
        if (pid_ == 0) {
            for (;;) pause();
        }
        client_ = vmk::spool::ClientOf(static_cast<uint32_t>(pid_));
    }
    ~Child() { End(); }
    void End() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    const std::string& Client() const { return client_; }

private:
    pid_t pid_ = -1;
    std::string client_;
};

class ClientTest : public vmk::spool::testing::TestPrinterMachine {
protected:
    // A job of the test printer with bytes in its file.
    uint32_t AddJob(uint32_t status, const std::string& client) {
        Job j;
        j.document = "doc";
        j.status = status;
        j.client = client;
        auto added = vmk::spool::AddJob("Test Printer", j);
        EXPECT_TRUE(added);
        if (!added) return 0;
        std::filesystem::create_directories(vmk::spool::store::JobFile(added->id).parent_path());
        std::ofstream(vmk::spool::store::JobFile(added->id)) << "Job=1;";
        return added->id;
    }
    static std::optional<Job> Find(uint32_t id) {
        const auto printer = vmk::spool::FindPrinter("Test Printer");
        for (const auto& j : printer ? printer->jobs : std::vector<Job>{})
            if (j.id == id) return j;
        return std::nullopt;
    }
    static void OpenAndClose() {
        HANDLE h = nullptr;
        std::u16string name = u"Test Printer";
        ASSERT_TRUE(OpenPrinterW(name.data(), &h, nullptr));
        ClosePrinter(h);
    }
};

TEST_F(ClientTest, AClientIsOneRunOfAProcess) {
    const std::string self = vmk::spool::CurrentClient();
    EXPECT_EQ(self.substr(0, self.find(':')), std::to_string(getpid()));
    EXPECT_FALSE(vmk::spool::ClientEnded(self));
    Child child;
    const std::string client = child.Client();
    ASSERT_FALSE(client.empty());
    EXPECT_NE(client, self);
    EXPECT_FALSE(vmk::spool::ClientEnded(client));
    child.End();
    EXPECT_TRUE(vmk::spool::ClientEnded(client));
    // The same process id with another start is another run, which has ended.
    EXPECT_TRUE(vmk::spool::ClientEnded(self.substr(0, self.find(':')) + ":1"));
    // No client, or a text that names none, cannot be said to have ended.
    for (const char* none : {"", "spooler", ":12", "x:1"})
        EXPECT_FALSE(vmk::spool::ClientEnded(none)) << none;
}

TEST_F(ClientTest, TheWriterAndThenTheSenderHoldTheJob) {
    HANDLE h = nullptr;
    std::u16string name = u"Test Printer", doc = u"doc";
    ASSERT_TRUE(OpenPrinterW(name.data(), &h, nullptr));
    DOC_INFO_1W di{doc.data(), nullptr, nullptr};
    const DWORD id = StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&di));
    ASSERT_NE(id, 0u);
    EXPECT_EQ(Find(id)->client, vmk::spool::CurrentClient());
    ASSERT_TRUE(EndDocPrinter(h));
    ClosePrinter(h);
    EXPECT_EQ(Find(id)->client, "");
    ASSERT_TRUE(vmk::spool::SetJobStatus("Test Printer", id, JOB_STATUS_PRINTING, 0, ""));
    EXPECT_EQ(Find(id)->client, vmk::spool::CurrentClient());
    ASSERT_TRUE(vmk::spool::SetJobStatus("Test Printer", id, JOB_STATUS_ERROR, 0, "why"));
    EXPECT_EQ(Find(id)->client, vmk::spool::CurrentClient()); // still sending
    ASSERT_TRUE(vmk::spool::SetJobStatus("Test Printer", id, JOB_STATUS_PRINTED, JOB_STATUS_PRINTING, ""));
    EXPECT_EQ(Find(id)->client, "");
}

// What each kind of job becomes when a client calls the spooler (OpenPrinter)
// and when the port looks for senders that ended.
TEST_F(ClientTest, TheJobOfAClientThatEndedIsRemovedOrPutBack) {
    Child gone;
    const std::string ended = gone.Client();
    gone.End();
    const std::string live = vmk::spool::CurrentClient();
    enum Becomes { kStays, kRemoved, kPutBack };
    const struct {
        const char* what;
        uint32_t status;
        std::string client;
        Becomes onOpen, onSenders;
    } cases[] = {
        {"written by a client that ended", JOB_STATUS_SPOOLING, ended, kRemoved, kStays},
        {"cancelled while a client that ended wrote it", JOB_STATUS_SPOOLING | JOB_STATUS_DELETING, ended,
         kRemoved, kStays},
        {"written by a live client", JOB_STATUS_SPOOLING, live, kStays, kStays},
        {"written by no known client", JOB_STATUS_SPOOLING, "", kStays, kStays},
        {"sent by a client that ended", JOB_STATUS_PRINTING, ended, kStays, kPutBack},
        {"sent by a live client", JOB_STATUS_PRINTING, live, kStays, kStays},
        {"waiting, once held by a client that ended", 0, ended, kStays, kStays},
    };
    for (const bool senders : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (senders ? ", senders" : ", open"));
            const uint32_t id = AddJob(c.status, c.client);
            std::vector<vmk::spool::JobRef> seen;
            if (senders) {
                const auto back = vmk::spool::RequeueJobsOfEndedSenders(
                    [&](const std::vector<vmk::spool::Printer>& printers,
                        const std::vector<vmk::spool::JobRef>& jobs) {
                        // Under the lock, with the state as it is written.
                        EXPECT_EQ(printers.size(), 1u);
                        for (const auto& j : printers.front().jobs) {
                            if (j.id == id) {
                                EXPECT_EQ(j.status & JOB_STATUS_PRINTING, 0u);
                            }
                        }
                        seen = jobs;
                    });
                EXPECT_EQ(back.size(), seen.size());
            } else {
                OpenAndClose();
            }
            const Becomes becomes = senders ? c.onSenders : c.onOpen;
            const auto job = Find(id);
            EXPECT_EQ(!job, becomes == kRemoved);
            EXPECT_EQ(std::filesystem::exists(vmk::spool::store::JobFile(id)), becomes != kRemoved);
            EXPECT_EQ(seen.size(), becomes == kPutBack ? 1u : 0u);
            if (becomes == kPutBack) {
                EXPECT_EQ(seen[0].printer, "Test Printer");
                EXPECT_EQ(seen[0].id, id);
                EXPECT_EQ(job->status, static_cast<uint32_t>(JOB_STATUS_ERROR));
                EXPECT_EQ(job->client, "");
                EXPECT_EQ(job->statusText,
                          "sending stopped: the process sending it ended before the printer took all of it");
            } else if (job) {
                EXPECT_EQ(job->status, c.status);
                EXPECT_EQ(job->client, c.client);
            }
            if (job) vmk::spool::RemoveJob("Test Printer", id);
        }
    }
}

// A writer killed in the middle of its document: the next client of the
// spooler finds neither the job nor its bytes.
TEST_F(ClientTest, AWriterKilledWhileWritingLeavesNoJob) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        HANDLE h = nullptr;
        std::u16string name = u"Test Printer", doc = u"half";
        DOC_INFO_1W di{doc.data(), nullptr, nullptr};
        DWORD written = 0;
        char bytes[] = "Job=1;";
        const bool ok = OpenPrinterW(name.data(), &h, nullptr) &&
                        StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&di)) &&
                        WritePrinter(h, bytes, 6, &written);
        (void)!write(ready[1], ok ? "1" : "0", 1);
        for (;;) pause();
    }
    close(ready[1]);
    char ok = 0;
    ASSERT_EQ(read(ready[0], &ok, 1), 1);
    close(ready[0]);
    EXPECT_EQ(ok, '1');
    const auto printer = vmk::spool::FindPrinter("Test Printer");
    ASSERT_TRUE(printer);
    const auto& jobs = printer->jobs;
    ASSERT_EQ(jobs.size(), 1u);
    const uint32_t id = jobs[0].id;
    EXPECT_EQ(jobs[0].size, 6u);
    OpenAndClose(); // its writer still runs: the job stays
    EXPECT_TRUE(Find(id));
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    OpenAndClose();
    EXPECT_FALSE(Find(id));
    EXPECT_FALSE(std::filesystem::exists(vmk::spool::store::JobFile(id)));
}

} // namespace
