/*
 * Checks the rational records CImiURational and CImiSRational, and the arrays CImiVarRational and
 * CImiVarSRational that hold them. A record can reduce itself and convert to double and float. It
 * can be built from a float, or through DoubleToRational from a double rounded to a fixed number
 * of decimals. A failing conversion leaves the record as it was. The arrays print reduced
 * fractions, with "<infinite>" for a zero denominator, and parse the same form back. Raw form
 * stores each element as a four-byte numerator followed by a four-byte denominator.
 */
#include "metadata/values/imivarrational.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using namespace ZAVEzi;

namespace {

// Builds an unsigned record from numerator n and denominator d, which keeps the tables below
// short.
CImiURational u(std::uint32_t n, std::uint32_t d)
{
    return {n, d};
}

// Builds a signed record from numerator n and denominator d.
CImiSRational s(std::int32_t n, std::int32_t d)
{
    return {n, d};
}

} // namespace

TEST(ARationalValue, hasItsOwnClassRecordAndTypeCode)
{
    CImiAutoRef<CImiVarRational> unsignedValue;
    unsignedValue.CreateInstance();
    CImiAutoRef<CImiVarSRational> signedValue;
    signedValue.CreateInstance();
    EXPECT_STREQ(unsignedValue->GetClassInfo().name, "ZAVEzi::CImiVarRational");
    EXPECT_STREQ(signedValue->GetClassInfo().name, "ZAVEzi::CImiVarSRational");
    EXPECT_EQ(unsignedValue->GetType().GetCode(), ImiTypeRational);
    EXPECT_EQ(signedValue->GetType().GetCode(), ImiTypeSRational);
    EXPECT_EQ(CImiVarSRational(2, s(0, 1)).GetType().GetCode(), ImiTypeSRational);
    // Each rational element takes 8 bytes, so two elements give 16.
    EXPECT_EQ(CImiVarRational(2, u(0, 1)).GetByteSize(), 16u);
    EXPECT_EQ(CImiVarRational(-1, u(0, 1)).GetCount(), 0);
    // A default record is 0/1, not 0/0.
    EXPECT_EQ(CImiURational{}, u(0, 1));
    EXPECT_FALSE(unsignedValue->IsValid());
    std::int64_t n = 0;
    // Rational elements have no integer form, so GetInt fails even for 1/1.
    EXPECT_FALSE(CImiVarRational(1, u(1, 1)).GetInt(n, 0));
}

TEST(ARationalRecord, reducesKeepingTheSignWithItsNumber)
{
    struct Case {
        CImiSRational in, out;
    };
    // Reduce divides both parts by their greatest common divisor and keeps each part's own sign,
    // so 4/-8 becomes 1/-2. A zero denominator leaves the record alone, and 0/7 becomes 0/1. The
    // INT32_MIN cases reduce without overflow: INT32_MIN/INT32_MIN becomes -1/-1.
    const Case cases[] = {
        {s(6, 4), s(3, 2)},       {s(0, 7), s(0, 1)},   {s(-2, 6), s(-1, 3)},
        {s(4, -8), s(1, -2)},     {s(5, 0), s(5, 0)},   {s(INT32_MIN, 2), s(INT32_MIN / 2, 1)},
        {s(INT32_MIN, INT32_MIN), s(-1, -1)},
    };
    for (const Case& c : cases) {
        CImiSRational r = c.in;
        r.Reduce();
        EXPECT_EQ(r, c.out) << c.in.numerator << "/" << c.in.denominator;
    }
    // The unsigned record also reduces parts above INT32_MAX: 4000000000/2000000000 gives 2/1.
    CImiURational r = u(4000000000u, 2000000000u);
    r.Reduce();
    EXPECT_EQ(r, u(2, 1));
}

TEST(ARationalRecord, convertsToFloatingPoint)
{
    // A zero denominator gives infinity with the numerator's sign, except 0/0, which gives 0.
    EXPECT_EQ(u(0, 0).ToDouble(), 0.0);
    EXPECT_EQ(u(5, 0).ToDouble(), std::numeric_limits<double>::infinity());
    EXPECT_EQ(s(-5, 0).ToDouble(), -std::numeric_limits<double>::infinity());
    // The full unsigned numerator takes part in the division, so 4294967295/2 gives 2147483647.5.
    EXPECT_DOUBLE_EQ(u(4294967295u, 2).ToDouble(), 2147483647.5);
    EXPECT_DOUBLE_EQ(s(1, -4).ToDouble(), -0.25);
    EXPECT_FLOAT_EQ(u(1, 3).ToFloat(), 1.0f / 3);
}

TEST(ARationalRecord, convertsFromFloatWithinRangeOrFails)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float x;
        bool ok;
        CImiURational out;
    };
    // FromFloat keeps at most nine decimals, rounds, and reduces. 0.00123456789 rounds to
    // 1234568/1000000000, which reduces to 154321/125000000, and 1e-12 rounds to 0/1. The same
    // rounding turns the float nearest 0.1 into exactly 1/10. For the unsigned record, negative
    // zero gives 0/1, while negatives, values from 2^32 up, infinities and NaN fail.
    const Case unsignedCases[] = {
        {0.5f, true, u(1, 2)},
        {2.25f, true, u(9, 4)},
        {7.0f, true, u(7, 1)},
        {0.1f, true, u(1, 10)},
        {0.0f, true, u(0, 1)},
        {-0.0f, true, u(0, 1)},
        // Nine decimals at most: rounded, not overflowed.
        {0.00123456789f, true, u(154321, 125000000)},
        {1e-12f, true, u(0, 1)},
        {4294967040.0f, true, u(4294967040u, 1)}, // the largest float below 2^32
        {4294967296.0f, false, {}},
        {1e20f, false, {}},
        {-0.5f, false, {}},
        {-28.0f, false, {}},
        {inf, false, {}},
        {-inf, false, {}},
        {nan, false, {}},
    };
    for (const Case& c : unsignedCases) {
        // r starts at 77/7 so a failed conversion can be seen leaving it unchanged.
        CImiURational r = u(77, 7);
        EXPECT_EQ(r.FromFloat(c.x), c.ok) << c.x;
        const CImiURational expected = c.ok ? c.out : u(77, 7);
        EXPECT_EQ(r, expected) << c.x << " gave " << r.numerator << "/" << r.denominator;
    }

    struct SignedCase {
        float x;
        bool ok;
        CImiSRational out;
    };
    // The signed record needs a magnitude below 2^31. 2147483520, the largest float below 2^31, is
    // accepted, while both 2147483648 and -2147483648 fail, so INT32_MIN cannot be reached from a
    // float.
    const SignedCase signedCases[] = {
        {-0.5f, true, s(-1, 2)},
        {-6.97f, true, s(-697, 100)},
        {2.97f, true, s(297, 100)},
        {-0.00123456789f, true, s(-154321, 125000000)},
        {2147483520.0f, true, s(2147483520, 1)},
        {2147483648.0f, false, {}},
        {-2147483648.0f, false, {}},
        {inf, false, {}},
        {nan, false, {}},
    };
    for (const SignedCase& c : signedCases) {
        CImiSRational r = s(77, 7);
        EXPECT_EQ(r.FromFloat(c.x), c.ok) << c.x;
        const CImiSRational expected = c.ok ? c.out : s(77, 7);
        EXPECT_EQ(r, expected) << c.x << " gave " << r.numerator << "/" << r.denominator;
    }
}

TEST(DoubleToRationalHelper, roundsToFixedDecimalsOrFails)
{
    // The aperture derived from f/0.95 is 2 log2(0.95), a negative number.
    const double apertureOfF095 = 2 * std::log2(0.95);
    const double apertureOfF28 = 2 * std::log2(2.8);
    struct Case {
        double value;
        int decimals;
        bool ok;
        CImiURational out;
    };
    // DoubleToRational scales by ten to the power of decimals, rounds, and does not reduce.
    // 12.3456 at 3 decimals gives 12346/1000, and 2 log2(2.8), about 2.97, gives 30/10 at one
    // decimal. Decimals are clamped to 0 through 9, so -2 acts as 0 and 12 as 9. It fails on
    // negative, infinite or NaN input, and when the scaled value exceeds 4294967295, such as 5.0
    // at 9 decimals.
    const Case cases[] = {
        {12.3456, 3, true, u(12346, 1000)},
        {0.0125, 2, true, u(1, 100)},
        {2.5, 0, true, u(2, 1)},  // an exact half rounds down
        {2.51, 0, true, u(3, 1)},
        {apertureOfF28, 1, true, u(30, 10)},
        {0.00123456789, 9, true, u(1234568, 1000000000)},
        {0.00123456789, 12, true, u(1234568, 1000000000)}, // decimals capped at nine
        {5.0, -2, true, u(5, 1)},
        {4294967295.0, 0, true, u(4294967295u, 1)},
        {4294967296.0, 0, false, {}},
        {5.0, 9, false, {}}, // 5e9 does not fit
        {apertureOfF095, 1, false, {}},
        {-0.01, 2, false, {}},
        {std::numeric_limits<double>::infinity(), 1, false, {}},
        {std::numeric_limits<double>::quiet_NaN(), 1, false, {}},
        {1e300, 0, false, {}},
    };
    for (const Case& c : cases) {
        CImiURational r = u(77, 7);
        EXPECT_EQ(DoubleToRational(c.value, c.decimals, r), c.ok) << c.value << " " << c.decimals;
        const CImiURational expected = c.ok ? c.out : u(77, 7);
        EXPECT_EQ(r, expected) << c.value << " gave " << r.numerator << "/" << r.denominator;
    }
}

TEST(ARationalValue, printsReducedFractionsAndInfinite)
{
    // SetAt stores the record as given and ToText reduces only while printing, so element 0 is
    // still 10/20 afterwards.
    CImiVarRational value(2, u(0, 1));
    value.SetAt(u(10, 20), 0);
    value.SetAt(u(1, 0), 1);
    std::string text;
    ASSERT_TRUE(value.ToText(text));
    EXPECT_EQ(text, "1/2 <infinite>");
    EXPECT_EQ(value.GetAt(0), u(10, 20));
    ASSERT_TRUE(value.ToText(text, 1));
    EXPECT_EQ(text, "1/2  ...");

    CImiVarSRational negative(1, s(-2, 6));
    ASSERT_TRUE(negative.ToText(text));
    EXPECT_EQ(text, "-1/3");
    // Printing keeps the sign where Reduce leaves it, so 4/-8 prints as 1/-2.
    negative.SetAt(s(4, -8), 0);
    ASSERT_TRUE(negative.ToText(text));
    EXPECT_EQ(text, "1/-2");

    CImiVarRational many(17, u(3, 1));
    ASSERT_TRUE(many.ToDisplayText(text));
    // ToDisplayText cuts the seventeen elements after sixteen, so the text ends with the last
    // printed 3/1 and the dots marker.
    EXPECT_EQ(text.substr(text.size() - 8), "3/1  ...");

    std::string untouched = "keep";
    // An empty array cannot be printed, and the string keeps its old contents.
    EXPECT_FALSE(CImiVarRational().ToText(untouched));
    EXPECT_EQ(untouched, "keep");
}

TEST(ARationalValue, readsWhatItPrintsIncludingInfinite)
{
    CImiVarRational value(3, u(0, 1));
    value.SetAt(u(1, 2), 0);
    value.SetAt(u(7, 0), 1);
    value.SetAt(u(4294967295u, 3), 2);
    std::string text;
    ASSERT_TRUE(value.ToText(text));
    // 4294967295/3 reduces to 1431655765/1 when printed.
    EXPECT_EQ(text, "1/2 <infinite> 1431655765/1");

    CImiVarRational back;
    ASSERT_TRUE(back.FromText(text));
    ASSERT_EQ(back.GetCount(), 3); // nothing dropped after "<infinite>"
    EXPECT_EQ(back.GetAt(0), u(1, 2));
    // "<infinite>" parses back as 0/0 rather than the original 7/0, but it prints the same, so the
    // second ToText matches the first.
    EXPECT_EQ(back.GetAt(1), u(0, 0));
    EXPECT_EQ(back.GetAt(2), u(1431655765, 1));
    std::string again;
    ASSERT_TRUE(back.ToText(again));
    EXPECT_EQ(again, text);
}

TEST(ARationalValue, parsesWholeFractionTokensOrChangesNothing)
{
    struct Case {
        const char* text;
        bool ok;
        std::vector<CImiURational> elements; // from a value holding 9/9, 8/8
    };
    // Each case starts from two elements, 9/9 and 8/8. Parsing overwrites only the leading
    // elements, grows the array when more tokens come, and changes nothing if any token is bad. A
    // token must be decimal numerator/denominator or exactly the lower-case "<infinite>". Leading
    // zeros are accepted ("08/010" gives 8/10), hexadecimal and signs are not, and empty text
    // succeeds on a filled value.
    const Case unsignedCases[] = {
        {"1/2", true, {u(1, 2), u(8, 8)}},
        {"10/20, 3/4\t5/6", true, {u(10, 20), u(3, 4), u(5, 6)}},
        {"<infinite> 1/3", true, {u(0, 0), u(1, 3)}},
        {"08/010", true, {u(8, 10), u(8, 8)}},
        {"4294967295/1", true, {u(4294967295u, 1), u(8, 8)}},
        {"", true, {u(9, 9), u(8, 8)}},
        {"1/2 3", false, {u(9, 9), u(8, 8)}},
        {"3", false, {u(9, 9), u(8, 8)}},
        {"4294967296/1", false, {u(9, 9), u(8, 8)}},
        {"-1/2", false, {u(9, 9), u(8, 8)}},
        {"1/2x", false, {u(9, 9), u(8, 8)}},
        {"1//2", false, {u(9, 9), u(8, 8)}},
        {"/2", false, {u(9, 9), u(8, 8)}},
        {"0x1/2", false, {u(9, 9), u(8, 8)}},
        {"<INFINITE>", false, {u(9, 9), u(8, 8)}},
    };
    for (const Case& c : unsignedCases) {
        CImiVarRational value(2, u(0, 1));
        value.SetAt(u(9, 9), 0);
        value.SetAt(u(8, 8), 1);
        EXPECT_EQ(value.FromText(c.text), c.ok) << c.text;
        EXPECT_EQ(value.GetElements(), c.elements) << c.text;
    }

    CImiVarSRational signedValue;
    // The signed array accepts a minus on either part, from INT32_MIN to INT32_MAX, and stores
    // 4/-8 unreduced. 2147483648 is out of range, a lone number is no fraction, and empty text
    // fails on an empty value.
    ASSERT_TRUE(signedValue.FromText("-2147483648/2147483647 4/-8"));
    EXPECT_EQ(signedValue.GetElements(), (std::vector<CImiSRational>{s(INT32_MIN, INT32_MAX), s(4, -8)}));
    EXPECT_FALSE(signedValue.FromText("2147483648/1"));
    EXPECT_FALSE(CImiVarSRational().FromText("5"));
    EXPECT_FALSE(CImiVarRational().FromText(""));
}

TEST(ARationalValue, readsAndWritesRawRecordsInBothByteOrders)
{
    // Read big-endian, the sixteen bytes are two records: 1/3 and 0xFFFFFFFE/4, which is -2/4 when
    // read as signed.
    const unsigned char big[] = {0, 0, 0, 1, 0, 0, 0, 3, 0xFF, 0xFF, 0xFF, 0xFE, 0, 0, 0, 4};
    CImiVarRational value;
    ASSERT_TRUE(value.ReadRaw(big, sizeof big, 2, ImiBigEndian));
    EXPECT_EQ(value.GetAt(0), u(1, 3));
    EXPECT_EQ(value.GetAt(1), u(0xFFFFFFFE, 4)); // stored as read, not reduced
    CImiVarSRational signedValue;
    ASSERT_TRUE(signedValue.ReadRaw(big, sizeof big, 2, ImiBigEndian));
    EXPECT_EQ(signedValue.GetAt(1), s(-2, 4));
    // Little-endian reverses each four-byte part, so 00 00 00 01 reads as 0x01000000.
    ASSERT_TRUE(signedValue.ReadRaw(big, sizeof big, 1, ImiLittleEndian));
    EXPECT_EQ(signedValue.GetAt(0), s(0x01000000, 0x03000000));

    unsigned char written[16] = {};
    ASSERT_TRUE(value.WriteRaw(written, sizeof written, ImiBigEndian));
    EXPECT_EQ(0, std::memcmp(written, big, sizeof big));
    ASSERT_TRUE(value.WriteRaw(written, sizeof written, ImiLittleEndian));
    // Little-endian writing puts the low byte first, so numerator 1 lands at offset 0 and
    // denominator 3 at offset 4.
    EXPECT_EQ(written[0], 1);
    EXPECT_EQ(written[4], 3);

    // Each bad read or write below fails and leaves both elements in place. GetAt past the end
    // returns 0/1, and SetAt past the end fails.
    EXPECT_FALSE(value.ReadRaw(big, 15, 2, ImiBigEndian));
    EXPECT_FALSE(value.ReadRaw(nullptr, 16, 1, ImiBigEndian));
    EXPECT_FALSE(value.ReadRaw(big, 16, -1, ImiBigEndian));
    EXPECT_FALSE(value.ReadRaw(big, SIZE_MAX, std::numeric_limits<long>::max(), ImiBigEndian));
    EXPECT_FALSE(value.WriteRaw(written, 15, ImiBigEndian));
    EXPECT_EQ(value.GetCount(), 2);
    EXPECT_EQ(value.GetAt(7), u(0, 1));
    EXPECT_FALSE(value.SetAt(u(1, 1), 2));
}
