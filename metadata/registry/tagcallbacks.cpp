/*
 * Text and parse callbacks for tag values. Each formatter first checks the value's class and
 * element count through the helpers below, turns rationals into doubles and rejects numbers beyond
 * largestShown. It then builds the text with std::to_chars, whose output does not depend on the
 * locale. Each parser checks the slot's class and reads the text with the strict number readers
 * below. The dotted-version, altitude and time parsers write into the slot only after every part
 * of the text has been read. No state is shared between calls.
 */
#include "metadata/registry/tagcallbacks.h"

#include "metadata/values/imivarinteger.h"
#include "metadata/values/imivarrational.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace ZAVEzi {

namespace {

// Numbers beyond this are not shown as photographic values: the text would be
// a string of digits that says nothing about the photograph.
constexpr double largestShown = 1e15;

// Returns the value as Class when IsA accepts Class's class info, else null. A null reference also
// gives null, so callers need no separate check.
template <class Class>
const Class* exactly(const CImiVarRef& value)
{
    return value && value->IsA(Class::classInfo) ? static_cast<const Class*>(value.Get()) : nullptr;
}

// The same check for the slot a parse callback fills; it yields a writable pointer.
template <class Class>
Class* exactlySlot(CImiVarRef& slot)
{
    return slot && slot->IsA(Class::classInfo) ? static_cast<Class*>(slot.Get()) : nullptr;
}

// Rejects NaN and infinities as well as magnitudes above largestShown. Every number handed to
// fixed passes this check first, so its digits fit the 64-character buffer.
bool shownNumber(double x)
{
    return std::isfinite(x) && std::fabs(x) <= largestShown;
}

// x in fixed notation with `decimals` places, as "%.Nf" would print it.
std::string fixed(double x, int decimals)
{
    std::array<char, 64> buffer{};
    // to_chars writes no terminator, so the string runs up to the end pointer it returns;
    // fixed(5.657, 1) gives "5.7".
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), x, std::chars_format::fixed,
                                      decimals);
    return std::string(buffer.data(), result.ptr);
}

std::string whole(std::uint64_t n, int width = 0)
{
    std::array<char, 24> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), n);
    std::string text(buffer.data(), result.ptr);
    // Left-pads with zeros up to width, so whole(7, 2) gives "07"; a longer number is never cut.
    if (static_cast<int>(text.size()) < width)
        text.insert(0, static_cast<std::size_t>(width) - text.size(), '0');
    return text;
}

// Element 0 of an unsigned rational value as a double; fails without elements
// or for a quotient that cannot be shown.
bool firstQuotient(const CImiVarRef& value, double& x)
{
    const auto* rational = exactly<CImiVarRational>(value);
    if (!rational || rational->GetCount() < 1)
        return false;
    x = rational->GetAt(0).ToDouble();
    return shownNumber(x);
}

bool firstSignedQuotient(const CImiVarRef& value, double& x)
{
    const auto* rational = exactly<CImiVarSRational>(value);
    if (!rational || rational->GetCount() < 1)
        return false;
    x = rational->GetAt(0).ToDouble();
    return shownNumber(x);
}

std::string_view trimmed(std::string_view text)
{
    // Only these four characters count as blanks; other whitespace stays in the text.
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

// Reads a decimal number at the start of text (an optional "+" allowed; no
// "inf" or "nan"), leaving the rest in text. Fails for anything else.
bool readNumber(std::string_view& text, double& x)
{
    std::string_view digits = text;
    // from_chars does not accept a leading '+', so it is stepped over here; it is still removed
    // from text together with the digits below.
    if (!digits.empty() && digits.front() == '+')
        digits.remove_prefix(1);
    // The first character must be a digit, '.' or '-'. This keeps out "inf" and "nan", which
    // from_chars would otherwise read.
    if (digits.empty() || !(std::isdigit(static_cast<unsigned char>(digits.front())) || digits.front() == '.' ||
                            digits.front() == '-'))
        return false;
    const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), x, std::chars_format::general);
    // "-inf" gets past the first-character check and is refused here.
    if (result.ec != std::errc() || !std::isfinite(x))
        return false;
    // Measured from text rather than digits, so a skipped '+' is consumed as well: "+2.5 m" leaves
    // " m".
    text.remove_prefix(static_cast<std::size_t>(result.ptr - text.data()));
    return true;
}

// A whole text that is one number, blanks around it allowed.
bool readWholeNumber(std::string_view text, double& x)
{
    text = trimmed(text);
    // " 12.5 " reads 12.5, while "12.5x" fails because "x" remains.
    return readNumber(text, x) && text.empty();
}

} // namespace

bool FormatExposureTime(const CImiVarRef& value, std::string& out)
{
    double t = 0;
    if (!firstQuotient(value, t))
        return false;
    // A time of 0.004 s gives 1/t = 250, rounded by the +0.5, and so "1/250 sec". Because the
    // bound is 0.25001, a quarter second still shows as "1/4 sec". A time of 0.5 s or 0 falls
    // through to the fixed form ("0.50 sec", "0.00 sec").
    if (t > 0 && t < 0.25001) {
        // 1/t is at most 2^32 - 1 here, since the numerator is at least 1.
        out = "1/" + whole(static_cast<std::uint64_t>(1.0 / t + 0.5)) + " sec";
        return true;
    }
    out = fixed(t, 2) + " sec";
    return true;
}

bool FormatFNumber(const CImiVarRef& value, std::string& out)
{
    double f = 0;
    if (!firstQuotient(value, f))
        return false;
    out = "f/" + fixed(f, 1);
    return true;
}

bool FormatVersionBytes(const CImiVarRef& value, std::string& out)
{
    const auto* bytes = exactly<CImiVarUndefined>(value);
    if (!bytes)
        return false;
    std::string text;
    // Stops at the first zero byte. An empty value gives empty text and still succeeds.
    for (int i = 0; i < bytes->GetCount(); ++i) {
        const std::uint8_t byte = bytes->GetData()[i];
        if (byte == 0)
            break;
        text.push_back(static_cast<char>(byte));
    }
    out = std::move(text);
    return true;
}

bool ParseVersionBytes(CImiVarRef& slot, std::string_view text)
{
    auto* bytes = exactlySlot<CImiVarUndefined>(slot);
    // Any other length fails. The four characters are copied as raw bytes, so "0230" stores the
    // codes of those four digit characters.
    if (!bytes || text.size() != 4)
        return false;
    bytes->SetData(text.data(), 4);
    return true;
}

bool FormatComponentsConfiguration(const CImiVarRef& value, std::string& out)
{
    const auto* bytes = exactly<CImiVarUndefined>(value);
    if (!bytes)
        return false;
    // The byte value is the index: 0 adds nothing and 1 to 6 give Y, Cb, Cr, R, G, B. The bytes 1,
    // 2, 3, 0 give "YCbCr".
    static constexpr std::array<std::string_view, 7> names{"", "Y", "Cb", "Cr", "R", "G", "B"};
    std::string text;
    for (int i = 0; i < bytes->GetCount(); ++i) {
        const std::uint8_t byte = bytes->GetData()[i];
        text += byte < names.size() ? names[byte] : std::string_view("?");
    }
    out = std::move(text);
    return true;
}

bool FormatShutterSpeedApex(const CImiVarRef& value, std::string& out)
{
    double v = 0;
    if (!firstSignedQuotient(value, v))
        return false;
    // t = 2^v. Both t and 1/t must be showable, since either one may be printed below.
    const double t = std::exp(v * std::log(2.0));
    if (!shownNumber(t) || !shownNumber(1.0 / t))
        return false;
    // v = 8 gives t = 256 and "1/256 s". v = -1 gives t = 0.5 and "2.0 s". v = 0 gives t = 1,
    // which is not above 1, so "1.0 s".
    out = t > 1 ? "1/" + fixed(t, 0) + " s" : fixed(1.0 / t, 1) + " s";
    return true;
}

bool FormatApertureApex(const CImiVarRef& value, std::string& out)
{
    double v = 0;
    if (!firstQuotient(value, v))
        return false;
    // f = 2^(v/2); v = 5 gives 5.657, shown as "f/5.7".
    const double f = std::pow(2.0, v / 2.0);
    if (!shownNumber(f))
        return false;
    out = "f/" + fixed(f, 1);
    return true;
}

bool FormatExposureBias(const CImiVarRef& value, std::string& out)
{
    double ev = 0;
    if (!firstSignedQuotient(value, ev))
        return false;
    out = fixed(ev, 1) + " EV";
    return true;
}

bool FormatFocalLength(const CImiVarRef& value, std::string& out)
{
    double mm = 0;
    if (!firstQuotient(value, mm))
        return false;
    out = fixed(mm, 2) + " mm";
    return true;
}

bool FormatGpsVersionId(const CImiVarRef& value, std::string& out)
{
    const auto* bytes = exactly<CImiVarByte>(value);
    if (!bytes || bytes->GetCount() != 4)
        return false;
    const std::uint8_t* b = bytes->GetData();
    out = whole(b[0]) + "." + whole(b[1]) + "." + whole(b[2]) + "." + whole(b[3]);
    return true;
}

bool ParseGpsVersionId(CImiVarRef& slot, std::string_view text)
{
    auto* bytes = exactlySlot<CImiVarByte>(slot);
    if (!bytes)
        return false;
    const std::string_view dotted = trimmed(text);
    // Only text without any dot goes to the byte value's own reader.
    if (dotted.find('.') == std::string_view::npos)
        return bytes->FromText(text);
    std::array<std::uint8_t, 4> parts{};
    std::size_t pos = 0;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        // The first three parts end at the next dot and the fourth runs to the end. In "2.2.0.0.1"
        // the last token is therefore "0.1", which fails the whole-token check below. "2.2.0"
        // fails because the third dot is missing.
        const std::size_t end = i + 1 < parts.size() ? dotted.find('.', pos) : dotted.size();
        if (end == std::string_view::npos)
            return false;
        const std::string_view token = dotted.substr(pos, end - pos);
        unsigned number = 0;
        const auto result = std::from_chars(token.data(), token.data() + token.size(), number);
        // Rejects empty parts ("2..0.0"), signs, trailing characters and numbers above 255.
        if (token.empty() || result.ec != std::errc() || result.ptr != token.data() + token.size() || number > 255)
            return false;
        parts[i] = static_cast<std::uint8_t>(number);
        pos = end + 1;
    }
    // Reached only when all four parts have been read, so any failure above leaves the slot as it
    // was.
    bytes->SetData(parts.data(), int(parts.size()));
    return true;
}

bool FormatGpsAltitude(const CImiVarRef& value, std::string& out)
{
    double metres = 0;
    if (!firstQuotient(value, metres))
        return false;
    out = fixed(metres, 2) + " m";
    return true;
}

bool ParseGpsAltitude(CImiVarRef& slot, std::string_view text)
{
    auto* rational = exactlySlot<CImiVarRational>(slot);
    if (!rational)
        return false;
    // The edit text carries the unit ("2.50 m"); anything else after the
    // number is refused.
    std::string_view rest = trimmed(text);
    double metres = 0;
    if (!readNumber(rest, metres))
        return false;
    rest = trimmed(rest);
    // Only the unit "m" may follow the number, with or without a blank: "2.50 m" and "2.5m" both
    // read 2.5.
    if (rest == "m")
        rest = {};
    CImiURational record;
    if (!rest.empty() || !DoubleToRational(metres, 2, record))
        return false;
    // The value ends up with exactly one element, whatever the slot held before.
    rational->Fill(1, record);
    return true;
}

bool FormatGpsTimeStamp(const CImiVarRef& value, std::string& out)
{
    const auto* rational = exactly<CImiVarRational>(value);
    if (!rational || rational->GetCount() != 3)
        return false;
    const double h = rational->GetAt(0).ToDouble();
    const double m = rational->GetAt(1).ToDouble();
    const double s = rational->GetAt(2).ToDouble();
    const double seconds = h * 3600.0 + m * 60.0 + s;
    // Every finite time of three 32-bit rationals stays below 2^53
    // hundredths, so the rounding is exact integer arithmetic from here on.
    if (!std::isfinite(seconds) || seconds * 100.0 >= 9007199254740992.0)
        return false;
    // Rounding to hundredths happens before the split, so it carries into minutes and hours:
    // 59.996 s becomes 6000 hundredths and shows "00:01:00".
    const auto hundredths = static_cast<std::uint64_t>(std::llround(seconds * 100.0));
    const std::uint64_t hours = hundredths / 360000;
    const std::uint64_t minutes = hundredths / 6000 % 60;
    const std::uint64_t secondHundredths = hundredths % 6000;
    // 10 h, 30 min and 7.5 s give 3780750 hundredths. Hours are 10, minutes are 630 % 60 = 30, and
    // the remaining 750 give seconds 07 and fraction 50.
    std::string text = whole(hours, 2) + ":" + whole(minutes, 2) + ":" + whole(secondHundredths / 100, 2);
    if (const std::uint64_t fraction = secondHundredths % 100; fraction != 0) {
        text += "." + whole(fraction, 2);
        // ".50" becomes ".5", so the example reads "10:30:07.5"; ".05" keeps both digits.
        if (text.back() == '0')
            text.pop_back();
    }
    out = std::move(text);
    return true;
}

bool ParseGpsTimeStamp(CImiVarRef& slot, std::string_view text)
{
    auto* rational = exactlySlot<CImiVarRational>(slot);
    if (!rational)
        return false;
    std::vector<std::string_view> tokens;
    std::size_t pos = 0;
    // Splits at colons and skips the empty pieces left by doubled colons; at most three pieces are
    // taken.
    while (tokens.size() < 3 && pos < text.size()) {
        const std::size_t end = std::min(text.find(':', pos), text.size());
        if (end > pos)
            tokens.push_back(text.substr(pos, end - pos));
        pos = end + 1;
    }
    if (tokens.size() < 3)
        return false;
    std::array<double, 3> parts{};
    for (std::size_t i = 0; i < 3; ++i)
        if (!readWholeNumber(tokens[i], parts[i]) || parts[i] < 0)
            return false;
    constexpr double largest = std::numeric_limits<std::uint32_t>::max();
    CImiURational seconds;
    // Hours and minutes only need their whole part to fit 32 bits, since the casts below drop the
    // fraction: "10.9:30:7.5" stores 10 hours.
    if (std::trunc(parts[0]) > largest || std::trunc(parts[1]) > largest || !DoubleToRational(parts[2], 2, seconds))
        return false;
    // Creates exactly three elements, which are then set one by one.
    rational->Fill(3, CImiURational{0, 1});
    rational->SetAt({static_cast<std::uint32_t>(parts[0]), 1}, 0);
    rational->SetAt({static_cast<std::uint32_t>(parts[1]), 1}, 1);
    rational->SetAt(seconds, 2);
    return true;
}

} // namespace ZAVEzi
