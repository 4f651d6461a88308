#pragma once

// Helpers shared by the numeric value classes (integers, bytes and rationals):
// token splitting, strict number reading and the numeric ordering.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ZAVEzi {

class CImiVar;

namespace detail {

//! Separators of the numeric list forms: blank, comma, tab and newline.
inline constexpr std::string_view ListSeparators = " ,\t\n";

//! The non-empty tokens of text between runs of separator characters.
std::vector<std::string_view> SplitTokens(std::string_view text, std::string_view separators);

//! How an integer token is written.
enum class IntegerNotation {
    Hex,      //!< hexadecimal digits, "0x" tolerated (bytes)
    Unsigned, //!< decimal without leading zeros, or "0x" and hexadecimal
    Signed,   //!< as Unsigned, after an optional "-"
};

//! Reads the whole token as one integer in [minimum, maximum]. False when any
//! character is left over, the token is empty or the number is out of range.
bool ParseIntegerToken(std::string_view token, IntegerNotation notation, std::int64_t minimum,
                       std::int64_t maximum, std::int64_t& value);

//! Reads the whole token as decimal digits with an optional "-" (when
//! allowNegative) into [minimum, maximum]; leading zeros are plain decimal.
bool ParseDecimalToken(std::string_view token, bool allowNegative, std::int64_t minimum,
                       std::int64_t maximum, std::int64_t& value);

//! Appends the integer in decimal.
void AppendDecimal(std::string& out, std::int64_t value);

//! The list form's end for a cut list: two blanks before the three dots
//! (the blank after the last written element and " ...").
inline constexpr std::string_view CutMark = " ...";

//! Element 0 of a numeric value as an exact number.
struct ImiNumber {
    enum Kind { Empty, NegativeInfinity, Finite, PositiveInfinity };
    Kind kind = Empty;
    std::int64_t numerator = 0;   //!< for Finite: the number is numerator / denominator
    std::int64_t denominator = 1; //!< for Finite: above 0
};

//! True for the classes that compare by number: byte, short, long, slong,
//! undefined, rational and srational.
bool IsNumericVar(const CImiVar& value);
//! Element 0 of a numeric value; Empty when it has no elements. A rational
//! n/0 is infinite by the sign of n, and 0/0 is 0 (as its ToDouble gives).
ImiNumber GetNumber(const CImiVar& value);
//! -1, 0 or 1 ordering two numbers exactly; Empty sorts below everything.
int CompareNumbers(const ImiNumber& a, const ImiNumber& b);
//! Compare for a numeric class: by number with another numeric value, else by
//! CompareKind.
int CompareNumericVar(const CImiVar& self, const CImiVar& other);

} // namespace detail
} // namespace ZAVEzi
