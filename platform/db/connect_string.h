// Jet connect strings in their two forms: DAO's ";pwd=..." and the OLE DB
// provider's "Provider=...;Data Source=...;Jet OLEDB:Database Password=...".
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vmk::db {

// The value of one attribute ("key=value", separated by ';', the key compared
// without regard to case or surrounding blanks). A value in double quotes may
// hold ';' and doubled quotes. nullopt when the key is absent.
std::optional<std::string> ConnectAttribute(std::string_view connect, std::string_view key);

// A value as it must be written into a connect string: in double quotes, inner
// quotes doubled, when it holds a ';' or a '"' (or starts or ends with a
// blank); unchanged otherwise.
std::string QuoteConnectValue(std::string_view value);

} // namespace vmk::db
