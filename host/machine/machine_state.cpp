// The canonical listing of a machine's state: one line per fact, sorted within
// its section, no times, so that the state before and after a change compare
// with diff.
#include "machine/machine_state.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>
#include <vector>

#include "machine/machine.h"
#include "machine/machine_setup.h"
#include "security/access_check.h"
#include "services/services_admin.h"
#include "shell/shell_links.h"
#include "setupapi/devices.h"
#include "spool/spool_admin.h"
#include "win32/convert.h"
#include "win32/registry.h"
#include "win32/windows.h"

namespace vmk::host {
namespace fs = std::filesystem;

namespace {

// Reads the whole file as raw bytes with no newline translation; a file that cannot be opened
// gives an empty string, so callers list it as size 0 instead of failing.
std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// FNV-1a, 64 bits: enough to tell two contents apart in a listing.
std::string Fnv1a(const std::string& bytes) {
    // The hash starts from the 64-bit FNV offset basis, and each byte is XORed in before the
    // multiply by the FNV prime (the 1a order); unsigned overflow wraps modulo 2^64, which the
    // hash relies on.
    uint64_t h = 14695981039346656037ull;
    for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
    char buf[24];
    // "%016llx" pads to 16 lowercase digits, so a small hash such as 0x1f prints as
    // 000000000000001f and every hash token has the same width; buf holds the 16 digits and the
    // terminator.
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
    return buf;
}

// Two lowercase hex digits per byte with no separators, so bytes 0x01 0xAB become "01ab"; RegData
// falls back to this for data it cannot show as text or a number.
std::string Hex(const std::string& bytes) {
    std::string out;
    char b[4];
    for (unsigned char c : bytes) {
        std::snprintf(b, sizeof b, "%02x", c);
        out += b;
    }
    return out;
}

// The inverse of Hex. An odd length is rejected at once because each byte needs two digits. "%2x"
// reads at most two digits from position i, so "0aff" yields 0x0a 0xff. An empty string succeeds
// with empty output, so an empty name or data field still produces a value line. A bad pair midway
// returns false and leaves the bytes decoded so far in *out.
bool Unhex(const std::string& s, std::string* out) {
    if (s.size() % 2) return false;
    out->clear();
    for (size_t i = 0; i < s.size(); i += 2) {
        unsigned v = 0;
        if (std::sscanf(s.c_str() + i, "%2x", &v) != 1) return false;
        out->push_back(static_cast<char>(v));
    }
    return true;
}

// Text with its control characters escaped, so one fact stays one line
// (backslashes stay as they are: they are the paths' own).
std::string Escaped(const std::string& s) {
    // LF, CR and tab get their C escapes, and any other byte below 0x20 becomes \xNN (0x01 gives
    // \x01). Bytes 0x80 and above pass through unchanged, so UTF-8 text stays readable.
    std::string out;
    for (unsigned char c : s) {
        if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\t')
            out += "\\t";
        else if (c < 0x20) {
            char b[8];
            std::snprintf(b, sizeof b, "\\x%02x", c);
            out += b;
        } else
            out += static_cast<char>(c);
    }
    return out;
}

// Only the read-only, hidden and system bits are shown, always in that order: all three give
// "RHS", none give "-", and attributes that could not be read give "?". Every other attribute bit
// is ignored, so it never changes the listing.
std::string AttributeLetters(DWORD a) {
    if (a == INVALID_FILE_ATTRIBUTES) return "?";
    std::string s;
    if (a & FILE_ATTRIBUTE_READONLY) s += 'R';
    if (a & FILE_ATTRIBUTE_HIDDEN) s += 'H';
    if (a & FILE_ATTRIBUTE_SYSTEM) s += 'S';
    return s.empty() ? "-" : s;
}

void Files(std::vector<std::string>* out) {
    const fs::path drive = machine::Root() / "drive_c";
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(drive, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const fs::path& p = it->path();
        const std::string win = "C:\\" + [&] {
            std::string rel = fs::relative(p, drive, ec).string();
            std::replace(rel.begin(), rel.end(), '/', '\\');
            return rel;
        }();
        const DWORD attrs = GetFileAttributesA(vmk::win32::Utf8ToAnsi(win).c_str());
        // A folder gets only its attributes. A regular file is read in full for its size and hash,
        // so the listing's cost grows with the bytes on the drive.
        if (it->is_directory(ec)) {
            out->push_back("folder " + Escaped(win) + " attributes=" + AttributeLetters(attrs));
        } else if (it->is_regular_file(ec)) {
            const std::string bytes = ReadAll(p);
            out->push_back("file " + Escaped(win) + " size=" + std::to_string(bytes.size()) +
                           " fnv1a64=" + Fnv1a(bytes) + " attributes=" + AttributeLetters(attrs));
        } else {
            // Anything that is neither a folder nor a regular file gets a bare line with no size,
            // hash or attributes.
            out->push_back("other " + Escaped(win));
        }
    }
}

// Any type outside these five is named REG_NONE, so the type number itself is not kept in the
// line.
const char* RegType(DWORD type) {
    switch (type) {
    case REG_SZ:
        return "REG_SZ";
    case REG_EXPAND_SZ:
        return "REG_EXPAND_SZ";
    case REG_BINARY:
        return "REG_BINARY";
    case REG_DWORD:
        return "REG_DWORD";
    case REG_MULTI_SZ:
        return "REG_MULTI_SZ";
    default:
        return "REG_NONE";
    }
}

// String types drop every trailing NUL before quoting, so "abc\0" and "abc" print alike. DWORD
// data of exactly four bytes is read little-endian: bytes 01 00 00 00 give 1. Everything else
// falls back to hex, including an empty string value, a DWORD of the wrong size and binary data;
// empty data prints as "hex:".
std::string RegData(DWORD type, const std::string& data) {
    if ((type == REG_SZ || type == REG_EXPAND_SZ) && !data.empty()) {
        std::string s = data;
        while (!s.empty() && s.back() == '\0') s.pop_back();
        return "\"" + Escaped(vmk::win32::AnsiToUtf8(s)) + "\"";
    }
    if (type == REG_DWORD && data.size() == 4) {
        uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(data[i]);
        return std::to_string(v);
    }
    return "hex:" + Hex(data);
}

void Registry(std::vector<std::string>* out) {
    const fs::path base = machine::Root() / "registry";
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(base, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::string key = fs::relative(it->path(), base, ec).string();
        if (it->is_directory(ec)) {
            std::replace(key.begin(), key.end(), '/', '\\');
            out->push_back("key " + Escaped(key));
            continue;
        }
        if (it->path().filename() != "values.reg") continue;
        std::string owner = fs::relative(it->path().parent_path(), base, ec).string();
        std::replace(owner.begin(), owner.end(), '/', '\\');
        std::istringstream in(ReadAll(it->path()));
        for (std::string line; std::getline(in, line);) {
            std::istringstream ls(line);
            std::string type, name, data, n, d;
            // A line without both tab-ended fields is skipped, as is one whose name or data is not
            // even-length hex, so one damaged line never fails the whole listing.
            if (!std::getline(ls, type, '\t') || !std::getline(ls, name, '\t')) continue;
            std::getline(ls, data);
            if (!Unhex(name, &n) || !Unhex(data, &d)) continue;
            // A type that is not a number parses as 0 and is listed under the REG_NONE name.
            const DWORD t = static_cast<DWORD>(std::strtoul(type.c_str(), nullptr, 10));
            out->push_back("value " + Escaped(owner) + " \"" + Escaped(n) + "\" " + RegType(t) + " " +
                           RegData(t, d));
        }
    }
}

// The access lists of files, folders and registry keys that carry one of
// their own (what they inherit follows from those).
void Rights(std::vector<std::string>* out) {
    // The drive root is described separately because the recursive iterator never yields the
    // folder it starts from. For the root, rel stays empty and the line reads "C:\".
    std::error_code ec;
    const fs::path drive = machine::Root() / "drive_c";
    auto file = [&](const fs::path& p) {
        if (auto list = security::DescribeFileList(p)) {
            std::string rel = p == drive ? std::string() : fs::relative(p, drive, ec).string();
            std::replace(rel.begin(), rel.end(), '/', '\\');
            out->push_back("file-list " + Escaped("C:\\" + rel) + " " + *list);
        }
    };
    file(drive);
    for (auto it = fs::recursive_directory_iterator(drive, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        file(it->path());
    const fs::path base = machine::Root() / "registry";
    // Only folders, that is keys, are asked for a list. A key for which DescribeKeyList yields
    // nothing gets no line.
    for (auto it = fs::recursive_directory_iterator(base, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (!it->is_directory(ec)) continue;
        if (auto list = security::DescribeKeyList(it->path())) {
            std::string key = fs::relative(it->path(), base, ec).string();
            std::replace(key.begin(), key.end(), '/', '\\');
            out->push_back("key-list " + Escaped(key) + " " + *list);
        }
    }
}

// win.ini is read through the machine's Windows-path mapping and converted from ANSI to UTF-8.
// Trailing CR and spaces are trimmed, and blank and ';' lines are skipped. Each entry carries the
// header of its section, so it stays attributable after sorting: "[DRVSTM]" followed by
// "StmInUse=0" gives "entry [DRVSTM] StmInUse=0". An entry before any header gets an empty
// section, and a missing file reads as empty and gives no lines.
void WinIni(std::vector<std::string>* out) {
    const fs::path ini = machine::MapWindowsPath("C:\\Windows\\win.ini");
    std::istringstream in(vmk::win32::AnsiToUtf8(ReadAll(ini)));
    std::string section;
    for (std::string line; std::getline(in, line);) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[') {
            section = line;
            out->push_back("section " + Escaped(section));
            continue;
        }
        out->push_back("entry " + Escaped(section) + " " + Escaped(line));
    }
}

// Attributes print as eight uppercase hex digits. Every form and job line repeats the printer's
// name, so after sorting it stays tied to its printer even though the lines are no longer
// adjacent.
void Spooler(std::vector<std::string>* out) {
    for (const auto& p : spool::ListPrinters()) {
        char attrs[16];
        std::snprintf(attrs, sizeof attrs, "0x%08X", p.attributes);
        out->push_back("printer \"" + Escaped(p.name) + "\" driver=\"" + Escaped(p.driver) + "\" port=\"" +
                       Escaped(p.port) + "\" attributes=" + attrs + " status=" + std::to_string(p.status));
        for (const auto& f : p.forms)
            out->push_back("form \"" + Escaped(p.name) + "\" \"" + Escaped(f.name) + "\" " +
                           std::to_string(f.cx) + "x" + std::to_string(f.cy) +
                           " flags=" + std::to_string(f.flags));
        for (const auto& j : p.jobs)
            out->push_back("job \"" + Escaped(p.name) + "\" " + std::to_string(j.id) + " \"" +
                           Escaped(j.document) + "\" status=" + std::to_string(j.status) +
                           " pages=" + std::to_string(j.totalPages) + " size=" + std::to_string(j.size));
    }
}

void Services(std::vector<std::string>* out) {
    for (const auto& s : services::ListServices()) {
        std::string depends;
        // Dependencies are joined with commas in the order the service lists them; a service with
        // none ends in "depends=".
        for (const auto& d : s.dependsOn) depends += (depends.empty() ? "" : ",") + d;
        out->push_back("service " + Escaped(s.name) + " \"" + Escaped(s.displayName) +
                       "\" start-type=" + std::to_string(s.startType) + " state=" + std::to_string(s.state) +
                       " depends=" + depends);
    }
}

// Each device gives a present or unplugged line. The composite node is listed only when it has at
// least one hardware id, while every function node is always listed with its number and role.
void Devices(std::vector<std::string>* out) {
    for (const auto& d : setupapi::ListDevices()) {
        out->push_back("device " + d.name + (d.present ? " present" : " unplugged"));
        // Each node with its ids and, once Plug and Play looked at it, its driver state.
        const auto node = [](const setupapi::DeviceFunction& f) {
            // Ids are listed in their stored order, each after a space. A zero problem and an
            // empty driver are left out, so a node with no driver shows only its ids.
            std::string text;
            if (f.hardwareIds)
                for (const auto& id : *f.hardwareIds) text += " " + id;
            if (f.problem != 0) text += " problem=" + std::to_string(f.problem);
            if (!f.driver.empty()) text += " driver=" + f.driver;
            return text;
        };
        if (d.composite.hardwareIds && !d.composite.hardwareIds->empty())
            out->push_back("composite " + d.name + node(d.composite));
        for (const auto& f : d.functions)
            out->push_back("function " + d.name + " " + f.number + " " + f.role + node(f));
    }
}

// The Start menu's folders and links (the files themselves are listed above).
void StartMenu(std::vector<std::string>* out) {
    // Both the user's and the common Programs folders are walked, with each path shown under the
    // folder's Windows path. A folder that does not exist makes the iterator fail, and that folder
    // adds no lines.
    for (int csidl : {CSIDL_PROGRAMS, CSIDL_COMMON_PROGRAMS}) {
        const std::string folder = vmk::win32::KnownFolderPath(csidl);
        const fs::path host = machine::MapWindowsPath(folder);
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(host, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            std::string rel = fs::relative(it->path(), host, ec).string();
            std::replace(rel.begin(), rel.end(), '/', '\\');
            std::string line =
                std::string(it->is_directory(ec) ? "group " : "item ") + Escaped(folder + "\\" + rel);
            // A link names its target (the file itself is listed with the files).
            if (auto link = shell::ReadLinkFile(it->path())) line += " -> " + Escaped(link->target);
            out->push_back(line);
        }
    }
}

void Section(std::ostringstream& text, const char* title, std::vector<std::string> lines) {
    std::sort(lines.begin(), lines.end());
    text << "[" << title << "]\n";
    for (const auto& l : lines) text << l << "\n";
    text << "\n";
}

} // namespace

// The directory is made absolute before it becomes the root, so later mappings do not depend on
// the current directory. A missing drive_c is refused before the root is touched. ScopedRoot
// restores the caller's machine on return. Sections are written in a fixed order after a header
// line carrying the format version. A null text is allowed: the call then only reports whether the
// listing could be made.
bool DescribeState(const fs::path& dirIn, std::string* text, std::string* error) {
    std::error_code ec;
    const fs::path dir = fs::absolute(dirIn, ec);
    if (ec || !fs::is_directory(dir / "drive_c", ec)) {
        if (error) *error = "no machine in " + dirIn.string();
        return false;
    }
    ScopedRoot root(dir);
    const auto v = vmk::win32::MachineWindows();
    std::ostringstream out;
    out << "# VMK731L machine state, version 1\n\n";
    Section(out, "windows",
            {"release " + std::to_string(v.major) + "." + std::to_string(v.minor) + "." +
             std::to_string(v.build) + " \"" + v.csd + "\" " + vmk::win32::ArchName(v.arch) + " \"" +
             v.productName + "\" edition \"" + v.edition + "\" product-type " +
             std::to_string(v.productType)});
    std::vector<std::string> lines;
    Files(&lines);
    Section(out, "files", std::move(lines));
    // lines is cleared after each move because a moved-from vector has an unspecified state; the
    // clear makes it empty for the next section.
    lines.clear();
    Registry(&lines);
    Section(out, "registry", std::move(lines));
    lines.clear();
    Rights(&lines);
    Section(out, "rights", std::move(lines));
    lines.clear();
    WinIni(&lines);
    Section(out, "win.ini", std::move(lines));
    lines.clear();
    Spooler(&lines);
    Section(out, "spooler", std::move(lines));
    lines.clear();
    Services(&lines);
    Section(out, "services", std::move(lines));
    lines.clear();
    Devices(&lines);
    Section(out, "devices", std::move(lines));
    lines.clear();
    StartMenu(&lines);
    Section(out, "start menu", std::move(lines));
    if (text) *text = out.str();
    return true;
}

} // namespace vmk::host
