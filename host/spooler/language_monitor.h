// The printer's language monitor as the host plays it: while a job's bytes go
// to the port, the shared data file of the printer's driver says so
// ([DRVSPA] Printing "1", then "0"), as the status monitor expects.
#pragma once

#include <string>
#include <string_view>

#include "shared/build_record.h"

namespace vmk::spooler {

// Driver names compared as the spooler compares them (case ignored).
bool SameDriverName(std::string_view a, std::string_view b);

// The build whose printer driver this is (compared as above); null for a
// driver that is not one of this suite's.
const BuildRecord* BuildOfDriver(std::string_view driver);

// The Windows path of the shared data file the printer's driver uses, or ""
// for a driver that is not one of this suite's.
std::string DataFileForDriver(std::string_view driver);

// Runs the driver's print-log recorder (its build's printLogProgram in the
// data folder) once a job's last byte has gone
// to the port, and waits for it to end (a generous real-time limit), so that
// the next job's recorder never meets it running. Does nothing for a driver
// of another suite or when the recorder is not installed.
void RunPrintLogRecorder(std::string_view driver);

// Sets [DRVSPA] Printing to "1" for its life and to "0" when it ends, on
// every path. Does nothing for a driver without a data file.
class PrintingFlag {
public:
    explicit PrintingFlag(std::string_view driver);
    ~PrintingFlag();
    PrintingFlag(const PrintingFlag&) = delete;
    PrintingFlag& operator=(const PrintingFlag&) = delete;

private:
    std::string file_;
};

} // namespace vmk::spooler
