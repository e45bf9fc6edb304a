// Inside the spooler: checking a caller's devmode and reading the stored ones.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "spool/spool_admin.h"

namespace vmk::spool {

// The largest driver part of a devmode the spooler keeps.
inline constexpr size_t kMaxDriverExtra = 0x8000;

// The bytes of a caller's devmode (public part and driver extra); nullopt
// when it is missing, not of this DEVMODEW's size or its extra is too large.
std::optional<std::vector<uint8_t>> CopyDevmode(const DEVMODEW* dm);
// What GetPrinter hands out: level 9 the current user's preferences, other
// levels the printer's own devmode; empty when none is stored.
std::vector<uint8_t> StoredDevmode(const Printer& p, DWORD level);

} // namespace vmk::spool
