// The page records the printer takes: values and orders.
#include "printer/page_checks.h"

#include <span>
#include <vector>

#include "printer/job_sink.h"

namespace vmk::printer {

namespace {

// One position in a page kind's record order; a step that repeats matches any number of records,
// none included, so it can also be passed over.
struct Step {
    PageToken token;
    bool repeats; // zero or more of it
};

using T = PageToken;
// Banded monochrome: the black payloads, NumberOfDots and the plane end, then colour payloads
// (possibly none) before the page end.
constexpr Step kMonoPage[] = {{T::kPageEvent, false}, {T::kTop, false},      {T::kLeft, false},
                              {T::kWidth, false},     {T::kHeight, false},   {T::kData, true},
                              {T::kDots, false},      {T::kPlaneEnd, false}, {T::kColourData, true},
                              {T::kPageEnd, false}};
// Banded colour differs only in NumberOfDots, which comes after the colour payloads rather than
// before the plane end.
constexpr Step kColourPage[] = {{T::kPageEvent, false}, {T::kTop, false},       {T::kLeft, false},
                                {T::kWidth, false},     {T::kHeight, false},    {T::kData, true},
                                {T::kPlaneEnd, false},  {T::kColourData, true}, {T::kDots, false},
                                {T::kPageEnd, false}};
constexpr Step kWholePage[] = {{T::kPageEvent, false},   {T::kTop, false},          {T::kLeft, false},
                               {T::kCompression, false}, {T::kWidth, false},        {T::kHeight, false},
                               {T::kPlanes, false},      {T::kBitsPerPixel, false}, {T::kData, true},
                               {T::kDots, false},        {T::kPlaneEnd, false},     {T::kColourData, true},
                               {T::kPageEnd, false}};
// The same raster records as kWholePage, but Compression, Planes and BitsPerPixel come before the
// page event, so a page can open without one.
constexpr Step kNetWholePage[] = {{T::kCompression, false}, {T::kPlanes, false},   {T::kBitsPerPixel, false},
                                  {T::kPageEvent, false},   {T::kTop, false},      {T::kLeft, false},
                                  {T::kWidth, false},       {T::kHeight, false},   {T::kData, true},
                                  {T::kDots, false},        {T::kPlaneEnd, false}, {T::kColourData, true},
                                  {T::kPageEnd, false}};
// The index of each kind here is its slot in PageOrder::at_, so this holds exactly kShapes
// entries.
const std::span<const Step> kShapeSteps[] = {kMonoPage, kColourPage, kWholePage, kNetWholePage};

// Names used in the expected-records message; the colour payload is always named by its red key,
// whatever the second colour is.
const char* TokenName(PageToken t) {
    switch (t) {
    case T::kPageEvent:
        return "a page event";
    case T::kTop:
        return "Origin.Top";
    case T::kLeft:
        return "Origin.Left";
    case T::kCompression:
        return "RasterObject.Compression";
    case T::kWidth:
        return "RasterObject.Width";
    case T::kHeight:
        return "RasterObject.Height";
    case T::kPlanes:
        return "RasterObject.Planes";
    case T::kBitsPerPixel:
        return "RasterObject.BitsPerPixel";
    case T::kData:
        return "RasterObject.Data";
    case T::kDots:
        return "NumberOfDots";
    case T::kPlaneEnd:
        return "Event=EndofPlane;";
    case T::kColourData:
        return "RasterObject.RedData";
    case T::kPageEnd:
        return "Event=EndOfPage;";
    }
    return "?";
}

// A decimal count without sign or leading zeros, 1..max.
bool Count(std::string_view v, unsigned long max) {
    // At most six digits keeps n at or below 999999, and a leading zero is refused, so "0" itself
    // never counts. With max 32768, "32768" passes, while "32769" and "040" fail.
    if (v.empty() || v.size() > 6 || v[0] == '0') return false;
    unsigned long n = 0;
    for (char c : v) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + static_cast<unsigned long>(c - '0');
    }
    return n <= max;
}

// An origin as the plug-in writes it: an explicit sign, then decimal digits
// without leading zeros ("+50", "+0", "-30").
bool SignedOffset(std::string_view v) {
    // A sign needs at least one digit after it, so "+" alone fails. "+0" and "-0" pass through the
    // == "0" test, because Count refuses a leading zero; "+007" fails.
    if (v.size() < 2 || (v[0] != '+' && v[0] != '-')) return false;
    v.remove_prefix(1);
    return v == "0" || Count(v, 999999);
}

} // namespace

// Records are matched by base key. Payloads are page records only for the two raster keys, and
// query records never are.
std::optional<PageToken> TokenOf(const Record& record) {
    const std::string_view base = BaseKey(record.key);
    if (record.kind == RecordKind::kPayload) {
        if (base == "RasterObject.Data") return T::kData;
        if (base == "RasterObject.RedData") return T::kColourData;
        return std::nullopt;
    }
    if (record.kind != RecordKind::kSetting) return std::nullopt;
    // Event records are told apart by value: OddPage and EvenPage share the page-event token with
    // Sides, and any other Event value is not part of a page.
    if (base == "Event") {
        if (record.value == "OddPage" || record.value == "EvenPage") return T::kPageEvent;
        if (record.value == "EndofPlane") return T::kPlaneEnd;
        if (record.value == "EndOfPage") return T::kPageEnd;
        return std::nullopt;
    }
    static const struct {
        std::string_view key;
        PageToken token;
    } kKeys[] = {{"Sides", T::kPageEvent},
                 {"Origin.Top", T::kTop},
                 {"Origin.Left", T::kLeft},
                 {"RasterObject.Compression", T::kCompression},
                 {"RasterObject.Width", T::kWidth},
                 {"RasterObject.Height", T::kHeight},
                 {"RasterObject.Planes", T::kPlanes},
                 {"RasterObject.BitsPerPixel", T::kBitsPerPixel},
                 {"NumberOfDots", T::kDots}};
    for (const auto& k : kKeys)
        if (base == k.key) return k.token;
    return std::nullopt;
}

// Returns the accepted values as text for the fault message. afterPlaneEnd matters only for
// NumberOfDots, and every token without a case here is accepted.
std::optional<std::string> RefusedValue(PageToken token, std::string_view value, bool afterPlaneEnd) {
    switch (token) {
    case T::kPageEvent: // Sides (the page events of Event are told by their value)
        if (value == "OneSided" || value == "TwoSidedLongEdge" || value == "TwoSidedShortEdge")
            return std::nullopt;
        return "OneSided, TwoSidedLongEdge or TwoSidedShortEdge";
    case T::kTop:
    case T::kLeft:
        if (SignedOffset(value)) return std::nullopt;
        return "tenths of a millimetre with their sign, such as +50 or -30";
    case T::kCompression:
        if (value == "JBIG") return std::nullopt;
        return "JBIG";
    case T::kWidth:
    case T::kHeight:
        if (Count(value, kMaxPlaneSide)) return std::nullopt;
        return "dots, 1.." + std::to_string(kMaxPlaneSide);
    case T::kPlanes:
        if (value == "000000,1P0000") return std::nullopt;
        return "000000,1P0000";
    case T::kBitsPerPixel:
        if (value == "1") return std::nullopt;
        return "1";
    case T::kDots:
        // For example, "1740" passes on a monochrome or whole page, but the same value after a
        // colour page's plane end is refused.
        if (value == (afterPlaneEnd ? "1640" : "1740")) return std::nullopt;
        return afterPlaneEnd ? "1640 after the colour plane" : "1740 before the plane end";
    default:
        return std::nullopt;
    }
}

// Every page kind is a candidate again from its first step, and clearing the fault lets Take check
// this page.
void PageOrder::Start() {
    for (auto& a : at_) a = 0;
    started_ = true;
    faulted_ = false;
    seenEvent_ = false;
}

// Runs all live page kinds side by side; a kind that cannot take the token is dropped for the rest
// of the page. When Idle, every token is accepted unchecked.
bool PageOrder::Take(PageToken token, std::string* expected) {
    if (Idle()) return true;
    // Collects, without duplicates, what each live kind could take here, for the message if no
    // kind takes the token.
    std::vector<PageToken> could;
    bool any = false;
    for (size_t s = 0; s < kShapes; ++s) {
        if (at_[s] == kDead) continue;
        const auto steps = kShapeSteps[s];
        size_t& at = at_[s];
        // What may come here: the step, and past every step that may be left out.
        for (size_t i = at; i < steps.size(); ++i) {
            bool seen = false;
            for (PageToken c : could) seen = seen || c == steps[i].token;
            if (!seen) could.push_back(steps[i].token);
            if (!steps[i].repeats) break;
        }
        while (at < steps.size() && steps[at].token != token && steps[at].repeats) ++at;
        if (at < steps.size() && steps[at].token == token) {
            // A repeating step that matches is kept, so more of the same record may follow.
            if (!steps[at].repeats) ++at;
            any = true;
        } else {
            at = kDead;
        }
    }
    // No kind took the token: the page is faulted, so Idle turns true and the rest of the page
    // goes unchecked. Three candidates read as "A, B or C".
    if (!any) {
        faulted_ = true;
        if (expected) {
            expected->clear();
            for (size_t i = 0; i < could.size(); ++i)
                *expected += std::string(i == 0                  ? ""
                                         : i + 1 == could.size() ? " or "
                                                                 : ", ") +
                             TokenName(could[i]);
        }
        return false;
    }
    // BeforePageEvent relies on this flag, since the network kind sends raster records before its
    // page event.
    if (token == T::kPageEvent) seenEvent_ = true;
    // A page end stops checking; the next page needs Start again.
    if (token == T::kPageEnd) started_ = false;
    return true;
}

std::string RecordText(const Record& record) {
    switch (record.kind) {
    case RecordKind::kSetting:
        return record.key + "=" + record.value + ";";
    case RecordKind::kPayload:
        // A payload shows its byte count, never its bytes.
        return record.key + "#" + std::to_string(record.payload.size());
    case RecordKind::kQuery:
        return record.key;
    }
    return record.key;
}

} // namespace vmk::printer
