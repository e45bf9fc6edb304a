// A standard user's watermark on a machine the setup program installed: the
// wizard installs the USB printer on a bare Windows 7 machine, its user then
// signs in as a standard user (who may create no file in the data folder),
// sets a text watermark in the preferences' dialog 129 with vmk-properties
// driven by vmk-ui, and each following print carries it on the black plane,
// on every paper and resolution that has a bitmap of its own.
#include <fstream>
#include <string>
#include <vector>

#include "e2e_fixture.h"
#include "machine/machine.h"
#include "printer/job_sink.h"
#include "properties/tests/watermark_steps.h"
#include "security/access_check.h"

namespace {

using setup_test::Read;
namespace fs = std::filesystem;

class WatermarkEndToEnd : public setup_test::EndToEnd {
protected:
    // The machine's user (every program on it acts as "user") becomes a standard user.
    void SignInAsStandardUser() {
        const fs::path old = vmk::machine::Root();
        vmk::machine::SetRoot(machine_);
        const bool listed = vmk::security::SetStandardUser("user", true);
        vmk::machine::SetRoot(old);
        ASSERT_TRUE(listed);
    }
    // A white page: what prints on it is the watermark alone.
    fs::path WhitePage() {
        const fs::path page = root_ / "white.pbm";
        std::ofstream(page, std::ios::binary) << "P4\n16 16\n" << std::string(2 * 16, '\0');
        return page;
    }
    // The page through the installed printer into a job file, decoded as the printer reads it.
    vmk::printer::JobResult Print(const fs::path& page, const char* paper, const char* dpi) {
        const fs::path job = root_ / "job.bin";
        EXPECT_EQ(Run({VMK_PRINT_PROGRAM, "--machine", machine_.string(), "--printer", "VMK731L Printer",
                       "-q", "--paper", paper, "--dpi", dpi, "-o", job.string(), page.string()},
                      "print"),
                  0)
            << Err("print");
        vmk::printer::SinkOptions options;
        return vmk::printer::PrintJob(Read(job), options);
    }
};

TEST_F(WatermarkEndToEnd, AStandardUsersTextWatermarkFromDialog129PrintsOnTheNextPages) {
    PlugIntoBareMachine("x86");
    ASSERT_FALSE(HasFailure());
    ASSERT_NO_FATAL_FAILURE(Walk(LocalInstallWalk()));
    ASSERT_NO_FATAL_FAILURE(SignInAsStandardUser());
    const fs::path page = WhitePage();
    const auto before = Print(page, "16K", "1200");
    ASSERT_TRUE(before.ok) << before.report;
    ASSERT_EQ(before.pages.size(), 1u);
    EXPECT_FALSE(before.pages[0].hasBlack);

    const pid_t properties = Start({VMK_PROPERTIES_PROGRAM, "--machine", machine_.string()}, "properties");
    ASSERT_GT(properties, 0);
    const auto ui = [&](std::vector<std::string> args) {
        std::string out;
        return setup_test::ProgramUi(machine_, "vmk-properties", std::move(args), &out);
    };
    ASSERT_TRUE(ui({"wait"})) << Err("properties");
    for (const std::vector<std::string>& step : vmk::testing::WatermarkSteps("TOP SECRET"))
        ASSERT_TRUE(ui(step)) << step[0] << " " << step.back() << "\n" << Err("properties");
    ASSERT_EQ(Wait(properties), 0) << Err("properties");
    EXPECT_EQ(Out("properties"), "saved\n");

    // Each paper and resolution reads its own bitmap (A4, B5, anything else as 16K).
    for (const char* dpi : {"600", "1200"})
        for (const char* paper : {"A4", "B5", "16K"}) {
            const auto after = Print(page, paper, dpi);
            ASSERT_TRUE(after.ok) << paper << " " << dpi << ": " << after.report;
            ASSERT_EQ(after.pages.size(), 1u);
            EXPECT_TRUE(after.pages[0].hasBlack) << paper << " at " << dpi << " dpi carries no watermark";
        }
}

} // namespace
