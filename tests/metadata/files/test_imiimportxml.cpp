// Reading the XML form: the refusals of a file and of a text readied for
// the parser, and the line each names.

#include "formtestsupport.h"
#include "metadata/files/imiimportxml.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <fstream>
#include <string>

using namespace ZAVEzi;
using namespace ZAVEzi::imagetests;
using ZAVEzi::formtests::XmlAttributes;

namespace {

//! What ParseImportDocument and ReadyImportXml say of the same text.
struct Refusals {
    std::string ofFile;
    std::string ofText;
};

Refusals RefusalsOf(const TempFolder& folder, const std::string& text)
{
    const std::string path = folder.File("form.xml");
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    Refusals refusals;
    tinyxml2::XMLDocument document;
    const auto acceptAll = [](std::string_view) { return true; };
    EXPECT_EQ(ParseImportDocument(path, document, acceptAll, ImiImportFileLimit, &refusals.ofFile),
        E_IMI_CANNOT_OPEN);
    std::string readied = "untouched";
    EXPECT_FALSE(ReadyImportXml(text, readied, &refusals.ofText));
    EXPECT_EQ(readied, "untouched");
    return refusals;
}

std::string Utf16(std::string_view text, bool bigEndian)
{
    std::string wide;
    for (const char c : text) {
        wide += bigEndian ? '\0' : c;
        wide += bigEndian ? c : '\0';
    }
    return wide;
}

} // namespace

// The line of a refusal is found only for a file refused, by counting its
// lines up to what is refused: the same line whether the file is parsed or
// its text readied, on the first line, after many, beyond the first read of
// the file (64 KB) and at its end.
TEST(AnXmlImport, namesTheLineOfWhatItRefusesInAFileAsInAText)
{
    TempFolder folder;
    const std::string notTheForm = "the file is not the XML form: ";
    const std::string unknown = "refers to the entity &nosuch;, which is none of XML's own "
                                "(&amp; &lt; &gt; &quot; &apos;)";
    const std::string bare = "holds an & that begins no reference (the form writes & as &amp;)";
    std::string manyLines;
    for (int i = 0; i < 100000; ++i)
        manyLines += "<a>x</a>\n";
    const struct {
        const char* name;
        std::string text;
        std::string problem;
    } cases[] = {
        { "on the first line", "<Export>&nosuch;</Export>", "line 1 " + unknown },
        { "after line feeds and carriage returns", "<Export>\r\n\r\n<a>\n&nosuch;</a></Export>",
            "line 4 " + unknown },
        { "beyond the first read of the file", "<Export>\n" + manyLines + "<a>&nosuch;</a></Export>",
            "line 100002 " + unknown },
        { "at the end of the file", "<Export>\n" + manyLines + "</Export>&amp", "line 100002 " + bare },
        { "in an element of too many attributes",
            "<Export>\n\n<a" + XmlAttributes(ImiXmlMaxElementAttributes + 1) + "/></Export>",
            "line 3 holds an element with more than 32 attributes (the form's elements hold none)" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Refusals refusals = RefusalsOf(folder, c.text);
        EXPECT_EQ(refusals.ofFile, notTheForm + c.problem);
        EXPECT_EQ(refusals.ofText, notTheForm + c.problem);
    }
}

// The form is UTF-8: a UTF-16 file, with or without its byte-order mark, is
// refused as such (the parser would read it as something else).
TEST(AnXmlImport, refusesAUtf16FormSayingTheFormIsReadAsUtf8Only)
{
    TempFolder folder;
    const std::string form = "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<Export><ExifInfo><Properties>"
                             "<tag>/Exif/Image/Artist</tag><type>ascii</type><count>4</count><value>Ann</value>"
                             "</Properties></ExifInfo></Export>\n";
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        { "little-endian with its mark", "\xFF\xFE" + Utf16(form, false) },
        { "big-endian with its mark", "\xFE\xFF" + Utf16(form, true) },
        { "little-endian without a mark", Utf16(form, false) },
        { "big-endian without a mark", Utf16(form, true) },
        { "a blank first, without a mark", Utf16("\n" + form, false) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Refusals refusals = RefusalsOf(folder, c.text);
        const std::string expected
            = "the file is not the XML form: it is UTF-16 text, and the form is read as UTF-8 only";
        EXPECT_EQ(refusals.ofFile, expected);
        EXPECT_EQ(refusals.ofText, expected);
    }
    // A UTF-8 form with its byte-order mark is the form.
    std::string readied;
    EXPECT_TRUE(ReadyImportXml("\xEF\xBB\xBF" + form, readied));
}

TEST(AnXmlImport, saysOnWhichLineAFileIsNotWellFormedXml)
{
    tinyxml2::XMLDocument document;
    ASSERT_NE(document.Parse("<Export>\n\n<a b=/></Export>"), tinyxml2::XML_SUCCESS);
    EXPECT_EQ(XmlParseProblem(document), "the file is not well-formed XML (line 3)");
}
