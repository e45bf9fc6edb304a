// The shell link object through COM, its .lnk files in the machine, and the
// shell folders recorded in the registry.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "machine/testing.h"
#include "shell/shell_links.h"
#include "shell/shlobj.h"
#include "win32/convert.h"
#include "win32/registry.h"
#include "win32/windows.h"

namespace {

namespace fs = std::filesystem;

// The fixture counts each successful CoInitialize, including the S_FALSE ones, in initialised_ so
// that TearDown can balance every one of them with CoUninitialize.
class ShellTest : public vmk::testing::MachineTest {
protected:
    void TearDown() override {
        while (initialised_-- > 0) CoUninitialize();
        MachineTest::TearDown();
    }
    void Init() {
        // ASSERT in a void helper returns only from Init, not from the test. CoInitialize succeeds
        // with S_OK (0) or S_FALSE (1), so >= 0 accepts both, and only a success raises the
        // counter.
        ASSERT_GE(CoInitialize(nullptr), 0);
        ++initialised_;
    }
    IShellLinkA* NewLink() {
        IShellLinkA* link = nullptr;
        // EXPECT rather than ASSERT, because the helper returns a value; on failure link stays
        // null and callers stop on their ASSERT_NE.
        EXPECT_EQ(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                   reinterpret_cast<void**>(&link)),
                  S_OK);
        return link;
    }
    int initialised_ = 0;
};

TEST_F(ShellTest, TheLinkObjectIsMadeOnlyOnAThreadWithCom) {
    // p starts non-null so that the next check can show the failed call clears the out pointer.
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA, &p),
              CO_E_NOTINITIALIZED);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    ++initialised_;
    // A second CoInitialize on the same thread answers S_FALSE, yet it still needs its own
    // CoUninitialize, so it is counted too.
    EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
    ++initialised_;
    // The thread's apartment is already single-threaded, so asking for a multithreaded one is
    // refused; nothing is counted because nothing succeeded.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
    // IID_IUnknown used as a class id names no registered class.
    EXPECT_EQ(CoCreateInstance(IID_IUnknown, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &p),
              REGDB_E_CLASSNOTREG);
    // The link class is offered only as an in-process server.
    EXPECT_EQ(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_LOCAL_SERVER, IID_IShellLinkA, &p),
              REGDB_E_CLASSNOTREG);
    IUnknown* outer = NewLink();
    ASSERT_NE(outer, nullptr);
    // A non-null outer unknown asks for aggregation, which the link object refuses.
    EXPECT_EQ(CoCreateInstance(CLSID_ShellLink, outer, CLSCTX_INPROC_SERVER, IID_IShellLinkA, &p),
              CLASS_E_NOAGGREGATION);
    EXPECT_EQ(outer->QueryInterface(IID_IClassFactory, &p), E_NOINTERFACE);
    // A count of 0 shows that NewLink handed out the only reference.
    EXPECT_EQ(outer->Release(), 0u);
}

TEST_F(ShellTest, ASavedLinkHoldsItsTextsAndLoadsBack) {
    Init();
    IShellLinkA* link = NewLink();
    ASSERT_NE(link, nullptr);
    // IShellLinkA takes ANSI texts, so the UTF-8 path is converted; ReadLinkFile must give it back
    // as UTF-8, as checked below.
    const std::string target =
        vmk::win32::Utf8ToAnsi("C:\\Program Files\\ZEKA\\VMK731L\\VMK731L_精度校准工具.exe");
    EXPECT_EQ(link->SetPath(target.c_str()), S_OK);
    EXPECT_EQ(link->SetArguments("/quiet"), S_OK);
    EXPECT_EQ(link->SetWorkingDirectory("C:\\Program Files\\ZEKA"), S_OK);
    EXPECT_EQ(link->SetIconLocation("C:\\Windows\\System32\\shell32.dll", 3), S_OK);
    EXPECT_EQ(link->SetDescription(vmk::win32::Utf8ToAnsi("状态监视").c_str()), S_OK);
    IPersistFile* file = nullptr;
    ASSERT_EQ(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)), S_OK);
    // A fresh object whose texts were set is dirty (S_OK); after Save with fRemember TRUE it turns
    // clean (S_FALSE).
    EXPECT_EQ(file->IsDirty(), S_OK);
    // Save makes no folders, so the link's folder is created at the host path of C:\Links first.
    fs::create_directories(MachinePath("C:\\Links"));
    const std::u16string path = u"C:\\Links\\工具.lnk";
    ASSERT_EQ(file->Save(path.c_str(), TRUE), S_OK);
    EXPECT_EQ(file->IsDirty(), S_FALSE);
    LPOLESTR current = nullptr;
    // GetCurFile gives the path remembered by Save, allocated with the COM task allocator, hence
    // CoTaskMemFree.
    ASSERT_EQ(file->GetCurFile(&current), S_OK);
    EXPECT_EQ(std::u16string(current), path);
    CoTaskMemFree(current);
    // A folder that is not there gets no link.
    EXPECT_EQ(file->Save(u"C:\\Missing\\x.lnk", TRUE), HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND));
    file->Release();
    EXPECT_EQ(link->Release(), 0u);

    // The file is parsed directly, without COM, to check that the saved bytes hold every text set
    // above.
    const auto read = vmk::shell::ReadLinkFile(MachinePath(vmk::win32::ToUtf8(path)));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->target, "C:\\Program Files\\ZEKA\\VMK731L\\VMK731L_精度校准工具.exe");
    EXPECT_EQ(read->arguments, "/quiet");
    EXPECT_EQ(read->workingDirectory, "C:\\Program Files\\ZEKA");
    EXPECT_EQ(read->iconPath, "C:\\Windows\\System32\\shell32.dll");
    EXPECT_EQ(read->iconIndex, 3);
    EXPECT_EQ(read->description, "状态监视");

    IShellLinkA* again = NewLink();
    IPersistFile* loader = nullptr;
    ASSERT_EQ(again->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&loader)), S_OK);
    ASSERT_EQ(loader->Load(path.c_str(), STGM_READ), S_OK);
    char buf[MAX_PATH];
    WIN32_FIND_DATAA fd;
    // SLGP_RAWPATH returns the path as stored, in the ANSI code page, so it equals the converted
    // target.
    ASSERT_EQ(again->GetPath(buf, MAX_PATH, &fd, SLGP_RAWPATH), S_OK);
    EXPECT_EQ(std::string(buf), target);
    char small[4];
    // With cch 4 the getter copies 3 characters plus a zero and still reports S_OK rather than an
    // error.
    EXPECT_EQ(again->GetArguments(small, sizeof small), S_OK);
    EXPECT_STREQ(small, "/qu");
    int icon = 0;
    ASSERT_EQ(again->GetIconLocation(buf, MAX_PATH, &icon), S_OK);
    EXPECT_EQ(icon, 3);
    // A missing file fails with ERROR_FILE_NOT_FOUND, unlike the missing folder on Save, which
    // gave ERROR_PATH_NOT_FOUND.
    EXPECT_EQ(loader->Load(u"C:\\Links\\none.lnk", STGM_READ), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    loader->Release();
    again->Release();
}

TEST_F(ShellTest, AFileOfAnotherKindIsNoLink) {
    fs::create_directories(MachinePath("C:\\Links"));
    // The file has the .lnk name but not a link's contents, so it must be rejected.
    std::ofstream(MachinePath("C:\\Links\\a.lnk")) << "L\0\0\0";
    EXPECT_FALSE(vmk::shell::ReadLinkFile(MachinePath("C:\\Links\\a.lnk")));
    // A path with no file also yields nullopt.
    EXPECT_FALSE(vmk::shell::ReadLinkFile(MachinePath("C:\\Links\\none.lnk")));
}

TEST_F(ShellTest, TheShellFoldersAreRecordedForTheUser) {
    ASSERT_TRUE(vmk::shell::RecordShellFolders());
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER,
                            "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", 0,
                            KEY_READ, &key),
              ERROR_SUCCESS);
    char value[MAX_PATH] = "";
    // cb goes in as the buffer size and comes back as the number of bytes stored.
    DWORD cb = sizeof value;
    ASSERT_EQ(RegQueryValueExA(key, "Programs", nullptr, nullptr, reinterpret_cast<LPBYTE>(value), &cb),
              ERROR_SUCCESS);
    RegCloseKey(key);
    // The registry value is in the ANSI code page, so it is converted to UTF-8 before comparing it
    // with the known folder path.
    EXPECT_EQ(vmk::win32::AnsiToUtf8(value), vmk::win32::KnownFolderPath(CSIDL_PROGRAMS));
    EXPECT_NE(std::string(value).find("Programs"), std::string::npos);
}

} // namespace
