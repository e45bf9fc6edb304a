// ADO's Connection: the OLE DB connection string, the share mode, and the Jet
// password statement turned into a checked rekey.
#include "db/adodb.h"

#include <cctype>
#include <optional>
#include <vector>

#include "db/connect_string.h"
#include "db/store.h"
#include "win32/convert.h"
#include "win32/paths.h"

namespace {

// Casting to unsigned char keeps bytes above 127 from reaching tolower as negative values.
std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string Trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return std::string(s);
}

// The adMode bits of a Mode attribute, nullopt when a part is unknown.
std::optional<long> ParseMode(const std::string& text) {
    // Names are compared after trimming and lowering, so " Share Deny Read " matches.
    static const struct {
        const char* name;
        long bits;
    } kNames[] = {{"read", adModeRead},
                  {"write", adModeWrite},
                  {"readwrite", adModeReadWrite},
                  {"share deny read", adModeShareDenyRead},
                  {"share deny write", adModeShareDenyWrite},
                  {"share exclusive", adModeShareExclusive},
                  {"share deny none", adModeShareDenyNone}};
    long bits = 0;
    size_t start = 0;
    // An empty text or an empty part between bars is unknown, so both "" and "Read|" give nullopt.
    while (start <= text.size()) {
        const size_t bar = text.find('|', start);
        const std::string part =
            Lower(Trim(text.substr(start, bar == std::string::npos ? std::string::npos : bar - start)));
        bool known = false;
        // Up to five decimal digits are taken as raw bits, which keeps stol within long; "Read|16"
        // gives 1|16 = 17.
        if (!part.empty() && part.find_first_not_of("0123456789") == std::string::npos && part.size() < 6) {
            bits |= std::stol(part);
            known = true;
        }
        for (const auto& n : kNames)
            if (part == n.name) {
                bits |= n.bits;
                known = true;
            }
        if (!known) return std::nullopt;
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    // Parts are ORed together: "Share Deny Read|Share Deny Write" gives 4|8 = 12, the Share
    // Exclusive value.
    return bits;
}

// "ALTER DATABASE PASSWORD <new> <old>": each a [bracketed name] or NULL.
struct PasswordChange {
    std::string newPassword, oldPassword;
};
std::optional<PasswordChange> ParsePasswordChange(const std::string& command, bool* isPasswordChange) {
    std::string rest = Trim(command);
    while (!rest.empty() && rest.back() == ';') rest = Trim(rest.substr(0, rest.size() - 1));
    const std::string prefix[] = {"alter", "database", "password"};
    *isPasswordChange = false;
    for (const auto& word : prefix) {
        // Each keyword must be followed by a blank or the end, so "ALTERDATABASE" and "PASSWORDS"
        // do not match.
        if (Lower(rest.substr(0, word.size())) != word ||
            (rest.size() > word.size() && !std::isspace(static_cast<unsigned char>(rest[word.size()]))))
            return std::nullopt;
        rest = Trim(rest.substr(word.size()));
    }
    *isPasswordChange = true;
    std::vector<std::string> names;
    // Collecting up to three names lets a third one be seen and then rejected below.
    while (!rest.empty() && names.size() < 3) {
        if (rest.front() == '[') {
            const size_t close = rest.find(']');
            if (close == std::string::npos) return std::nullopt;
            // The name runs up to the first ']', so it cannot hold ']'; "[]" gives an empty name.
            names.push_back(rest.substr(1, close - 1));
            rest = Trim(rest.substr(close + 1));
        } else if (Lower(rest.substr(0, 4)) == "null" &&
                   (rest.size() == 4 || std::isspace(static_cast<unsigned char>(rest[4])))) {
            // NULL stands for an empty password.
            names.emplace_back();
            rest = Trim(rest.substr(4));
        } else {
            return std::nullopt;
        }
    }
    if (names.size() != 2 || !rest.empty()) return std::nullopt;
    // "ALTER DATABASE PASSWORD [new] NULL;" gives new "new" and old "".
    return PasswordChange{names[0], names[1]};
}

} // namespace

ADOConnection::ADOConnection() = default;
ADOConnection::~ADOConnection() = default;

HRESULT ADOConnection::Open(LPCWSTR connectionString, LPCWSTR, LPCWSTR, long) {
    if (store_) return ADO_E_OBJECT_OPEN;
    lastError_ = 0;
    const std::string connect = vmk::win32::ToUtf8(vmk::win32::WideView(connectionString));
    const auto provider = vmk::db::ConnectAttribute(connect, "Provider");
    // A case-insensitive prefix test: the provider value must start with microsoft.jet.oledb.4.0.
    if (!provider || Lower(*provider).rfind("microsoft.jet.oledb.4.0", 0) != 0)
        return ADO_E_PROVIDER_NOT_FOUND;
    const std::string source = vmk::db::ConnectAttribute(connect, "Data Source").value_or("");
    // Without a Mode attribute the mode stays 0, which is neither exclusive nor read-only below.
    long mode = adModeUnknown;
    if (auto m = vmk::db::ConnectAttribute(connect, "Mode")) {
        auto parsed = ParseMode(*m);
        if (!parsed) return E_INVALIDARG;
        mode = *parsed;
    }
    DWORD err = 0;
    // An empty data source skips path mapping and fails as an invalid path.
    auto file = source.empty() ? std::nullopt : vmk::win32::MapPath(source, &err);
    vmk::db::Error error;
    if (file) {
        // Both deny bits are required: Share Deny Write alone (8) is not exclusive.
        const bool exclusive = (mode & adModeShareExclusive) == adModeShareExclusive;
        // Read-only only when the access bits are exactly Read: 1 is read-only, while 3
        // (ReadWrite) and 0 are not.
        const bool readOnly = (mode & adModeReadWrite) == adModeRead;
        store_ = vmk::db::Store::Open(
            *file, vmk::db::ConnectAttribute(connect, "Jet OLEDB:Database Password").value_or(""),
            vmk::db::OpenMode{exclusive, readOnly}, &error);
    } else {
        error = {vmk::db::JetError::InvalidPath, "not a valid path"};
    }
    if (store_) return S_OK;
    lastError_ = static_cast<long>(error.code);
    // Only a wrong password has a result of its own; other Jet errors become E_FAIL, with Jet's
    // number kept in lastError_.
    return error.code == vmk::db::JetError::NotValidPassword ? DB_SEC_E_AUTH_FAILED : E_FAIL;
}

HRESULT ADOConnection::Execute(LPCWSTR commandText, long* recordsAffected, long) {
    if (!store_) return ADO_E_OBJECT_CLOSED;
    lastError_ = 0;
    // No command reports rows, so the count stays 0.
    if (recordsAffected) *recordsAffected = 0;
    const std::string command = vmk::win32::ToUtf8(vmk::win32::WideView(commandText));
    bool isPasswordChange = false;
    auto change = ParsePasswordChange(command, &isPasswordChange);
    vmk::db::Error error;
    bool ok;
    if (isPasswordChange) {
        // The store takes the old password first, whereas the statement lists the new one first.
        ok = change && store_->ChangePassword(change->oldPassword, change->newPassword, &error);
        if (!change) error = {vmk::db::JetError::SyntaxError, "Syntax error in ALTER DATABASE statement."};
    } else {
        ok = store_->Execute(command, &error);
    }
    if (ok) return S_OK;
    lastError_ = static_cast<long>(error.code);
    return error.code == vmk::db::JetError::NotValidPassword ? DB_SEC_E_AUTH_FAILED : DB_E_ERRORSINCOMMAND;
}

HRESULT ADOConnection::Close() {
    if (!store_) return ADO_E_OBJECT_CLOSED;
    // A second Close reports ADO_E_OBJECT_CLOSED.
    store_.reset();
    return S_OK;
}

BOOL ADOConnection::IsOpen() const {
    return store_ != nullptr;
}
