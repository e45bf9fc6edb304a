// The spooler's state file: one record per line, tab-separated key=value
// fields, written under a lock as temp file + rename so no reader sees half.
#include "spool/spool_store.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <system_error>

#include "machine/machine.h"
#include "machine/state_file.h"

namespace vmk::spool::store {
namespace fs = std::filesystem;

namespace {

// The lock has its own file, separate from the state file that Update replaces.
constexpr std::string_view kStateFile = "spooler.txt";
constexpr std::string_view kLockFile = "spooler.lock";
// Serialize writes the header first. Parse skips it like any line starting with '#', so the
// version is never checked on reading.
constexpr std::string_view kHeader = "# VMK731L machine spooler state, version 1\n";
// A job's kept print-log record: one field per key, "log.<key>".
const std::string kLogRecordPrefix = "log.";

// Every value passes through the machine's state-file escaping on write and its unescaping in
// Parse; keys and the record kind are written as they are.
std::string Escape(std::string_view v) {
    return machine::EscapeStateField(v);
}

std::string Unescape(std::string_view v) {
    return machine::UnescapeStateField(v);
}

struct Fields {
    // Fields are kept in file order with duplicates allowed, and Get returns the first match.
    std::vector<std::pair<std::string, std::string>> kv;
    const std::string* Get(std::string_view key) const {
        for (const auto& [k, v] : kv)
            if (k == key) return &v;
        return nullptr;
    }
    std::string Text(std::string_view key) const {
        const std::string* v = Get(key);
        return v ? *v : std::string();
    }
    // The whole value must parse as T. Leftover text, overflow, a minus sign for an unsigned T, or
    // a missing key all give 0, so "12x" reads as 0.
    template <typename T> T Number(std::string_view key) const {
        const std::string* v = Get(key);
        T n{};
        if (v) {
            auto r = std::from_chars(v->data(), v->data() + v->size(), n);
            if (r.ec != std::errc() || r.ptr != v->data() + v->size()) n = T{};
        }
        return n;
    }
};

// Builds one record: the kind, then for each Add a tab, the key, '=' and the escaped value, with
// Done adding the newline. For example, Line("spooler").Add("next-job", 5).Done() gives
// "spooler\tnext-job=5\n".
class Line {
public:
    explicit Line(std::string_view kind) : text_(kind) {}
    Line& Add(std::string_view key, std::string_view value) {
        text_ += '\t';
        text_ += key;
        text_ += '=';
        text_ += Escape(value);
        return *this;
    }
    Line& Add(std::string_view key, int64_t value) { return Add(key, std::to_string(value)); }
    std::string Done() { return text_ + '\n'; }

private:
    std::string text_;
};

// Writes two lowercase digits per byte, high nibble first, so {0x0A, 0xFF} becomes "0aff".
std::string Hex(const std::vector<uint8_t>& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (uint8_t b : bytes) {
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

// Bytes of a hex text; nullopt for an odd length or a character that is no digit.
std::optional<std::vector<uint8_t>> FromHex(std::string_view text) {
    // An odd length is rejected before any digit is read. Both letter cases decode, so "0AFF" and
    // "0aff" give the same bytes.
    if (text.size() % 2) return std::nullopt;
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::vector<uint8_t> out(text.size() / 2);
    for (size_t i = 0; i < out.size(); ++i) {
        const int hi = digit(text[2 * i]), lo = digit(text[2 * i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out[i] = static_cast<uint8_t>(hi * 16 + lo);
    }
    return out;
}

std::string FormatTime(const SYSTEMTIME& t) {
    char buf[64];
    // The format is year-month-day hour:minute:second.milliseconds with the day of week last, the
    // same order that ParseTime reads.
    std::snprintf(buf, sizeof buf, "%04u-%02u-%02u %02u:%02u:%02u.%03u %u", t.wYear, t.wMonth, t.wDay,
                  t.wHour, t.wMinute, t.wSecond, t.wMilliseconds, t.wDayOfWeek);
    return buf;
}

SYSTEMTIME ParseTime(const std::string& s) {
    unsigned v[8] = {};
    SYSTEMTIME t{};
    // If any of the eight numbers is missing, the whole time stays zero. Each value is cast to
    // WORD without a range check.
    if (std::sscanf(s.c_str(), "%u-%u-%u %u:%u:%u.%u %u", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6],
                    &v[7]) == 8) {
        t.wYear = static_cast<WORD>(v[0]);
        t.wMonth = static_cast<WORD>(v[1]);
        t.wDay = static_cast<WORD>(v[2]);
        t.wHour = static_cast<WORD>(v[3]);
        t.wMinute = static_cast<WORD>(v[4]);
        t.wSecond = static_cast<WORD>(v[5]);
        t.wMilliseconds = static_cast<WORD>(v[6]);
        t.wDayOfWeek = static_cast<WORD>(v[7]);
    }
    return t;
}

std::mutex& ProcessLock() {
    // Update takes this in-process mutex before the file lock, so threads of one process queue
    // here first.
    static std::mutex m;
    return m;
}

} // namespace

fs::path SpoolDir() {
    fs::path root = machine::Root();
    // An empty path stands for no machine, and JobFile, Load and Update all check for it.
    if (root.empty()) return {};
    return root / "spool";
}

fs::path JobFile(uint32_t id) {
    fs::path dir = SpoolDir();
    if (dir.empty()) return {};
    // For example, id 42 gives <root>/spool/jobs/42.spl.
    return dir / "jobs" / (std::to_string(id) + ".spl");
}

// Case folding covers ASCII letters only; bytes above 0x7F must match exactly, so "É" and "é"
// differ.
bool NameEquals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

Printer* Find(State& state, std::string_view name) {
    for (auto& p : state.printers)
        if (NameEquals(p.name, name)) return &p;
    return nullptr;
}

const std::vector<uint8_t>* FindDevmode(const Printer& p, std::string_view user) {
    // An empty user means the printer's default devmode, and an empty stored default reads as
    // none.
    if (user.empty()) return p.devmode.empty() ? nullptr : &p.devmode;
    for (const auto& [u, dm] : p.userDevmodes)
        if (NameEquals(u, user)) return &dm;
    return nullptr;
}

void SetDevmode(Printer& p, std::string_view user, std::vector<uint8_t> bytes) {
    // With an empty user, the default is set, and empty bytes clear it. For a named user, empty
    // bytes remove the entry; other bytes replace the entry or append a new one. Matching ignores
    // case, so the first spelling stored is kept.
    if (user.empty()) {
        p.devmode = std::move(bytes);
        return;
    }
    auto it = std::find_if(p.userDevmodes.begin(), p.userDevmodes.end(),
                           [&](const auto& e) { return NameEquals(e.first, user); });
    if (bytes.empty()) {
        if (it != p.userDevmodes.end()) p.userDevmodes.erase(it);
    } else if (it != p.userDevmodes.end()) {
        it->second = std::move(bytes);
    } else {
        p.userDevmodes.emplace_back(std::string(user), std::move(bytes));
    }
}

std::string Serialize(const State& state) {
    std::string out(kHeader);
    // Parse depends on this order: the spooler line first, then each printer before its forms,
    // jobs and devmodes. Those records find their printer by name and are dropped if it is not yet
    // known.
    out += Line("spooler").Add("next-job", state.nextJobId).Done();
    for (const auto& p : state.printers) {
        out += Line("printer")
                   .Add("name", p.name)
                   .Add("driver", p.driver)
                   .Add("port", p.port)
                   .Add("comment", p.comment)
                   .Add("location", p.location)
                   .Add("attributes", p.attributes)
                   .Add("status", p.status)
                   .Done();
        for (const auto& f : p.forms) {
            out += Line("form")
                       .Add("printer", p.name)
                       .Add("name", f.name)
                       .Add("flags", f.flags)
                       .Add("cx", f.cx)
                       .Add("cy", f.cy)
                       .Add("left", f.imageable.left)
                       .Add("top", f.imageable.top)
                       .Add("right", f.imageable.right)
                       .Add("bottom", f.imageable.bottom)
                       .Done();
        }
        for (const auto& j : p.jobs) {
            Line line("job");
            line.Add("printer", p.name)
                .Add("id", j.id)
                .Add("document", j.document)
                .Add("user", j.user)
                .Add("machine", j.machine)
                .Add("datatype", j.datatype)
                .Add("status", j.status)
                .Add("priority", j.priority)
                .Add("total-pages", j.totalPages)
                .Add("pages-printed", j.pagesPrinted)
                .Add("submitted", FormatTime(j.submitted))
                .Add("status-text", j.statusText)
                .Add("client", j.client);
            // Each log entry becomes its own "log.<key>" field, which Parse collects back into
            // logRecord.
            for (const auto& [key, value] : j.logRecord) line.Add(kLogRecordPrefix + key, value);
            out += line.Done();
        }
        if (!p.devmode.empty())
            out += Line("devmode").Add("printer", p.name).Add("user", "").Add("data", Hex(p.devmode)).Done();
        for (const auto& [user, dm] : p.userDevmodes)
            out += Line("devmode").Add("printer", p.name).Add("user", user).Add("data", Hex(dm)).Done();
    }
    return out;
}

State Parse(std::string_view text) {
    State state;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        // A last line without a newline is still read; pos then passes the end and the loop stops.
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        // Strips a trailing CR, so files with CRLF line endings read the same.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;

        std::string_view kind;
        Fields f;
        size_t start = 0;
        bool first = true;
        // The `<=` test makes a trailing tab yield a final empty field, and a line without tabs
        // gives just its kind. Fields without '=' are ignored.
        while (start <= line.size()) {
            size_t tab = line.find('\t', start);
            if (tab == std::string_view::npos) tab = line.size();
            std::string_view field = line.substr(start, tab - start);
            if (first) {
                kind = field;
                first = false;
            } else if (size_t eq = field.find('='); eq != std::string_view::npos) {
                // The key runs up to the first '=', and the rest is unescaped as the value, so a
                // value may itself contain '='.
                f.kv.emplace_back(std::string(field.substr(0, eq)), Unescape(field.substr(eq + 1)));
            }
            start = tab + 1;
        }

        if (kind == "spooler") {
            state.nextJobId = f.Number<uint32_t>("next-job");
        } else if (kind == "printer") {
            Printer p;
            p.name = f.Text("name");
            // A printer without a name, or one repeating an earlier name (ignoring case), is
            // skipped, and the first one is kept.
            if (p.name.empty() || Find(state, p.name)) continue;
            p.driver = f.Text("driver");
            p.port = f.Text("port");
            p.comment = f.Text("comment");
            p.location = f.Text("location");
            p.attributes = f.Number<uint32_t>("attributes");
            p.status = f.Number<uint32_t>("status");
            state.printers.push_back(std::move(p));
        } else if (kind == "form") {
            // A form whose printer is unknown is dropped.
            Printer* p = Find(state, f.Text("printer"));
            if (!p) continue;
            Form form;
            form.name = f.Text("name");
            form.flags = f.Number<uint32_t>("flags");
            form.cx = f.Number<int32_t>("cx");
            form.cy = f.Number<int32_t>("cy");
            form.imageable = {f.Number<int32_t>("left"), f.Number<int32_t>("top"), f.Number<int32_t>("right"),
                              f.Number<int32_t>("bottom")};
            p->forms.push_back(std::move(form));
        } else if (kind == "job") {
            Printer* p = Find(state, f.Text("printer"));
            if (!p) continue;
            Job j;
            j.id = f.Number<uint32_t>("id");
            // A job with id 0, or with an id that does not parse, is skipped.
            if (j.id == 0) continue;
            j.document = f.Text("document");
            j.user = f.Text("user");
            j.machine = f.Text("machine");
            j.datatype = f.Text("datatype");
            j.status = f.Number<uint32_t>("status");
            j.priority = f.Number<uint32_t>("priority");
            j.totalPages = f.Number<uint32_t>("total-pages");
            j.pagesPrinted = f.Number<uint32_t>("pages-printed");
            j.submitted = ParseTime(f.Text("submitted"));
            j.statusText = f.Text("status-text");
            j.client = f.Text("client");
            for (const auto& [key, value] : f.kv)
                if (key.size() > kLogRecordPrefix.size() && key.starts_with(kLogRecordPrefix))
                    j.logRecord.emplace_back(key.substr(kLogRecordPrefix.size()), value);
            p->jobs.push_back(std::move(j));
        } else if (kind == "devmode") {
            Printer* p = Find(state, f.Text("printer"));
            auto data = FromHex(f.Text("data"));
            // A line with an unknown printer, malformed hex or empty data is skipped.
            if (!p || !data || data->empty()) continue;
            SetDevmode(*p, f.Text("user"), std::move(*data));
        }
    }
    // Job ids stay unique even when the counter was damaged.
    for (const auto& p : state.printers)
        for (const auto& j : p.jobs)
            if (j.id >= state.nextJobId) state.nextJobId = j.id + 1;
    // The loop above raises the counter past every job id; for example, next-job=3 with jobs 2 and
    // 7 gives 8. A counter of 0 with no higher id becomes 1, so 0 is never the next id.
    if (state.nextJobId == 0) state.nextJobId = 1;
    return state;
}

State Load() {
    fs::path dir = SpoolDir();
    if (dir.empty()) return {};
    std::ifstream in(dir / kStateFile, std::ios::binary);
    // With no machine or no state file, a default-constructed State is returned without going
    // through Parse.
    if (!in) return {};
    std::stringstream ss;
    ss << in.rdbuf();
    State state = Parse(ss.str());
    for (auto& p : state.printers) {
        for (auto& j : p.jobs) {
            std::error_code ec;
            // Job size is not stored in the file; each load takes it from the job's .spl file,
            // using 0 when the file cannot be read and capping it at UINT32_MAX.
            auto size = fs::file_size(JobFile(j.id), ec);
            j.size = ec ? 0 : static_cast<uint32_t>(std::min<uintmax_t>(size, UINT32_MAX));
        }
    }
    return state;
}

bool Update(const std::function<bool(State&)>& fn, std::string* error, int* writeError) {
    fs::path dir = SpoolDir();
    if (dir.empty()) {
        if (error) *error = "no machine (set VMK731L_MACHINE)";
        return false;
    }
    std::error_code ec;
    // The error from creating the directory is not checked here.
    fs::create_directories(dir, ec);
    std::lock_guard<std::mutex> guard(ProcessLock());
    machine::StateFileLock lock(dir / kLockFile);
    if (!lock.Held()) {
        if (error) *error = "cannot lock the spooler state in " + dir.string();
        return false;
    }
    // The state is loaded while both locks are held, so fn sees the latest state and no other
    // writer runs between this read and the write.
    State state = Load();
    // If fn returns false, nothing is written and neither error output is set.
    if (!fn(state)) return false;
    // A write that fails leaves the state as it was (machine/state_file.h).
    const int e = machine::ReplaceFileContents(dir / kStateFile, Serialize(state));
    if (e == 0) return true;
    if (error) *error = "cannot write the spooler state in " + dir.string() + ": " + std::strerror(e);
    // writeError is set only when the write fails, not when there is no machine or the lock is not
    // held.
    if (writeError) *writeError = e;
    return false;
}

// UTF conversions kept here so the spooler depends on nothing but the machine.
std::u16string Widen(std::string_view s) {
    // Decodes UTF-8. Each bad sequence becomes U+FFFD: an overlong form, a surrogate, a value
    // above U+10FFFF, a sequence cut short at the end, or a bad continuation byte.
    std::u16string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        uint32_t cp = 0xFFFD;
        size_t n = 1;
        if (c < 0x80) {
            cp = c;
        } else if ((c >> 5) == 6 && i + 1 < s.size()) {
            n = 2;
            cp = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3Fu);
            if (cp < 0x80) cp = 0xFFFD;
        } else if ((c >> 4) == 14 && i + 2 < s.size()) {
            n = 3;
            cp = ((c & 0x0Fu) << 12) | ((static_cast<unsigned char>(s[i + 1]) & 0x3Fu) << 6) |
                 (static_cast<unsigned char>(s[i + 2]) & 0x3Fu);
            if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
        } else if ((c >> 3) == 30 && i + 3 < s.size()) {
            n = 4;
            cp = ((c & 0x07u) << 18) | ((static_cast<unsigned char>(s[i + 1]) & 0x3Fu) << 12) |
                 ((static_cast<unsigned char>(s[i + 2]) & 0x3Fu) << 6) |
                 (static_cast<unsigned char>(s[i + 3]) & 0x3Fu);
            if (cp < 0x10000 || cp > 0x10FFFF) cp = 0xFFFD;
        }
        // At a byte not of the form 10xxxxxx, only the bytes before it are consumed, and that byte
        // is decoded again as a new lead. For example, "\xC3A" gives U+FFFD then 'A'.
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) {
                cp = 0xFFFD;
                n = k;
                break;
            }
        i += n;
        // A code point above U+FFFF is split into a surrogate pair. For U+1F600:
        // 0x1F600-0x10000=0xF600, giving 0xD800+0x3D=D83D and 0xDC00+0x200=DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

std::string Narrow(std::u16string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        uint32_t cp = s[i];
        // A high surrogate followed by a low one is combined, and any other surrogate becomes '?'.
        // For example, D83D DE00 gives U+1F600, encoded as F0 9F 98 80.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = '?';
        }
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

size_t Utf16Length(std::string_view utf8) {
    // Counts through a full conversion, so each replaced bad sequence counts as one unit.
    return Widen(utf8).size();
}

std::u16string ReadWide(const WCHAR* text, size_t max) {
    std::u16string out;
    // A null pointer gives an empty string. Reading stops at the first zero or after max units, so
    // callers pass their limit plus one to detect a text that is too long.
    if (!text) return out;
    for (size_t i = 0; i < max && text[i]; ++i) out += text[i];
    return out;
}

} // namespace vmk::spool::store
