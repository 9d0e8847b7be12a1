// Connection strings: "Key = value; Key = value; ...".
//
// The two forms the tool builds:
//   Provider = Microsoft.Jet.OLEDB.4.0; Data Source = <path>
//   Provider = Microsoft.Jet.OLEDB.4.0; Data Source = <path>; Persist Security Info=False;
//     Jet OLEDB:Database Password=<password>;
// Keys are matched without regard to case and blanks around keys and
// values are dropped; a value may be quoted with " or ' (then it may hold
// ';'). Keys other than the three below are ignored.
#pragma once

#include <string>
#include <string_view>

namespace db {

// The provider this layer stands in for.
inline constexpr const char* kJetProvider = "Microsoft.Jet.OLEDB.4.0";

struct ConnectionSettings {
  std::string provider;     // "Provider"
  std::string data_source;  // "Data Source": the database file
  std::string password;     // "Jet OLEDB:Database Password"
};

// Parses `text`. False with *why set ("no Data Source", "unterminated quote")
// when it names no file or cannot be read.
bool ParseConnectionString(std::string_view text, ConnectionSettings* out, std::string* why);

}  // namespace db
