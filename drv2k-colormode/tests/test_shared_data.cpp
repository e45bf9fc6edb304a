// The shared data file as the rendering plug-in writes it: [JobInfo] of a
// page, the mark sections, and the bounded ANSI texts.
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "devmode/devmode.h"
#include "machine/testing.h"
#include "shared/smd_names.h"
#include "shared_data.h"
#include "win32/windows.h"

namespace {

class SharedDataTest : public vmk::testing::MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        // Creates the folder the data file goes into; without it SetCurrentPage writes no file at
        // all, as the last test of this fixture shows.
        std::filesystem::create_directories(MachinePath("C:\\Program Files (x86)\\ZEKA\\VMK731L"));
        SetDefault_OemDev(&oem_, nullptr, nullptr);
        // The devmode is filled by hand as an A4 portrait page of one copy at 600 dpi in y; every
        // other devmode field stays zero, which the golden values below rely on.
        dm_.dmSize = sizeof(DEVMODEW);
        dm_.dmOrientation = DMORIENT_PORTRAIT;
        dm_.dmPaperSize = DMPAPER_A4;
        dm_.dmPaperWidth = 2100;
        dm_.dmPaperLength = 2970;
        dm_.dmCopies = 1;
        dm_.dmYResolution = 600;
    }
    std::string Value(const char* section, const char* key) {
        char path[MAX_PATH];
        EXPECT_TRUE(GetSharedDataPath(path, sizeof path));
        char buf[1024];
        GetPrivateProfileStringA(section, key, "<none>", buf, sizeof buf, path);
        return buf;
    }
    // Reads the file as raw bytes in binary mode, so the line breaks and the order of keys are
    // kept for the order checks.
    std::string FileText() {
        std::ifstream f(MachinePath("C:\\Program Files (x86)\\ZEKA\\VMK731L\\VMK731L_SMD.DAT"),
                        std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }
    DEVMODEW dm_{};
    OEMDEV oem_{};
};

TEST_F(SharedDataTest, DefaultA4PageWritesTheGoldenJobInfoInOrder) {
    // The first argument is null here and in every other call of this fixture.
    ASSERT_TRUE(SetCurrentPage(nullptr, &dm_, &oem_));
    const std::pair<const char*, const char*> golden[] = {
        {"OS", "2000"},        {"ManualDouble", "0"}, {"xResolution", "0"},   {"PrintQuality", "600"},
        {"Orientation", "0"},  {"PaperSize", "0"},    {"PaperType", "0"},     {"PrintLayout", "0"},
        {"NupPages", "1"},     {"ZoomOptions", "0"},  {"ZoomPaperSize", "0"}, {"ZoomRatio", "100"},
        {"TopMargin", "50"},   {"LeftMargin", "50"},  {"Poster", "1"},        {"LetterHead", "0"},
        {"WaterMark", "0"},    {"Copies", "1"},       {"PaperWidth", "2100"}, {"PaperLength", "2970"},
        {"yResolution", "600"}};
    // The pairs list only part of the keys; the raw text below checks that every key is present
    // and in order.
    for (const auto& [key, value] : golden) EXPECT_EQ(Value("JobInfo", key), value) << key;
    // All 33 keys, in the order written; no mark sections.
    const std::string text = FileText();
    // Each key is searched from just past the previous match, so a key written before its
    // predecessor is not found; the leading "\n" anchors the match at a line start, so
    // "\nPaperSize=" cannot match inside "ZoomPaperSize=".
    size_t at = 0;
    for (const char* key : vmk::smd::kJobInfoKeys) {
        const size_t found = text.find(std::string("\n") + key + "=", at);
        ASSERT_NE(found, std::string::npos) << key;
        at = found + 1;
    }
    // With the printing flags left at their defaults, neither mark section is written.
    EXPECT_EQ(text.find("[LetterHead]"), std::string::npos);
    EXPECT_EQ(text.find("[WaterMark]"), std::string::npos);
}

TEST_F(SharedDataTest, A3PageIsZoomedOnlyInTheFileAndBadNupCountsAsOne) {
    dm_.dmPaperSize = DMPAPER_A3;
    dm_.dmPaperWidth = 2970;
    dm_.dmPaperLength = 4200;
    oem_.ZoomOptions = 0;
    oem_.ZoomPaperSize = DMPAPER_B5;
    oem_.NupPages = 7;
    oem_.PrintLayout = 3;
    // The result of SetCurrentPage is not checked here; only the written values are.
    SetCurrentPage(nullptr, &dm_, &oem_);
    // The file records zoom 1 with ZoomPaperSize 0 although the devmode asked for zoom 0 with B5,
    // and the page size is no longer 0 as it was for A4.
    EXPECT_EQ(Value("JobInfo", "ZoomOptions"), "1");
    EXPECT_EQ(Value("JobInfo", "ZoomPaperSize"), "0");
    // An n-up count of 7 is written as 1, and layout 3 is written as 0 along with it.
    EXPECT_EQ(Value("JobInfo", "NupPages"), "1");
    EXPECT_EQ(Value("JobInfo", "PrintLayout"), "0");
    EXPECT_NE(Value("JobInfo", "PaperSize"), "0");
    EXPECT_EQ(oem_.ZoomOptions, 0); // the devmode keeps its value
}

TEST_F(SharedDataTest, PrintedMarksWriteTheirSectionsWithCleanTexts) {
    oem_.wm.printing = 1;
    // 0x808080 is written in decimal: 128*65536 + 128*256 + 128 = 8421504.
    oem_.wm.fontcolor = 0x808080;
    oem_.wm.angle = -45;
    const std::u16string text = u"CONF\r\n[FAX]\r\nPrintLog=x";
    std::copy(text.begin(), text.end(), oem_.wm.text);
    // The terminator is written explicitly, so the text ends here whatever the array held before.
    oem_.wm.text[text.size()] = 0;
    oem_.lh.printing = 1;
    const std::u16string font = u"宋体";
    std::copy(font.begin(), font.end(), oem_.lh.fontname);
    oem_.lh.fontname[font.size()] = 0;
    SetCurrentPage(nullptr, &dm_, &oem_);
    EXPECT_EQ(Value("WaterMark", "fontcolor"), "8421504");
    EXPECT_EQ(Value("WaterMark", "angle"), "-45");
    // A line break in a mark text cannot start a section of its own.
    EXPECT_EQ(Value("WaterMark", "text"), "CONF  [FAX]  PrintLog=x");
    EXPECT_EQ(Value("FAX", "PrintLog"), "<none>");
    EXPECT_EQ(Value("LetterHead", "fontname"), "\xCB\xCE\xCC\xE5"); // code page 936
    EXPECT_EQ(Value("JobInfo", "WaterMark"), "1");
    EXPECT_EQ(Value("JobInfo", "LetterHead"), "1");
}

// The keys of each section of the file as written, in their order.
std::map<std::string, std::vector<std::string>> SectionKeys(const std::string& text) {
    std::map<std::string, std::vector<std::string>> out;
    std::string section, line;
    std::istringstream in(text);
    while (std::getline(in, line)) {
        // The file has CRLF lines and getline splits only at LF, so the CR is dropped before the
        // bracket check.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // A header needs at least one character between its brackets; key lines found before any
        // header are skipped, and a section written twice would merge into one list of repeated
        // keys.
        if (line.size() > 2 && line.front() == '[' && line.back() == ']')
            section = line.substr(1, line.size() - 2);
        else if (const size_t eq = line.find('='); eq != std::string::npos && !section.empty())
            out[section].push_back(line.substr(0, eq));
    }
    return out;
}

TEST_F(SharedDataTest, APageWithBothMarksWritesEverySectionsKeysInTheirOrder) {
    oem_.lh.printing = 1;
    oem_.wm.printing = 1;
    ASSERT_TRUE(SetCurrentPage(nullptr, &dm_, &oem_));
    const auto keys = SectionKeys(FileText());
    using Keys = std::vector<std::string>;
    ASSERT_EQ(keys.count("JobInfo"), 1u);
    // The full list of 33 keys includes ones the golden pairs leave out, such as ColorMode,
    // Collate and ds_edge.
    EXPECT_EQ(
        keys.at("JobInfo"),
        (Keys{"OS",          "ManualDouble", "xResolution",  "PrintQuality", "yResolution", "ColorMode",
              "Orientation", "Copies",       "Collate",      "PaperSize",    "PaperType",   "TonerSave",
              "PrintLayout", "NupPages",     "NupOrder",     "NupFrame",     "ZoomOptions", "ZoomPaperSize",
              "ZoomTo",      "ZoomRatio",    "ZoomLocation", "Rotate180",    "TopMargin",   "LeftMargin",
              "PaperWidth",  "PaperLength",  "UserWidth",    "UserLength",   "Poster",      "DSided",
              "ds_edge",     "LetterHead",   "WaterMark"}));
    ASSERT_EQ(keys.count("LetterHead"), 1u);
    EXPECT_EQ(keys.at("LetterHead"),
              (Keys{"printing", "placement", "firstonly", "text", "fontname", "fontsize", "fontcolor",
                    "underline", "bold", "italic", "strikeout"}));
    ASSERT_EQ(keys.count("WaterMark"), 1u);
    // The watermark section has 21 keys against the letterhead's 11.
    EXPECT_EQ(keys.at("WaterMark"),
              (Keys{"printing", "placement", "type",     "firstonly", "intensity", "xoffset", "yoffset",
                    "unit",     "text",      "fontname", "fontsize",  "fontcolor", "angle",   "underline",
                    "bold",     "italic",    "outline",  "strikeout", "file",      "format",  "imagesize"}));
}

TEST(IniText, IsCutOnACharacterBoundaryAndCleaned) {
    struct Case {
        std::u16string in;
        size_t cbMax;
        std::string out;
    };
    // The last two cases turn on exact fits: with a leading "a", 1 + 129*2 = 259 bytes fits the
    // limit exactly, and the tab and LF each become one space.
    const Case cases[] = {
        {std::u16string(300, u'a'), 259, std::string(259, 'a')},
        // 130 two-byte characters: 258 bytes fit, the 130th would split.
        {std::u16string(130, u'中'), 259,
         [] {
             std::string s;
             for (int i = 0; i < 129; ++i) s += "\xD6\xD0";
             return s;
         }()},
        {u"a" + std::u16string(130, u'中'), 259,
         "a" +
             [] {
                 std::string s;
                 for (int i = 0; i < 129; ++i) s += "\xD6\xD0";
                 return s;
             }()},
        {u"Report\tQ1\n", 259, "Report Q1 "},
        {u"", 259, ""},
    };
    for (const Case& c : cases) {
        char out[300];
        // cbMax bounds the bytes of text and is smaller than the 300-byte buffer, so the
        // terminator still fits after a 259-byte result.
        const int n = ToIniTextA(CP_ACP, c.in.c_str(), 32767, out, sizeof out, c.cbMax);
        EXPECT_EQ(std::string(out), c.out);
        // The return value is the length of the result in bytes, without its terminator, and is 0
        // for the empty input.
        EXPECT_EQ(static_cast<size_t>(n), c.out.size());
    }
}

TEST_F(SharedDataTest, MissingDataFolderWritesNothing) {
    // Removes the whole tree that SetUp made, not just the data file.
    std::filesystem::remove_all(MachinePath("C:\\Program Files (x86)\\ZEKA"));
    // A missing folder is not a failure: the call still returns TRUE.
    EXPECT_TRUE(SetCurrentPage(nullptr, &dm_, &oem_));
    EXPECT_FALSE(
        std::filesystem::exists(MachinePath("C:\\Program Files (x86)\\ZEKA\\VMK731L\\VMK731L_SMD.DAT")));
}

} // namespace
