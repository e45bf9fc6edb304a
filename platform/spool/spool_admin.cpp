// The spooler's administration API (printers, forms, jobs) and the failure
// injection that tests use.
#include "spool/spool_admin.h"

#include <array>
#include <fstream>
#include <mutex>
#include <system_error>

#include "machine/machine.h"
#include "spool/spool_store.h"

namespace vmk::spool {
namespace fs = std::filesystem;
using store::State;

namespace {

// The imageable area is the whole sheet; sizes are in thousandths of a millimetre, e.g. A4 is
// 210000 x 297000.
Form Builtin(const char* name, int32_t cx, int32_t cy) {
    return Form{name, FORM_BUILTIN, cx, cy, RECTL{0, 0, cx, cy}};
}

// Fail lets each check report and fail in one return statement; error may be null, in which case
// the text is dropped.
bool Fail(std::string* error, std::string text) {
    if (error) *error = std::move(text);
    return false;
}

// Printer names as the spooler accepts them: not empty, no backslash or comma.
bool ValidPrinterName(std::string_view name, std::string* error) {
    if (name.empty()) return Fail(error, "empty printer name");
    if (name.find_first_of("\\,") != std::string_view::npos)
        return Fail(error, "printer name contains '\\' or ','");
    // The length is measured with store::Utf16Length against kMaxPrinterName, not as the UTF-8
    // byte count.
    if (store::Utf16Length(name) > store::kMaxPrinterName) return Fail(error, "printer name too long");
    // The cast to unsigned char keeps UTF-8 lead and continuation bytes (0x80 and up, negative as
    // signed char) from being taken for control characters.
    for (char c : name)
        if (static_cast<unsigned char>(c) < 0x20)
            return Fail(error, "printer name contains a control character");
    return true;
}

bool ValidText(std::string_view what, std::string_view text, size_t max, std::string* error) {
    if (store::Utf16Length(text) > max) return Fail(error, std::string(what) + " too long");
    return true;
}

bool ValidForm(std::string_view name, int32_t cx, int32_t cy, uint32_t flags, std::string* error) {
    if (name.empty()) return Fail(error, "empty form name");
    if (!ValidText("form name", name, store::kMaxFormName, error)) return false;
    if (cx <= 0 || cy <= 0) return Fail(error, "form size must be positive");
    // FORM_USER, FORM_BUILTIN and FORM_PRINTER are 0, 1 and 2, so any value above FORM_PRINTER is
    // unknown.
    if (flags > FORM_PRINTER)
        return Fail(error, "form flags must be FORM_USER, FORM_BUILTIN or FORM_PRINTER");
    return true;
}

// One pending failure: skip counts the calls of that function still let through before error is
// returned.
struct Injection {
    Call call;
    uint32_t error;
    unsigned skip;
};

// Function-local statics are built on first use, so injection works whatever the order of static
// initialisation.
std::mutex& InjectionLock() {
    static std::mutex m;
    return m;
}
std::vector<Injection>& Injections() {
    static std::vector<Injection> v;
    return v;
}

} // namespace

// Built once and returned by reference; AddPrinter copies the list into each printer.
const std::vector<Form>& BuiltinForms() {
    // The standard sheets a Windows machine carries, in paper-code order.
    static const std::vector<Form> forms = {
        Builtin("Letter", 215900, 279400),
        Builtin("Letter Small", 215900, 279400),
        Builtin("Tabloid", 279400, 431800),
        Builtin("Ledger", 431800, 279400),
        Builtin("Legal", 215900, 355600),
        Builtin("Statement", 139700, 215900),
        Builtin("Executive", 184150, 266700),
        Builtin("A3", 297000, 420000),
        Builtin("A4", 210000, 297000),
        Builtin("A4 Small", 210000, 297000),
        Builtin("A5", 148000, 210000),
        Builtin("B4 (JIS)", 257000, 364000),
        Builtin("B5 (JIS)", 182000, 257000),
        Builtin("Folio", 215900, 330200),
        Builtin("Quarto", 215000, 275000),
        Builtin("10x14", 254000, 355600),
        Builtin("11x17", 279400, 431800),
        Builtin("Note", 215900, 279400),
        Builtin("Envelope #9", 98425, 225425),
        Builtin("Envelope #10", 104775, 241300),
        Builtin("Envelope #11", 114300, 263525),
        Builtin("Envelope #12", 120650, 279400),
        Builtin("Envelope #14", 127000, 292100),
        Builtin("C size sheet", 431800, 558800),
        Builtin("D size sheet", 558800, 863600),
        Builtin("E size sheet", 863600, 1117600),
        Builtin("Envelope DL", 110000, 220000),
        Builtin("Envelope C5", 162000, 229000),
        Builtin("Envelope C3", 324000, 458000),
        Builtin("Envelope C4", 229000, 324000),
        Builtin("Envelope C6", 114000, 162000),
        Builtin("Envelope C65", 114000, 229000),
        Builtin("Envelope B4", 250000, 353000),
        Builtin("Envelope B5", 176000, 250000),
        Builtin("Envelope B6", 176000, 125000),
        Builtin("Envelope", 110000, 230000),
        Builtin("Envelope Monarch", 98425, 190500),
        Builtin("6 3/4 Envelope", 92075, 165100),
        Builtin("US Std Fanfold", 377825, 279400),
        Builtin("German Std Fanfold", 215900, 304800),
        Builtin("German Legal Fanfold", 215900, 330200),
        Builtin("B4 (ISO)", 250000, 353000),
        Builtin("Japanese Postcard", 100000, 148000),
        Builtin("A6", 105000, 148000),
        Builtin("B6 (JIS)", 128000, 182000),
        Builtin("PRC 16K", 146000, 215000),
        Builtin("PRC 32K", 97000, 151000),
        Builtin("PRC 32K(Big)", 97000, 151000),
    };
    return forms;
}

bool AddPrinter(const NewPrinter& def, std::string* error) {
    // Registers the hook that clears injected failures on machine reset, before any state is
    // touched.
    store::EnsureResetRegistered();
    // Every check on the definition runs before store::Update, so a bad definition never reaches
    // the stored state.
    if (!ValidPrinterName(def.name, error)) return false;
    if (def.driver.empty()) return Fail(error, "empty driver name");
    if (def.port.empty()) return Fail(error, "empty port name");
    if (!ValidText("driver name", def.driver, store::kMaxPrinterName, error) ||
        !ValidText("port name", def.port, store::kMaxText, error))
        return false;
    for (const auto& f : def.forms)
        if (!ValidForm(f.name, f.cx, f.cy, f.flags, error)) return false;
    // The checks against existing printers run inside the update, on the same state that is
    // written, so two adders cannot both pass the duplicate test.
    return store::Update(
        [&](State& s) {
            if (store::Find(s, def.name)) return Fail(error, "printer \"" + def.name + "\" exists already");
            Printer p;
            p.name = def.name;
            p.driver = def.driver;
            p.port = def.port;
            p.attributes = def.attributes;
            // Built-in forms come first, so a given form is checked against them as well.
            if (def.builtinForms) p.forms = BuiltinForms();
            for (const auto& f : def.forms) {
                // A given form clashing with a built-in or an earlier given form fails the whole
                // add; e.g. "a4" with builtinForms set clashes with "A4".
                for (const auto& have : p.forms)
                    if (store::NameEquals(have.name, f.name))
                        return Fail(error, "form \"" + f.name + "\" given twice");
                p.forms.push_back(f);
            }
            s.printers.push_back(std::move(p));
            return true;
        },
        error);
}

bool RemovePrinter(std::string_view name, std::string* error) {
    store::EnsureResetRegistered();
    // Job ids are gathered inside the update and their files removed after it, outside the lambda.
    std::vector<uint32_t> jobs;
    bool ok = store::Update(
        [&](State& s) {
            for (auto it = s.printers.begin(); it != s.printers.end(); ++it) {
                if (!store::NameEquals(it->name, name)) continue;
                for (const auto& j : it->jobs) jobs.push_back(j.id);
                // Returns right after erase, which invalidates it.
                s.printers.erase(it);
                return true;
            }
            return Fail(error, "no printer \"" + std::string(name) + "\"");
        },
        error);
    for (uint32_t id : jobs) {
        std::error_code ec;
        // The error_code overload keeps a missing job file from throwing; such errors are ignored.
        fs::remove(store::JobFile(id), ec);
    }
    return ok;
}

std::vector<Printer> ListPrinters() {
    store::EnsureResetRegistered();
    // Returns a copy of the printers as loaded; later changes are not reflected in it.
    return store::Load().printers;
}

std::optional<Printer> FindPrinter(std::string_view name) {
    State s = store::Load();
    if (Printer* p = store::Find(s, name)) return *p;
    return std::nullopt;
}

bool SetPrinterStatus(std::string_view printer, uint32_t status, std::string* error) {
    return store::Update(
        [&](State& s) {
            Printer* p = store::Find(s, printer);
            if (!p) return Fail(error, "no printer \"" + std::string(printer) + "\"");
            p->status = status;
            return true;
        },
        error);
}

bool AddForm(std::string_view printer, std::string_view name, int32_t cx, int32_t cy, uint32_t flags,
             std::string* error) {
    store::EnsureResetRegistered();
    if (name.empty()) return Fail(error, "empty form name");
    if (!ValidText("form name", name, store::kMaxFormName, error)) return false;
    if (cx <= 0 || cy <= 0) return Fail(error, "form size must be positive");
    if (flags > FORM_PRINTER)
        return Fail(error, "form flags must be FORM_USER, FORM_BUILTIN or FORM_PRINTER");
    return store::Update(
        [&](State& s) {
            Printer* p = store::Find(s, printer);
            if (!p) return Fail(error, "no printer \"" + std::string(printer) + "\"");
            for (const auto& f : p->forms)
                if (store::NameEquals(f.name, name))
                    return Fail(error, "form \"" + f.name + "\" exists already");
            p->forms.push_back(Form{std::string(name), flags, cx, cy, RECTL{0, 0, cx, cy}});
            return true;
        },
        error);
}

bool ClearForms(std::string_view printer, std::string* error) {
    return store::Update(
        [&](State& s) {
            Printer* p = store::Find(s, printer);
            if (!p) return Fail(error, "no printer \"" + std::string(printer) + "\"");
            p->forms.clear();
            return true;
        },
        error);
}

std::optional<Job> AddJob(std::string_view printer, const Job& job, std::string* error, int* writeError) {
    store::EnsureResetRegistered();
    std::optional<Job> added;
    const bool written = store::Update(
        [&](State& s) {
            Printer* p = store::Find(s, printer);
            if (!p) return Fail(error, "no printer \"" + std::string(printer) + "\"");
            Job j = job;
            // Post-increment hands out the current id. After 0xFFFFFFFF the counter wraps to 0 and
            // is set to 1, so id 0 is never issued.
            j.id = s.nextJobId++;
            if (s.nextJobId == 0) s.nextJobId = 1;
            // No bytes have been written yet, whatever size the caller passed.
            j.size = 0;
            p->jobs.push_back(j);
            // added is set inside the lambda, but it is returned only when the update succeeded.
            added = j;
            return true;
        },
        error, writeError);
    if (!written) return std::nullopt; // not in the state: no job
    if (added) {
        // A job file left by an earlier machine state must not leak into the new job.
        std::error_code ec;
        // The job file is removed after the update, because a file with a reused id would
        // otherwise show old bytes as this job's data.
        fs::remove(store::JobFile(added->id), ec);
    }
    return added;
}

namespace {

// Applies edit to job id of the printer under the spooler's lock.
bool EditJob(std::string_view printer, uint32_t id, const std::function<void(Job&)>& edit,
             std::string* error) {
    // The printer is looked up first, then the job by id; edit runs on the stored job inside the
    // update.
    return store::Update(
        [&](State& s) {
            Printer* p = store::Find(s, printer);
            if (!p) return Fail(error, "no printer \"" + std::string(printer) + "\"");
            for (auto& j : p->jobs) {
                if (j.id != id) continue;
                edit(j);
                return true;
            }
            return Fail(error, "no job " + std::to_string(id));
        },
        error);
}

} // namespace

bool UpdateJob(std::string_view printer, const Job& job, std::string* error) {
    // Replaces the whole job, including its client, status text and log record, with the caller's
    // copy.
    return EditJob(
        printer, job.id, [&](Job& j) { j = job; }, error);
}

bool RemoveJob(std::string_view printer, uint32_t id, std::string* error) {
    bool ok = store::Update(
        [&](State& s) {
            Printer* p = store::Find(s, printer);
            if (!p) return Fail(error, "no printer \"" + std::string(printer) + "\"");
            for (auto it = p->jobs.begin(); it != p->jobs.end(); ++it) {
                if (it->id != id) continue;
                // Returns right after erase, which invalidates it.
                p->jobs.erase(it);
                return true;
            }
            return Fail(error, "no job " + std::to_string(id));
        },
        error);
    if (ok) {
        // The job's file is removed only once the job has left the stored state.
        std::error_code ec;
        fs::remove(store::JobFile(id), ec);
    }
    return ok;
}

bool SetJobStatus(std::string_view printer, uint32_t id, uint32_t set, uint32_t clear, std::string_view text,
                  std::string* error) {
    return EditJob(
        printer, id,
        [&](Job& j) {
            // clear is applied before set, so a bit given in both ends up set; e.g. status 0x3
            // with clear 0x1 and set 0x1 gives (0x3 & ~0x1) | 0x1 = 0x3.
            j.status = (j.status & ~clear) | set;
            // The text replaces any earlier one and is cut to kMaxText bytes of the UTF-8 string.
            j.statusText = std::string(text.substr(0, store::kMaxText));
            // Setting PRINTING takes precedence: if the bit is both set and cleared, the caller
            // becomes the client.
            if (set & JOB_STATUS_PRINTING)
                j.client = CurrentClient();
            else if (clear & JOB_STATUS_PRINTING)
                j.client.clear();
        },
        error);
}

bool SetJobLogRecord(std::string_view printer, uint32_t id,
                     const std::vector<std::pair<std::string, std::string>>& record, std::string* error) {
    return EditJob(
        printer, id, [&](Job& j) { j.logRecord = record; }, error);
}

std::string JobStatusWords(uint32_t status) {
    static const struct {
        uint32_t bit;
        const char* word;
    } kWords[] = {{JOB_STATUS_PAUSED, "paused"},
                  {JOB_STATUS_ERROR, "error"},
                  {JOB_STATUS_DELETING, "deleting"},
                  {JOB_STATUS_SPOOLING, "spooling"},
                  {JOB_STATUS_PRINTING, "printing"},
                  {JOB_STATUS_OFFLINE, "offline"},
                  {JOB_STATUS_PAPEROUT, "paper out"},
                  {JOB_STATUS_PRINTED, "printed"},
                  {JOB_STATUS_DELETED, "deleted"},
                  {JOB_STATUS_BLOCKED_DEVQ, "blocked"},
                  {JOB_STATUS_USER_INTERVENTION, "user intervention"},
                  {JOB_STATUS_RESTART, "restart"},
                  {JOB_STATUS_COMPLETE, "complete"}};
    std::string words;
    // Words follow the table's order, not the caller's; e.g. JOB_STATUS_PRINTING |
    // JOB_STATUS_ERROR gives "error, printing". Bits outside the table are ignored, and 0 gives
    // "".
    for (const auto& w : kWords)
        if (status & w.bit) words += (words.empty() ? "" : ", ") + std::string(w.word);
    return words;
}

std::vector<uint8_t> JobData(uint32_t id) {
    fs::path file = store::JobFile(id);
    // An empty path gives no data rather than opening the empty name.
    if (file.empty()) return {};
    std::ifstream in(file, std::ios::binary);
    // A missing file leaves the stream failed, and the iterators then yield an empty vector.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void FailCall(Call call, uint32_t error, unsigned skip) {
    store::EnsureResetRegistered();
    std::lock_guard<std::mutex> g(InjectionLock());
    // Entries are appended, so several failures may wait on the same call, each with its own skip.
    Injections().push_back({call, error, skip});
}

void ClearFailures() {
    std::lock_guard<std::mutex> g(InjectionLock());
    Injections().clear();
}

namespace store {

std::optional<uint32_t> TakeFailure(Call call) {
    std::lock_guard<std::mutex> g(InjectionLock());
    auto& v = Injections();
    std::optional<uint32_t> due;
    // Every pending entry for the call counts this call: those with skip > 0 lose one even when
    // another entry fires. The first entry with skip 0 fires and is removed, while later ones
    // wait. E.g. (X, 5, skip 1) and (X, 7, skip 0): the first call returns 7, and the next returns
    // 5.
    for (auto it = v.begin(); it != v.end();) {
        if (it->call != call) {
            ++it;
        } else if (it->skip > 0) {
            --it->skip;
            ++it;
        } else if (!due) {
            due = it->error;
            it = v.erase(it);
        } else {
            ++it;
        }
    }
    return due;
}

void EnsureResetRegistered() {
    static std::once_flag once;
    // call_once registers ClearFailures with the machine's reset only once per process, however
    // many entry points call this.
    std::call_once(once, [] { machine::RegisterReset([] { ClearFailures(); }); });
}

} // namespace store
} // namespace vmk::spool
