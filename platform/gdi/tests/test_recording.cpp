// What an owner-drawn control's paint draws is recorded for the window: fills,
// frames, text with the selected font, alignment and colours, and stretched
// DIBs; the next paint replaces the record.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gdi/recording.h"
#include "gdi/wingdi.h"
#include "machine/testing.h"
#include "ui/automation.h"
#include "ui/resource.h"
#include "ui/winuser.h"
#include "win32/windows.h"

namespace {

using vmk::gdi::DrawnOp;

// Ids of the dialog template and its owner-drawn control. Registering the template as a static
// object makes it available before any test runs.
constexpr int kDialog = 7601, kPreview = 1294;
const vmk::ui::ResourceRegistration kTemplate(vmk::ui::DialogTemplate{
    .id = kDialog,
    .caption = "Preview",
    .cx = 200,
    .cy = 150,
    .controls = {vmk::ui::OwnerDrawButton(kPreview, "image", 10, 10, 110, 145)},
});

// Counts WM_DRAWITEM messages. The first paint draws one string and later paints another, so a
// test can tell which paint a record came from.
int g_paints = 0;

INT_PTR CALLBACK PreviewProc(HWND, UINT msg, WPARAM, LPARAM lp) {
    // Only WM_DRAWITEM draws. The proc returns TRUE for WM_INITDIALOG and FALSE for every other
    // message, leaving them to the dialog's default handling.
    if (msg != WM_DRAWITEM) return msg == WM_INITDIALOG;
    const auto* dis = reinterpret_cast<const DRAWITEMSTRUCT*>(lp);
    HDC dc = dis->hDC;
    ++g_paints;
    HBRUSH white = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    FillRect(dc, &dis->rcItem, white);
    LOGFONTW lf{};
    lf.lfHeight = 15;
    lf.lfWidth = 7;
    lf.lfEscapement = 550;
    lf.lfWeight = FW_BOLD;
    std::u16string face = u"Arial";
    // lf was zeroed, so copying the face without a terminator still leaves the name terminated.
    face.copy(lf.lfFaceName, face.size());
    HFONT font = CreateFontIndirectW(&lf);
    HGDIOBJ old = SelectObject(dc, font);
    // The alignment and font are put back after drawing, yet the record keeps the values that were
    // in effect when TextOutW ran.
    const UINT oldAlign = SetTextAlign(dc, TA_CENTER);
    SetTextColor(dc, RGB(214, 214, 214));
    SetBkMode(dc, TRANSPARENT);
    const std::u16string text = g_paints == 1 ? u"Confidential" : u"Again";
    TextOutW(dc, 80, 100, text.c_str(), static_cast<int>(text.size()));
    SetTextAlign(dc, oldAlign);
    SelectObject(dc, old);
    EXPECT_TRUE(DeleteObject(font));
    const int oldMode = SetStretchBltMode(dc, HALFTONE);
    BITMAPINFO bi{};
    // A 2 x 1 24-bit DIB: 6 bytes of pixels, padded to an 8-byte row.
    bi.bmiHeader = {sizeof(BITMAPINFOHEADER), 2, 1, 1, 24, BI_RGB};
    const BYTE bits[8] = {1, 2, 3, 4, 5, 6, 0, 0};
    StretchDIBits(dc, 5, 6, 20, 10, 0, 0, 2, 1, bits, &bi, DIB_RGB_COLORS, SRCCOPY);
    SetStretchBltMode(dc, oldMode);
    HBRUSH black = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    FrameRect(dc, &dis->rcItem, black);
    return TRUE;
}

class RecordingTest : public vmk::testing::MachineTest {};

TEST_F(RecordingTest, AnOwnerDrawnPaintIsReadBackInOrder) {
    g_paints = 0;
    HWND dlg = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(kDialog), nullptr, PreviewProc, 0);
    ASSERT_NE(dlg, nullptr);
    ShowWindow(dlg, SW_SHOW);
    vmk::ui::driver::PumpMessages();
    HWND preview = GetDlgItem(dlg, kPreview);
    ASSERT_EQ(g_paints, 1);
    // The record holds four ops in draw order: fill, text, stretched DIB, frame. Selecting objects
    // and setting modes add no op of their own.
    const std::vector<DrawnOp> ops = vmk::gdi::DrawnInto(preview);
    ASSERT_EQ(ops.size(), 4u);
    RECT client{};
    GetClientRect(preview, &client);
    EXPECT_EQ(client.right, 165); // 110 dialog units

    EXPECT_EQ(ops[0].kind, DrawnOp::Kind::Fill);
    EXPECT_EQ(ops[0].rect.right, client.right);
    EXPECT_EQ(ops[0].color, RGB(255, 255, 255));

    EXPECT_EQ(ops[1].kind, DrawnOp::Kind::Text);
    EXPECT_EQ(ops[1].text, u"Confidential");
    EXPECT_EQ(ops[1].at.x, 80);
    EXPECT_EQ(ops[1].at.y, 100);
    EXPECT_EQ(ops[1].align, static_cast<UINT>(TA_CENTER));
    EXPECT_EQ(ops[1].font.lfHeight, 15);
    EXPECT_EQ(ops[1].font.lfWidth, 7);
    EXPECT_EQ(ops[1].font.lfEscapement, 550);
    EXPECT_EQ(ops[1].font.lfWeight, FW_BOLD);
    EXPECT_EQ(std::u16string(ops[1].font.lfFaceName), u"Arial");
    EXPECT_EQ(ops[1].color, RGB(214, 214, 214));
    EXPECT_EQ(ops[1].bkMode, TRANSPARENT);

    EXPECT_EQ(ops[2].kind, DrawnOp::Kind::StretchDib);
    EXPECT_EQ(ops[2].rect.left, 5);
    EXPECT_EQ(ops[2].rect.top, 6);
    EXPECT_EQ(ops[2].rect.right, 25);
    // The destination is stored as a rectangle: origin (5, 6) plus size 20 x 10 gives right 25 and
    // bottom 16.
    EXPECT_EQ(ops[2].rect.bottom, 16);
    EXPECT_EQ(ops[2].source.right, 2);
    EXPECT_EQ(ops[2].stretchMode, HALFTONE);
    EXPECT_EQ(ops[2].header.biWidth, 2);
    EXPECT_EQ(ops[2].bits, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 0, 0}));

    EXPECT_EQ(ops[3].kind, DrawnOp::Kind::Frame);
    EXPECT_EQ(ops[3].color, RGB(0, 0, 0));

    // A second paint replaces the record; the mode was put back.
    InvalidateRect(dlg, nullptr, TRUE);
    vmk::ui::driver::PumpMessages();
    ASSERT_EQ(g_paints, 2);
    const std::vector<DrawnOp> again = vmk::gdi::DrawnInto(preview);
    ASSERT_EQ(again.size(), 4u);
    EXPECT_EQ(again[1].text, u"Again");
    // The dialog's own window has no record; the ops belong to the control whose DC was painted.
    EXPECT_TRUE(vmk::gdi::DrawnInto(dlg).empty());
    DestroyWindow(dlg);
}

} // namespace
