// The spooler's machine state on disk (<machine>/spool/spooler.txt): parse,
// write, and read-modify-write under a lock with an atomic replace.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "spool/spool_admin.h"

namespace vmk::spool::store {

struct State {
    uint32_t nextJobId = 1;
    std::vector<Printer> printers;
};

// Longest names the spooler accepts (characters of UTF-16).
inline constexpr size_t kMaxPrinterName = 220;
inline constexpr size_t kMaxFormName = 127;
inline constexpr size_t kMaxText = 1024;

// <machine>/spool, or empty when the process has no machine.
std::filesystem::path SpoolDir();
std::filesystem::path JobFile(uint32_t id);

std::string Serialize(const State& state);
// Unknown records and keys are skipped; malformed numbers read as 0; forms and
// jobs of unknown printers are dropped.
State Parse(std::string_view text);

// The current state (empty when there is none); job sizes come from the job files.
State Load();
// Runs fn on the current state under the spooler lock and writes the state back
// atomically when fn returns true. False when fn returns false (its *error stays)
// or the state cannot be written (the stored state then stays as it was, and
// *writeError is the errno of the write).
bool Update(const std::function<bool(State&)>& fn, std::string* error, int* writeError = nullptr);

bool NameEquals(std::string_view a, std::string_view b); // case-insensitive
Printer* Find(State& state, std::string_view name);
// A stored devmode: the printer's own (user empty) or a user's; null when none.
const std::vector<uint8_t>* FindDevmode(const Printer& p, std::string_view user);
// Stores (or, with no bytes, removes) a devmode of the printer or of a user.
void SetDevmode(Printer& p, std::string_view user, std::vector<uint8_t> bytes);

// Failure injection: the error of a failure due now for this call, if any.
std::optional<uint32_t> TakeFailure(Call call);
// Registers the spooler's process-wide reset (the failures) once.
void EnsureResetRegistered();

// UTF-8 <-> UTF-16 for the wide functions (invalid input becomes U+FFFD / '?').
std::u16string Widen(std::string_view utf8);
std::string Narrow(std::u16string_view utf16);
size_t Utf16Length(std::string_view utf8);
// Reads a caller's zero-terminated wide text, at most max units.
std::u16string ReadWide(const WCHAR* text, size_t max = 32767);

} // namespace vmk::spool::store
