// The XML single file read an element of the root at a time: the lines it
// gives and the files it refuses (with their causes and lines) are those of a
// parse of the whole document, wherever the parts it reads end.

#include "formtestsupport.h"
#include "metadata/files/imiformfile.h"
#include "metadata/files/imixmlformlines.h"

#include <tinyxml2.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace ZAVEzi;

namespace {

//! What a reading of a file gave.
struct Reading {
    // result is the ImiResult of the reading, problem is the text of a refusal (empty when the
    // file is taken), and lines holds the tag and value pairs in document order.
    ImiResult result = S_IMI_OK;
    std::string problem;
    std::vector<std::pair<std::string, std::string>> lines;
};

//! The whole document parsed at once, as the import read the file before
//! it was read in parts: the oracle.
Reading ReadWhole(const std::string& text)
{
    Reading reading;
    std::string readied;
    tinyxml2::XMLDocument document;
    ImiXmlReadiedLines lines;
    // The steps run in order: ReadyImportXml prepares the text and may refuse it outright, then
    // tinyxml2 parses it, then the content after the root is checked, then the root itself. Each
    // later step runs only while no problem has been found.
    if (!ReadyImportXml(text, readied, &reading.problem, &lines))
        reading.result = E_IMI_BAD_FORMAT;
    else if (document.Parse(readied.data(), readied.size()) != tinyxml2::XML_SUCCESS)
        reading.problem = XmlParseProblem(document, &lines);
    else if (reading.problem = XmlAfterRootProblem(document, &lines); reading.problem.empty())
        reading.problem = XmlFormRootProblem(document.RootElement());
    if (!reading.problem.empty()) {
        reading.result = E_IMI_BAD_FORMAT;
        return reading;
    }
    // Only children of the root named FileInfo, ExifInfo or IptcInfo are groups; any other
    // element, such as Other, is passed over together with everything it holds.
    for (const tinyxml2::XMLElement* group = document.RootElement()->FirstChildElement(); group;
         group = group->NextSiblingElement()) {
        const std::string name = group->Name();
        if (name != "FileInfo" && name != "ExifInfo" && name != "IptcInfo")
            continue;
        for (const tinyxml2::XMLElement* element = group->FirstChildElement(); element;
             element = element->NextSiblingElement()) {
            const tinyxml2::XMLElement* tagElement = element->FirstChildElement("tag");
            const tinyxml2::XMLElement* valueElement = element->FirstChildElement("value");
            CImiFormText tag, value;
            // An element gives a line only when it has both a tag child and a value child and
            // CImiFormText accepts the tag. The result of the value's Set is not checked, so an
            // empty value element still gives a line.
            if (!tagElement || !valueElement || !tag.Set(*tagElement))
                continue;
            value.Set(*valueElement);
            reading.lines.emplace_back(tag.Get(), value.Get());
        }
    }
    return reading;
}

Reading ReadInParts(
    const std::string& path, std::size_t partSize, std::size_t recordLimit = ImiFormRecordLimit)
{
    Reading reading;
    // The form reads partSize bytes at a time and bounds each element of the root by recordLimit.
    CImiXmlFormLines form(partSize, recordLimit);
    // Lines are taken only after a good Open. Failure and Problem are read in every case, so a
    // refusal met partway through shows in them once Next stops.
    if (ImiSucceeded(form.Open(path)))
        for (CImiFormLine line; form.Next(line);)
            reading.lines.emplace_back(line.name, line.value);
    reading.result = form.Failure();
    reading.problem = form.Problem();
    return reading;
}

//! Part sizes that end parts inside every piece of markup, and the default.
const std::size_t PartSizes[] = { 1, 2, 3, 5, 8, 13, 64, CImiFormLines::DefaultPartSize };

std::string Properties(const std::string& tag, const std::string& value)
{
    // Writes one Properties element with the indentation and line breaks the export uses, so that
    // line numbers in problems are predictable.
    return "        <Properties>\n            <tag>" + tag + "</tag>\n            <value>" + value
        + "</value>\n        </Properties>\n";
}

//! Three images' records, as the export writes them.
std::string ThreeRecords()
{
    // Each of the three rounds writes a FileInfo, an ExifInfo and an IptcInfo group with one
    // element each, which gives nine lines ending with the value Caption 2.
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Export>\n";
    for (int i = 0; i < 3; ++i) {
        const std::string n = std::to_string(i);
        text += "    <FileInfo>\n" + Properties("/File/Main/FilePath", "/images/" + n + ".jpg")
            + "    </FileInfo>\n";
        text += "    <ExifInfo>\n" + Properties("/Exif/Image/Artist", "Artist " + n) + "    </ExifInfo>\n";
        text += "    <IptcInfo>\n" + Properties("/Iptc/Application/Caption", "Caption " + n)
            + "    </IptcInfo>\n";
    }
    return text + "</Export>\n";
}

std::string Replaced(std::string text, const std::string& what, const std::string& by, bool last = false)
{
    // With last set, the change lands in the final occurrence, in the third record, after earlier
    // parts have already given lines.
    const std::size_t at = last ? text.rfind(what) : text.find(what);
    // A text that is not found fails the test here and leaves the input unchanged.
    EXPECT_NE(at, std::string::npos) << what;
    return at == std::string::npos ? text : text.replace(at, what.size(), by);
}

class AnXmlFormFile : public formtests::FormTest { };

} // namespace

// Markup that holds what looks like elements or ends (comments, CDATA
// sections, processing instructions, quoted attribute values), texts and
// blanks at the root, elements that are no groups, a second root: each
// part's end falls everywhere in them.
TEST_F(AnXmlFormFile, givesTheLinesOfTheWholeDocumentWhereverItsPartsEnd)
{
    // A BOM, a doctype, and comments and processing instructions before, inside and after the root
    // surround the groups. Markup characters also sit inside attribute values, comments,
    // instructions and CDATA. None of these may end a group or the root early in the part reader.
    const std::string text = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                             "<!DOCTYPE Export>\n"
                             "<!-- a comment with <FileInfo> -- and > inside -->\n"
                             "<Export a=\"1>2\" b='x\"y/>'>\n"
                             "    <?pi a>b <ExifInfo>?>\n"
                             "    <FileInfo x=\"a/>b\" y='</FileInfo>'>\n"
        + Properties("/File/Main/FilePath", "/a/b.jpg")
        + "    </FileInfo>\n"
          "    <!-- between groups <ExifInfo> -->\n"
          "    <ExifInfo>\n"
          "        <!-- a > b </ExifInfo> -->\n"
          "        <?pi > </ExifInfo> ?>\n"
        + Properties("/Exif/Image/Artist", "<![CDATA[<a]]b> </ExifInfo> ]]>")
        + Properties("/Exif/Image/Copyright", "   ")
        + Properties("/Exif/Image/Make", "A&amp;B&#13;C &lt;x&gt;")
        + Properties("/Exif/Image/Model", "caf\xE9") + Properties("/Exif/Image/Nothing", "x")
        + "        <Properties><tag>/Exif/Image/Software</tag><count>0</count></Properties>\n"
          "        <Properties><tag>/Exif/Image/ImageDescription</tag><value/></Properties>\n"
          "    </ExifInfo>\n"
          "    <Other>\n"
        + Properties("/Exif/Image/Artist", "not a group")
        + "    </Other>\n"
          "    <IptcInfo/>\n"
          "    text of the root &amp; more\n"
          "    <![CDATA[ a section of the root <IptcInfo> ]]>\n"
          "    <IptcInfo>\n"
        + Properties("/Iptc/Application/Caption", "a caption")
        + Properties("/Iptc/Application/Keywords", "k1")
        + "    </IptcInfo>\n"
          "</Export>\n"
          "<!-- after -->\n"
          "<?pi after?>\n";
    const std::string path = folder.File("tricky.xml");
    WriteText(path, text);
    const Reading whole = ReadWhole(text);
    ASSERT_EQ(whole.result, S_IMI_OK) << whole.problem;
    // Nine lines: one from FileInfo and six from ExifInfo (Software has no value element and is
    // skipped, while the empty value of ImageDescription counts), plus two from the second
    // IptcInfo. Other and the empty IptcInfo give none.
    ASSERT_EQ(whole.lines.size(), 9u) << testing::PrintToString(whole.lines);
    // Every part size must succeed and give exactly the lines of the whole parse.
    for (const std::size_t partSize : PartSizes) {
        SCOPED_TRACE(partSize);
        const Reading parts = ReadInParts(path, partSize);
        EXPECT_EQ(parts.result, S_IMI_OK) << parts.problem;
        EXPECT_EQ(parts.lines, whole.lines);
    }
}

TEST_F(AnXmlFormFile, refusesWhatTheWholeDocumentIsRefusedForWithItsLine)
{
    const std::string base = ThreeRecords();
    const std::string lastValue = "Caption 2";
    // Most cases break the file late, so some parts have already been read when the fault is met.
    // For example, "a tag cut off" keeps the text up to the last "<Prop", five bytes into that
    // start tag, and the cases of Replaced with last set change the third record.
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        { "the root left open", Replaced(base, "</Export>\n", "") },
        { "a group left open", base.substr(0, base.rfind("<Properties>")) },
        { "a tag cut off", base.substr(0, base.rfind("<Properties>") + 5) },
        { "a comment never closed", Replaced(base, "</Export>\n", "<!-- never closed\n\n") },
        { "a late group closed by another name", Replaced(base, "</IptcInfo>", "</IptcInfoX>", true) },
        { "an element closed by another name", Replaced(base, "</value>", "</values>", true) },
        { "the root closed by another name", Replaced(base, "</Export>", "</Exports>") },
        { "a stray end tag between groups",
            Replaced(base, "    <IptcInfo>", "</Stray>\n    <IptcInfo>", true) },
        { "text after the root", base + "trailing text\n" },
        { "a second root after the root", base + "<!-- after -->\n<Export>\n</Export>\n" },
        { "a second document after the root", base + base },
        { "a document type after the root", base + "<!DOCTYPE Export>\n" },
        { "an entity between groups", Replaced(base, "    <IptcInfo>", "&nbsp;\n    <IptcInfo>", true) },
        { "an entity in a late value", Replaced(base, lastValue, "&bogus;") },
        { "an & that begins no reference", Replaced(base, lastValue, "A & B") },
        { "a reference to character 0", Replaced(base, lastValue, "&#0;") },
        { "33 attributes on a late group",
            Replaced(base, "<IptcInfo>", "<IptcInfo" + formtests::XmlAttributes(33) + ">", true) },
        { "an empty file", "" },
        { "blanks only", "  \n\n " },
        { "a comment only", "<!-- only -->\n" },
        { "another root", Replaced(Replaced(base, "<Export>", "<Other>"), "</Export>", "</Other>") },
        { "another root, empty", "<?xml version=\"1.0\"?>\n\n<Other/>\n" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Reading whole = ReadWhole(c.text);
        // Each case is first checked as refused by the whole parse. The part reader must then give
        // the same problem text, including its line, at every part size.
        ASSERT_EQ(whole.result, E_IMI_BAD_FORMAT) << "the case is no refused file";
        // The same path is rewritten for every case.
        const std::string path = folder.File("refused.xml");
        WriteText(path, c.text);
        for (const std::size_t partSize : PartSizes) {
            SCOPED_TRACE(partSize);
            const Reading parts = ReadInParts(path, partSize);
            EXPECT_EQ(parts.result, E_IMI_BAD_FORMAT);
            EXPECT_EQ(parts.problem, whole.problem);
        }
    }
}

// The bound that each record of the file keeps: an element of the root
// larger than it refuses the file, naming the line it begins on.
TEST_F(AnXmlFormFile, refusesARecordLargerThanTheBoundAtItsLine)
{
    const std::string base = ThreeRecords();
    const std::string path = folder.File("large.xml");
    // The 2000-byte caption makes its IptcInfo group a little over 2000 bytes: under a 4000 bound
    // all nine lines come through, and under a 1000 bound the group is refused.
    WriteText(path, Replaced(base, "Caption 1", std::string(2000, 'c')));
    const Reading taken = ReadInParts(path, 64, 4000);
    EXPECT_EQ(taken.result, S_IMI_OK) << taken.problem;
    EXPECT_EQ(taken.lines.size(), 9u);

    const Reading refused = ReadInParts(path, 64, 1000);
    // base can be used for the count because the enlarged caption lies after this point. The
    // newlines before the IptcInfo start tag number the 1-based line of the end tag before it.
    const std::size_t before
        = base.find("    <IptcInfo>\n" + Properties("/Iptc/Application/Caption", "Caption 1"));
    const auto line = std::count(base.begin(), base.begin() + std::ptrdiff_t(before), '\n');
    // A record over the bound is reported as E_IMI_CANNOT_OPEN, not as the E_IMI_BAD_FORMAT of
    // malformed markup.
    EXPECT_EQ(refused.result, E_IMI_CANNOT_OPEN);
    // The part begins after the end tag before it, on that tag's line.
    EXPECT_EQ(refused.problem,
        "the file is not the XML form: line " + std::to_string(line)
            + " begins a record larger than 1000 bytes");
    // At most the three lines of the first record and the two earlier groups of the second may
    // arrive before the refusal, so there are fewer than six.
    EXPECT_TRUE(refused.lines.size() < 6u);
}

TEST_F(AnXmlFormFile, readsTheSameLinesAgainAfterARewind)
{
    const std::string path = folder.File("three.xml");
    WriteText(path, ThreeRecords());
    // A part size of 7 makes the rewind happen partway through the file with a part partly used.
    CImiXmlFormLines form(7);
    ASSERT_EQ(form.Open(path), S_IMI_OK);
    std::vector<std::string> first, second;
    CImiFormLine line;
    // Four lines are read, stopping inside the second record.
    for (int i = 0; i < 4 && form.Next(line); ++i)
        first.push_back(line.value);
    form.Rewind();
    while (form.Next(line))
        second.push_back(line.value);
    ASSERT_EQ(second.size(), 9u);
    // The four lines read before the rewind must match the start of the full second pass, and that
    // pass must reach the last value of the file.
    EXPECT_TRUE(std::equal(first.begin(), first.end(), second.begin()));
    EXPECT_EQ(second.back(), "Caption 2");
}
