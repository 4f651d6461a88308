/*
 * Reads and writes the decimal text of the numeric boxes with std::from_chars and std::to_chars,
 * which ignore the locale. Each reader trims blanks and checks the characters by hand. It then
 * converts and requires that the whole text was used.
 */
#include "editing/strictnumber.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace ZAVEzi {

namespace {

std::string_view trimBlanks(std::string_view text)
{
    // Only spaces and tabs count as blanks; a newline or other whitespace then fails the digit
    // check.
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

// Digits with at most one '.' (when allowed) and at least one digit; checked
// before from_chars, which would also take signs, exponents and "inf".
bool isPlainDecimal(std::string_view text, bool allowPoint)
{
    int digits = 0;
    int points = 0;
    for (char c : text) {
        if (c >= '0' && c <= '9')
            ++digits;
        else if (c == '.' && allowPoint)
            ++points;
        else
            return false;
    }
    // "." alone fails for lack of a digit and "1.2.3" fails with two points, while ".5" and "5."
    // pass this check.
    return digits > 0 && points <= 1;
}

} // namespace

bool ParseStrictNumber(std::string_view text, double& out)
{
    text = trimBlanks(text);
    if (!isPlainDecimal(text, true))
        return false;
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    // A value too large for a double, for example 400 digits, is refused here.
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return false;
    out = value;
    return true;
}

bool ParseStrictUnsigned(std::string_view text, unsigned& out)
{
    text = trimBlanks(text);
    if (!isPlainDecimal(text, false))
        return false;
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // "4294967296" does not fit an unsigned and fails with out of range.
    if (error != std::errc() || end != text.data() + text.size())
        return false;
    out = value;
    return true;
}

std::string FormatNumber15(double value)
{
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
    return error == std::errc() ? std::string(buffer, end) : std::string();
}

std::string FormatFixed6(double value)
{
    // The buffer is large enough for the widest fixed form: the largest double has 309 integer
    // digits, plus the point and six decimals.
    char buffer[400];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
    return error == std::errc() ? std::string(buffer, end) : std::string();
}

} // namespace ZAVEzi
