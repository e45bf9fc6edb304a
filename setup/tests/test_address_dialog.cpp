// The wizard's two small dialogs: the print-log folder (136) with the folder
// browser and its checks, and the network printer's address (135) with its IP
// address control, the refusal of a blank field, the four bytes it hands back.
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "get_path.h"
#include "install_sheet.h"
#include "setup_fixture.h"
#include "ui/commdlg_responder.h"
#include "ui/msgbox.h"
#include "win32/convert.h"

namespace {

namespace drv = vmk::ui::driver;
using setup_test::Script;
using setup_test::SetupTest;

using AddressDialogTest = SetupTest;

// A step that only reads or sends leaves nothing in the queue: a posted
// message lets the dialog's loop go on to the next step.
void Wake(HWND dialog) {
    PostMessageA(dialog, WM_NULL, 0, 0);
}

class FolderDialogTest : public SetupTest {
protected:
    static vmk::ui::CommonDialogAnswer Folder(const char* path, const char* item = "") {
        vmk::ui::CommonDialogAnswer a{vmk::ui::CommonDialog::Folder};
        a.ok = true;
        a.path = path;
        a.item = item;
        return a;
    }
    static drv::ControlInfo Info(HWND dialog, int id) {
        for (const auto& c : drv::ReadControls(dialog))
            if (c.id == id) return c;
        return {};
    }
    // What the dialog shows after each browse: the folder line and whether OK is enabled.
    struct Seen {
        std::string folder;
        bool ok = false;
        int chosen = -1;
        bool operator==(const Seen&) const = default;
    };
};

TEST_F(FolderDialogTest, OnWindows7TheSystemDirectoryIsRefusedAndTheFolderComesBackInLowerCase) {
    Windows("7", vmk::win32::Arch::X64);
    vmk::ui::QueueCommonDialogAnswers({vmk::ui::CommonDialogAnswer::Cancel(vmk::ui::CommonDialog::Folder),
                                       Folder("C:\\Windows\\System32\\Logs"), Folder("", "Network"),
                                       Folder("C:\\Print Logs")});
    CGetPath dlg;
    std::string caption;
    std::vector<Seen> seen;
    auto browse = [&] {
        EXPECT_TRUE(drv::Click(dlg.m_hWnd, "1038"));
        seen.push_back(
            {Info(dlg.m_hWnd, IDC_FOLDER).text, Info(dlg.m_hWnd, IDOK).enabled, dlg.m_nFolderChosen});
        Wake(dlg.m_hWnd);
    };
    std::vector<std::pair<int, std::string>> texts;
    Script script({[&] {
                       if (auto w = drv::ReadWindow(dlg.m_hWnd)) caption = w->caption;
                       for (const auto& c : drv::ReadControls(dlg.m_hWnd)) texts.emplace_back(c.id, c.text);
                       seen.push_back({Info(dlg.m_hWnd, IDC_FOLDER).text, Info(dlg.m_hWnd, IDOK).enabled,
                                       dlg.m_nFolderChosen});
                       // OK before a folder is chosen: the dialog stays.
                       SendMessageA(dlg.m_hWnd, WM_COMMAND, IDOK, 0);
                       Wake(dlg.m_hWnd);
                   },
                   browse, browse, browse, browse, [&] { EXPECT_TRUE(drv::Click(dlg.m_hWnd, "1")); }});
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(caption, "设置本地打印日志保存路径");
    EXPECT_EQ(
        texts,
        (std::vector<std::pair<int, std::string>>{
            {-1, "设置打印日志保存目录"}, {1039, ""}, {1038, "浏览"}, {IDOK, "确定"}, {IDCANCEL, "取消"}}));
    EXPECT_EQ(
        seen,
        (std::vector<Seen>{
            {"", false, 0}, {"", false, 0}, {"", false, 0}, {"", false, 0}, {"c:\\print logs", true, 1}}));
    EXPECT_STREQ(dlg.m_szFolder, "c:\\print logs");
    EXPECT_EQ(dlg.m_byOsCode, 11);
    const auto boxes = vmk::ui::MessageBoxHistory();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].request.text, "获取打印日志目录失败");
    EXPECT_EQ(boxes[0].request.caption, "请选择打印日志保存的目录");
    EXPECT_EQ(boxes[1].request.caption, "不能设置当前目录为打印日志目录");
    EXPECT_EQ(boxes[1].request.text,
              "由于操作系统对系统文件夹(即system32文件夹)作了保护,外部程序无法读写其下的文件,"
              "所以请您更换保存目录,尽量避免审计目录与系统在相同盘符下");
    for (const auto& b : boxes) EXPECT_EQ(b.request.type & MB_ICONWARNING, static_cast<UINT>(MB_ICONWARNING));
    const auto asked = vmk::ui::CommonDialogHistory();
    ASSERT_EQ(asked.size(), 4u);
    EXPECT_EQ(asked[0].request.title, "设置本地打印日志保存路径");
    EXPECT_EQ(asked[0].request.owner, nullptr);
    EXPECT_EQ(asked[0].request.flags & BIF_NEWDIALOGSTYLE, static_cast<DWORD>(BIF_NEWDIALOGSTYLE));
}

// In code page 936 the second byte of 資 is 'Y': a folder lowered byte by byte
// became c:\賧料, a folder that does not exist. Only the ASCII letters are lowered.
TEST_F(FolderDialogTest, OnWindows7AChineseFolderIsLoweredInItsAsciiLettersOnly) {
    Windows("7", vmk::win32::Arch::X64);
    struct Case {
        const char *browsed, *folder; // UTF-8; the dialog's folder is the ANSI form
        bool chosen;
    } const cases[] = {
        {"C:\\Windows\\System32\\資料", "c:\\windows\\system32\\資料", false},
        {"C:\\Logs\\日志测试", "c:\\logs\\日志测试", true},
        {"C:\\ＡＢ\\Ab資Y", "c:\\ＡＢ\\ab資y", true},
        {"C:\\資料", "c:\\資料", true},
    };
    std::vector<vmk::ui::CommonDialogAnswer> answers;
    for (const auto& c : cases) answers.push_back(Folder(c.browsed));
    vmk::ui::QueueCommonDialogAnswers(answers);
    CGetPath dlg;
    std::vector<Seen> seen;
    std::vector<std::string> folders;
    std::vector<std::function<void()>> steps;
    for (size_t i = 0; i < std::size(cases); ++i)
        steps.push_back([&] {
            EXPECT_TRUE(drv::Click(dlg.m_hWnd, "1038"));
            seen.push_back(
                {Info(dlg.m_hWnd, IDC_FOLDER).text, Info(dlg.m_hWnd, IDOK).enabled, dlg.m_nFolderChosen});
            folders.push_back(dlg.m_szFolder);
            Wake(dlg.m_hWnd);
        });
    // OK takes the last folder (Cancel would end the program).
    steps.push_back([&] { EXPECT_TRUE(drv::Click(dlg.m_hWnd, "1")); });
    Script script(steps);
    EXPECT_EQ(dlg.DoModal(), IDOK);
    ASSERT_EQ(seen.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        EXPECT_EQ(folders[i], vmk::win32::Utf8ToAnsi(c.folder)) << c.browsed;
        EXPECT_EQ(seen[i], (Seen{c.chosen ? c.folder : "", c.chosen, c.chosen ? 1 : 0})) << c.browsed;
    }
}

// Cancel gives the whole setup up: the program ends at once, successfully,
// and the wizard takes no further step.
TEST_F(FolderDialogTest, CancelEndsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            CGetPath dlg;
            Script script({[&] { EXPECT_TRUE(drv::Click(dlg.m_hWnd, "2")); }});
            dlg.DoModal();
            std::fputs("the wizard went on\n", stderr);
            std::_Exit(3);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(FolderDialogTest, OnWindowsXpAnyFolderIsTakenAsItIsAndTheItemListsAreFreed) {
    Windows("xp", vmk::win32::Arch::X86);
    vmk::ui::QueueCommonDialogAnswers({Folder("C:\\WINDOWS\\system32"),
                                       vmk::ui::CommonDialogAnswer::Cancel(vmk::ui::CommonDialog::Folder),
                                       Folder("C:\\Logs")});
    {
        CGetPath dlg;
        dlg.m_byNetwork = 1;
        std::string caption;
        Script script({[&] {
                           if (auto w = drv::ReadWindow(dlg.m_hWnd)) caption = w->caption;
                           EXPECT_TRUE(drv::Click(dlg.m_hWnd, "1038"));
                           EXPECT_EQ(Info(dlg.m_hWnd, IDC_FOLDER).text, "C:\\WINDOWS\\system32");
                           // A browse given up clears the folder taken before, and OK with it.
                           EXPECT_TRUE(drv::Click(dlg.m_hWnd, "1038"));
                           EXPECT_EQ(Info(dlg.m_hWnd, IDC_FOLDER).text, "");
                           EXPECT_FALSE(Info(dlg.m_hWnd, IDOK).enabled);
                           EXPECT_TRUE(drv::Click(dlg.m_hWnd, "1038"));
                           Wake(dlg.m_hWnd);
                       },
                       [&] { EXPECT_TRUE(drv::Click(dlg.m_hWnd, "1")); }});
        EXPECT_EQ(dlg.DoModal(), IDOK);
        EXPECT_EQ(caption, "设置网络打印日志保存路径");
        EXPECT_STREQ(dlg.m_szFolder, "C:\\Logs");
        EXPECT_EQ(vmk::ui::CommonDialogHistory().at(0).request.title, "设置网络打印日志保存路径");
        EXPECT_TRUE(vmk::ui::MessageBoxHistory().empty());
        EXPECT_EQ(vmk::ui::LiveItemLists(), 1u); // the last one, kept with the dialog
    }
    EXPECT_EQ(vmk::ui::LiveItemLists(), 0u);
}

TEST_F(AddressDialogTest, OnlyAnAddressOfFourFilledFieldsIsTaken) {
    BYTE ip[4] = {9, 9, 9, 9};
    CIPAddressDlg dlg(ip);
    std::string caption, className;
    std::vector<std::vector<BYTE>> seen;
    auto typeAndOk = [&](const char* address) {
        return [&, address] {
            EXPECT_TRUE(drv::TypeText(dlg.m_hWnd, "1031", address));
            EXPECT_TRUE(drv::Click(dlg.m_hWnd, "1"));
            seen.push_back({ip[0], ip[1], ip[2], ip[3]});
            if (IsWindow(dlg.m_hWnd)) Wake(dlg.m_hWnd);
        };
    };
    Script script({[&] {
                       if (auto w = drv::ReadWindow(dlg.m_hWnd)) caption = w->caption;
                       for (const auto& c : drv::ReadControls(dlg.m_hWnd))
                           if (c.id == 1031) className = c.className;
                       Wake(dlg.m_hWnd);
                   },
                   typeAndOk("127.0.0."), typeAndOk(".0.0.1"), typeAndOk("127.0.0.1")});
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(caption, "设置网络打印机");
    EXPECT_EQ(className, "SysIPAddress32");
    // A refused address still reads into the bytes, a blank field as 0.
    EXPECT_EQ(seen, (std::vector<std::vector<BYTE>>{{127, 0, 0, 0}, {0, 0, 0, 1}, {127, 0, 0, 1}}));
    const auto boxes = vmk::ui::MessageBoxHistory();
    ASSERT_EQ(boxes.size(), 2u);
    for (const auto& box : boxes) {
        EXPECT_EQ(box.request.text, "IP输入错误，请重新输入！");
        EXPECT_EQ(box.request.caption, "警告");
        EXPECT_EQ(box.request.type & MB_ICONWARNING, static_cast<UINT>(MB_ICONWARNING));
    }
}

} // namespace
