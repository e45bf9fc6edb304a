// The printer's language monitor as the host plays it: while a job's bytes go
// to the port, the shared data file of the printer's driver says so
// ([DRVSPA] Printing "1", then "0"), as the status monitor expects.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "spool/spool_admin.h"

namespace vmk::spooler {

// Driver names compared as the spooler compares them (case ignored).
bool SameDriverName(std::string_view a, std::string_view b);

// The Windows path of the shared data file the printer's driver uses, or ""
// for a driver that is not one of this suite's.
std::string DataFileForDriver(std::string_view driver);

// Runs the driver's print-log recorder (VMK731L_EXEPrintLog.DLL or
// VMK731LN_EXEPrintLog.DLL in the data folder) once a job's last byte has gone
// to the port, and waits for it to end (a generous real-time limit), so that
// the next job's recorder never meets it running. Does nothing for a driver
// of another suite or when the recorder is not installed.
void RunPrintLogRecorder(std::string_view driver);

// A job's print-log record: the [PRINT] keys that the rendering plug-in
// writes (document name, computer, user, time, pages, copies) of the driver's
// data file, as UTF-8 texts.
using LogRecord = std::vector<std::pair<std::string, std::string>>;
LogRecord ReadLogRecord(std::string_view driver);
void WriteLogRecord(std::string_view driver, const LogRecord& record);
// Keeps the record the printer's driver holds now (the job just rendered, in
// the printer's turn) with job id, so that the job is recorded as itself
// whenever it is sent. Nothing for a driver without a data file.
bool KeepLogRecord(std::string_view printer, uint32_t jobId, std::string* error = nullptr);

// The jobs whose sender ended while sending them wait again (first in their
// queue, marked with the reason), and [DRVSPA] Printing of their driver goes
// back to "0" unless another sender is sending a job of that data file.
// Returns the jobs put back.
std::vector<spool::JobRef> PutBackJobsOfEndedSenders();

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
