// vmk-print: prints image files through the installed rendering plug-in, as
// an application printing to the VMK731L would, a page at a time.
#include <signal.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/cli.h"
#include "common/conventions.h"
#include "devmode/devmode.h"
#include "drv2kui-colormode/watermark_bmp.h"
#include "machine/machine.h"
#include "print/render_document.h"
#include "spool/spool_admin.h"
#include "spool/winspool.h"
#include "spooler/client_guard.h"
#include "spooler/language_monitor.h"
#include "spooler/port.h"
#include "unidrv/installed_plugin.h"
#include "unidrv/render_plugin.h"
#include "unidrv/ui_sheets.h"
#include "win32/convert.h"
#include "win32/windows.h"

namespace {

const std::string kUsage =
    std::string() +
    "usage: vmk-print [options] FILE...\n"
    "       vmk-print [--machine DIR] [--printer NAME] --queue | --cancel JOB\n"
    "\n"
    "Prints PNG or PNM images (FILE - is standard input), one page each, through\n"
    "the printer's installed rendering plug-in, as an application printing to it\n"
    "would. Each image is fitted onto the sheet. Without -o the job goes through\n"
    "the spooler to the printer's port; progress goes to standard error.\n"
    "\n"
    "Options:\n"
    "  --machine DIR        the machine (default: $VMK731L_MACHINE)\n"
    "  --printer NAME       default \"" +
    vmk::BuildOf(vmk::BuildId::Usb).printer.A() +
    "\"\n"
    "  --color, --colour    a colour job (24-bit bands; the default)\n"
    "  --mono               a monochrome job (1-bit bands)\n"
    "  --dpi 300|600|1200   the resolution (default 600)\n"
    "  --paper NAME         A4 (default), B5, 16K, Letter, A5 or A3\n"
    "  --tall               tall bands instead of wide ones\n"
    "  --whole-page         one 1-bit page surface instead of bands\n"
    "  --tcp-port N         the network printer's TCP port instead of 9100\n"
    "  --zoom PERCENT       zoom the page, 50 .. 200\n"
    "  --toner-save, --rotate180, --poster 2|4\n"
    "                       toner save, the 180-degree turn, a poster of 2 or 4\n"
    "                       pages; these exist on the whole page only, so they\n"
    "                       select --whole-page\n"
    "  --watermark TEXT     a visible text watermark, at 600 and 1200 dpi (its bitmaps\n"
    "                       are written first)\n"
    "  --hidden-watermark TEXT\n"
    "                       the text as the hidden bar code\n"
    "  -o, --output FILE    write the job stream to FILE (- for standard output)\n"
    "                       instead of sending it to the printer\n"
    "  -q, --quiet          no progress lines\n"
    "  -h, --help           show this help\n"
    "\n"
    "The printer's queue (no FILE):\n"
    "  --queue              list the printer's jobs: a job that could not be sent\n"
    "                       waits there and prints, ahead of the next job, once\n"
    "                       the printer answers again\n"
    "  --cancel JOB         remove job JOB (its number) from the printer's queue\n";

int Error(const std::string& text) {
    std::cerr << "vmk-print: " << text << "\n";
    return 1;
}

int Usage(const std::string& why) {
    std::cerr << "vmk-print: " << why << "\n\n" << kUsage;
    return 2;
}

// SIGINT or SIGTERM: the job is cancelled at the next band or page.
volatile std::sig_atomic_t g_signal = 0;
void OnSignal(int signo) {
    g_signal = signo;
}

void InstallSignalHandlers() {
    struct sigaction sa {};
    sa.sa_handler = &OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0; // no restart: a read waiting on standard input ends
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    // A reader that goes away is a write that fails, not a silent death.
    std::signal(SIGPIPE, SIG_IGN);
}

// The exit of an interrupted run: as the shell reports a process ended by the signal.
int Interrupted(const char* what) {
    std::cerr << "vmk-print: interrupted" << (what ? "; " : "") << (what ? what : "") << "\n";
    return 128 + static_cast<int>(g_signal);
}

// Blocks SIGINT and SIGTERM while it lives: the job goes to the printer
// whole or not at all.
class SignalsHeld {
public:
    SignalsHeld() {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGINT);
        sigaddset(&set, SIGTERM);
        sigprocmask(SIG_BLOCK, &set, &old_);
    }
    ~SignalsHeld() { sigprocmask(SIG_SETMASK, &old_, nullptr); }

private:
    sigset_t old_;
};

// True when the job is on its way out or out already (another process's
// port thread took it from the queue).
bool SentOrSending(const std::string& printer, DWORD jobId) {
    if (auto p = vmk::spool::FindPrinter(printer))
        for (const auto& job : p->jobs)
            if (job.id == jobId) return (job.status & (JOB_STATUS_PRINTING | JOB_STATUS_PRINTED)) != 0;
    return false;
}

// -o FILE: the job stream into FILE, or standard output for "-". A job that
// does not end leaves no file behind.
int PrintToFile(vmk::unidrv::RenderPlugin& plugin, const vmk::print::PageSource& source,
                vmk::print::RenderOptions options, const std::string& output, bool quiet) {
    const bool toStdout = output == "-";
    std::FILE* out = toStdout ? stdout : std::fopen(output.c_str(), "wb");
    if (!out) return Error(output + ": cannot be written: " + std::strerror(errno));
    constexpr size_t kBuffer = size_t{1} << 20;
    // Left uninitialised (stdio fills it); it lives as long as the stream may.
    static std::unique_ptr<char[]> buffer(new char[kBuffer]);
    std::setvbuf(out, buffer.get(), _IOFBF, kBuffer);
    bool writeFailed = false;
    int writeErrno = 0;
    vmk::print::SpoolSink sink = [&](std::span<const uint8_t> b) -> uint32_t {
        if (writeFailed) return 0;
        if (std::fwrite(b.data(), 1, b.size(), out) != b.size()) {
            writeFailed = true;
            writeErrno = errno;
            return 0;
        }
        return static_cast<uint32_t>(b.size());
    };
    const auto cancelled = options.cancelled;
    options.cancelled = [&] { return writeFailed || (cancelled && cancelled()); };
    std::string error;
    bool ok = vmk::print::RenderDocument(plugin, source, options, sink, &error);
    if (std::fflush(out) != 0 && !writeFailed) writeFailed = true, writeErrno = errno;
    if (!toStdout && std::fclose(out) != 0 && !writeFailed) writeFailed = true, writeErrno = errno;
    const std::string name = toStdout ? "standard output" : output;
    if (ok && !writeFailed) {
        if (!quiet) std::cerr << "vmk-print: job stream written to " << name << "\n";
        return 0;
    }
    if (!toStdout) std::remove(output.c_str());
    if (writeFailed) return Error(name + ": write failed: " + std::strerror(writeErrno));
    if (g_signal) return Interrupted("no job stream written");
    return Error(error);
}

bool InQueue(const std::string& printer, DWORD jobId) {
    if (auto p = vmk::spool::FindPrinter(printer))
        for (const auto& job : p->jobs)
            if (job.id == jobId) return true;
    return false;
}

// A job in the queue that waits for the port to send it.
bool Waits(const std::string& printer, DWORD jobId) {
    if (auto p = vmk::spool::FindPrinter(printer))
        for (const auto& job : p->jobs)
            if (job.id == jobId)
                return (job.status & (JOB_STATUS_SPOOLING | JOB_STATUS_DELETING | JOB_STATUS_PRINTED)) == 0;
    return false;
}

std::string JobText(DWORD jobId) {
    return "job " + std::to_string(jobId);
}

// What is said of a job that a failed AbortPrinter or EndDocPrinter left.
std::string LeftInQueue(DWORD jobId, const std::string& printer, DWORD error) {
    return JobText(jobId) + " is left unfinished in the queue of " + printer + " (error " +
           std::to_string(error) + "): the spooler removes it once this program has ended";
}

// The spooler's way, in the printer's turn (one job of the printer rendered,
// sent and recorded at a time, so that the print log names each job's own
// document): StartDocPrinter, every spool write a WritePrinter,
// EndDocPrinter, the job's print-log record kept, then the port sends the
// job. A job that does not end is deleted from the queue and nothing of it is
// sent.
int PrintToPrinter(vmk::unidrv::RenderPlugin& plugin, const vmk::print::PageSource& source,
                   vmk::print::RenderOptions options, const std::string& printer, const std::string& port,
                   uint16_t tcpPort, size_t pages, bool quiet, vmk::spooler::ClientGuard* guard) {
    const vmk::spooler::PrinterTurn turn(printer, [] { return g_signal != 0; });
    if (turn.GaveUp()) return Interrupted(("nothing queued while it waited for " + printer).c_str());
    if (!turn.Held()) return Error(printer + ": the printer's turn cannot be taken");
    HANDLE h = nullptr;
    if (!OpenPrinterW(options.printerName.data(), &h, nullptr)) return Error(printer + ": cannot be opened");
    DOC_INFO_1W di{options.documentName.data(), nullptr, nullptr};
    const DWORD jobId = StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&di));
    if (jobId == 0) {
        ClosePrinter(h);
        return Error("StartDocPrinter failed");
    }
    if (guard) guard->Job(jobId);
    // The spooler knows the document's page count, as with a spooled EMF job.
    if (auto p = vmk::spool::FindPrinter(printer)) {
        for (auto job : p->jobs)
            if (job.id == jobId) {
                job.totalPages = static_cast<uint32_t>(source.count);
                vmk::spool::UpdateJob(printer, job);
            }
    }
    options.printerHandle = h;
    options.jobId = jobId;
    bool writeFailed = false;
    vmk::print::SpoolSink sink = [&](std::span<const uint8_t> b) -> uint32_t {
        DWORD written = 0;
        if (!writeFailed &&
            !WritePrinter(h, const_cast<uint8_t*>(b.data()), static_cast<DWORD>(b.size()), &written))
            writeFailed = true;
        return written;
    };
    const auto cancelled = options.cancelled;
    options.cancelled = [&] { return writeFailed || (cancelled && cancelled()); };
    std::string error;
    if (!vmk::print::RenderDocument(plugin, source, options, sink, &error) || writeFailed) {
        const bool removed = AbortPrinter(h);
        const DWORD abortError = removed ? 0 : GetLastError();
        ClosePrinter(h);
        if (!removed) {
            std::cerr << "vmk-print: " << LeftInQueue(jobId, printer, abortError) << "\n";
            if (guard) guard->HandOver();
        }
        if (writeFailed) return Error("the spooler did not take the job");
        if (g_signal) return Interrupted((JobText(jobId) + (removed ? " cancelled" : " not sent")).c_str());
        return Error(error);
    }
    if (!EndDocPrinter(h)) {
        const DWORD endError = GetLastError();
        ClosePrinter(h);
        if (guard) guard->HandOver();
        return Error("the spooler did not take the end of the job: " + LeftInQueue(jobId, printer, endError));
    }
    // The job is recorded as itself when it is sent, whatever is rendered
    // meanwhile. Without its record (the state not written) it is recorded
    // from the data file as it is then: still this job's, in this turn.
    vmk::spooler::KeepLogRecord(printer, jobId);
    // Another process may hold the port: an interrupt while this one waits
    // for it cancels the job; once the port is this process's, the job goes
    // out whole (interrupts wait).
    std::optional<SignalsHeld> held;
    vmk::spooler::PortWait wait{[] { return g_signal != 0; }, [&] { held.emplace(); }};
    const bool sent = vmk::spooler::SendJob(printer, jobId, &error, tcpPort, &wait);
    held.reset();
    if (!sent && wait.gaveUp) {
        const std::string job = JobText(jobId);
        if (SentOrSending(printer, jobId)) {
            ClosePrinter(h);
            return Interrupted((job + " was sent meanwhile by the process that held the port").c_str());
        }
        const bool deleted = SetJobW(h, jobId, 0, nullptr, JOB_CONTROL_DELETE);
        ClosePrinter(h);
        return Interrupted((job + (deleted ? " cancelled" : " could not be deleted from the queue") +
                            " while it waited for " + port)
                               .c_str());
    }
    ClosePrinter(h);
    if (!sent && Waits(printer, jobId)) {
        // As in Windows, the job waits in its queue for the printer.
        std::cerr << "vmk-print: " << JobText(jobId) << " is not printed: " << error << "\n";
        return Error(JobText(jobId) + " stays in the queue of " + printer +
                     ": it prints, ahead of the next job, once the printer answers again (vmk-print --queue "
                     "lists the queue, vmk-print --cancel " +
                     std::to_string(jobId) + " cancels the job)");
    }
    if (!sent) return Error(error);
    if (!quiet)
        std::cerr << "vmk-print: job " << jobId << " (" << pages << " page" << (pages == 1 ? "" : "s")
                  << ") sent to " << printer << " on " << port << "\n";
    return 0;
}

std::string SubmittedText(const SYSTEMTIME& t) {
    char text[64];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", t.wYear, t.wMonth, t.wDay, t.wHour,
                  t.wMinute, t.wSecond);
    return text;
}

// Opens and closes the printer, as a client of the spooler: the spooler deals
// with the jobs of clients that have gone first.
bool Touch(const std::string& printer) {
    vmk::spooler::PutBackJobsOfEndedSenders();
    std::u16string name = vmk::win32::FromUtf8(printer);
    HANDLE h = nullptr;
    if (!OpenPrinterW(name.data(), &h, nullptr)) return false;
    ClosePrinter(h);
    return true;
}

// --queue: the printer's jobs in queue order, as the queue window lists them.
int ListQueue(const std::string& printer) {
    if (!Touch(printer)) return Error(printer + ": cannot be opened");
    const auto p = vmk::spool::FindPrinter(printer);
    if (!p) return Error(printer + ": no such printer on this machine");
    std::cout << "queue of " << p->name << " on " << p->port << ": " << p->jobs.size()
              << (p->jobs.size() == 1 ? " job\n" : " jobs\n");
    for (const auto& j : p->jobs) {
        const std::string words = vmk::spool::JobStatusWords(j.status);
        std::cout << "  " << j.id << "  " << (words.empty() ? "waiting" : words) << "  \"" << j.document
                  << "\"  " << j.totalPages << (j.totalPages == 1 ? " page  " : " pages  ") << j.size
                  << " bytes  " << j.user << "  " << SubmittedText(j.submitted) << "\n";
        if (!j.statusText.empty()) std::cout << "      " << j.statusText << "\n";
    }
    return 0;
}

// --cancel JOB: the job leaves the queue, as the queue window's Cancel does.
int CancelJob(const std::string& printer, const std::string& jobText, bool quiet) {
    char* end = nullptr;
    const unsigned long id = std::strtoul(jobText.c_str(), &end, 10);
    if (jobText.empty() || *end != '\0' || id == 0 || id > UINT32_MAX)
        return Usage("--cancel: a job number, as --queue lists it");
    if (!Touch(printer)) return Error(printer + ": cannot be opened");
    const auto before = vmk::spool::FindPrinter(printer);
    std::optional<vmk::spool::Job> job;
    if (before)
        for (const auto& j : before->jobs)
            if (j.id == id) job = j;
    if (!job) return Error("no job " + jobText + " in the queue of " + printer);
    std::u16string name = vmk::win32::FromUtf8(printer);
    HANDLE h = nullptr;
    if (!OpenPrinterW(name.data(), &h, nullptr)) return Error(printer + ": cannot be opened");
    const BOOL ok = SetJobW(h, static_cast<DWORD>(id), 0, nullptr, JOB_CONTROL_DELETE);
    const DWORD setError = ok ? 0 : GetLastError();
    ClosePrinter(h);
    if (!ok)
        return Error("job " + jobText + " could not be cancelled (error " + std::to_string(setError) + ")");
    if (!quiet) {
        std::cerr << "vmk-print: job " << jobText << " cancelled";
        if (InQueue(printer, static_cast<DWORD>(id)))
            std::cerr << "; it goes once the program writing it has ended it";
        else if (job->status & JOB_STATUS_PRINTING)
            std::cerr << "; it was already on its way to the printer";
        std::cerr << "\n";
    }
    return 0;
}

int16_t PaperCode(const std::string& name) {
    struct {
        const char* name;
        int16_t code;
    } const papers[] = {{"A4", 9}, {"B5", 13}, {"16K", 374}, {"LETTER", 1}, {"A5", 11}, {"A3", 8}};
    std::string upper;
    for (char c : name) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const auto& p : papers)
        if (upper == p.name) return p.code;
    return 0;
}

// The page options of the command line, as the private devmode holds them.
struct PageOptions {
    std::optional<SHORT> zoomRatio;
    bool tonerSave = false;
    bool rotate180 = false;
    SHORT poster = 0; // devmode value: 0 none, 1 two tiles, 2 four tiles
    bool watermark = false;
    BYTE placement = 0; // 0 visible, 1 hidden
    std::u16string text;
    bool Any() const { return zoomRatio || tonerSave || rotate180 || poster != 0 || watermark; }
    // The pages each image prints as: a poster's tiles are a page each.
    size_t PagesPerImage() const { return poster == 2 ? 4 : poster == 1 ? 2 : 1; }
    bool WholePageOnly() const { return tonerSave || rotate180 || poster != 0; }
};

// UTF-8 to UTF-16 (bad bytes become U+FFFD), at most cchMax code units.
std::u16string Utf16(const std::string& in, size_t cchMax) {
    std::u16string out;
    for (size_t i = 0; i < in.size();) {
        const unsigned char c = static_cast<unsigned char>(in[i]);
        const int n = c < 0x80             ? 0
                      : (c & 0xE0) == 0xC0 ? 1
                      : (c & 0xF0) == 0xE0 ? 2
                      : (c & 0xF8) == 0xF0 ? 3
                                           : -1;
        char32_t cp = n == 0 ? c : n == 1 ? (c & 0x1F) : n == 2 ? (c & 0x0F) : (c & 0x07);
        bool ok = n >= 0 && i + static_cast<size_t>(n) < in.size();
        for (int k = 1; ok && k <= n; ++k) {
            const unsigned char d = static_cast<unsigned char>(in[i + k]);
            if ((d & 0xC0) != 0x80) ok = false;
            cp = (cp << 6) | (d & 0x3F);
        }
        static const char32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
        if (!ok || cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            cp = 0xFFFD;
            i += 1;
        } else {
            i += static_cast<size_t>(n) + 1;
        }
        const size_t units = cp >= 0x10000 ? 2 : 1;
        if (out.size() + units > cchMax) break;
        if (cp >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

// The watermark record as the watermark dialog leaves it for a text
// watermark: on every page, the devmode's font (Arial), 72 points, black at
// half intensity, at 45 degrees.
void SetWaterMark(MARKSETTINGS* wm, BYTE placement, const std::u16string& text) {
    wm->printing = 1;
    wm->placement = placement;
    wm->type = 0;
    wm->firstonly = 0;
    wm->intensity = 50;
    wm->fontsize = 72;
    wm->fontcolor = 0x000000;
    wm->angle = 45;
    std::fill(std::begin(wm->text), std::end(wm->text), u'\0');
    text.copy(wm->text, std::min(text.size(), size_t{CCH_MARKTEXT - 1}));
}

void ApplyPageOptions(const PageOptions& o, DEVMODEW& dm, OEMDEV& oem) {
    if (o.zoomRatio) {
        oem.ZoomOptions = 1;
        oem.ZoomTo = 1; // the ratio as given, not held to the paper
        oem.ZoomRatio = *o.zoomRatio;
        oem.ZoomPaperSize = dm.dmPaperSize;
    }
    if (o.tonerSave) oem.TonerSave = 1;
    if (o.rotate180) oem.Rotate180 = 1;
    if (o.poster != 0) oem.Poster = o.poster;
    if (o.watermark) SetWaterMark(&oem.wm, o.placement, o.text);
}

// The page options from the command line; false with *error for a bad value.
bool ParsePageOptions(const vmk::cli::Parsed& parsed, PageOptions* o, std::string* error) {
    if (auto z = parsed.Value("zoom")) {
        char* end = nullptr;
        const long v = std::strtol(z->c_str(), &end, 10);
        if (z->empty() || *end != '\0' || v < 50 || v > 200)
            return *error = "--zoom: 50 .. 200 (percent)", false;
        o->zoomRatio = static_cast<SHORT>(v);
    }
    o->tonerSave = parsed.Has("toner-save");
    o->rotate180 = parsed.Has("rotate180");
    if (auto p = parsed.Value("poster")) {
        if (*p != "2" && *p != "4") return *error = "--poster: 2 or 4", false;
        o->poster = *p == "2" ? 1 : 2;
    }
    const auto visible = parsed.Value("watermark");
    const auto hidden = parsed.Value("hidden-watermark");
    if (visible && hidden) return *error = "--watermark and --hidden-watermark exclude each other", false;
    if (visible || hidden) {
        o->watermark = true;
        o->placement = hidden ? 1 : 0;
        o->text = Utf16(visible ? *visible : *hidden, CCH_MARKTEXT - 1);
        if (o->text.empty()) return *error = "the watermark needs a text", false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    std::string error;
    auto parsed = vmk::cli::Parse(argc, argv, 1,
                                  {{"machine"},
                                   {"printer"},
                                   {"color", false, 0, {"colour"}},
                                   {"mono", false},
                                   {"dpi"},
                                   {"paper"},
                                   {"tall", false},
                                   {"whole-page", false},
                                   {"tcp-port"},
                                   {"zoom"},
                                   {"toner-save", false},
                                   {"rotate180", false},
                                   {"poster"},
                                   {"watermark"},
                                   {"hidden-watermark"},
                                   {"output", true, 'o'},
                                   {"quiet", false, 'q'},
                                   {"queue", false},
                                   {"cancel"},
                                   vmk::cli::HelpOption()},
                                  &error);
    if (!parsed) return Usage(error);
    if (parsed->Has("help")) {
        std::cout << kUsage;
        return 0;
    }
    const std::vector<std::string>& files = parsed->positional;
    const bool queueCommand = parsed->Has("queue") || parsed->Has("cancel");
    if (queueCommand) {
        if (parsed->Has("queue") && parsed->Has("cancel"))
            return Usage("--queue and --cancel exclude each other");
        if (!files.empty()) return Usage("--queue and --cancel take no FILE");
    } else {
        if (files.empty()) return Usage("no image FILE given (- reads one from standard input)");
        if (std::count(files.begin(), files.end(), "-") > 1)
            return Usage("standard input (-) holds one image only");
        if (parsed->Has("color") && parsed->Has("mono"))
            return Usage("--color and --mono exclude each other");
    }
    const auto machine = vmk::cli::ChooseMachine(*parsed);
    if (machine.exitCode != 0) return machine.exitCode == 2 ? Usage(machine.error) : Error(machine.error);
    vmk::machine::SetRoot(machine.dir);
    if (queueCommand) {
        const std::string printer =
            parsed->Value("printer").value_or(vmk::BuildOf(vmk::BuildId::Usb).printer.A());
        const auto info = vmk::spool::FindPrinter(printer);
        if (!info) return Error(printer + ": no such printer on this machine");
        if (parsed->Has("queue")) return ListQueue(info->name);
        return CancelJob(info->name, *parsed->Value("cancel"), parsed->Has("quiet"));
    }

    vmk::print::RenderOptions options;
    options.colour = !parsed->Has("mono");
    options.dpi = std::atoi(parsed->Value("dpi").value_or("600").c_str());
    if (options.dpi != 300 && options.dpi != 600 && options.dpi != 1200)
        return Usage("--dpi: 300, 600 or 1200");
    options.paper = PaperCode(parsed->Value("paper").value_or("A4"));
    if (options.paper == 0) return Usage("--paper: A4, B5, 16K, Letter, A5 or A3");
    options.shape = parsed->Has("tall") ? vmk::print::BandShape::kTall : vmk::print::BandShape::kWide;
    PageOptions page;
    if (!ParsePageOptions(*parsed, &page, &error)) return Usage(error);
    options.banded = !parsed->Has("whole-page") && !page.WholePageOnly();
    if (page.Any())
        options.adjustDevmode = [page](DEVMODEW& dm, OEMDEV& oem) { ApplyPageOptions(page, dm, oem); };
    const int tcpPort = std::atoi(parsed->Value("tcp-port").value_or("0").c_str());
    if (tcpPort < 0 || tcpPort > 65535) return Usage("--tcp-port: 1 .. 65535");
    const bool quiet = parsed->Has("quiet");
    const std::optional<std::string> output = parsed->Value("output");
    if (output && output->empty()) return Usage("-o needs a FILE (- for standard output)");

    const std::string printer =
        parsed->Value("printer").value_or(vmk::BuildOf(vmk::BuildId::Usb).printer.A());
    const auto info = vmk::spool::FindPrinter(printer);
    if (!info) return Error(printer + ": no such printer on this machine");
    options.printerName = vmk::win32::FromUtf8(info->name);
    const vmk::BuildRecord* build = nullptr;
    for (const vmk::BuildRecord& b : vmk::kBuilds)
        if (info->driver == b.printer.A()) build = &b;
    if (!build) return Error(printer + ": not a VMK731L printer");
    const bool network = build->network;

    // The job starts from the printer's saved preferences; the command line overrides them.
    vmk::unidrv::SheetDevmode saved;
    if (vmk::unidrv::ReadSavedDevmode(options.printerName, 0, &saved, &error)) {
        options.savedPrivateDevmode = std::move(saved.oem);
        const DEVMODEW& dm = saved.dm;
        const int dpi = dm.dmPrintQuality;
        if (!parsed->Has("dpi") && (dpi == 300 || dpi == 600 || dpi == 1200)) options.dpi = dpi;
        if (!parsed->Has("color") && !parsed->Has("mono") && dm.dmColor == DMCOLOR_MONOCHROME)
            options.colour = false;
        uint32_t w = 0, h = 0;
        if (!parsed->Has("paper") && vmk::print::PagePixels(dm.dmPaperSize, options.dpi, &w, &h))
            options.paper = dm.dmPaperSize;
    }

    InstallSignalHandlers();
    options.cancelled = [] { return g_signal != 0; };

    // Every page's header is read before the job starts, so that a file that
    // is no image, too large or cut short starts no job; the pages themselves
    // are read as they print. Standard input is read once, so it stays open.
    std::unique_ptr<vmk::print::PageRows> stdinPage;
    for (const auto& file : files) {
        auto rows = vmk::print::OpenPageImage(file, &error, options.cancelled);
        if (!rows) return g_signal ? Interrupted(nullptr) : Error(error);
        if (file == "-") stdinPage = std::move(rows);
    }
    vmk::print::PageRows* current = nullptr; // the page printing, for its notices
    vmk::print::PageSource source;
    source.count = files.size();
    source.open = [&](size_t i, std::string* why) -> std::unique_ptr<vmk::print::PageRows> {
        auto rows = files[i] == "-" ? std::move(stdinPage)
                                    : vmk::print::OpenPageImage(files[i], why, options.cancelled);
        current = rows.get();
        return rows;
    };
    options.afterPage = [&](const vmk::print::PageTimes& t) {
        if (current && !current->Notice().empty()) std::cerr << "vmk-print: " << current->Notice() << "\n";
        if (quiet) return;
        for (size_t k = 1; k <= page.PagesPerImage(); ++k)
            std::cerr << "vmk-print: page " << t.page * page.PagesPerImage() + k << " of "
                      << files.size() * page.PagesPerImage() << " sent\n";
    };
    std::string doc = files.front() == "-" ? "stdin" : files.front();
    if (auto slash = doc.find_last_of('/'); slash != std::string::npos) doc = doc.substr(slash + 1);
    // File names and the command line are UTF-8 here: 日志测试.png is the document's name as it reads.
    options.documentName = vmk::win32::FromUtf8(doc);

    // As the watermark dialog's OK does: the six bitmaps the plug-in prints.
    if (page.watermark && page.placement == 0) {
        OEMDEV defaults{};
        InitMarkSettings(&defaults, nullptr, MARK_WATERMARK);
        SetWaterMark(&defaults.wm, 0, page.text);
        for (INT row = 0; row < WMBMP_ROWS; ++row) SaveWaterMarkBmp(row, &defaults.wm);
        // The plug-in has bitmaps for 600 and 1200 dpi only; at 300 the page goes without.
        if (options.dpi == 300)
            std::cerr << "vmk-print: a visible watermark prints at 600 and 1200 dpi only; this 300 dpi job "
                         "goes without it\n";
    }

    std::string pluginPath = vmk::unidrv::InstalledPluginPath(info->driver, vmk::unidrv::kRenderPluginKey);
    if (pluginPath.empty())
        pluginPath = network ? vmk::unidrv::kNetRenderPlugin : vmk::unidrv::kUsbRenderPlugin;
    // The spooler's watch over this process, made while it has one thread:
    // if it ends in the middle, its job is removed or sent all the same.
    std::optional<vmk::spooler::ClientGuard> guard;
    if (!output) guard.emplace(info->name, static_cast<uint16_t>(tcpPort));
    auto plugin = vmk::unidrv::RenderPlugin::Load(pluginPath, &error);
    if (!plugin) return Error(error);

    if (output) return PrintToFile(*plugin, source, options, *output, quiet);
    return PrintToPrinter(*plugin, source, options, printer, info->port, static_cast<uint16_t>(tcpPort),
                          files.size() * page.PagesPerImage(), quiet, guard ? &*guard : nullptr);
}
