// The printer as a job sink: takes one job's stream, assembles its pages from
// the records, decodes each JBIG plane with JBIG-KIT and writes every printed
// page as a PNG (black and the second colour composed) and each plane as a PBM.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "printer/job_parser.h"
#include "printer/page_checks.h"

namespace vmk::printer {

// The largest plane side the printer decodes (a 1200-dpi A3 page is ~20000).
inline constexpr unsigned long kMaxPlaneSide = 32768;
// The most JBIG bytes one plane of a page may carry.
inline constexpr size_t kMaxPlaneStreamBytes = size_t{128} << 20;

enum class SecondColour { kRed, kGreen };

// A decoded 1-bit plane as JBIG-KIT gives it: rows of (width + 7) / 8 bytes,
// the most significant bit leftmost, 1 = toner.
struct Plane {
    unsigned long width = 0;
    unsigned long height = 0;
    std::vector<uint8_t> bits;
    size_t RowBytes() const { return (width + 7) / 8; }
    bool Bit(unsigned long x, unsigned long y) const {
        return x < width && y < height && (bits[y * RowBytes() + x / 8] & (0x80u >> (x % 8))) != 0;
    }
    bool HasInk() const;
};

// Decodes a whole JBIG stream. nullopt with *error set when it is not a
// complete, valid stream of one plane within kMaxPlaneSide.
std::optional<Plane> DecodeJbig(std::string_view stream, std::string* error);

struct PrintedPage {
    int number = 0;          // 1, 2, ... in the job
    uint64_t offset = 0;     // of the page's first record
    unsigned long width = 0; // of the composed page
    unsigned long height = 0;
    bool hasBlack = false; // ink on the planes
    bool hasColour = false;
    std::string pageEvent;                       // "Sides=OneSided", "Event=OddPage" ... (without prefix)
    std::map<std::string, std::string> settings; // the page's settings by base key, last one wins
    size_t blackPayloads = 0;                    // payload records of each plane
    size_t colourPayloads = 0;
    Plane black; // as received
    Plane colour;
    std::filesystem::path png, blackPbm, colourPbm; // empty when not written
};

struct SinkOptions {
    std::filesystem::path outDir; // empty: no files, pages only in memory
    SecondColour colour = SecondColour::kRed;
    bool keepPlanes = true;   // keep the decoded planes in PrintedPage
    bool decodePlanes = true; // false: records and pages only (a quick framing check)
    bool writePlanes = true;  // the plane PBMs beside each page's PNG
    // Called as each page is finished (its files written), before the next record.
    std::function<void(const PrintedPage&)> onPage;
};

class JobSink {
public:
    explicit JobSink(SinkOptions options);
    ~JobSink();
    JobSink(const JobSink&) = delete;
    JobSink& operator=(const JobSink&) = delete;

    // The next bytes of the job. False once the stream is malformed: the
    // fault is in Errors(), pages finished before it are kept.
    bool Feed(std::string_view data);
    // The end of the job; false when it ends inside a record or a page, or
    // holds no page at all (an empty job is reported as empty).
    bool Finish();

    const std::vector<PrintedPage>& Pages() const { return pages_; }
    // Framing faults (at most one, it stops the stream) and page faults (a
    // plane that does not decode, a record out of place), each with its offset.
    const std::vector<StreamError>& Errors() const { return errors_; }
    uint64_t Bytes() const { return parser_.Offset(); }

    // A short text of the job: pages, their settings and files, the errors.
    std::string Report() const;

private:
    bool OnRecord(const Record& record);
    void CheckOrder(const Record& record, PageToken token);
    void FinishPage(uint64_t endOffset);
    void PageError(uint64_t offset, std::string message);
    std::string PageName() const; // of the page being received

    SinkOptions options_;
    StreamParser parser_;
    std::vector<PrintedPage> pages_;
    std::vector<StreamError> errors_;
    struct OpenPage;
    std::unique_ptr<OpenPage> open_;
    std::map<std::string, std::string> pending_; // settings before the page event
    uint64_t pendingOffset_ = 0;
    PageOrder order_;
    bool finished_ = false;
};

// Feeds a whole job at once.
struct JobResult {
    std::vector<PrintedPage> pages;
    std::vector<StreamError> errors;
    bool ok = false;
    std::string report;
};
JobResult PrintJob(std::string_view stream, const SinkOptions& options);

// The page as printed: white paper, the second colour where its plane has
// toner, black over it; each plane's rows mirrored back (the engine lays them
// mirrored) within the page width.
struct Rgb {
    uint8_t r, g, b;
};
Rgb PrintedPixel(const PrintedPage& page, unsigned long x, unsigned long y, SecondColour colour);

// Image files: a plane as a binary PBM (P4), the composed page as an RGB PNG.
bool WritePbm(const std::filesystem::path& file, const Plane& plane, std::string* error);
bool WritePagePng(const std::filesystem::path& file, const PrintedPage& page, SecondColour colour,
                  std::string* error);

} // namespace vmk::printer
