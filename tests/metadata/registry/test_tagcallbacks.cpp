// The text callbacks of the photographic EXIF tags.

#include "metadata/registry/tagcallbacks.h"

#include "metadata/values/imivarinteger.h"
#include "metadata/values/imivarrational.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

using namespace ZAVEzi;

namespace {

// Builds an unsigned rational with one element per pair, zero-filled first and then set by index;
// the returned pointer is adopted by the CImiVarRef.
CImiVarRef Rational(std::initializer_list<std::pair<std::uint32_t, std::uint32_t>> elements)
{
    auto* value = new CImiVarRational(static_cast<int>(elements.size()), CImiURational{});
    int i = 0;
    for (auto [n, d] : elements)
        value->SetAt({n, d}, i++);
    return value;
}

// One-element signed rational, used where a callback must refuse the signed class or needs a
// negative APEX value.
CImiVarRef SRational(std::int32_t n, std::int32_t d)
{
    return new CImiVarSRational(1, CImiSRational{n, d});
}

CImiVarRef Undefined(std::vector<std::uint8_t> bytes)
{
    auto* value = new CImiVarUndefined();
    value->SetData(bytes.data(), static_cast<int>(bytes.size()));
    return value;
}

// Byte-class counterpart of Undefined, for callbacks that accept only one of the two classes.
CImiVarRef Bytes(std::vector<std::uint8_t> bytes)
{
    return new CImiVarByte(bytes.data(), static_cast<int>(bytes.size()));
}

using Formatter = bool (*)(const CImiVarRef&, std::string&);

// The text a formatter gives, or "(fails)" when it fails; a failure must
// leave the text untouched.
std::string Shown(Formatter format, const CImiVarRef& value)
{
    std::string out = "(fails)";
    // A formatter that fails after writing part of its text trips this expectation, so every test
    // that goes through Shown also checks the untouched-text rule.
    if (!format(value, out)) {
        EXPECT_EQ(out, "(fails)");
    }
    return out;
}

// The records as stored, not reduced ("250/100").
std::string RationalText(const CImiVarRef& value)
{
    std::string out;
    // The cast relies on the caller passing an unsigned rational; it is only used on such slots.
    for (const CImiURational& r : static_cast<const CImiVarRational&>(*value).GetElements())
        out += (out.empty() ? "" : " ") + std::to_string(r.numerator) + "/" + std::to_string(r.denominator);
    return out;
}

} // namespace

TEST(AnExposureTimeCallback, showsShortTimesAsFractionsOfASecond)
{
    const struct {
        std::uint32_t n, d;
        const char* text;
    } cases[] = {
        {1, 125, "1/125 sec"},        {4, 1000, "1/250 sec"},  {1, 4, "1/4 sec"},
        {3, 10, "0.30 sec"},          {2, 1, "2.00 sec"},      {1, 2, "0.50 sec"},
        {0, 1, "0.00 sec"},           {1, 4294967295u, "1/4294967295 sec"},
        {4294967295u, 1, "4294967295.00 sec"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Shown(FormatExposureTime, Rational({{c.n, c.d}})), c.text) << c.n << "/" << c.d;
}

TEST(AnExposureTimeCallback, failsForInfiniteTimesAndOtherClasses)
{
    // An infinite time (denominator 0), the signed class, an empty rational and a null reference
    // all fail.
    EXPECT_EQ(Shown(FormatExposureTime, Rational({{1, 0}})), "(fails)");
    EXPECT_EQ(Shown(FormatExposureTime, SRational(1, 125)), "(fails)");
    EXPECT_EQ(Shown(FormatExposureTime, CImiVarRef(new CImiVarRational())), "(fails)");
    EXPECT_EQ(Shown(FormatExposureTime, CImiVarRef()), "(fails)");
}

TEST(ApexCallbacks, showApertureAndShutterSpeedInPhotographicUnits)
{
    EXPECT_EQ(Shown(FormatFNumber, Rational({{28, 10}})), "f/2.8");
    // APEX aperture: f = 2^(A/2), so A=3 gives 2^1.5 ≈ 2.83 shown "f/2.8" and A=5 gives 2^2.5 ≈
    // 5.66 shown "f/5.7".
    EXPECT_EQ(Shown(FormatApertureApex, Rational({{3, 1}})), "f/2.8");
    EXPECT_EQ(Shown(FormatApertureApex, Rational({{5, 1}})), "f/5.7");
    // APEX shutter speed: t = 2^-S seconds, so S=7 gives 1/128 s, S=0 gives 1.0 s and S=-1 gives
    // 2.0 s.
    EXPECT_EQ(Shown(FormatShutterSpeedApex, SRational(7, 1)), "1/128 s");
    EXPECT_EQ(Shown(FormatShutterSpeedApex, SRational(0, 1)), "1.0 s");
    EXPECT_EQ(Shown(FormatShutterSpeedApex, SRational(-1, 1)), "2.0 s");
    // Exposure bias keeps one decimal with its sign: -1/3 is "-0.3 EV" and 2/3 rounds to "0.7 EV".
    EXPECT_EQ(Shown(FormatExposureBias, SRational(-1, 3)), "-0.3 EV");
    EXPECT_EQ(Shown(FormatExposureBias, SRational(2, 3)), "0.7 EV");
    EXPECT_EQ(Shown(FormatExposureBias, SRational(0, 1)), "0.0 EV");
    EXPECT_EQ(Shown(FormatFocalLength, Rational({{181, 10}})), "18.10 mm");
}

TEST(ApexCallbacks, refuseValuesWhoseResultCannotBeShown)
{
    // 2^(2^31) and 2^(-2^31) overflow a double; the text must not be "inf".
    EXPECT_EQ(Shown(FormatShutterSpeedApex, SRational(2147483647, 1)), "(fails)");
    EXPECT_EQ(Shown(FormatShutterSpeedApex, SRational(-2147483647 - 1, 1)), "(fails)");
    // A zero denominator fails, whether it makes the APEX exponent infinite or the F number
    // undefined.
    EXPECT_EQ(Shown(FormatShutterSpeedApex, SRational(1, 0)), "(fails)");
    // 2^(4294967295/2) overflows a double just as the signed extremes above do.
    EXPECT_EQ(Shown(FormatApertureApex, Rational({{4294967295u, 1}})), "(fails)");
    EXPECT_EQ(Shown(FormatExposureBias, SRational(-1, 0)), "(fails)");
    EXPECT_EQ(Shown(FormatFNumber, Rational({{1, 0}})), "(fails)");
    // An aperture given in the signed class is refused even though 3/1 is a valid value.
    EXPECT_EQ(Shown(FormatApertureApex, SRational(3, 1)), "(fails)");
}

TEST(VersionCallbacks, showTheBytesAsCharactersAndParseExactlyFour)
{
    EXPECT_EQ(Shown(FormatVersionBytes, Undefined({0x30, 0x32, 0x32, 0x30})), "0220");
    // Characters stop at the first zero byte: {'0','1',0,'9'} shows "01".
    EXPECT_EQ(Shown(FormatVersionBytes, Undefined({0x30, 0x31, 0x00, 0x39})), "01");
    EXPECT_EQ(Shown(FormatVersionBytes, Bytes({0x30, 0x32, 0x32, 0x30})), "(fails)");

    CImiVarRef slot = new CImiVarUndefined(4, 0);
    // Parsing needs exactly four characters; three or five fail.
    EXPECT_FALSE(ParseVersionBytes(slot, "022"));
    EXPECT_FALSE(ParseVersionBytes(slot, "02210"));
    ASSERT_TRUE(ParseVersionBytes(slot, "0221"));
    EXPECT_EQ(Shown(FormatVersionBytes, slot), "0221");

    CImiVarRef wrongClass = new CImiVarByte(4, 0);
    // The version parser refuses a Byte value even though it has four elements.
    EXPECT_FALSE(ParseVersionBytes(wrongClass, "0221"));
}

TEST(AComponentsConfigurationCallback, namesEachComponent)
{
    // Codes 1, 2 and 3 name Y, Cb and Cr, 4 to 6 name R, G and B, 0 adds nothing, and 9 shows as
    // "?".
    EXPECT_EQ(Shown(FormatComponentsConfiguration, Undefined({1, 2, 3, 0})), "YCbCr");
    EXPECT_EQ(Shown(FormatComponentsConfiguration, Undefined({4, 5, 6, 9})), "RGB?");
}

TEST(AGpsVersionIdCallback, showsExactlyFourBytesDotted)
{
    EXPECT_EQ(Shown(FormatGpsVersionId, Bytes({2, 2, 0, 0})), "2.2.0.0");
    EXPECT_EQ(Shown(FormatGpsVersionId, Bytes({255, 2, 0, 0})), "255.2.0.0");
    // Three bytes, or four bytes in the Undefined class, fail.
    EXPECT_EQ(Shown(FormatGpsVersionId, Bytes({2, 2, 0})), "(fails)");
    EXPECT_EQ(Shown(FormatGpsVersionId, Undefined({2, 2, 0, 0})), "(fails)");
}

TEST(AGpsAltitudeCallback, showsAndParsesMetresWithTwoDecimals)
{
    EXPECT_EQ(Shown(FormatGpsAltitude, Rational({{2505, 10}})), "250.50 m");
    EXPECT_EQ(Shown(FormatGpsAltitude, Rational({{4294967295u, 1}})), "4294967295.00 m");

    CImiVarRef slot = new CImiVarRational(1, {});
    // Altitude is stored in centimetres over 100: "2.5" becomes 250/100, and "  1234.567 m " has
    // its spaces and the " m" unit accepted and 123456.7 rounded to 123457.
    ASSERT_TRUE(ParseGpsAltitude(slot, "2.5"));
    EXPECT_EQ(RationalText(slot), "250/100");
    ASSERT_TRUE(ParseGpsAltitude(slot, "  1234.567 m "));
    EXPECT_EQ(RationalText(slot), "123457/100");
}

TEST(AGpsAltitudeCallback, refusesTextThatIsNoAltitudeAndKeepsTheValue)
{
    CImiVarRef slot = Rational({{7, 1}});
    // "42949673" fails because 4294967300 centimetres exceed uint32; every failure, including
    // other units and separators, leaves the slot at 7/1.
    for (const char* text : {"abc", "", "-5", "-0.01", "inf", "nan", "1e300", "42949673", "12 km", "1:2"})
        EXPECT_FALSE(ParseGpsAltitude(slot, text)) << text;
    EXPECT_EQ(RationalText(slot), "7/1");
}

TEST(AGpsTimeStampCallback, showsTheClockTimeRoundedToHundredths)
{
    const struct {
        std::initializer_list<std::pair<std::uint32_t, std::uint32_t>> hms;
        const char* text;
    } cases[] = {
        {{{10, 1}, {30, 1}, {15, 1}}, "10:30:15"},
        {{{10, 1}, {30, 1}, {15, 2}}, "10:30:07.5"},
        {{{10, 1}, {30, 1}, {1525, 100}}, "10:30:15.25"},
        {{{23, 1}, {59, 1}, {5999, 100}}, "23:59:59.99"},
        {{{23, 1}, {59, 1}, {59999, 1000}}, "24:00:00"},
        {{{1, 1}, {90, 1}, {0, 1}}, "02:30:00"},
        {{{0, 1}, {0, 1}, {1, 3}}, "00:00:00.33"},
        {{{4294967295u, 1}, {0, 1}, {0, 1}}, "4294967295:00:00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Shown(FormatGpsTimeStamp, Rational(c.hms)), c.text);
}

TEST(AGpsTimeStampCallback, needsThreeFiniteElements)
{
    // Two elements, a zero denominator, or the signed class fail.
    EXPECT_EQ(Shown(FormatGpsTimeStamp, Rational({{10, 1}, {30, 1}})), "(fails)");
    EXPECT_EQ(Shown(FormatGpsTimeStamp, Rational({{10, 1}, {30, 1}, {1, 0}})), "(fails)");
    EXPECT_EQ(Shown(FormatGpsTimeStamp, SRational(10, 1)), "(fails)");
}

TEST(AGpsTimeStampCallback, parsesHoursMinutesAndSecondsWithTwoDecimals)
{
    CImiVarRef slot = new CImiVarRational(3, {});
    // Hours and minutes are stored over 1 and seconds in hundredths: 15.25 becomes 1525/100.
    ASSERT_TRUE(ParseGpsTimeStamp(slot, "10:30:15.25"));
    EXPECT_EQ(RationalText(slot), "10/1 30/1 1525/100");
    // A fractional hour is truncated: 10.9 is stored as 10/1.
    ASSERT_TRUE(ParseGpsTimeStamp(slot, "10.9:30:15"));
    EXPECT_EQ(RationalText(slot), "10/1 30/1 1500/100");
    // Empty fields between colons are skipped and a field after the third number is ignored, yet
    // "10:30:15abc" below fails because the letters are attached to the seconds.
    ASSERT_TRUE(ParseGpsTimeStamp(slot, "::1::2:3:extra"));
    EXPECT_EQ(RationalText(slot), "1/1 2/1 300/100");
}

TEST(AGpsTimeStampCallback, refusesNegativeInfiniteAndOutOfRangeTimes)
{
    CImiVarRef slot = Rational({{1, 1}, {2, 1}, {3, 1}});
    for (const char* text :
         {"1:2", "-1:0:0", "0:-5:0", "0:0:-1", "inf:0:0", "0:nan:0", "4294967296:0:0", "0:0:42949673", "a:b:c",
          "10:30:15abc", ""})
        EXPECT_FALSE(ParseGpsTimeStamp(slot, text)) << text;
    EXPECT_EQ(RationalText(slot), "1/1 2/1 3/1");
}

TEST(EditTextCallbacks, readBackWhatTheyWrite)
{
    // Export writes the edit text, import parses it: the value must survive.
    const std::initializer_list<std::pair<std::uint32_t, std::uint32_t>> times[] = {
        {{10, 1}, {30, 1}, {1525, 100}}, {{23, 1}, {59, 1}, {5999, 100}}, {{0, 1}, {0, 1}, {5, 100}},
        {{12, 1}, {0, 1}, {75, 10}}};
    for (const auto& hms : times) {
        const CImiVarRef value = Rational(hms);
        std::string text;
        ASSERT_TRUE(FormatGpsTimeStamp(value, text));
        CImiVarRef slot = new CImiVarRational(3, {});
        ASSERT_TRUE(ParseGpsTimeStamp(slot, text)) << text;
        // The parsed seconds come back in hundredths (750/100 for 75/10), so this checks equality
        // through Compare, not through the stored pairs.
        EXPECT_EQ(slot->Compare(*value), 0) << text;
        std::string again;
        ASSERT_TRUE(FormatGpsTimeStamp(slot, again));
        EXPECT_EQ(again, text);
    }

    // Centimetre values survive exactly up to the uint32 maximum, shown as "42949672.95 m" and
    // read back as 4294967295/100.
    for (std::uint32_t cm : {0u, 1u, 250u, 123456u, 4294967295u}) {
        const CImiVarRef value = Rational({{cm, 100}});
        std::string text;
        ASSERT_TRUE(FormatGpsAltitude(value, text));
        CImiVarRef slot = new CImiVarRational(1, {});
        ASSERT_TRUE(ParseGpsAltitude(slot, text)) << text;
        EXPECT_EQ(RationalText(slot), std::to_string(cm) + "/100") << text;
    }

    const CImiVarRef version = Undefined({'0', '2', '3', '0'});
    std::string text;
    ASSERT_TRUE(FormatVersionBytes(version, text));
    CImiVarRef slot = new CImiVarUndefined(4, 0);
    ASSERT_TRUE(ParseVersionBytes(slot, text));
    EXPECT_EQ(slot->Compare(*version), 0);
}

TEST(AGpsVersionIdCallback, readsItsDottedEditTextBack)
{
    CImiVarRef slot = new CImiVarByte(4, 0);
    ASSERT_TRUE(ParseGpsVersionId(slot, "2.2.0.0"));
    EXPECT_EQ(Shown(FormatGpsVersionId, slot), "2.2.0.0");
    // The dotted form and the value's own spaced hex-byte form are both accepted.
    ASSERT_TRUE(ParseGpsVersionId(slot, "02 03 00 00")); // the byte value's own text form
    EXPECT_EQ(Shown(FormatGpsVersionId, slot), "2.3.0.0");
    // Wrong field counts, a byte over 255, an empty field, a negative field or letters all fail,
    // and the slot keeps 2.3.0.0.
    for (const char* text : {"2.2.0", "2.2.0.0.1", "2.256.0.0", "2..0.0", "2.-1.0.0", "a.b.c.d"})
        EXPECT_FALSE(ParseGpsVersionId(slot, text)) << text;
    EXPECT_EQ(Shown(FormatGpsVersionId, slot), "2.3.0.0");
}
