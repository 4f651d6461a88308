/*
 * Stores a GPS coordinate as a vector of unsigned rationals (degrees, minutes, seconds) and
 * converts it to and from raw records, a number of degrees and text. SetDms, SetDm, ReadRaw and
 * FromText build a complete new vector and assign it only at the end, so when they fail the value
 * is unchanged. Text is read in three steps: splitCoordinate cuts it into tokens, parseDecimal
 * turns each token into digits, and toRational turns the digits into an exact fraction without
 * using a double. ToDegrees is the shared check for ToText and Compare: it needs three elements
 * and no element with a non-zero numerator over zero.
 */
#include "metadata/values/imivargpscoord.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <optional>

namespace ZAVEzi {

namespace {

constexpr std::string_view degreeSign = "\xC2\xB0"; // U+00B0 in UTF-8
// toRational never uses more than nine decimals, because the scale 10^9 still fits a 32-bit
// denominator and 10^10 does not.
constexpr int maxDecimals = 9;
// The number of decimals appendFixed prints, for example 30.5 becomes "30.500000".
constexpr int textDecimals = 6;

bool validIndex(const std::vector<CImiURational>& elements, int index)
{
    // The sign is tested first, so a negative index is never cast to a huge size_t.
    return index >= 0 && static_cast<std::size_t>(index) < elements.size();
}

// The element as a number: 0 for numerator 0, nothing for n/0.
std::optional<double> elementValue(const CImiURational& element)
{
    if (element.numerator != 0 && element.denominator == 0)
        return std::nullopt;
    return element.ToDouble();
}

bool isWhole(const CImiURational& element)
{
    // Numerator 0 counts as whole before the modulo runs, so 0/0 never divides by zero.
    return element.numerator == 0 || (element.denominator != 0 && element.numerator % element.denominator == 0);
}

void appendFixed(std::string& out, double value)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, textDecimals);
    out.append(buffer, result.ptr);
}

void appendPart(std::string& out, const CImiURational& element, bool forceDecimals)
{
    if (!forceDecimals && isWhole(element)) {
        // A zero numerator gives 0 without dividing, and otherwise isWhole has already checked the
        // denominator, so 90/2 prints "45". Sixteen bytes hold any 32-bit value.
        const std::uint32_t whole = element.numerator == 0 ? 0 : element.numerator / element.denominator;
        char buffer[16];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, whole);
        out.append(buffer, result.ptr);
    } else {
        // Fractions such as 61/2 print as "30.500000", and so does any element whose caller forces
        // decimals.
        appendFixed(out, element.ToDouble());
    }
}

// Tokens between blanks, tabs, apostrophes, double quotes and degree signs
// (in UTF-8, and the single byte 0xB0 of older texts).
std::vector<std::string_view> splitCoordinate(std::string_view text)
{
    std::vector<std::string_view> tokens;
    std::size_t start = 0;
    std::size_t i = 0;
    auto endToken = [&](std::size_t end) {
        if (end > start)
            tokens.push_back(text.substr(start, end - start));
    };
    while (i < text.size()) {
        std::size_t separator = 0;
        // The two-byte UTF-8 sign is tested before the lone 0xB0 byte. Without this order, "12°"
        // would keep its lead byte and the token would be "12\xC2" instead of "12".
        if (text.substr(i, degreeSign.size()) == degreeSign)
            separator = degreeSign.size();
        else if (text[i] == ' ' || text[i] == '\t' || text[i] == '\'' || text[i] == '"'
                 || static_cast<unsigned char>(text[i]) == 0xB0)
            separator = 1;
        if (separator != 0) {
            // endToken skips empty spans, so repeated separators such as "12°  30'" still give
            // only "12" and "30".
            endToken(i);
            i += separator;
            start = i;
        } else {
            ++i;
        }
    }
    // Closes the last token when the text does not end on a separator.
    endToken(text.size());
    return tokens;
}

// A decimal number of the text, kept as its digits so it converts exactly.
struct Decimal {
    bool negative = false;
    std::uint64_t whole = 0;
    std::string_view fraction; // without trailing zeros
    // Used only when FromText reads one number: the whole token, leading and trailing zeros
    // included, goes to std::from_chars.
    std::string_view text;     // the digits and point, without the sign
};

bool beginsNumber(std::string_view token)
{
    // Tokens from splitCoordinate are never empty, so front() is safe here. '-' counts as a start,
    // so a negative number fails the parse instead of ending the reading; '+' ends the reading.
    const char c = token.front();
    return (c >= '0' && c <= '9') || c == '.' || c == '-';
}

bool isDigits(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool parseDecimal(std::string_view token, Decimal& number)
{
    if (!token.empty() && token[0] == '-') {
        number.negative = true;
        token.remove_prefix(1);
    }
    number.text = token;
    const std::size_t point = token.find('.');
    std::string_view whole = token.substr(0, point);
    std::string_view fraction = point == std::string_view::npos ? std::string_view() : token.substr(point + 1);
    // "-" and "." alone fail, "12." and ".5" pass, and "1.2.3" fails because its fraction "2.3" is
    // not all digits.
    if ((whole.empty() && fraction.empty()) || !isDigits(whole) || !isDigits(fraction))
        return false;
    // "30.500" keeps the fraction "5" and "007" keeps the whole "7", so the decimal count depends
    // only on significant digits.
    while (!fraction.empty() && fraction.back() == '0')
        fraction.remove_suffix(1);
    while (whole.size() > 1 && whole[0] == '0')
        whole.remove_prefix(1);
    // More whole digits are far beyond every limit of a coordinate.
    if (whole.size() > 9)
        return false;
    number.whole = 0;
    for (const char c : whole)
        number.whole = number.whole * 10 + static_cast<unsigned>(c - '0');
    number.fraction = fraction;
    return true;
}

bool isZero(const Decimal& number)
{
    // A parsed "-0" or "-0.000" is zero, so FromText accepts it even though it is negative.
    return number.whole == 0 && number.fraction.empty();
}

// The number over a power of ten with at least minDecimals decimals (at most
// nine, fewer when the numerator would not fit 32 bits), rounded half up.
bool toRational(const Decimal& number, int minDecimals, CImiURational& result)
{
    // For "15.2" with minDecimals 3, decimals is 3, the result is 15200/1000 and there is no
    // rounding.
    int decimals = std::clamp(std::max(minDecimals, static_cast<int>(number.fraction.size())), 0, maxDecimals);
    for (; decimals >= 0; --decimals) {
        std::uint64_t scale = 1;
        std::uint64_t numerator = number.whole;
        for (int k = 0; k < decimals; ++k) {
            const std::size_t at = static_cast<std::size_t>(k);
            scale *= 10;
            // Digits past the end of the fraction count as zeros, which pads the number to the
            // chosen decimals.
            numerator = numerator * 10 + (at < number.fraction.size() ? number.fraction[at] - '0' : 0);
        }
        const std::size_t next = static_cast<std::size_t>(decimals);
        // Only the next digit decides the rounding: with whole 179 and fraction "1234567891", nine
        // and then eight decimals overflow, and seven give 1791234567. The next digit, 8, raises
        // that to 1791234568 over 10^7.
        if (next < number.fraction.size() && number.fraction[next] >= '5')
            ++numerator;
        if (numerator <= UINT32_MAX) {
            result = {static_cast<std::uint32_t>(numerator), static_cast<std::uint32_t>(scale)};
            return true;
        }
    }
    return false;
}

bool atMost(const CImiURational& value, std::uint64_t limit)
{
    // Compares exactly in 64 bits and never divides, so "60.0004" minutes (600004/10000) is
    // rejected while "60" passes.
    return value.numerator <= limit * value.denominator;
}

} // namespace

CImiVarExifGpsCoord::CImiVarExifGpsCoord(const CImiURational& degrees, const CImiURational& minutes,
                                         const CImiURational& seconds)
    : CImiVar(ImiTypeRational), elements_{degrees, minutes, seconds}
{
}

CImiURational CImiVarExifGpsCoord::GetAt(int index) const
{
    return validIndex(elements_, index) ? elements_[static_cast<std::size_t>(index)] : CImiURational{};
}

bool CImiVarExifGpsCoord::SetAt(const CImiURational& record, int index)
{
    if (!validIndex(elements_, index))
        return false;
    elements_[static_cast<std::size_t>(index)] = record;
    return true;
}

bool CImiVarExifGpsCoord::ToDegrees(double& degrees) const
{
    if (elements_.size() != 3)
        return false;
    const auto d = elementValue(elements_[0]);
    const auto m = elementValue(elements_[1]);
    const auto s = elementValue(elements_[2]);
    if (!d || !m || !s)
        return false;
    // For 12/1, 30/1 and 15/1 this gives 12 + (30 + 0.25) / 60 = 12.504166…
    degrees = *d + (*m + *s / 60) / 60;
    return true;
}

bool CImiVarExifGpsCoord::SetDms(unsigned degrees, unsigned minutes, double seconds)
{
    CImiURational secondsRecord;
    // Every check runs before elements_ changes. The negated range test also rejects NaN, because
    // any comparison with NaN is false.
    if (degrees > 180 || minutes > 60 || !(seconds >= 0 && seconds <= 60)
        || !DoubleToRational(seconds, 3, secondsRecord))
        return false;
    elements_ = {{degrees, 1}, {minutes, 1}, secondsRecord};
    return true;
}

bool CImiVarExifGpsCoord::SetDm(unsigned degrees, double minutes)
{
    CImiURational minutesRecord;
    if (degrees > 180 || !(minutes >= 0 && minutes <= 60) || !DoubleToRational(minutes, 3, minutesRecord))
        return false;
    elements_ = {{degrees, 1}, minutesRecord, {0, 1}};
    return true;
}

bool CImiVarExifGpsCoord::SetDegrees(double degrees)
{
    // The negated test rejects NaN. The floor of a value from 0 to 180 fits unsigned, and the
    // fraction times 60 stays below 60, so SetDm checks only the rounding.
    if (!(degrees >= 0 && degrees <= 180))
        return false;
    const double whole = std::floor(degrees);
    // 12.5 becomes SetDm(12, 30.0), so the value is 12/1, 30 minutes in thousandths, and 0/1
    // seconds.
    return SetDm(static_cast<unsigned>(whole), (degrees - whole) * 60);
}

bool CImiVarExifGpsCoord::IsValid() const
{
    return elements_.size() == 3 && GetType().IsValid();
}

int CImiVarExifGpsCoord::GetCount() const
{
    return static_cast<int>(elements_.size());
}

std::size_t CImiVarExifGpsCoord::GetByteSize() const
{
    // Each record is two 32-bit words, so a count other than 3 changes the size too.
    return elements_.size() * 8;
}

int CImiVarExifGpsCoord::Compare(const CImiVar& other) const
{
    if (!other.IsA(classInfo))
        return CompareKind(other);
    const auto& coordinate = static_cast<const CImiVarExifGpsCoord&>(other);
    double own = 0;
    double theirs = 0;
    const bool hasOwn = ToDegrees(own);
    const bool hasTheirs = coordinate.ToDegrees(theirs);
    // When either side has no degrees, only which side has them decides the order; the elements
    // are not compared.
    if (!hasOwn || !hasTheirs)
        return ImiSign(hasOwn, hasTheirs);
    return ImiSign(own, theirs);
}

bool CImiVarExifGpsCoord::ReadRaw(const void* data, std::size_t size, long count, ImiByteOrder order)
{
    // Division keeps count times 8 from overflowing. The INT_MAX bound keeps GetCount, which
    // returns int, exact.
    if (!data || count < 0 || count > INT_MAX || static_cast<std::size_t>(count) > size / 8)
        return false;
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::vector<CImiURational> read(static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < read.size(); ++i) {
        read[i].numerator = ReadDword(bytes + 8 * i, order);
        read[i].denominator = ReadDword(bytes + 8 * i + 4, order);
        read[i].Reduce();
    }
    elements_ = std::move(read);
    return true;
}

bool CImiVarExifGpsCoord::WriteRaw(void* buffer, std::size_t size, ImiByteOrder order) const
{
    if (!buffer || size < GetByteSize())
        return false;
    auto* bytes = static_cast<unsigned char*>(buffer);
    for (std::size_t i = 0; i < elements_.size(); ++i) {
        // The numerator comes first in each 8-byte record. Bytes past GetByteSize are left
        // untouched.
        WriteDword(bytes + 8 * i, elements_[i].numerator, order);
        WriteDword(bytes + 8 * i + 4, elements_[i].denominator, order);
    }
    return true;
}

bool CImiVarExifGpsCoord::ToText(std::string& out, int) const
{
    double degrees = 0;
    // A successful ToDegrees guarantees three elements, so the indexes below exist and appendPart
    // never divides by zero.
    if (!ToDegrees(degrees))
        return false;
    std::string text;
    appendPart(text, elements_[0], false);
    text += degreeSign;
    text += ' ';
    // Only the numerator is tested: 12/1, 30500/1000 and 0/1 print as "12° 30.500000'", and 12/1,
    // 30/1 and 15/1 print as "12° 30' 15.000000\"".
    if (elements_[2].numerator != 0) {
        appendPart(text, elements_[1], false);
        text += "' ";
        appendFixed(text, elements_[2].ToDouble());
        text += '"';
    } else {
        appendPart(text, elements_[1], true);
        text += '\'';
    }
    out = std::move(text);
    return true;
}

bool CImiVarExifGpsCoord::FromText(std::string_view text, int)
{
    std::vector<Decimal> numbers;
    std::vector<std::string_view> tokens = splitCoordinate(text);
    for (const std::string_view token : tokens) {
        // Tokens after the third number, or after the first non-number such as a hemisphere
        // letter, are ignored.
        if (numbers.size() == 3 || !beginsNumber(token))
            break;
        Decimal number;
        if (!parseDecimal(token, number) || (number.negative && !isZero(number)))
            return false;
        numbers.push_back(number);
    }
    if (numbers.empty())
        return false;
    if (numbers.size() == 1) {
        const std::string_view digits = numbers[0].text;
        double degrees = 0;
        const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), degrees);
        // For "12.5" this reads 12.5 and stores it through SetDegrees. A negative zero arrives
        // here without its sign.
        return result.ec == std::errc() && SetDegrees(degrees);
    }
    // The last number keeps at least thousandths, as the setters store them.
    std::vector<CImiURational> parsed(3, CImiURational{0, 1});
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        // "12 30" gives 12/1, 30000/1000 and 0/1, and "12 30 15.5" gives 12/1, 30/1 and
        // 15500/1000. Missing seconds stay 0/1.
        const int minDecimals = i + 1 == numbers.size() ? 3 : 0;
        if (!toRational(numbers[i], minDecimals, parsed[i]))
            return false;
    }
    if (!atMost(parsed[0], 180) || !atMost(parsed[1], 60) || !atMost(parsed[2], 60))
        return false;
    elements_ = std::move(parsed);
    return true;
}

} // namespace ZAVEzi
