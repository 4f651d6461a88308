#pragma once

// Value type codes: the raw form of a value and of a registry tag.

#include <cstdint>
#include <string_view>

namespace ZAVEzi {

//! 1 byte, 2 ascii, 3 ushort, 4 ulong, 5 urational, 7 undefined, 9 slong,
//! 10 srational, 11 iptcdate, 12 iptctime, 13 sysdatetime, 15 XMP text,
//! 16 XMP array; 0, 6, 8 and 14 name no valid type.
using ImiValueType = std::uint16_t;

enum : ImiValueType {
    ImiTypeInvalid = 0,
    ImiTypeByte = 1,
    ImiTypeAscii = 2,
    ImiTypeShort = 3,
    ImiTypeLong = 4,
    ImiTypeRational = 5,
    ImiTypeUndefined = 7,
    ImiTypeSLong = 9,
    ImiTypeSRational = 10,
    ImiTypeIptcDate = 11,
    ImiTypeIptcTime = 12,
    ImiTypeSysDateTime = 13,
    ImiTypeXmpText = 15,
    ImiTypeXmpArray = 16,
};

//! Exiv2's type ids, kept as numbers so no Exiv2 header is needed here.
using Exiv2TypeId = std::uint32_t;

//! Size of one raw element; 0 for codes that are not valid.
int GetTypeElementSize(ImiValueType code);
//! True for 1, 2, 3, 4, 5, 7, 9, 10, 11, 12 and 13.
bool IsValidTypeCode(ImiValueType code);
//! The name of codes 0 to 13 ("byte", "invalid6", ...); empty otherwise.
std::string_view GetTypeName(ImiValueType code);
//! The code whose name equals text exactly; false when none does.
bool ParseValueTypeName(std::string_view text, ImiValueType& code);
//! The code for an Exiv2 type id; false for types without one (float, XMP...).
bool ValueTypeFromExiv2(Exiv2TypeId exiv2Type, ImiValueType& code);
//! The Exiv2 type id for a code; false for sysdatetime and the XMP codes.
bool ValueTypeToExiv2(ImiValueType code, Exiv2TypeId& exiv2Type);

//! One value type code, as held by every value.
class CImiVarType {
public:
    constexpr CImiVarType() = default;
    constexpr CImiVarType(ImiValueType code) : code_(code) {}

    constexpr ImiValueType GetCode() const { return code_; }
    int GetElementSize() const { return GetTypeElementSize(code_); }
    bool IsValid() const { return IsValidTypeCode(code_); }
    std::string_view GetName() const { return GetTypeName(code_); }
    constexpr bool operator!=(ImiValueType code) const { return code_ != code; }
    constexpr bool operator==(ImiValueType code) const { return code_ == code; }

private:
    ImiValueType code_ = ImiTypeInvalid;
};

} // namespace ZAVEzi
