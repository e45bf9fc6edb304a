// The monitor's per-code facts pinned as data: the chooser lists, the
// priorities, the operator codes, the remaps and the answers, written out as
// the monitor's documentation lists them, checked for every code.
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include <gtest/gtest.h>

#include "shared/status_codes.h"

namespace {

using vmk::status::Answer;
using vmk::status::Facts;
using vmk::status::Order;
using vmk::status::RemapWhen;

// "4, 8, 3063 to 3066" as a set of codes.
std::set<int> Codes(std::string_view list) {
    // The function splits on ", " and expands each "first to last" into every code in between,
    // both ends included. For example, "8, 4001, 5001 to 5003" gives {8, 4001, 5001, 5002, 5003}.
    std::set<int> out;
    while (!list.empty()) {
        const size_t comma = list.find(", ");
        const std::string item(list.substr(0, comma));
        // When no comma is left, substr(0, npos) above took the rest of the list, and the list
        // becomes empty, which ends the loop.
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 2);
        const size_t to = item.find(" to ");
        const int first = std::stoi(item.substr(0, to));
        // An item without " to " is a single code. The "+ 4" skips the separator's four
        // characters.
        const int last = to == std::string::npos ? first : std::stoi(item.substr(to + 4));
        for (int c = first; c <= last; c++) out.insert(c);
    }
    return out;
}

// Row i holds the codes of priority i + 1, so moving a row changes the priority of its codes. A
// code that is in no row must have priority 0. A code listed in two rows takes the later row's
// number.
const char* const kPriorities[] = {
    "3038, 6338",
    "2012, 6212",
    "3069",
    "2010",
    "6368",
    "2008",
    "3016",
    "3026",
    "5012",
    "3004",
    "3010",
    "3009",
    "3077",
    "3076, 6376",
    "3075",
    "3030",
    "3079, 6379",
    "3078, 6378",
    "3025",
    "3020, 6320",
    "3019, 6319",
    "3070",
    "4, 3071 to 3074, 3171, 3172",
    "8, 4001, 5001 to 5003",
    "3000, 3063 to 3066, 4000, 6365, 6366",
    "6001, 6018 to 6022, 6025, 6033, 6035, 6065, 6096, 6245",
};

// Remap holds the code that a reply is changed to and the condition under which the change
// happens.
struct Remap {
    int to;
    RemapWhen when;
};

// Each code's facts as documented, for every code of a 16-bit reply and beyond.
TEST(StatusCodeFacts, EveryCodeAsDocumented) {
    const std::set<int> service =
        Codes("4, 8, 3000, 3063 to 3066, 3068, 3071 to 3074, 3171, 3172, 4000, 4001, "
              "5001 to 5003, 6365, 6366");
    std::map<int, int> priority;
    // The bound of 26 is the row count of kPriorities. A row added without raising it would be
    // ignored.
    for (int p = 1; p <= 26; p++)
        for (int code : Codes(kPriorities[p - 1])) priority[code] = p;
    const std::set<int> fixedFirst = Codes("1012");
    const std::set<int> fixed = Codes("1003, 1005, 2006, 2007, 2011, 5013, 5014, 6206, 6207");
    const std::set<int> fallback =
        Codes("0 to 6, 9, 10, 20, 21, 1001, 1002, 1010, 1011, 1013, 2009, 5004, 6000, "
              "6002, 6006, 6102, 6176 to 6179, 6244");
    const std::set<int> operatorCodes = Codes(
        "8, 2008, 2010, 2012, 3000, 3016, 3026, 3038, 3063 to 3066, 3068, 3069, 3071 to 3074, 3076, 3171, "
        "3172, 4000, 4001, 5001 to 5003, 6212, 6338, 6365, 6366, 6368");
    const std::set<int> tonerLow = Codes("2006, 6206");
    const std::set<int> orderPopup = Codes("2006, 2007, 6206");
    const std::set<int> notGenuineSign = Codes("2011, 3076");
    const std::set<int> otherPortSign = Codes("6, 1002");
    const std::map<int, Remap> remaps = {
        {2006, {6206, RemapWhen::TonerNotGenuine}}, {3065, {6365, RemapWhen::OtherPortPrints}},
        {3066, {6366, RemapWhen::OtherPortPrints}}, {3076, {6376, RemapWhen::NotPrinting}},
        {3078, {6378, RemapWhen::AutomaticSource}}, {6, {6006, RemapWhen::OtherHost}},
        {1002, {6102, RemapWhen::OtherHost}},       {2008, {5013, RemapWhen::OtherHost}},
        {3026, {5013, RemapWhen::OtherHost}},       {3019, {6319, RemapWhen::OtherHost}},
        {3020, {6320, RemapWhen::OtherHost}}};
    std::map<int, Answer> answers;
    for (int code : Codes("2008, 3026")) answers[code] = Answer::SizeMismatch;
    for (int code : Codes("3076")) answers[code] = Answer::ContinuePrint;
    for (int code : Codes("3019, 3078, 6378, 6379")) answers[code] = Answer::RetryPage;
    for (int code : Codes("6212, 6338, 6368")) answers[code] = Answer::PartlyPrinted;
    for (int code : Codes("2010, 3069")) answers[code] = Answer::NextPage;

    // This returns whether the set contains the code, which is the expected answer for each flag
    // test.
    auto in = [](const std::set<int>& s, int code) { return s.count(code) != 0; };
    // Every code up to past the fingerprint codes, and around the 16-bit limits.
    const std::pair<int, int> ranges[] = {{-2, 7000}, {32760, 32770}, {65530, 65540}};
    // The range starting at -2 checks that negative codes get empty facts. Each code outside every
    // list must come back with priority 0, no flags, Order::None, RemapWhen::Never, remap target 0
    // and Answer::None.
    for (const auto& [lo, hi] : ranges) {
        for (int code = lo; code <= hi; code++) {
            // SCOPED_TRACE adds the code to every failure message inside this iteration.
            SCOPED_TRACE(code);
            const vmk::status::CodeFacts& f = Facts(code);
            const auto p = priority.find(code);
            EXPECT_EQ(f.priority, p == priority.end() ? 0 : p->second);
            EXPECT_EQ(vmk::status::Has(code, vmk::status::kService), in(service, code));
            EXPECT_EQ(vmk::status::Has(code, vmk::status::kOperator), in(operatorCodes, code));
            EXPECT_EQ(vmk::status::Has(code, vmk::status::kTonerLow), in(tonerLow, code));
            EXPECT_EQ(vmk::status::Has(code, vmk::status::kOrderPopup), in(orderPopup, code));
            EXPECT_EQ(vmk::status::Has(code, vmk::status::kNotGenuineSign), in(notGenuineSign, code));
            EXPECT_EQ(vmk::status::Has(code, vmk::status::kOtherPortSign), in(otherPortSign, code));
            // FixedFirst takes precedence over Fixed, and Fixed over Fallback. For example, 1003
            // is only in fixed, so it must report Order::Fixed, while 1012 is only in fixedFirst.
            const Order order = in(fixedFirst, code) ? Order::FixedFirst
                                : in(fixed, code)    ? Order::Fixed
                                : in(fallback, code) ? Order::Fallback
                                                     : Order::None;
            EXPECT_EQ(f.order, order);
            const auto r = remaps.find(code);
            EXPECT_EQ(f.remapWhen, r == remaps.end() ? RemapWhen::Never : r->second.when);
            // An unlisted code must have no remap: its target is 0 and its condition is Never.
            EXPECT_EQ(f.remapTo, r == remaps.end() ? 0 : r->second.to);
            const auto a = answers.find(code);
            EXPECT_EQ(f.answer, a == answers.end() ? Answer::None : a->second);
        }
    }
    // A code with facts is one of these lists; none stands in the table for nothing.
    for (const auto& f : vmk::status::kCodeFacts) {
        const bool listed = priority.count(f.code) || in(service, f.code) || in(fixedFirst, f.code) ||
                            in(fixed, f.code) || in(fallback, f.code) || in(operatorCodes, f.code) ||
                            in(tonerLow, f.code) || remaps.count(f.code) || answers.count(f.code);
        EXPECT_TRUE(listed) << f.code;
    }
}

} // namespace
