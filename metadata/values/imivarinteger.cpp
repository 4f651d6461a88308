/*
 * Implements the integer array values once, as a template over the element type, the type code and
 * the text notation, and explicitly instantiates it for five combinations. CImiVarByte and
 * CImiVarUndefined use the template's elements_ and add setters that take a byte buffer. The
 * elements go out as raw fields of their own width in the given byte order, or as text tokens
 * through the helpers in detail. Reads and parses fill a separate vector and assign it only at the
 * end, so when they fail the elements stay as they were.
 */
#include "metadata/values/imivarinteger.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <limits>
#include <type_traits>

namespace ZAVEzi {

namespace detail {

namespace {

// Bounds-checked conversion of an element index.
template <class Container>
bool validIndex(const Container& elements, int index)
{
    return index >= 0 && static_cast<std::size_t>(index) < elements.size();
}

void appendHexByte(std::string& out, unsigned value)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    // "%2X": two characters wide, a blank before a single digit.
    out += value >= 0x10 ? digits[(value >> 4) & 0xF] : ' ';
    // For 0x0A this appends " A" and for 0xFF it appends "FF".
    out += digits[value & 0xF];
}

} // namespace

template <class Element, ImiValueType Code, IntegerNotation Notation>
CImiVarIntegerArray<Element, Code, Notation>::CImiVarIntegerArray(int count, Element fill)
    : CImiVar(Code)
{
    // A count of zero or less gives an empty array, which IsValid reports as not valid.
    Fill(count, fill);
}

template <class Element, ImiValueType Code, IntegerNotation Notation>
Element CImiVarIntegerArray<Element, Code, Notation>::GetAt(int index) const
{
    // An index outside the elements gives a value-initialized element, 0.
    return validIndex(elements_, index) ? elements_[static_cast<std::size_t>(index)] : Element{};
}

template <class Element, ImiValueType Code, IntegerNotation Notation>
bool CImiVarIntegerArray<Element, Code, Notation>::SetAt(Element value, int index)
{
    if (!validIndex(elements_, index))
        return false;
    elements_[static_cast<std::size_t>(index)] = value;
    return true;
}

template <class Element, ImiValueType Code, IntegerNotation Notation>
void CImiVarIntegerArray<Element, Code, Notation>::Fill(int count, Element value)
{
    elements_.assign(count > 0 ? static_cast<std::size_t>(count) : 0, value);
}

template <class Element, ImiValueType Code, IntegerNotation Notation>
bool CImiVarIntegerArray<Element, Code, Notation>::IsValid() const
{
    return !elements_.empty() && GetType().IsValid();
}

template <class Element, ImiValueType Code, IntegerNotation Notation>
int CImiVarIntegerArray<Element, Code, Notation>::GetCount() const
{
    return static_cast<int>(elements_.size());
}

template <class Element, ImiValueType Code, IntegerNotation Notation>
std::size_t CImiVarIntegerArray<Element, Code, Notation>::GetByteSize() const
{
    return elements_.size() * sizeof(Element);
}

template <class Element, ImiValueType Code, IntegerNotation Notation>
int CImiVarIntegerArray<Element, Code, Notation>::Compare(const CImiVar& other) const
{
    return CompareNumericVar(*this, other);
}

template <class Element, ImiValueType Code, IntegerNotation Notation>
ImiValueType CImiVarIntegerArray<Element, Code, Notation>::GetCompareKindCode() const
{
    // Every instantiation returns this same code whatever its own Code, so all integer arrays
    // report one compare kind.
    return ImiTypeByte;
}

template <class Element, ImiValueType Code, IntegerNotation Notation>
bool CImiVarIntegerArray<Element, Code, Notation>::GetInt(std::int64_t& value, int index) const
{
    if (!validIndex(elements_, index))
        return false;
    // Widening to int64 is exact for all five element types: uint32 values stay positive and int32
    // values keep their sign.
    value = elements_[static_cast<std::size_t>(index)];
    return true;
}

template <class Element, ImiValueType Code, IntegerNotation Notation>
bool CImiVarIntegerArray<Element, Code, Notation>::SetInt(std::int64_t value, int index)
{
    if (!validIndex(elements_, index))
        return false;
    using Bits = std::make_unsigned_t<Element>;
    // Going through the unsigned type keeps only the low bits, so 300 stored in a byte becomes 44
    // and -1 stored in a short becomes 65535.
    elements_[static_cast<std::size_t>(index)] = static_cast<Element>(static_cast<Bits>(value));
    return true;
}

template <class Element, ImiValueType Code, IntegerNotation Notation>
bool CImiVarIntegerArray<Element, Code, Notation>::ReadRaw(const void* data, std::size_t size, long count,
                                                           ImiByteOrder order)
{
    constexpr std::size_t width = sizeof(Element);
    // Compare by division, so count x width cannot overflow.
    if (!data || count < 0 || count > INT_MAX || static_cast<std::size_t>(count) > size / width)
        return false;
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::vector<Element> read(static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < read.size(); ++i) {
        const unsigned char* field = bytes + i * width;
        // One-byte elements are copied as they are. Four-byte elements are cast from the dword, so
        // signed elements take its bit pattern.
        if constexpr (width == 1)
            read[i] = *field;
        else if constexpr (width == 2)
            read[i] = ReadWord(field, order);
        else
            read[i] = static_cast<Element>(ReadDword(field, order));
    }
    elements_ = std::move(read);
    return true;
}

template <class Element, ImiValueType Code, IntegerNotation Notation>
bool CImiVarIntegerArray<Element, Code, Notation>::WriteRaw(void* buffer, std::size_t size,
                                                            ImiByteOrder order) const
{
    constexpr std::size_t width = sizeof(Element);
    // Exactly GetByteSize bytes are written, each element at its own width; the rest of the buffer
    // is left untouched.
    if (!buffer || size < GetByteSize())
        return false;
    auto* bytes = static_cast<unsigned char*>(buffer);
    for (std::size_t i = 0; i < elements_.size(); ++i) {
        unsigned char* field = bytes + i * width;
        if constexpr (width == 1)
            *field = elements_[i];
        else if constexpr (width == 2)
            WriteWord(field, elements_[i], order);
        else
            WriteDword(field, static_cast<std::uint32_t>(elements_[i]), order);
    }
    return true;
}

template <class Element, ImiValueType Code, IntegerNotation Notation>
bool CImiVarIntegerArray<Element, Code, Notation>::ToText(std::string& out, int maxCount) const
{
    if (!IsValid())
        return false;
    const std::size_t count = elements_.size();
    const std::size_t shown =
        maxCount <= 0 ? count : std::min(count, static_cast<std::size_t>(maxCount));
    std::string text;
    for (std::size_t i = 0; i < shown; ++i) {
        if constexpr (Notation == IntegerNotation::Hex)
            appendHexByte(text, elements_[i]);
        else
            AppendDecimal(text, elements_[i]);
        // The test uses count, not shown, so a cut list still ends in a blank before CutMark. With
        // bytes {1, 2, 3} and maxCount 2 the text is " 1  2 " followed by CutMark.
        if (i + 1 < count)
            text += ' ';
    }
    if (shown < count)
        text += CutMark;
    out = std::move(text);
    return true;
}

template <class Element, ImiValueType Code, IntegerNotation Notation>
bool CImiVarIntegerArray<Element, Code, Notation>::storeTokens(const std::vector<std::string_view>& tokens)
{
    // Starts from the current elements. Tokens overwrite from the front and extra tokens are
    // appended, so {1, 2, 3} with the text "7" becomes {7, 2, 3}. Each token must fall within the
    // element type's range, for example 0 to 255 for a byte.
    std::vector<Element> parsed = elements_;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        std::int64_t number = 0;
        if (!ParseIntegerToken(tokens[i], Notation, std::numeric_limits<Element>::min(),
                               std::numeric_limits<Element>::max(), number))
            return false;
        if (i < parsed.size())
            parsed[i] = static_cast<Element>(number);
        else
            parsed.push_back(static_cast<Element>(number));
    }
    if (parsed.empty())
        return false;
    elements_ = std::move(parsed);
    return true;
}

template <class Element, ImiValueType Code, IntegerNotation Notation>
bool CImiVarIntegerArray<Element, Code, Notation>::FromText(std::string_view text, int maxCount)
{
    std::vector<std::string_view> tokens = SplitTokens(text, ListSeparators);
    if (maxCount > 0 && tokens.size() > static_cast<std::size_t>(maxCount))
        tokens.resize(static_cast<std::size_t>(maxCount));
    return storeTokens(tokens);
}

template <class Element, ImiValueType Code, IntegerNotation Notation>
bool CImiVarIntegerArray<Element, Code, Notation>::ToDisplayText(std::string& out) const
{
    // Display text is cut after 16 elements.
    return ToText(out, 16);
}

// The member definitions exist only in this file, so these five combinations are the only ones
// other files can link against. Byte and undefined share the uint8 hex form.
template class CImiVarIntegerArray<std::uint8_t, ImiTypeByte, IntegerNotation::Hex>;
template class CImiVarIntegerArray<std::uint8_t, ImiTypeUndefined, IntegerNotation::Hex>;
template class CImiVarIntegerArray<std::uint16_t, ImiTypeShort, IntegerNotation::Unsigned>;
template class CImiVarIntegerArray<std::uint32_t, ImiTypeLong, IntegerNotation::Unsigned>;
template class CImiVarIntegerArray<std::int32_t, ImiTypeSLong, IntegerNotation::Signed>;

} // namespace detail

namespace {

std::vector<std::uint8_t> bytesOrZeros(const void* bytes, int count)
{
    // Zero or a negative count gives no elements. A null pointer with a positive count gives that
    // many zero bytes; otherwise count bytes are copied from the buffer.
    if (count <= 0)
        return {};
    std::vector<std::uint8_t> result(static_cast<std::size_t>(count), 0);
    if (bytes)
        std::memcpy(result.data(), bytes, result.size());
    return result;
}

} // namespace

CImiVarByte::CImiVarByte(const void* bytes, int count)
{
    elements_ = bytesOrZeros(bytes, count);
}

void CImiVarByte::SetData(const void* bytes, int count)
{
    elements_ = bytesOrZeros(bytes, count);
}

void CImiVarUndefined::SetData(const void* bytes, int count)
{
    elements_ = bytesOrZeros(bytes, count);
}

bool CImiVarUndefined::FromText(std::string_view text, int maxCount)
{
    std::vector<std::string_view> tokens = detail::SplitTokens(text, detail::ListSeparators);
    // A value that already has elements keeps its length: with four elements, "1 2 3 4 5 6" stores
    // only the first four. An empty value takes as many elements as the text has tokens.
    std::size_t bound = elements_.empty() ? tokens.size() : elements_.size();
    if (maxCount > 0)
        bound = std::min(bound, static_cast<std::size_t>(maxCount));
    if (tokens.size() > bound)
        tokens.resize(bound);
    return storeTokens(tokens);
}

} // namespace ZAVEzi
