// GrantEveryoneModify, which the vendor setup library and the setup program
// share: the grant lands on the object named, whatever the name's length, and
// a name that names nothing changes nothing.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "machine/testing.h"
#include "shared/tests/grant_checks.h"
#include "shared/grant_everyone.h"
#include "win32/testsupport.h"
#include "win32/windows.h"

namespace {

using GrantTest = vmk::testing::MachineTest;
using vmk::testing::EveryoneEntries;
using vmk::testing::GrantedEntries;

void MakeFile(const std::string& path) {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << path;
    CloseHandle(h);
}

TEST_F(GrantTest, TheNamedObjectGetsTheGrantWhateverTheNamesLength) {
    // A name past MAX_PATH whose first 259 characters name another file: a
    // copy cut to MAX_PATH gave that file the list.
    const std::string folder = "C:\\" + std::string(250, 'a');
    const std::string file = folder + "\\granted.txt";
    const std::string cut = file.substr(0, MAX_PATH - 1);
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
    MakeFile(file);
    MakeFile(cut);
    GrantEveryoneModify(file.c_str());
    EXPECT_EQ(EveryoneEntries(file), GrantedEntries());
    EXPECT_EQ(EveryoneEntries(cut), std::vector<std::string>{});

    GrantEveryoneModify(folder.c_str());
    EXPECT_EQ(EveryoneEntries(folder), GrantedEntries());
}

TEST_F(GrantTest, ANameOfNothingChangesNothing) {
    const size_t live = vmk::win32::LiveHeapBlocks();
    GrantEveryoneModify("C:\\no such folder\\file.txt");
    GrantEveryoneModify("");
    EXPECT_EQ(vmk::win32::LiveHeapBlocks(), live);
    EXPECT_EQ(GetFileAttributesA("C:\\no such folder"), INVALID_FILE_ATTRIBUTES);
}

} // namespace
