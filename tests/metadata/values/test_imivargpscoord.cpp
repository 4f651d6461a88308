/*
 * Unit tests for the GPS coordinate value, which holds degrees, minutes and seconds as three
 * unsigned rationals. They cover reading and writing raw records in either byte order, printing
 * and parsing text in degree, minute and second form, range checks in the setters, and ordering by
 * the position in degrees. Helpers build rationals, list the stored elements and encode records
 * big-endian, so most checks compare element vectors or strings. Failing calls are checked to
 * leave the previous elements or output untouched.
 */
#include "metadata/values/imivargpscoord.h"
#include "metadata/values/imivarinteger.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using namespace ZAVEzi;

namespace {

CImiURational u(std::uint32_t n, std::uint32_t d)
{
    return {n, d};
}

std::vector<CImiURational> elementsOf(const CImiVarExifGpsCoord& value)
{
    std::vector<CImiURational> elements;
    // Reads through GetAt up to GetCount, so a value holding any number of records is listed
    // exactly as stored.
    for (int i = 0; i < value.GetCount(); ++i)
        elements.push_back(value.GetAt(i));
    return elements;
}

// Big-endian raw form of the records.
std::vector<unsigned char> rawOf(const std::vector<CImiURational>& records)
{
    // Eight bytes per record: the numerator in the first four and the denominator in the next
    // four, both big-endian.
    std::vector<unsigned char> bytes(records.size() * 8);
    for (std::size_t i = 0; i < records.size(); ++i) {
        WriteDword(&bytes[8 * i], records[i].numerator, ImiBigEndian);
        WriteDword(&bytes[8 * i + 4], records[i].denominator, ImiBigEndian);
    }
    return bytes;
}

} // namespace

TEST(AGpsCoordinate, isItsOwnClassWithTheRationalTypeCode)
{
    CImiAutoRef<CImiVarExifGpsCoord> value;
    // CreateInstance makes a default value, which has no elements and is not valid.
    value.CreateInstance();
    EXPECT_STREQ(value->GetClassInfo().name, "ZAVEzi::CImiVarExifGpsCoord");
    // The parent is CImiVar itself, not another rational class.
    EXPECT_EQ(CImiVarExifGpsCoord::classInfo.parent, &CImiVar::classInfo);
    EXPECT_EQ(value->GetType().GetCode(), ImiTypeRational);
    EXPECT_EQ(CImiVarExifGpsCoord(u(1, 1), u(2, 1), u(3, 1)).GetType().GetCode(), ImiTypeRational);
    EXPECT_FALSE(value->IsValid());
    EXPECT_EQ(value->GetCount(), 0);
    EXPECT_TRUE(CImiVarExifGpsCoord(u(1, 1), u(2, 1), u(3, 1)).IsValid());
    std::int64_t n = 0;
    EXPECT_FALSE(CImiVarExifGpsCoord(u(1, 1), u(2, 1), u(3, 1)).GetInt(n, 0));
}

TEST(AGpsCoordinate, readsRawRecordsReducedWhateverTheirCount)
{
    const auto raw = rawOf({u(520, 10), u(30, 1), u(0, 1)});
    CImiVarExifGpsCoord value;
    // Records are reduced on reading: 520/10 is stored as 52/1.
    ASSERT_TRUE(value.ReadRaw(raw.data(), raw.size(), 3, ImiBigEndian));
    EXPECT_EQ(elementsOf(value), (std::vector<CImiURational>{u(52, 1), u(30, 1), u(0, 1)}));

    std::vector<unsigned char> written(value.GetByteSize());
    ASSERT_TRUE(value.WriteRaw(written.data(), written.size(), ImiBigEndian));
    EXPECT_EQ(written, rawOf({u(52, 1), u(30, 1), u(0, 1)}));
    // Little-endian output puts the low byte of the numerator first, so byte 0 is 52.
    ASSERT_TRUE(value.WriteRaw(written.data(), written.size(), ImiLittleEndian));
    EXPECT_EQ(written[0], 52);

    // A two-record read succeeds but leaves an incomplete, invalid coordinate.
    ASSERT_TRUE(value.ReadRaw(raw.data(), raw.size(), 2, ImiBigEndian));
    EXPECT_FALSE(value.IsValid());
    // A buffer one byte short, a negative count, null data and a 15-byte output buffer all fail,
    // and the count stays at 2 from the last good read.
    EXPECT_FALSE(value.ReadRaw(raw.data(), raw.size() - 1, 3, ImiBigEndian));
    EXPECT_FALSE(value.ReadRaw(raw.data(), raw.size(), -3, ImiBigEndian));
    EXPECT_FALSE(value.ReadRaw(nullptr, raw.size(), 1, ImiBigEndian));
    EXPECT_FALSE(value.WriteRaw(written.data(), 15, ImiBigEndian));
    EXPECT_EQ(value.GetCount(), 2);
}

TEST(AGpsCoordinate, printsDegreesMinutesAndSecondsWithDecimalsWhereNeeded)
{
    struct Case {
        std::vector<CImiURational> elements;
        const char* text;
    };
    // As these cases show, whole parts print without decimals and fractional parts with six; zero
    // seconds are left out, and the minutes then get decimals. For example 61/2 minutes prints as
    // 30.500000', and 104/2 degrees reduces to 52°.
    const Case cases[] = {
        {{u(52, 1), u(30, 1), u(1234, 100)}, "52° 30' 12.340000\""},
        {{u(52, 1), u(3012, 100), u(0, 1)}, "52° 30.120000'"},
        {{u(5234567, 100000), u(0, 1), u(0, 1)}, "52.345670° 0.000000'"},
        {{u(52, 1), u(61, 2), u(15, 1)}, "52° 30.500000' 15.000000\""},
        {{u(105, 2), u(30, 1), u(1, 1)}, "52.500000° 30' 1.000000\""},
        {{u(0, 0), u(0, 0), u(0, 0)}, "0° 0.000000'"},
        {{u(104, 2), u(30, 1), u(0, 1)}, "52° 30.000000'"},
    };
    for (const Case& c : cases) {
        CImiVarExifGpsCoord value(c.elements[0], c.elements[1], c.elements[2]);
        std::string text;
        ASSERT_TRUE(value.ToText(text)) << c.text;
        EXPECT_EQ(text, c.text);
        std::string display;
        ASSERT_TRUE(value.ToDisplayText(display));
        EXPECT_EQ(display, text);

        // What is printed reads back to the same position.
        CImiVarExifGpsCoord back;
        ASSERT_TRUE(back.FromText(text)) << text;
        EXPECT_EQ(back.Compare(value), 0) << text;
        std::string again;
        ASSERT_TRUE(back.ToText(again));
        EXPECT_EQ(again, text);
    }
}

TEST(AGpsCoordinate, hasNoTextOrDegreesWhenIncomplete)
{
    struct Case {
        int count;
        std::vector<CImiURational> elements;
    };
    // A count other than three, or a zero denominator in the degrees or seconds, gives no text and
    // no degrees.
    const Case cases[] = {
        {0, {}},
        {2, {u(52, 1), u(30, 1)}},
        {4, {u(52, 1), u(30, 1), u(0, 1), u(1, 1)}},
        {3, {u(52, 0), u(30, 1), u(0, 1)}},
        {3, {u(52, 1), u(30, 1), u(7, 0)}},
    };
    for (const Case& c : cases) {
        CImiVarExifGpsCoord value;
        auto raw = rawOf(c.elements);
        raw.push_back(0); // a buffer even for no records
        ASSERT_TRUE(value.ReadRaw(raw.data(), raw.size(), c.count, ImiBigEndian));
        std::string text = "keep";
        EXPECT_FALSE(value.ToText(text)) << c.count;
        EXPECT_EQ(text, "keep");
        // A failure must leave both outputs as they were: the string stays "keep" and the degrees
        // stay -1.
        double degrees = -1;
        EXPECT_FALSE(value.ToDegrees(degrees));
        EXPECT_EQ(degrees, -1);
    }
}

TEST(AGpsCoordinate, parsesOneTwoOrThreeNumbers)
{
    struct Case {
        const char* text;
        bool ok;
        std::vector<CImiURational> elements; // from 1/1, 2/1, 3/1 when failing
    };
    const std::vector<CImiURational> kept{u(1, 1), u(2, 1), u(3, 1)};
    // Fractions carry down in thousandths, so 48.5 gives 48 and 30000/1000. Degrees stay exact, as
    // 5234567/100000, and 52.1234567891 keeps seven decimals. Trailing text and a fourth number
    // are ignored. Over 180 degrees, over 60 minutes, negatives, exponents, nan, inf and
    // overflowing digits fail.
    const Case cases[] = {
        {"48.5", true, {u(48, 1), u(30000, 1000), u(0, 1)}},
        {"48 30.5", true, {u(48, 1), u(30500, 1000), u(0, 1)}},
        {"48 30 15.25", true, {u(48, 1), u(30, 1), u(15250, 1000)}},
        {"48° 30' 15.25\"", true, {u(48, 1), u(30, 1), u(15250, 1000)}},
        {"48\xB0 30' 15.25\"", true, {u(48, 1), u(30, 1), u(15250, 1000)}},
        {"48 30 N", true, {u(48, 1), u(30000, 1000), u(0, 1)}},
        {"48 30 15 16", true, {u(48, 1), u(30, 1), u(15000, 1000)}},
        {"52.34567 0", true, {u(5234567, 100000), u(0, 1000), u(0, 1)}},
        {"48 30.5 15", true, {u(48, 1), u(305, 10), u(15000, 1000)}},
        {"180", true, {u(180, 1), u(0, 1000), u(0, 1)}},
        {"10 60 60", true, {u(10, 1), u(60, 1), u(60000, 1000)}},
        {"52.1234567891 0", true, {u(521234568, 10000000), u(0, 1000), u(0, 1)}},
        {"181", false, kept},
        {"180.5 0", false, kept},
        {"10 60.001", false, kept},
        {"10 20 -5", false, kept},
        {"-10", false, kept},
        {"10 -0.5", false, kept},
        {"N 48", false, kept},
        {"", false, kept},
        {"12abc", false, kept},
        {"1.2.3", false, kept},
        {"-", false, kept},
        {".", false, kept},
        {"1e3", false, kept},
        {"nan", false, kept},
        {"inf", false, kept},
        {"9999999999999", false, kept},
    };
    for (const Case& c : cases) {
        // Seeded with 1/1, 2/1 and 3/1 so that failures can be seen to keep them.
        CImiVarExifGpsCoord value(u(1, 1), u(2, 1), u(3, 1));
        EXPECT_EQ(value.FromText(c.text), c.ok) << c.text;
        EXPECT_EQ(elementsOf(value), c.elements) << c.text;
    }
}

TEST(AGpsCoordinate, readsBackFractionalDegreesExactly)
{
    // Degrees written as 5234567/100000 used to print as 5234567°.
    CImiVarExifGpsCoord value(u(5234567, 100000), u(0, 1), u(0, 1));
    std::string text;
    ASSERT_TRUE(value.ToText(text));
    EXPECT_EQ(text, "52.345670° 0.000000'");
    CImiVarExifGpsCoord back;
    ASSERT_TRUE(back.FromText(text));
    double degrees = 0;
    ASSERT_TRUE(back.ToDegrees(degrees));
    EXPECT_DOUBLE_EQ(degrees, 52.34567);
}

TEST(AGpsCoordinate, checksItsSettersLimits)
{
    CImiVarExifGpsCoord value;
    // The limits themselves, 180 degrees and 60 minutes and seconds, are accepted; each rejected
    // call after this must leave these elements.
    EXPECT_TRUE(value.SetDms(180, 60, 60));
    EXPECT_FALSE(value.SetDms(181, 0, 0));
    EXPECT_FALSE(value.SetDms(10, 61, 0));
    EXPECT_FALSE(value.SetDms(10, 0, 60.0001));
    EXPECT_FALSE(value.SetDms(10, 0, -0.1));
    EXPECT_FALSE(value.SetDms(10, 0, std::numeric_limits<double>::quiet_NaN()));
    EXPECT_FALSE(value.SetDm(10, std::numeric_limits<double>::infinity()));
    EXPECT_FALSE(value.SetDegrees(std::numeric_limits<double>::quiet_NaN()));
    EXPECT_FALSE(value.SetDegrees(-0.5));
    EXPECT_EQ(elementsOf(value), (std::vector<CImiURational>{u(180, 1), u(60, 1), u(60000, 1000)}));
    // 10.25 degrees becomes 10 degrees and a quarter degree as minutes: 15000/1000.
    EXPECT_TRUE(value.SetDegrees(10.25));
    EXPECT_EQ(elementsOf(value), (std::vector<CImiURational>{u(10, 1), u(15000, 1000), u(0, 1)}));
    EXPECT_TRUE(value.SetAt(u(7, 1), 2));
    // Index 3 is past the three elements, so SetAt fails and GetAt returns 0/1 there.
    EXPECT_FALSE(value.SetAt(u(7, 1), 3));
    EXPECT_EQ(value.GetAt(3), u(0, 1));
}

TEST(AGpsCoordinate, comparesByDegreesAndPutsIncompleteValuesFirst)
{
    const CImiVarExifGpsCoord tenAndAHalf(u(10, 1), u(30000, 1000), u(0, 1));
    CImiVarExifGpsCoord tenThirty;
    ASSERT_TRUE(tenThirty.FromText("10° 30'"));
    // 30/1 minutes and the parsed 30000/1000 minutes give the same position, so they compare
    // equal.
    EXPECT_EQ(tenAndAHalf.Compare(tenThirty), 0);

    const CImiVarExifGpsCoord eleven(u(11, 1), u(0, 1), u(0, 1));
    EXPECT_EQ(tenAndAHalf.Compare(eleven), -1);
    EXPECT_EQ(eleven.Compare(tenAndAHalf), 1);

    const CImiVarExifGpsCoord empty;
    const CImiVarExifGpsCoord broken(u(1, 0), u(0, 1), u(0, 1));
    // Incomplete values sort first: an empty value and one with a zero denominator both come
    // before eleven degrees and compare equal to each other.
    EXPECT_EQ(empty.Compare(eleven), -1);
    EXPECT_EQ(eleven.Compare(empty), 1);
    EXPECT_EQ(broken.Compare(eleven), -1);
    EXPECT_EQ(empty.Compare(broken), 0);

    // Never equal to a value of another class, and ordered consistently.
    const CImiVarLong ten(1, 10);
    EXPECT_NE(eleven.Compare(ten), 0);
    EXPECT_EQ(eleven.Compare(ten), -ten.Compare(eleven));
}
