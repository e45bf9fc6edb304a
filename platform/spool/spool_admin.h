// Administration of the machine's spooler for tools and tests: printers, their
// forms and jobs as stored in <machine>/spool/, and failure injection.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "spool/winspool.h"

namespace vmk::spool {

// A form of a printer; sizes and imageable area in thousandths of a millimetre.
struct Form {
    std::string name; // UTF-8
    uint32_t flags = FORM_USER;
    int32_t cx = 0;
    int32_t cy = 0;
    RECTL imageable{};
};

// A print job. Status and page counts are machine state so that every process
// (the application, the driver host, the port, the monitor) sees the same job.
struct Job {
    uint32_t id = 0;
    std::string document;
    std::string user;
    std::string machine;
    std::string datatype = "RAW";
    uint32_t status = 0;
    uint32_t priority = 1;
    uint32_t totalPages = 0;
    uint32_t pagesPrinted = 0;
    uint32_t size = 0; // bytes written so far
    SYSTEMTIME submitted{};
    std::string statusText; // what the port reported, shown as the job's status (JOB_INFO pStatus)
    // The process holding the job (ClientOf): its writer while it spools, its
    // sender while it prints; empty when none holds it.
    std::string client;
    // The print-log record the job was rendered with (the [PRINT] keys of its
    // driver's data file), kept by the spooler's port so that a job sent later
    // is recorded as itself; empty when none was kept.
    std::vector<std::pair<std::string, std::string>> logRecord;
};

struct Printer {
    std::string name;
    std::string driver;
    std::string port; // "USB001", or an IPv4 address for the network printer
    std::string comment;
    std::string location;
    uint32_t attributes = PRINTER_ATTRIBUTE_LOCAL;
    uint32_t status = 0;
    std::vector<Form> forms;
    std::vector<Job> jobs; // in queue order
    // Whole devmodes (public part and driver extra): the printer's own, and
    // each user's printing preferences by user name.
    std::vector<uint8_t> devmode;
    std::vector<std::pair<std::string, std::vector<uint8_t>>> userDevmodes;
};

// What AddPrinter installs. With builtinForms the printer gets the machine's
// built-in forms (BuiltinForms()) first, then the given forms.
struct NewPrinter {
    std::string name;
    std::string driver;
    std::string port;
    uint32_t attributes = PRINTER_ATTRIBUTE_LOCAL;
    bool builtinForms = true;
    std::vector<Form> forms;
};

// The built-in forms of a machine (Letter, A4, ...), flag FORM_BUILTIN.
const std::vector<Form>& BuiltinForms();

// Each returns false with a reason in *error (when given) on failure: no machine,
// a bad or duplicate name, an unknown printer, the state not writable.
bool AddPrinter(const NewPrinter& def, std::string* error = nullptr);
bool RemovePrinter(std::string_view name, std::string* error = nullptr);
std::vector<Printer> ListPrinters();
std::optional<Printer> FindPrinter(std::string_view name); // case-insensitive
bool SetPrinterStatus(std::string_view printer, uint32_t status, std::string* error = nullptr);

// Adds a form whose imageable area is the whole sheet; a name the printer has
// already (case-insensitive) fails.
bool AddForm(std::string_view printer, std::string_view name, int32_t cx, int32_t cy,
             uint32_t flags = FORM_USER, std::string* error = nullptr);
// Removes every form of the printer.
bool ClearForms(std::string_view printer, std::string* error = nullptr);

// Jobs as the spooler keeps them (the Windows functions write them too).
// AddJob assigns the id; a state it cannot write gives no job (*writeError:
// the errno of the write).
std::optional<Job> AddJob(std::string_view printer, const Job& job, std::string* error = nullptr,
                          int* writeError = nullptr);
bool UpdateJob(std::string_view printer, const Job& job, std::string* error = nullptr); // by job.id
bool RemoveJob(std::string_view printer, uint32_t id, std::string* error = nullptr);
// Sets and clears status bits of a job in one step and replaces its status
// text (the port's, e.g. why it could not be sent; "" for none). The process
// that sets JOB_STATUS_PRINTING becomes the job's client (its sender) until
// that bit is cleared.
bool SetJobStatus(std::string_view printer, uint32_t id, uint32_t set, uint32_t clear, std::string_view text,
                  std::string* error = nullptr);
// The status bits as the spooler's queue shows them ("printing, error"; "" for 0).
std::string JobStatusWords(uint32_t status);
// The bytes written to a job (empty when there are none).
std::vector<uint8_t> JobData(uint32_t id);
// Replaces the print-log record kept with a job.
bool SetJobLogRecord(std::string_view printer, uint32_t id,
                     const std::vector<std::pair<std::string, std::string>>& record,
                     std::string* error = nullptr);

// The spooler's clients. A client is one run of a process: "<pid>:<start
// time>", so that a process id the system gives again names another client.
// ClientOf is "" for a process that is not running.
std::string ClientOf(uint32_t pid);
std::string CurrentClient();
// True once the client's process has ended (a zombie has); false for "" or a
// text that names no client.
bool ClientEnded(std::string_view client);

struct JobRef {
    std::string printer;
    uint32_t id = 0;
};
// As the Windows spooler removes a job whose client has gone: the jobs still
// being written by a client that has ended are removed with their files.
// Every OpenPrinter does this first. Returns the jobs removed.
std::vector<JobRef> RemoveJobsOfEndedWriters();
// The jobs whose sender ended while it sent them wait again to be sent: no
// longer printing, marked JOB_STATUS_ERROR with the reason. whileLocked, when
// given and a job was put back, runs with the printers as written, still under
// the spooler's lock (so no sender marks a job printing meanwhile). Returns
// the jobs put back.
using RequeuedFn = std::function<void(const std::vector<Printer>& printers, const std::vector<JobRef>& jobs)>;
std::vector<JobRef> RequeueJobsOfEndedSenders(const RequeuedFn& whileLocked = {});

// A printer driver as the spooler keeps it: the registry key
// <print>\Environments\<environment>\Drivers\Version-<version>\<name>, where
// <print> is HKLM\SYSTEM\CurrentControlSet\Control\Print; the files are
// names in the environment's version folder.
struct Driver {
    std::string name;
    std::string environment; // "Windows NT x86", "Windows x64", "Windows IA64"
    uint32_t version = 3;
    std::string driverPath;
    std::string dataFile;
    std::string configFile;
    std::string helpFile;
    std::vector<std::string> dependentFiles;
    std::string monitor; // the language monitor, "" for none
    std::string datatype;
};
// A print monitor: <print>\Monitors\<name>, its DLL in the value "Driver".
struct Monitor {
    std::string name;
    std::string dll;
};

// The installed drivers (every environment and version), monitors and the
// local port monitor's ports, in name order. They live in the machine's
// registry and so survive a spooler restart.
std::vector<Driver> ListDrivers();
std::vector<Monitor> ListMonitors();
std::vector<std::string> ListPorts();

// The component behind a printer handle (the printer's language monitor,
// played by host/spooler) that answers GetPrinterDataW: the DWORD for a value
// name of the printer, or nullopt when it has none. One per process, called
// on the caller's thread, without the spooler's locks; cleared by
// machine::ResetProcessState (a test's answerer never outlives its test).
using PrinterDataAnswerer =
    std::function<std::optional<uint32_t>(const Printer& printer, std::u16string_view valueName)>;
void SetPrinterDataAnswerer(PrinterDataAnswerer answerer);

// Failure injection for tests (process-wide, cleared by machine::ResetProcessState).
// The (skip + 1)-th next call of the function fails with error and does nothing else.
enum class Call {
    OpenPrinter,
    EnumForms,
    GetPrinterDriverDirectory,
    EnumPrinters,
    GetPrinter,
    EnumJobs,
    SetJob,
    StartDocPrinter,
    WritePrinter,
    SetPrinter,
    DocumentProperties,
    AddPrinterDriver,
    DeletePrinterDriver,
    AddMonitor,
    DeleteMonitor,
    AddPrinter,
    DeletePrinter,
    XcvData,
};
void FailCall(Call call, uint32_t error, unsigned skip = 0);
void ClearFailures();

} // namespace vmk::spool
