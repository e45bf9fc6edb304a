// The 1-bit BMP header module: the bytes written for a small image against
// bytes set down by hand, and the decoder and the reader over them.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "gdi/bmp_header.h"
#include "gdi/bmp_reader.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A copy of a field of the packed file header (a reference to it would be misaligned).
template <typename T> T Field(T v) {
    return v;
}

Bytes Header(int32_t w, int32_t h) {
    Bytes b(vmk::gdi::kBmp1HeaderBytes);
    vmk::gdi::WriteBmp1Header(w, h, b.data());
    return b;
}

TEST(BmpHeader, OneBitHeaderBytes) {
    // 33 x 2 pixels: rows of 8 bytes, 16 bytes of pixels, 78 bytes in all.
    const Bytes bottomUp = {
        'B',  'M',  78,   0, 0,  0, 0, 0, 0, 0, 62, 0, 0, 0,       // file header
        40,   0,    0,    0, 33, 0, 0, 0, 2, 0, 0,  0, 1, 0, 1, 0, // size, width, height, planes, bits
        0,    0,    0,    0, 0,  0, 0, 0, 0, 0, 0,  0, 0, 0, 0, 0, // BI_RGB, no image size, resolution
        0,    0,    0,    0, 0,  0, 0, 0,                          // colours used and important
        0xFF, 0xFF, 0xFF, 0, 0,  0, 0, 0};                         // white, black
    EXPECT_EQ(Header(33, 2), bottomUp);
    // A top-down image counts its rows the same and keeps its negative height.
    Bytes topDown = bottomUp;
    topDown[22] = 0xFE, topDown[23] = topDown[24] = topDown[25] = 0xFF;
    EXPECT_EQ(Header(33, -2), topDown);
    // Rows of one word: 32 pixels and a single pixel alike take 4 bytes.
    EXPECT_EQ(Header(32, 3)[2], 62 + 12);
    EXPECT_EQ(Header(1, 3)[2], 62 + 12);
    EXPECT_EQ(vmk::gdi::Bmp1RowBytes(1), 4u);
    EXPECT_EQ(vmk::gdi::Bmp1RowBytes(0), 0u); // no row, not a padded one
    EXPECT_EQ(vmk::gdi::Bmp1RowBytes(-7), 0u);
}

TEST(BmpHeader, EveryFieldDecoded) {
    // Each field a value of its own, little-endian.
    const Bytes head = {'B',  'M',  0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, //
                        0x11, 0x12, 0x13, 0x14, 0x21, 0x22, 0x23, 0x24, 0x31, 0x32, 0x33, 0xF4, 0x41, 0x42,
                        0x51, 0x52, 0x61, 0x62, 0x63, 0x64, 0x71, 0x72, 0x73, 0x74, 0x81, 0x82, 0x83, 0x84,
                        0x91, 0x92, 0x93, 0x94, 0xA1, 0xA2, 0xA3, 0xA4, 0xB1, 0xB2, 0xB3, 0xB4};
    BITMAPFILEHEADER fh{};
    BITMAPINFOHEADER ih{};
    ASSERT_TRUE(vmk::gdi::ReadBmpHeaders(head, &fh, &ih));
    EXPECT_EQ(Field(fh.bfType), 0x4D42);
    EXPECT_EQ(Field(fh.bfSize), 0x04030201u);
    EXPECT_EQ(Field(fh.bfReserved1), 0x0605);
    EXPECT_EQ(Field(fh.bfReserved2), 0x0807);
    EXPECT_EQ(Field(fh.bfOffBits), 0x0C0B0A09u);
    EXPECT_EQ(ih.biSize, 0x14131211u);
    EXPECT_EQ(ih.biWidth, 0x24232221);
    EXPECT_EQ(ih.biHeight, static_cast<LONG>(0xF4333231u));
    EXPECT_EQ(ih.biPlanes, 0x4241);
    EXPECT_EQ(ih.biBitCount, 0x5251);
    EXPECT_EQ(ih.biCompression, 0x64636261u);
    EXPECT_EQ(ih.biSizeImage, 0x74737271u);
    EXPECT_EQ(ih.biXPelsPerMeter, static_cast<LONG>(0x84838281u));
    EXPECT_EQ(ih.biYPelsPerMeter, static_cast<LONG>(0x94939291u));
    EXPECT_EQ(ih.biClrUsed, 0xA4A3A2A1u);
    EXPECT_EQ(ih.biClrImportant, 0xB4B3B2B1u);
}

TEST(BmpHeader, WrittenHeaderReadsBack) {
    Bytes file = Header(33, -2);
    file.insert(file.end(), {0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80});
    vmk::gdi::Dib dib;
    std::string why;
    ASSERT_TRUE(vmk::gdi::ParseBmp(file, &dib, &why)) << why;
    EXPECT_EQ(dib.header.biWidth, 33);
    EXPECT_EQ(dib.header.biHeight, -2);
    EXPECT_EQ(dib.header.biBitCount, 1);
    ASSERT_EQ(dib.colors.size(), 2u);
    EXPECT_EQ(dib.colors[0].rgbRed, 0xFF);
    EXPECT_EQ(dib.colors[1].rgbRed, 0);
    EXPECT_EQ(dib.bits, Bytes(file.begin() + 62, file.end()));

    BITMAPFILEHEADER fh{};
    BITMAPINFOHEADER ih{};
    ASSERT_TRUE(vmk::gdi::ReadBmpHeaders(file, &fh, &ih));
    EXPECT_EQ(Field(fh.bfSize), 78u);
    EXPECT_EQ(Field(fh.bfOffBits), 62u);
    EXPECT_EQ(ih.biSize, 40u);
    EXPECT_EQ(ih.biPlanes, 1);
}

TEST(BmpHeader, BadHeadersRefused) {
    struct Case {
        size_t at;
        uint8_t value;
        const char* what;
    } cases[] = {
        {0, 'b', "no \"BM\" signature"},
        {1, 'N', "no \"BM\" signature"},
        {14, 41, "info header of 41 bytes"},
        {26, 2, "2 planes"},
        {28, 3, "3 bits per pixel"},
        {30, 1, "compression 1"},
        {10, 58, "the colour table runs into the pixels"},
        {2 + 0, 0, ""}, // bfSize is not checked: the file's own size is
    };
    for (const Case& c : cases) {
        Bytes file = Header(8, 2);
        file.resize(file.size() + 8, 0);
        file[c.at] = c.value;
        vmk::gdi::Dib dib;
        std::string why;
        EXPECT_EQ(vmk::gdi::ParseBmp(file, &dib, &why), *c.what == 0) << c.at;
        EXPECT_EQ(why, c.what) << c.at;
    }
    // Too short to hold both headers, or not a bitmap at all.
    BITMAPFILEHEADER fh{};
    BITMAPINFOHEADER ih{};
    const Bytes full = Header(8, 2);
    EXPECT_FALSE(vmk::gdi::ReadBmpHeaders(Bytes(full.begin(), full.begin() + 53), &fh, &ih));
    EXPECT_TRUE(vmk::gdi::ReadBmpHeaders(Bytes(full.begin(), full.begin() + 54), &fh, &ih));
    Bytes wrong = full;
    wrong[1] = 'A';
    EXPECT_FALSE(vmk::gdi::ReadBmpHeaders(wrong, &fh, &ih));
}

} // namespace
