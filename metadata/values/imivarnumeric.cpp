/*
 * Helpers shared by the numeric value classes for parsing, printing and ordering. SplitTokens cuts
 * list text into tokens, and ParseIntegerToken and ParseDecimalToken read each token strictly into
 * a range-checked 64-bit value. For ordering, CompareNumericVar sends a non-numeric partner to
 * CompareKind. Otherwise GetNumber turns element 0 of each side into an exact ImiNumber, and
 * CompareNumbers orders the two by kind, then by cross-multiplication.
 */
#include "metadata/values/imivarnumeric.h"

#include "metadata/values/imivarinteger.h"
#include "metadata/values/imivarrational.h"

#include <charconv>

namespace ZAVEzi::detail {

// Skips each run of separators and cuts up to the next one, so leading, trailing and repeated
// separators yield no empty tokens: "1, ,2\n" gives "1" and "2". The views point into text, which
// must outlive them.
std::vector<std::string_view> SplitTokens(std::string_view text, std::string_view separators)
{
    std::vector<std::string_view> tokens;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t begin = text.find_first_not_of(separators, pos);
        if (begin == std::string_view::npos)
            break;
        std::size_t end = text.find_first_of(separators, begin);
        if (end == std::string_view::npos)
            end = text.size();
        tokens.push_back(text.substr(begin, end - begin));
        pos = end;
    }
    return tokens;
}

namespace {

// Reads all of digits (non-empty) in the base; false on any other character
// or when the number exceeds limit.
bool readDigits(std::string_view digits, int base, std::uint64_t limit, std::uint64_t& value)
{
    if (digits.empty())
        return false;
    // from_chars also fails when the digits overflow 64 bits; comparing end with the token's end
    // rejects trailing characters such as the "g" in "1g".
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    return error == std::errc() && end == digits.data() + digits.size() && value <= limit;
}

bool hasHexPrefix(std::string_view token)
{
    // A digit must follow the prefix, so "0x" alone falls through and fails as a plain number.
    return token.size() > 2 && token[0] == '0' && (token[1] == 'x' || token[1] == 'X');
}

// Limit of a magnitude that fits the element types (up to 32 bits) with room
// for the sign check.
constexpr std::uint64_t magnitudeLimit = 0x100000000ull;

bool inRange(bool negative, std::uint64_t magnitude, std::int64_t minimum, std::int64_t maximum,
             std::int64_t& value)
{
    const std::int64_t signedValue = negative ? -static_cast<std::int64_t>(magnitude)
                                              : static_cast<std::int64_t>(magnitude);
    if (signedValue < minimum || signedValue > maximum)
        return false;
    value = signedValue;
    return true;
}

} // namespace

bool ParseIntegerToken(std::string_view token, IntegerNotation notation, std::int64_t minimum,
                       std::int64_t maximum, std::int64_t& value)
{
    bool negative = false;
    // Only Signed takes a minus; in other notations a '-' reaches from_chars on an unsigned type
    // and fails the read.
    if (notation == IntegerNotation::Signed && !token.empty() && token[0] == '-') {
        negative = true;
        token.remove_prefix(1);
    }
    std::uint64_t magnitude = 0;
    // A "0x" prefix switches to hexadecimal in every notation, so "0x1F" reads as 31 whether the
    // notation is Unsigned, Signed or Hex.
    if (hasHexPrefix(token)) {
        if (!readDigits(token.substr(2), 16, magnitudeLimit, magnitude))
            return false;
    } else if (notation == IntegerNotation::Hex) {
        if (!readDigits(token, 16, magnitudeLimit, magnitude))
            return false;
    } else {
        // A leading zero would read as octal in the C notation: refuse it
        // rather than guess.
        if (token.size() > 1 && token[0] == '0')
            return false;
        if (!readDigits(token, 10, magnitudeLimit, magnitude))
            return false;
    }
    return inRange(negative, magnitude, minimum, maximum, value);
}

bool ParseDecimalToken(std::string_view token, bool allowNegative, std::int64_t minimum,
                       std::int64_t maximum, std::int64_t& value)
{
    bool negative = false;
    if (allowNegative && !token.empty() && token[0] == '-') {
        negative = true;
        token.remove_prefix(1);
    }
    std::uint64_t magnitude = 0;
    // Leading zeros are allowed, so the digit count is not bounded: compare the
    // value only after a successful read of up to 19 significant digits.
    while (token.size() > 1 && token[0] == '0')
        token.remove_prefix(1);
    // After stripping, "0007" reads as 7 and "000" as 0; more than 19 digits left is refused
    // before reading.
    if (token.size() > 19 || !readDigits(token, 10, magnitudeLimit, magnitude))
        return false;
    return inRange(negative, magnitude, minimum, maximum, value);
}

void AppendDecimal(std::string& out, std::int64_t value)
{
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

bool IsNumericVar(const CImiVar& value)
{
    // Tests the value against each of the seven numeric classes in turn.
    return value.IsA(CImiVarByte::classInfo) || value.IsA(CImiVarShort::classInfo)
        || value.IsA(CImiVarLong::classInfo) || value.IsA(CImiVarSLong::classInfo)
        || value.IsA(CImiVarUndefined::classInfo) || value.IsA(CImiVarRational::classInfo)
        || value.IsA(CImiVarSRational::classInfo);
}

namespace {

ImiNumber numberFromFraction(std::int64_t numerator, std::int64_t denominator)
{
    ImiNumber number;
    if (numerator == 0) {
        number.kind = ImiNumber::Finite;
        number.numerator = 0;
        number.denominator = 1;
    } else if (denominator == 0) {
        number.kind = numerator > 0 ? ImiNumber::PositiveInfinity : ImiNumber::NegativeInfinity;
    } else {
        // Moves the sign to the numerator so the denominator is positive, as CompareNumbers'
        // cross-multiplication requires: 1/-2 becomes -1/2.
        number.kind = ImiNumber::Finite;
        // Both fit in 32 bits, so negating them cannot overflow 64 bits.
        number.numerator = denominator < 0 ? -numerator : numerator;
        number.denominator = denominator < 0 ? -denominator : denominator;
    }
    return number;
}

} // namespace

ImiNumber GetNumber(const CImiVar& value)
{
    // An empty value gives the default ImiNumber, of kind Empty.
    if (value.GetCount() <= 0)
        return {};
    if (const auto* rational = ImiCast<const CImiVarRational>(&value)) {
        const CImiURational element = rational->GetAt(0);
        return numberFromFraction(element.numerator, element.denominator);
    }
    if (const auto* rational = ImiCast<const CImiVarSRational>(&value)) {
        const CImiSRational element = rational->GetAt(0);
        return numberFromFraction(element.numerator, element.denominator);
    }
    // Integer classes go through GetInt of element 0 and become integer/1; a failing read also
    // yields Empty.
    std::int64_t integer = 0;
    if (!value.GetInt(integer, 0))
        return {};
    return numberFromFraction(integer, 1);
}

int CompareNumbers(const ImiNumber& a, const ImiNumber& b)
{
    // Unequal kinds, or two non-finite ones, are ordered by enum position: Empty < -infinity <
    // Finite < +infinity, so two infinities of one sign compare equal.
    if (a.kind != b.kind || a.kind != ImiNumber::Finite)
        return ImiSign(static_cast<int>(a.kind), static_cast<int>(b.kind));
    // Magnitudes stay below 2^33 on each side, so the products fit 128 bits.
    const __int128 left = static_cast<__int128>(a.numerator) * b.denominator;
    const __int128 right = static_cast<__int128>(b.numerator) * a.denominator;
    // With positive denominators, a/b < c/d exactly when a*d < c*b: 1/3 against 2/5 compares 5
    // with 6 and gives -1.
    return ImiSign(left, right);
}

int CompareNumericVar(const CImiVar& self, const CImiVar& other)
{
    if (!IsNumericVar(other))
        return self.CompareKind(other);
    return CompareNumbers(GetNumber(self), GetNumber(other));
}

} // namespace ZAVEzi::detail
