// What an import may set into an image: values the image's format cannot hold
// and more values than any image holds are refused before anything changes,
// in each form.

#include "formtestsupport.h"
#include "metadata/files/imicsvlines.h"
#include "metadata/files/imiimportlimits.h"
#include "metadata/values/imivartext.h"

#include <map>

using namespace ZAVEzi;
using namespace ZAVEzi::formtests;

namespace {

// One tag path and the value to set into it, as one entry of an import file; entries keep their
// order, since a later value of a tag replaces an earlier one.
struct Pair {
    std::string path;
    std::string value;
};

// Builds the XML form with each "/Exif/" pair inside ExifInfo and each "/Iptc/" pair inside
// IptcInfo, each in the order given; a path with neither prefix is left out. Values are pasted in
// as element text without escaping.
std::string XmlForm(const std::vector<Pair>& pairs)
{
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Export><FileInfo/><ExifInfo>";
    auto properties = [&](const Pair& p) {
        text += "<Properties><tag>" + p.path + "</tag><type>ascii</type><count>1</count><value>" + p.value
            + "</value></Properties>\n";
    };
    for (const Pair& p : pairs)
        if (p.path.rfind("/Exif/", 0) == 0)
            properties(p);
    text += "</ExifInfo><IptcInfo>";
    for (const Pair& p : pairs)
        if (p.path.rfind("/Iptc/", 0) == 0)
            properties(p);
    return text + "</IptcInfo></Export>\n";
}

// Builds the CSV form with one MakeCsvLine per pair, in order; the quoting is left to MakeCsvLine,
// which the quote cases rely on to double every quote.
std::string CsvForm(const std::vector<Pair>& pairs)
{
    std::string text;
    for (const Pair& p : pairs)
        text += MakeCsvLine(p.path, p.value);
    return text;
}

// Gives count entries of the Keywords list, named k0 up to k(count-1) so no two are equal; at
// ImiImportMaxValues + 1 the file holds one value more than the count limit.
std::vector<Pair> Keywords(std::size_t count)
{
    std::vector<Pair> pairs;
    for (std::size_t i = 0; i < count; ++i)
        pairs.push_back({"/Iptc/Application/Keywords", "k" + std::to_string(i)});
    return pairs;
}

// One import to try: refused cases expect E_IMI_TOO_LARGE and a refusal containing reason, while
// the others expect success and every tag set.
struct Case {
    const char* name;
    const char* fixture;
    std::vector<Pair> pairs;
    bool refused;
    const char* reason; // a part of the refusal's text
};

class AnImportLimit : public FormTest {
protected:
    // The edge cases trace their numbers through the limits. One byte over
    // ImiJpegExifMaxValueBytes is refused as 65502 bytes, and a user comment seven bytes short
    // becomes the same 65502 once its eight-byte code is added. Likewise, 20000 bytes of 0xE9 read
    // as Windows-1252 become 40000 UTF-8 bytes, since each turns into two.
    std::vector<Case> Cases() const
    {
        return {
            {"an Artist over what a JPEG's EXIF segment holds", "exif.jpg",
                {{"/Exif/Image/Artist", std::string(70000, 'a')}}, true, "/Exif/Image/Artist: a value of 70000 bytes"},
            {"the longest Artist a JPEG's segment holds", "exif.jpg",
                {{"/Exif/Image/Artist", std::string(ImiJpegExifMaxValueBytes - 1, 'a')}}, false, ""},
            {"a long Artist into a TIFF, which has no such segment", "tagged.tif",
                {{"/Exif/Image/Artist", std::string(70000, 'a')}}, false, ""},
            {"an Artist over what one EXIF value of a TIFF may take", "tagged.tif",
                {{"/Exif/Image/Artist", std::string(ImiExifMaxValueBytes + 1, 'a')}}, true,
                "one value of an image's EXIF directory holds at most 1048576 bytes"},
            {"a maker-note value over what a maker note holds, into a TIFF", "tagged.tif",
                {{"/Exif/Image/Artist", "kept out"}, {"/Exif/CanonMN/OwnerName", std::string(70000, 'o')}}, true,
                "/Exif/CanonMN/OwnerName: a value of 70000 bytes does not fit; one value of a camera's maker note"},
            {"the longest maker-note value, into a TIFF", "tagged.tif",
                {{"/Exif/Image/Artist", std::string(ImiMakerNoteMaxValueBytes, 'a')},
                    {"/Exif/CanonMN/OwnerName", std::string(ImiMakerNoteMaxValueBytes, 'o')}}, false, ""},
            {"a Caption over a standard IPTC dataset", "exif.jpg",
                {{"/Exif/Image/Artist", "kept out"}, {"/Iptc/Application/Caption", std::string(32768, 'c')}}, true,
                "/Iptc/Application/Caption: a value of 32768 bytes"},
            {"more Keywords than any image holds", "exif.jpg", Keywords(ImiImportMaxValues + 1), true,
                "more than 65535"},
            // Each limit at its edge, measured on the value as read, not on
            // the text that carries it.
            {"the longest Caption an IPTC dataset holds", "exif.jpg",
                {{"/Exif/Image/Artist", "kept"}, {"/Iptc/Application/Caption", std::string(ImiIptcMaxValueBytes, 'c')}},
                false, ""},
            {"an Artist one byte over what a JPEG's EXIF segment holds", "exif.jpg",
                {{"/Exif/Image/Artist", std::string(ImiJpegExifMaxValueBytes + 1, 'a')}}, true,
                "/Exif/Image/Artist: a value of 65502 bytes"},
            {"a maker-note value one byte over, into a TIFF", "tagged.tif",
                {{"/Exif/CanonMN/OwnerName", std::string(ImiMakerNoteMaxValueBytes + 1, 'o')}}, true,
                "/Exif/CanonMN/OwnerName: a value of 65502 bytes does not fit; one value of a camera's maker note"},
            {"a Caption of quotes as long as a dataset holds (doubled in the CSV form)", "exif.jpg",
                {{"/Exif/Image/Artist", "kept"}, {"/Iptc/Application/Caption", std::string(ImiIptcMaxValueBytes, '"')}},
                false, ""},
            {"a Caption of quotes one over", "exif.jpg",
                {{"/Iptc/Application/Caption", std::string(ImiIptcMaxValueBytes + 1, '"')}}, true,
                "/Iptc/Application/Caption: a value of 32768 bytes"},
            {"a Caption whose Windows-1252 bytes grow past the limit as UTF-8", "exif.jpg",
                {{"/Iptc/Application/Caption", std::string(20000, '\xE9')}}, true,
                "/Iptc/Application/Caption: a value of 40000 bytes"},
            // A value that is more than its text is measured once parsed:
            // the user comment's eight-byte character code comes first.
            {"a user comment whose code takes it over a JPEG's segment", "exif.jpg",
                {{"/Exif/Photo/UserComment", std::string(ImiJpegExifMaxValueBytes - 7, 'u')}}, true,
                "/Exif/Photo/UserComment: a value of 65502 bytes"},
            {"the longest user comment a JPEG's segment holds", "exif.jpg",
                {{"/Exif/Photo/UserComment", std::string(ImiJpegExifMaxValueBytes - 8, 'u')}}, false, ""},
            // A later value of a tag replaces an earlier one, a too-long one
            // included; a list keeps every entry.
            {"a too-long Artist that a later Artist replaces", "exif.jpg",
                {{"/Exif/Image/Artist", std::string(70000, 'a')}, {"/Exif/Image/Artist", "later"}}, false, ""},
            {"a too-long Artist that replaces an earlier one", "exif.jpg",
                {{"/Exif/Image/Artist", "earlier"}, {"/Exif/Image/Artist", std::string(70000, 'a')}}, true,
                "/Exif/Image/Artist: a value of 70000 bytes"},
            {"a too-long Keyword among fitting ones", "exif.jpg",
                {{"/Iptc/Application/Keywords", "k1"}, {"/Iptc/Application/Keywords", std::string(40000, 'k')},
                    {"/Iptc/Application/Keywords", "k3"}},
                true, "/Iptc/Application/Keywords: a value of 40000 bytes"},
            {"two too-long values: the first is named", "exif.jpg",
                {{"/Exif/Image/Artist", std::string(70000, 'a')}, {"/Exif/Image/Make", std::string(80000, 'm')}},
                true, "/Exif/Image/Artist: a value of 70000 bytes"},
        };
    }

    //! Runs one form's import of the case; checks the block's outcome.
    void Check(const Case& c, const char* form)
    {
        // Each case runs once per form, so the trace names both the case and the form.
        SCOPED_TRACE(std::string(c.name) + " (" + form + ")");
        // Each check opens the image again from a copy of the fixture, so values that one import
        // sets are not what the next one reads.
        const std::string image = folder.CopyFixture(c.fixture, std::string("limit_") + c.fixture);
        CImiAutoRef<CImiImage> opened = OpenAndRead(image);
        ASSERT_TRUE(opened);
        // The Artist read before the import is the witness that a refusal sets nothing. Several
        // refused cases pair a fitting Artist ("kept out", "earlier") with a later value that is
        // too long, so a partial import would change it.
        const std::string before = TextOf(opened->GetMetadata()->GetValue(Id("/Exif/Image/Artist")));
        const bool xml = std::string(form) == "XML";
        const std::string file = folder.File(xml ? "limit.xml" : "limit.txt");
        WriteText(file, xml ? XmlForm(c.pairs) : CsvForm(c.pairs));
        // Both calls take a path to a file; the form chosen above picks both the writer and the
        // reader.
        const ImiResult result = xml ? opened->ImportXml(file) : opened->ImportCsv(file);
        const std::string after = TextOf(opened->GetMetadata()->GetValue(Id("/Exif/Image/Artist")));
        if (c.refused) {
            EXPECT_EQ(result, E_IMI_TOO_LARGE);
            // The reason need only appear somewhere in the refusal's text, which is printed when
            // the check fails.
            EXPECT_NE(opened->GetImportRefusal().find(c.reason), std::string::npos) << opened->GetImportRefusal();
            EXPECT_EQ(after, before) << "nothing of a refused import is set";
        } else {
            EXPECT_EQ(result, S_IMI_OK);
            EXPECT_TRUE(opened->GetImportRefusal().empty());
            // Every tag holds the last value the file gives it.
            std::map<std::string, std::string> last;
            // Filling the map in file order leaves the last value of each path, matching the
            // replacement rule. For example, 70000 a's followed by "later" expects "later". Each
            // accepted case sets each path to a single value, so one value per path is enough to
            // compare.
            for (const Pair& p : c.pairs)
                last[p.path] = p.value;
            for (const auto& [path, value] : last)
                EXPECT_EQ(TextOf(opened->GetMetadata()->GetValue(Id(path.c_str()))), value) << path;
        }
    }
};

// Every case is tried in XML and then in CSV, each on a fresh copy, so both readers must refuse
// and accept the same inputs.
TEST_F(AnImportLimit, refusesWhatTheImageCannotHoldInEachForm)
{
    for (const Case& c : Cases()) {
        Check(c, "XML");
        Check(c, "CSV");
    }
}

TEST_F(AnImportLimit, ofMarkupIsCountedOnceOverTheWholeXmlFileBeforeItIsParsed)
{
    // Markup characters inside a comment cost the parsed document nothing
    // but count all the same; the reader sees the file's first part twice.
    constexpr std::size_t bound = 16 * ImiImportMaxValues;
    const std::string image = folder.CopyFixture("exif.jpg", "markup.jpg");
    CImiAutoRef<CImiImage> opened = OpenAndRead(image);
    ASSERT_TRUE(opened);
    // Both sizes are imported into the same opened image, the accepted one first.
    for (const std::size_t markup : { bound, bound + 1 }) {
        SCOPED_TRACE(markup);
        const std::string file = folder.File("markup.xml");
        // "<Export>", "<!--" and "</Export>" are three.
        WriteText(file, "<Export><!--" + std::string(markup - 3, '<') + "--></Export>");
        const ImiResult result = opened->ImportXml(file);
        if (markup == bound) {
            EXPECT_EQ(result, S_IMI_OK);
        } else {
            EXPECT_EQ(result, E_IMI_TOO_LARGE);
            EXPECT_NE(opened->GetImportRefusal().find("more than 65535"), std::string::npos);
        }
    }
}

// The Artist line opens a quote that never closes; its value ends at the line's end, so the Make
// and Keywords lines still read as pairs of their own. The Keywords line also shows that a path
// needs no quotes.
TEST(CsvPairs, readLinesAfterAQuoteThatNeverClosesEachOnItsOwn)
{
    const std::vector<CImiCsvPair> pairs = SplitCsvPairs(
        "\"/Exif/Image/Artist\", \"open\r\n\"/Exif/Image/Make\", \"Nikon\"\r\n/Iptc/Application/Keywords, \"k\"\r\n");
    EXPECT_EQ(pairs, (std::vector<CImiCsvPair>{{"/Exif/Image/Artist", "open"}, {"/Exif/Image/Make", "Nikon"},
                                               {"/Iptc/Application/Keywords", "k"}}));
}

} // namespace
