// Page images for the universal driver's rendering: PNG and PNM files (or
// standard input) read row by row as the page is drawn, and images held in
// memory (tests, bench).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vmk::print {

// The longest sheet of the paper table (457.2 mm) at 1200 dpi is 21600
// pixels; an image side may be a tenth more than that, never more.
inline constexpr uint32_t kLongestSheetPixelsAt1200 = 21600;
inline constexpr uint32_t kMaxImageSide = kLongestSheetPixelsAt1200 + kLongestSheetPixelsAt1200 / 10;
// An interlaced PNG comes in seven passes over the whole image, so it is held
// whole; at most this many bytes of it.
inline constexpr uint64_t kMaxInterlacedBytes = uint64_t{256} << 20;

// How a reader hands its rows over.
enum class RowFormat {
    kRgb,  // 3 bytes a pixel, R, G, B
    kBits, // 1 bit a pixel, bit 7 of a byte first, 1 = black (PBM)
};

// One page image, read from the top down.
class PageRows {
public:
    virtual ~PageRows() = default;
    uint32_t Width() const { return width_; }
    uint32_t Height() const { return height_; }
    RowFormat Format() const { return format_; }
    // Row y: 3 * Width bytes (kRgb) or (Width + 7) / 8 bytes (kBits; the bits
    // past the width are undefined). y is never below the row asked for
    // before; the rows between are read and dropped. The row stays valid
    // until the next call. Null with *error when the data is bad or cut short.
    virtual const uint8_t* Row(uint32_t y, std::string* error) = 0;
    // What was taken but not as written, for the user (samples above the
    // maximum value clamped); empty when nothing was.
    virtual std::string Notice() const { return {}; }

protected:
    uint32_t width_ = 0;
    uint32_t height_ = 0;
    RowFormat format_ = RowFormat::kRgb;
};

// An image held in memory: 8-bit R,G,B, rows of 3 * width bytes.
struct PageImage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgb;
};

// The rows of an image in memory; the image must outlive them.
std::unique_ptr<PageRows> RowsOf(const PageImage& image);

// Opens a PNG (any bit depth and colour type; transparent parts on white
// paper) or a PNM (P1 .. P6, maxval up to 65535) and reads its header; "-" is
// standard input. Null with *error ("<file>: why") for a missing file, a
// folder, a file that is not such an image, a side over kMaxImageSide, or raw
// or plain PNM pixels that a regular file is too short to hold. `cancelled`,
// when given, ends a read waiting on a pipe after a signal.
std::unique_ptr<PageRows> OpenPageImage(const std::string& file, std::string* error,
                                        std::function<bool()> cancelled = {});

// Reads a whole image into memory (tests and tools on small images).
bool LoadPageImage(const std::filesystem::path& file, PageImage* image, std::string* error);
// Writes an RGB PNG (for the samples and tests).
bool SavePagePng(const std::filesystem::path& file, const PageImage& image, std::string* error);

} // namespace vmk::print
