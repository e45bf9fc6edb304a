// The setup program's tests: a fresh machine of a chosen Windows release, the
// setup program as the 32-bit program it is, a few spooler helpers, the
// steps a test plays into a modal loop, the print-log folder chosen in the
// sequences' dialog, and a recorded progress page.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "driver.h"
#include "install_sheet.h"
#include "ui/commdlg_responder.h"
#include "ui/commctrl.h"
#include "ui/winuser.h"
#include "win32/convert.h"

#include "machine/machine.h"
#include "machine/testing.h"
#include "security/access_check.h"
#include "setupapi/devices.h"
#include "spool/spool_admin.h"
#include "ui/automation.h"
#include "win32/testsupport.h"
#include "win32/windows.h"
#include "ui/testing/idle_script.h"

namespace setup_test {

using Script = vmk::testing::IdleScript;

// The watermark bitmaps of the data folder, in the order the watermark dialog writes them.
inline const std::vector<std::string> kWaterMarkBitmaps = {"WaterMarkA4.bmp",      "WaterMarkB5.bmp",
                                                           "WaterMarkC16K.bmp",    "WaterMarkA4_1200.bmp",
                                                           "WaterMarkB5_1200.bmp", "WaterMarkC16K_1200.bmp"};

// The list an install leaves on each file of the folder, by file name:
// "everyone" (granted to every user), "protected" (a program's own list), or
// "folder's" (none of its own).
inline std::map<std::string, std::string> ListsIn(const std::filesystem::path& mappedFolder) {
    std::map<std::string, std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(mappedFolder)) {
        const auto list = vmk::security::DescribeFileList(e.path());
        std::string& kind = out[e.path().filename().string()];
        if (!list)
            kind = "folder's";
        else if (list->rfind("protected", 0) == 0)
            kind = "protected";
        else if (list->find("allow Everyone") != std::string::npos)
            kind = "everyone";
        else
            kind = *list;
    }
    return out;
}

// A standard user opens each watermark bitmap in the folder for rewriting (as
// the UI plug-in does where it may create no file), but makes no file there.
inline void ExpectAStandardUserRewritesEachBitmap(const std::string& folder) {
    ASSERT_TRUE(vmk::security::SetStandardUser("guest", true));
    vmk::win32::SetUserName("guest");
    for (const std::string& f : kWaterMarkBitmaps) {
        HANDLE h = CreateFileA((folder + "\\" + f).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                               OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        EXPECT_NE(h, INVALID_HANDLE_VALUE) << f << ": error " << GetLastError();
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
    HANDLE h =
        CreateFileA((folder + "\\planted.bmp").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    EXPECT_EQ(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    vmk::win32::SetUserName("user");
}

class SetupTest : public vmk::testing::MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        vmk::win32::SetProcess32Bit(true);
        // The program as it lies on its medium.
        vmk::win32::SetModuleFileName("C:\\Setup\\VMK731LSetup.exe");
    }
    void TearDown() override {
        // Every step destroys the device sets it made, on every path.
        EXPECT_EQ(vmk::setupapi::OpenDeviceInfoSets(), 0u) << "a device information set was left open";
        MachineTest::TearDown();
    }
    // Makes the machine the given Windows release.
    static void Windows(const char* release, vmk::win32::Arch arch) {
        std::string error;
        auto v = vmk::win32::WindowsRelease(release, arch, &error);
        ASSERT_TRUE(v) << error;
        ASSERT_TRUE(vmk::win32::SetMachineWindows(*v));
    }
    static void AddPrinter(const std::string& name, const std::string& driver, const std::string& port) {
        vmk::spool::NewPrinter p;
        p.name = name;
        p.driver = driver;
        p.port = port;
        std::string error;
        ASSERT_TRUE(vmk::spool::AddPrinter(p, &error)) << error;
    }
    static void AddJob(const std::string& printer) {
        vmk::spool::Job job;
        job.document = "page";
        ASSERT_TRUE(vmk::spool::AddJob(printer, job));
    }
    static std::string WinIni(const char* section, const char* key) {
        char value[256];
        GetProfileStringA(section, key, "(none)", value, sizeof(value));
        return value;
    }
};

// Chooses C:\Logs in each print-log folder dialog that comes up (as many as given).
class FolderChoice {
public:
    explicit FolderChoice(int dialogs) {
        for (int i = 0; i < dialogs; i++) {
            vmk::ui::CommonDialogAnswer a{vmk::ui::CommonDialog::Folder};
            a.ok = true;
            a.path = "C:\\Logs";
            answers_.push_back(a);
            steps_.push_back([] { Press(IDC_BROWSE); });
            steps_.push_back([] { Press(IDOK); });
        }
        vmk::ui::QueueCommonDialogAnswers(answers_);
        script_.emplace(steps_);
    }

private:
    // In the front dialog: the folder dialog while it is shown.
    static void Press(int id) {
        for (const auto& w : vmk::ui::driver::ListWindows())
            if (w.dialog && w.visible) {
                EXPECT_TRUE(vmk::ui::driver::Click(w.hwnd, std::to_string(id)));
                return;
            }
        ADD_FAILURE() << "no dialog for " << id;
    }
    std::vector<vmk::ui::CommonDialogAnswer> answers_;
    std::vector<std::function<void()>> steps_;
    std::optional<Script> script_;
};

// The progress page's lines 1, 3 and 4 and its bar as windows that record,
// in order, what an installer bound to them is given ("line1 TEXT", "bar POS").
class PageRecord {
public:
    PageRecord() {
        WNDCLASSW wc{};
        wc.lpfnWndProc = Part;
        wc.lpszClassName = u"SetupTestPagePart";
        RegisterClassW(&wc);
        for (const char* name : {"line1", "line3", "line4", "bar"}) {
            HWND h = CreateWindowExW(0, wc.lpszClassName, u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                     nullptr, nullptr);
            SetWindowLongPtrW(h, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
            parts_.emplace_back(h, name);
        }
    }
    ~PageRecord() {
        for (const auto& part : parts_) DestroyWindow(part.first);
    }
    PageRecord(const PageRecord&) = delete;
    PageRecord& operator=(const PageRecord&) = delete;
    void Bind(CDriver& driver, LPSTR pszFolder) {
        driver.Bind(parts_[0].first, parts_[1].first, parts_[2].first, parts_[3].first, pszFolder);
        shown.clear();
    }
    // The line-1 texts alone, in order.
    std::vector<std::string> StatusTexts() const {
        std::vector<std::string> out;
        for (const auto& s : shown)
            if (s.rfind("line1 ", 0) == 0 && s.size() > 6) out.push_back(s.substr(6));
        return out;
    }
    std::vector<std::string> shown;

private:
    static LRESULT CALLBACK Part(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
        auto* self = reinterpret_cast<PageRecord*>(GetWindowLongPtrW(h, GWLP_USERDATA));
        for (const auto& [part, name] : self ? self->parts_ : decltype(parts_){}) {
            if (part != h) continue;
            if (msg == WM_SETTEXT)
                self->shown.push_back(name + " " + vmk::win32::ToUtf8(reinterpret_cast<const char16_t*>(lp)));
            if (msg == PBM_SETPOS) self->shown.push_back(name + " " + std::to_string(wp));
        }
        return DefWindowProcW(h, msg, wp, lp);
    }
    std::vector<std::pair<HWND, std::string>> parts_;
};

} // namespace setup_test
