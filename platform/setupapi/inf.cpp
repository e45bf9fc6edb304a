// The INF reader and SetupDiGetINFClass: sections, values with [Strings]
// substitution, the setup class and the models that fit the machine.
#include "setupapi/inf.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "machine/machine.h"
#include "setupapi/setupapi.h"
#include "win32/convert.h"
#include "win32/windows.h"
#include "win32/winver.h"

namespace vmk::setupapi {

namespace {

// Only space, tab and CR count as blanks. CR matters because Parse splits lines on '\n' alone, so
// CRLF files leave a trailing '\r'.
std::string TrimBlanks(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r')) b++;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) e--;
    return std::string(s.substr(b, e - b));
}

// One field of a line: quotes removed ("" is a quote), blanks around it dropped.
struct Field {
    std::string text;
    // Tells flush to append the text after a closing quote to what the quotes collected, rather
    // than replace it.
    bool quoted = false;
};

// Splits a line into its key part and value fields at "=" and "," outside
// quotes; ";" outside quotes starts a comment.
bool SplitLine(std::string_view line, std::optional<Field>* key, std::vector<Field>* fields) {
    // Example: `Key = "a,b" , c ; note` gives key "Key" and the fields "a,b" and "c". The comma
    // inside the quotes does not split, and everything from the ';' on is dropped.
    std::vector<Field> parts;
    Field cur;
    std::string raw;
    bool inQuote = false, sawEquals = false;
    auto flush = [&]() {
        // An unquoted field is its raw text trimmed. A quoted field keeps the blanks inside the
        // quotes and trims only the raw text that follows them.
        if (!cur.quoted)
            cur.text = TrimBlanks(raw);
        else
            cur.text += TrimBlanks(raw);
        parts.push_back(cur);
        cur = Field{};
        raw.clear();
    };
    for (size_t i = 0; i < line.size(); i++) {
        const char c = line[i];
        if (inQuote) {
            if (c == '"') {
                // Inside quotes, a doubled quote yields one literal quote and skips the second
                // character, so "say ""hi""" becomes say "hi".
                if (i + 1 < line.size() && line[i + 1] == '"') {
                    cur.text += '"';
                    i++;
                } else {
                    inQuote = false;
                }
            } else {
                cur.text += c;
            }
            continue;
        }
        // A ';' inside quotes never gets here; it stays part of the text.
        if (c == ';') break;
        if (c == '"') {
            // Text before the quote belongs to the field as written.
            cur.text += TrimBlanks(raw);
            raw.clear();
            cur.quoted = inQuote = true;
        } else if (c == '=' && !sawEquals) {
            flush();
            *key = parts.back();
            parts.clear();
            sawEquals = true;
        } else if (c == ',') {
            flush();
        } else {
            raw += c;
        }
    }
    // An unclosed quote rejects the line, and Parse turns that into an error naming the line.
    if (inQuote) return false;
    // The last flush always adds one field: "Key =" yields one empty value, and a line with no '='
    // has no key and its text as the single field.
    flush();
    *fields = std::move(parts);
    return true;
}

// %name% from [Strings]; %% is a percent sign; an unknown name stays as written.
std::string Substitute(const std::string& s, const std::vector<InfLine>* strings) {
    // Example: with [Strings] line "Mfg = Co", the text "%Mfg% 50%%" becomes "Co 50%".
    std::string out;
    for (size_t i = 0; i < s.size(); i++) {
        if (s[i] != '%') {
            out += s[i];
            continue;
        }
        const size_t end = s.find('%', i + 1);
        // A '%' with no closing '%' copies the rest of the text unchanged.
        if (end == std::string::npos) {
            out += s.substr(i);
            break;
        }
        const std::string name = s.substr(i + 1, end - i - 1);
        std::optional<std::string> value;
        if (name.empty()) value = "%";
        // The first [Strings] line with the name and at least one value wins. If none is found,
        // "%name%" stays as written.
        for (size_t n = 0; strings && !value && n < strings->size(); n++)
            if (EqualNoCaseAscii((*strings)[n].key, name) && !(*strings)[n].values.empty())
                value = (*strings)[n].values[0];
        out += value ? *value : s.substr(i, end - i + 1);
        // The scan resumes after the closing '%', so substituted text is not scanned again.
        i = end;
    }
    return out;
}

struct Decoration {
    std::string arch; // "x86", "amd64", "ia64" or "" for any
    // -1 means the decoration gave no number.
    int major = -1, minor = -1;
};

// "NTamd64.6.1" and the like; nullopt for what is no NT decoration.
std::optional<Decoration> ParseDecoration(std::string_view text) {
    // The match needs "NT" at the start, compared upper-case, then an optional processor, then an
    // optional ".major" or ".major.minor". "NTamd64.6.1" gives AMD64, 6, 1, and "NT.5" gives any
    // processor, 5. "NTARM64" leaves "ARM64", which no form matches, so it is no decoration.
    const std::string s = UpperAscii(TrimBlanks(text));
    if (s.rfind("NT", 0) != 0) return std::nullopt;
    Decoration d;
    std::string rest = s.substr(2);
    for (const char* arch : {"X86", "AMD64", "IA64"}) {
        if (rest.rfind(arch, 0) == 0) {
            d.arch = arch;
            rest = rest.substr(strlen(arch));
            break;
        }
    }
    if (rest.empty()) return d;
    int major = 0, minor = 0, n = 0;
    // %n records how many characters were read. Comparing it with rest.size() rejects trailing
    // text: ".6.1" fails this one-number form (n is 2) and falls through to the two-number form.
    if (sscanf(rest.c_str(), ".%d%n", &major, &n) == 1 && static_cast<size_t>(n) == rest.size()) {
        d.major = major;
        return d;
    }
    if (sscanf(rest.c_str(), ".%d.%d%n", &major, &minor, &n) == 2 && static_cast<size_t>(n) == rest.size()) {
        d.major = major;
        d.minor = minor;
        return d;
    }
    return std::nullopt;
}

// The upper-case names match those stored in Decoration.arch. An unlisted processor gives "",
// which no processor-specific decoration equals.
std::string MachineArch() {
    switch (win32::MachineWindows().arch) {
    case win32::Arch::X86:
        return "X86";
    case win32::Arch::X64:
        return "AMD64";
    case win32::Arch::IA64:
        return "IA64";
    }
    return "";
}

} // namespace

bool EqualNoCaseAscii(std::string_view a, std::string_view b) {
    // Sizes are compared first, which skips the copies; only a-z fold, so other bytes must match
    // exactly.
    return a.size() == b.size() && UpperAscii(a) == UpperAscii(b);
}

std::string UpperAscii(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return r;
}

std::optional<Inf> Inf::Parse(std::string_view text, std::string* error) {
    Inf inf;
    int lineNo = 0;
    bool sawVersion = false;
    // Raw lines first: [Strings] may come after the lines that use it.
    struct Raw {
        size_t section;
        std::optional<Field> key;
        std::vector<Field> fields;
    };
    std::vector<Raw> raws;
    size_t pos = 0;
    // A last line without '\n' is still read; pos then passes the end and the loop stops.
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        if (nl == std::string_view::npos) nl = text.size();
        std::string line = TrimBlanks(text.substr(pos, nl - pos));
        pos = nl + 1;
        lineNo++;
        if (lineNo == 1 && line.rfind("\xEF\xBB\xBF", 0) == 0) line = line.substr(3);
        // Blank and comment lines are skipped but still counted, so error messages cite the file's
        // own line numbers.
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[') {
            const size_t close = line.find(']');
            // "[]" or a line with no ']' rejects the whole file; anything after the ']' is
            // ignored.
            if (close == std::string::npos || close == 1) {
                if (error) *error = "line " + std::to_string(lineNo) + ": bad section name";
                return std::nullopt;
            }
            const std::string name = TrimBlanks(line.substr(1, close - 1));
            sawVersion = sawVersion || EqualNoCaseAscii(name, "Version");
            inf.sections_.push_back({name, {}});
            continue;
        }
        if (inf.sections_.empty()) {
            if (error) *error = "line " + std::to_string(lineNo) + ": a line outside a section";
            return std::nullopt;
        }
        // Each raw line remembers its section by index, the position of the header it follows.
        Raw raw{inf.sections_.size() - 1, std::nullopt, {}};
        if (!SplitLine(line, &raw.key, &raw.fields)) {
            if (error) *error = "line " + std::to_string(lineNo) + ": a quote is not closed";
            return std::nullopt;
        }
        raws.push_back(std::move(raw));
    }
    // A [Version] header, in any case, is what makes the text an INF at all.
    if (!sawVersion) {
        if (error) *error = "no [Version] section";
        return std::nullopt;
    }
    // [Strings] itself is taken as written.
    for (const Raw& r : raws) {
        if (!EqualNoCaseAscii(inf.sections_[r.section].name, "Strings")) continue;
        InfLine l{r.key ? r.key->text : "", {}};
        for (const Field& f : r.fields) l.values.push_back(f.text);
        inf.sections_[r.section].lines.push_back(std::move(l));
    }
    // The pointer stays valid because sections_ is not resized from here on.
    const std::vector<InfLine>* strings = inf.Section("Strings");
    std::vector<std::vector<InfLine>> lines(inf.sections_.size());
    for (const Raw& r : raws) {
        if (EqualNoCaseAscii(inf.sections_[r.section].name, "Strings")) continue;
        // Keys are substituted too, so a model name written as %name% resolves.
        InfLine l{r.key ? Substitute(r.key->text, strings) : "", {}};
        for (const Field& f : r.fields) l.values.push_back(Substitute(f.text, strings));
        lines[r.section].push_back(std::move(l));
    }
    for (size_t i = 0; i < inf.sections_.size(); i++)
        if (!EqualNoCaseAscii(inf.sections_[i].name, "Strings")) inf.sections_[i].lines = std::move(lines[i]);
    return inf;
}

std::optional<Inf> Inf::Load(std::string_view ansiPath, DWORD* error) {
    const std::filesystem::path host = machine::MapWindowsPath(win32::AnsiToUtf8(std::string(ansiPath)));
    std::ifstream in(host, std::ios::binary);
    // An empty mapped path means the Windows path could not be mapped. A directory is refused
    // explicitly, since the stream may open one.
    if (host.empty() || !in || std::filesystem::is_directory(host)) {
        if (error) *error = ERROR_FILE_NOT_FOUND;
        return std::nullopt;
    }
    // Binary mode keeps the bytes as they are; the '\r' of CRLF lines is removed later by
    // TrimBlanks.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto inf = Parse(text);
    // Parse's line-level message is dropped; the caller sees only ERROR_WRONG_INF_STYLE.
    if (!inf && error) *error = ERROR_WRONG_INF_STYLE;
    return inf;
}

const std::vector<InfLine>* Inf::Section(std::string_view name) const {
    for (const Sec& s : sections_)
        if (EqualNoCaseAscii(s.name, name)) return &s.lines;
    return nullptr;
}

std::optional<std::string> Inf::Value(std::string_view section, std::string_view key) const {
    const auto* lines = Section(section);
    if (!lines) return std::nullopt;
    for (const InfLine& l : *lines)
        if (EqualNoCaseAscii(l.key, key)) return l.values.empty() ? std::string() : l.values[0];
    return std::nullopt;
}

std::vector<std::string> Inf::Values(std::string_view section, std::string_view key) const {
    std::vector<std::string> out;
    if (const auto* lines = Section(section))
        for (const InfLine& l : *lines)
            if (EqualNoCaseAscii(l.key, key)) out.insert(out.end(), l.values.begin(), l.values.end());
    return out;
}

std::string Inf::ClassGuid() const {
    return Value("Version", "ClassGUID").value_or("");
}

std::string Inf::ClassName() const {
    return Value("Version", "Class").value_or("");
}

std::vector<InfModel> Inf::Models() const {
    std::vector<InfModel> out;
    const auto* manufacturers = Section("Manufacturer");
    if (!manufacturers) return out;
    const win32::WindowsVersion v = win32::MachineWindows();
    const std::string arch = MachineArch();
    const std::string provider = Value("Version", "Provider").value_or("");
    for (const InfLine& m : *manufacturers) {
        if (m.values.empty()) continue;
        // A [Manufacturer] line's key is the manufacturer's name, its first value is the base name
        // of the models section, and any further values are decorations.
        const std::string& base = m.values[0];
        // The best fitting decoration: a matching processor beats none, a
        // higher version beats a lower one.
        std::string chosen;
        int bestScore = -1;
        for (size_t i = 1; i < m.values.size(); i++) {
            auto d = ParseDecoration(m.values[i]);
            if (!d || (!d->arch.empty() && d->arch != arch)) continue;
            // A missing version counts as 0.0, so decorations without one always fit. A decoration
            // newer than the machine's Windows version is skipped.
            const int major = d->major < 0 ? 0 : d->major, minor = d->minor < 0 ? 0 : d->minor;
            if (major > static_cast<int>(v.major) ||
                (major == static_cast<int>(v.major) && minor > static_cast<int>(v.minor)))
                continue;
            // The 1 << 20 processor bonus outweighs major * 256 + minor for any version below
            // 4096, so a processor match beats any version. On AMD64 Windows 6.1, "NTamd64" scores
            // 1048576, "NT.6.1" scores 1537 and "NTamd64.6.0" scores 1050112, so the last is
            // chosen. With equal scores the first one kept stays.
            const int score = (d->arch.empty() ? 0 : 1 << 20) + major * 256 + minor;
            if (score > bestScore) {
                bestScore = score;
                chosen = TrimBlanks(m.values[i]);
            }
        }
        // When a decoration was chosen, only the decorated section is looked up. If the section
        // does not exist, the manufacturer adds no models.
        const std::string models = chosen.empty() ? base : base + "." + chosen;
        const auto* lines = Section(models);
        if (!lines) continue;
        for (const InfLine& l : *lines) {
            // A model line needs at least an install section and a hardware id; values past the
            // second are compatible ids.
            if (l.values.size() < 2) continue;
            InfModel model{l.key, m.key, provider, l.values[0], l.values[1], {}};
            model.compatibleIds.assign(l.values.begin() + 2, l.values.end());
            // The install section takes the same decoration when the INF has it.
            for (const std::string& s : {chosen.empty() ? std::string() : l.values[0] + "." + chosen,
                                         l.values[0] + ".NT" + arch, l.values[0] + ".NT"})
                if (!s.empty() && Section(s)) {
                    model.section = s;
                    break;
                }
            out.push_back(std::move(model));
        }
    }
    return out;
}

} // namespace vmk::setupapi

extern "C" BOOL SetupDiGetINFClassA(PCSTR InfName, GUID* ClassGuid, PSTR ClassName, DWORD ClassNameSize,
                                    PDWORD RequiredSize) {
    if (InfName == nullptr || ClassGuid == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DWORD error = 0;
    // The load error (file missing or no INF) becomes the last error unchanged.
    auto inf = vmk::setupapi::Inf::Load(InfName, &error);
    if (!inf) {
        SetLastError(error);
        return FALSE;
    }
    const std::string guid = inf->ClassGuid(), name = inf->ClassName();
    unsigned d1, d2, d3, b[8];
    // 38 is the braces plus the 36 characters of the dashed GUID form, and sscanf must fill all 11
    // fields. An empty Class value fails this check as well.
    if (guid.size() != 38 ||
        sscanf(guid.c_str(), "{%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x}", &d1, &d2, &d3, &b[0], &b[1], &b[2],
               &b[3], &b[4], &b[5], &b[6], &b[7]) != 11 ||
        name.empty()) {
        // An INF without a setup class is not a device INF.
        SetLastError(ERROR_INVALID_CLASS);
        return FALSE;
    }
    const DWORD required = static_cast<DWORD>(name.size() + 1);
    // The size is reported before the buffer check, so a null or short buffer still learns it; for
    // example, class "Printer" requires 8. ClassGuid is left untouched in that case.
    if (RequiredSize) *RequiredSize = required;
    if (ClassName == nullptr || ClassNameSize < required) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    ClassGuid->Data1 = d1;
    ClassGuid->Data2 = static_cast<WORD>(d2);
    ClassGuid->Data3 = static_cast<WORD>(d3);
    // Data4 takes the last two groups' bytes in the order written.
    for (int i = 0; i < 8; i++) ClassGuid->Data4[i] = static_cast<BYTE>(b[i]);
    // required includes the terminating NUL, so it is copied too.
    memcpy(ClassName, name.c_str(), required);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}
