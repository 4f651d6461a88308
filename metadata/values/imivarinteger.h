#pragma once

// Values that are arrays of integers: byte, undefined, ushort, ulong and slong.

#include "metadata/values/imivar.h"
#include "metadata/values/imivarnumeric.h"

#include <cstdint>
#include <vector>

namespace ZAVEzi {

namespace detail {

//! The shared body of the integer array values. Element is the element type
//! (its size is the raw element size), Code the value type code and Notation
//! the text form of the elements (bytes in hexadecimal, others in decimal).
//!
//! Numeric classes compare by the number of element 0 with each other (a
//! value without elements sorts below one with elements) and by
//! CImiVar::CompareKind with every other class.
template <class Element, ImiValueType Code, IntegerNotation Notation>
class CImiVarIntegerArray : public CImiVar {
public:
    //! Element `index`, or 0 for an index outside the elements.
    Element GetAt(int index) const;
    //! False, changing nothing, for an index outside the elements.
    bool SetAt(Element value, int index);
    //! Empties the array, then appends count copies of value (none for a
    //! count of 0 or less).
    void Fill(int count, Element value);
    const std::vector<Element>& GetElements() const { return elements_; }

    //! At least one element.
    bool IsValid() const override;
    int GetCount() const override;
    std::size_t GetByteSize() const override;
    int Compare(const CImiVar& other) const override;
    bool GetInt(std::int64_t& value, int index) const override;
    bool SetInt(std::int64_t value, int index) override;
    bool ReadRaw(const void* data, std::size_t size, long count, ImiByteOrder order) override;
    bool WriteRaw(void* buffer, std::size_t size, ImiByteOrder order) const override;
    //! The elements separated by single blanks; a list cut by maxCount ends
    //! with "  ...". Fails, leaving out unchanged, without elements.
    bool ToText(std::string& out, int maxCount = 0) const override;
    //! Reads the tokens between blanks, commas, tabs and newlines into elements
    //! 0, 1, ... (growing the array; later elements keep their values). Every
    //! token must be one whole number of the element's range, else the parse
    //! fails and the value is unchanged. Fails when the value ends without
    //! elements.
    bool FromText(std::string_view text, int maxCount = 0) override;
    //! ToText with at most 16 elements.
    bool ToDisplayText(std::string& out) const override;

protected:
    CImiVarIntegerArray() : CImiVar(Code) {}
    CImiVarIntegerArray(int count, Element fill);
    CImiVarIntegerArray(const CImiVarIntegerArray&) = default;
    CImiVarIntegerArray& operator=(const CImiVarIntegerArray&) = default;

    ImiValueType GetCompareKindCode() const override;
    //! Stores the parsed tokens from element 0 on; all or nothing.
    bool storeTokens(const std::vector<std::string_view>& tokens);

    std::vector<Element> elements_;
};

} // namespace detail

//! An array of unsigned bytes (value type byte); text in hexadecimal.
class CImiVarByte
    : public detail::CImiVarIntegerArray<std::uint8_t, ImiTypeByte, detail::IntegerNotation::Hex> {
    IMI_DECLARE_VAR(CImiVarByte)

public:
    CImiVarByte() = default;
    CImiVarByte(int count, std::uint8_t fill) : CImiVarIntegerArray(count, fill) {}
    //! count bytes copied from bytes, or count zero bytes when bytes is none.
    CImiVarByte(const void* bytes, int count);

    //! The bytes; none when the value has no elements.
    const std::uint8_t* GetData() const { return elements_.empty() ? nullptr : elements_.data(); }
    //! Resizes to count (none for 0 or less) and copies the bytes, or zero-fills.
    void SetData(const void* bytes, int count);
};

//! An array of bytes of no stated meaning (value type undefined); text in
//! hexadecimal. A text parse overwrites only the existing elements, or takes
//! them all when the value has none.
class CImiVarUndefined
    : public detail::CImiVarIntegerArray<std::uint8_t, ImiTypeUndefined, detail::IntegerNotation::Hex> {
    IMI_DECLARE_VAR(CImiVarUndefined)

public:
    CImiVarUndefined() = default;
    CImiVarUndefined(int count, std::uint8_t fill) : CImiVarIntegerArray(count, fill) {}

    //! The bytes; none when the value has no elements.
    const std::uint8_t* GetData() const { return elements_.empty() ? nullptr : elements_.data(); }
    //! Resizes to count (none for 0 or less) and copies the bytes, or zero-fills.
    void SetData(const void* bytes, int count);

    //! With elements: reads at most as many tokens as there are elements (or
    //! maxCount, when above 0 and smaller) and ignores the rest, never growing
    //! the array. Without elements: takes every token, as CImiVarByte does.
    bool FromText(std::string_view text, int maxCount = 0) override;
};

//! An array of unsigned 16-bit numbers (value type ushort).
class CImiVarShort
    : public detail::CImiVarIntegerArray<std::uint16_t, ImiTypeShort, detail::IntegerNotation::Unsigned> {
    IMI_DECLARE_VAR(CImiVarShort)

public:
    CImiVarShort() = default;
    CImiVarShort(int count, std::uint16_t fill) : CImiVarIntegerArray(count, fill) {}
};

//! An array of unsigned 32-bit numbers (value type ulong).
class CImiVarLong
    : public detail::CImiVarIntegerArray<std::uint32_t, ImiTypeLong, detail::IntegerNotation::Unsigned> {
    IMI_DECLARE_VAR(CImiVarLong)

public:
    CImiVarLong() = default;
    CImiVarLong(int count, std::uint32_t fill) : CImiVarIntegerArray(count, fill) {}
};

//! An array of signed 32-bit numbers (value type slong).
class CImiVarSLong
    : public detail::CImiVarIntegerArray<std::int32_t, ImiTypeSLong, detail::IntegerNotation::Signed> {
    IMI_DECLARE_VAR(CImiVarSLong)

public:
    CImiVarSLong() = default;
    CImiVarSLong(int count, std::int32_t fill) : CImiVarIntegerArray(count, fill) {}
};

} // namespace ZAVEzi
