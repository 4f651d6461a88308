/*
 * Checks the integer element arrays CImiVarByte, CImiVarUndefined, CImiVarShort, CImiVarLong and
 * CImiVarSLong through their common CImiVar interface. It covers class records and type codes,
 * in-place assignment and cloning, bounds-checked element access, text output and parsing, and raw
 * reads and writes in both byte orders. Each test builds its own values, so the tests share no
 * state. Parsing is expected to be all-or-nothing: a failing FromText leaves every element as it
 * was. A raw read that does not fit the buffer also leaves the value untouched.
 */
#include "metadata/values/imivarinteger.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

using namespace ZAVEzi;

namespace {

// Starts the output at "untouched", so a ToText that fails without writing also shows up as a
// mismatch in the caller's comparison. A maxCount of 0 asks for every element.
template <class T>
std::string textOf(const T& value, int maxCount = 0)
{
    std::string out = "untouched";
    EXPECT_TRUE(value.ToText(out, maxCount));
    return out;
}

} // namespace

TEST(AnIntegerValue, hasItsOwnClassRecordAndTypeCode)
{
    // CreateInstance gives each auto reference a default-constructed instance, and the name,
    // parent and type-code checks below run on these.
    CImiAutoRef<CImiVarByte> byte;
    byte.CreateInstance();
    CImiAutoRef<CImiVarUndefined> undefined;
    undefined.CreateInstance();
    CImiAutoRef<CImiVarShort> shortValue;
    shortValue.CreateInstance();
    CImiAutoRef<CImiVarLong> longValue;
    longValue.CreateInstance();
    CImiAutoRef<CImiVarSLong> slong;
    slong.CreateInstance();

    EXPECT_STREQ(byte->GetClassInfo().name, "ZAVEzi::CImiVarByte");
    EXPECT_STREQ(undefined->GetClassInfo().name, "ZAVEzi::CImiVarUndefined");
    EXPECT_STREQ(shortValue->GetClassInfo().name, "ZAVEzi::CImiVarShort");
    EXPECT_STREQ(longValue->GetClassInfo().name, "ZAVEzi::CImiVarLong");
    EXPECT_STREQ(slong->GetClassInfo().name, "ZAVEzi::CImiVarSLong");
    // Both records point straight at the CImiVar record as their parent, so IsA checks on them go
    // through no other record.
    EXPECT_EQ(CImiVarSLong::classInfo.parent, &CImiVar::classInfo);
    EXPECT_EQ(CImiVarByte::classInfo.parent, &CImiVar::classInfo);

    EXPECT_EQ(byte->GetType().GetCode(), ImiTypeByte);
    EXPECT_EQ(undefined->GetType().GetCode(), ImiTypeUndefined);
    EXPECT_EQ(shortValue->GetType().GetCode(), ImiTypeShort);
    EXPECT_EQ(longValue->GetType().GetCode(), ImiTypeLong);
    EXPECT_EQ(slong->GetType().GetCode(), ImiTypeSLong);
    // The type code follows the class, not the contents: a filled short and a byte array built
    // from a null pointer report the same codes as the empty instances above.
    EXPECT_EQ(CImiVarShort(3, 7).GetType().GetCode(), ImiTypeShort);
    EXPECT_EQ(CImiVarByte(nullptr, 2).GetType().GetCode(), ImiTypeByte);

    // A default value holds no elements and is not valid, and a freshly created auto reference
    // holds exactly one reference.
    EXPECT_FALSE(byte->IsValid());
    EXPECT_EQ(byte->GetCount(), 0);
    EXPECT_EQ(longValue->GetRefCount(), 1);
}

TEST(AnIntegerValue, clonesAndAssignsInPlaceOnlyToItsOwnClass)
{
    // Two references share one CImiVarLong, so the test can tell whether AssignTo copied into the
    // object or replaced it.
    CImiVarRef target = new CImiVarLong(1, 5);
    CImiVarRef otherHolder = target;
    CImiVarLong source(2, 9);
    // Same class: AssignTo copies the count and the elements into the existing object, so the
    // second holder also sees count 2.
    source.AssignTo(target);
    EXPECT_EQ(target.Get(), otherHolder.Get());
    EXPECT_EQ(otherHolder->GetCount(), 2);

    CImiVarRef shortTarget = new CImiVarShort(1, 1);
    CImiVar* before = shortTarget.Get();
    // Different class: AssignTo cannot copy in place, so it points the reference at a new object
    // of the source's class.
    source.AssignTo(shortTarget);
    EXPECT_NE(shortTarget.Get(), before);
    EXPECT_TRUE(shortTarget->IsA(CImiVarLong::classInfo));

    // The clone keeps the source's elements, so element 1 of source(2, 9) reads back as 9.
    CImiVarRef clone = source.Clone();
    std::int64_t element = 0;
    ASSERT_TRUE(clone->GetInt(element, 1));
    EXPECT_EQ(element, 9);
}

TEST(AnIntegerValue, constructsFilledOrFromBytes)
{
    // A count of zero or below gives an empty value, whatever the fill element.
    EXPECT_EQ(CImiVarShort(0, 5).GetCount(), 0);
    EXPECT_EQ(CImiVarShort(-3, 5).GetCount(), 0);
    EXPECT_EQ(CImiVarShort(3, 5).GetAt(2), 5);
    const unsigned char bytes[3] = {1, 2, 3};
    CImiVarByte fromBytes(bytes, 3);
    EXPECT_EQ(fromBytes.GetElements(), (std::vector<std::uint8_t>{1, 2, 3}));
    // A null byte pointer with a positive count gives that many zero bytes, while a default byte
    // value has no data pointer at all.
    EXPECT_EQ(CImiVarByte(nullptr, 4).GetElements(), std::vector<std::uint8_t>(4, 0));
    EXPECT_EQ(CImiVarByte().GetData(), nullptr);

    CImiVarUndefined undefined;
    undefined.SetData("ABCD", 4);
    EXPECT_EQ(std::memcmp(undefined.GetData(), "ABCD", 4), 0);
    // SetData with a null pointer resizes to the count and zero-fills, as the constructor does.
    undefined.SetData(nullptr, 2);
    EXPECT_EQ(undefined.GetElements(), std::vector<std::uint8_t>(2, 0));
}

TEST(AnIntegerValue, accessesElementsOnlyInsideTheArray)
{
    // element starts at 42 so the failed GetInt calls below can be seen leaving it unchanged;
    // indexes 2 and -1 both lie outside a two-element array.
    CImiVarShort value(2, 0);
    std::int64_t element = 42;
    EXPECT_FALSE(value.GetInt(element, 2));
    EXPECT_FALSE(value.GetInt(element, -1));
    EXPECT_EQ(element, 42);
    EXPECT_FALSE(value.SetInt(1, 2));
    EXPECT_FALSE(value.SetAt(1, -1));
    // GetAt out of range returns 0 instead of failing.
    EXPECT_EQ(value.GetAt(5), 0);

    // Setting stores the low bits; reading extends by the element's sign.
    EXPECT_TRUE(value.SetInt(0x12345, 1));
    // 0x12345 written to a 16-bit element keeps its low 16 bits, 0x2345, which is positive, so it
    // reads back as 0x2345.
    ASSERT_TRUE(value.GetInt(element, 1));
    EXPECT_EQ(element, 0x2345);
    CImiVarByte byte(1, 0);
    // -1 stored in a byte element becomes 0xFF and reads back as 255, because byte elements are
    // not sign-extended.
    EXPECT_TRUE(byte.SetInt(-1, 0));
    ASSERT_TRUE(byte.GetInt(element, 0));
    EXPECT_EQ(element, 255);
    CImiVarSLong slong(1, 0);
    // 0xFFFFFFFF stored in an SLong element reads back as -1, because those elements are
    // sign-extended from 32 bits.
    EXPECT_TRUE(slong.SetInt(0xFFFFFFFF, 0));
    ASSERT_TRUE(slong.GetInt(element, 0));
    EXPECT_EQ(element, -1);
    // 3000000000 is above INT32_MAX, but CImiVarLong elements are unsigned 32-bit, so the 64-bit
    // read returns it unchanged.
    CImiVarLong ulong(1, 3000000000u);
    ASSERT_TRUE(ulong.GetInt(element, 0));
    EXPECT_EQ(element, 3000000000);

    // Fill resizes to the given count and sets every element; a count of 0 empties the value.
    value.Fill(3, 7);
    EXPECT_EQ(value.GetElements(), (std::vector<std::uint16_t>{7, 7, 7}));
    value.Fill(0, 7);
    EXPECT_EQ(value.GetCount(), 0);
}

TEST(AShortValue, printsElementsSeparatedByBlanksAndCutsLongLists)
{
    // Fill(3, 0) creates the three elements before SetAt writes them; SetAt takes the element
    // first and the index second.
    CImiVarShort value;
    value.Fill(3, 0);
    value.SetAt(1, 0);
    value.SetAt(2, 1);
    value.SetAt(3, 2);
    EXPECT_EQ(textOf(value), "1 2 3");
    // When maxCount is below the count, the first maxCount elements are printed, followed by two
    // blanks and three dots. A maxCount equal to or above the count prints everything.
    EXPECT_EQ(textOf(value, 2), "1 2  ...");
    EXPECT_EQ(textOf(value, 3), "1 2 3");
    EXPECT_EQ(textOf(value, 5), "1 2 3");

    CImiVarShort many(20, 1);
    std::string display;
    // ToDisplayText cuts after sixteen elements, so the twenty ones print as sixteen followed by
    // the dots marker.
    ASSERT_TRUE(many.ToDisplayText(display));
    EXPECT_EQ(display, "1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1  ...");

    std::string out = "untouched";
    // An empty value cannot be printed: ToText fails and leaves the output string untouched.
    EXPECT_FALSE(CImiVarShort().ToText(out));
    EXPECT_EQ(out, "untouched");
}

TEST(AByteValue, printsUpperCaseHexTwoCharactersWide)
{
    const unsigned char bytes[3] = {10, 255, 0};
    // Byte elements print in upper-case hexadecimal, right-aligned in two characters and joined by
    // single blanks, so 10 becomes " A" and 0 becomes " 0". Long and SLong elements print in
    // decimal.
    EXPECT_EQ(textOf(CImiVarByte(bytes, 3)), " A FF  0");
    CImiVarSLong slong(2, -5);
    EXPECT_EQ(textOf(slong), "-5 -5");
    EXPECT_EQ(textOf(CImiVarLong(1, 4294967295u)), "4294967295");
}

TEST(AByteValue, readsBackEveryByteItPrinted)
{
    // All 256 byte values go out through ToText and back through FromText for both byte classes,
    // so the blank-padded hex form must parse back exactly.
    std::vector<std::uint8_t> all(256);
    for (int i = 0; i < 256; ++i)
        all[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    CImiVarByte byte(all.data(), 256);
    CImiVarUndefined undefined;
    undefined.SetData(all.data(), 256);

    const std::string byteText = textOf(byte);
    CImiVarByte byteBack;
    ASSERT_TRUE(byteBack.FromText(byteText));
    EXPECT_EQ(byteBack.GetElements(), all);

    const std::string undefinedText = textOf(undefined);
    CImiVarUndefined undefinedBack;
    ASSERT_TRUE(undefinedBack.FromText(undefinedText));
    EXPECT_EQ(undefinedBack.GetElements(), all);
}

TEST(AByteValue, readsHexadecimalTokensWithOrWithoutPrefix)
{
    struct Case {
        const char* text;
        bool ok;
        std::vector<std::uint8_t> elements;
    };
    // Tokens are split by blanks, commas and tabs. Each token must be a whole hexadecimal number
    // from 0 to FF, with an optional 0x or 0X prefix; leading zeros are accepted, unlike for the
    // decimal types. When parsing fails no element is created, so the value stays empty.
    const Case cases[] = {
        {"FF a 0x1F 0X10", true, {255, 10, 31, 16}},
        {" A,FF\t 0", true, {10, 255, 0}},
        {"08", true, {8}},
        {"100", false, {}},   // above one byte
        {"0x", false, {}},
        {"G1", false, {}},
        {"12 1z", false, {}}, // whole token needed
        {"-1", false, {}},
        {"", false, {}},
    };
    for (const Case& c : cases) {
        CImiVarByte value;
        EXPECT_EQ(value.FromText(c.text), c.ok) << c.text;
        EXPECT_EQ(value.GetElements(), c.elements) << c.text;
    }
}

TEST(AnIntegerValue, rejectsTokensThatAreNotWholeNumbersOfItsRange)
{
    struct Case {
        CImiVar* value;
        const char* text;
        bool ok;
        std::int64_t element0; // kept at 77 when the parse fails
    };
    // Each value starts with one element of 77, and the loop resets it to 77 before every case, so
    // a rejected parse shows as an untouched element.
    CImiVarShort shortValue(1, 77);
    CImiVarLong longValue(1, 77);
    CImiVarSLong slong(1, 77);
    // Short and Long tokens are unsigned decimal with no sign and no leading zero, so "08" and
    // "010" fail rather than being read as octal. Hexadecimal needs the 0x prefix, and the result
    // must fit the element width. SLong also takes one leading minus, before a hex number too, and
    // accepts exactly -2147483648 to 2147483647.
    const Case cases[] = {
        {&shortValue, "70000", false, 77},
        {&shortValue, "65535", true, 65535},
        {&shortValue, "65536", false, 77},
        {&shortValue, "-1", false, 77},
        {&shortValue, "08", false, 77},
        {&shortValue, "010", false, 77},
        {&shortValue, "12abc", false, 77},
        {&shortValue, "+5", false, 77},
        {&shortValue, "0", true, 0},
        {&shortValue, "0x1F", true, 31},
        {&shortValue, "0xFFFF", true, 65535},
        {&shortValue, "0x10000", false, 77},
        {&longValue, "4294967295", true, 4294967295},
        {&longValue, "4294967296", false, 77},
        {&longValue, "99999999999999999999999", false, 77},
        {&longValue, "-1", false, 77},
        {&longValue, "0x1F", true, 31},
        {&longValue, "1.5", false, 77},
        {&slong, "-1", true, -1},
        {&slong, "-2147483648", true, -2147483648},
        {&slong, "2147483647", true, 2147483647},
        {&slong, "2147483648", false, 77},
        {&slong, "-2147483649", false, 77},
        {&slong, "0x1F", true, 31},
        {&slong, "-0x10", true, -16},
        {&slong, "--1", false, 77},
        {&slong, "-", false, 77},
        {&slong, "08", false, 77},
    };
    for (const Case& c : cases) {
        c.value->SetInt(77, 0);
        EXPECT_EQ(c.value->FromText(c.text), c.ok) << c.value->GetClassInfo().name << " " << c.text;
        std::int64_t element = 0;
        ASSERT_TRUE(c.value->GetInt(element, 0));
        EXPECT_EQ(element, c.element0) << c.value->GetClassInfo().name << " " << c.text;
        EXPECT_EQ(c.value->GetCount(), 1);
    }
}

TEST(AShortValue, readsNumbersSeparatedByCommasBlanksAndTabs)
{
    CImiVarShort value;
    // A newline also separates tokens, as the trailing "\n" shows.
    ASSERT_TRUE(value.FromText("5, 6\t7\n"));
    EXPECT_EQ(value.GetElements(), (std::vector<std::uint16_t>{5, 6, 7}));

    // Later elements keep their values.
    ASSERT_TRUE(value.FromText("9"));
    EXPECT_EQ(value.GetElements(), (std::vector<std::uint16_t>{9, 6, 7}));

    // A bad token anywhere leaves the whole value as it was.
    EXPECT_FALSE(value.FromText("1 2 x"));
    EXPECT_EQ(value.GetElements(), (std::vector<std::uint16_t>{9, 6, 7}));

    // No token: an empty value fails, a filled one stays and succeeds.
    EXPECT_TRUE(value.FromText(" ,"));
    CImiVarShort empty;
    EXPECT_FALSE(empty.FromText(""));
    EXPECT_EQ(empty.GetCount(), 0);
}

TEST(AnUndefinedValue, overwritesOnlyItsElementsOrTakesAllWhenEmpty)
{
    // A filled undefined value takes only as many tokens as it has elements: "1 2 3" into two
    // elements keeps 1 and 2 and drops 3. Tokens are hexadecimal, so "AB" stores 0xAB.
    CImiVarUndefined two(2, 0);
    ASSERT_TRUE(two.FromText("1 2 3"));
    EXPECT_EQ(two.GetElements(), (std::vector<std::uint8_t>{1, 2}));
    ASSERT_TRUE(two.FromText("AB"));
    EXPECT_EQ(two.GetElements(), (std::vector<std::uint8_t>{0xAB, 2}));
    // "1 zz" fails on its second token, yet element 0 stays 0xAB, so every token is checked before
    // any element is written.
    EXPECT_FALSE(two.FromText("1 zz"));
    EXPECT_EQ(two.GetElements(), (std::vector<std::uint8_t>{0xAB, 2}));

    CImiVarUndefined empty;
    ASSERT_TRUE(empty.FromText("1 2 3"));
    EXPECT_EQ(empty.GetElements(), (std::vector<std::uint8_t>{1, 2, 3}));
    CImiVarUndefined stillEmpty;
    EXPECT_FALSE(stillEmpty.FromText(""));
}

TEST(AnIntegerValue, readsAndWritesRawFormInBothByteOrders)
{
    // Read big-endian, the four-byte groups 00 00 01 00 and FF FF FF FE are 256 and 0xFFFFFFFE,
    // which is -2 as an SLong. Little-endian reverses each group into 65536 and 0xFEFFFFFF, which
    // is -16777217 as signed. Shorts take two bytes each, so 01 00 is 256 big-endian and 1
    // little-endian.
    const unsigned char bytes[] = {0x00, 0x00, 0x01, 0x00, 0xFF, 0xFF, 0xFF, 0xFE};
    struct Case {
        CImiVar* value;
        ImiByteOrder order;
        // The count is a number of elements, not bytes; the byte case reads only the first three
        // of the eight bytes.
        long count;
        std::vector<std::int64_t> elements;
    };
    CImiVarLong ulong;
    CImiVarSLong slong;
    CImiVarShort ushort;
    CImiVarByte byte;
    CImiVarUndefined undefined;
    const Case cases[] = {
        {&ulong, ImiBigEndian, 1, {256}},
        {&ulong, ImiLittleEndian, 1, {65536}},
        {&ulong, ImiBigEndian, 2, {256, 0xFFFFFFFE}},
        {&slong, ImiBigEndian, 2, {256, -2}},
        {&slong, ImiLittleEndian, 2, {65536, -16777217}},
        {&ushort, ImiBigEndian, 4, {0, 256, 0xFFFF, 0xFFFE}},
        {&ushort, ImiLittleEndian, 4, {0, 1, 0xFFFF, 0xFEFF}},
        {&byte, ImiBigEndian, 3, {0, 0, 1}},
        {&undefined, ImiLittleEndian, 8, {0, 0, 1, 0, 255, 255, 255, 254}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(c.value->ReadRaw(bytes, sizeof bytes, c.count, c.order));
        ASSERT_EQ(c.value->GetCount(), static_cast<int>(c.elements.size()));
        for (std::size_t i = 0; i < c.elements.size(); ++i) {
            std::int64_t element = 0;
            ASSERT_TRUE(c.value->GetInt(element, static_cast<int>(i)));
            EXPECT_EQ(element, c.elements[i]) << c.value->GetClassInfo().name << " " << i;
        }
        // WriteRaw in the same byte order must reproduce the first GetByteSize bytes of the input,
        // so each case is a round trip.
        std::vector<unsigned char> written(c.value->GetByteSize());
        ASSERT_TRUE(c.value->WriteRaw(written.data(), written.size(), c.order));
        EXPECT_EQ(0, std::memcmp(written.data(), bytes, written.size())) << c.value->GetClassInfo().name;
    }
}

TEST(AnIntegerValue, refusesRawReadsAndWritesThatDoNotFit)
{
    const unsigned char bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    CImiVarLong value(1, 42);
    // Two longs need 8 bytes, so a 7-byte buffer fails; a null buffer and a negative count fail as
    // well.
    EXPECT_FALSE(value.ReadRaw(bytes, 7, 2, ImiLittleEndian));
    EXPECT_FALSE(value.ReadRaw(nullptr, 8, 1, ImiLittleEndian));
    EXPECT_FALSE(value.ReadRaw(bytes, 8, -1, ImiLittleEndian));
    // A count whose byte size would overflow size_t is refused, not wrapped.
    EXPECT_FALSE(value.ReadRaw(bytes, 8, std::numeric_limits<long>::max(), ImiLittleEndian));
    // The call still fails with SIZE_MAX as the buffer size, so the refusal does not depend on the
    // size available.
    EXPECT_FALSE(value.ReadRaw(bytes, SIZE_MAX, std::numeric_limits<long>::max(), ImiLittleEndian));
    // After all these failures the single element 42 is still in place.
    EXPECT_EQ(value.GetElements(), std::vector<std::uint32_t>{42});
    // A count of zero succeeds and empties the value.
    EXPECT_TRUE(value.ReadRaw(bytes, 8, 0, ImiLittleEndian));
    EXPECT_EQ(value.GetCount(), 0);

    CImiVarShort shortValue(2, 0x1234);
    std::array<unsigned char, 4> buffer{9, 9, 9, 9};
    // Two shorts need 4 bytes, so a 3-byte buffer or a null buffer is refused before anything is
    // written, and the 9s stay.
    EXPECT_FALSE(shortValue.WriteRaw(buffer.data(), 3, ImiLittleEndian));
    EXPECT_FALSE(shortValue.WriteRaw(nullptr, 4, ImiLittleEndian));
    EXPECT_EQ(buffer, (std::array<unsigned char, 4>{9, 9, 9, 9}));
    EXPECT_EQ(shortValue.GetByteSize(), 4u);
}
