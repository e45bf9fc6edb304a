// What the status monitor does with a printer status code besides showing its
// table row: chooser class, priority, remap, operator source and the answers.
// One row per code, read by the monitor and by the printer peer.
#pragma once

#include <cstddef>
#include <iterator>

namespace vmk::status {

// The choosers after the service and priority ones: the fixed-order chooser
// takes a FixedFirst code before any Fixed one; the fallback chooser comes last.
enum class Order : unsigned char { None, FixedFirst, Fixed, Fallback };

// When RemapStatusCodes turns a code into its remapTo.
enum class RemapWhen : unsigned char {
    Never,
    TonerNotGenuine, // an entry carries kNotGenuineSign, or the printer said the toner is not genuine
    OtherPortPrints, // an entry carries kOtherPortSign
    NotPrinting,
    AutomaticSource, // the shown paper source is 0
    OtherHost,
};

// What the answer buttons send for a shown code, and which request of the
// printer clears it.
enum class Answer : unsigned char {
    None,
    SizeMismatch,  // continue: "MismatchPageAdd?"; cancel and Esc: "MismatchPageDelete?"
    ContinuePrint, // continue: "ContinuePrint?"
    RetryPage,     // continue and retry: "RetryCurrentPage?"
    PartlyPrinted, // retry answers "2"
    NextPage,      // suppressed by WarnErr 0: "GoNextPage?"
};

// Flags of a code.
inline constexpr unsigned kService = 0x01;    // the service-error chooser takes it
inline constexpr unsigned kOperator = 0x02;   // from msgCode without asking the printer
inline constexpr unsigned kTonerLow = 0x04;   // from msgCode until seen that day; the answers mark it seen
inline constexpr unsigned kOrderPopup = 0x08; // opens the order web site once
inline constexpr unsigned kNotGenuineSign = 0x10; // its presence remaps toner low
inline constexpr unsigned kOtherPortSign = 0x20;  // its presence remaps the interrupts

struct CodeFacts {
    int code;
    int priority; // FindTopPriorityError: 1 is the most urgent; 0 is not an error it picks
    unsigned flags;
    Order order;
    RemapWhen remapWhen;
    int remapTo;
    Answer answer;
};

namespace detail {
inline constexpr unsigned S = kService;
inline constexpr unsigned O = kOperator;
inline constexpr unsigned SO = kService | kOperator;
inline constexpr Order FB = Order::Fallback;
inline constexpr Order FX = Order::Fixed;
inline constexpr Order NO = Order::None;
inline constexpr RemapWhen NR = RemapWhen::Never;
inline constexpr Answer NA = Answer::None;
} // namespace detail

// Sorted by code; a code without a row has kNoFacts.
// code, priority, flags, order, remapped when, remapped to, answer
inline constexpr CodeFacts kCodeFacts[] = {
    {0, 0, 0, detail::FB, detail::NR, 0, detail::NA},
    {1, 0, 0, detail::FB, detail::NR, 0, detail::NA},
    {2, 0, 0, detail::FB, detail::NR, 0, detail::NA},
    {3, 0, 0, detail::FB, detail::NR, 0, detail::NA},
    {4, 23, detail::S, detail::FB, detail::NR, 0, detail::NA},
    {5, 0, 0, detail::FB, detail::NR, 0, detail::NA},
    {6, 0, kOtherPortSign, detail::FB, RemapWhen::OtherHost, 6006, detail::NA},
    {8, 24, detail::SO, detail::NO, detail::NR, 0, detail::NA},
    {9, 0, 0, detail::FB, detail::NR, 0, detail::NA},
    {10, 0, 0, detail::FB, detail::NR, 0, detail::NA},
    {20, 0, 0, detail::FB, detail::NR, 0, detail::NA},
    {21, 0, 0, detail::FB, detail::NR, 0, detail::NA},
    {1001, 0, 0, detail::FB, detail::NR, 0, detail::NA},
    {1002, 0, kOtherPortSign, detail::FB, RemapWhen::OtherHost, 6102, detail::NA},
    {1003, 0, 0, detail::FX, detail::NR, 0, detail::NA},
    {1005, 0, 0, detail::FX, detail::NR, 0, detail::NA},
    {1010, 0, 0, detail::FB, detail::NR, 0, detail::NA},
    {1011, 0, 0, detail::FB, detail::NR, 0, detail::NA},
    {1012, 0, 0, Order::FixedFirst, detail::NR, 0, detail::NA},
    {1013, 0, 0, detail::FB, detail::NR, 0, detail::NA},
    {2006, 0, kTonerLow | kOrderPopup, detail::FX, RemapWhen::TonerNotGenuine, 6206, detail::NA},
    {2007, 0, kOrderPopup, detail::FX, detail::NR, 0, detail::NA},
    {2008, 6, detail::O, detail::NO, RemapWhen::OtherHost, 5013, Answer::SizeMismatch},
    {2009, 0, 0, detail::FB, detail::NR, 0, detail::NA},
    {2010, 4, detail::O, detail::NO, detail::NR, 0, Answer::NextPage},
    {2011, 0, kNotGenuineSign, detail::FX, detail::NR, 0, detail::NA},
    {2012, 2, detail::O, detail::NO, detail::NR, 0, detail::NA},
    {3000, 25, detail::SO, detail::NO, detail::NR, 0, detail::NA},
    {3004, 10, 0, detail::NO, detail::NR, 0, detail::NA},
    {3009, 12, 0, detail::NO, detail::NR, 0, detail::NA},
    {3010, 11, 0, detail::NO, detail::NR, 0, detail::NA},
    {3016, 7, detail::O, detail::NO, detail::NR, 0, detail::NA},
    {3019, 21, 0, detail::NO, RemapWhen::OtherHost, 6319, Answer::RetryPage},
    {3020, 20, 0, detail::NO, RemapWhen::OtherHost, 6320, detail::NA},
    {3025, 19, 0, detail::NO, detail::NR, 0, detail::NA},
    {3026, 8, detail::O, detail::NO, RemapWhen::OtherHost, 5013, Answer::SizeMismatch},
    {3030, 16, 0, detail::NO, detail::NR, 0, detail::NA},
    {3038, 1, detail::O, detail::NO, detail::NR, 0, detail::NA},
    {3063, 25, detail::SO, detail::NO, detail::NR, 0, detail::NA},
    {3064, 25, detail::SO, detail::NO, detail::NR, 0, detail::NA},
    {3065, 25, detail::SO, detail::NO, RemapWhen::OtherPortPrints, 6365, detail::NA},
    {3066, 25, detail::SO, detail::NO, RemapWhen::OtherPortPrints, 6366, detail::NA},
    {3068, 0, detail::SO, detail::NO, detail::NR, 0, detail::NA},
    {3069, 3, detail::O, detail::NO, detail::NR, 0, Answer::NextPage},
    {3070, 22, 0, detail::NO, detail::NR, 0, detail::NA},
    {3071, 23, detail::SO, detail::NO, detail::NR, 0, detail::NA},
    {3072, 23, detail::SO, detail::NO, detail::NR, 0, detail::NA},
    {3073, 23, detail::SO, detail::NO, detail::NR, 0, detail::NA},
    {3074, 23, detail::SO, detail::NO, detail::NR, 0, detail::NA},
    {3075, 15, 0, detail::NO, detail::NR, 0, detail::NA},
    {3076, 14, detail::O | kNotGenuineSign, detail::NO, RemapWhen::NotPrinting, 6376, Answer::ContinuePrint},
    {3077, 13, 0, detail::NO, detail::NR, 0, detail::NA},
    {3078, 18, 0, detail::NO, RemapWhen::AutomaticSource, 6378, Answer::RetryPage},
    {3079, 17, 0, detail::NO, detail::NR, 0, detail::NA},
    {3171, 23, detail::SO, detail::NO, detail::NR, 0, detail::NA},
    {3172, 23, detail::SO, detail::NO, detail::NR, 0, detail::NA},
    {4000, 25, detail::SO, detail::NO, detail::NR, 0, detail::NA},
    {4001, 24, detail::SO, detail::NO, detail::NR, 0, detail::NA},
    {5001, 24, detail::SO, detail::NO, detail::NR, 0, detail::NA},
    {5002, 24, detail::SO, detail::NO, detail::NR, 0, detail::NA},
    {5003, 24, detail::SO, detail::NO, detail::NR, 0, detail::NA},
    {5004, 0, 0, detail::FB, detail::NR, 0, detail::NA},
    {5012, 9, 0, detail::NO, detail::NR, 0, detail::NA},
    {5013, 0, 0, detail::FX, detail::NR, 0, detail::NA},
    {5014, 0, 0, detail::FX, detail::NR, 0, detail::NA},
    {6000, 0, 0, detail::FB, detail::NR, 0, detail::NA},
    {6001, 26, 0, detail::NO, detail::NR, 0, detail::NA},
    {6002, 0, 0, detail::FB, detail::NR, 0, detail::NA},
    {6006, 0, 0, detail::FB, detail::NR, 0, detail::NA},
    {6018, 26, 0, detail::NO, detail::NR, 0, detail::NA},
    {6019, 26, 0, detail::NO, detail::NR, 0, detail::NA},
    {6020, 26, 0, detail::NO, detail::NR, 0, detail::NA},
    {6021, 26, 0, detail::NO, detail::NR, 0, detail::NA},
    {6022, 26, 0, detail::NO, detail::NR, 0, detail::NA},
    {6025, 26, 0, detail::NO, detail::NR, 0, detail::NA},
    {6033, 26, 0, detail::NO, detail::NR, 0, detail::NA},
    {6035, 26, 0, detail::NO, detail::NR, 0, detail::NA},
    {6065, 26, 0, detail::NO, detail::NR, 0, detail::NA},
    {6096, 26, 0, detail::NO, detail::NR, 0, detail::NA},
    {6102, 0, 0, detail::FB, detail::NR, 0, detail::NA},
    {6176, 0, 0, detail::FB, detail::NR, 0, detail::NA},
    {6177, 0, 0, detail::FB, detail::NR, 0, detail::NA},
    {6178, 0, 0, detail::FB, detail::NR, 0, detail::NA},
    {6179, 0, 0, detail::FB, detail::NR, 0, detail::NA},
    {6206, 0, kTonerLow | kOrderPopup, detail::FX, detail::NR, 0, detail::NA},
    {6207, 0, 0, detail::FX, detail::NR, 0, detail::NA},
    {6212, 2, detail::O, detail::NO, detail::NR, 0, Answer::PartlyPrinted},
    {6244, 0, 0, detail::FB, detail::NR, 0, detail::NA},
    {6245, 26, 0, detail::NO, detail::NR, 0, detail::NA},
    {6319, 21, 0, detail::NO, detail::NR, 0, detail::NA},
    {6320, 20, 0, detail::NO, detail::NR, 0, detail::NA},
    {6338, 1, detail::O, detail::NO, detail::NR, 0, Answer::PartlyPrinted},
    {6365, 25, detail::SO, detail::NO, detail::NR, 0, detail::NA},
    {6366, 25, detail::SO, detail::NO, detail::NR, 0, detail::NA},
    {6368, 5, detail::O, detail::NO, detail::NR, 0, Answer::PartlyPrinted},
    {6376, 14, 0, detail::NO, detail::NR, 0, detail::NA},
    {6378, 18, 0, detail::NO, detail::NR, 0, Answer::RetryPage},
    {6379, 17, 0, detail::NO, detail::NR, 0, Answer::RetryPage},
};

inline constexpr CodeFacts kNoFacts = {-1, 0, 0, Order::None, RemapWhen::Never, 0, Answer::None};

constexpr bool SortedByCode() {
    for (size_t i = 1; i < std::size(kCodeFacts); ++i)
        if (kCodeFacts[i - 1].code >= kCodeFacts[i].code) return false;
    return true;
}
static_assert(SortedByCode(), "kCodeFacts: one row per code, in code order");

// The facts of a code; kNoFacts for a code without a row.
constexpr const CodeFacts& Facts(int code) {
    size_t lo = 0;
    size_t hi = std::size(kCodeFacts);
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        if (kCodeFacts[mid].code < code)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo < std::size(kCodeFacts) && kCodeFacts[lo].code == code ? kCodeFacts[lo] : kNoFacts;
}

constexpr bool Has(int code, unsigned flag) {
    return (Facts(code).flags & flag) != 0;
}

} // namespace vmk::status
