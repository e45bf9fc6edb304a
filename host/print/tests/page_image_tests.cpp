// Page images read row by row: every PNM kind and PNG giving the same pixels,
// the size limit and the early data check, faults named with their file, and
// clamped samples reported.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <png.h>

#include "machine/testing.h"
#include "print/page_image.h"

namespace {

using vmk::print::PageImage;

// Fixture for the image loader tests: Write puts the given bytes into a file under the base
// fixture's root_ and returns its path, so each case can look for that path in the error text.
class PageImageTest : public vmk::testing::MachineTest {
protected:
    std::string Write(const std::string& name, const std::string& bytes) {
        const auto path = root_ / name;
        // The temporary stream is flushed and closed at the end of this statement, so the whole
        // file is on disk before the path is returned and loaded.
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }
};

// A 3 x 2 image: black, white, red / grey (128), white, black.
std::vector<uint8_t> Expected(bool bilevel) {
    // PBM has only black and white, so the bilevel cases draw the same layout with the red and
    // grey pixels white.
    if (bilevel) return {0, 0, 0, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 0, 0, 0};
    return {0, 0, 0, 255, 255, 255, 255, 0, 0, 128, 128, 128, 255, 255, 255, 0, 0, 0};
}

TEST_F(PageImageTest, EveryPnmKindAndPngGiveTheSamePixels) {
    struct Case {
        const char* name;
        std::string bytes;
        bool bilevel;
    };
    // Sized std::string constructors are needed because the pixel bytes contain zeros, which would
    // end a C string early.
    const std::string raw6 = std::string("P6\n3 2\n255\n") + std::string("\0\0\0\xFF\xFF\xFF\xFF\0\0", 9) +
                             std::string("\x80\x80\x80\xFF\xFF\xFF\0\0\0", 9);
    // A maximum of 65535 makes each sample two bytes, most significant first, and the header
    // fields are split by single spaces instead of newlines.
    const std::string raw6Wide =
        std::string("P6 3 2 65535 ") +
        std::string("\0\0\0\0\0\0\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\0\0\0\0", 18) +
        std::string("\x80\x80\x80\x80\x80\x80\xFF\xFF\xFF\xFF\xFF\xFF\0\0\0\0\0\0", 18);
    // raw.pbm pads each row of 3 pixels to one whole byte, so 2 rows take 2 bytes; its explicit
    // length of 10 keeps a zero byte in.
    const Case cases[] = {
        {"plain.pbm", "P1\n# a comment\n3 2\n1 0 0\n0 0 1\n", true},
        {"packed.pbm", "P1\n3 2\n100001", true}, // pixels without blanks between them
        {"raw.pbm", std::string("P4\n3 2\n\x80\x20", 10), true},
        {"plain.ppm", "P3 3 2 255\n0 0 0 255 255 255 255 0 0\n128 128 128 255 255 255 0 0 0\n", false},
        {"raw.ppm", raw6, false},
        {"sixteen.ppm", raw6Wide, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PageImage image;
        std::string error;
        ASSERT_TRUE(vmk::print::LoadPageImage(Write(c.name, c.bytes), &image, &error)) << error;
        EXPECT_EQ(image.width, 3u);
        EXPECT_EQ(image.height, 2u);
        // 0x8080 of 65535 is 128 after scaling, as 0x80 of 255.
        EXPECT_EQ(image.rgb, Expected(c.bilevel));
    }
    // Grey: one sample a pixel; PNG: written and read back.
    PageImage grey, png;
    std::string error;
    // With maximum 4 the samples 0, 2, 4 scale to 0, 127, 255: 2 * 255 / 4 is 127.5, which comes
    // out as 127.
    ASSERT_TRUE(vmk::print::LoadPageImage(Write("g.pgm", "P2 3 1 4 0 2 4"), &grey, &error)) << error;
    EXPECT_EQ(grey.rgb, (std::vector<uint8_t>{0, 0, 0, 127, 127, 127, 255, 255, 255}));
    PageImage want{3, 2, Expected(false)};
    // Save then load: the PNG written by SavePagePng must read back byte for byte.
    ASSERT_TRUE(vmk::print::SavePagePng(root_ / "p.png", want, &error)) << error;
    ASSERT_TRUE(vmk::print::LoadPageImage(root_ / "p.png", &png, &error)) << error;
    EXPECT_EQ(png.rgb, want.rgb);
}

// A 2 x 4 grey image with distinct samples: row 0 is read twice, then rows 1 and 2 are skipped to
// reach row 3, and a grey source still comes out as R,G,B, so the second pixel starts at byte 3.
TEST_F(PageImageTest, RowsComeTopDownAndRowsBetweenAreSkipped) {
    std::string bytes = "P5 2 4 255 ";
    for (char v : {'\x10', '\x11', '\x20', '\x21', '\x30', '\x31', '\x40', '\x41'}) bytes += v;
    std::string error;
    auto rows = vmk::print::OpenPageImage(Write("rows.pgm", bytes), &error);
    ASSERT_TRUE(rows) << error;
    EXPECT_EQ(rows->Format(), vmk::print::RowFormat::kRgb);
    const uint8_t* r0 = rows->Row(0, &error);
    ASSERT_TRUE(r0);
    EXPECT_EQ(r0[0], 0x10);
    EXPECT_EQ(rows->Row(0, &error)[3], 0x11); // the same row again
    const uint8_t* r3 = rows->Row(3, &error);
    ASSERT_TRUE(r3) << error;
    EXPECT_EQ(r3[0], 0x40);
    EXPECT_EQ(r3[3], 0x41);
    // An index equal to the height is past the last row and gives null.
    EXPECT_FALSE(rows->Row(4, &error));
}

// Faults found at the header, before anything of the image's size exists,
// and the ones found only when the rows are read.
TEST_F(PageImageTest, BadFilesAreNamedWithWhatIsWrong) {
    std::filesystem::create_directory(root_ / "folder");
    // The header asks for 32768 x 32768 but the file holds 74 bytes, so the side limit must be
    // applied from the header alone.
    const std::string big = "P6\n32768 32768\n255\n" + std::string(55, '\0'); // 74 bytes
    ASSERT_EQ(big.size(), 74u);
    struct Case {
        std::string file;
        const char* why;
    };
    // Every case here fails in OpenPageImage: cut.ppm declares 4000 x 4000 pixels with only 57
    // data bytes, so the missing data is seen before any row is read; maximum values 0 and 70000
    // are both refused, and a header must be followed by a blank before the data.
    const Case atOpen[] = {
        {(root_ / "folder").string(), "is a folder, not an image"},
        {(root_ / "missing.png").string(), "cannot be read"},
        {Write("text.txt", "hello, world"), "not a PNG or PNM image"},
        {Write("big.ppm", big), "each side must be 1 .. 23760"},
        {Write("cut.ppm", "P6 4000 4000 255\n" + std::string(57, '\0')),
         "cut short: 4000 x 4000 pixels need"},
        {Write("cut.pbm", "P1 10 10 0101"), "cut short"},
        {Write("maxval.pgm", "P5 2 2 0 abcd"), "bad PNM maximum value"},
        {Write("maxval2.pgm", "P5 2 2 70000 abcdefgh"), "bad PNM maximum value"},
        {Write("nosep.pgm", "P5 2 2 255Xabcd"), "bad PNM header"},
        {Write("zero.pgm", "P2 0 2 255 "), "each side must be"},
    };
    for (const Case& c : atOpen) {
        SCOPED_TRACE(c.file);
        std::string error;
        EXPECT_FALSE(vmk::print::OpenPageImage(c.file, &error));
        EXPECT_NE(error.find(c.why), std::string::npos) << error;
        // rfind with position 0 matches only at the start, so the error must begin with the file's
        // path.
        EXPECT_EQ(error.rfind(c.file, 0), 0u) << error; // the file comes first
    }
    std::string error;
    // A PNG of uniform grey, later cut by 20 bytes, which opens but cannot give all its rows.
    PageImage whole{40, 30, std::vector<uint8_t>(40 * 30 * 3, 77)};
    ASSERT_TRUE(vmk::print::SavePagePng(root_ / "whole.png", whole, &error)) << error;
    std::ifstream in(root_ / "whole.png", std::ios::binary);
    std::string png((std::istreambuf_iterator<char>(in)), {});
    // These files open because their headers are sound; the faults show only when rows are read,
    // and rows in the messages count from 1: short.pgm has three of the four samples it needs,
    // bad.pbm holds a 2 among its bits, bad.pgm an x among its numbers.
    const Case atRows[] = {
        {Write("short.pgm", "P2 2 2 255 100 200 300"), "cut short at row 2 of 2"},
        {Write("bad.pbm", "P1 2 2 0 1 2 0"), "bad pixel at row 2"},
        {Write("bad.pgm", "P2 2 2 255 1 2 x 4"), "bad sample at row 2"},
        {Write("cut.png", png.substr(0, png.size() - 20)), "cut.png: "},
    };
    for (const Case& c : atRows) {
        SCOPED_TRACE(c.file);
        auto rows = vmk::print::OpenPageImage(c.file, &error);
        ASSERT_TRUE(rows) << error;
        bool failed = false;
        // Rows are read in order and the loop stops at the first one that fails.
        for (uint32_t y = 0; y < rows->Height() && !failed; ++y) failed = !rows->Row(y, &error);
        EXPECT_TRUE(failed);
        EXPECT_NE(error.find(c.why), std::string::npos) << error;
    }
}

TEST_F(PageImageTest, SamplesAboveTheMaximumAreClampedAndSaid) {
    std::string error;
    // With maximum 100, 50 scales to 127 and 150 is taken as 100, so it prints as 255 like the
    // true 100.
    auto rows = vmk::print::OpenPageImage(Write("over.pgm", "P2 3 1 100 50 150 100"), &error);
    ASSERT_TRUE(rows) << error;
    const uint8_t* row = rows->Row(0, &error);
    ASSERT_TRUE(row) << error;
    EXPECT_EQ(row[0], 127);
    EXPECT_EQ(row[3], 255); // 150 taken as 100
    EXPECT_EQ(row[6], 255);
    EXPECT_NE(rows->Notice().find("over.pgm: 1 sample above the maximum value 100 taken as 100"),
              std::string::npos)
        << rows->Notice();
    // A file with no sample over its maximum leaves the notice empty.
    auto clean = vmk::print::OpenPageImage(Write("ok.pgm", "P2 1 1 100 100"), &error);
    ASSERT_TRUE(clean && clean->Row(0, &error));
    EXPECT_EQ(clean->Notice(), "");
}

// Two RGBA pixels: a fully transparent black one, which must come out white, and an opaque black
// one, which stays black.
TEST_F(PageImageTest, TransparentPngPartsLieOnWhitePaper) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = 2;
    png.height = 1;
    png.format = PNG_FORMAT_RGBA;
    const uint8_t pixels[] = {0, 0, 0, 0, 0, 0, 0, 255};
    const auto path = root_ / "alpha.png";
    ASSERT_TRUE(png_image_write_to_file(&png, path.c_str(), 0, pixels, 0, nullptr));
    PageImage image;
    std::string error;
    ASSERT_TRUE(vmk::print::LoadPageImage(path, &image, &error)) << error;
    EXPECT_EQ(image.rgb, (std::vector<uint8_t>{255, 255, 255, 0, 0, 0}));
}

// An interlaced PNG comes in seven passes: held whole, it gives the rows of
// the same image written plainly; a PNG cut short names the row it ends in.
TEST_F(PageImageTest, InterlacedPngReadsAsThePlainOneAndACutPngNamesItsRow) {
    const uint32_t w = 23, h = 19;
    std::vector<uint8_t> rgb(size_t{w} * h * 3);
    // A varied pattern, so that a misplaced pixel from a wrong pass shows in the comparison.
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>((i * 37) ^ (i >> 3));
    const auto path = root_ / "adam7.png";
    {
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_TRUE(f);
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        png_init_io(png, f);
        png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_ADAM7,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        // For Adam7 libpng asks for every row once per pass and takes from each row only the
        // pixels of that pass, hence the two loops.
        const int passes = png_set_interlace_handling(png);
        for (int pass = 0; pass < passes; ++pass)
            for (uint32_t y = 0; y < h; ++y) png_write_row(png, &rgb[size_t{y} * w * 3]);
        png_write_end(png, info);
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
    }
    PageImage image;
    std::string error;
    ASSERT_TRUE(vmk::print::LoadPageImage(path, &image, &error)) << error;
    EXPECT_EQ(image.rgb, rgb);

    // Noise does not compress: a cut in the middle of the data ends a row past the first.
    const PageImage noise{200, 200, [] {
                              std::vector<uint8_t> v(200 * 200 * 3);
                              uint32_t s = 12345;
                              // A linear congruential sequence gives bytes that barely compress,
                              // so half the file holds about half the rows.
                              for (auto& b : v) b = static_cast<uint8_t>((s = s * 1103515245 + 12345) >> 16);
                              return v;
                          }()};
    ASSERT_TRUE(vmk::print::SavePagePng(root_ / "noise.png", noise, &error)) << error;
    std::ifstream in(root_ / "noise.png", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    const auto cut = root_ / "half.png";
    std::ofstream(cut, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    auto rows = vmk::print::OpenPageImage(cut.string(), &error);
    ASSERT_TRUE(rows) << error;
    uint32_t y = 0;
    while (y < rows->Height() && rows->Row(y, &error)) ++y;
    // The cut must land past the first row and before the last, so the reported row is a real
    // mid-image one.
    ASSERT_GT(y, 1u);
    ASSERT_LT(y, rows->Height());
    EXPECT_NE(error.find("half.png: "), std::string::npos) << error;
    EXPECT_NE(error.find(" at row " + std::to_string(y + 1)), std::string::npos) << error;
}

} // namespace
