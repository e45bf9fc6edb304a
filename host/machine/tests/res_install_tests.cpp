// The driver resource files a machine gets: in every folder, in the ANSI code
// page, every key the suite reads, the same texts through the wide and the
// ANSI profile functions.
#include <cstring>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "machine/machine.h"
#include "machine/machine_setup.h"
#include "machine/res_install.h"
#include "machine/testing.h"
#include "win32/convert.h"
#include "shared/fw_msg_keys.h"
#include "win32/windows.h"

namespace fs = std::filesystem;

namespace {

// The status message names of the status table, in table order.
const char* const kStatusNames[] = {VMK_FW_MSG_STATUS_KEYS};
static_assert(sizeof kStatusNames / sizeof kStatusNames[0] == 77);

struct Build {
    const char* file;
    const char* printer;
};
const Build kBuilds[] = {{"VMK731L_RES.DAT", "VMK731L Printer"}, {"VMK731LN_RES.DAT", "VMK731LN Printer"}};

class ResInstallTest : public vmk::testing::MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        vmk::host::InitOptions options;
        options.deliverables = root_ / "none"; // no plug-ins needed here
        fs::create_directories(options.deliverables);
        std::string error;
        ASSERT_TRUE(vmk::host::InitMachine(root_, options, &error)) << error;
    }

    // One value through the ANSI functions (up to cch bytes) and the wide ones,
    // which must agree; "(absent)" when the key is not there.
    std::string Value(const std::string& file, const char* section, const std::string& key, DWORD cch = 260) {
        const std::string path = std::string(vmk::host::kDriverFolder) + "\\" + file;
        std::string ansi(cch, '\0');
        GetPrivateProfileStringA(section, key.c_str(), "(absent)", ansi.data(), cch, path.c_str());
        ansi.resize(std::strlen(ansi.c_str()));
        const std::u16string wpath = vmk::win32::FromUtf8(path);
        const std::u16string wsection = vmk::win32::FromUtf8(section), wkey = vmk::win32::FromUtf8(key);
        std::u16string wide(cch, u'\0');
        GetPrivateProfileStringW(wsection.c_str(), wkey.c_str(), u"(absent)", wide.data(), cch,
                                 wpath.c_str());
        wide.resize(vmk::win32::WideLength(wide.c_str()));
        EXPECT_EQ(vmk::win32::AnsiToWide(ansi), wide) << section << " " << key;
        return vmk::win32::ToUtf8(wide);
    }
};

TEST_F(ResInstallTest, BothFilesInEveryFolderInTheAnsiCodePage) {
    for (const std::string& folder : vmk::host::DriverResourceFolders()) {
        for (int net = 0; net < 2; ++net) {
            const fs::path path = MachinePath(folder + "\\" + kBuilds[net].file);
            std::ifstream in(path, std::ios::binary);
            ASSERT_TRUE(in) << path;
            const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            EXPECT_EQ(vmk::host::DriverResourceBytes(net != 0), bytes) << path;
            // Chinese text in code page 936, CR LF line ends, no placeholder left.
            EXPECT_NE(std::string::npos, bytes.find(vmk::win32::WideToCodePage(936, u"其他设置"))) << path;
            EXPECT_EQ(std::string::npos, bytes.find("其他设置")) << path; // not UTF-8
            EXPECT_EQ(std::string::npos, bytes.find("@PRINTER_NAME@")) << path;
            EXPECT_EQ(std::string::npos, bytes.find("\n\n")) << path;
        }
    }
}

TEST_F(ResInstallTest, EveryKeyTheSuiteReads) {
    for (const Build& b : kBuilds) {
        SCOPED_TRACE(b.file);
        EXPECT_EQ(b.printer, Value(b.file, "COMMON", "PRINTER_NAME"));
        EXPECT_EQ("K4XXE0HL.HLP", Value(b.file, "FILENAME", "FN_DRV_HLP"));
        EXPECT_EQ("用户自定义尺寸", Value(b.file, "SETDRV", "PAPER_USERDEFINED"));
        EXPECT_EQ("", Value(b.file, "WEBSITE", "current"));
        // No password ships in the file: the build settings apply until one is set.
        EXPECT_EQ("(absent)", Value(b.file, "SETDRV", "TELEPHONENUMBER"));
        EXPECT_EQ("(absent)", Value(b.file, "SETDRV", "IPHONENUMBER"));

        struct Text {
            const char* key;
            const char* text;
        } dlg[] = {{"T113", "其他设置"},   {"T122", "关于"},   {"I1247", "明亮度"},
                   {"I1251", "旋转180度"}, {"T600", "错误！"}, {"T605", "错误！"}};
        for (const Text& t : dlg) EXPECT_EQ(t.text, Value(b.file, "DLG_MSG", t.key)) << t.key;
        for (const char* key : {"I601", "I602", "I606", "I607"}) {
            const std::string text = Value(b.file, "DLG_MSG", key);
            EXPECT_FALSE(text.empty() || text == "(absent)") << key;
            EXPECT_LE(vmk::win32::FromUtf8(text).size(), 255u) << key;
        }

        // Option names fit their slots (15 or 32 characters).
        std::vector<std::pair<int, size_t>> items = {{701, 15}, {702, 15}, {802, 15}, {803, 15}, {804, 15}};
        for (int k = 711; k <= 730; ++k) items.emplace_back(k, 32);
        for (const auto& [number, width] : items) {
            const std::string text = Value(b.file, "ITEM", "iv" + std::to_string(number));
            EXPECT_FALSE(text.empty() || text == "(absent)") << number;
            EXPECT_LE(vmk::win32::FromUtf8(text).size(), width) << number;
        }
    }
}

TEST_F(ResInstallTest, EveryStatusHasATitleAndInstructionsTheMonitorCanRead) {
    for (const Build& b : kBuilds) {
        SCOPED_TRACE(b.file);
        for (const char* name : kStatusNames) {
            // The monitor reads each text into 128 bytes of the ANSI code page.
            const std::string title = Value(b.file, "FW_MSG", name);
            EXPECT_FALSE(title.empty() || title == "(absent)") << name;
            EXPECT_LE(vmk::win32::Utf8ToAnsi(title).size(), 127u) << name;
            int lines = 0;
            for (int i = 1; i <= 9; ++i) {
                const std::string line = Value(b.file, "FW_MSG", name + std::string("i") + std::to_string(i));
                if (line == "(absent)" || line.empty()) break;
                EXPECT_LE(vmk::win32::Utf8ToAnsi(line).size(), 127u) << name << i;
                ++lines;
            }
            EXPECT_GE(lines, 1) << name;
        }
        EXPECT_EQ("打印机就绪", Value(b.file, "FW_MSG", "V_READYi1"));
        // The fatal error's code line: one string argument and nothing else to format.
        const std::string format = Value(b.file, "FW_MSG", "V_FATAL_ERRORc2");
        EXPECT_NE(std::string::npos, format.find("%s"));
        EXPECT_EQ(format.find('%'), format.rfind('%'));
        EXPECT_EQ("错误！", Value(b.file, "FW_MSG", "V_GENERAL_ERROR"));
        EXPECT_NE(std::string::npos,
                  Value(b.file, "FW_MSG", "V_GENERAL_ERRORi1").find("Flash Writing Error"));
    }
}

TEST_F(ResInstallTest, AFileAlreadyThereIsKept) {
    const std::string path = std::string(vmk::host::kDriverFolder) + "\\VMK731L_RES.DAT";
    ASSERT_TRUE(WritePrivateProfileStringA("FW_MSG", "V_READYi1", "written by the monitor", path.c_str()));
    std::string error;
    vmk::host::InitOptions options;
    options.deliverables = root_ / "none";
    ASSERT_TRUE(vmk::host::InitMachine(root_, options, &error)) << error;
    EXPECT_EQ("written by the monitor", Value("VMK731L_RES.DAT", "FW_MSG", "V_READYi1"));
    EXPECT_EQ("VMK731L Printer", Value("VMK731L_RES.DAT", "COMMON", "PRINTER_NAME"));
}

} // namespace
