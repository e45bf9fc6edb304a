// The checked BMP reader: the depths it reads (through LoadImage and
// GetDIBits, in both row orders), one test per kind of broken header, a fuzz
// run over cut and damaged files, and bitmaps stretched into a memory bitmap.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gdi/bmp_reader.h"
#include "gdi/wingdi.h"
#include "machine/testing.h"
#include "ui/winuser.h"
#include "win32/windows.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Copies v's bytes in host order with no bounds check; the caller must keep at + sizeof v within
// b.
template <typename T> void Put(Bytes& b, size_t at, T v) {
    std::memcpy(b.data() + at, &v, sizeof v);
}

// A file of w x h pixels, bits per pixel, the colour table given (for up to
// 8 bits) and the rows as given (file order), each padded to 4 bytes.
Bytes MakeBmp(int32_t w, int32_t h, uint16_t bits, const std::vector<RGBQUAD>& colors,
              const std::vector<Bytes>& rows) {
    const size_t stride = ((static_cast<size_t>(w) * bits + 31) / 32) * 4;
    // 14 bytes of file header, 40 of info header, then 4 per colour, so five colours put the
    // pixels at 74.
    const size_t off = 54 + colors.size() * 4;
    Bytes b(off + stride * rows.size(), 0);
    b[0] = 'B';
    b[1] = 'M';
    // Offsets: 2 is the file size, 10 the pixel offset, 14 the header size, 18 the width, 22 the
    // height, 26 the planes, 28 the bits and 46 the colours used. Compression at 30 stays zero,
    // which is BI_RGB.
    Put<uint32_t>(b, 2, static_cast<uint32_t>(b.size()));
    Put<uint32_t>(b, 10, static_cast<uint32_t>(off));
    Put<uint32_t>(b, 14, 40);
    Put<int32_t>(b, 18, w);
    Put<int32_t>(b, 22, h);
    Put<uint16_t>(b, 26, 1);
    Put<uint16_t>(b, 28, bits);
    Put<uint32_t>(b, 46, static_cast<uint32_t>(colors.size()));
    if (!colors.empty()) std::memcpy(b.data() + 54, colors.data(), colors.size() * 4);
    // Rows are copied as given; bytes a row leaves short stay zero as padding.
    for (size_t r = 0; r < rows.size(); ++r)
        std::memcpy(b.data() + off + r * stride, rows[r].data(), rows[r].size());
    return b;
}

// A 3 x 2 picture in each depth: top row red, green, blue; bottom row white, black, white.
Bytes Pictures(uint16_t bits, bool topDown) {
    // RGBQUAD is blue, green, red, reserved, so red is {0, 0, 255, 0}.
    const RGBQUAD red{0, 0, 255, 0}, green{0, 255, 0, 0}, blue{255, 0, 0, 0}, white{255, 255, 255, 0},
        black{0, 0, 0, 0};
    Bytes top, bottom;
    std::vector<RGBQUAD> colors;
    switch (bits) {
    case 1: // two colours: the top row black, white, black
        colors = {white, black};
        // With the table white, black, the bits 101 give black, white, black and 010 give white,
        // black, white.
        top = {0xA0};
        bottom = {0x40};
        break;
    case 4:
        colors = {white, black, red, green, blue};
        // High nibble first: 0x23, 0x40 are indices 2, 3, 4 (red, green, blue), and 0x01, 0x00 are
        // 0, 1, 0.
        top = {0x23, 0x40};
        bottom = {0x01, 0x00};
        break;
    case 8:
        colors = {white, black, red, green, blue};
        top = {2, 3, 4};
        bottom = {0, 1, 0};
        break;
    default:
        // Each pixel is blue, green, red: 0, 0, 255 is red.
        top = {0, 0, 255, 0, 255, 0, 255, 0, 0};
        bottom = {255, 255, 255, 0, 0, 0, 255, 255, 255};
        break;
    }
    // A bottom-up file stores the bottom row first; a negative height stores the top row first.
    return topDown ? MakeBmp(3, -2, bits, colors, {top, bottom}) : MakeBmp(3, 2, bits, colors, {bottom, top});
}

class BmpTest : public vmk::testing::MachineTest {
protected:
    // Writes the bytes under the machine's C:\Temp and returns the machine-side path, widened one
    // char at a time, which holds only for ASCII names.
    std::u16string Write(const Bytes& b, const std::string& name = "pic.bmp") {
        const auto path = MachinePath("C:\\Temp\\" + name);
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
        const std::string w = "C:\\Temp\\" + name;
        return std::u16string(w.begin(), w.end());
    }
    HBITMAP Load(const std::u16string& path) {
        return static_cast<HBITMAP>(
            LoadImageW(nullptr, path.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION));
    }
};

TEST_F(BmpTest, EveryDepthReadsInItsOwnFormatInEitherRowOrder) {
    HDC screen = CreateDCW(u"DISPLAY", nullptr, nullptr, nullptr);
    for (uint16_t bits : {1, 4, 8, 24}) {
        for (bool topDown : {false, true}) {
            SCOPED_TRACE(std::to_string(bits) + (topDown ? " bits, top down" : " bits, bottom up"));
            HBITMAP bmp = Load(Write(Pictures(bits, topDown)));
            ASSERT_NE(bmp, nullptr);
            BITMAP bm{};
            ASSERT_EQ(GetObjectW(bmp, sizeof bm, &bm), static_cast<int>(sizeof bm));
            EXPECT_EQ(bm.bmWidth, 3);
            EXPECT_EQ(bm.bmHeight, 2);
            EXPECT_EQ(bm.bmBitsPixel, bits);
            EXPECT_EQ(bm.bmWidthBytes, 4 * ((3 * bits + 31) / 32));

            // The format first, then the rows bottom up with the colour table.
            std::vector<BYTE> info(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD));
            auto* bi = reinterpret_cast<BITMAPINFO*>(info.data());
            bi->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
            // With null bits, GetDIBits fills in the format: the bitmap's own depth, a positive
            // (bottom-up) height and biSizeImage, used to size px.
            ASSERT_EQ(GetDIBits(screen, bmp, 0, 2, nullptr, bi, DIB_RGB_COLORS), 2);
            EXPECT_EQ(bi->bmiHeader.biBitCount, bits);
            EXPECT_EQ(bi->bmiHeader.biHeight, 2);
            std::vector<BYTE> px(bi->bmiHeader.biSizeImage);
            // Rows come back bottom up, so row 0 is the picture's bottom row.
            ASSERT_EQ(GetDIBits(screen, bmp, 0, 2, px.data(), bi, DIB_RGB_COLORS), 2);
            // The bottom row's middle pixel is black, the top row's first is red
            // (black for the two-colour picture): read them as colours.
            auto colour = [&](int row, int x) -> COLORREF {
                const BYTE* p = px.data() + row * bm.bmWidthBytes;
                if (bits == 24) return RGB(p[x * 3 + 2], p[x * 3 + 1], p[x * 3]);
                const int index = bits == 8   ? p[x]
                                  : bits == 4 ? (p[x / 2] >> (x % 2 ? 0 : 4)) & 15
                                              : (p[x / 8] >> (7 - x % 8)) & 1;
                const RGBQUAD q = bi->bmiColors[index];
                return RGB(q.rgbRed, q.rgbGreen, q.rgbBlue);
            };
            // Every depth has black in the bottom row's middle. The top row is red, green, blue,
            // except in the two-colour picture, whose top row is black, white, black.
            EXPECT_EQ(colour(0, 1), RGB(0, 0, 0));
            EXPECT_EQ(colour(1, 0), bits == 1 ? RGB(0, 0, 0) : RGB(255, 0, 0));
            EXPECT_EQ(colour(1, 2), bits == 1 ? RGB(0, 0, 0) : RGB(0, 0, 255));
            // Counted from the top, the rows swap.
            bi->bmiHeader.biHeight = -2;
            ASSERT_EQ(GetDIBits(screen, bmp, 0, 2, px.data(), bi, DIB_RGB_COLORS), 2);
            EXPECT_EQ(colour(1, 1), RGB(0, 0, 0));
            // Another depth is not converted.
            bi->bmiHeader.biBitCount = bits == 24 ? 8 : 24;
            EXPECT_EQ(GetDIBits(screen, bmp, 0, 2, px.data(), bi, DIB_RGB_COLORS), 0);
            EXPECT_TRUE(DeleteObject(bmp));
        }
    }
    DeleteDC(screen);
}

// Each case damages a valid 8-bit bottom-up file in one way. ParseBmp must refuse it with a reason
// and no pixels, and LoadImage must return null with ERROR_INVALID_DATA.
TEST_F(BmpTest, EachBrokenHeaderIsRefusedBeforeAnyPixelIsRead) {
    const Bytes good = Pictures(8, false);
    struct Case {
        const char* what;
        std::function<void(Bytes&)> damage;
    };
    const Case cases[] = {
        {"shorter than the headers", [](Bytes& b) { b.resize(53); }},
        {"no signature", [](Bytes& b) { b[0] = 'P'; }},
        {"a core header", [](Bytes& b) { Put<uint32_t>(b, 14, 12); }},
        {"an info header past the end",
         [](Bytes& b) {
             // The header claims 124 bytes but the file stops at 100, before the header's end.
             Put<uint32_t>(b, 14, 124);
             b.resize(100);
         }},
        {"no width", [](Bytes& b) { Put<int32_t>(b, 18, 0); }},
        {"a negative width", [](Bytes& b) { Put<int32_t>(b, 18, -3); }},
        {"no height", [](Bytes& b) { Put<int32_t>(b, 22, 0); }},
        {"too wide", [](Bytes& b) { Put<int32_t>(b, 18, 32769); }},
        {"too tall upside down", [](Bytes& b) { Put<int32_t>(b, 22, -32769); }},
        {"two planes", [](Bytes& b) { Put<uint16_t>(b, 26, 2); }},
        {"16 bits", [](Bytes& b) { Put<uint16_t>(b, 28, 16); }},
        {"32 bits", [](Bytes& b) { Put<uint16_t>(b, 28, 32); }},
        {"run-length coded", [](Bytes& b) { Put<uint32_t>(b, 30, 1); }},
        {"more colours than the depth has",
         [](Bytes& b) {
             // One bit allows two colours; three are claimed.
             Put<uint16_t>(b, 28, 1);
             Put<uint32_t>(b, 46, 3);
         }},
        {"the colour table over the pixels", [](Bytes& b) { Put<uint32_t>(b, 10, 60); }},
        {"pixels one byte short", [](Bytes& b) { b.pop_back(); }},
        {"pixels beyond the end", [](Bytes& b) { Put<uint32_t>(b, 10, 1u << 30); }},
        {"more pixels than the limit",
         [](Bytes& b) {
             // Each side is one below the 32769 of the "too wide" case; the case rests on their
             // product.
             Put<int32_t>(b, 18, 32768);
             Put<int32_t>(b, 22, 32768);
         }},
    };
    for (const Case& c : cases) {
        Bytes b = good;
        c.damage(b);
        vmk::gdi::Dib dib;
        std::string why;
        EXPECT_FALSE(vmk::gdi::ParseBmp(b, &dib, &why)) << c.what;
        EXPECT_FALSE(why.empty()) << c.what;
        EXPECT_TRUE(dib.bits.empty()) << c.what;
        // Cleared so the code checked next comes from this load.
        SetLastError(0);
        EXPECT_EQ(Load(Write(b)), nullptr) << c.what;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA)) << c.what;
    }
    // A later info header and an unused colour count are fine.
    Bytes v5 = MakeBmp(3, 2, 24, {}, {Bytes(12), Bytes(12)});
    // A 124-byte header needs 84 bytes more after the first 40, so the pixel offset and file size
    // move by 84. Two 24-bit rows of 3 pixels, padded to 12 bytes each, give the 24 pixel bytes.
    Put<uint32_t>(v5, 14, 124);
    v5.insert(v5.begin() + 54, 84, 0);
    Put<uint32_t>(v5, 10, 54 + 84);
    Put<uint32_t>(v5, 2, static_cast<uint32_t>(v5.size()));
    vmk::gdi::Dib dib;
    EXPECT_TRUE(vmk::gdi::ParseBmp(v5, &dib, nullptr));
    EXPECT_EQ(dib.bits.size(), 24u);
    // No file at all.
    SetLastError(0);
    // A missing file fails too, but not as bad data.
    EXPECT_EQ(Load(u"C:\\Temp\\none.bmp"), nullptr);
    EXPECT_NE(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
}

TEST_F(BmpTest, CutAndDamagedFilesNeverReadOutsideThemselves) {
    // A fixed seed makes any failing round repeat. The 4-bit file is the top-down one, so both row
    // orders are damaged.
    std::mt19937 rng(731);
    for (uint16_t bits : {1, 4, 8, 24}) {
        const Bytes good = Pictures(bits, bits == 4);
        for (int round = 0; round < 300; ++round) {
            Bytes b = good;
            // Every third round cuts the file to a random shorter length, possibly zero.
            if (round % 3 == 0) b.resize(std::uniform_int_distribution<size_t>(0, b.size() - 1)(rng));
            // Overwrites 1 to 4 random bytes. The empty check keeps a file cut to nothing from
            // asking for a range ending below zero.
            for (int k = 0; k < 1 + round % 4 && !b.empty(); ++k)
                b[std::uniform_int_distribution<size_t>(0, b.size() - 1)(rng)] =
                    static_cast<uint8_t>(std::uniform_int_distribution<int>(0, 255)(rng));
            vmk::gdi::Dib dib;
            if (vmk::gdi::ParseBmp(b, &dib, nullptr)) {
                // Whatever is accepted is consistent: pixel bytes are stride times height, and the
                // table holds at most 2^bits colours (none for 24 bits).
                EXPECT_EQ(dib.bits.size(), dib.Stride() * static_cast<size_t>(dib.Height()));
                EXPECT_LE(dib.colors.size(), dib.header.biBitCount <= 8 ? 1u << dib.header.biBitCount : 0u);
            }
        }
    }
}

TEST_F(BmpTest, StretchedDibsAndFramesPaintIntoABitmap) {
    HDC screen = CreateDCW(u"DISPLAY", nullptr, nullptr, nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP target = CreateCompatibleBitmap(screen, 8, 6);
    // A memory DC over an 8 x 6 bitmap, whitened, so every pixel painted afterwards can be checked
    // against white.
    HGDIOBJ old = SelectObject(dc, target);
    PatBlt(dc, 0, 0, 8, 6, WHITENESS);
    // The two-colour picture, 3 x 2, stretched to 6 x 4 at (1, 1): each pixel twice.
    vmk::gdi::Dib dib;
    ASSERT_TRUE(vmk::gdi::ParseBmp(Pictures(1, false), &dib, nullptr));
    std::vector<BYTE> info(sizeof(BITMAPINFOHEADER) + 2 * sizeof(RGBQUAD));
    auto* bi = reinterpret_cast<BITMAPINFO*>(info.data());
    bi->bmiHeader = dib.header;
    std::memcpy(bi->bmiColors, dib.colors.data(), 2 * sizeof(RGBQUAD));
    // Returns 2, the DIB's height. Each source pixel becomes a 2 x 2 block starting at (1, 1): the
    // top row black, white, black fills rows 1 and 2, and the bottom row fills rows 3 and 4.
    EXPECT_EQ(StretchDIBits(dc, 1, 1, 6, 4, 0, 0, 3, 2, dib.bits.data(), bi, DIB_RGB_COLORS, SRCCOPY), 2);
    const COLORREF B = RGB(0, 0, 0), W = RGB(255, 255, 255);
    const COLORREF expect[6][8] = {{W, W, W, W, W, W, W, W}, {W, B, B, W, W, B, B, W},
                                   {W, B, B, W, W, B, B, W}, {W, W, W, B, B, W, W, W},
                                   {W, W, W, B, B, W, W, W}, {W, W, W, W, W, W, W, W}};
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(GetPixel(dc, x, y), expect[y][x]) << x << "," << y;
    // A source outside the DIB draws nothing.
    EXPECT_EQ(StretchDIBits(dc, 0, 0, 2, 2, 2, 0, 2, 2, dib.bits.data(), bi, DIB_RGB_COLORS, SRCCOPY), 0);

    PatBlt(dc, 0, 0, 8, 6, WHITENESS);
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    const RECT r{1, 1, 5, 4};
    // Corners (1, 1) and (4, 3) take the frame; the inside (2, 2) and the point just past the
    // rectangle, (5, 4), stay white.
    EXPECT_EQ(FrameRect(dc, &r, red), 1);
    EXPECT_EQ(GetPixel(dc, 1, 1), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(dc, 4, 3), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(dc, 2, 2), W);
    EXPECT_EQ(GetPixel(dc, 5, 4), W);
    // The memory DC started in BLACKONWHITE, which the first set returns.
    EXPECT_EQ(SetStretchBltMode(dc, HALFTONE), BLACKONWHITE);
    EXPECT_EQ(GetStretchBltMode(dc), HALFTONE);
    // The original bitmap goes back in before the target is deleted.
    SelectObject(dc, old);
    DeleteObject(red);
    DeleteObject(target);
    DeleteDC(dc);
    DeleteDC(screen);
}

} // namespace
