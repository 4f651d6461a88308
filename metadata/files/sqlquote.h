#pragma once

// Safe forms for putting outside text into SQL statements and ODBC connect
// strings.

#include <optional>
#include <string>
#include <string_view>

//! The text with every apostrophe doubled (O'Brien -> O''Brien).
std::string SqlDoubleApostrophes(std::string_view text);
//! The text as an SQL string literal: 'O''Brien'.
std::string SqlTextLiteral(std::string_view text);

//! True when the name is not empty and made only of A-Z, a-z, 0-9 and "_",
//! so it may stand in a statement without quoting.
bool SqlIsPlainName(std::string_view name);
//! The name quoted as an identifier: [name] with brackets (the default) or
//! "name" with double quotes (inner double quotes doubled). Returns none for
//! an empty name, a name with a control character, and, for brackets, a name
//! holding "[" or "]".
std::optional<std::string> SqlQuoteName(std::string_view name, char quote = '[');

//! The value braced for a connect string: {value} with each "}" doubled, so
//! ";" or "=" inside a path cannot add attributes. Returns none when the value
//! holds a control character.
std::optional<std::string> OdbcBraceValue(std::string_view value);
//! "KEY={value}" as OdbcBraceValue makes it; none when the value is refused.
std::optional<std::string> OdbcConnectAttribute(std::string_view key, std::string_view value);

//! True when connect begins with the "ODBC;" prefix (any case).
bool OdbcHasPrefix(std::string_view connect);
//! The connect string without a leading "ODBC;" prefix.
std::string_view OdbcStripPrefix(std::string_view connect);
