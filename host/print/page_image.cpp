// Page images read row by row: PNM through its own small parser, PNG through
// libpng's row interface, both from one buffered file or pipe, so that a page
// never needs more than a few rows in memory.
#include "print/page_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstring>

#include <png.h>

namespace vmk::print {

namespace {

// Stores the reason when there is somewhere to put it and always returns false; functions
// returning a pointer use it as "Fail(...), nullptr".
bool Fail(std::string* error, std::string why) {
    if (error) *error = std::move(why);
    return false;
}

// "-" stands for standard input, which OpenPageImage reads from descriptor 0.
std::string DisplayName(const std::string& file) {
    return file == "-" ? "standard input" : file;
}

// A file or pipe read through one buffer; rows are handed out of the buffer
// where they lie whole in it.
class Input {
public:
    // owned is false for standard input, so the destructor closes only descriptors opened in
    // OpenPageImage.
    Input(int fd, bool owned, std::string name, std::function<bool()> cancelled)
        : fd_(fd), owned_(owned), name_(std::move(name)), cancelled_(std::move(cancelled)) {}
    ~Input() {
        if (owned_ && fd_ >= 0) ::close(fd_);
    }
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;

    const std::string& Name() const { return name_; }
    int Fd() const { return fd_; }
    // Bytes taken from the input so far.
    uint64_t Offset() const { return consumed_ + pos_; }

    // At least n bytes at the read position, or null when the input ends
    // first (*error says why when it was not the end).
    const uint8_t* Need(size_t n, std::string* error) {
        // Enough bytes already buffered: no copy and no read. The pointer returned stays valid
        // only until the next Need call that has to move or grow the buffer.
        if (end_ - pos_ >= n) return buf_.get() + pos_;
        // A request larger than the buffer grows it to the larger of n and twice its size;
        // otherwise the unread bytes are moved to the front. Either way pos_ becomes 0 and
        // consumed_ takes up the dropped bytes, so Offset keeps counting from the start of the
        // input. Example: pos_ 100, end_ 150, n 80 in the 128 KiB buffer: 50 bytes move to the
        // front, consumed_ grows by 100, and at least 30 more are read.
        if (n > size_) {
            const size_t size = std::max(n, size_ * 2);
            std::unique_ptr<uint8_t[]> bigger(new uint8_t[size]);
            std::memcpy(bigger.get(), buf_.get() + pos_, end_ - pos_);
            buf_ = std::move(bigger);
            size_ = size;
        } else {
            std::memmove(buf_.get(), buf_.get() + pos_, end_ - pos_);
        }
        consumed_ += pos_;
        end_ -= pos_;
        pos_ = 0;
        while (end_ < n && !eof_) {
            // A header needs little; rows are read a large block at a time.
            const size_t want = std::min(size_ - end_, std::max(n - end_, readAhead_));
            const ssize_t got = ::read(fd_, buf_.get() + end_, want);
            if (got > 0) {
                end_ += static_cast<size_t>(got);
            } else if (got == 0) {
                eof_ = true;
            } else if (errno == EINTR) {
                if (cancelled_ && cancelled_()) return Fail(error, name_ + ": interrupted"), nullptr;
            } else {
                return Fail(error, name_ + ": " + std::strerror(errno)), nullptr;
            }
        }
        // At the end of the input fewer than n bytes can remain: null with *error left as it was,
        // which is how callers tell the end of the data from a read fault.
        return end_ - pos_ >= n ? buf_.get() + pos_ : nullptr;
    }
    // From the first row on, the whole buffer is filled at each read.
    void ReadRows() { readAhead_ = size_; }
    // Never moves past the buffered bytes.
    void Skip(size_t n) { pos_ += std::min(n, end_ - pos_); }
    // The next byte, or -1 at the end (or a read fault, in *error).
    int Get(std::string* error) {
        const uint8_t* p = Need(1, error);
        if (!p) return -1;
        ++pos_;
        return *p;
    }
    int Peek(std::string* error) {
        const uint8_t* p = Need(1, error);
        return p ? *p : -1;
    }
    // Bytes left in a regular file after the read position; -1 for a pipe.
    int64_t RemainingInFile() const {
        // File size minus the descriptor's position, plus what is buffered but not yet handed out.
        // Example: 1000-byte file, descriptor at 600 after reading ahead, 50 bytes unread in the
        // buffer: 450.
        struct stat st {};
        if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
        const off_t at = ::lseek(fd_, 0, SEEK_CUR);
        if (at < 0) return -1;
        return static_cast<int64_t>(st.st_size) - static_cast<int64_t>(at) +
               static_cast<int64_t>(end_ - pos_);
    }

private:
    int fd_;
    bool owned_;
    std::string name_;
    std::function<bool()> cancelled_;
    // Left uninitialised: only what is read into it is touched. Small, so
    // that its fresh pages (costly to touch) stay few; a row that does not
    // fit grows it.
    size_t size_ = size_t{128} << 10;
    // Declared after size_, so size_ already holds its value when this buffer is allocated.
    std::unique_ptr<uint8_t[]> buf_{new uint8_t[size_]};
    // How far beyond the request each read goes until ReadRows sets it to the whole buffer.
    size_t readAhead_ = size_t{64} << 10;
    size_t pos_ = 0, end_ = 0;
    uint64_t consumed_ = 0;
    bool eof_ = false;
};

// Rows read one after the other: the last one kept, the ones between dropped.
class SequentialRows : public PageRows {
public:
    explicit SequentialRows(std::unique_ptr<Input> in) : in_(std::move(in)) {}
    // Rows are read forward only: asking again for the row just returned gives the kept pointer,
    // and a later row reads and drops every row in between.
    const uint8_t* Row(uint32_t y, std::string* error) final {
        if (y >= height_) return Fail(error, in_->Name() + ": no row " + std::to_string(y)), nullptr;
        if (current_ && y + 1 == next_) return current_;
        // Switches the read-ahead on each call, so the header reads stay small and every row read
        // fills the buffer.
        in_->ReadRows();
        while (next_ <= y) {
            current_ = ReadRow(error);
            if (!current_) return nullptr;
            ++next_;
        }
        return current_;
    }

protected:
    // The next row (next_), or null with *error.
    virtual const uint8_t* ReadRow(std::string* error) = 0;

    std::unique_ptr<Input> in_;
    // May point into the Input buffer (raw PNM) or into a row array of the subclass; it is valid
    // only until the next row is read.
    const uint8_t* current_ = nullptr;
    uint32_t next_ = 0; // the next row to read
};

// ---- PNM --------------------------------------------------------------------

bool IsSpace(int c) {
    // The blanks of the PNM formats; anything else ends a number.
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// P1 .. P6. Plain pixels are numbers between blanks (P1: one character a
// pixel, blanks optional); raw ones follow the header's one blank.
class PnmRows final : public SequentialRows {
public:
    using SequentialRows::SequentialRows;

    bool Open(std::string* error) {
        const std::string name = in_->Name();
        // OpenPageImage has already seen 'P' and a digit from 1 to 6 in the first two bytes, so
        // these two results are not checked.
        in_->Get(error); // 'P'
        kind_ = static_cast<char>(in_->Get(error));
        uint64_t w = 0, h = 0, maxval = 1;
        // A read fault met while parsing is kept as the message; otherwise the header is reported
        // as bad.
        if (!HeaderNumber(&w, error) || !HeaderNumber(&h, error))
            return Fail(error, error && !error->empty() ? *error : name + ": bad PNM header");
        const bool bilevel = kind_ == '1' || kind_ == '4';
        // P1 and P4 have no maximum value, so maxval stays 1.
        if (!bilevel && (!HeaderNumber(&maxval, error) || maxval == 0 || maxval > 65535))
            return Fail(error, name + ": bad PNM maximum value (1 .. 65535)");
        if (w == 0 || h == 0 || w > kMaxImageSide || h > kMaxImageSide)
            return Fail(error, name + ": image of " + std::to_string(w) + " x " + std::to_string(h) +
                                   " pixels; each side must be 1 .. " + std::to_string(kMaxImageSide));
        // Kinds 4 to 6 are the raw forms of kinds 1 to 3.
        raw_ = kind_ >= '4';
        // Raw pixels begin after exactly one blank.
        if (raw_ && !IsSpace(in_->Get(error))) return Fail(error, name + ": bad PNM header");
        width_ = static_cast<uint32_t>(w);
        height_ = static_cast<uint32_t>(h);
        maxval_ = static_cast<uint32_t>(maxval);
        channels_ = (kind_ == '3' || kind_ == '6') ? 3 : 1;
        // Samples above 255 take two bytes, high byte first (see ReadRow).
        bytesPer_ = maxval_ > 255 ? 2 : 1;
        format_ = bilevel ? RowFormat::kBits : RowFormat::kRgb;
        // Bytes of one raw row. Example: P4 of width 10 needs (10 + 7) / 8 = 2 bytes; P6 of width
        // 10 with maximum value 1000 needs 10 * 3 * 2 = 60.
        rawRow_ = kind_ == '4' ? (size_t{width_} + 7) / 8 : size_t{width_} * channels_ * bytesPer_;
        // Before a row is allocated: can the file hold what the header says?
        const uint64_t pixels = uint64_t{width_} * height_;
        // The fewest bytes the pixels can take: raw rows exactly; P1 one character a pixel, as its
        // blanks are optional; other plain kinds one digit a sample with a blank between. Example:
        // P2 of 3 x 2 has 6 samples, so at least 11 bytes.
        const uint64_t least = raw_           ? uint64_t{rawRow_} * height_
                               : kind_ == '1' ? pixels
                                              : 2 * pixels * channels_ - 1;
        // A pipe gives -1 and skips the check; there a short input shows only when a row runs out.
        const int64_t left = in_->RemainingInFile();
        if (left >= 0 && static_cast<uint64_t>(left) < least)
            return Fail(error, name + ": cut short: " + std::to_string(width_) + " x " +
                                   std::to_string(height_) + " pixels need " + std::to_string(least) +
                                   " bytes, the file has " + std::to_string(left));
        // Sized for the output format: packed bits for P1/P4, 8-bit R,G,B for the rest.
        row_.assign(format_ == RowFormat::kBits ? (size_t{width_} + 7) / 8 : size_t{width_} * 3, 0);
        return true;
    }

    std::string Notice() const override {
        if (clamped_ == 0) return {};
        return in_->Name() + ": " + std::to_string(clamped_) + " sample" + (clamped_ == 1 ? "" : "s") +
               " above the maximum value " + std::to_string(maxval_) + " taken as " + std::to_string(maxval_);
    }

private:
    // Skips blanks and comments.
    void SkipBlanks(std::string* error) {
        // A '#' comment runs up to and including the next newline, or to the end of the input.
        for (;;) {
            const int c = in_->Peek(error);
            if (c == '#') {
                while (in_->Peek(error) >= 0 && in_->Get(error) != '\n') {
                }
            } else if (c >= 0 && IsSpace(c)) {
                in_->Skip(1);
            } else {
                return;
            }
        }
    }
    // A decimal number; larger values saturate (they fail the limits).
    bool Number(uint64_t* v, std::string* error) {
        // No digit (end of input or another character) gives false with *v set to 0; the cap keeps
        // n * 10 from overflowing.
        SkipBlanks(error);
        uint64_t n = 0;
        int digits = 0;
        for (int c = in_->Peek(error); c >= '0' && c <= '9'; c = in_->Peek(error)) {
            n = std::min<uint64_t>(n * 10 + static_cast<uint64_t>(c - '0'), uint64_t{1} << 40);
            in_->Skip(1);
            ++digits;
        }
        *v = n;
        return digits > 0;
    }
    bool HeaderNumber(uint64_t* v, std::string* error) { return Number(v, error); }

    // Each clamped sample is counted for Notice.
    uint32_t Clamp(uint64_t v) {
        if (v > maxval_) {
            ++clamped_;
            return maxval_;
        }
        return static_cast<uint32_t>(v);
    }
    // Maps 0 .. maxval_ onto 0 .. 255, rounding down. Example: maximum value 1000, sample 500: 500
    // * 255 / 1000 = 127.
    uint8_t Scale(uint32_t v) const { return static_cast<uint8_t>(uint64_t{v} * 255 / maxval_); }

    const uint8_t* CutShort(std::string* error) {
        // A read fault already in *error is kept; only a plain end of data becomes the cut-short
        // message with a 1-based row number.
        if (error && error->empty())
            *error = in_->Name() + ": cut short at row " + std::to_string(next_ + 1) + " of " +
                     std::to_string(height_);
        return nullptr;
    }

    const uint8_t* ReadRow(std::string* error) override {
        // Cleared so that CutShort and the checks below can tell the end of the data from a read
        // fault.
        if (error) error->clear();
        if (raw_) {
            const uint8_t* p = in_->Need(rawRow_, error);
            if (!p) return CutShort(error);
            in_->Skip(rawRow_);
            // P4 rows and 8-bit P6 rows already have the output layout, so the pointer into the
            // Input buffer is returned without a copy.
            if (kind_ == '4' || (kind_ == '6' && maxval_ == 255)) return p; // as it lies in the buffer
            const size_t samples = size_t{width_} * channels_;
            uint8_t* out = row_.data();
            for (size_t i = 0; i < samples; ++i) {
                const uint32_t v = bytesPer_ == 2 ? (uint32_t{p[2 * i]} << 8) | p[2 * i + 1] : p[i];
                const uint8_t b = Scale(Clamp(v));
                // A grey sample is written to all three channels.
                if (channels_ == 3) {
                    out[i] = b;
                } else {
                    out[3 * i] = out[3 * i + 1] = out[3 * i + 2] = b;
                }
            }
            return row_.data();
        }
        if (kind_ == '1') {
            // Cleared first because only the bits of '1' pixels are set.
            std::fill(row_.begin(), row_.end(), 0);
            for (uint32_t x = 0; x < width_; ++x) {
                SkipBlanks(error);
                const int c = in_->Get(error);
                if (c != '0' && c != '1') {
                    if (c < 0) return CutShort(error);
                    return Fail(error, in_->Name() + ": bad pixel at row " + std::to_string(next_ + 1)),
                           nullptr;
                }
                // Pixel x goes into byte x / 8, most significant bit first, the same order as raw
                // P4.
                if (c == '1') row_[x / 8] = static_cast<uint8_t>(row_[x / 8] | (0x80 >> (x % 8)));
            }
            return row_.data();
        }
        uint8_t* out = row_.data();
        for (uint32_t x = 0; x < width_; ++x) {
            for (int c = 0; c < channels_; ++c) {
                uint64_t v = 0;
                if (!Number(&v, error)) {
                    // An ended input is reported as cut short; a character that is not a digit is
                    // a bad sample.
                    if (in_->Peek(error) < 0) return CutShort(error);
                    return Fail(error, in_->Name() + ": bad sample at row " + std::to_string(next_ + 1)),
                           nullptr;
                }
                const uint8_t b = Scale(Clamp(v));
                if (channels_ == 3) {
                    out[size_t{x} * 3 + c] = b;
                } else {
                    out[size_t{x} * 3] = out[size_t{x} * 3 + 1] = out[size_t{x} * 3 + 2] = b;
                }
            }
        }
        return row_.data();
    }

    char kind_ = 0;
    bool raw_ = false;
    uint32_t maxval_ = 1;
    int channels_ = 1;
    int bytesPer_ = 1;
    size_t rawRow_ = 0;
    std::vector<uint8_t> row_;
    uint64_t clamped_ = 0;
};

// ---- PNG --------------------------------------------------------------------

// libpng reports faults by longjmp; the message is kept here, and no C++
// object lives in a frame it jumps over.
struct PngContext {
    Input* in = nullptr;
    std::string* readError = nullptr;
    char message[256] = {};
};

// The message is copied into the fixed array, without allocating, and the longjmp lands in the
// setjmp of whichever wrapper below made the libpng call.
void PngError(png_structp png, png_const_charp message) {
    auto* ctx = static_cast<PngContext*>(png_get_error_ptr(png));
    std::snprintf(ctx->message, sizeof ctx->message, "%s", message ? message : "bad PNG");
    png_longjmp(png, 1);
}
// Warnings are dropped.
void PngWarning(png_structp, png_const_charp) {}

// Reads through the same Input buffer that the signature check filled. A shortage becomes a libpng
// error, and a read fault also leaves its message in readError for Fault.
void PngRead(png_structp png, png_bytep data, size_t length) {
    auto* ctx = static_cast<PngContext*>(png_get_io_ptr(png));
    const uint8_t* p = ctx->in->Need(length, ctx->readError);
    if (!p) png_error(png, ctx->readError && !ctx->readError->empty() ? "read failed" : "cut short");
    std::memcpy(data, p, length);
    ctx->in->Skip(length);
}

// Each libpng call has its own small function with setjmp, so a jump out of libpng lands in a
// frame that holds no C++ object; false means PngError ran.
bool PngReadInfo(png_structp png, png_infop info) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_info(png, info);
    return true;
}

// The reading transforms: 8-bit R,G,B, with alpha where the image has any.
bool PngSetUp(png_structp png, png_infop info, int* passes) {
    if (setjmp(png_jmpbuf(png))) return false;
    // Palette, low bit depths and transparency chunks are expanded, 16-bit samples are scaled to 8
    // and grey becomes R,G,B, which leaves 3 channels, or 4 with alpha.
    png_set_expand(png);
    png_set_scale_16(png);
    png_set_gray_to_rgb(png);
    *passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    return true;
}

bool PngReadRow(png_structp png, png_bytep row) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_row(png, row, nullptr);
    return true;
}

bool PngReadImage(png_structp png, png_bytepp rows) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_image(png, rows);
    return true;
}

class PngRows final : public SequentialRows {
public:
    using SequentialRows::SequentialRows;
    ~PngRows() override {
        // The info struct is freed only when it was created.
        if (png_) png_destroy_read_struct(&png_, info_ ? &info_ : nullptr, nullptr);
    }

    bool Open(std::string* error) {
        const std::string& name = in_->Name();
        // One context serves libpng as both its error pointer and its read pointer.
        ctx_.in = in_.get();
        ctx_.readError = &readError_;
        png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, &ctx_, &PngError, &PngWarning);
        if (png_) info_ = png_create_info_struct(png_);
        if (!png_ || !info_) return Fail(error, name + ": out of memory");
        png_set_read_fn(png_, &ctx_, &PngRead);
        if (!PngReadInfo(png_, info_)) return Fault(error);
        // The header alone so far: nothing of the image's size is allocated before this check.
        const uint32_t w = png_get_image_width(png_, info_), h = png_get_image_height(png_, info_);
        if (w > kMaxImageSide || h > kMaxImageSide)
            return Fail(error, name + ": image of " + std::to_string(w) + " x " + std::to_string(h) +
                                   " pixels; each side must be 1 .. " + std::to_string(kMaxImageSide));
        int passes = 1;
        if (!PngSetUp(png_, info_, &passes)) return Fault(error);
        // Read again after png_read_update_info, so they describe the rows as transformed.
        width_ = png_get_image_width(png_, info_);
        height_ = png_get_image_height(png_, info_);
        channels_ = png_get_channels(png_, info_);
        rowBytes_ = png_get_rowbytes(png_, info_);
        if (width_ == 0 || height_ == 0 || (channels_ != 3 && channels_ != 4) ||
            rowBytes_ < size_t{width_} * 3)
            return Fail(error, name + ": PNG not read as R,G,B");
        format_ = RowFormat::kRgb;
        raw_.assign(rowBytes_, 0);
        // The composited R,G,B row is needed only when there is an alpha channel.
        if (channels_ == 4) rgb_.assign(size_t{width_} * 3, 0);
        // Interlaced rows are complete only after all passes, so the whole image is read here and
        // capped by kMaxInterlacedBytes.
        if (passes > 1) {
            const uint64_t bytes = uint64_t{rowBytes_} * height_;
            if (bytes > kMaxInterlacedBytes)
                return Fail(error, name + ": an interlaced PNG is read whole; " + std::to_string(width_) +
                                       " x " + std::to_string(height_) + " is over " +
                                       std::to_string(kMaxInterlacedBytes >> 20) +
                                       " MB (save it without interlacing)");
            whole_.assign(static_cast<size_t>(bytes), 0);
            std::vector<png_bytep> rows(height_);
            for (uint32_t y = 0; y < height_; ++y) rows[y] = whole_.data() + size_t{y} * rowBytes_;
            if (!PngReadImage(png_, rows.data())) return Fault(error);
        }
        return true;
    }

private:
    const uint8_t* ReadRow(std::string* error) override {
        const uint8_t* raw = nullptr;
        // Interlaced rows come out of the image read whole in Open; otherwise each call reads the
        // next row from libpng, in order, since SequentialRows asks only forward.
        if (!whole_.empty()) {
            raw = whole_.data() + size_t{next_} * rowBytes_;
        } else {
            if (!PngReadRow(png_, raw_.data())) return Fault(error), nullptr;
            raw = raw_.data();
        }
        return channels_ == 4 ? OnWhite(raw) : raw;
    }

    bool Fault(std::string* error) {
        // A read fault of the input takes precedence over libpng's message; the row number is
        // added only to libpng faults after the first row.
        std::string why = !readError_.empty() ? readError_ : in_->Name() + ": " + ctx_.message;
        if (next_ > 0 && readError_.empty()) why += " at row " + std::to_string(next_ + 1);
        return Fail(error, why);
    }
    // Transparent parts are laid on white paper.
    const uint8_t* OnWhite(const uint8_t* rgba) {
        for (uint32_t x = 0; x < width_; ++x) {
            const uint32_t a = rgba[4 * x + 3];
            for (int c = 0; c < 3; ++c)
                rgb_[3 * x + c] = static_cast<uint8_t>((rgba[4 * x + c] * a + 255 * (255 - a) + 127) / 255);
        }
        return rgb_.data();
    }

    PngContext ctx_;
    std::string readError_;
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
    int channels_ = 3;
    size_t rowBytes_ = 0;
    std::vector<uint8_t> raw_, rgb_, whole_;
};

// ---- Images in memory -------------------------------------------------------

class MemoryRows final : public PageRows {
public:
    // Keeps a reference, so the image must outlive these rows.
    explicit MemoryRows(const PageImage& image) : image_(image) {
        width_ = image.width;
        height_ = image.height;
    }
    const uint8_t* Row(uint32_t y, std::string* error) override {
        // Checks that the buffer holds width * height * 3 bytes on every call, so a short buffer
        // fails instead of being read past its end.
        if (y >= height_ || image_.rgb.size() < size_t{width_} * 3 * height_)
            return Fail(error, "image in memory: no row " + std::to_string(y)), nullptr;
        return image_.rgb.data() + size_t{y} * width_ * 3;
    }

private:
    const PageImage& image_;
};

} // namespace

// Rows of an image already in memory, with the same interface as a file being read.
std::unique_ptr<PageRows> RowsOf(const PageImage& image) {
    return std::make_unique<MemoryRows>(image);
}

std::unique_ptr<PageRows> OpenPageImage(const std::string& file, std::string* error,
                                        std::function<bool()> cancelled) {
    const std::string name = DisplayName(file);
    int fd = 0;
    if (file != "-") {
        fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return Fail(error, name + ": cannot be read: " + std::strerror(errno)), nullptr;
    }
    // Owned only when opened here, so standard input is not closed.
    auto in = std::make_unique<Input>(fd, file != "-", name, std::move(cancelled));
    struct stat st {};
    // A folder can be opened read-only, so it is caught here before any read.
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode))
        return Fail(error, name + ": is a folder, not an image"), nullptr;
    std::string why;
    // Need leaves the bytes buffered, so the parser chosen below reads the image from its first
    // byte; an input shorter than 8 bytes gives null here and falls through to the PNM test.
    const uint8_t* magic = in->Need(8, &why);
    if (magic && png_sig_cmp(magic, 0, 8) == 0) {
        auto png = std::make_unique<PngRows>(std::move(in));
        if (!png->Open(error)) return nullptr;
        return png;
    }
    magic = in->Need(2, &why);
    if (magic && magic[0] == 'P' && magic[1] >= '1' && magic[1] <= '6') {
        auto pnm = std::make_unique<PnmRows>(std::move(in));
        // Cleared so that the empty-error tests in PnmRows tell a read fault from a bad header.
        if (error) error->clear();
        if (!pnm->Open(error)) return nullptr;
        return pnm;
    }
    // A read fault from Need is reported as itself; otherwise the content is neither a PNG nor a
    // PNM.
    return Fail(error, why.empty() ? name + ": not a PNG or PNM image" : why), nullptr;
}

bool LoadPageImage(const std::filesystem::path& file, PageImage* image, std::string* error) {
    auto rows = OpenPageImage(file.string(), error);
    if (!rows) return false;
    image->width = rows->Width();
    image->height = rows->Height();
    // Starts white, so a bit row only has to paint its set bits black.
    image->rgb.assign(size_t{image->width} * image->height * 3, 255);
    for (uint32_t y = 0; y < image->height; ++y) {
        const uint8_t* row = rows->Row(y, error);
        if (!row) return false;
        uint8_t* out = image->rgb.data() + size_t{y} * image->width * 3;
        if (rows->Format() == RowFormat::kRgb) {
            std::memcpy(out, row, size_t{image->width} * 3);
        } else {
            for (uint32_t x = 0; x < image->width; ++x)
                if ((row[x / 8] >> (7 - x % 8)) & 1) out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = 0;
        }
    }
    return true;
}

bool SavePagePng(const std::filesystem::path& file, const PageImage& image, std::string* error) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = image.width;
    png.height = image.height;
    png.format = PNG_FORMAT_RGB;
    // A row stride of 0 means rows packed at width * 3 bytes; the buffer must hold width * height
    // * 3 bytes.
    if (!png_image_write_to_file(&png, file.c_str(), 0, image.rgb.data(), 0, nullptr))
        return Fail(error, file.string() + ": " + png.message);
    return true;
}

} // namespace vmk::print
