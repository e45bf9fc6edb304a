// The watermark dialog's preview button, as the recording GDI sees it: the
// text preview's font, colour and point; the bitmap preview's placement per
// layout, its tone and the checked reading of its file.
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "dialog_fixture.h"
#include "gdi/recording.h"
#include "watermark_dlg.h"

using namespace ui_test;
namespace drv = vmk::ui::driver;
using Op = vmk::gdi::DrawnOp;

namespace {

constexpr const char* kPicture = "C:\\pics\\mark.bmp";

// A bottom-up BMP of w x h pixels: 24 bits (rows of blue, green, red) or 8
// bits with a grey palette; pixel bytes count up.
std::string Bmp(int w, int h, int bits) {
    const int colors = bits == 8 ? 256 : 0;
    const int stride = ((w * bits + 31) / 32) * 4;
    const int offset = 14 + 40 + colors * 4;
    std::string f(static_cast<size_t>(offset + stride * h), '\0');
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&f[at], &v, 4); };
    auto put16 = [&](size_t at, uint16_t v) { std::memcpy(&f[at], &v, 2); };
    f[0] = 'B', f[1] = 'M';
    put32(2, static_cast<uint32_t>(f.size()));
    put32(10, static_cast<uint32_t>(offset));
    put32(14, 40);
    put32(18, static_cast<uint32_t>(w));
    put32(22, static_cast<uint32_t>(h));
    put16(26, 1);
    put16(28, static_cast<uint16_t>(bits));
    put32(46, static_cast<uint32_t>(colors));
    for (int i = 0; i < colors; ++i) f[54 + 4 * i] = f[55 + 4 * i] = f[56 + 4 * i] = static_cast<char>(i);
    for (size_t i = static_cast<size_t>(offset); i < f.size(); ++i) f[i] = static_cast<char>(i * 7);
    return f;
}

class PreviewTest : public DialogTest {
protected:
    void WritePicture(const std::string& bytes) {
        const auto path = MachinePath(kPicture);
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }
    // Opens dialog 129, lets the step read the preview, cancels.
    void WithDialog(const std::function<void(HWND dialog, HWND preview, int cw, int ch)>& step) {
        Script script({[&] {
            HWND d = FrontWindow("Watermark");
            HWND preview = GetDlgItem(d, IDC_WM_PREVIEW);
            RECT rc{};
            GetClientRect(preview, &rc);
            step(d, preview, rc.right, rc.bottom);
            ASSERT_TRUE(drv::Click(d, "取消"));
        }});
        RunMarkDialog(IDD_WATERMARK, &WaterMarkDlgProc, &param);
    }
    // The preview as the dialog paints it now.
    static std::vector<Op> Paint(HWND dialog, HWND preview) {
        InvalidateRect(dialog, nullptr, TRUE);
        drv::ReadControls(dialog); // paints what is pending
        return vmk::gdi::DrawnInto(preview);
    }
    static std::vector<Op> Of(const std::vector<Op>& ops, Op::Kind kind) {
        std::vector<Op> out;
        for (const Op& op : ops)
            if (op.kind == kind) out.push_back(op);
        return out;
    }
};

TEST_F(PreviewTest, TheTextPreviewDrawsTheTextInItsFontAtTheOffsetPoint) {
    oem.wm.type = 0;
    lstrcpynW(oem.wm.text, u"Secret", CCH_MARKTEXT);
    lstrcpynW(oem.wm.fontname, u"Courier New", CCH_MARKFONTNAME);
    struct Case {
        SHORT size, angle, x, y;
        BYTE bold, italic, underline;
        LONG height, width, weight;
    } const cases[] = {
        {72, 55, 0, 0, 0, 0, 0, 15, 7, FW_NORMAL}, // the height and width of a 72-point font: 15 x 7
        {5, 0, 10, 20, 1, 1, 1, 9, 5, FW_BOLD},    // below 10 and 20 points: 1 + 8 and 1 + 4
        {150, 359, -100, -50, 0, 0, 0, 23, 11, FW_NORMAL},
    };
    oem.wm.fontcolor = RGB(0, 0, 128);
    oem.wm.intensity = 100; // no tone
    WithDialog([&](HWND d, HWND preview, int cw, int ch) {
        for (const Case& c : cases) {
            oem.wm.fontsize = c.size, oem.wm.angle = c.angle, oem.wm.xoffset = c.x, oem.wm.yoffset = c.y;
            oem.wm.bold = c.bold, oem.wm.italic = c.italic, oem.wm.underline = c.underline;
            const auto ops = Paint(d, preview);
            ASSERT_EQ(ops.size(), 3u) << c.size;
            EXPECT_EQ(ops[0].kind, Op::Kind::Fill);
            EXPECT_EQ(ops[0].color, RGB(255, 255, 255));
            EXPECT_EQ(ops[0].rect.right, cw);
            const Op& t = ops[1];
            ASSERT_EQ(t.kind, Op::Kind::Text);
            EXPECT_EQ(t.text, u"Secret");
            EXPECT_EQ(t.font.lfHeight, c.height) << c.size;
            EXPECT_EQ(t.font.lfWidth, c.width) << c.size;
            EXPECT_EQ(t.font.lfEscapement, c.angle * 10);
            EXPECT_EQ(t.font.lfWeight, c.weight);
            EXPECT_EQ(t.font.lfItalic, c.italic);
            EXPECT_EQ(t.font.lfUnderline, c.underline);
            EXPECT_EQ(Text(t.font.lfFaceName), u"Courier New");
            EXPECT_EQ(t.align & TA_CENTER, static_cast<UINT>(TA_CENTER));
            EXPECT_EQ(t.color, RGB(0, 0, 128));
            EXPECT_EQ(t.bkMode, TRANSPARENT);
            // The rectangle one pixel larger each side: centre (cw / 2, ch / 2) for even sides.
            EXPECT_EQ(t.at.x, c.x - 1 + (cw + 2) / 2) << c.size;
            EXPECT_EQ(t.at.y, -1 + (ch + 2) / 2 - c.y) << c.size; // a positive yoffset moves it up
            EXPECT_EQ(ops[2].kind, Op::Kind::Frame);
            EXPECT_EQ(ops[2].color, RGB(0, 0, 0));
        }
        // Below full intensity the colour is lightened.
        oem.wm.intensity = 20;
        const auto toned = Of(Paint(d, preview), Op::Kind::Text);
        ASSERT_EQ(toned.size(), 1u);
        EXPECT_GT(GetRValue(toned[0].color), 0);
        EXPECT_GT(GetBValue(toned[0].color), 128);
    });
}

TEST_F(PreviewTest, TheBitmapIsPlacedByItsLayout) {
    WritePicture(Bmp(600, 1200, 8)); // a thirtieth: 20 x 40
    oem.wm.type = 1;
    lstrcpynW(oem.wm.file, u"C:\\pics\\mark.bmp", CCH_MARKFILE);
    oem.wm.intensity = 50;
    WithDialog([&](HWND d, HWND preview, int cw, int ch) {
        auto placed = [&] {
            const auto dibs = Of(Paint(d, preview), Op::Kind::StretchDib);
            return dibs;
        };
        // Fit to paper, and zoom at 100: the whole field.
        for (auto [format, size] : {std::pair<BYTE, SHORT>{1, 0}, {3, 100}}) {
            oem.wm.format = format, oem.wm.imagesize = size;
            const auto dibs = placed();
            ASSERT_EQ(dibs.size(), 1u) << int(format);
            EXPECT_EQ(dibs[0].rect.left, 0);
            EXPECT_EQ(dibs[0].rect.top, 0);
            EXPECT_EQ(dibs[0].rect.right, cw);
            EXPECT_EQ(dibs[0].rect.bottom, ch);
            EXPECT_EQ(dibs[0].source.right, 600);
            EXPECT_EQ(dibs[0].source.bottom, 1200);
            EXPECT_EQ(dibs[0].stretchMode, HALFTONE);
        }
        // Actual size: a thirtieth, centred, moved by the offsets (a positive y down).
        const int tw = 20, th = 40;
        oem.wm.format = 0, oem.wm.xoffset = 30, oem.wm.yoffset = -30;
        auto dibs = placed();
        ASSERT_EQ(dibs.size(), 1u);
        EXPECT_EQ(dibs[0].rect.left, (cw - tw) / 2 + 30 * ((cw - tw) / 6) / 30);
        EXPECT_EQ(dibs[0].rect.top, (ch - th) / 2 - 30 * ((ch - th) / 6) / 30);
        EXPECT_EQ(dibs[0].rect.right - dibs[0].rect.left, tw);
        EXPECT_EQ(dibs[0].rect.bottom - dibs[0].rect.top, th);
        // Zoom: grown by a third of the room per 30, shrunk by a third of itself.
        oem.wm.format = 3, oem.wm.imagesize = 30, oem.wm.xoffset = 0, oem.wm.yoffset = 60;
        dibs = placed();
        ASSERT_EQ(dibs.size(), 1u);
        const int dw = tw + (cw - tw) / 3, dh = th + (ch - th) / 3;
        EXPECT_EQ(dibs[0].rect.right - dibs[0].rect.left, dw);
        EXPECT_EQ(dibs[0].rect.bottom - dibs[0].rect.top, dh);
        EXPECT_EQ(dibs[0].rect.left, (cw - dw) / 2);
        EXPECT_EQ(dibs[0].rect.top, (ch - dh) / 2 + 60 * ((ch - dh) / 6) / 30);
        oem.wm.imagesize = -30, oem.wm.yoffset = 0;
        dibs = placed();
        ASSERT_EQ(dibs.size(), 1u);
        EXPECT_EQ(dibs[0].rect.right - dibs[0].rect.left, 14); // 20 + 6 x -30 / 30
        EXPECT_EQ(dibs[0].rect.bottom - dibs[0].rect.top, 27); // 40 + 13 x -30 / 30
        EXPECT_EQ(dibs[0].rect.left, (cw - 14) / 2);
        // Tile: rows of 40 from the top, tiles of 20 from the left, the last one narrowed.
        oem.wm.format = 2;
        dibs = placed();
        const int rows = (ch + th - 1) / th, perRow = (cw + tw - 1) / tw;
        ASSERT_EQ(dibs.size(), static_cast<size_t>(rows * perRow));
        EXPECT_EQ(dibs[0].rect.left, 0);
        EXPECT_EQ(dibs[0].rect.top, 0);
        EXPECT_EQ(dibs[1].rect.left, tw);
        EXPECT_EQ(dibs[perRow].rect.top, th);
        const Op& last = dibs.back();
        EXPECT_EQ(last.rect.right, cw);
        EXPECT_EQ(last.rect.right - last.rect.left, cw % tw ? cw % tw : tw);
        EXPECT_EQ(last.rect.top, (rows - 1) * th);
        EXPECT_EQ(last.rect.bottom - last.rect.top, th);
    });
}

TEST_F(PreviewTest, TheIntensityTonesThePixelsOrThePalette) {
    const std::string file24 = Bmp(30, 30, 24), file8 = Bmp(30, 30, 8);
    oem.wm.type = 1;
    oem.wm.format = 1;
    lstrcpynW(oem.wm.file, u"C:\\pics\\mark.bmp", CCH_MARKFILE);
    auto pixels = [](const std::string& f) {
        uint32_t offset = 0;
        std::memcpy(&offset, f.data() + 10, 4);
        return std::vector<uint8_t>(f.begin() + offset, f.end());
    };
    struct Case {
        const std::string* file;
        SHORT intensity;
        bool pixelsKept, paletteKept;
    } const cases[] = {
        {&file24, 50, true, true}, // 2 x (50 - 50): no change
        {&file24, 10, false, true},
        {&file8, 50, true, true},
        {&file8, 90, true, false}, // 8 bits: the palette is toned, the indexes stay
    };
    for (const Case& c : cases) {
        WritePicture(*c.file);
        oem.wm.intensity = c.intensity;
        WithDialog([&](HWND d, HWND preview, int, int) {
            const auto dibs = Of(Paint(d, preview), Op::Kind::StretchDib);
            ASSERT_EQ(dibs.size(), 1u);
            EXPECT_EQ(dibs[0].bits == pixels(*c.file), c.pixelsKept) << c.intensity;
            bool paletteKept = true;
            for (size_t i = 0; i < dibs[0].colors.size(); ++i)
                paletteKept = paletteKept && dibs[0].colors[i].rgbRed == i && dibs[0].colors[i].rgbBlue == i;
            EXPECT_EQ(paletteKept, c.paletteKept) << c.intensity;
        });
    }
}

TEST_F(PreviewTest, AFileThatCannotBeReadDrawsOnlyTheFieldAndTheFrame) {
    oem.wm.type = 1;
    oem.wm.format = 1;
    std::string cut = Bmp(100, 100, 24);
    cut.resize(cut.size() / 2); // the header claims more pixels than the file holds
    struct Case {
        const char16_t* path;
        const std::string* bytes;
    } const cases[] = {{u"C:\\pics\\none.bmp", nullptr}, {u"C:\\pics\\mark.bmp", &cut}};
    for (const Case& c : cases) {
        if (c.bytes) WritePicture(*c.bytes);
        lstrcpynW(oem.wm.file, c.path, CCH_MARKFILE);
        WithDialog([&](HWND d, HWND preview, int, int) {
            const auto ops = Paint(d, preview);
            ASSERT_EQ(ops.size(), 2u);
            EXPECT_EQ(ops[0].kind, Op::Kind::Fill);
            EXPECT_EQ(ops[1].kind, Op::Kind::Frame);
        });
    }
}

} // namespace
