/*
 * Implements the two rational records and the array values built on them. Float conversions go
 * through decimalFraction, which scales |x| by ten to the power of its shortest fixed text's
 * decimal count; the result is then reduced by a Euclid divisor. The arrays store records as
 * given, unreduced and with zero denominators allowed. ToText reduces a copy of each record,
 * FromText commits only when every token parses, and the raw forms move 8 bytes per record.
 */
#include "metadata/values/imivarrational.h"

#include "metadata/values/imivarnumeric.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <cmath>
#include <limits>
#include <type_traits>

namespace ZAVEzi {

namespace {

constexpr std::array<std::uint32_t, 10> powersOfTen{
    1u, 10u, 100u, 1000u, 10000u, 100000u, 1000000u, 10000000u, 100000000u, 1000000000u};
// The largest power of ten that fits a 32-bit denominator.
constexpr int maxDecimals = 9;

constexpr std::string_view infiniteText = "<infinite>";

// Euclid's algorithm by remainders, reducing the larger by the smaller until one is 0. For gcd(12,
// 18): 18 % 12 = 6, then 12 % 6 = 0, giving 6. A 0 argument returns the other one, and 0, 0
// returns 0.
std::uint32_t greatestCommonDivisor(std::uint32_t a, std::uint32_t b)
{
    while (a != 0 && b != 0) {
        if (a < b)
            b %= a;
        else
            a %= b;
    }
    return a + b;
}

std::uint32_t magnitude(std::int32_t n)
{
    return n < 0 ? 0u - static_cast<std::uint32_t>(n) : static_cast<std::uint32_t>(n);
}

// The number of decimals in the shortest fixed-point text that reads back as x.
bool shortestDecimals(float x, int& decimals)
{
    char buffer[128];
    // Fixed format without a precision gives the shortest text that reads back as the same float,
    // so 0.1f prints as "0.1", which has 1 decimal.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::fixed);
    if (result.ec != std::errc())
        return false;
    const std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
    const std::size_t point = text.find('.');
    decimals = point == std::string_view::npos ? 0 : static_cast<int>(text.size() - point - 1);
    return true;
}

// |x| as a decimal fraction with as many decimals as its shortest text needs,
// at most nine, fewer when the numerator would exceed limit.
bool decimalFraction(float x, std::uint32_t limit, std::uint32_t& numerator, std::uint32_t& denominator)
{
    int decimals = 0;
    if (!std::isfinite(x) || !shortestDecimals(x, decimals))
        return false;
    const double size = std::fabs(static_cast<double>(x));
    // Tries fewer decimals until the scaled value fits limit: 2.5f has 1 decimal and scales to 25,
    // giving 25/10. Values below half of 10^-9 round to numerator 0; false comes only when even k
    // = 0 exceeds limit.
    for (int k = std::min(decimals, maxDecimals); k >= 0; --k) {
        const double scaled = std::round(size * powersOfTen[static_cast<std::size_t>(k)]);
        if (scaled <= limit) {
            numerator = static_cast<std::uint32_t>(scaled);
            denominator = powersOfTen[static_cast<std::size_t>(k)];
            return true;
        }
    }
    return false;
}

} // namespace

double CImiURational::ToDouble() const
{
    // Avoids 0.0/0.0, which is NaN, for a 0/0 record; n/0 divides to +infinity.
    if (numerator == 0)
        return 0.0;
    return static_cast<double>(numerator) / static_cast<double>(denominator);
}

void CImiURational::Reduce()
{
    // Skipping n/0 keeps the infinite marker; for 0/d the divisor is d, so 0/7 becomes 0/1.
    if (denominator == 0)
        return;
    const std::uint32_t divisor = greatestCommonDivisor(numerator, denominator);
    numerator /= divisor;
    denominator /= divisor;
}

bool CImiURational::FromFloat(float x)
{
    // -0.0f has its sign bit set but is accepted, since it compares equal to 0.
    if (std::signbit(x) && x != 0.0f)
        return false;
    // Built in a copy so a failed conversion leaves *this untouched; 0.25f gives 25/100, reduced
    // to 1/4.
    CImiURational result;
    if (!decimalFraction(x, std::numeric_limits<std::uint32_t>::max(), result.numerator, result.denominator))
        return false;
    result.Reduce();
    *this = result;
    return true;
}

double CImiSRational::ToDouble() const
{
    if (numerator == 0)
        return 0.0;
    return static_cast<double>(numerator) / static_cast<double>(denominator);
}

void CImiSRational::Reduce()
{
    if (denominator == 0)
        return;
    // The divisor can reach 2147483648, as for 0/-2147483648, which an int32 cannot hold; both
    // quotients fit back into int32.
    const auto divisor = static_cast<std::int64_t>(greatestCommonDivisor(magnitude(numerator), magnitude(denominator)));
    // In 64 bits: -2147483648 / 1 must not trap.
    numerator = static_cast<std::int32_t>(numerator / divisor);
    denominator = static_cast<std::int32_t>(denominator / divisor);
}

bool CImiSRational::FromFloat(float x)
{
    std::uint32_t size = 0;
    std::uint32_t scale = 1;
    // The int32 limit keeps the magnitude small enough that negating it below cannot overflow.
    if (!decimalFraction(x, static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()), size, scale))
        return false;
    CImiSRational result;
    // The sign comes from x alone: -0.5f gives -5/10, reduced to -1/2, and -0.0f gives 0/1.
    result.numerator = x < 0 ? -static_cast<std::int32_t>(size) : static_cast<std::int32_t>(size);
    result.denominator = static_cast<std::int32_t>(scale);
    result.Reduce();
    *this = result;
    return true;
}

bool DoubleToRational(double value, int decimals, CImiURational& result)
{
    if (!std::isfinite(value) || value < 0)
        return false;
    const std::uint32_t denominator = powersOfTen[static_cast<std::size_t>(std::clamp(decimals, 0, maxDecimals))];
    const double scaled = value * denominator;
    double numerator = std::floor(scaled);
    // Rounds up only when the fraction exceeds one half, so an exact half rounds down; 1.236 with
    // 2 decimals scales to 123.6 and gives 124/100.
    if (scaled - numerator > 0.5)
        numerator += 1;
    if (numerator > std::numeric_limits<std::uint32_t>::max())
        return false;
    result = {static_cast<std::uint32_t>(numerator), denominator};
    return true;
}

namespace detail {

namespace {

template <class Container>
bool validIndex(const Container& elements, int index)
{
    return index >= 0 && static_cast<std::size_t>(index) < elements.size();
}

template <class Record>
bool parseRationalToken(std::string_view token, Record& record)
{
    // Compared with the whole token, so it must stand alone between separators.
    if (token == infiniteText) {
        // The text no longer tells which numerator it had; 0/0 keeps the zero
        // denominator and prints as the same text again.
        record = Record{0, 0};
        return true;
    }
    using Field = decltype(Record::numerator);
    constexpr bool isSigned = std::is_signed_v<Field>;
    // Splits at the first slash; in "1/2/3" the denominator part "2/3" then fails the decimal
    // read.
    const std::size_t slash = token.find('/');
    if (slash == std::string_view::npos)
        return false;
    std::int64_t numerator = 0;
    std::int64_t denominator = 0;
    constexpr std::int64_t minimum = std::numeric_limits<Field>::min();
    constexpr std::int64_t maximum = std::numeric_limits<Field>::max();
    // Both parts use the field's own range and sign rule, so an unsigned record refuses "-1/2" and
    // "4294967296/1"; a zero denominator such as "5/0" is stored as given.
    if (!ParseDecimalToken(token.substr(0, slash), isSigned, minimum, maximum, numerator)
        || !ParseDecimalToken(token.substr(slash + 1), isSigned, minimum, maximum, denominator))
        return false;
    record = Record{static_cast<Field>(numerator), static_cast<Field>(denominator)};
    return true;
}

} // namespace

template <class Record, ImiValueType Code>
CImiVarRationalArray<Record, Code>::CImiVarRationalArray(int count, const Record& fill) : CImiVar(Code)
{
    Fill(count, fill);
}

template <class Record, ImiValueType Code>
Record CImiVarRationalArray<Record, Code>::GetAt(int index) const
{
    return validIndex(elements_, index) ? elements_[static_cast<std::size_t>(index)] : Record{};
}

template <class Record, ImiValueType Code>
bool CImiVarRationalArray<Record, Code>::SetAt(const Record& record, int index)
{
    if (!validIndex(elements_, index))
        return false;
    elements_[static_cast<std::size_t>(index)] = record;
    return true;
}

template <class Record, ImiValueType Code>
void CImiVarRationalArray<Record, Code>::Fill(int count, const Record& record)
{
    // A count of 0 or less empties the array instead of reaching assign as a huge size_t.
    elements_.assign(count > 0 ? static_cast<std::size_t>(count) : 0, record);
}

template <class Record, ImiValueType Code>
bool CImiVarRationalArray<Record, Code>::IsValid() const
{
    return !elements_.empty() && GetType().IsValid();
}

template <class Record, ImiValueType Code>
int CImiVarRationalArray<Record, Code>::GetCount() const
{
    return static_cast<int>(elements_.size());
}

template <class Record, ImiValueType Code>
std::size_t CImiVarRationalArray<Record, Code>::GetByteSize() const
{
    return elements_.size() * 8;
}

template <class Record, ImiValueType Code>
int CImiVarRationalArray<Record, Code>::Compare(const CImiVar& other) const
{
    return CompareNumericVar(*this, other);
}

template <class Record, ImiValueType Code>
bool CImiVarRationalArray<Record, Code>::ReadRaw(const void* data, std::size_t size, long count,
                                                 ImiByteOrder order)
{
    using Field = decltype(Record::numerator);
    // count must fit an int, since GetCount returns one, and size must hold count whole 8-byte
    // records; a count of 0 gives an empty array.
    if (!data || count < 0 || count > INT_MAX || static_cast<std::size_t>(count) > size / 8)
        return false;
    const auto* bytes = static_cast<const unsigned char*>(data);
    // Reads into a new vector and moves it in, so the stored elements change only at the end.
    std::vector<Record> read(static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < read.size(); ++i) {
        read[i].numerator = static_cast<Field>(ReadDword(bytes + 8 * i, order));
        read[i].denominator = static_cast<Field>(ReadDword(bytes + 8 * i + 4, order));
    }
    elements_ = std::move(read);
    return true;
}

template <class Record, ImiValueType Code>
bool CImiVarRationalArray<Record, Code>::WriteRaw(void* buffer, std::size_t size, ImiByteOrder order) const
{
    // size is checked against the whole array; record i goes to bytes 8i to 8i+7, numerator first.
    if (!buffer || size < GetByteSize())
        return false;
    auto* bytes = static_cast<unsigned char*>(buffer);
    for (std::size_t i = 0; i < elements_.size(); ++i) {
        WriteDword(bytes + 8 * i, static_cast<std::uint32_t>(elements_[i].numerator), order);
        WriteDword(bytes + 8 * i + 4, static_cast<std::uint32_t>(elements_[i].denominator), order);
    }
    return true;
}

template <class Record, ImiValueType Code>
bool CImiVarRationalArray<Record, Code>::ToText(std::string& out, int maxCount) const
{
    if (!IsValid())
        return false;
    const std::size_t count = elements_.size();
    const std::size_t shown = maxCount <= 0 ? count : std::min(count, static_cast<std::size_t>(maxCount));
    std::string text;
    for (std::size_t i = 0; i < shown; ++i) {
        // Reduces a copy, so printing never alters the stored record: 2/4 prints as 1/2.
        Record reduced = elements_[i];
        if (reduced.denominator == 0) {
            text += infiniteText;
        } else {
            reduced.Reduce();
            AppendDecimal(text, reduced.numerator);
            text += '/';
            AppendDecimal(text, reduced.denominator);
        }
        // Each element but the array's last is followed by a blank, so a cut list keeps one blank
        // and CutMark adds the second: three elements cut at two print "1/2 3/4  ...".
        if (i + 1 < count)
            text += ' ';
    }
    if (shown < count)
        text += CutMark;
    out = std::move(text);
    return true;
}

template <class Record, ImiValueType Code>
bool CImiVarRationalArray<Record, Code>::FromText(std::string_view text, int maxCount)
{
    std::vector<std::string_view> tokens = SplitTokens(text, ListSeparators);
    if (maxCount > 0 && tokens.size() > static_cast<std::size_t>(maxCount))
        tokens.resize(static_cast<std::size_t>(maxCount));
    // Parsing into a copy leaves the stored elements untouched if a token fails; elements beyond
    // the token count keep their old values.
    std::vector<Record> parsed = elements_;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        Record record;
        if (!parseRationalToken(tokens[i], record))
            return false;
        if (i < parsed.size())
            parsed[i] = record;
        else
            parsed.push_back(record);
    }
    // Empty text on an empty value fails; on a non-empty value it succeeds and changes nothing.
    if (parsed.empty())
        return false;
    elements_ = std::move(parsed);
    return true;
}

template <class Record, ImiValueType Code>
bool CImiVarRationalArray<Record, Code>::ToDisplayText(std::string& out) const
{
    return ToText(out, 16);
}

// The member definitions exist only in this file, so both array types are instantiated here for
// the classes built on them.
template class CImiVarRationalArray<CImiURational, ImiTypeRational>;
template class CImiVarRationalArray<CImiSRational, ImiTypeSRational>;

} // namespace detail

} // namespace ZAVEzi
