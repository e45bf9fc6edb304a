// The watermark bitmaps: the six rows, the file layout, the tone table, the
// turn, mirror and dither of the conversion (with a stand-in rasteriser), the
// font and colour taken from the record, and the safe replacement of the files.
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "gdi/fonts.h"
#include "gdi/wingdi.h"
#include "machine/testing.h"
#include "security/access_check.h"
#include "security/aclapi.h"
#include "ui_fixture.h"
#include "watermark_bmp.h"
#include "win32/testsupport.h"
#include "win32/windows.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kFolder = "C:\\Program Files (x86)\\ZEKA\\VMK731L";

class WaterMarkBmpTest : public ui_test::UiTest {
protected:
    static void SetUpTestSuite() {
        // The faces shipped with the GDI stand-in's tests.
        ASSERT_TRUE(vmk::gdi::UseFontFolder(VMK_GDI_TEST_FONTS));
    }
    void SetUp() override {
        UiTest::SetUp();
        folder_ = MachinePath(kFolder);
        fs::create_directories(folder_);
    }
    void TearDown() override {
        g_pfnWaterMarkTextOut = saved_;
        UiTest::TearDown();
    }
    std::string Read(const std::string& name) const {
        std::ifstream in(folder_ / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::vector<std::string> FolderNames() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder_)) names.push_back(e.path().filename().string());
        return names;
    }
    fs::path folder_;
    PFN_WATERMARKTEXTOUT saved_ = g_pfnWaterMarkTextOut;
};

// The dialog's default watermark.
MARKSETTINGS DefaultMark() {
    MARKSETTINGS wm{};
    wm.printing = 1;
    wm.intensity = 50;
    std::u16string text = u"Confidential", face = u"Arial";
    std::copy(text.begin(), text.end(), wm.text);
    std::copy(face.begin(), face.end(), wm.fontname);
    wm.fontsize = 72;
    wm.fontcolor = RGB(128, 128, 128);
    wm.angle = 55;
    return wm;
}

bool Bit(const std::string& file, const WATERMARKBMPROW& row, LONG m, LONG x) {
    const auto byte = static_cast<unsigned char>(file[WMBMP_HEADER_BYTES + m * row.lRowBytes + x / 8]);
    return (byte >> (7 - x % 8)) & 1;
}

long SetBits(const std::string& file) {
    long n = 0;
    for (size_t i = WMBMP_HEADER_BYTES; i < file.size(); ++i)
        n += __builtin_popcount(static_cast<unsigned char>(file[i]));
    return n;
}

// ---- the rows and the layout ------------------------------------------------

TEST_F(WaterMarkBmpTest, SixRowsInTheDialogsOrder) {
    struct Row {
        const char* name;
        LONG w, h, x, y, s;
        DWORD fileSize;
    } const want[WMBMP_ROWS] = {
        {"WaterMarkA4.bmp", 4960, 7072, 2386, 3436, 620, 4384702},
        {"WaterMarkB5.bmp", 4288, 6136, 2000, 2800, 536, 3288958},
        {"WaterMarkC16K.bmp", 4576, 6384, 2200, 3000, 572, 3651710},
        {"WaterMarkA4_1200.bmp", 9920, 14144, 4772, 6872, 1240, 17538622},
        {"WaterMarkB5_1200.bmp", 8576, 12272, 4000, 5600, 1072, 13155646},
        {"WaterMarkC16K_1200.bmp", 9152, 12760, 4400, 6000, 1144, 14597502},
    };
    char szProgramFiles[MAX_PATH];
    ASSERT_EQ(SHGetFolderPathA(nullptr, CSIDL_PROGRAM_FILESX86, nullptr, 0, szProgramFiles), S_OK);
    for (INT i = 0; i < WMBMP_ROWS; ++i) {
        SCOPED_TRACE(i);
        const WATERMARKBMPROW* row = GetWaterMarkBmpRow(i);
        ASSERT_NE(row, nullptr);
        EXPECT_STREQ(row->pszFileName, want[i].name);
        EXPECT_EQ(row->lWidth, want[i].w);
        EXPECT_EQ(row->lHeight, want[i].h);
        EXPECT_EQ(row->lX, want[i].x);
        EXPECT_EQ(row->lY, want[i].y);
        EXPECT_EQ(row->lRowBytes, want[i].s);
        EXPECT_EQ(static_cast<DWORD>(row->lRowBytes * row->lHeight + WMBMP_HEADER_BYTES), want[i].fileSize);
        char szPath[MAX_PATH];
        ASSERT_TRUE(GetWaterMarkBmpPath(i, szPath, sizeof szPath));
        EXPECT_EQ(std::string(szPath), std::string(szProgramFiles) + "\\ZEKA\\VMK731L\\" + want[i].name);
    }
    EXPECT_EQ(GetWaterMarkBmpRow(-1), nullptr);
    EXPECT_EQ(GetWaterMarkBmpRow(WMBMP_ROWS), nullptr);
    char szSmall[8];
    EXPECT_FALSE(GetWaterMarkBmpPath(0, szSmall, sizeof szSmall));
}

// One real file: the default watermark on A4 at 600 dpi.
TEST_F(WaterMarkBmpTest, RealFileHeaderByteForByte) {
    vmk::testing::DebugCapture debug;
    const MARKSETTINGS wm = DefaultMark();
    EXPECT_EQ(SaveWaterMarkBmp(WMBMP_ROW_A4, &wm), 1);
    const std::string file = Read("WaterMarkA4.bmp");
    ASSERT_EQ(file.size(), 4384702u);
    const unsigned char header[WMBMP_HEADER_BYTES] = {
        'B', 'M', 0xBE, 0xE7, 0x42, 0x00, 0, 0, 0, 0, 62, 0, 0, 0, // file header: size 4384702,
                                                                   // bits at 62
        40, 0, 0, 0, 0x60, 0x13, 0, 0, 0xA0, 0x1B, 0, 0,           // 40, 4960, 7072
        1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0,                        // planes, 1 bit, BI_RGB, size 0
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,            // resolutions, colours
        0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00,            // white, black
    };
    EXPECT_EQ(std::memcmp(file.data(), header, sizeof header), 0);
    // Gray 128 at intensity 50 is RGB(214, 214, 214): 3 dots in 16 under the glyphs.
    EXPECT_NE(debug.Text().find("...Out Color = 0xd6d6d6\n"), std::string::npos);
    const long dots = SetBits(file);
    EXPECT_GT(dots, 5000);
    EXPECT_LT(dots, 200000);
    // The text lies around the origin (2386, 3436), turned: around the mirrored point.
    const WATERMARKBMPROW& row = *GetWaterMarkBmpRow(WMBMP_ROW_A4);
    long near = 0;
    for (LONG m = 3436 - 1400; m < 3436 + 1400; ++m)
        for (LONG x = row.lWidth - 1 - 2386 - 1400; x < row.lWidth - 1 - 2386 + 1400; ++x)
            near += Bit(file, row, m, x);
    EXPECT_EQ(near, dots);
}

// Six files of white pixels for an empty text, each with its own size.
TEST_F(WaterMarkBmpTest, EmptyTextGivesSixWhiteFiles) {
    MARKSETTINGS wm = DefaultMark();
    std::memset(wm.text, 0, sizeof wm.text);
    for (INT i = 0; i < WMBMP_ROWS; ++i) EXPECT_EQ(SaveWaterMarkBmp(i, &wm), 1);
    for (INT i = 0; i < WMBMP_ROWS; ++i) {
        const WATERMARKBMPROW& row = *GetWaterMarkBmpRow(i);
        SCOPED_TRACE(row.pszFileName);
        const std::string file = Read(row.pszFileName);
        ASSERT_EQ(file.size(), static_cast<size_t>(row.lRowBytes * row.lHeight + WMBMP_HEADER_BYTES));
        LONG w, h;
        std::memcpy(&w, file.data() + 18, 4);
        std::memcpy(&h, file.data() + 22, 4);
        EXPECT_EQ(w, row.lWidth);
        EXPECT_EQ(h, row.lHeight);
        EXPECT_EQ(SetBits(file), 0);
    }
    EXPECT_EQ(FolderNames().size(), 6u) << "no temporary file stays";
}

// ---- the tone table ---------------------------------------------------------

TEST_F(WaterMarkBmpTest, ToneTableRows) {
    struct Case {
        SHORT a, b;
        BYTE at[9]; // at 0, 32, 64, 96, 128, 160, 192, 224, 255
    } const cases[] = {
        {0, 0, {0, 32, 64, 96, 128, 160, 192, 224, 255}},
        {0, 50, {153, 172, 188, 202, 214, 225, 236, 246, 255}},
        {0, 100, {204, 212, 219, 226, 232, 238, 244, 250, 255}},
        {-100, -100, {0, 8, 18, 27, 36, 45, 54, 63, 72}},
    };
    const int inputs[9] = {0, 32, 64, 96, 128, 160, 192, 224, 255};
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << k.a << "," << k.b);
        BYTE table[256];
        for (int i = 0; i < 256; ++i) table[i] = static_cast<BYTE>(i);
        BuildToneTable(table, 256, k.a, k.b);
        for (int i = 0; i < 9; ++i) EXPECT_EQ(table[inputs[i]], k.at[i]) << inputs[i];
        for (int i = 1; i < 256; ++i) ASSERT_GE(table[i], table[i - 1]) << "the curve never falls, at " << i;
    }
    // (0, 0) is the identity everywhere; any table is mapped value by value.
    BYTE table[256], reversed[256];
    for (int i = 0; i < 256; ++i) table[i] = static_cast<BYTE>(i), reversed[i] = static_cast<BYTE>(255 - i);
    BuildToneTable(table, 256, 0, 0);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(table[i], i);
    BuildToneTable(reversed, 256, 0, 100);
    EXPECT_EQ(reversed[0], 255);
    EXPECT_EQ(reversed[255], 204);
    // Far outside the callers' range the table stays a table of levels.
    for (int i = 0; i < 256; ++i) table[i] = static_cast<BYTE>(i);
    BuildToneTable(table, 256, 32767, -32768);
    BuildToneTable(nullptr, 256, 0, 0); // no table: nothing happens
}

// ---- the conversion, with a stand-in rasteriser ----------------------------

// Fills rendered columns [100, 116) of rows [40, 48) with the text colour, and
// notes what SaveWaterMarkBmp handed to the text call.
struct StandIn {
    static inline LOGFONTW lf{};
    static inline int x = 0, y = 0, count = -1;
    static inline UINT align = 0;
    static BOOL Draw(HDC hdc, int px, int py, LPCWSTR, int c) {
        x = px, y = py, count = c, align = GetTextAlign(hdc);
        HGDIOBJ font = SelectObject(hdc, GetStockObject(SYSTEM_FONT));
        GetObjectW(font, sizeof lf, &lf);
        SelectObject(hdc, font);
        HBRUSH brush = CreateSolidBrush(GetTextColor(hdc));
        const RECT rc{100, 40, 116, 48};
        FillRect(hdc, &rc, brush);
        DeleteObject(brush);
        return TRUE;
    }
};

TEST_F(WaterMarkBmpTest, ConversionTurnsMirrorsAndDithersInPhase) {
    g_pfnWaterMarkTextOut = &StandIn::Draw;
    MARKSETTINGS wm = DefaultMark();
    wm.intensity = 100; // gray 128: 8 dots in 16
    SaveWaterMarkBmp(WMBMP_ROW_A4, &wm);
    const WATERMARKBMPROW& row = *GetWaterMarkBmpRow(WMBMP_ROW_A4);
    EXPECT_EQ(StandIn::x, 2386);
    EXPECT_EQ(StandIn::y, 3436);
    EXPECT_EQ(StandIn::align, static_cast<UINT>(TA_CENTER | TA_TOP));
    const std::string file = Read(row.pszFileName);
    ASSERT_EQ(file.size(), 4384702u);
    // Rendered row m is data row m, column c lands in bit column W - 1 - c: the
    // top left of the picture is at the start of the data, at the rows' right end.
    // Output row H - 1 - m (7031 for m = 40) picks the threshold row, (H - 1 - m) % 4.
    const char* want[4] = {
        "0000000000000000", // m % 4 == 0: thresholds 8, 72, 88, 24
        "1111111111111111", // 1: 152, 216, 232, 136
        "0111011101110111", // 2: 120, 200, 248, 184 from column 4844 (x % 4 == 0)
        "0100010001000100", // 3: 56, 168, 104, 40
    };
    for (LONG m = 40; m < 48; ++m) {
        std::string got;
        for (LONG x = row.lWidth - 116; x < row.lWidth - 100; ++x) got += Bit(file, row, m, x) ? '1' : '0';
        EXPECT_EQ(got, want[m % 4]) << "data row " << m;
    }
    EXPECT_EQ(SetBits(file), 8 * 16 / 2) << "nothing outside the rectangle";
}

TEST_F(WaterMarkBmpTest, ColourAndIntensityGiveTheDots) {
    g_pfnWaterMarkTextOut = &StandIn::Draw;
    struct Case {
        COLORREF color;
        SHORT intensity;
        const char* trace;
        int dotsIn16;
    } const cases[] = {
        {RGB(0, 0, 0), 100, "0x0", 16},
        {RGB(0, 0, 0), 0, "0xcccccc", 3},        // luminance 204: thresholds 248, 216, 232
        {RGB(128, 128, 128), 50, "0xd6d6d6", 3}, // the default watermark: 214
        {RGB(128, 128, 128), 100, "0x808080", 8},
        {RGB(255, 255, 255), 100, "0xffffff", 0},            // white never turns black
        {RGB(255, 255, 255), 50, "0xffffff", 0},             // lightened white stays white
        {RGB(255, 0, 0), 100, "0xff", 11},                   // luminance 76
        {0x7F000000u | RGB(0, 0, 255), 100, "0xff0000", 14}, // high byte dropped; luminance 29
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.trace);
        vmk::testing::DebugCapture debug;
        MARKSETTINGS wm = DefaultMark();
        wm.fontcolor = k.color;
        wm.intensity = k.intensity;
        SaveWaterMarkBmp(WMBMP_ROW_B5, &wm);
        EXPECT_NE(debug.Text().find(std::string("...Out Color = ") + k.trace + "\n"), std::string::npos)
            << debug.Text();
        EXPECT_EQ(SetBits(Read("WaterMarkB5.bmp")), k.dotsIn16 * 8);
    }
}

// The font from the record: the watermark's sizes, flags and face, bounded.
TEST_F(WaterMarkBmpTest, FontFromTheRecordIsBounded) {
    g_pfnWaterMarkTextOut = &StandIn::Draw;
    struct Case {
        SHORT fontsize;
        LONG height;
    } const cases[] = {{72, 390}, {5, 222}, {150, 585}, {1000, 585}, {-40, 222}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.fontsize);
        MARKSETTINGS wm = DefaultMark();
        wm.fontsize = k.fontsize;
        SaveWaterMarkBmp(WMBMP_ROW_C16K, &wm);
        EXPECT_EQ(StandIn::lf.lfHeight, k.height);
        EXPECT_EQ(StandIn::lf.lfWidth, k.height / 2);
    }
    MARKSETTINGS wm = DefaultMark();
    wm.bold = wm.italic = wm.underline = wm.strikeout = 1;
    wm.angle = 359;
    for (auto& c : wm.text) c = u'W'; // no terminator in the record
    for (auto& c : wm.fontname) c = u'F';
    SaveWaterMarkBmp(WMBMP_ROW_C16K, &wm);
    EXPECT_EQ(StandIn::count, 120);
    EXPECT_EQ(StandIn::lf.lfEscapement, 3590);
    EXPECT_EQ(StandIn::lf.lfOrientation, 0);
    EXPECT_EQ(StandIn::lf.lfWeight, FW_BOLD);
    EXPECT_EQ(StandIn::lf.lfItalic, 1);
    EXPECT_EQ(StandIn::lf.lfUnderline, 1);
    EXPECT_EQ(StandIn::lf.lfStrikeOut, 1);
    EXPECT_EQ(StandIn::lf.lfCharSet, DEFAULT_CHARSET);
    EXPECT_EQ(std::u16string(StandIn::lf.lfFaceName), std::u16string(31, u'F'));
    EXPECT_EQ(SaveWaterMarkBmp(WMBMP_ROWS, &wm), 1);
    EXPECT_EQ(SaveWaterMarkBmp(0, nullptr), 1);
}

// ---- replacing the file in a folder every user can write --------------------

TEST_F(WaterMarkBmpTest, ExistingFileIsReplacedWhole) {
    g_pfnWaterMarkTextOut = &StandIn::Draw;
    std::ofstream(folder_ / "WaterMarkC16K.bmp", std::ios::binary) << std::string(5000000, '\xAA');
    const MARKSETTINGS wm = DefaultMark();
    SaveWaterMarkBmp(WMBMP_ROW_C16K, &wm);
    const std::string file = Read("WaterMarkC16K.bmp");
    EXPECT_EQ(file.size(), 3651710u);
    EXPECT_EQ(file.substr(0, 2), "BM");
    EXPECT_EQ(FolderNames().size(), 1u);
}

TEST_F(WaterMarkBmpTest, ReaderWithItOpenKeepsTheOldContent) {
    g_pfnWaterMarkTextOut = &StandIn::Draw;
    const fs::path path = folder_ / "WaterMarkB5.bmp";
    std::ofstream(path, std::ios::binary) << "OLD CONTENT";
    const std::string winPath = std::string(kFolder) + "\\WaterMarkB5.bmp";
    HANDLE hReader = CreateFileA(winPath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(hReader, INVALID_HANDLE_VALUE);
    const MARKSETTINGS wm = DefaultMark();
    SaveWaterMarkBmp(WMBMP_ROW_B5, &wm);
    char buf[32] = {};
    DWORD cb = 0;
    ASSERT_TRUE(ReadFile(hReader, buf, sizeof buf, &cb, nullptr));
    EXPECT_EQ(std::string(buf, cb), "OLD CONTENT");
    CloseHandle(hReader);
    EXPECT_EQ(Read("WaterMarkB5.bmp").size(), 3288958u);
}

// When the new file cannot take the old one's place, the old one stays whole
// and the new one is removed.
TEST_F(WaterMarkBmpTest, FailedReplaceKeepsTheOldFile) {
    g_pfnWaterMarkTextOut = &StandIn::Draw;
    enum Blocker { kReaderWithoutDeleteSharing, kReadOnlyOldFile };
    for (Blocker blocker : {kReaderWithoutDeleteSharing, kReadOnlyOldFile}) {
        SCOPED_TRACE(blocker);
        const fs::path path = folder_ / "WaterMarkA4.bmp";
        const std::string winPath = std::string(kFolder) + "\\WaterMarkA4.bmp";
        SetFileAttributesA(winPath.c_str(), FILE_ATTRIBUTE_NORMAL);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << "OLD CONTENT";
        HANDLE hReader = INVALID_HANDLE_VALUE;
        if (blocker == kReaderWithoutDeleteSharing) {
            hReader = CreateFileA(winPath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
            ASSERT_NE(hReader, INVALID_HANDLE_VALUE);
        } else {
            ASSERT_TRUE(SetFileAttributesA(winPath.c_str(), FILE_ATTRIBUTE_READONLY));
        }
        const MARKSETTINGS wm = DefaultMark();
        EXPECT_EQ(SaveWaterMarkBmp(WMBMP_ROW_A4, &wm), 1);
        if (hReader != INVALID_HANDLE_VALUE) CloseHandle(hReader);
        EXPECT_EQ(Read("WaterMarkA4.bmp"), "OLD CONTENT");
        EXPECT_EQ(FolderNames(), std::vector<std::string>{"WaterMarkA4.bmp"});
    }
}

// A link planted under the file's name is replaced, never written through.
TEST_F(WaterMarkBmpTest, PlantedLinkIsNotFollowed) {
    g_pfnWaterMarkTextOut = &StandIn::Draw;
    const fs::path victim = root_ / "victim.txt";
    std::ofstream(victim, std::ios::binary) << "PRECIOUS";
    fs::create_symlink(victim, folder_ / "WaterMarkB5.bmp");
    const MARKSETTINGS wm = DefaultMark();
    SaveWaterMarkBmp(WMBMP_ROW_B5, &wm);
    std::ifstream in(victim, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "PRECIOUS");
    EXPECT_FALSE(fs::is_symlink(folder_ / "WaterMarkB5.bmp"));
    EXPECT_EQ(Read("WaterMarkB5.bmp").size(), 3288958u);
}

// ---- a folder closed to the user, the bitmaps granted to every user -------

// The data folder as the setup program leaves it: under the Program Files
// folder's protected list (users read and run), its bitmaps granted to every
// user; the user of the process a standard user.
class StandardUserBmpTest : public WaterMarkBmpTest {
protected:
    void SetUp() override {
        WaterMarkBmpTest::SetUp();
        std::string error;
        ASSERT_TRUE(vmk::security::ApplyWindowsDefaults(&error)) << error;
        g_pfnWaterMarkTextOut = &StandIn::Draw;
    }
    static std::string WinPath(const std::string& name) { return std::string(kFolder) + "\\" + name; }
    // A file the installer placed anew, granted to every user (or not).
    static void Place(const std::string& name, const std::string& content, bool granted) {
        HANDLE h = CreateFileA(WinPath(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        EXPECT_TRUE(WriteFile(h, content.data(), static_cast<DWORD>(content.size()), &written, nullptr));
        CloseHandle(h);
        if (granted) Grant(WinPath(name));
    }
    static void Grant(const std::string& winPath) {
        PACL oldDacl = nullptr, newDacl = nullptr;
        PSECURITY_DESCRIPTOR sd = nullptr;
        ASSERT_EQ(GetNamedSecurityInfoA(winPath.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                        nullptr, &oldDacl, nullptr, &sd),
                  static_cast<DWORD>(ERROR_SUCCESS));
        EXPLICIT_ACCESS_A ea{};
        char everyone[] = "EVERYONE";
        BuildExplicitAccessWithNameA(&ea, everyone, FILE_GENERIC_READ | FILE_GENERIC_WRITE | DELETE,
                                     GRANT_ACCESS, NO_INHERITANCE);
        ASSERT_EQ(SetEntriesInAclA(1, &ea, oldDacl, &newDacl), static_cast<DWORD>(ERROR_SUCCESS));
        std::string name = winPath;
        EXPECT_EQ(SetNamedSecurityInfoA(name.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                        nullptr, newDacl, nullptr),
                  static_cast<DWORD>(ERROR_SUCCESS));
        LocalFree(newDacl);
        LocalFree(sd);
    }
    static void BecomeStandardUser() {
        vmk::win32::SetUserName("guest");
        ASSERT_TRUE(vmk::security::SetStandardUser("guest", true));
    }
    bool GrantsEveryone(const std::string& name) const {
        const auto list = vmk::security::DescribeFileList(folder_ / name);
        return list && list->find("allow Everyone") != std::string::npos;
    }
};

TEST_F(StandardUserBmpTest, OnlyAGrantedRegularFileIsRewrittenAndInPlace) {
    const fs::path victim = root_ / "victim.txt";
    enum At { kGranted, kNotGranted, kHeldByAReader, kLinkToAGrantedFile, kNothing };
    for (At at : {kGranted, kNotGranted, kHeldByAReader, kLinkToAGrantedFile, kNothing}) {
        SCOPED_TRACE(at);
        vmk::win32::SetUserName("user"); // the administrator who installed it
        DeleteFileA(WinPath("WaterMarkB5.bmp").c_str());
        std::ofstream(victim, std::ios::binary | std::ios::trunc) << "PRECIOUS";
        if (at == kLinkToAGrantedFile)
            fs::create_symlink(victim, folder_ / "WaterMarkB5.bmp");
        else if (at != kNothing)
            Place("WaterMarkB5.bmp", "OLD CONTENT", at != kNotGranted);
        struct stat before {};
        ::lstat((folder_ / "WaterMarkB5.bmp").c_str(), &before);
        BecomeStandardUser();
        HANDLE hReader = INVALID_HANDLE_VALUE;
        if (at == kHeldByAReader) {
            hReader = CreateFileA(WinPath("WaterMarkB5.bmp").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            ASSERT_NE(hReader, INVALID_HANDLE_VALUE);
        }
        const MARKSETTINGS wm = DefaultMark();
        EXPECT_EQ(SaveWaterMarkBmp(WMBMP_ROW_B5, &wm), 1);
        if (hReader != INVALID_HANDLE_VALUE) CloseHandle(hReader);
        EXPECT_EQ(FolderNames().size(), at == kNothing ? 0u : 1u) << "no file made";
        if (at == kGranted) {
            const std::string file = Read("WaterMarkB5.bmp");
            EXPECT_EQ(file.size(), 3288958u);
            EXPECT_EQ(file.substr(0, 2), "BM");
            struct stat after {};
            ::lstat((folder_ / "WaterMarkB5.bmp").c_str(), &after);
            EXPECT_EQ(after.st_ino, before.st_ino) << "the same file";
            EXPECT_TRUE(GrantsEveryone("WaterMarkB5.bmp"));
        } else if (at == kLinkToAGrantedFile) {
            EXPECT_TRUE(fs::is_symlink(folder_ / "WaterMarkB5.bmp"));
        } else if (at != kNothing) {
            EXPECT_TRUE(Read("WaterMarkB5.bmp") == "OLD CONTENT")
                << Read("WaterMarkB5.bmp").size() << " bytes";
        }
        std::ifstream in(victim, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "PRECIOUS");
    }
}

// A rewrite that fails midway (the file may not grow past 1 MB) puts the old
// bitmap back whole: the rendering plug-in never prints half of the new one.
TEST_F(StandardUserBmpTest, ARewriteFailingMidwayPutsTheOldBitmapBack) {
    Place("WaterMarkA4.bmp", "OLD CONTENT", true);
    BecomeStandardUser();
    const MARKSETTINGS wm = DefaultMark();
    {
        const vmk::testing::FullDisk full(1u << 20);
        SaveWaterMarkBmp(WMBMP_ROW_A4, &wm);
    }
    EXPECT_EQ(Read("WaterMarkA4.bmp"), "OLD CONTENT");
    // With room again the same rewrite goes through.
    SaveWaterMarkBmp(WMBMP_ROW_A4, &wm);
    EXPECT_EQ(Read("WaterMarkA4.bmp").size(), 4384702u);
}

// An administrator may create files there, so the bitmap is replaced by a
// new file; the new file keeps the old one's grant, and a standard user's
// next watermark still reaches it.
TEST_F(StandardUserBmpTest, TheGrantOutlivesAnAdministratorsReplacement) {
    Place("WaterMarkC16K.bmp", "OLD CONTENT", true);
    MARKSETTINGS wm = DefaultMark();
    SaveWaterMarkBmp(WMBMP_ROW_C16K, &wm);
    const std::string administrators = Read("WaterMarkC16K.bmp");
    EXPECT_EQ(administrators.size(), 3651710u);
    EXPECT_TRUE(GrantsEveryone("WaterMarkC16K.bmp"));
    BecomeStandardUser();
    wm.intensity = 100; // other dots
    SaveWaterMarkBmp(WMBMP_ROW_C16K, &wm);
    const std::string users = Read("WaterMarkC16K.bmp");
    EXPECT_EQ(users.size(), 3651710u);
    EXPECT_NE(users, administrators);
    EXPECT_EQ(FolderNames().size(), 1u);
}

TEST_F(WaterMarkBmpTest, MissingFolderIsNotCreated) {
    g_pfnWaterMarkTextOut = &StandIn::Draw;
    fs::remove_all(folder_);
    const MARKSETTINGS wm = DefaultMark();
    EXPECT_EQ(SaveWaterMarkBmp(WMBMP_ROW_A4, &wm), 1);
    EXPECT_FALSE(fs::exists(folder_));
}

} // namespace
