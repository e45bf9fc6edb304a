// The machine's accounts: <machine>/security/accounts.txt lists the users
// that are not administrators (and those named administrators), one
// "name<TAB>standard|administrator" line each; anyone else is an
// administrator, as the user who installed the machine is.
#include <map>

#include "machine/machine.h"
#include "machine/state_file.h"
#include "security/access_check.h"
#include "security/security_internal.h"

namespace vmk::security {

namespace fs = std::filesystem;

namespace {

// The only two words accepted after the tab; ReadAccounts skips a line whose word is anything
// else, and SetStandardUser writes only these two.
constexpr std::string_view kStandard = "standard";
constexpr std::string_view kAdministrator = "administrator";

// An empty path means the machine has no root: ReadAccounts then yields no entries, so every name
// counts as an administrator, and SetStandardUser fails.
fs::path AccountsFile() {
    const fs::path root = machine::Root();
    return root.empty() ? fs::path() : root / "security" / "accounts.txt";
}

// Folds ASCII letters only; other bytes, including those of multi-byte UTF-8, are compared
// exactly.
std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Lower-cased name -> standard user.
std::map<std::string, bool> ReadAccounts() {
    // A line needs a non-empty name before its first tab. A later line for the same name overrides
    // an earlier one: "Bob\tstandard\nbob\tadministrator" gives {"bob": false}.
    std::map<std::string, bool> out;
    const fs::path file = AccountsFile();
    if (file.empty()) return out;
    const std::string text = machine::ReadStateFile(file);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string_view line(text.data() + start, end - start);
        const size_t tab = line.find('\t');
        if (tab != std::string_view::npos && tab > 0) {
            const std::string_view kind = line.substr(tab + 1);
            if (kind == kStandard || kind == kAdministrator)
                out[Lower(line.substr(0, tab))] = kind == kStandard;
        }
        // Steps past the newline; on the last line end is text.size(), so the loop ends.
        start = end + 1;
    }
    return out;
}

} // namespace

bool SetStandardUser(std::string_view utf8Name, bool standard) {
    const fs::path file = AccountsFile();
    // A tab or line break in the name would split or corrupt the line format, so such names are
    // refused.
    if (file.empty() || utf8Name.empty() || utf8Name.find_first_of("\t\r\n") != std::string_view::npos)
        return false;
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    // The lock file sits beside accounts.txt, so the folder is made first. Holding the lock across
    // the read and the rewrite keeps concurrent setters from losing each other's entries.
    machine::StateFileLock lock(file.parent_path() / "accounts.lock");
    if (!lock.Held()) return false;
    auto accounts = ReadAccounts();
    accounts[Lower(utf8Name)] = standard;
    std::string text;
    // Rewrites the whole file in lower-cased, sorted name order; lines ReadAccounts skipped are
    // dropped.
    for (const auto& [name, isStandard] : accounts)
        text += name + '\t' + std::string(isStandard ? kStandard : kAdministrator) + '\n';
    return machine::ReplaceStateFile(file, text, nullptr);
}

bool IsAdministrator(std::string_view utf8Name) {
    const auto accounts = ReadAccounts();
    auto it = accounts.find(Lower(utf8Name));
    // Unlisted names are administrators; only a "standard" entry gives false.
    return it == accounts.end() || !it->second;
}

namespace internal {

bool IsAdministratorAccount(std::string_view utf8Name) {
    return IsAdministrator(utf8Name);
}

// Expects a name already lower-cased; the file is read again on every call.
bool IsListedAccount(std::string_view lowerName) {
    return ReadAccounts().count(std::string(lowerName)) != 0;
}

} // namespace internal

} // namespace vmk::security
