/*
 * Checks how value-type codes map to and from Exiv2 type ids, how type names are parsed, and which
 * codes are valid with what element sizes, each by calling the free functions with literal codes.
 */
#include "metadata/values/imivartype.h"

#include <gtest/gtest.h>

using namespace ZAVEzi;

TEST(AValueType, mapsExiv2TypesBothWays)
{
    ImiValueType code = 99;
    EXPECT_TRUE(ValueTypeFromExiv2(0x10001, code));
    EXPECT_EQ(code, 11);
    EXPECT_TRUE(ValueTypeFromExiv2(0x10002, code));
    EXPECT_EQ(code, 12);
    EXPECT_TRUE(ValueTypeFromExiv2(6, code));
    EXPECT_EQ(code, 6);
    // Reset to the sentinel, so an unchanged value after the refused lookup shows it wrote nothing
    // to the output.
    code = 99;
    EXPECT_FALSE(ValueTypeFromExiv2(11, code)); // Exiv2's float has no code
    EXPECT_EQ(code, 99);

    Exiv2TypeId exiv2Type = 0;
    EXPECT_TRUE(ValueTypeToExiv2(11, exiv2Type));
    EXPECT_EQ(exiv2Type, 0x10001u);
    // Code 0 still maps to an Exiv2 id, though the next test counts it invalid.
    EXPECT_TRUE(ValueTypeToExiv2(0, exiv2Type));
    EXPECT_EQ(exiv2Type, 0x1FFFEu);
    for (ImiValueType none : {13, 15, 16})
        EXPECT_FALSE(ValueTypeToExiv2(none, exiv2Type)) << none;
}

TEST(AValueType, parsesNamesExactly)
{
    ImiValueType code = 0;
    EXPECT_TRUE(ParseValueTypeName("ulong", code));
    EXPECT_EQ(code, 4);
    // Parsing is case-sensitive, so only the lower-case spelling matches.
    EXPECT_FALSE(ParseValueTypeName("ULONG", code));
    // A name for an invalid code still parses, giving 6, which IsValidTypeCode rejects.
    EXPECT_TRUE(ParseValueTypeName("invalid6", code));
    EXPECT_EQ(code, 6);
    EXPECT_EQ(CImiVarType(ImiTypeSysDateTime).GetName(), "sysdatetime");
}

TEST(AValueType, knowsValidCodesAndElementSizes)
{
    for (ImiValueType invalid : {0, 6, 8, 14, 15, 16, 255})
        EXPECT_FALSE(IsValidTypeCode(invalid)) << invalid;
    for (ImiValueType valid : {1, 2, 3, 4, 5, 7, 9, 10, 11, 12, 13})
        EXPECT_TRUE(IsValidTypeCode(valid)) << valid;
    EXPECT_EQ(GetTypeElementSize(12), 11);
    EXPECT_EQ(GetTypeElementSize(5), 8);
    // Code 16 gives a size of 0 instead of failing.
    EXPECT_EQ(GetTypeElementSize(16), 0);
}
