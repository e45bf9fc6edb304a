// Each build's record pinned as data, written out from the documented names of
// the two builds (not from the record's code), and the record's use: wide
// forms, joined names, the builds' order as CMake makes them.
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shared/build_record.h"
#include "shared/variant.h"

namespace {

using vmk::BuildId;
using vmk::BuildName;
using vmk::BuildOf;
using vmk::BuildRecord;

// Every name of a record by field.
std::map<std::string, std::string> Names(const BuildRecord& b) {
    // Keys each name by its field, so one EXPECT_EQ checks all 20 names and a failure shows which
    // field differs. Only the ANSI forms are collected here; the wide forms and the network flag
    // are checked separately.
    return {{"filePrefix", b.filePrefix.A()},
            {"printer", b.printer.A()},
            {"languageMonitor", b.languageMonitor.A()},
            {"renderPlugin", b.renderPlugin.A()},
            {"uiPlugin", b.uiPlugin.A()},
            {"vendorLibrary", b.vendorLibrary.A()},
            {"monitorProgram", b.monitorProgram.A()},
            {"monitorMutex", b.monitorMutex.A()},
            {"printLogProgram", b.printLogProgram.A()},
            {"printLogDatabase", b.printLogDatabase.A()},
            {"resFile", b.resFile.A()},
            {"smdFile", b.smdFile.A()},
            {"runValue", b.runValue.A()},
            {"stmSection", b.stmSection.A()},
            {"setupSection", b.setupSection.A()},
            {"keyPrefix", b.keyPrefix.A()},
            {"tempPrefix", b.tempPrefix.A()},
            {"letterHeadText", b.letterHeadText.A()},
            {"vendorFolder", b.vendorFolder.A()},
            {"modelFolder", b.modelFolder.A()}};
}

// The expected values are literal text, so a change to any name in the record fails here until
// this table is changed too. keyPrefix and tempPrefix are empty in this build.
TEST(BuildRecord, TheUsbBuildsNames) {
    const std::map<std::string, std::string> want = {{"filePrefix", "VMK731L"},
                                                     {"printer", "VMK731L Printer"},
                                                     {"languageMonitor", "VMK731L Language Monitor"},
                                                     {"renderPlugin", "VMK731L_DRV"},
                                                     {"uiPlugin", "VMK731L_PUI"},
                                                     {"vendorLibrary", "VMK731L_VND_6"},
                                                     {"monitorProgram", "VMK731L_PSM.EXE"},
                                                     {"monitorMutex", "VMK731L_PSM_1.EXE"},
                                                     {"printLogProgram", "VMK731L_EXEPrintLog.DLL"},
                                                     {"printLogDatabase", "VMK731L_PLg.MDB"},
                                                     {"resFile", "VMK731L_RES.DAT"},
                                                     {"smdFile", "VMK731L_SMD.DAT"},
                                                     {"runValue", "VMK731LPrinterState"},
                                                     {"stmSection", "DRVSTM"},
                                                     {"setupSection", "K4Setup"},
                                                     {"keyPrefix", ""},
                                                     {"tempPrefix", ""},
                                                     {"letterHeadText", "Quorlan R8143"},
                                                     {"vendorFolder", "ZEKA"},
                                                     {"modelFolder", "VMK731L"}};
    // Map equality also fails when a field is missing or extra, not only when a value differs.
    EXPECT_EQ(Names(BuildOf(BuildId::Usb)), want);
    EXPECT_FALSE(BuildOf(BuildId::Usb).network);
}

TEST(BuildRecord, TheNetworkBuildsNames) {
    // Compared with the USB build, every file name gains the N, and stmSection, setupSection,
    // keyPrefix and tempPrefix differ. vendorFolder and modelFolder stay the same, so with
    // kPathFormatA both builds' shared files sit in ZEKA\VMK731L and only the file names tell them
    // apart.
    const std::map<std::string, std::string> want = {{"filePrefix", "VMK731LN"},
                                                     {"printer", "VMK731LN Printer"},
                                                     {"languageMonitor", "VMK731LN MONITOR Language Monitor"},
                                                     {"renderPlugin", "VMK731LN_DRV"},
                                                     {"uiPlugin", "VMK731LN_PUI"},
                                                     {"vendorLibrary", "VMK731LN_VND_6"},
                                                     {"monitorProgram", "VMK731LN_PSM.EXE"},
                                                     {"monitorMutex", "VMK731LN_PSM_1.EXE"},
                                                     {"printLogProgram", "VMK731LN_EXEPrintLog.DLL"},
                                                     {"printLogDatabase", "VMK731LN_PLg.MDB"},
                                                     {"resFile", "VMK731LN_RES.DAT"},
                                                     {"smdFile", "VMK731LN_SMD.DAT"},
                                                     {"runValue", "VMK731LNPrinterState"},
                                                     {"stmSection", "DRVSTM_VMK731LN"},
                                                     {"setupSection", "VMK731LNSetup"},
                                                     {"keyPrefix", "NET."},
                                                     {"tempPrefix", "Nic"},
                                                     {"letterHeadText", "Quorlan VMK731LN MONITOR"},
                                                     {"vendorFolder", "ZEKA"},
                                                     {"modelFolder", "VMK731L"}};
    EXPECT_EQ(Names(BuildOf(BuildId::Network)), want);
    EXPECT_TRUE(BuildOf(BuildId::Network).network);
}

// Widening each char by value matches the wide form only for ASCII text, so this passes only while
// every name is plain ASCII.
TEST(BuildRecord, EveryNamesWideFormIsItsAnsiFormWidened) {
    for (const BuildRecord& b : vmk::kBuilds) {
        // This must list the same 20 fields as Names(); a new field has to be added in both
        // places.
        const BuildName* names[] = {
            &b.filePrefix,    &b.printer,        &b.languageMonitor, &b.renderPlugin,    &b.uiPlugin,
            &b.vendorLibrary, &b.monitorProgram, &b.monitorMutex,    &b.printLogProgram, &b.printLogDatabase,
            &b.resFile,       &b.smdFile,        &b.runValue,        &b.stmSection,      &b.setupSection,
            &b.keyPrefix,     &b.tempPrefix,     &b.letterHeadText,  &b.vendorFolder,    &b.modelFolder};
        for (const BuildName* n : names) {
            const std::string a = n->A();
            EXPECT_EQ(std::u16string(n->W()), std::u16string(a.begin(), a.end())) << a;
            // Length() is compared with the ANSI byte count, which for ASCII names is also the
            // wide character count.
            EXPECT_EQ(n->Length(), a.size()) << a;
        }
    }
}

// Comparing addresses shows that both overloads return the same row object, not equal copies.
TEST(BuildRecord, TheNetworkFlagPicksTheRowsAndThisBuildIsTheUsbOne) {
    EXPECT_EQ(&BuildOf(false), &BuildOf(BuildId::Usb));
    EXPECT_EQ(&BuildOf(true), &BuildOf(BuildId::Network));
    // This test program is compiled as the USB build.
    EXPECT_EQ(&vmk::kThisBuild, &BuildOf(BuildId::Usb));
}

TEST(BuildRecord, JoinedNamesAndTheirTables) {
    // Join is constexpr and concatenates its parts. Here 4 characters of "NET." plus 7 of
    // "Status?" give the Length of 11 checked below.
    constexpr BuildName status = BuildName::Join(BuildOf(BuildId::Network).keyPrefix, "Status?");
    EXPECT_STREQ(status.A(), "NET.Status?");
    EXPECT_EQ(std::u16string(status.W()), u"NET.Status?");
    EXPECT_EQ(status.Length(), 11u);
    // Join accepts a mix of literals and names, here four parts.
    constexpr BuildName path =
        BuildName::Join("C:\\", BuildOf(BuildId::Usb).vendorFolder, "\\", BuildOf(BuildId::Usb).modelFolder);
    EXPECT_STREQ(path.A(), "C:\\ZEKA\\VMK731L");
    // The table is static constexpr so that the pointers AnsiNames returns can be constant
    // expressions pointing into storage that outlives this test.
    static constexpr BuildName table[] = {"a", BuildName::Join("b", "c"), ""};
    constexpr auto ansi = vmk::AnsiNames(table);
    // An empty name is kept as "" rather than dropped, so the result has one entry per name in the
    // table.
    ASSERT_EQ(ansi.size(), 3u);
    EXPECT_STREQ(ansi[0], "a");
    EXPECT_STREQ(ansi[1], "bc");
    EXPECT_STREQ(ansi[2], "");
}

// The narrow form is checked for the USB build and the wide form for the network build, so each
// function is covered by one build.
TEST(BuildRecord, TheStatusMonitorsTitle) {
    EXPECT_EQ(vmk::MonitorTitle(BuildOf(BuildId::Usb)), "VMK731L Printer状态监视");
    EXPECT_EQ(vmk::MonitorTitleW(BuildOf(BuildId::Network)), u"VMK731LN Printer状态监视");
}

// CMake builds each deliverable once per entry of VMK_BUILDS ("<prefix>:<variant>"),
// in the record's order: the two lists must name the same builds.
TEST(BuildRecord, CMakesBuildsAreTheRecordsRows) {
    // VMK_CMAKE_BUILDS is one comma-separated string; if the record lists the USB row first, it
    // must read "VMK731L:USB,VMK731LN:NET".
    std::vector<std::string> cmake;
    std::istringstream in(VMK_CMAKE_BUILDS);
    // getline does not trim entries, so a space after a comma makes that entry differ. A trailing
    // comma does not add an empty entry.
    for (std::string entry; std::getline(in, entry, ',');) cmake.push_back(entry);
    std::vector<std::string> record;
    for (const BuildRecord& b : vmk::kBuilds)
        record.push_back(std::string(b.filePrefix.A()) + (b.network ? ":NET" : ":USB"));
    // Vector equality fails on order as well as content, because CMake makes the builds in the
    // record's order.
    EXPECT_EQ(cmake, record);
}

} // namespace
