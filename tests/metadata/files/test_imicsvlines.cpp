#include "metadata/files/imicsvlines.h"

#include <gtest/gtest.h>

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
