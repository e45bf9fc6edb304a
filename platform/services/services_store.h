// The service table on disk (<machine>/services/services.txt): format, parse,
// the state of a service at a moment of the machine clock, and
// read-modify-write under a lock with an atomic replace.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "services/services_admin.h"

namespace vmk::services::store {

// A service as stored: its state began at `since` (machine wall time, ms).
struct Record {
    Service service;
    int64_t since = 0;
    Counters counters;
};

// The machine clock's wall time in milliseconds, shared by every process of
// the machine (it follows the virtual clock in tests).
int64_t NowMs();

std::string Serialize(const std::vector<Record>& table);
// Unknown records and keys are skipped; malformed numbers read as 0.
std::vector<Record> Parse(std::string_view text);

// Brings a record to the moment now: a pending state whose time has passed
// ends; the check point follows the time spent.
void Settle(Record& record, int64_t now);

// The table with every record settled (the default table when the machine has
// none); empty when the process has no machine.
std::vector<Record> Load();
// Runs fn on the settled table under the lock and writes it back when fn
// returns true. False when fn returns false or the table cannot be written.
bool Update(const std::function<bool(std::vector<Record>&)>& fn, std::string* error);

bool NameEquals(std::string_view a, std::string_view b); // case-insensitive
Record* Find(std::vector<Record>& table, std::string_view name);

} // namespace vmk::services::store
