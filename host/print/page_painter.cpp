// Drawing a page image into band and page surfaces: the image rows mapped
// onto page rows, white skipped a word at a time, text found in BitBlt's pass
// and put in place by TextOut's.
#include "print/page_painter.h"

#include <algorithm>
#include <cstring>

#include "shared/dither.h"

namespace vmk::print {

namespace {

// Only exact 255,255,255 counts as white and is skipped; a pixel such as 254,255,255 is still
// drawn.
inline bool IsWhite(const uint8_t* p) {
    return p[0] == 0xFF && p[1] == 0xFF && p[2] == 0xFF;
}

// Eight R,G,B pixels all white.
inline bool EightWhite(const uint8_t* p) {
    // The 24 bytes are eight packed pixels, and the three words AND to all ones only when every
    // byte is 0xFF. memcpy reads them without alignment, but all 24 bytes must lie inside the row,
    // which DrawRgb ensures with its x + 8 <= xEnd test.
    uint64_t a, b, c;
    std::memcpy(&a, p, 8);
    std::memcpy(&b, p + 8, 8);
    std::memcpy(&c, p + 16, 8);
    return (a & b & c) == ~uint64_t{0};
}

// The weights 30, 59 and 11 sum to 100, so the result stays in 0..255: pure red 255,0,0 gives 76
// and white gives 255.
inline int Luminance(const uint8_t* p) {
    return (p[0] * 30 + p[1] * 59 + p[2] * 11) / 100;
}

} // namespace

// (40,40,50) has highest 50 and spread 10, so it is text. (80,20,20) has spread 60, so a dark red
// stays with the pictures. (100,100,100) is not below 96, so it is a picture.
bool IsTextPixel(const uint8_t* p) {
    const int hi = std::max({p[0], p[1], p[2]});
    const int lo = std::min({p[0], p[1], p[2]});
    return hi < 96 && hi - lo < 32;
}

// ---- Layer ------------------------------------------------------------------

void Layer::Clear(Mode m) {
    // clear() keeps the vectors' capacity, so a layer reused band after band does not reallocate.
    mode = m;
    runs.clear();
    bytes.clear();
}

// Runs and bytes are walked in step, so bytes must hold exactly the run lengths' sum in run order.
// Offsets count from the start of the surface bits, strides included, so the surface must have the
// geometry the layer was built for. In kClear a 1 bit in the layer is ink and turns the surface's
// white 1 bit to 0, while 0 bits leave it alone.
void Layer::ApplyTo(uint8_t* bits) const {
    const uint8_t* p = bytes.data();
    for (const auto& [off, len] : runs) {
        if (mode == Mode::kCopy) {
            std::memcpy(bits + off, p, len);
        } else {
            for (uint32_t i = 0; i < len; ++i) bits[off + i] = static_cast<uint8_t>(bits[off + i] & ~p[i]);
        }
        p += len;
    }
}

// A run ending where the new bytes begin grows: last run (30, 3) and offset 33 give (30, 6). A
// gap, or an offset behind the run, starts a new run, and overlaps are not merged.
void Layer::Add(uint32_t offset, const uint8_t* data, uint32_t length) {
    if (!runs.empty() && runs.back().first + runs.back().second == offset) {
        runs.back().second += length;
    } else {
        runs.emplace_back(offset, length);
    }
    bytes.insert(bytes.end(), data, data + length);
}

// When the last run ends at offset + 1, its last byte is this very offset and the bit is ORed into
// it, so ink pixels sharing a surface byte share a layer byte. Otherwise a fresh byte goes through
// Add, which may join it to a run ending at offset.
void Layer::AddInk(uint32_t offset, uint8_t mask) {
    if (!runs.empty() && runs.back().first + runs.back().second == offset + 1) {
        bytes.back() = static_cast<uint8_t>(bytes.back() | mask);
        return;
    }
    Add(offset, &mask, 1);
}

Layer Layer::Difference(std::span<const uint8_t> before, std::span<const uint8_t> now) {
    // Equal stretches shorter than kJoin between two differences are copied along rather than
    // starting a new run. Differences at 10 and 40 give one run (10, 31). At 10 and 50 the scan
    // from 11 stops at 42, so two runs result. Each new difference restarts the window.
    constexpr size_t kJoin = 32;
    Layer layer;
    // Only the common length is compared; bytes past the shorter span are never reported.
    const size_t n = std::min(before.size(), now.size());
    size_t i = 0;
    while (i < n) {
        if (before[i] == now[i]) {
            ++i;
            continue;
        }
        const size_t start = i;
        size_t end = i + 1; // one past the last differing byte
        for (size_t j = end; j < n && j - end < kJoin; ++j)
            if (before[j] != now[j]) end = j + 1;
        layer.runs.emplace_back(static_cast<uint32_t>(start), static_cast<uint32_t>(end - start));
        layer.bytes.insert(layer.bytes.end(), now.begin() + static_cast<ptrdiff_t>(start),
                           now.begin() + static_cast<ptrdiff_t>(end));
        i = end;
    }
    return layer;
}

// ---- PagePainter ------------------------------------------------------------

PagePainter::PagePainter(PageRows& image, uint32_t pageW, uint32_t pageH)
    : image_(image), pageW_(pageW), pageH_(pageH) {
    const uint32_t w = image.Width(), h = image.Height();
    // The smaller ratio makes both sides fit. An image 2000 x 1000 on a 4000 x 6000 page gives s =
    // 2, offX = 0 and offY = 2000, so page rows below 2000 and from 4000 on map to -1.
    const double s = std::min(double(pageW) / w, double(pageH) / h);
    const double offX = (pageW - w * s) / 2, offY = (pageH - h * s) / 2;
    colMap_.assign(pageW, -1);
    rowMap_.assign(pageH, -1);
    for (uint32_t x = 0; x < pageW; ++x) {
        // Sampling at the pixel centre picks the nearest source pixel: with s = 2, page x 0 and 1
        // give ix 0.25 and 0.75, both source column 0.
        const double ix = (x + 0.5 - offX) / s;
        if (ix >= 0 && ix < w) colMap_[x] = static_cast<int32_t>(ix);
    }
    for (uint32_t y = 0; y < pageH; ++y) {
        const double iy = (y + 0.5 - offY) / s;
        if (iy >= 0 && iy < h) rowMap_[y] = static_cast<int32_t>(iy);
    }
    // The image covers one run of columns; at scale 1 each is its own pixel.
    while (x0_ < pageW && colMap_[x0_] < 0) ++x0_;
    // ix grows with x, so the mapped columns form a single run from x0_ up to x1_.
    x1_ = x0_;
    while (x1_ < pageW && colMap_[x1_] >= 0) ++x1_;
    identity_ = x1_ > x0_;
    if (identity_) dx_ = int64_t(x0_) - colMap_[x0_];
    // identity_ holds when each mapped column is one source column past the one before, as at
    // scale 1. An image 3000 wide on a 4000 page whose height fits exactly gives offX 500,
    // colMap_[500] = 0 and dx_ = 500. Rows are then used in place and not gathered.
    for (uint32_t x = x0_; identity_ && x < x1_; ++x) identity_ = colMap_[x] == int64_t(x) - dx_;
    // One bit per page column, rounded up to whole bytes.
    pageBits_.assign((size_t(pageW) + 7) / 8, 0);
}

void PagePainter::SetBand(int64_t row0, bool tall) {
    // A band surface may reuse the same buffer, so the pointer alone would let a new band's
    // TextOut apply the previous band's collected text.
    row0_ = row0;
    tall_ = tall;
    textFor_ = nullptr;
}

bool PagePainter::FetchRow(int64_t py, Row* row) {
    *row = {};
    // True with null data means there is nothing to draw: the row is off the page or outside the
    // image, or there are no image columns. False comes only from a reader failure, with the
    // reason in error_.
    if (py < 0 || py >= int64_t(pageH_) || rowMap_[py] < 0 || x1_ <= x0_) return true;
    const int32_t iy = rowMap_[py];
    // An enlarged image maps several page rows to one image row, and the gathered copy is reused
    // instead of being fetched and gathered again.
    if (!identity_ && gatheredRow_ == iy) {
        row->data = gathered_.data();
        return true;
    }
    const uint8_t* src = image_.Row(static_cast<uint32_t>(iy), &error_);
    if (!src) return false;
    // The reader's row is used in place and stays valid only until the next Row call, so it must
    // be drawn before another row is fetched.
    if (identity_) {
        row->data = src;
        row->dx = dx_;
        return true;
    }
    // Scaled: the row gathered at page positions.
    if (image_.Format() == RowFormat::kBits) {
        // The bits are gathered at page positions, so the Row keeps dx 0 and PageBits copies them
        // byte for byte. Bits outside [x0_, x1_) stay 0, which is white.
        gathered_.assign(pageBits_.size(), 0);
        for (uint32_t x = x0_; x < x1_; ++x) {
            const uint32_t ix = static_cast<uint32_t>(colMap_[x]);
            if ((src[ix / 8] >> (7 - ix % 8)) & 1) gathered_[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        }
    } else {
        // resize leaves the bytes outside [x0_, x1_) as they were; DrawRgb reads only within that
        // range.
        gathered_.resize(size_t(pageW_) * 3);
        for (uint32_t x = x0_; x < x1_; ++x)
            std::memcpy(&gathered_[size_t(x) * 3], src + size_t(colMap_[x]) * 3, 3);
    }
    gatheredRow_ = iy;
    row->data = gathered_.data();
    return true;
}

const uint8_t* PagePainter::PageBits(const Row& row) {
    std::fill(pageBits_.begin(), pageBits_.end(), 0);
    // first and last bound the bytes that cover columns x0_ to x1_ - 1.
    const uint32_t first = x0_ / 8, last = (x1_ + 7) / 8;
    if (row.dx == 0) {
        std::memcpy(pageBits_.data() + first, row.data + first, last - first);
    } else {
        // Page bit x is source bit x - dx: each page byte from two source bytes.
        for (uint32_t j = first; j < last; ++j) {
            // With dx 500, page byte 62 (columns 496..503) gets s = -4 and b = -1, because the
            // arithmetic shift floors, and shift 4. hi is then 0 and lo is source byte 0, so page
            // bits 500..503 get source bits 0..3.
            const int64_t s = int64_t(j) * 8 - row.dx; // source bit of the byte's first pixel
            const int64_t b = s >> 3;                  // its byte (floor)
            const int shift = static_cast<int>(s & 7);
            const int64_t w = image_.Width();
            // Bytes before the row or past its (Width + 7) / 8 bytes count as white and are not
            // read.
            const uint32_t hi = b >= 0 && b * 8 < w ? row.data[b] : 0;
            const uint32_t lo = b + 1 >= 0 && (b + 1) * 8 < w ? row.data[b + 1] : 0;
            pageBits_[j] = static_cast<uint8_t>(((hi << 8 | lo) << shift) >> 8);
        }
    }
    // Only the image's columns: the source row's padding and what lies beside it are white.
    if (x0_ % 8) pageBits_[first] &= static_cast<uint8_t>(0xFF >> (x0_ % 8));
    // With x1_ = 3005, byte 375 keeps its top 5 bits (columns 3000..3004), so source padding and
    // neighbouring bits do not reach the page.
    if (x1_ % 8) pageBits_[last - 1] &= static_cast<uint8_t>(0xFF << (8 - x1_ % 8));
    return pageBits_.data();
}

bool PagePainter::Draw(const SurfaceBits& s, bool text) {
    // A surface without bits counts as drawn.
    if (!s.bits) return true;
    return image_.Format() == RowFormat::kBits ? DrawBits(s, text) : DrawRgb(s, text);
}

// A bilevel image: its black pixels are all text; BitBlt draws nothing.
bool PagePainter::DrawBits(const SurfaceBits& s, bool text) {
    // BitBlt's pass draws nothing here, so all ink comes from TextOut.
    if (!text) return true;
    // A tall surface holds page rows as its columns, so its cx counts page rows and its cy counts
    // page columns.
    const uint32_t rows = tall_ ? s.cx : s.cy;
    const uint32_t along = tall_ ? s.cy : s.cx; // the page columns the surface holds
    const uint32_t width = std::min(pageW_, along);
    for (uint32_t r = 0; r < rows; ++r) {
        // Rows past the page's end stop the band, since the last band can reach beyond the page.
        const int64_t py = row0_ + r;
        if (py >= int64_t(pageH_)) break;
        Row row;
        if (!FetchRow(py, &row)) return false;
        if (!row.data) continue;
        const uint8_t* bits = PageBits(row);
        // A wide 1-bit surface row is the page row in the same bit order, so the page bits (1 =
        // black) clear the surface bits (1 = white) directly.
        if (!tall_ && !s.rgb) {
            // Ink clears white bits; all-white words of the row are skipped.
            uint8_t* dst = s.bits + size_t(r) * s.stride;
            uint32_t j = x0_ / 8;
            const uint32_t end = (std::min(x1_, width) + 7) / 8;
            // Eight bytes at a time, and a word without ink is not touched; the byte loop finishes
            // the rest.
            for (; j + 8 <= end; j += 8) {
                uint64_t ink, band;
                std::memcpy(&ink, bits + j, 8);
                if (ink == 0) continue;
                std::memcpy(&band, dst + j, 8);
                band &= ~ink;
                std::memcpy(dst + j, &band, 8);
            }
            for (; j < end; ++j) dst[j] = static_cast<uint8_t>(dst[j] & ~bits[j]);
            continue;
        }
        for (uint32_t x = x0_; x < std::min(x1_, width); ++x) {
            if (!((bits[x / 8] >> (7 - x % 8)) & 1)) continue;
            // Tall bands are rotated: page column x goes to surface row pageW_ - 1 - x, so with
            // pageW_ 4961 column 0 lands on row 4960, and the page row becomes the surface column.
            const uint32_t bx = tall_ ? r : x, by = tall_ ? pageW_ - 1 - x : r;
            // Points outside the surface are dropped.
            if (by >= s.cy || bx >= s.cx) continue;
            uint8_t* line = s.bits + size_t(by) * s.stride;
            if (s.rgb)
                std::memset(line + size_t(bx) * 3, 0, 3);
            else
                line[bx / 8] = static_cast<uint8_t>(line[bx / 8] & ~(0x80 >> (bx % 8)));
        }
    }
    return true;
}

bool PagePainter::DrawRgb(const SurfaceBits& s, bool text) {
    // TextOut after BitBlt on the same band: the text BitBlt's pass found.
    if (text && textFor_ == s.bits) {
        // This holds only when BitBlt ran on this very buffer since the last SetBand; otherwise
        // TextOut finds the text from the image again.
        text_.ApplyTo(s.bits);
        textFor_ = nullptr;
        return true;
    }
    const bool collect = !text; // BitBlt's pass keeps the text for TextOut
    // kCopy keeps the 3 bytes of each text pixel, and kClear keeps ink bits for a 1-bit surface.
    text_.Clear(s.rgb ? Layer::Mode::kCopy : Layer::Mode::kClear);
    const uint32_t rows = tall_ ? s.cx : s.cy;
    const uint32_t along = tall_ ? s.cy : s.cx;
    const uint32_t xEnd = std::min(x1_, std::min(pageW_, along));
    for (uint32_t r = 0; r < rows; ++r) {
        const int64_t py = row0_ + r;
        if (py >= int64_t(pageH_)) break;
        Row row;
        if (!FetchRow(py, &row)) return false;
        if (!row.data) continue;
        // Shifting by dx lets page column x index the row directly; scaled rows have dx 0.
        const uint8_t* src = row.data - row.dx * 3; // page pixel x at src + 3x
        for (uint32_t x = x0_; x < xEnd; ++x) {
            const uint8_t* p = src + size_t(x) * 3;
            // The x + 8 bound keeps EightWhite within the columns being drawn, and x += 7 plus the
            // loop's ++x steps past all eight.
            if (x + 8 <= xEnd && EightWhite(p)) {
                x += 7;
                continue;
            }
            if (IsWhite(p)) continue;
            const bool isText = IsTextPixel(p);
            // In BitBlt's pass (text false, collect true) no pixel is skipped: pictures are drawn
            // and text goes to text_. In TextOut's pass only text pixels remain.
            if (isText != text && !(collect && isText)) continue;
            const uint32_t bx = tall_ ? r : x, by = tall_ ? pageW_ - 1 - x : r;
            if (by >= s.cy || bx >= s.cx) continue;
            const size_t lineOff = size_t(by) * s.stride;
            if (s.rgb) {
                const size_t off = lineOff + size_t(bx) * 3;
                if (isText && collect)
                    text_.Add(static_cast<uint32_t>(off), p, 3);
                else
                    std::memcpy(s.bits + off, p, 3);
            } else if (Luminance(p) < DitherThreshold(LONG(x), LONG(py))) {
                const size_t off = lineOff + bx / 8;
                const uint8_t mask = static_cast<uint8_t>(0x80 >> (bx % 8));
                if (isText && collect)
                    text_.AddInk(static_cast<uint32_t>(off), mask);
                else
                    s.bits[off] = static_cast<uint8_t>(s.bits[off] & ~mask);
            }
        }
    }
    // Only BitBlt's pass leaves textFor_ set; a TextOut that recomputed the text clears it.
    textFor_ = collect ? s.bits : nullptr;
    return true;
}

} // namespace vmk::print
