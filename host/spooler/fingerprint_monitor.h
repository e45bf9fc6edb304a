// The component behind the suite's printer handles as the language monitor
// plays it: the UI plug-in's fingerprint commands (GetPrinterData value names)
// go to the printer on its command channel, their parameters taken from the
// shared data file, and the printer's result code is the DWORD answer; the
// list of names is written into the data file.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "spool/spool_admin.h"

namespace vmk::spooler {

// How long the printer may take to answer one command (machine clock): a
// finger is laid on the reader within it.
inline constexpr uint32_t kFingerAnswerMs = 30000;
// How long a status exchange of the monitor ([DRVMSG] PortInUse) is waited
// for before the command goes out all the same.
inline constexpr uint32_t kPortInUseWaitMs = 3000;

// The answer to a value name of a printer of this suite (the USB build's
// printer on USB, the network build's with its key prefix in front of every
// name, on TCP port 9100 of its address): the printer's result code; nullopt (nothing written)
// for another name, another driver, or when the printer does not answer in
// time. "FingerName?" answered 6007 writes [DRVMSG] msgData as
// "<count>,<name>-<name>...;". "RegisterFinger" and "DeleteSingleFinger"
// send the name of [FINGER] of the same key; a name the printer's records
// cannot carry is answered 6001 without being sent.
std::optional<uint32_t> AnswerPrinterData(const spool::Printer& printer, std::u16string_view valueName);

// Makes AnswerPrinterData this process's component behind the printers.
void InstallLanguageMonitor();

} // namespace vmk::spooler
