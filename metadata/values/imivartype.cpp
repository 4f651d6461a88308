/*
 * Maps value type codes to names and element sizes through a table indexed by code, and to Exiv2
 * type ids through a second table searched row by row. Validity comes from the size table: a code
 * is valid only when its row gives a nonzero size, so 0, 6, 8 and every code from 14 on are
 * invalid. The Exiv2 table still maps 0, 6 and 8, so conversion can succeed for a code that is not
 * valid.
 */
#include "metadata/values/imivartype.h"

#include <array>

namespace ZAVEzi {

namespace {

struct TypeRow {
    std::string_view name;
    int elementSize;
};

// code    name            element size
constexpr std::array<TypeRow, 14> valueTypeNames{{
    /* 0 */ {"invalid0", 0},
    /* 1 */ {"byte", 1},
    /* 2 */ {"ascii", 1},
    /* 3 */ {"ushort", 2},
    /* 4 */ {"ulong", 4},
    /* 5 */ {"urational", 8},
    /* 6 */ {"invalid6", 0},
    /* 7 */ {"undefined", 1},
    /* 8 */ {"invalid8", 0},
    /* 9 */ {"slong", 4},
    /* 10 */ {"srational", 8},
    /* 11 */ {"iptcdate", 8},
    /* 12 */ {"iptctime", 11},
    /* 13 */ {"sysdatetime", 8},
}};

struct Exiv2Row {
    Exiv2TypeId exiv2Type;
    ImiValueType code;
};

// Exiv2 type id   code         (Exiv2 name)
constexpr std::array<Exiv2Row, 13> exiv2TypeMap{{
    {0x1FFFE, 0},  // invalid
    {1, 1},        // Byte
    {2, 2},        // Ascii
    {3, 3},        // Short
    {4, 4},        // Long
    {5, 5},        // Rational
    {6, 6},        // SByte: no value class
    {7, 7},        // Undefined
    {8, 8},        // SShort: no value class
    {9, 9},        // SLong
    {10, 10},      // SRational
    {0x10001, 11}, // Date
    {0x10002, 12}, // Time
}};

} // namespace

int GetTypeElementSize(ImiValueType code)
{
    // Codes past the table, such as 15 and 16 for XMP, get 0 instead of reading beyond the array.
    return code < valueTypeNames.size() ? valueTypeNames[code].elementSize : 0;
}

bool IsValidTypeCode(ImiValueType code)
{
    return GetTypeElementSize(code) != 0;
}

std::string_view GetTypeName(ImiValueType code)
{
    return code < valueTypeNames.size() ? valueTypeNames[code].name : std::string_view();
}

bool ParseValueTypeName(std::string_view text, ImiValueType& code)
{
    for (std::size_t i = 0; i < valueTypeNames.size(); ++i) {
        if (valueTypeNames[i].name == text) {
            // The placeholder names parse as well: "invalid6" yields 6.
            code = static_cast<ImiValueType>(i);
            return true;
        }
    }
    return false;
}

bool ValueTypeFromExiv2(Exiv2TypeId exiv2Type, ImiValueType& code)
{
    // The first matching row wins; an id with no row, such as a float type, leaves code unchanged
    // and returns false.
    for (const Exiv2Row& row : exiv2TypeMap) {
        if (row.exiv2Type == exiv2Type) {
            code = row.code;
            return true;
        }
    }
    return false;
}

bool ValueTypeToExiv2(ImiValueType code, Exiv2TypeId& exiv2Type)
{
    for (const Exiv2Row& row : exiv2TypeMap) {
        // Code 13 has no row and yields false, while code 0 yields 0x1FFFE.
        if (row.code == code) {
            exiv2Type = row.exiv2Type;
            return true;
        }
    }
    return false;
}

} // namespace ZAVEzi
