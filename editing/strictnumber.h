#pragma once

// The one number reader of the numeric boxes of the dialogs: strict and
// independent of the user's and the C library's locale.

#include <string>
#include <string_view>

namespace ZAVEzi {

//! Reads a whole text as one decimal number: blanks or tabs around it, ASCII
//! digits with at most one '.', at least one digit. No sign, no exponent, no
//! hexadecimal, no "inf" or "nan", no thousands or locale decimal separators.
//! Returns false, leaving out unchanged, for anything else.
bool ParseStrictNumber(std::string_view text, double& out);

//! The same without a '.', for a value that fits an unsigned int ("-1" and
//! "4294967296" fail). Returns false, leaving out unchanged, otherwise.
bool ParseStrictUnsigned(std::string_view text, unsigned& out);

//! True when lo <= value <= hi; false for NaN.
constexpr bool IsWithin(double value, double lo, double hi) { return value >= lo && value <= hi; }

//! The number with up to 15 significant digits and no trailing zeros
//! ("51.4", "48.8566666666667", "1e-07"), like printf "%.15g" in the C locale.
std::string FormatNumber15(double value);

//! The number with six decimals ("180.000000"), like printf "%f" in the C locale.
std::string FormatFixed6(double value);

} // namespace ZAVEzi
