// What the printer takes of a page's records: the values of each page
// setting, and the orders in which the plug-in's page kinds send the records.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "printer/job_parser.h"

namespace vmk::printer {

// The records a page is made of.
enum class PageToken {
    kPageEvent,   // Sides=...; or Event=OddPage; / Event=EvenPage;
    kTop,         // Origin.Top
    kLeft,        // Origin.Left
    kCompression, // RasterObject.Compression
    kWidth,       // RasterObject.Width
    kHeight,      // RasterObject.Height
    kPlanes,      // RasterObject.Planes
    kBitsPerPixel,
    kData, // payload RasterObject.Data (the black plane)
    kDots, // NumberOfDots
    kPlaneEnd,
    kColourData, // payload RasterObject.RedData
    kPageEnd,
};

// The page record a record is, or nullopt (job events, queries, settings and
// payloads that are no part of a page).
std::optional<PageToken> TokenOf(const Record& record);

// nullopt when the printer takes the value of a page setting (not an Event
// record: those are told by their value), else the values it takes. NumberOfDots is 1740 before the plane end
// (monochrome and whole pages) and 1640 after the colour plane (colour pages).
std::optional<std::string> RefusedValue(PageToken token, std::string_view value, bool afterPlaneEnd);

// The record orders of the page kinds: banded monochrome, banded colour, the
// whole page (and the blank back page), and the network build's whole page
// that sends its raster records before its page event. Fed a page's records
// one by one, it says when one is out of order: at most once per page.
class PageOrder {
public:
    // A page begins with the next record.
    void Start();
    // No page under way (or its check ended with a fault).
    bool Idle() const { return !started_ || faulted_; }
    // A page under way whose page event has not come yet.
    bool BeforePageEvent() const { return started_ && !faulted_ && !seenEvent_; }
    // Takes the page's next record: false, with the records that could have
    // come in *expected, when no page kind has it here. A page end ends the page.
    bool Take(PageToken token, std::string* expected);

private:
    static constexpr size_t kShapes = 4;
    static constexpr size_t kDead = static_cast<size_t>(-1);
    size_t at_[kShapes] = {};
    bool started_ = false;
    bool faulted_ = false;
    bool seenEvent_ = false;
};

// The record as a short text for messages: "Origin.Top=+50;", "RasterObject.Data#4".
std::string RecordText(const Record& record);

} // namespace vmk::printer
