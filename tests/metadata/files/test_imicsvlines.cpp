#include "metadata/files/imicsvlines.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace ZAVEzi;

namespace ZAVEzi {

// Found by the test framework through the pair's namespace.
void PrintTo(const CImiCsvPair& pair, std::ostream* out)
{
    *out << '[' << pair.name << "] [" << pair.value << ']';
}

} // namespace ZAVEzi

namespace {

using Pairs = std::vector<CImiCsvPair>;

} // namespace

TEST(CsvLines, splitAtCrLfAtLfAndAtCrAlikeAndSkipEmptyLines)
{
    const Pairs expected { { "/Exif/Image/Make", "Nikon" }, { "/Exif/Image/Model", "D70" } };
    for (const char* text : { "\"/Exif/Image/Make\", \"Nikon\"\r\n\"/Exif/Image/Model\", \"D70\"\r\n",
             "\"/Exif/Image/Make\", \"Nikon\"\n\"/Exif/Image/Model\", \"D70\"\n",
             "\"/Exif/Image/Make\", \"Nikon\"\r\"/Exif/Image/Model\", \"D70\"",
             "\r\n\n\"/Exif/Image/Make\", \"Nikon\"\n\r\n\r\"/Exif/Image/Model\", \"D70\"\n\n" }) {
        SCOPED_TRACE(text);
        EXPECT_EQ(SplitCsvPairs(text), expected);
    }
}

TEST(CsvLines, readQuotedValuesAndTheUnescapedLinesOfOlderFiles)
{
    struct Case {
        const char* text;
        CImiCsvPair pair;
    };
    const Case cases[] {
        { "\"/p\", \"a \"\"b\"\" c\"", { "/p", "a \"b\" c" } },
        { "\"/p\", \"two\r\nlines, too\"", { "/p", "two\r\nlines, too" } },
        { "\"/p\",\"\"", { "/p", "" } },
        { "\"/p\", \" kept blanks \"  ", { "/p", " kept blanks " } },
        { "/p , \"unquoted name\"", { "/p", "unquoted name" } },
        // Older files: the value as it was between the quotes.
        { "\"/p\", \"value with \"quotes\" inside\"", { "/p", "value with \"quotes\" inside" } },
        { "\"/p\", \"a\", \"b\"", { "/p", "a\", \"b" } },
        { "\"/p\", \"\"Hello\"\"", { "/p", "Hello" } },
        // Doubled quotes of a line that turns out to be of the older kind
        // stay as they were written.
        { "\"/p\", \"a \"\"b\"\" c\" trailing", { "/p", "a \"\"b\"\" c\" trailing" } },
        { "\"/\"\"p\"\"\", \"a \"\"b\"\"\"", { "/\"p\"", "a \"b\"" } },
        { "/p, Nikon, Inc.", { "/p", "Nikon, Inc." } },
        { "  /p  ,   plain  ", { "/p", "plain" } },
        { "/p", { "/p", "" } },
        { ",,/p,x", { "/p", "x" } },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.text);
        EXPECT_EQ(SplitCsvPairs(test.text), Pairs { test.pair });
    }
}

TEST(CsvLines, giveBackEveryValueTheyWrite)
{
    const char* values[] { "plain", "He said \"hi\"", "\"quoted\"", "a, b", "line\r\nbreak", "cr\ronly",
        " padded ", "", "\"", "O'Brien", "trailing \"\r\n" };
    std::string text;
    Pairs expected;
    for (const char* value : values) {
        text += MakeCsvLine("/Iptc/Application/Caption", value);
        expected.push_back({ "/Iptc/Application/Caption", value });
    }
    EXPECT_EQ(SplitCsvPairs(text), expected);
    EXPECT_EQ(
        MakeCsvLine("/Exif/Image/Make", "Nikon \"N\""), "\"/Exif/Image/Make\", \"Nikon \"\"N\"\"\"\r\n");
}

namespace {

//! The pairs of text taken a part of partSize bytes at a time, each part
//! given with the rest of the one before that was not taken.
Pairs SplitInParts(std::string_view text, std::size_t partSize)
{
    Pairs pairs;
    std::string buffer;
    bool unclosed = false;
    for (std::size_t at = 0;;) {
        buffer.append(text.substr(at, partSize));
        at = std::min(text.size(), at + partSize);
        const bool last = at == text.size();
        const std::size_t taken = ForEachCsvFieldOfPart(buffer, last, unclosed, [&](std::string_view name, std::string_view value) {
            pairs.push_back({ std::string(name), std::string(value) });
            return true;
        });
        if (last)
            return pairs;
        buffer.erase(0, taken);
    }
}

} // namespace

// Quoted values with line breaks and doubled quotes, lines of older files,
// every kind of line end, and a value quote that never closes (the rest is
// read line by line): wherever a part ends, the pairs are those of the whole
// text.
TEST(CsvLines, readInPartsAsTheWholeTextReads)
{
    const std::string text = "\"/p\", \"a \"\"b\"\" c\"\r\n"
                             "\"/p\", \"two\r\nlines, \"\"too\"\"\r\n\"\r"
                             "\r\n\n"
                             "  \"/p\" , \" kept blanks \"  \n"
                             "/p , \"unquoted name\"\r\n"
                             "\"/p\", \"value with \"quotes\" inside\"\r\n"
                             "\"/p\", \"a \"\"b\"\" c\" trailing\r\n"
                             "\"/\"\"p\"\"\", \"a \"\"b\"\"\"\n"
                             "/p, Nikon, Inc.\r"
                             ",,/p,x\r\n"
                             "\"/p\", \"last\"\"\"\r\n"
                             "\"/p\", \"never closed\r\n"
                             "/q, \"\"doubled\"\"\r\n"
                             "/r, plain";
    const Pairs whole = SplitCsvPairs(text);
    ASSERT_EQ(whole.size(), 13u) << testing::PrintToString(whole);
    for (std::size_t partSize = 1; partSize <= text.size(); ++partSize) {
        SCOPED_TRACE(partSize);
        ASSERT_EQ(SplitInParts(text, partSize), whole);
    }
}

// A quoted name is the name as quoted: a registry name may end in a blank.
TEST(CsvLines, keepTheBlanksOfAQuotedName)
{
    struct Case {
        const char* text;
        CImiCsvPair pair;
    };
    const Case cases[] {
        { "\"/Exif/Nikon3MN/NEFCompression \", \"1\"\r\n", { "/Exif/Nikon3MN/NEFCompression ", "1" } },
        { "  \" /p \" , \"x\"", { " /p ", "x" } }, { " /p  , \"x\"", { "/p", "x" } },
        { "\"/p \", x", { "/p", "x" } }, // a line of older files
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.text);
        EXPECT_EQ(SplitCsvPairs(test.text), Pairs { test.pair });
    }
}

// A text that ends inside a quoted value (a file cut short) says where the
// record of that value begins; its line breaks stay where they were, also
// where doubled quotes were undone before it.
TEST(CsvLines, tellWhereARecordBeginsWhoseValueQuoteNeverCloses)
{
    struct Case {
        const char* label;
        std::string text;
        std::size_t at; // npos: every quoted value closes
    };
    const std::string before = "\"/a\", \"1 \"\"2\"\"\r\n\r\n3\"\"\"\r\n\"/b\", \"x\"\r\n";
    const Case cases[] {
        { "cut at the end", before + "\"/Exif/Image/Model\", \"ALL-2", before.size() },
        { "cut after a line break in the value", before + "\"/p\", \"two\r\nlin", before.size() },
        { "cut after a doubled quote", before + "\"/p\", \"a\"\"", before.size() },
        { "cut after blank lines", before + "\r\n\r\n \"/p\", \"", before.size() + 4 },
        { "whole", before, std::string::npos },
        { "an older line with quotes inside", before + "\"/p\", \"5\" tall\"", std::string::npos },
        { "a quoted name cut", before + "\"/p", std::string::npos },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.label);
        std::string text = test.text;
        const std::size_t at = ForEachCsvField(text, [](std::string_view, std::string_view) { return true; });
        EXPECT_EQ(at, test.at);
        EXPECT_EQ(
            std::count(text.begin(), text.end(), '\n'), std::count(test.text.begin(), test.text.end(), '\n'));
    }
}
