/*
 * Tests the free helpers from imiconvert: byte-order reads, writes and swaps, FindLastOf over path
 * separators, UTF-8 and UTF-16 conversion, Windows-1252 fallback decoding, validity checks and
 * LogBase. Each test calls the helpers directly with literal inputs.
 */
#include "metadata/values/imiconvert.h"

#include <gtest/gtest.h>

using namespace ZAVEzi;

TEST(ByteOrderHelpers, readAndWriteInBothOrders)
{
    const unsigned char bytes[4] = {0x01, 0x02, 0x03, 0x04};
    EXPECT_EQ(ReadDword(bytes, ImiBigEndian), 0x01020304u);
    EXPECT_EQ(ReadDword(bytes, ImiLittleEndian), 0x04030201u);
    // An order flag of 0 reads as little-endian.
    EXPECT_EQ(ReadDword(bytes, 0), 0x04030201u);
    // Reading from bytes + 1 takes the middle two bytes in either order.
    EXPECT_EQ(ReadWord(bytes + 1, ImiBigEndian), 0x0203u);
    EXPECT_EQ(ReadWord(bytes + 1, ImiLittleEndian), 0x0302u);

    unsigned char out[4] = {};
    WriteWord(out, 0xABCD, ImiBigEndian);
    EXPECT_EQ(out[0], 0xAB);
    EXPECT_EQ(out[1], 0xCD);
    WriteDword(out, 0x11223344, ImiLittleEndian);
    EXPECT_EQ(ReadDword(out, ImiLittleEndian), 0x11223344u);
    // Little-endian writing puts the low byte first.
    EXPECT_EQ(out[0], 0x44);

    std::uint16_t w = 0x1234;
    SwapBytes16(w);
    EXPECT_EQ(w, 0x3412);
    std::uint32_t d = 0x12345678;
    SwapBytes32(d);
    EXPECT_EQ(d, 0x78563412u);
}

TEST(FindLastOfHelper, scansEveryIndexIncludingTheFirst)
{
    // A separator at index 0 is found. -1 means none, as with the empty string.
    EXPECT_EQ(FindLastOf("/x.jpg", PathSeparators), 0);
    EXPECT_EQ(FindLastOf("a/b/c", PathSeparators), 3);
    EXPECT_EQ(FindLastOf("", PathSeparators), -1);
    EXPECT_EQ(FindLastOf("name", PathSeparators), -1);
    // Backslashes and colons are ordinary characters in Linux file names.
    EXPECT_EQ(FindLastOf("a\\b:c", PathSeparators), -1);
}

TEST(TextConversion, roundTripsBetweenUtf8AndUtf16)
{
    const std::string text = "Grüße \xF0\x9F\x93\xB7";
    std::u16string wide;
    ASSERT_TRUE(AnsiToWide(text, wide));
    // "Grüße " is six UTF-16 units, and the surrogate pair makes 8.
    EXPECT_EQ(wide.size(), 8u); // the camera emoji takes a surrogate pair
    std::string back;
    ASSERT_TRUE(WideToAnsi(wide, back));
    EXPECT_EQ(back, text);

    std::vector<char> utf8;
    ASSERT_TRUE(AnsiToUtf8("", utf8));
    // Even empty input yields a buffer holding just the terminating NUL.
    EXPECT_EQ(utf8, std::vector<char>{'\0'});

    std::u16string untouched = u"keep";
    // A failed conversion returns false and leaves the output string unchanged.
    EXPECT_FALSE(AnsiToWide("\xC3(", untouched));
    EXPECT_EQ(untouched, u"keep");
    std::string kept = "keep";
    // An unpaired surrogate also fails without touching the target.
    EXPECT_FALSE(WideToAnsi(std::u16string(1, char16_t(0xD800)), kept));
    EXPECT_EQ(kept, "keep");
}

TEST(TextConversion, readsInvalidUtf8AsWindows1252)
{
    // Valid UTF-8 passes unchanged; invalid input is decoded byte by byte as Windows-1252 and
    // re-encoded as UTF-8.
    EXPECT_EQ(TextFromFileBytes("caf\xE9"), "caf\xC3\xA9");
    EXPECT_EQ(TextFromFileBytes("\x80"), "\xE2\x82\xAC");
    EXPECT_EQ(TextFromFileBytes("caf\xC3\xA9"), "caf\xC3\xA9");
    EXPECT_FALSE(IsValidUtf8("\xC0\x80")); // overlong
    EXPECT_FALSE(IsValidUtf8("\xED\xA0\x80")); // surrogate
}

TEST(LogBaseHelper, dividesNaturalLogarithms)
{
    // ln 8 / ln 2 = 3; EXPECT_DOUBLE_EQ tolerates the last-bit rounding of that division.
    EXPECT_DOUBLE_EQ(LogBase(2, 8), 3.0);
}
