// The UI plug-in's build of the devmode module (network variant): its own
// printer handle and resource file, the fixed paper map, the watermark
// placement, the network letterhead text, and the UI traces.
#include <string>

#include "devmode_fixture.h"
#include "drv2kui-colormode/ui_trace.h"
#include "win32/windows.h"

using namespace devmode_test;

namespace {

// Builds the OEMDMPARAM block that hrOEMDevMode reads. It sets cbSize to the struct's own size,
// the printer handle, the optional public DEVMODE and the OEM input and output records; every
// other field stays zero from the value-initialisation.
OEMDMPARAM Block(void* in, void* out, HANDLE hPrinter, PDEVMODEW pubOut = nullptr) {
    OEMDMPARAM p{};
    p.cbSize = sizeof p;
    p.hPrinter = hPrinter;
    p.pPublicDMOut = pubOut;
    p.pOEMDMIn = in;
    p.pOEMDMOut = out;
    return p;
}

// Takes n forms from NumberedForms and raises each cx by base * 100. Every call in this file
// passes base 0, so the forms are kept as NumberedForms makes them.
std::vector<vmk::spool::Form> UserForms(int n, int base) {
    auto forms = NumberedForms(n);
    for (auto& form : forms) form.cx += base * 100;
    return forms;
}

} // namespace

class UiDevmode : public DevmodeTest {
protected:
    // The two printers have different form counts, 2 and 3, so the count a call returns shows
    // which printer it listed. "VMK731LN Printer" is the module's default name; "Other Printer" is
    // kept open in hOther_.
    void SetUp() override {
        DevmodeTest::SetUp();
        AddPrinterWithForms("VMK731LN Printer", UserForms(2, 0));
        AddPrinterWithForms("Other Printer", UserForms(3, 0));
        hOther_ = OpenPrinter(u"Other Printer");
    }
    HANDLE hOther_ = nullptr;
};

TEST_F(UiDevmode, DefaultRecordUsesThePrinterOpenedByName) {
    OEMDEV rec = PatternRecord();
    vmk::testing::DebugCapture debug;
    // Even with hOther_ passed, the record counts the 2 forms of the printer named by
    // g_wszModulePrinterName, and the trace shows "(NULL)".
    SetDefault_OemDev(&rec, nullptr, hOther_);
    EXPECT_EQ("UI:  SetDefault_OemDev (NULL) \r\n", debug.Text());
    EXPECT_EQ(2, rec.UserFormCount);
    EXPECT_EQ(u"VMK731LN Printer", FieldText(g_wszModulePrinterName));
    // The UI build shows the watermark; the network letterhead text.
    EXPECT_EQ(0, rec.wm.placement);
    EXPECT_EQ(1, rec.lh.placement);
    EXPECT_EQ(u"Quorlan VMK731LN MONITOR", FieldText(rec.lh.text));
    EXPECT_EQ(u"Confidential", FieldText(rec.wm.text));

    // The default mode lists the forms of the block's printer instead.
    OEMDEV out = PatternRecord();
    OEMDMPARAM p = Block(nullptr, &out, hOther_);
    ASSERT_EQ(S_OK, hrOEMDevMode(OEMDM_DEFAULT, &p));
    EXPECT_EQ(3, out.UserFormCount);
    // The record written by the default mode must report exactly 2408 bytes in dwSize.
    EXPECT_EQ(2408u, out.dwSize);
}

TEST_F(UiDevmode, ResourceFileOfThe32BitEnvironment) {
    // Three files are written, but only the 32-bit environment's VMK731LN_RES.DAT may be read. The
    // "Eigene Gr" prefix and the name "Other Printer" prove that the x64 copy and the VMK731L file
    // were ignored.
    WriteResFile(
        "W32X86", "VMK731LN_RES.DAT",
        "[SETDRV]\r\nPAPER_USERDEFINED=Eigene Groesse\r\n[COMMON]\r\nPRINTER_NAME=Other Printer\r\n");
    WriteResFile("x64", "VMK731LN_RES.DAT",
                 "[SETDRV]\r\nPAPER_USERDEFINED=Native\r\n[COMMON]\r\nPRINTER_NAME=X\r\n");
    WriteResFile("W32X86", "VMK731L_RES.DAT", "[SETDRV]\r\nPAPER_USERDEFINED=USB build\r\n");

    WCHAR name[32] = {};
    EXPECT_TRUE(ReadPaperSettings(name));
    // A find result of 0 checks only the prefix, so the test holds whatever the rest of the read
    // name is.
    EXPECT_EQ(0u, FieldText(name).find(u"Eigene Gr"));
    EXPECT_EQ(u"Other Printer", FieldText(g_wszModulePrinterName));

    OEMDEV rec = PatternRecord();
    SetDefault_OemDev(&rec, nullptr, nullptr);
    // The count is 3, the forms of "Other Printer" as named in the file, not the 2 of the default
    // printer.
    EXPECT_EQ(3, rec.UserFormCount); // opened by the name from the file

    // A name longer than the field is cut to 31 characters.
    WriteResFile("W32X86", "VMK731LN_RES.DAT", "[COMMON]\r\nPRINTER_NAME=" + std::string(40, 'p') + "\r\n");
    EXPECT_TRUE(ReadPaperSettings(name));
    EXPECT_EQ(u"User Defined Size", FieldText(name));
    EXPECT_EQ(std::u16string(31, u'p'), FieldText(g_wszModulePrinterName));

    // No file: both defaults.
    std::filesystem::remove(
        MachinePath("C:\\Windows\\System32\\spool\\drivers\\W32X86\\3\\VMK731LN_RES.DAT"));
    // ReadPaperSettings still returns TRUE when the file is gone.
    EXPECT_TRUE(ReadPaperSettings(name));
    EXPECT_EQ(u"User Defined Size", FieldText(name));
    EXPECT_EQ(u"VMK731LN Printer", FieldText(g_wszModulePrinterName));
}

TEST_F(UiDevmode, UserFormsByNameFailures) {
    const OEMDEV pattern = PatternRecord();
    // Each case makes EnumUserFormsByName fail at a different step: an unknown name (error 0,
    // nothing injected), OpenPrinter refusing access, or EnumForms failing.
    const struct {
        const char* what;
        const char16_t* printer;
        vmk::spool::Call call;
        DWORD error;
    } cases[] = {
        {"unknown printer", u"No Such Printer", vmk::spool::Call::EnumPrinters, 0},
        {"open fails", u"VMK731LN Printer", vmk::spool::Call::OpenPrinter, ERROR_ACCESS_DENIED},
        {"listing fails", u"VMK731LN Printer", vmk::spool::Call::EnumForms, ERROR_INVALID_HANDLE},
    };
    for (const auto& c : cases) {
        SetModulePrinterName(c.printer);
        if (c.error) vmk::spool::FailCall(c.call, c.error);
        OEMDEV rec = PatternRecord();
        EXPECT_EQ(0, EnumUserFormsByName(&rec)) << c.what;
        // FirstDifference returning -1 means the record still matches the pattern byte for byte. A
        // failed listing leaves it untouched, and FREE row 22 keeps its A4 width of 2100.
        EXPECT_EQ(-1, FirstDifference(&rec, &pattern, sizeof rec)) << c.what;
        EXPECT_EQ(2100, PaperSizeTable[22].sWidth) << c.what;
        // Failures are cleared after each case so an injected error does not carry into the next
        // one.
        vmk::spool::ClearFailures();
    }
    // A null name falls back to the module's default printer, which has 2 forms. A null record
    // gives 0.
    SetModulePrinterName(nullptr);
    OEMDEV rec = PatternRecord();
    EXPECT_EQ(2, EnumUserFormsByName(&rec));
    EXPECT_EQ(0, EnumUserFormsByName(nullptr));
}

TEST_F(UiDevmode, PaperFixUsesTheFixedMap) {
    // Each row holds the public paper code and size sent to OEMDM_CONVERT, and the size the
    // DEVMODE must hold afterwards. Code 124 gives the C6 row's 1140 x 1620 whatever size was
    // sent. Code 70 with the #10 envelope size still becomes A4, while code 20 keeps its own size.
    const struct {
        SHORT code, width, length;
        SHORT widthOut, lengthOut;
    } cases[] = {
        {124, 1000, 1000, 1140, 1620}, // Envelope C6 row
        {126, 1, 1, 1949, 2699},       // C16K row
        {5000, 1, 1, 2100, 2970},      // anything else: A4
        {70, 1048, 2413, 2100, 2970},  // no size match in this build
        {20, 1048, 2413, 1048, 2413},  {256, 1000, 1000, 2100, 2970},
    };
    for (const auto& c : cases) {
        OEMDEV in = PatternRecord(), out = PatternRecord();
        ResetOemDevHeader(&in);
        ResetOemDevHeader(&out);
        DEVMODEW dm = PublicDevmode(c.code, c.width, c.length);
        OEMDMPARAM p = Block(&in, &out, nullptr, &dm);
        ASSERT_EQ(S_OK, hrOEMDevMode(OEMDM_CONVERT, &p));
        EXPECT_EQ(c.widthOut, dm.dmPaperWidth) << c.code;
        EXPECT_EQ(c.lengthOut, dm.dmPaperLength) << c.code;
    }
    const struct {
        SHORT code, row;
    } rows[] = {{9, 0},    {374, 13}, {376, 22}, {256, 40}, {121, 15}, {122, 16}, {123, 17},
                {124, 18}, {126, 13}, {131, 12}, {132, 19}, {125, 0},  {5000, 0}};
    // Codes 121 to 124 map to rows 15 to 18, and 126 shares row 13 with 374. Code 125 and unknown
    // codes such as 5000 fall to row 0.
    for (const auto& r : rows) EXPECT_EQ(r.row, PaperRowFromCode(r.code)) << r.code;
}

TEST_F(UiDevmode, TracesCarryTheUiPrefix) {
    vmk::testing::DebugCapture debug;
    OEMDMPARAM p = Block(nullptr, nullptr, nullptr);
    // Mode 9 makes hrOEMDevMode return E_FAIL and write exactly two trace lines: the error first,
    // then the mode together with the block's address.
    EXPECT_EQ(E_FAIL, hrOEMDevMode(9, &p));
    const auto lines = debug.Lines();
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ("ERROR UI:  DevMode() ERROR_INVALID_PARAMETER.\r\n", lines[0]);
    // Only the prefix is compared, because the rest is a pointer value that changes from run to
    // run.
    EXPECT_EQ(0u, lines[1].find("UI:  \tdwMode = 9, pOemDMParam = 0x"));
}

TEST_F(UiDevmode, ResetRestoresTheModuleName) {
    SetModulePrinterName(u"Changed");
    // Row 30 is altered as well, so the reset must restore the paper table and not just the name.
    PaperSizeTable[30].sWidth = 1;
    ResetDevmodeModule();
    EXPECT_EQ(u"VMK731LN Printer", FieldText(g_wszModulePrinterName));
    EXPECT_EQ(2100, PaperSizeTable[30].sWidth);
}

class UiTrace : public vmk::testing::MachineTest {};

TEST_F(UiTrace, WideIsCutAnsiIsWhole) {
    vmk::testing::DebugCapture debug;
    const std::u16string longWide(300, u'w');
    // The wide trace is cut: of the 300 'w' characters only 255 reach the output, with nothing
    // after them. The 3000-character ANSI trace comes out whole. Both calls with a null format
    // return FALSE and write nothing, which leaves two lines.
    EXPECT_TRUE(UITraceW(u"UI:  %s %d%%\r\n", longWide.c_str(), 5));
    const std::string longAnsi(3000, 'a');
    EXPECT_TRUE(UITraceA("UI:  %s|%d\r\n", longAnsi.c_str(), 7));
    EXPECT_FALSE(UITraceW(nullptr));
    EXPECT_FALSE(UITraceA(nullptr));
    const auto lines = debug.Lines();
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ("UI:  " + std::string(255, 'w'), lines[0]);
    EXPECT_EQ("UI:  " + longAnsi + "|7\r\n", lines[1]);
}
