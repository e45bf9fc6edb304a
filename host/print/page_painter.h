// A page image fitted onto the device page and drawn into the universal
// driver's band or page surfaces as its BitBlt (pictures) and TextOut (text)
// would draw it, reading the image's rows as the bands go down the page.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "print/page_image.h"

namespace vmk::print {

// A surface as the universal driver hands it to the hooks, white when a band
// begins (the plug-in whitens each band once it has taken it).
struct SurfaceBits {
    uint8_t* bits = nullptr;
    uint32_t cx = 0, cy = 0;
    size_t stride = 0;
    bool rgb = false; // 24-bit R,G,B; else 1 bit a pixel, 1 = white
};

// Bytes to put into a surface: runs of (offset, length) with their bytes,
// copied in (kCopy) or, as 1-bit ink, cleared from it (kClear).
struct Layer {
    enum class Mode { kCopy, kClear };
    Mode mode = Mode::kCopy;
    std::vector<std::pair<uint32_t, uint32_t>> runs;
    std::vector<uint8_t> bytes; // the runs' bytes, one after the other

    void Clear(Mode m);
    void ApplyTo(uint8_t* bits) const;
    // Adds bytes at an offset, joined to the last run when they follow it.
    void Add(uint32_t offset, const uint8_t* data, uint32_t length);
    // Adds one ink bit (kClear) at a byte offset.
    void AddInk(uint32_t offset, uint8_t mask);
    // The bytes where `now` differs from `before`, as copied runs; runs
    // closer than a few bytes are joined (the bytes between are the same).
    static Layer Difference(std::span<const uint8_t> before, std::span<const uint8_t> now);
};

// Dark neutral pixels (all channels below 96, spread below 32) are the page's
// text, drawn through TextOut; the rest is drawn through BitBlt.
bool IsTextPixel(const uint8_t* rgb);

class PagePainter {
public:
    // Fits the image onto a page of pageW x pageH pixels: centred, aspect
    // kept, nearest pixel.
    PagePainter(PageRows& image, uint32_t pageW, uint32_t pageH);

    // The page rows that the next Draw calls fill begin at row0; wide: band
    // (x, y) is page (x, row0 + y), tall: page (W - 1 - y, row0 + x).
    void SetBand(int64_t row0, bool tall);
    // BitBlt's drawing (text false): the band's pixels that are not text;
    // TextOut's (text true): the text pixels. White pixels are left as the
    // surface has them. False when the image cannot be read (Error()).
    bool Draw(const SurfaceBits& surface, bool text);
    const std::string& Error() const { return error_; }

private:
    // A page row: page pixel x in [x0_, x1_) is the source pixel x - dx of
    // data; data is null for a row outside the image.
    struct Row {
        const uint8_t* data = nullptr;
        int64_t dx = 0;
    };
    bool FetchRow(int64_t py, Row* row);
    // The page row's bits at page positions (1 = black), zero outside the image.
    const uint8_t* PageBits(const Row& row);
    bool DrawBits(const SurfaceBits& s, bool text);
    bool DrawRgb(const SurfaceBits& s, bool text);

    PageRows& image_;
    uint32_t pageW_, pageH_;
    std::vector<int32_t> colMap_, rowMap_; // page -> image, -1 outside
    uint32_t x0_ = 0, x1_ = 0;             // the page columns the image covers
    bool identity_ = false;                // colMap_[x] == x - dx_ over [x0_, x1_)
    int64_t dx_ = 0;
    int64_t row0_ = 0;
    bool tall_ = false;
    std::vector<uint8_t> gathered_, pageBits_;
    int64_t gatheredRow_ = -1;
    // BitBlt's pass also finds the text, which TextOut then puts in place.
    Layer text_;
    const uint8_t* textFor_ = nullptr;
    std::string error_;
};

} // namespace vmk::print
