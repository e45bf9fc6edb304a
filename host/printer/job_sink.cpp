// The printer's job sink: page assembly from records, JBIG decoding, PNG/PBM output.
#include "printer/job_sink.h"

#include "printer/page_checks.h"

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fstream>

// JBIG-KIT's header has no C++ linkage block of its own.
extern "C" {
#include <jbig.h>
}

namespace vmk::printer {

// True when any byte of bits is nonzero; a plane that was never decoded has no bytes and so no
// ink.
bool Plane::HasInk() const {
    return std::any_of(bits.begin(), bits.end(), [](uint8_t b) { return b != 0; });
}

// Returns the decoded plane, or nullopt with the reason in *error when error is non-null.
std::optional<Plane> DecodeJbig(std::string_view stream, std::string* error) {
    auto fail = [error](std::string message) -> std::optional<Plane> {
        if (error) *error = std::move(message);
        return std::nullopt;
    };
    // The JBIG header is 20 bytes; without them the header reads below would run past the stream.
    if (stream.size() < 20)
        return fail("JBIG stream of " + std::to_string(stream.size()) + " bytes has no header");
    // The printer takes one plane at full resolution; the header is checked
    // before the decoder sizes its buffers from it.
    auto u8 = [&](size_t i) { return static_cast<unsigned char>(stream[i]); };
    // Header numbers are big-endian: bytes 00 00 12 61 read as 4705.
    auto u32 = [&](size_t i) {
        return (static_cast<unsigned long>(u8(i)) << 24) | (static_cast<unsigned long>(u8(i + 1)) << 16) |
               (static_cast<unsigned long>(u8(i + 2)) << 8) | u8(i + 3);
    };
    const unsigned long xd = u32(4), yd = u32(8), l0 = u32(12);
    // As the message names them, DL and D must be 0 and P 1; byte 3 must be 0 as well.
    if (u8(0) != 0 || u8(1) != 0 || u8(2) != 1 || u8(3) != 0)
        return fail("JBIG header is not one plane at full resolution (DL " + std::to_string(u8(0)) + ", D " +
                    std::to_string(u8(1)) + ", P " + std::to_string(u8(2)) + ")");
    if (xd == 0 || yd == 0 || xd > kMaxPlaneSide || yd > kMaxPlaneSide)
        return fail("JBIG plane of " + std::to_string(xd) + " x " + std::to_string(yd) + " is not 1.." +
                    std::to_string(kMaxPlaneSide) + " on both sides");
    // The stripe height must lie in 1..yd: a plane 100 rows high takes 1 to 100.
    if (l0 == 0 || l0 > yd)
        return fail("JBIG stripe height " + std::to_string(l0) + " does not fit the plane");
    if (u8(16) > 127 || u8(17) != 0) return fail("JBIG template offsets out of range");
    jbg_dec_state state;
    jbg_dec_init(&state);
    // The decoder is held to the same side limit, so its buffers stay within kMaxPlaneSide on each
    // side.
    jbg_dec_maxsize(&state, kMaxPlaneSide, kMaxPlaneSide);
    size_t cnt = 0;
    // The decoder does not change its input; its signature is not const.
    auto* data = reinterpret_cast<unsigned char*>(const_cast<char*>(stream.data()));
    // The whole stream goes in at once; cnt tells how many bytes the decoder used.
    const int rc = jbg_dec_in(&state, data, stream.size(), &cnt);
    std::optional<Plane> result;
    // Each branch sets the error or the result without returning, so jbg_dec_free below runs on
    // every path after init. A complete decode that used fewer bytes than given leaves trailing
    // data, which is a fault.
    if (rc == JBG_EOK && cnt != stream.size()) {
        fail("JBIG stream has " + std::to_string(stream.size() - cnt) + " bytes after its end");
    } else if (rc == JBG_EAGAIN) {
        fail("JBIG stream is cut short (" + std::to_string(stream.size()) + " bytes)");
    } else if (rc != JBG_EOK) {
        fail(std::string("JBIG stream does not decode: ") + jbg_strerror(rc));
    } else if (jbg_dec_getplanes(&state) != 1) {
        fail("JBIG stream has " + std::to_string(jbg_dec_getplanes(&state)) + " planes, not 1");
    } else {
        Plane plane;
        plane.width = jbg_dec_getwidth(&state);
        plane.height = jbg_dec_getheight(&state);
        const unsigned char* image = jbg_dec_getimage(&state, 0);
        const size_t cb = jbg_dec_getsize(&state);
        // cb must equal RowBytes() times height, so the copied bytes fill the plane exactly.
        if (!image || cb != plane.RowBytes() * plane.height) {
            fail("JBIG stream gives no image");
        } else {
            plane.bits.assign(image, image + cb);
            result = std::move(plane);
        }
    }
    jbg_dec_free(&state);
    return result;
}

// The page being assembled: black and colour collect the concatenated payloads of each plane until
// the page ends, and the two offsets keep where each plane's first payload began, for faults about
// it. afterPlaneEnd marks that Event=EndofPlane; was seen, which switches from black data to
// colour data.
struct JobSink::OpenPage {
    PrintedPage page;
    std::string black;
    std::string colour;
    bool afterPlaneEnd = false;
    uint64_t blackOffset = 0;
    uint64_t colourOffset = 0;
};

// The parser's callback runs OnRecord on this sink, so each complete record is handled while Feed
// is still running.
JobSink::JobSink(SinkOptions options)
    : options_(std::move(options)), parser_([this](const Record& r) { return OnRecord(r); }) {}

JobSink::~JobSink() = default;

// Page faults are only collected and never stop parsing, so one job can report many faults.
void JobSink::PageError(uint64_t offset, std::string message) {
    errors_.push_back({offset, std::move(message)});
}

bool JobSink::Feed(std::string_view data) {
    if (finished_) return false;
    const bool ok = parser_.Feed(data);
    // After a parse fault every later Feed returns false with the same error; comparing with the
    // last entry keeps it from being added once per call.
    if (!ok && parser_.Error() &&
        (errors_.empty() || errors_.back().offset != parser_.Error()->offset ||
         errors_.back().message != parser_.Error()->message))
        errors_.push_back(*parser_.Error());
    return ok;
}

bool JobSink::Finish() {
    // A second call adds nothing and returns the same verdict.
    if (finished_) return errors_.empty();
    finished_ = true;
    // After a parse fault parser_.Finish would fail again with the error errors_ already holds, so
    // it is only called on a clean stream.
    const bool wasOk = !parser_.Error();
    if (wasOk && !parser_.Finish()) errors_.push_back(*parser_.Error());
    // A page still open at the end is dropped and never reaches pages_.
    if (open_) {
        PageError(parser_.Offset(), "stream ends inside the page that starts at offset " +
                                        std::to_string(open_->page.offset) + " (no Event=EndOfPage;)");
        open_.reset();
    } else if (!pending_.empty()) {
        // Raster settings announce a page that never came.
        PageError(pendingOffset_, "stream ends after settings at offset " + std::to_string(pendingOffset_) +
                                      " that no page follows");
    }
    // The empty-job fault is added only when nothing else was reported; a zero-length stream gives
    // "empty job: no bytes".
    if (errors_.empty() && pages_.empty())
        PageError(Bytes(), Bytes() == 0 ? std::string("empty job: no bytes")
                                        : "empty job: no page in its " + std::to_string(Bytes()) + " bytes");
    return errors_.empty();
}

// Names the page being assembled: pages_ grows only in FinishPage, so with two pages done this
// gives "page 3".
std::string JobSink::PageName() const {
    return "page " + std::to_string(pages_.size() + 1);
}

void JobSink::CheckOrder(const Record& record, PageToken token) {
    // A page begins with its page event, or with the raster records the
    // network build's whole page sends before it.
    const bool pre =
        token == PageToken::kCompression || token == PageToken::kPlanes || token == PageToken::kBitsPerPixel;
    // A page event restarts the order unless order_ is still before its page event; a pre-raster
    // setting restarts it only with no page open and order_ idle. Take then checks the record and
    // fills expected when it refuses it.
    if (token == PageToken::kPageEvent ? !order_.BeforePageEvent() : (!open_ && pre && order_.Idle()))
        order_.Start();
    std::string expected;
    if (!order_.Take(token, &expected))
        PageError(record.offset, PageName() + ": \"" + RecordText(record) + "\" out of order: " + expected +
                                     " expected here");
}

bool JobSink::OnRecord(const Record& record) {
    // Keys are compared through BaseKey, so a key with the network build's prefix matches the same
    // key without it.
    const std::string base(BaseKey(record.key));
    if (record.kind == RecordKind::kQuery) return true; // queries belong to the command channel
    const std::optional<PageToken> token = TokenOf(record);
    if (record.kind == RecordKind::kSetting) {
        const bool isEvent = base == "Event";
        // Events TokenOf does not know are job events; only StartOfJob and EndOfJob pass without a
        // fault.
        if (isEvent && !token) {
            // Job events carry nothing to print.
            if (record.value != "StartOfJob" && record.value != "EndOfJob")
                PageError(record.offset, "unknown event \"" + RecordText(record) + "\"");
            return true;
        }
        // An unknown setting is reported but still stored below, in the open page or among the
        // pending settings.
        if (!token) {
            PageError(record.offset, "\"" + RecordText(record) + "\" is no setting of a page");
        } else if (!isEvent) {
            // RefusedValue is told whether the page is past Event=EndofPlane; and returns the
            // accepted values when it refuses this one; the value is stored anyway.
            if (auto takes = RefusedValue(*token, record.value, open_ && open_->afterPlaneEnd))
                PageError(record.offset, (open_ ? PageName() + ": " : std::string()) + "\"" +
                                             RecordText(record) + "\" is not taken (the printer takes " +
                                             *takes + ")");
        }
        const bool pageEvent = token == PageToken::kPageEvent;
        const bool preRaster = token == PageToken::kCompression || token == PageToken::kPlanes ||
                               token == PageToken::kBitsPerPixel;
        // Order is checked inside a page and for records that may start one; other settings before
        // a page are not checked.
        if (token && (open_ || pageEvent || preRaster)) CheckOrder(record, *token);
        if (pageEvent) {
            // An unfinished page is dropped with a fault at its own offset; its planes are never
            // decoded.
            if (open_) {
                PageError(open_->page.offset, "page that starts at offset " +
                                                  std::to_string(open_->page.offset) +
                                                  " has no Event=EndOfPage; before the next page");
                open_.reset();
            }
            open_ = std::make_unique<OpenPage>();
            // Settings that came before the page event belong to it, and the page then starts at
            // the first of them.
            open_->page.offset = pending_.empty() ? record.offset : pendingOffset_;
            open_->page.pageEvent = base + "=" + record.value;
            open_->page.settings = std::move(pending_);
            // A moved-from map is valid but unspecified, so it is cleared before pending settings
            // gather again.
            pending_.clear();
            return true;
        }
        // Only the first Event=EndofPlane; in a page switches to the colour plane; a repeat is
        // reported and ignored.
        if (token == PageToken::kPlaneEnd) {
            if (!open_)
                PageError(record.offset, "Event=EndofPlane; outside a page");
            else if (open_->afterPlaneEnd)
                PageError(record.offset, "second Event=EndofPlane; in the page");
            else
                open_->afterPlaneEnd = true;
            return true;
        }
        // The end offset is the byte after this record: a 16-byte Event=EndOfPage; at offset 1000
        // gives 1016.
        if (token == PageToken::kPageEnd) {
            if (!open_)
                PageError(record.offset, "Event=EndOfPage; outside a page");
            else
                FinishPage(record.offset + record.size);
            return true;
        }
        if (open_) {
            // A later value replaces an earlier one for the same base key.
            open_->page.settings[base] = record.value;
        } else {
            // Pre-raster settings are expected before a page; other page settings there are
            // reported but still kept for the next page.
            if (token && !preRaster)
                PageError(record.offset, "\"" + RecordText(record) + "\" outside a page");
            if (pending_.empty()) pendingOffset_ = record.offset;
            pending_[base] = record.value;
        }
        return true;
    }
    // Payloads.
    if (!open_) {
        // Payloads outside a page are reported and dropped.
        PageError(record.offset, "payload \"" + record.key + "\" outside a page");
        return true;
    }
    // Payloads with a token take part in the order check; their key alone decides which plane they
    // feed.
    if (token) CheckOrder(record, *token);
    if (base == "RasterObject.Data") {
        if (open_->afterPlaneEnd) {
            PageError(record.offset, "black plane data after Event=EndofPlane;");
            return true;
        }
        // The limit applies to the plane's concatenated stream and is checked before appending, so
        // a record that would cross it is dropped whole and earlier bytes stay.
        if (open_->black.size() + record.payload.size() > kMaxPlaneStreamBytes) {
            PageError(record.offset,
                      "black plane data beyond " + std::to_string(kMaxPlaneStreamBytes) + " bytes");
            return true;
        }
        if (open_->black.empty()) open_->blackOffset = record.offset;
        open_->black += record.payload;
        ++open_->page.blackPayloads;
    } else if (base == "RasterObject.RedData") {
        // Colour data before the plane end is reported but still kept, unlike black data after it.
        if (!open_->afterPlaneEnd) PageError(record.offset, "colour plane data before Event=EndofPlane;");
        if (open_->colour.size() + record.payload.size() > kMaxPlaneStreamBytes) {
            PageError(record.offset,
                      "colour plane data beyond " + std::to_string(kMaxPlaneStreamBytes) + " bytes");
            return true;
        }
        if (open_->colour.empty()) open_->colourOffset = record.offset;
        open_->colour += record.payload;
        ++open_->page.colourPayloads;
    } else {
        PageError(record.offset, "unknown payload \"" + record.key + "\"");
    }
    return true;
}

namespace {

// A size setting as a count within the decoder's limit; 0 when absent or bad.
unsigned long SizeSetting(const std::map<std::string, std::string>& settings, const char* key) {
    auto it = settings.find(key);
    // At most six digits keeps v below one million, so it cannot overflow: "4961" gives 4961,
    // while "+50" or "12a" give 0.
    if (it == settings.end() || it->second.empty() || it->second.size() > 6) return 0;
    unsigned long v = 0;
    for (char c : it->second) {
        if (c < '0' || c > '9') return 0;
        v = v * 10 + static_cast<unsigned long>(c - '0');
    }
    return v <= kMaxPlaneSide ? v : 0;
}

unsigned long RoundUp32(unsigned long v) {
    // Rounds up to a multiple of 32: 4961 gives 4992, 32 stays 32 and 0 stays 0.
    return (v + 31) / 32 * 32;
}

} // namespace

void JobSink::FinishPage(uint64_t endOffset) {
    // Taking open_ ends the page for OnRecord at once; the OpenPage is freed when this method
    // returns.
    std::unique_ptr<OpenPage> open = std::move(open_);
    PrintedPage& page = open->page;
    // Numbers count finished pages only, so a dropped page leaves no gap.
    page.number = static_cast<int>(pages_.size()) + 1;
    const std::string where =
        "page " + std::to_string(page.number) + " (offset " + std::to_string(page.offset) + ")";

    if (!open->afterPlaneEnd) PageError(endOffset, where + " ends without Event=EndofPlane;");
    // Without decoding (a quick framing check) the planes stay empty.
    std::string error;
    if (options_.decodePlanes) {
        if (open->black.empty()) {
            PageError(page.offset, where + " has no black plane data");
        } else if (auto plane = DecodeJbig(open->black, &error)) {
            page.black = std::move(*plane);
        } else {
            PageError(open->blackOffset, where + ", black plane: " + error);
        }
        if (open->colour.empty()) {
            PageError(endOffset, where + " has no colour plane data");
        } else if (auto plane = DecodeJbig(open->colour, &error)) {
            page.colour = std::move(*plane);
        } else {
            PageError(open->colourOffset, where + ", colour plane: " + error);
        }
    }
    // Without decoding, or after a failed decode, a plane has no bytes and counts as having no
    // ink.
    page.hasBlack = page.black.HasInk();
    page.hasColour = page.colour.HasInk();

    // The page's own size; a plane with toner must fit it (blank planes of
    // another size are the printer's blank-page shorthand).
    page.width = SizeSetting(page.settings, "RasterObject.Width");
    page.height = SizeSetting(page.settings, "RasterObject.Height");
    // Missing or bad size settings fall back to the black plane's size, which is 0 x 0 when it was
    // not decoded; such a page writes no files.
    if (page.width == 0 || page.height == 0) {
        PageError(page.offset, where + " has no valid RasterObject.Width and RasterObject.Height");
        page.width = page.black.width;
        page.height = page.black.height;
    }
    // Plane rows are padded to 32 pixels, so a page 4961 wide needs a plane 4992 wide; the height
    // must match exactly.
    if (page.hasBlack && (page.black.width != RoundUp32(page.width) || page.black.height != page.height))
        PageError(open->blackOffset, where + ": black plane is " + std::to_string(page.black.width) + " x " +
                                         std::to_string(page.black.height) + ", the page " +
                                         std::to_string(page.width) + " x " + std::to_string(page.height));
    if (page.hasColour && (page.colour.width != RoundUp32(page.width) || page.colour.height != page.height))
        PageError(open->colourOffset, where + ": colour plane is " + std::to_string(page.colour.width) +
                                          " x " + std::to_string(page.colour.height) + ", the page " +
                                          std::to_string(page.width) + " x " + std::to_string(page.height));

    // Files are named by page number, page 1 as page-0001.png, and replace existing files; the PBM
    // files also need writePlanes and a decoded plane.
    if (!options_.outDir.empty() && page.width > 0 && page.height > 0) {
        char szBase[32];
        std::snprintf(szBase, sizeof szBase, "page-%04d", page.number);
        const std::filesystem::path base = options_.outDir / szBase;
        std::string fileError;
        auto png = base;
        png += ".png";
        if (WritePagePng(png, page, options_.colour, &fileError))
            page.png = png;
        else
            PageError(page.offset, where + ": " + fileError);
        if (page.black.width > 0 && options_.writePlanes) {
            auto pbm = base;
            pbm += "-black.pbm";
            if (WritePbm(pbm, page.black, &fileError))
                page.blackPbm = pbm;
            else
                PageError(page.offset, where + ": " + fileError);
        }
        if (page.colour.width > 0 && options_.writePlanes) {
            auto pbm = base;
            pbm += "-colour.pbm";
            if (WritePbm(pbm, page.colour, &fileError))
                page.colourPbm = pbm;
            else
                PageError(page.offset, where + ": " + fileError);
        }
    }
    // Only the bits are released; sizes and ink flags stay for Report and for callers.
    if (!options_.keepPlanes) {
        page.black.bits = {};
        page.colour.bits = {};
    }
    pages_.push_back(std::move(page));
    // onPage sees the page as stored in pages_, after its files are written and its planes
    // released.
    if (options_.onPage) options_.onPage(pages_.back());
}

std::string JobSink::Report() const {
    // Settings print sorted by key, as the map keeps them; errors follow in the order found, which
    // mixes parse and page faults and need not follow offsets.
    std::string text = "bytes " + std::to_string(Bytes()) + ", pages " + std::to_string(pages_.size()) +
                       ", errors " + std::to_string(errors_.size()) + "\n";
    for (const auto& page : pages_) {
        text += "page " + std::to_string(page.number) + " at offset " + std::to_string(page.offset) + ": " +
                page.pageEvent + ", " + std::to_string(page.width) + " x " + std::to_string(page.height) +
                (page.hasBlack ? ", black" : "") + (page.hasColour ? ", colour" : "") + "\n";
        for (const auto& [key, value] : page.settings) text += "  " + key + "=" + value + "\n";
        if (!page.png.empty()) text += "  " + page.png.string() + "\n";
    }
    for (const auto& e : errors_)
        text += "error at offset " + std::to_string(e.offset) + ": " + e.message + "\n";
    return text;
}

JobResult PrintJob(std::string_view stream, const SinkOptions& options) {
    JobSink sink(options);
    // Feed's result is not needed: a parse fault is already among the sink's errors, and Finish
    // returns false whenever any error exists.
    sink.Feed(stream);
    JobResult result;
    result.ok = sink.Finish();
    result.pages = sink.Pages();
    result.errors = sink.Errors();
    result.report = sink.Report();
    return result;
}

Rgb PrintedPixel(const PrintedPage& page, unsigned long x, unsigned long y, SecondColour colour) {
    if (x >= page.width || y >= page.height) return {255, 255, 255};
    // Planes are read mirrored left to right: on a page 100 wide, x 0 reads plane column 99. Black
    // covers colour where both are set.
    const unsigned long mx = page.width - 1 - x;
    if (page.black.Bit(mx, y)) return {0, 0, 0};
    if (page.colour.Bit(mx, y)) return colour == SecondColour::kRed ? Rgb{230, 0, 18} : Rgb{0, 153, 68};
    return {255, 255, 255};
}

bool WritePbm(const std::filesystem::path& file, const Plane& plane, std::string* error) {
    // trunc replaces an existing file; P4 is binary PBM, the header followed by the plane's bytes
    // as they are.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (out) {
        out << "P4\n" << plane.width << " " << plane.height << "\n";
        out.write(reinterpret_cast<const char*>(plane.bits.data()),
                  static_cast<std::streamsize>(plane.bits.size()));
    }
    // One check covers both a failed open and a failed write.
    if (!out) {
        if (error) *error = "cannot write " + file.string();
        return false;
    }
    return true;
}

namespace {

// Owns the file and the libpng structs so every return path, including one after a libpng error,
// frees them, the PNG structs before the file.
struct PngWriter {
    FILE* fp = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngWriter() {
        if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
        if (fp) std::fclose(fp);
    }
};

// Rows are composed one at a time: a page is never held as RGB whole.
bool WriteRows(PngWriter& w, const PrintedPage& page, SecondColour colour, std::vector<png_byte>& row) {
    // libpng jumps back here on an error and the function returns false; row belongs to the
    // caller, so no object with a destructor lives in this frame when that happens.
    if (setjmp(png_jmpbuf(w.png))) return false;
    png_init_io(w.png, w.fp);
    // Eight bits per channel RGB, so one row is width * 3 bytes, the size the caller gave row.
    png_set_IHDR(w.png, w.info, static_cast<png_uint_32>(page.width), static_cast<png_uint_32>(page.height),
                 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(w.png, 3);
    png_write_info(w.png, w.info);
    for (unsigned long y = 0; y < page.height; ++y) {
        for (unsigned long x = 0; x < page.width; ++x) {
            const Rgb p = PrintedPixel(page, x, y, colour);
            row[3 * x] = p.r;
            row[3 * x + 1] = p.g;
            row[3 * x + 2] = p.b;
        }
        png_write_row(w.png, row.data());
    }
    png_write_end(w.png, nullptr);
    return true;
}

} // namespace

bool WritePagePng(const std::filesystem::path& file, const PrintedPage& page, SecondColour colour,
                  std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = "cannot write " + file.string() + ": " + why;
        return false;
    };
    // An empty page is refused before any file is created.
    if (page.width == 0 || page.height == 0) return fail("empty page");
    std::vector<png_byte> row(static_cast<size_t>(page.width) * 3);
    PngWriter w;
    w.fp = std::fopen(file.c_str(), "wb");
    if (!w.fp) return fail(std::strerror(errno));
    w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!w.png) return fail("no PNG writer");
    w.info = png_create_info_struct(w.png);
    if (!w.info) return fail("no PNG writer");
    if (!WriteRows(w, page, colour, row)) return fail("PNG error");
    // fflush brings buffered write failures to light here, before the destructor closes the file.
    if (std::fflush(w.fp) != 0) return fail(std::strerror(errno));
    return true;
}

} // namespace vmk::printer
