/*
 * Checks the text value classes: CImiVarAscii for plain text, CImiVarXmpText and CImiVarXmpArray
 * for XMP values handed over as Exiv2 objects, and CImiVarExifComment for the Exif user comment
 * with its eight-byte character code. Raw input comes from buffers of exactly the stated size, so
 * any read beyond the given count is caught. Several tests build real Exiv2 values, or open a
 * fixture image with Exiv2, to check that each side reads what the other writes. Comparison and
 * assignment follow the CImiVar rules: only a value of the same class is compared by content or
 * copied in place.
 */
#include "metadata/values/imivartext.h"

#include <exiv2/exiv2.hpp>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

using namespace ZAVEzi;

namespace {

// Turns a list of byte values into a string, keeping any embedded zeros.
std::string Bytes(const std::vector<unsigned char>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// A heap block of exactly the given bytes, so that reading past its end is
// caught by the address sanitizer.
std::unique_ptr<char[]> ExactBuffer(std::string_view bytes)
{
    auto buffer = std::make_unique<char[]>(bytes.size());
    std::memcpy(buffer.get(), bytes.data(), bytes.size());
    return buffer;
}

// Prints every element (maxCount 0) and expects printing to succeed.
std::string Joined(const CImiVar& value)
{
    std::string text;
    EXPECT_TRUE(value.ToText(text, 0));
    return text;
}

} // namespace

TEST(ACImiVarAscii, readsTheTextBeforeItsTerminatingZero)
{
    CImiVarAscii value;
    const char canon[] = "Canon";
    // The count of 6 includes the terminating zero, which is dropped, so the stored text and count
    // cover the five characters.
    ASSERT_TRUE(value.ReadRaw(canon, 6, 6, ImiLittleEndian));
    EXPECT_EQ(value.GetText(), "Canon");
    EXPECT_EQ(value.GetCount(), 5);
    EXPECT_TRUE(value.IsValid());

    // A count larger than the buffer, a null buffer and a negative count all fail and keep the
    // previous text.
    EXPECT_FALSE(value.ReadRaw("Nikon", 5, 6, ImiLittleEndian));
    EXPECT_FALSE(value.ReadRaw(nullptr, 6, 6, ImiLittleEndian));
    EXPECT_FALSE(value.ReadRaw("Nikon", 5, -1, ImiLittleEndian));
    EXPECT_EQ(value.GetText(), "Canon");

    // An unterminated buffer is read only within its count.
    const auto exact = ExactBuffer("Pentax");
    ASSERT_TRUE(value.ReadRaw(exact.get(), 6, 6, ImiLittleEndian));
    EXPECT_EQ(value.GetText(), "Pentax");

    // Bytes that are no UTF-8 are read as Windows-1252.
    ASSERT_TRUE(value.ReadRaw("Caf\xE9", 4, 4, ImiLittleEndian));
    EXPECT_EQ(value.GetText(), "Caf\xC3\xA9");
}

TEST(ACImiVarAscii, writesItsBytesWithoutATerminatingZero)
{
    const CImiVarAscii value("Canon");
    char buffer[6] = {'x', 'x', 'x', 'x', 'x', 'x'};
    // Five bytes do not fit in four, and the failed write leaves the buffer unchanged.
    EXPECT_FALSE(value.WriteRaw(buffer, 4, ImiLittleEndian));
    EXPECT_EQ(buffer[0], 'x');
    ASSERT_TRUE(value.WriteRaw(buffer, 6, ImiLittleEndian));
    // Only the five text bytes are written: the sixth buffer byte keeps its x, matching a
    // GetByteSize of 5.
    EXPECT_EQ(std::string(buffer, 6), "Canonx");
    EXPECT_EQ(value.GetByteSize(), 5u);
    EXPECT_FALSE(value.WriteRaw(nullptr, 6, ImiLittleEndian));
}

TEST(ACImiVarAscii, keepsZeroFilledTextsOfTheFactoryAtTheirLength)
{
    // A value filled with zero characters keeps its count and is valid, unlike a default value. A
    // negative count gives an empty value, and a string_view with an embedded zero keeps only the
    // part before it.
    const CImiVarAscii filled(2, '\0');
    EXPECT_EQ(filled.GetCount(), 2);
    EXPECT_TRUE(filled.IsValid());
    EXPECT_FALSE(CImiVarAscii().IsValid());
    EXPECT_EQ(CImiVarAscii(-3, 'a').GetCount(), 0);
    EXPECT_EQ(CImiVarAscii(std::string_view("ab\0cd", 5)).GetText(), "ab");
}

TEST(ACImiVarAscii, cutsTextsAtMaxCountButNeverInsideACharacter)
{
    struct Case {
        const char* text;
        int maxCount;
        const char* expected;
    };
    // maxCount cuts by bytes, and 0, a negative number or one above the length keeps the whole
    // text. When the cut would fall inside a multi-byte UTF-8 character, the whole character is
    // dropped, so 3 gives "Gr" and 4 keeps the two-byte character whole. FromText applies the same
    // cut.
    const Case cases[] = {
        {"abcdef", 3, "abc"},
        {"abcdef", 0, "abcdef"},
        {"abcdef", 10, "abcdef"},
        {"abcdef", -1, "abcdef"},
        {"Gr\xC3\xBC\xC3\x9F" "e", 3, "Gr"}, // byte 3 is inside the u-umlaut
        {"Gr\xC3\xBC\xC3\x9F" "e", 4, "Gr\xC3\xBC"},
        {"", 3, ""},
    };
    for (const Case& c : cases) {
        CImiVarAscii value(c.text);
        std::string out = "old";
        EXPECT_TRUE(value.ToText(out, c.maxCount));
        EXPECT_EQ(out, c.expected) << c.text << " " << c.maxCount;
        CImiVarAscii parsed;
        EXPECT_TRUE(parsed.FromText(c.text, c.maxCount));
        EXPECT_EQ(parsed.GetText(), c.expected);
    }
    CImiVarAscii ten;
    ASSERT_TRUE(ten.FromText("0123456789", 0));
    EXPECT_EQ(ten.GetCount(), 10);
}

TEST(ACImiVarAscii, givesCharactersAsSigned8BitNumbers)
{
    CImiVarAscii value("caf\xE9");
    std::int64_t n = 0;
    // Characters come back as signed 8-bit values, so byte 0xE9 gives 0xE9 - 256 = -23.
    ASSERT_TRUE(value.GetInt(n, 3));
    EXPECT_EQ(n, -23);
    ASSERT_TRUE(value.GetInt(n, 0));
    EXPECT_EQ(n, 'c');
    EXPECT_FALSE(value.GetInt(n, 4));
    EXPECT_FALSE(value.GetInt(n, -1));
    // SetInt keeps only the low byte, so 0x141 stores 0x41, which is 'A'. Index 4 is one past the
    // end and fails.
    ASSERT_TRUE(value.SetInt(0x141, 0));
    EXPECT_EQ(value.GetText()[0], 'A');
    EXPECT_FALSE(value.SetInt('x', 4));
    EXPECT_EQ(value.GetText(), "Aaf\xE9");
}

TEST(TextValues, compareOnlyWithTheirOwnClassAndOrderOthersAntisymmetrically)
{
    const CImiVarAscii apple("apple");
    const CImiVarAscii banana("banana");
    const CImiVarXmpText xmpApple("apple");
    const CImiVarExifComment comment("apple");
    CImiVarXmpArray array;
    array.AddItem("apple");

    // Same-class comparison goes by byte value, so upper-case 'Z' sorts before lower-case 'a'.
    EXPECT_LT(apple.Compare(banana), 0);
    EXPECT_GT(banana.Compare(apple), 0);
    EXPECT_EQ(apple.Compare(CImiVarAscii("apple")), 0);
    EXPECT_LT(CImiVarAscii("Zebra").Compare(apple), 0); // case-sensitive
    EXPECT_EQ(comment.Compare(CImiVarExifComment("apple")), 0);
    // Two XMP arrays compare as equal here even though one holds an item and the other none.
    EXPECT_EQ(array.Compare(CImiVarXmpArray()), 0);

    // Values of different classes never compare equal, even with the same text, and swapping the
    // operands flips the sign, so mixed values still order consistently.
    const CImiVar* values[] = {&apple, &xmpApple, &comment, &array};
    for (const CImiVar* a : values) {
        for (const CImiVar* b : values) {
            if (a == b)
                continue;
            const int ab = a->Compare(*b);
            const int ba = b->Compare(*a);
            EXPECT_NE(ab, 0) << a->GetClassInfo().name << " vs " << b->GetClassInfo().name;
            EXPECT_EQ(ab, -ba) << a->GetClassInfo().name << " vs " << b->GetClassInfo().name;
        }
    }
}

TEST(ACImiVarXmpText, readsTheWholeTextFormWhateverTheItemCount)
{
    // The reader passes Exiv2's item count: 2 for a bag read as text.
    CImiVarXmpText value;
    const std::string text = "Sports, News";
    // The text is taken whole from the given size; the count of 2 is ignored.
    ASSERT_TRUE(value.ReadRaw(text.data(), text.size(), 2, ImiLittleEndian));
    EXPECT_EQ(value.GetText(), "Sports, News");

    const auto exact = ExactBuffer("no zero");
    ASSERT_TRUE(value.ReadRaw(exact.get(), 7, 1, ImiLittleEndian));
    EXPECT_EQ(value.GetText(), "no zero");
    // A null buffer fails, even with size 0.
    EXPECT_FALSE(value.ReadRaw(nullptr, 0, 0, ImiLittleEndian));

    // XMP text has no raw form: it is not valid, has byte size 0, and writing zero bytes succeeds
    // without touching the buffer.
    EXPECT_FALSE(value.IsValid());
    EXPECT_EQ(value.GetByteSize(), 0u);
    char buffer[1] = {'x'};
    EXPECT_TRUE(value.WriteRaw(buffer, 0, ImiLittleEndian));
    EXPECT_EQ(buffer[0], 'x');
}

namespace {

// One table row: the Exiv2 type to create, the strings fed one by one to its read, and the
// expected items and joined text.
struct XmpCase {
    const char* name;
    Exiv2::TypeId type;
    std::vector<std::string> reads; // each passed to Exiv2's read
    std::vector<std::string> items;
    const char* text;
};

} // namespace

TEST(ACImiVarXmpArray, readsTheItemsOfRealExiv2Values)
{
    // A lang-alt entry in the default language loses its lang qualifier, while entries in other
    // languages keep it. A text value becomes one item, or no item when it is empty.
    const XmpCase cases[] = {
        {"one short item", Exiv2::xmpBag, {"cat"}, {"cat"}, "cat"},
        {"two short items", Exiv2::xmpBag, {"a", "b"}, {"a", "b"}, "a; b"},
        {"bag of keywords", Exiv2::xmpBag, {"Sports", "News"}, {"Sports", "News"}, "Sports; News"},
        {"sequence", Exiv2::xmpSeq, {"Ann", "Bob", "Cy"}, {"Ann", "Bob", "Cy"}, "Ann; Bob; Cy"},
        {"lang-alt with two languages", Exiv2::langAlt, {"lang=\"x-default\" Sunset", "lang=\"de-DE\" Sonnenuntergang"},
            {"Sunset", "lang=\"de-DE\" Sonnenuntergang"}, "Sunset; lang=\"de-DE\" Sonnenuntergang"},
        {"lang-alt with x-default only", Exiv2::langAlt, {"Harbour"}, {"Harbour"}, "Harbour"},
        {"text value", Exiv2::xmpText, {"Sports, News"}, {"Sports, News"}, "Sports, News"},
        {"empty text value", Exiv2::xmpText, {""}, {}, ""},
        {"empty bag", Exiv2::xmpBag, {}, {}, ""},
    };
    for (const XmpCase& c : cases) {
        // Each Exiv2 value is filled through read and handed to ReadRaw as a pointer, along with
        // the length of its toString output and its count.
        auto exiv2Value = Exiv2::Value::create(c.type);
        for (const std::string& each : c.reads)
            ASSERT_EQ(exiv2Value->read(each), 0) << c.name;
        const std::string whole = exiv2Value->toString();

        CImiVarXmpArray value;
        // As the image reader calls it: the whole text's length and Exiv2's count.
        ASSERT_TRUE(value.ReadRaw(exiv2Value.get(), whole.size(), exiv2Value->count(), ImiLittleEndian)) << c.name;
        EXPECT_EQ(value.GetItems(), c.items) << c.name;
        EXPECT_EQ(Joined(value), c.text) << c.name;
        // Byte size is four per item, and the array never has a valid raw form.
        EXPECT_EQ(value.GetByteSize(), 4 * c.items.size());
        EXPECT_FALSE(value.IsValid());
    }
}

TEST(ACImiVarXmpArray, putsReadItemsInFrontAndGuardsItsIndexes)
{
    auto bag = Exiv2::Value::create(Exiv2::xmpBag);
    bag->read("new");
    CImiVarXmpArray value;
    value.AddItem("old");
    // ReadExiv2Value puts the Exiv2 items before any items already present, so "new" comes ahead
    // of "old".
    ASSERT_TRUE(value.ReadExiv2Value(*bag));
    EXPECT_EQ(Joined(value), "new; old");

    // GetItem out of range returns an empty string, and SetItem out of range fails.
    EXPECT_EQ(value.GetItem(1), "old");
    EXPECT_EQ(value.GetItem(2), "");
    EXPECT_EQ(value.GetItem(-1), "");
    EXPECT_FALSE(value.SetItem(2, "x"));
    EXPECT_FALSE(value.SetItem(-1, "x"));
    ASSERT_TRUE(value.SetItem(0, "newer"));
    EXPECT_EQ(value.GetItem(0), "newer");

    EXPECT_FALSE(value.ReadRaw(nullptr, 0, 0, ImiLittleEndian));
    EXPECT_FALSE(value.ReadRaw(bag.get(), 0, -1, ImiLittleEndian));
    // FromText succeeds but leaves the items as they were; WriteRaw fails even when the buffer has
    // room.
    EXPECT_TRUE(value.FromText("ignored", 0));
    EXPECT_EQ(value.GetCount(), 2);
    char buffer[16] = {};
    EXPECT_FALSE(value.WriteRaw(buffer, sizeof buffer, ImiLittleEndian));

    // Clone keeps both the class and the items.
    const auto clone = value.Clone();
    EXPECT_TRUE(clone->IsA(CImiVarXmpArray::classInfo));
    EXPECT_EQ(Joined(*clone), "newer; old");
}

TEST(ACImiVarXmpArray, joinsItemsWithSemicolons)
{
    CImiVarXmpArray value;
    EXPECT_EQ(Joined(value), "");
    for (const char* item : {"a", "b", "c"})
        value.AddItem(item);
    EXPECT_EQ(Joined(value), "a; b; c");
    // Three items take 12 bytes, at four per item.
    EXPECT_EQ(value.GetByteSize(), 12u);
}

TEST(ACImiVarExifComment, readsEachCharacterCode)
{
    struct Case {
        const char* name;
        std::string raw;
        bool ok;
        const char* text;
    };
    // Each character code is eight bytes: the name padded with zeros, followed by the comment
    // data.
    const std::string ascii = Bytes({'A', 'S', 'C', 'I', 'I', 0, 0, 0});
    const std::string unicode = Bytes({'U', 'N', 'I', 'C', 'O', 'D', 'E', 0});
    const std::string mixed = Bytes({'U', 'n', 'i', 'c', 'o', 'd', 'e', 0});
    const std::string jis = Bytes({'J', 'I', 'S', 0, 0, 0, 0, 0});
    const std::string undefined(8, '\0');
    // ASCII data ends at the first zero or at the count. UNICODE data is read as UTF-16 up to a
    // zero unit: an odd last byte is dropped, surrogate pairs join into one character, and a lone
    // surrogate is replaced. The byte order comes from the data, since both big- and little-endian
    // samples are read with ImiLittleEndian. The code name matches in any case, and JIS gives a
    // fixed text. An undefined, unknown or truncated code fails.
    const Case cases[] = {
        {"ascii with padding", ascii + std::string("Hello\0\0\0\0\0\0\0", 12), true, "Hello"},
        {"ascii unterminated", ascii + "Hello", true, "Hello"},
        {"ascii latin-1 byte", ascii + "Caf\xE9", true, "Caf\xC3\xA9"},
        {"ascii code only", ascii, true, ""},
        {"unicode", unicode + Bytes({'H', 0, 'i', 0, 0, 0, 'x', 0}), true, "Hi"},
        {"unicode unterminated", unicode + Bytes({'H', 0, 0xFC, 0}), true, "H\xC3\xBC"},
        {"unicode odd byte", unicode + Bytes({'H', 0, 'i'}), true, "H"},
        {"unicode surrogate pair", unicode + Bytes({0x3D, 0xD8, 0xF7, 0xDC}), true, "\xF0\x9F\x93\xB7"},
        {"unicode lone surrogate", unicode + Bytes({0x3D, 0xD8, 'a', 0}), true, "\xEF\xBF\xBD" "a"},
        // Big-endian files hold big-endian UTF-16, and Exiv2 copies it unchanged.
        {"unicode big-endian", unicode + Bytes({0, 'G', 0, 'r', 0, 0xFC, 0, 0xDF, 0, 'e', 0, ' ', 0xD8, 0x3D, 0xDC, 0xF7}),
            true, "Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x93\xB7"},
        {"unicode CJK little-endian", unicode + Bytes({0xE5, 0x65, 0x2C, 0x67}), true, "\xE6\x97\xA5\xE6\x9C\xAC"},
        {"unicode mixed case", mixed + Bytes({'O', 0, 'k', 0}), true, "Ok"},
        {"jis", jis + "\x1B$B", true, "Unsupported JIS string"},
        {"undefined code", undefined + "text", false, ""},
        {"unknown code", "UTF8\0\0\0\0text", false, ""},
        {"shorter than a code", std::string("ASCII", 5), false, ""},
    };
    for (const Case& c : cases) {
        // Starting from "before" shows that a failed read keeps the old text.
        CImiVarExifComment value("before");
        const auto exact = ExactBuffer(c.raw);
        EXPECT_EQ(value.ReadRaw(exact.get(), c.raw.size(), static_cast<long>(c.raw.size()), ImiLittleEndian), c.ok)
            << c.name;
        EXPECT_EQ(value.GetText(), c.ok ? c.text : "before") << c.name;
    }
}

TEST(ACImiVarExifComment, rejectsCountsBelowTheCodeOrAboveTheData)
{
    const std::string raw = std::string("ASCII\0\0\0", 8) + "Hello";
    CImiVarExifComment value("kept");
    // Count 7 is shorter than the eight-byte code, -1 is negative, and 14 exceeds the thirteen
    // bytes, so none of these reads changes the text.
    EXPECT_FALSE(value.ReadRaw(raw.data(), raw.size(), 7, ImiLittleEndian));
    EXPECT_FALSE(value.ReadRaw(raw.data(), raw.size(), -1, ImiLittleEndian));
    EXPECT_FALSE(value.ReadRaw(raw.data(), raw.size(), static_cast<long>(raw.size()) + 1, ImiLittleEndian));
    EXPECT_FALSE(value.ReadRaw(nullptr, 20, 13, ImiLittleEndian));
    EXPECT_EQ(value.GetText(), "kept");
    // Only count bytes belong to the comment.
    ASSERT_TRUE(value.ReadRaw(raw.data(), raw.size(), 10, ImiLittleEndian));
    EXPECT_EQ(value.GetText(), "He");
}

TEST(ACImiVarExifComment, writesAsciiWithTheAsciiCodeAndOtherTextAsUnicode)
{
    const std::string raw = std::string("ASCII\0\0\0", 8) + std::string("Hello\0\0\0\0\0\0\0", 12);
    CImiVarExifComment value;
    ASSERT_TRUE(value.ReadRaw(raw.data(), raw.size(), static_cast<long>(raw.size()), ImiLittleEndian));
    // The read drops the padding zeros: eight code bytes plus "Hello" give a count of 13.
    EXPECT_EQ(value.GetCount(), 13);
    EXPECT_TRUE(value.IsValid());
    std::string out(13, 'x');
    // Writing needs all 13 bytes and emits the ASCII code and the text, without the padding that
    // was read in.
    EXPECT_FALSE(value.WriteRaw(out.data(), 12, ImiLittleEndian));
    ASSERT_TRUE(value.WriteRaw(out.data(), out.size(), ImiLittleEndian));
    EXPECT_EQ(out, std::string("ASCII\0\0\0Hello", 13));

    // Text beyond ASCII goes as UTF-16 behind the UNICODE code (readers take
    // bytes behind the ASCII code for Latin-1), in the byte order asked for.
    const std::string unicode = std::string("UNICODE\0", 8) + Bytes({0xFC, 0});
    ASSERT_TRUE(value.ReadRaw(unicode.data(), unicode.size(), 10, ImiLittleEndian));
    ASSERT_EQ(value.GetByteSize(), 10u);
    // One non-ASCII character takes the eight code bytes plus two UTF-16 bytes, giving 10; the
    // byte order argument decides which of the two bytes comes first.
    std::string utf16(value.GetByteSize(), 'x');
    ASSERT_TRUE(value.WriteRaw(utf16.data(), utf16.size(), ImiLittleEndian));
    EXPECT_EQ(utf16, unicode);
    ASSERT_TRUE(value.WriteRaw(utf16.data(), utf16.size(), ImiBigEndian));
    EXPECT_EQ(utf16, std::string("UNICODE\0", 8) + Bytes({0, 0xFC}));

    std::int64_t n = 0;
    // A comment has no integer elements, so GetInt and SetInt both fail.
    EXPECT_FALSE(value.GetInt(n, 0));
    EXPECT_FALSE(value.SetInt(1, 0));
}

TEST(TextValues, copyInPlaceOrCloneWhenAssigned)
{
    CImiVarRef target = new CImiVarAscii("old");
    CImiVarRef sharer = target;
    // Same class: the text is copied into the shared object, so sharer sees "new" as well.
    CImiVarAscii("new").AssignTo(target);
    EXPECT_EQ(target.Get(), sharer.Get());
    EXPECT_EQ(Joined(*sharer), "new");

    // A different class replaces the target with a new object, and sharer keeps the old text.
    CImiVarExifComment("comment").AssignTo(target);
    EXPECT_TRUE(target->IsA(CImiVarExifComment::classInfo));
    EXPECT_EQ(Joined(*sharer), "new");
    EXPECT_EQ(Joined(*target), "comment");
}

TEST(ACImiVarExifComment, readsTheCommentsThatExiv2Writes)
{
    struct Case {
        const char* exiv2Text;
        const char* text;
    };
    const Case cases[] = {
        {"charset=Ascii Hello world", "Hello world"},
        {"charset=Jis abc", "Unsupported JIS string"},
    };
    for (const Case& c : cases) {
        // (This Exiv2 stores "charset=Unicode" text unconverted, so the UTF-16
        // form is checked with hand-made bytes above.)
        auto comment = Exiv2::Value::create(Exiv2::comment);
        // Exiv2's read parses the charset prefix; copy then produces the raw bytes with the
        // eight-byte code, and Exiv2's count is passed as the count.
        ASSERT_EQ(comment->read(c.exiv2Text), 0) << c.exiv2Text;
        std::string bytes(static_cast<std::size_t>(comment->size()), '\0');
        comment->copy(reinterpret_cast<Exiv2::byte*>(bytes.data()), Exiv2::littleEndian);
        const auto exact = ExactBuffer(bytes);
        CImiVarExifComment value;
        ASSERT_TRUE(value.ReadRaw(exact.get(), bytes.size(), comment->count(), ImiLittleEndian)) << c.exiv2Text;
        EXPECT_EQ(value.GetText(), c.text);
    }
    // Exiv2 reads what we write.
    const CImiVarExifComment ours("Hello world");
    // Plain ASCII text is written behind the ASCII code, which Exiv2 reports back as
    // charset=Ascii.
    std::string raw(ours.GetByteSize(), '\0');
    ASSERT_TRUE(ours.WriteRaw(raw.data(), raw.size(), ImiLittleEndian));
    auto back = Exiv2::Value::create(Exiv2::comment);
    ASSERT_EQ(back->read(reinterpret_cast<const Exiv2::byte*>(raw.data()), static_cast<long>(raw.size()),
                  Exiv2::littleEndian),
        0);
    EXPECT_EQ(back->toString(), "charset=Ascii Hello world");
}

TEST(ACImiVarExifComment, readsAUnicodeCommentFromABigEndianFile)
{
    // Written by exiftool: "UNICODE" and big-endian UTF-16 in a big-endian (MM) file.
    auto image = Exiv2::ImageFactory::open(TAGSMITH_FIXTURES "/usercomment-unicode-mm.jpg");
    image->readMetadata();
    const auto datum = image->exifData().findKey(Exiv2::ExifKey("Exif.Photo.UserComment"));
    ASSERT_NE(datum, image->exifData().end());
    std::string bytes(static_cast<std::size_t>(datum->size()), '\0');
    // The bytes are copied in little-endian order, but the UTF-16 inside stays big-endian, so
    // ReadRaw must recognise the order from the data itself.
    datum->copy(reinterpret_cast<Exiv2::byte*>(bytes.data()), Exiv2::littleEndian);
    const auto exact = ExactBuffer(bytes);
    CImiVarExifComment value;
    ASSERT_TRUE(value.ReadRaw(exact.get(), bytes.size(), datum->count(), ImiLittleEndian));
    EXPECT_EQ(value.GetText(), "Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x93\xB7");
}
