// The printer's language monitor as the host plays it: while a job's bytes go
// to the port, the shared data file of the printer's driver says so
// ([DRVSPA] Printing "1", then "0"), as the status monitor expects.
#pragma once

#include <string>
#include <string_view>

namespace vmk::spooler {

// The Windows path of the shared data file the printer's driver uses, or ""
// for a driver that is not one of this suite's.
std::string DataFileForDriver(std::string_view driver);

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
