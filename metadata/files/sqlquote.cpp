/*
 * Builds quoted forms of outside text by doubling the closing delimiter inside it, and returns an
 * empty optional for input a delimiter cannot cover: control characters, and brackets inside a
 * bracketed name. Connect-string helpers brace values and check keys, and the prefix helpers
 * compare "ODBC;" ignoring ASCII case.
 */
#include "metadata/files/sqlquote.h"

namespace {

bool IsControl(char c)
{
    // Cast to unsigned so bytes from 0x80 up, as in UTF-8 text, are not negative and are not taken
    // for control characters.
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
}

bool HasControl(std::string_view text)
{
    for (char c : text)
        if (IsControl(c))
            return true;
    return false;
}

//! text with every occurrence of c written twice.
std::string Doubled(std::string_view text, char c)
{
    std::string out;
    out.reserve(text.size() + 2);
    for (char x : text) {
        out += x;
        if (x == c)
            out += c;
    }
    return out;
}

} // namespace

std::string SqlDoubleApostrophes(std::string_view text) { return Doubled(text, '\''); }

std::string SqlTextLiteral(std::string_view text) { return "'" + Doubled(text, '\'') + "'"; }

bool SqlIsPlainName(std::string_view name)
{
    if (name.empty())
        return false;
    for (char c : name) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        if (!plain)
            return false;
    }
    return true;
}

std::optional<std::string> SqlQuoteName(std::string_view name, char quote)
{
    if (name.empty() || HasControl(name))
        return std::nullopt;
    // Example: a"b gives "a""b"; any quote character other than '"' takes the bracket form below.
    if (quote == '"')
        return "\"" + Doubled(name, '"') + "\"";
    // Brackets are refused rather than escaped, since the bracket form doubles nothing.
    if (name.find_first_of("[]") != std::string_view::npos)
        return std::nullopt;
    return "[" + std::string(name) + "]";
}

std::optional<std::string> OdbcBraceValue(std::string_view value)
{
    if (HasControl(value))
        return std::nullopt;
    return "{" + Doubled(value, '}') + "}";
}

std::optional<std::string> OdbcConnectAttribute(std::string_view key, std::string_view value)
{
    auto braced = OdbcBraceValue(value);
    // Example: key DBQ with value C:\x;y} gives DBQ={C:\x;y}}}; a key holding = ; { or } is
    // refused because it would end or open a part of the connect string.
    if (!braced || key.empty() || HasControl(key) || key.find_first_of("=;{}") != std::string_view::npos)
        return std::nullopt;
    return std::string(key) + "=" + *braced;
}

bool OdbcHasPrefix(std::string_view connect)
{
    // The length check keeps the loop below from reading past a shorter string.
    if (connect.size() < 5)
        return false;
    constexpr std::string_view prefix = "odbc;";
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = connect[i];
        // Only ASCII capitals are lowered, so "Odbc;DSN=x" matches and OdbcStripPrefix returns
        // "DSN=x".
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i])
            return false;
    }
    return true;
}

std::string_view OdbcStripPrefix(std::string_view connect)
{
    return OdbcHasPrefix(connect) ? connect.substr(5) : connect;
}
