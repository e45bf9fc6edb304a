// The rendering plug-in's devmode module: the DevMode modes, the default
// image, convert and merge, the user forms and the user-size name.
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "devmode_fixture.h"
#include "win32/windows.h"

using namespace devmode_test;

namespace {

// Expected bytes of a record: starts as the pattern, the table writes the rest.
class Image {
public:
    // Every byte starts as kPattern, so any offset that is not written stands for a byte the code
    // under test must leave as it found it.
    Image() { bytes_.assign(OEMDEV_SIZE, kPattern); }
    Image& U8(size_t off, uint8_t v) {
        bytes_.at(off) = v;
        return *this;
    }
    // The value is truncated to 16 bits and stored low byte first, so -1 becomes FF FF.
    Image& I16(size_t off, int v) { return Put(off, static_cast<uint64_t>(static_cast<uint16_t>(v)), 2); }
    // Consecutive 16-bit values: 30 values from offset 40 cover bytes 40..99.
    Image& I16s(size_t off, std::initializer_list<int> vs) {
        for (int v : vs) I16(off, v), off += 2;
        return *this;
    }
    Image& U32(size_t off, uint32_t v) { return Put(off, v, 4); }
    // A text field: the text, then zeros to the end of the field.
    Image& Text(size_t off, size_t cch, const std::u16string& text) {
        // Writes cch characters of 2 bytes each: the text and then zeros. For example, Text(132,
        // 10, u"1.0") fills bytes 132..151, of which 3 are characters and 7 are zeros.
        for (size_t i = 0; i < cch; ++i) I16(off + 2 * i, i < text.size() ? text[i] : 0);
        return *this;
    }
    const unsigned char* data() const { return bytes_.data(); }

private:
    // Little-endian: byte i takes bits 8*i and up.
    Image& Put(size_t off, uint64_t v, int n) {
        for (int i = 0; i < n; ++i) bytes_.at(off + i) = static_cast<unsigned char>(v >> (8 * i));
        return *this;
    }
    std::vector<unsigned char> bytes_;
};

// The default record of the rendering build, every offset written out, over
// the pattern: the bytes the table leaves alone must stay as found.
Image DefaultImage(int userFormCount, const std::u16string& sizeName) {
    Image img;
    // Size, signature and version fill bytes 0..11. Bytes 12..39 are never written, so they must
    // stay kPattern.
    img.U32(0, 2408).U32(4, 0x4D534654).U32(8, 1);
    img.I16s(40, {1, 600, 0, 600, 0, 9, 7, 1,   0, 357, 1, 2, 0, 0, 0,
                  0, 0,   0, 0,   0, 9, 0, 100, 0, 0,   0, 0, 0, 5, 5});
    // Bytes 102..123. Bytes 124..129 are left as the pattern.
    img.I16s(102, {2100, 2970, 980, 1480, 0, 980, 1480, 386, 583, 1, 0});
    img.I16(130, 0).Text(132, 10, u"1.0").I16(152, 0).I16(154, 0).I16(156, userFormCount);
    img.I16s(158, {2100, 2970, 0, 2100, 2970, 827, 1169}).Text(172, 31, sizeName);
    // User-form slots are 70 bytes each (four shorts and 31 characters). Slot 5 is at 234 + 5 * 70
    // = 584 and holds the user-defined size.
    img.I16s(584, {5, 0, 2100, 2970}).Text(592, 31, sizeName); // slot 5
    // Letterhead at 656.
    img.U8(656, 0).U8(657, 1).U8(659, 0).Text(672, 121, u"Quorlan R8143").Text(914, 33, u"Arial");
    // Bytes 658 and 660..671 are not set, so the letterhead's gaps must also be left untouched.
    img.I16(980, 10).U32(984, 0).U8(992, 0).U8(993, 0).U8(994, 0).U8(995, 0);
    // Watermark at 1532.
    img.U8(1532, 0).U8(1533, 1).U8(1534, 0).U8(1535, 0).I16(1536, 50);
    img.I16s(1540, {0, 0, 0}).Text(1548, 121, u"Confidential").Text(1790, 33, u"Arial");
    img.I16(1856, 72).U32(1860, 0x808080).I16(1864, 55).U8(1868, 0).U8(1869, 0).U8(1870, 0).U8(1871, 0);
    // The file text ends at 1880 + 2 * 261 = 2402. Bytes 2406 and 2407 of the 2408-byte record
    // stay as the pattern.
    img.Text(1880, 261, u"").U8(2402, 0).I16(2404, 0);
    return img;
}

// Only the fields the tests pass are set. Everything else in the parameter block stays zero
// through value-initialisation.
OEMDMPARAM Block(void* in, void* out, HANDLE hPrinter = nullptr, PDEVMODEW pubIn = nullptr,
                 PDEVMODEW pubOut = nullptr) {
    OEMDMPARAM p{};
    p.cbSize = sizeof p;
    p.hPrinter = hPrinter;
    p.pPublicDMIn = pubIn;
    p.pPublicDMOut = pubOut;
    p.pOEMDMIn = in;
    p.pOEMDMOut = out;
    return p;
}

// A record of ours with a value in every field that defaults differ from.
OEMDEV CustomRecord() {
    // Starts from a valid header and the defaults, then changes one field per group, so that
    // copying from this record can be told apart from defaulting.
    OEMDEV rec = PatternRecord();
    ResetOemDevHeader(&rec);
    SetDefault_OemDev(&rec, nullptr, nullptr);
    rec.dwVersion = 7;
    rec.ulHorzRes = 4960;
    rec.JobWorkC = 0x0102030405060708ull;
    rec.Orientation = 2;
    rec.PrintQuality = 1200;
    rec.ZoomRatio = 150;
    rec.Rotate180 = 1;
    rec.ds_edge = 1;
    rec.MinUserSize[6] = 600;
    rec.CurrentUserSize[0] = 1234;
    rec.lh.printing = 1;
    std::u16string text = u"100% off %s %d";
    std::copy(text.begin(), text.end() + 1, rec.lh.text);
    rec.wm.outline = 1;
    std::u16string file = u"C:\\marks\\50%.bmp";
    std::copy(file.begin(), file.end() + 1, rec.wm.file);
    for (int i = 0; i < 5; ++i) {
        // Slots 0..4 become 1000 x 2000 named "S0".."S4". Slot 2's width is then set to 777 to
        // show it was copied.
        rec.UserForms[i] =
            USERFORMSLOT{static_cast<SHORT>(i), 0, 1000, 2000, {u'S', static_cast<WCHAR>(u'0' + i)}};
    }
    rec.UserForms[2].sWidth = 777;
    return rec;
}

} // namespace

class DevModeModes : public DevmodeTest {};

// The size mode reports 2408 and writes nothing: both records keep the pattern, and the public
// width keeps 2000 instead of the 2100 the default mode sets.
TEST_F(DevModeModes, SizeAnswersTheRecordSizeAndTouchesNothingElse) {
    OEMDEV in = PatternRecord(), out = PatternRecord();
    DEVMODEW pub = PublicDevmode(9, 2000, 2000);
    OEMDMPARAM p = Block(&in, &out, nullptr, &pub, &pub);
    ASSERT_EQ(S_OK, hrOEMDevMode(OEMDM_SIZE, &p));
    EXPECT_EQ(2408u, p.cbBufSize);
    const OEMDEV pattern = PatternRecord();
    EXPECT_EQ(-1, FirstDifference(&out, &pattern, sizeof out));
    EXPECT_EQ(-1, FirstDifference(&in, &pattern, sizeof in));
    EXPECT_EQ(2000, pub.dmPaperWidth);
    EXPECT_EQ(DMCOLLATE_TRUE, pub.dmCollate);
}

// The three cases are a null parameter block, mode 0 and mode 5. Each fails with
// ERROR_INVALID_PARAMETER and writes exactly two trace lines.
TEST_F(DevModeModes, MissingBlockOrUnknownModeFails) {
    OEMDEV out = PatternRecord();
    OEMDMPARAM p = Block(nullptr, &out);
    const struct {
        DWORD mode;
        POEMDMPARAM block;
    } cases[] = {{OEMDM_DEFAULT, nullptr}, {0, &p}, {5, &p}};
    for (const auto& c : cases) {
        vmk::testing::DebugCapture debug;
        SetLastError(0);
        EXPECT_EQ(E_FAIL, hrOEMDevMode(c.mode, c.block)) << c.mode;
        EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
        const auto lines = debug.Lines();
        ASSERT_EQ(2u, lines.size());
        EXPECT_EQ("ERROR OEMUNI:  DevMode() ERROR_INVALID_PARAMETER.\r\n", lines[0]);
        // find returning 0 means the line starts with this prefix. The pointer printed after it
        // differs from run to run.
        EXPECT_EQ(0u, lines[1].find("OEMUNI:  \tdwMode = " + std::to_string(c.mode) + ", pOemDMParam = "));
    }
    const OEMDEV pattern = PatternRecord();
    EXPECT_EQ(-1, FirstDifference(&out, &pattern, sizeof out));
}

TEST_F(DevModeModes, DefaultImageByteForByte) {
    AddPrinterWithForms("VMK731L Printer", {});
    HANDLE h = OpenPrinter(u"VMK731L Printer");
    OEMDEV out = PatternRecord();
    // pubOut claims paper code 9 at 2000 x 2000. The default must replace that with 2100 x 2970
    // and clear collation on both DEVMODEs.
    DEVMODEW pubIn = PublicDevmode(9, 2100, 2970), pubOut = PublicDevmode(9, 2000, 2000);
    OEMDMPARAM p = Block(nullptr, &out, h, &pubIn, &pubOut);

    vmk::testing::DebugCapture debug;
    ASSERT_EQ(S_OK, hrOEMDevMode(OEMDM_DEFAULT, &p));

    const Image expected = DefaultImage(0, u"User Defined Size");
    EXPECT_EQ(-1, FirstDifference(&out, expected.data(), sizeof out));
    // Paper fix and collation on the public DEVMODEs.
    EXPECT_EQ(2100, pubOut.dmPaperWidth);
    EXPECT_EQ(2970, pubOut.dmPaperLength);
    EXPECT_EQ(DMCOLLATE_FALSE, pubOut.dmCollate);
    EXPECT_EQ(DMCOLLATE_FALSE, pubIn.dmCollate);
    // A record of ours passes the record check silently.
    EXPECT_EQ(std::string::npos, debug.Text().find("unknown private OEM DEVMODE"));
}

// Copied fields take the input's values. ulHorzRes and wm.outline stay as the pattern, and the
// version is the module's 1 rather than the input's 7.
TEST_F(DevModeModes, DefaultFromAnInputRecordCopiesItsFields) {
    OEMDEV in = CustomRecord(), out = PatternRecord();
    OEMDMPARAM p = Block(&in, &out);
    ASSERT_EQ(S_OK, hrOEMDevMode(OEMDM_DEFAULT, &p));
    EXPECT_EQ(2u, static_cast<unsigned>(out.Orientation));
    EXPECT_EQ(u"100% off %s %d", FieldText(out.lh.text));
    EXPECT_EQ(777, out.UserForms[2].sWidth);
    // Not copied: the device size, the working fields, the outline flag.
    EXPECT_EQ(0xA5A5A5A5u, out.ulHorzRes);
    EXPECT_EQ(0xA5, static_cast<unsigned char>(out.wm.outline));
    EXPECT_EQ(1u, out.dwVersion);
}

// Every field the default writes comes from an input record of ours instead,
// byte for byte (the mark settings of both marks included); the rest stays.
TEST_F(DevModeModes, DefaultFromAnInputRecordCopiesEveryFieldTheDefaultWrites) {
    const Image defaults = DefaultImage(0, u"User Defined Size");
    // 0x3C fills every byte of the input except the 12-byte header, so each byte the default
    // writes shows whether it came from the input.
    std::vector<unsigned char> in(OEMDEV_SIZE, 0x3C);
    std::memcpy(in.data(), defaults.data(), 12); // size, signature, version
    // Every text field ends in its last character.
    const struct {
        size_t off, cch;
    } texts[] = {{132, 10}, {172, 31},  {242, 31}, {312, 31},   {382, 31},  {452, 31},  {522, 31},
                 {592, 31}, {672, 121}, {914, 33}, {1548, 121}, {1790, 33}, {1880, 261}};
    // Zeros the last character (its two bytes) of each text field, so every input text is
    // terminated inside its field.
    for (const auto& t : texts) in[t.off + 2 * t.cch - 2] = in[t.off + 2 * t.cch - 1] = 0;

    OEMDEV out = PatternRecord();
    OEMDMPARAM p = Block(in.data(), &out);
    ASSERT_EQ(S_OK, hrOEMDevMode(OEMDM_DEFAULT, &p));

    // The default leaves user-form slots 0 to 4 alone on a printer without forms;
    // an input's slots are copied all the same.
    std::vector<unsigned char> expected(OEMDEV_SIZE, kPattern);
    for (size_t i = 0; i < OEMDEV_SIZE; ++i) {
        // Bytes 234..583 are user-form slots 0..4: 5 slots of 70 bytes.
        const bool bUserSlot = i >= 234 && i < 584;
        if (defaults.data()[i] != kPattern || bUserSlot) expected[i] = in[i];
    }
    EXPECT_EQ(-1, FirstDifference(&out, expected.data(), sizeof out));
}

// None of the four blocks has an output record, so the custom record stays byte-for-byte the same.
// The block with only pubOut still gets the paper size fixed.
TEST_F(DevModeModes, NullTargetsAreSkipped) {
    // Every mode answers S_OK and does the steps whose targets are there.
    for (DWORD mode : {OEMDM_DEFAULT, OEMDM_CONVERT, OEMDM_MERGE}) {
        OEMDEV rec = CustomRecord();
        DEVMODEW pub = PublicDevmode(9, 2000, 2000);
        const OEMDEV before = rec;
        const struct {
            void* in;
            void* out;
            PDEVMODEW pubIn;
            PDEVMODEW pubOut;
        } blocks[] = {
            {nullptr, nullptr, nullptr, nullptr},
            {&rec, nullptr, nullptr, nullptr},
            {nullptr, nullptr, nullptr, &pub},
            {&rec, nullptr, &pub, nullptr},
        };
        for (const auto& b : blocks) {
            OEMDMPARAM p = Block(b.in, b.out, nullptr, b.pubIn, b.pubOut);
            EXPECT_EQ(S_OK, hrOEMDevMode(mode, &p)) << mode;
        }
        EXPECT_EQ(-1, FirstDifference(&rec, &before, sizeof rec)) << mode;
        EXPECT_EQ(2100, pub.dmPaperWidth) << mode;
        EXPECT_EQ(2970, pub.dmPaperLength) << mode;
    }
}

// The default mode traces the missing output record and then the record check of the null record.
// Convert rejects the same block with one error line.
TEST_F(DevModeModes, NullTargetTraces) {
    vmk::testing::DebugCapture debug;
    OEMDMPARAM p = Block(nullptr, nullptr);
    ASSERT_EQ(S_OK, hrOEMDevMode(OEMDM_DEFAULT, &p));
    EXPECT_EQ("OEMUNI:  pOemDMParam->pOEMDMOut is NULL. \r\n"
              "ERROR OEMUNI:  Dump(POEMDEV) unknown private OEM DEVMODE.\r\n",
              debug.Text());
    debug.Clear();
    ASSERT_EQ(S_OK, hrOEMDevMode(OEMDM_CONVERT, &p));
    EXPECT_EQ("ERROR OEMUNI:  ConvertOEMDevmode() invalid parameters.\r\n", debug.Text());
}

class ConvertAndMerge : public DevmodeTest, public ::testing::WithParamInterface<DWORD> {};

// The output header is reset first so that the output is a record of ours. Everything is then
// copied except the version, which becomes 1.
TEST_P(ConvertAndMerge, SameSignatureCopiesTheWholeRecord) {
    OEMDEV in = CustomRecord();
    OEMDEV out = PatternRecord();
    ResetOemDevHeader(&out);
    DEVMODEW pub = PublicDevmode(256, 1000, 1000);
    OEMDMPARAM p = Block(&in, &out, nullptr, nullptr, &pub);
    ASSERT_EQ(S_OK, hrOEMDevMode(GetParam(), &p));

    OEMDEV expected = in;
    expected.dwVersion = 1;
    EXPECT_EQ(-1, FirstDifference(&out, &expected, sizeof out));
    // The user-defined size takes row 40's size.
    EXPECT_EQ(2100, pub.dmPaperWidth);
    EXPECT_EQ(2970, pub.dmPaperLength);
}

TEST_P(ConvertAndMerge, ForeignOrShortInputGivesTheDefaults) {
    AddPrinterWithForms("VMK731L Printer", {});
    HANDLE h = OpenPrinter(u"VMK731L Printer");
    const struct {
        const char* what;
        DWORD signature;
        DWORD size;
    } inputs[] = {{"foreign", 0x41424344, 2408}, {"short", 0x4D534654, 2407}, {"empty", 0x4D534654, 0}};
    for (const auto& input : inputs) {
        OEMDEV in = CustomRecord();
        in.dwSignature = input.signature;
        in.dwSize = input.size;
        OEMDEV out = PatternRecord();
        out.dwSignature = OEMDEV_SIGNATURE;
        out.dwSize = OEMDEV_SIZE;
        vmk::testing::DebugCapture debug;
        OEMDMPARAM p = Block(&in, &out, h);
        ASSERT_EQ(S_OK, hrOEMDevMode(GetParam(), &p));
        const Image expected = DefaultImage(0, u"User Defined Size");
        EXPECT_EQ(-1, FirstDifference(&out, expected.data(), sizeof out)) << input.what;
        EXPECT_NE(std::string::npos,
                  debug.Text().find("ERROR OEMUNI:  Dump(POEMDEV) unknown private OEM DEVMODE.\r\n"))
            << input.what;
    }
}

// Fields are filled to their end with no terminator. The copy keeps the field size minus one:
// lh.text 121 becomes 120, names 31 become 30, and ContrastText ends with 9 characters.
TEST_P(ConvertAndMerge, UnterminatedTextsAreCutToTheirFields) {
    OEMDEV in = CustomRecord();
    std::fill(std::begin(in.lh.text), std::end(in.lh.text), u'A');
    std::fill(std::begin(in.UserSizeName), std::end(in.UserSizeName), u'B');
    std::fill(std::begin(in.ContrastText), std::end(in.ContrastText), u'9');
    std::fill(std::begin(in.UserForms[0].szName), std::end(in.UserForms[0].szName), u'C');
    OEMDEV out = PatternRecord();
    ResetOemDevHeader(&out);
    OEMDMPARAM p = Block(&in, &out);
    ASSERT_EQ(S_OK, hrOEMDevMode(GetParam(), &p));
    EXPECT_EQ(std::u16string(120, u'A'), FieldText(out.lh.text));
    EXPECT_EQ(std::u16string(30, u'B'), FieldText(out.UserSizeName));
    EXPECT_EQ(std::u16string(9, u'9'), FieldText(out.ContrastText));
    EXPECT_EQ(std::u16string(30, u'C'), FieldText(out.UserForms[0].szName));
}

// The name generator gives the instances readable suffixes instead of numbers.
INSTANTIATE_TEST_SUITE_P(Modes, ConvertAndMerge, ::testing::Values(OEMDM_CONVERT, OEMDM_MERGE),
                         [](const auto& info) { return info.param == OEMDM_CONVERT ? "Convert" : "Merge"; });

class DevmodeFunctions : public DevmodeTest {};

// A missing record on either side fails. The header reset writes only size, signature and version,
// so ulHorzRes keeps the pattern.
TEST_F(DevmodeFunctions, ConvertAndHeaderRejectMissingRecords) {
    OEMDEV rec = PatternRecord();
    EXPECT_FALSE(ConvertOEMDevmode(nullptr, &rec, nullptr));
    EXPECT_FALSE(ConvertOEMDevmode(&rec, nullptr, nullptr));
    EXPECT_FALSE(ResetOemDevHeader(nullptr));
    EXPECT_TRUE(ResetOemDevHeader(&rec));
    EXPECT_EQ(2408u, rec.dwSize);
    EXPECT_EQ(0x4D534654u, rec.dwSignature);
    EXPECT_EQ(1u, rec.dwVersion);
    EXPECT_EQ(0xA5A5A5A5u, rec.ulHorzRes);
}

TEST_F(DevmodeFunctions, RecordCheckTracesOnlyForeignRecords) {
    OEMDEV ours = PatternRecord();
    ResetOemDevHeader(&ours);
    OEMDEV big = ours;
    big.dwSize = 5000;
    OEMDEV shortRec = ours;
    shortRec.dwSize = 100;
    OEMDEV foreign = ours;
    foreign.dwSignature = 0;
    const struct {
        const OEMDEV* rec;
        BOOL ok;
    } cases[] = {{&ours, TRUE}, {&big, TRUE}, {&shortRec, FALSE}, {&foreign, FALSE}, {nullptr, FALSE}};
    for (const auto& c : cases) {
        vmk::testing::DebugCapture debug;
        const OEMDEV before = c.rec ? *c.rec : ours;
        EXPECT_EQ(c.ok, Dump(c.rec));
        EXPECT_EQ(c.ok ? "" : "ERROR OEMUNI:  Dump(POEMDEV) unknown private OEM DEVMODE.\r\n", debug.Text());
        if (c.rec) {
            EXPECT_EQ(-1, FirstDifference(c.rec, &before, sizeof before));
        }
    }
}

// SetDefault_OemDev traces which source it took before checking the output, so a null output gives
// two lines.
TEST_F(DevmodeFunctions, SetDefaultTraces) {
    OEMDEV in = CustomRecord(), out = PatternRecord();
    vmk::testing::DebugCapture debug;
    SetDefault_OemDev(&out, &in, nullptr);
    SetDefault_OemDev(nullptr, nullptr, nullptr);
    EXPECT_EQ("OEMUNI:  SetDefault_OemDev (DevIn) \r\n"
              "OEMUNI:  SetDefault_OemDev (NULL) \r\n"
              "OEMUNI:  pOemDMParam->pOEMDMOut is NULL. \r\n",
              debug.Text());
}

class UserForms : public DevmodeTest {};

TEST_F(UserForms, TwentyFormsFillSixSlotsAndEighteenRows) {
    auto forms = NumberedForms(20);
    forms[0].name = std::string(31, 'N'); // cut to 30
    vmk::spool::Form printerForm;
    printerForm.name = "Printer Form";
    printerForm.flags = FORM_PRINTER;
    printerForm.cx = 50000;
    printerForm.cy = 60000;
    forms.insert(forms.begin() + 2, printerForm); // skipped, takes no slot or row
    AddPrinterWithForms("VMK731L Printer", forms);
    HANDLE h = OpenPrinter(u"VMK731L Printer");

    OEMDEV rec = PatternRecord();
    ASSERT_EQ(18, EnumUserForms(&rec, h));
    for (int n = 0; n < 6; ++n) {
        const USERFORMSLOT& slot = rec.UserForms[n];
        EXPECT_EQ(n, slot.sIndex);
        EXPECT_EQ(0, slot.sReserved);
        EXPECT_EQ(1000 + n * 10, slot.sWidth) << n;
        EXPECT_EQ(1500 + n * 20, slot.sLength) << n;
        const std::u16string name =
            n == 0 ? std::u16string(30, u'N') : u"Form " + std::u16string(1, u'0' + n);
        EXPECT_EQ(name, FieldText(slot.szName)) << n;
    }
    for (int n = 0; n < 18; ++n) {
        EXPECT_EQ(1000 + n * 10, PaperSizeTable[22 + n].sWidth) << n;
        EXPECT_EQ(1500 + n * 20, PaperSizeTable[22 + n].sLength) << n;
        EXPECT_EQ(376 + n, PaperSizeTable[22 + n].sDmPaperSize) << n;
    }
    EXPECT_EQ(2100, PaperSizeTable[40].sWidth);
    // Nothing beyond the slots is written: the letterhead and the rest stay.
    const OEMDEV pattern = PatternRecord();
    EXPECT_EQ(-1, FirstDifference(&rec.lh, &pattern.lh, sizeof rec.lh));
    // Every byte before the user-form slots stays as the pattern.
    EXPECT_EQ(-1, FirstDifference(&rec, &pattern, offsetof(OEMDEV, UserForms)));

    // In a default record the last slot is the user-defined size.
    OEMDEV def = PatternRecord();
    // With a printer, the default counts 18 forms and then overwrites slot 5 with the user-defined
    // size. Slot 4 keeps form 4's width: 1000 + 40 = 1040.
    SetDefault_OemDev(&def, nullptr, h);
    EXPECT_EQ(18, def.UserFormCount);
    EXPECT_EQ(5, def.UserForms[5].sIndex);
    EXPECT_EQ(2100, def.UserForms[5].sWidth);
    EXPECT_EQ(u"User Defined Size", FieldText(def.UserForms[5].szName));
    EXPECT_EQ(1040, def.UserForms[4].sWidth);
}

TEST_F(UserForms, FailuresStoreNothing) {
    AddPrinterWithForms("VMK731L Printer", NumberedForms(3));
    HANDLE h = OpenPrinter(u"VMK731L Printer");
    const struct {
        const char* what;
        HANDLE printer;
        DWORD error;   // injected into EnumFormsW, 0 for none
        unsigned skip; // 0: the size query fails, 1: the listing
    } cases[] = {
        {"size query", h, ERROR_INVALID_HANDLE, 0},
        {"size query without error code", h, ERROR_SUCCESS, 0},
        {"listing", h, ERROR_NOT_ENOUGH_MEMORY, 1},
        {"no printer", nullptr, 0, 0},
    };
    for (const auto& c : cases) {
        // The no-printer case injects nothing. A skip of 1 lets the size query pass and fails the
        // listing that follows.
        if (c.error || c.printer) vmk::spool::FailCall(vmk::spool::Call::EnumForms, c.error, c.skip);
        OEMDEV rec = PatternRecord();
        EXPECT_EQ(0, EnumUserForms(&rec, c.printer)) << c.what;
        const OEMDEV pattern = PatternRecord();
        EXPECT_EQ(-1, FirstDifference(&rec, &pattern, sizeof rec)) << c.what;
        // Row 22 keeps its loaded width, so a failed enumeration leaves the paper table unchanged.
        EXPECT_EQ(2100, PaperSizeTable[22].sWidth) << c.what;
        vmk::spool::ClearFailures();
    }
    EXPECT_EQ(0, EnumUserForms(nullptr, h));
    EXPECT_EQ(2100, PaperSizeTable[22].sWidth);
    // The handle belongs to the caller and is still usable.
    OEMDEV rec = PatternRecord();
    // With the failures cleared, the same handle lists the printer's 3 forms.
    EXPECT_EQ(3, EnumUserForms(&rec, h));
}

TEST_F(UserForms, DefaultWithoutPrinterCountsNone) {
    OEMDEV rec = PatternRecord();
    SetDefault_OemDev(&rec, nullptr, nullptr);
    EXPECT_EQ(0, rec.UserFormCount);
    // Without a printer the slots are not written at all, and slot 0 still holds the pattern.
    EXPECT_EQ(0xA5A5, static_cast<uint16_t>(rec.UserForms[0].sIndex));
}

class PaperSettings : public DevmodeTest {};

TEST_F(PaperSettings, UserSizeNameFromTheResourceFile) {
    const std::string name31(31, 'x');
    const struct {
        const char* what;
        const char* file; // nullptr: no file
        std::u16string read;
        std::u16string stored; // in UserSizeName and slot 5
    } cases[] = {
        {"no file", nullptr, u"User Defined Size", u"User Defined Size"},
        {"no key", "[SETDRV]\r\nOTHER=1\r\n", u"User Defined Size", u"User Defined Size"},
        {"key", "[SETDRV]\r\nPAPER_USERDEFINED=My Size 100%\r\n", u"My Size 100%", u"My Size 100%"},
        {"empty key", "[SETDRV]\r\nPAPER_USERDEFINED=\r\n", u"", u""},
        {"31 characters", "[SETDRV]\r\nPAPER_USERDEFINED=xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\r\n",
         std::u16string(31, u'x'), std::u16string(30, u'x')},
        {"longer", "[SETDRV]\r\nPAPER_USERDEFINED=yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy\r\n",
         std::u16string(31, u'y'), std::u16string(30, u'y')},
    };
    for (const auto& c : cases) {
        // The file is removed on each pass so that an earlier case's file cannot answer for a case
        // without one.
        const auto path = MachinePath("C:\\Windows\\System32\\spool\\drivers\\x64\\3\\VMK731L_RES.DAT");
        std::filesystem::remove(path);
        if (c.file) WriteResFile("x64", "VMK731L_RES.DAT", c.file);
        // A file of the other build or environment is never read.
        WriteResFile("x64", "VMK731LN_RES.DAT", "[SETDRV]\r\nPAPER_USERDEFINED=Wrong build\r\n");
        WriteResFile("W32X86", "VMK731L_RES.DAT", "[SETDRV]\r\nPAPER_USERDEFINED=Wrong environment\r\n");

        // The buffer is pre-filled with '#', so the comparison shows where the read stops. Reads
        // keep at most 31 characters, while the record's fields keep 30 plus a zero. An empty key
        // stays empty rather than falling back to the default name.
        WCHAR name[32];
        std::fill(std::begin(name), std::end(name), u'#');
        EXPECT_TRUE(ReadPaperSettings(name));
        EXPECT_EQ(c.read, FieldText(name)) << c.what;

        OEMDEV rec = PatternRecord();
        SetDefault_OemDev(&rec, nullptr, nullptr);
        EXPECT_EQ(c.stored, FieldText(rec.UserSizeName)) << c.what;
        EXPECT_EQ(c.stored, FieldText(rec.UserForms[5].szName)) << c.what;
        EXPECT_EQ(0, rec.UserSizeName[30]) << c.what;
    }
    EXPECT_FALSE(ReadPaperSettings(nullptr));
}

TEST_F(PaperSettings, DriverDirectoryFailureGivesTheDefault) {
    WriteResFile("x64", "VMK731L_RES.DAT", "[SETDRV]\r\nPAPER_USERDEFINED=From File\r\n");
    // The injected failure affects only the next call: the first read gives the default name, and
    // the second read reaches the file.
    vmk::spool::FailCall(vmk::spool::Call::GetPrinterDriverDirectory, ERROR_INVALID_ENVIRONMENT);
    WCHAR name[32] = {};
    EXPECT_TRUE(ReadPaperSettings(name));
    EXPECT_EQ(u"User Defined Size", FieldText(name));
    EXPECT_TRUE(ReadPaperSettings(name));
    EXPECT_EQ(u"From File", FieldText(name));
}
