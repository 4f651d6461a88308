// The XML form: export shape and validity, the import's element tests, and
// files that are not what they should be.

#include "formtestsupport.h"
#include "metadata/files/imiformfile.h"
#include "metadata/values/imivartext.h"

#include <tinyxml2.h>

#include <sys/stat.h>

#include <filesystem>

using namespace ZAVEzi;
using namespace ZAVEzi::formtests;
namespace fs = std::filesystem;

namespace {

// Builds one Properties element of the form from four texts put in as they stand, neither escaped
// nor checked, so a case can place markup, references or a malformed count into any child.
std::string Properties(
    const std::string& tag, const std::string& type, const std::string& count, const std::string& value)
{
    return "<Properties><tag>" + tag + "</tag><type>" + type + "</type><count>" + count + "</count><value>"
        + value + "</value></Properties>";
}

// Wraps the Exif and Iptc elements in a whole document with an empty FileInfo group; root lets a
// case name another root element, which the import answers with E_IMI_BAD_FORMAT rather than a
// read failure.
std::string Document(
    const std::string& exif, const std::string& iptc = {}, const std::string& root = "Export")
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + root + "><FileInfo/><ExifInfo>" + exif
        + "</ExifInfo><IptcInfo>" + iptc + "</IptcInfo></" + root + ">\n";
}

// Gives true only when xmllint exits with success: the echo runs only after a zero status, and
// both of xmllint's streams are thrown away, so the captured output is exactly "ok" and a line
// break.
bool XmllintAccepts(const std::string& path)
{
    return RunShell("xmllint --noout " + Quote(path) + " >/dev/null 2>&1 && echo ok") == "ok\n";
}

class AnXmlForm : public FormTest {
protected:
    //! The fixture's image, read, with every changed flag reset.
    CImiAutoRef<CImiImage> Image(const std::string& fixture = "exif.jpg")
    {
        // Copies the fixture into the test folder first, so every case reads, changes and writes
        // its own copy and the shared fixtures stay as they are.
        CImiAutoRef<CImiImage> image = OpenAndRead(folder.CopyFixture(fixture));
        // Clears the flags that reading set, so ChangedIds afterwards lists only what an import or
        // a SetValue in the case changed.
        image->GetMetadata()->SetModifiedFlags(0);
        return image;
    }
    // The Make serves as a witness: the fixture's Make is "Nikon", so a case that expects it after
    // an import shows that the block kept its own value.
    std::string Make(const CImiImage& image)
    {
        return TextOf(image.GetMetadata()->GetValue(Id("/Exif/Image/Make")));
    }
};

} // namespace

// Checks the exported file as text rather than parsing it, so the layout, the indentation and the
// order of the elements all count.
TEST_F(AnXmlForm, writesTheGroupsInOrderAndLeavesOutSystemTagsAndXmp)
{
    CImiAutoRef<CImiImage> image = Image();
    const std::string path = folder.File("out.xml");
    ASSERT_EQ(image->ExportXml(path), S_IMI_OK);
    const std::string text = ReadBytes(path);
    // Each level is indented four blanks more than the one above: the groups at four, a Properties
    // element at eight, and its children at twelve, as the Make expectation below also spells out.
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Export>\n    <FileInfo>", 0), 0u)
        << text;
    EXPECT_LT(text.find("<FileInfo>"), text.find("<ExifInfo>"));
    EXPECT_LT(text.find("<ExifInfo>"), text.find("<IptcInfo>"));
    EXPECT_NE(
        text.find("<Properties>\n            <tag>/Exif/Image/Make</tag>\n            <type>ascii</type>\n"
                  "            <count>5</count>\n            <value>Nikon</value>\n        </Properties>"),
        std::string::npos)
        << text;
    EXPECT_EQ(text.find("/Exif/Image/ExifTag"), std::string::npos); // a System tag
    EXPECT_EQ(text.find("/Xmp/"), std::string::npos);
    // The keywords, in the block's order.
    const std::size_t k1 = text.find("<value>k1</value>");
    // k1 comes before k2, and k2 before k3, so the repeated Keywords items are written one element
    // each and in the block's order, neither sorted nor merged.
    EXPECT_LT(k1, text.find("<value>k2</value>"));
    EXPECT_LT(text.find("<value>k2</value>"), text.find("<value>k3</value>"));
}

TEST_F(AnXmlForm, writesOnlyValidXmlWhateverTheTextsHold)
{
    // The block of this image is changed below, while the loop first exports fixtures that are
    // left unchanged: captions in Latin-1 and UTF-8, a plain JPEG and a TIFF.
    CImiAutoRef<CImiImage> image = Image();
    CImiMetadata& block = *image->GetMetadata();
    // A control character, a byte that is not UTF-8, markup characters and a
    // carriage return.
    const std::string caption = std::string("bell \x07 e\xE9 <b>&amp;</b> ]]> line\r\nnext");
    ASSERT_EQ(block.SetValue(Id("/Iptc/Application/Caption"), CImiVarRef(new CImiVarAscii(caption))), 1);
    // The Artist holds only bytes that are neither printable ASCII nor valid UTF-8, so the export
    // must turn every byte of it into something valid.
    ASSERT_EQ(block.SetValue(Id("/Exif/Image/Artist"), CImiVarRef(new CImiVarAscii("\x1F\xFF\xFE"))), 1);

    // Each fixture is opened anew through Image, so these exports see the fixtures' own metadata
    // and not the block changed above.
    for (const char* fixture : { "caption_latin1.jpg", "caption_utf8.jpg", "plain.jpg", "tagged.tif" }) {
        SCOPED_TRACE(fixture);
        const std::string path = folder.File(std::string(fixture) + ".xml");
        ASSERT_EQ(Image(fixture)->ExportXml(path), S_IMI_OK);
        EXPECT_TRUE(XmllintAccepts(path));
    }
    const std::string path = folder.File("odd.xml");
    ASSERT_EQ(image->ExportXml(path), S_IMI_OK);
    EXPECT_TRUE(XmllintAccepts(path)) << ReadBytes(path);
    const std::string text = ReadBytes(path);
    // The expected text shows what the export does: the control character is replaced, the lone
    // byte is re-encoded, markup and the ampersand are escaped, and the > of ]]> is escaped too.
    // The carriage return is written as a character reference, so a reader keeps it instead of
    // folding it into the line break.
    EXPECT_NE(text.find("bell \xEF\xBF\xBD e\xC3\xA9 &lt;b&gt;&amp;amp;&lt;/b&gt; ]]&gt; line&#13;\nnext"),
        std::string::npos)
        << text;

    // What the file says comes back, the carriage return included.
    CImiAutoRef<CImiImage> other = Image("plain.jpg");
    // Importing into plain.jpg shows that the escaped text reads back as the exported value, with
    // the replaced character kept, not as the raw bytes of the original caption.
    ASSERT_EQ(other->ImportXml(path), S_IMI_OK);
    EXPECT_EQ(TextOf(other->GetMetadata()->GetValue(Id("/Iptc/Application/Caption"))),
        "bell \xEF\xBF\xBD e\xC3\xA9 <b>&amp;</b> ]]> line\r\nnext");
}

TEST_F(AnXmlForm, givesBackATextOfBlanksOnlyOrWithBlanksAtItsEndsAsItWasWritten)
{
    const std::string caption = "/Iptc/Application/Caption";
    // The XML library drops a text of white space only when it reads.
    for (const std::string& text : { std::string(" "), std::string(36, ' '), std::string(" \t\n "),
             std::string("\r\n"), std::string(" \r \r"), std::string("  Ann Lee  ") }) {
        SCOPED_TRACE("[" + text + "]");
        // A fresh image for each text, so a value from one round can never be mistaken for the
        // next one.
        CImiAutoRef<CImiImage> image = Image();
        ASSERT_EQ(image->GetMetadata()->SetValue(Id(caption.c_str()), CImiVarRef(new CImiVarAscii(text))), 1);
        // Printed element by element (the export), and as a document (the
        // single-file form).
        const std::string exported = folder.File("exported.xml");
        ASSERT_EQ(image->ExportXml(exported), S_IMI_OK);
        // Builds a second document that holds only the Iptc group, through WriteXml and
        // PrintXmlDocument, so that both printers are checked to keep the blanks of a value.
        tinyxml2::XMLDocument document;
        tinyxml2::XMLElement* root = document.NewElement("Export");
        document.InsertEndChild(root);
        // InsertNewChildElement returns the new IptcInfo element that the group is written into;
        // the document then has no ExifInfo at all, which the import accepts.
        image->GetMetadata()->WriteXml(root->InsertNewChildElement("IptcInfo"), TagGroupIptc);
        const std::string printed = folder.File("printed.xml");
        WriteText(printed, PrintXmlDocument(document));
        for (const std::string& path : { exported, printed }) {
            SCOPED_TRACE(path);
            EXPECT_TRUE(XmllintAccepts(path));
            CImiAutoRef<CImiImage> other = Image("plain.jpg");
            // Each import goes into plain.jpg, so the caption found afterwards can only come from
            // the file; TextsOf must find exactly one item, holding exactly the text that was
            // written.
            ASSERT_EQ(other->ImportXml(path), S_IMI_OK);
            EXPECT_EQ(TextsOf(*other->GetMetadata(), Id(caption.c_str())), std::vector<std::string> { text })
                << ReadBytes(path);
        }
    }
}

// Earlier exports wrote a value of blanks as plain text, which the XML
// library drops; only an element's whole content of blanks is kept, never the
// blank text between elements.
TEST_F(AnXmlForm, readsAValueOfBlanksOnlyAsEarlierExportsWroteIt)
{
    const std::string artist = "/Exif/Image/Artist";
    // Lays the Properties element out over several lines with indentation, so the reader has to
    // drop the blank text between elements while keeping the value element's own blanks.
    const auto artistWithValue = [&](const std::string& valueElement) {
        return Document("\n    <Properties>\n      <tag>" + artist + "</tag>\n      <type>ascii</type>\n"
            "      <count>1</count>\n      " + valueElement + "\n    </Properties>\n");
    };
    // The value element's content crosses the first 64 KB read of the file.
    const std::string head = "<Export><!--";
    const std::string upToValue
        = "--><ExifInfo><Properties><tag>" + artist + "</tag><type>ascii</type><count>1</count><value>";
    // Worked example: head is 12 bytes long, and the filler is sized so that the value's content
    // begins at byte 65516, 20 short of 64 KB. Its 40 blanks run up to 65556, so the closing tag
    // starts 20 bytes into the second read, which the assertion checks.
    const std::string straddling = head + std::string(64 * 1024 - 20 - head.size() - upToValue.size(), 'c')
        + upToValue + std::string(40, ' ') + "</value></Properties></ExifInfo></Export>";
    ASSERT_EQ(straddling.find("</value>"), 64u * 1024 + 20);

    const struct {
        const char* name;
        std::string document;
        std::string artist;
    } cases[] = {
        { "blanks only", artistWithValue("<value>" + std::string(36, ' ') + "</value>"),
            std::string(36, ' ') },
        { "a tab and a line break", artistWithValue("<value> \t\n </value>"), " \t\n " },
        { "an attribute with markup characters",
            artistWithValue("<value note='a>b' other=\"</c>\">  </value>"), "  " },
        { "a processing instruction before it",
            [&] {
                // Inserts a processing instruction right after the declaration's line and before
                // the root, so the reader must skip it without losing the value's blanks.
                std::string document = artistWithValue("<value>   </value>");
                return document.insert(document.find('\n') + 1, "<?note?>");
            }(),
            "   " },
        { "across a read of the file", straddling, std::string(40, ' ') },
        { "an empty element", artistWithValue("<value></value>"), "" },
        { "a closed element", artistWithValue("<value/>"), "" },
        { "blanks and text", artistWithValue("<value>  Ann Lee  </value>"), "  Ann Lee  " },
    };
    // Each case writes its own document over earlier.xml and imports it into a fresh image; the
    // Make check shows that only the Artist was replaced.
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        CImiAutoRef<CImiImage> image = Image();
        const std::string path = folder.File("earlier.xml");
        WriteText(path, test.document);
        ASSERT_EQ(image->ImportXml(path), S_IMI_OK) << image->GetImportProblem();
        EXPECT_EQ(TextsOf(*image->GetMetadata(), Id(artist.c_str())), std::vector<std::string> { test.artist });
        EXPECT_EQ(Make(*image), "Nikon");
    }
}

namespace {

//! The document with a comment before its root element, so that its byte at
//! is the first of the import's second read of the file (after 64 KB).
std::string WithByteAtTheSecondRead(const std::string& document, std::size_t at)
{
    // The padding comment goes just before the Export root, so at must lie at or after the root's
    // start for the byte it names to move.
    const std::size_t root = document.find("<Export>");
    // The inserted comment is "<!--", the padding and "-->", which is the padding plus seven
    // bytes. Every byte from the root on therefore moves forward by 65536 less at, so the byte at
    // at lands on offset 65536. For example, at 100 the padding is 65429 bytes.
    const std::string padding(64 * 1024 - at - std::string("<!---->").size(), 'c');
    return document.substr(0, root) + "<!--" + padding + "-->" + document.substr(root);
}

} // namespace

// A file edited by hand: blanks beside a comment or an instruction are the
// value's, and every reference the form writes or XML defines reads as its
// character, wherever the file's reads part it.
TEST_F(AnXmlForm, readsEachValueOfAFileEditedByHandExactly)
{
    const std::string artist = "/Exif/Image/Artist";
    const auto artistWithValue = [&](const std::string& valueElement) {
        return Document("<Properties><tag>" + artist + "</tag><type>ascii</type><count>1</count>"
            + valueElement + "</Properties>");
    };
    const struct {
        const char* name;
        std::string valueElement;
        std::string artist;
    } cases[] = {
        { "a comment before blanks", "<value><!-- checked -->     </value>", "     " },
        { "blanks on both sides of a comment", "<value>  <!-- c -->   </value>", "     " },
        { "blanks on both sides of an instruction", "<value>  <?c?>   </value>", "     " },
        { "blanks beside CDATA sections", "<value> <![CDATA[ ]]> <![CDATA[ ]]> </value>", "     " },
        { "text, a comment and blanks", "<value>Ann<!-- c -->  </value>", "Ann  " },
        { "blanks, a comment and text", "<value>  <!-- c -->Ann</value>", "  Ann" },
        { "XML's five entities", "<value>&amp;&lt;&gt;&quot;&apos;</value>", "&<>\"'" },
        { "character references", "<value>&#65;&#x42;&#x0043;&#xe9;&#233;&#13;&#9;&#x20AC;</value>",
            "ABC\u00e9\u00e9\r\t\u20ac" },
        { "what a reference would be in a CDATA section and a comment",
            "<value><![CDATA[&who; & &#0;]]><!-- &who; & --></value>", "&who; & &#0;" },
        { "an element of 32 attributes",
            "<value" + XmlAttributes(ImiXmlMaxElementAttributes) + ">Ann</value>", "Ann" },
    };
    for (const auto& test : cases) {
        const std::string document = artistWithValue(test.valueElement);
        // Gives the offset of the value element's first content byte: where its start tag begins,
        // plus one past the first '>' of that tag. For "<value><!-- checked -->" the first '>' is
        // at 6, so value points at the comment's '<'.
        const std::size_t value = document.find("<value") + test.valueElement.find('>') + 1;
        // A zero imports the document without padding; the other offsets make the second 64 KB
        // read begin 1, 2, 3 or 5 bytes into the content, so a comment, a reference or a CDATA
        // mark is cut at a different point each time.
        for (const std::size_t second : { std::size_t(0), value + 1, value + 2, value + 3, value + 5 }) {
            SCOPED_TRACE(std::string(test.name)
                + (second ? ", from its byte " + std::to_string(second - value) + " on in the second read"
                          : ""));
            CImiAutoRef<CImiImage> image = Image();
            const std::string path = folder.File("edited.xml");
            WriteText(path, second ? WithByteAtTheSecondRead(document, second) : document);
            ASSERT_EQ(image->ImportXml(path), S_IMI_OK) << image->GetImportProblem();
            // Whatever the split, exactly one Artist item must hold the text as XML defines it.
            EXPECT_EQ(
                TextsOf(*image->GetMetadata(), Id(artist.c_str())), std::vector<std::string> { test.artist });
        }
    }
}

// What the form never holds and the XML library would take without a word
// (a reference as its text, a character 0 as the text's end, an element of
// many attributes in a time that grows with their square).
TEST_F(AnXmlForm, refusesWhatTheFormNeverHoldsWithItsCauseAndLeavesTheBlockAsItWas)
{
    // Every document holds one Artist element with count 4, and its value is put in raw, so
    // references and bare ampersands reach the reader unescaped.
    const auto artistWithValue = [](const std::string& value) {
        return Document(Properties("/Exif/Image/Artist", "ascii", "4", value));
    };
    const std::string everyXmlEntity = "(&amp; &lt; &gt; &quot; &apos;)";
    const std::string bare = "holds an & that begins no reference (the form writes & as &amp;)";
    std::string manyAttributed;
    // Appends elements that each hold ImiXmlMaxElementAttributes attributes, each one within the
    // per-element bound, until the total passes ImiXmlMaxAttributes. With the 32 and 65535 that
    // the expected messages name, 2048 elements carry 65536 attributes.
    for (std::size_t i = 0; i * ImiXmlMaxElementAttributes <= ImiXmlMaxAttributes; ++i)
        manyAttributed += "<Properties" + XmlAttributes(ImiXmlMaxElementAttributes) + "/>";
    const struct {
        const char* name;
        std::string document;
        std::string problem;
    } cases[] = {
        { "an entity its document type declares",
            "<?xml version=\"1.0\"?>\n<!DOCTYPE Export [<!ENTITY who \"Ann\">]>\n<Export><ExifInfo>"
                + Properties("/Exif/Image/Artist", "ascii", "4", "&who;") + "</ExifInfo></Export>",
            "line 3 refers to the entity &who;, which is none of XML's own " + everyXmlEntity },
        { "an unknown entity", artistWithValue("&nosuch;"),
            "line 2 refers to the entity &nosuch;, which is none of XML's own " + everyXmlEntity },
        { "character 0", artistWithValue("a&#0;b"), "line 2 refers to &#0;, no character XML allows" },
        { "a control character", artistWithValue("&#x1;"),
            "line 2 refers to &#x1;, no character XML allows" },
        { "a surrogate", artistWithValue("&#xD800;"), "line 2 refers to &#xD800;, no character XML allows" },
        { "beyond Unicode", artistWithValue("&#x110000;"),
            "line 2 refers to &#x110000;, no character XML allows" },
        { "beyond 32 bits", artistWithValue("&#4294967361;"),
            "line 2 refers to &#4294967361;, no character XML allows" },
        { "a capital X", artistWithValue("&#X41;"), "line 2 refers to &#X41;, no character XML allows" },
        { "no digits", artistWithValue("&#x;"), "line 2 refers to &#x;, no character XML allows" },
        { "a bare &", artistWithValue("a & b"), "line 2 " + bare },
        { "a bare & on a later line", artistWithValue("a\nb\nc & d"), "line 4 " + bare },
        { "a reference without its ;", artistWithValue("Tom &amp Jerry"), "line 2 " + bare },
        { "a reference that markup ends", artistWithValue("Tom &amp"), "line 2 " + bare },
        { "an & at the end of the file", "<Export/>&amp", "line 1 " + bare },
        { "an & with no ; near it", artistWithValue("&" + std::string(100000, 'a')), "line 2 " + bare },
        { "many & with no ; near them", artistWithValue(std::string(100000, '&')), "line 2 " + bare },
        { "an unknown entity across a read of the file",
            WithByteAtTheSecondRead(
                artistWithValue("&nosuch;"), artistWithValue("&nosuch;").find("&nosuch;") + 3),
            "line 2 refers to the entity &nosuch;, which is none of XML's own " + everyXmlEntity },
        { "character 0 across a read of the file",
            WithByteAtTheSecondRead(artistWithValue("a&#0;b"), artistWithValue("a&#0;b").find("&#0;") + 2),
            "line 2 refers to &#0;, no character XML allows" },
        { "an element of 33 attributes",
            "<Export>\n<ExifInfo" + XmlAttributes(ImiXmlMaxElementAttributes + 1) + ">",
            "line 2 holds an element with more than 32 attributes (the form's elements hold none)" },
        { "more than 65535 attributes", "<Export><ExifInfo>\n" + manyAttributed + "</ExifInfo></Export>",
            "line 2 brings the file's attributes to more than 65535 (the form's elements hold none)" },
    };
    // For every refused file the result is E_IMI_CANNOT_OPEN and the problem text names the line
    // and the cause. The block keeps its Artist, its Make and its cleared flags, so the refusal
    // comes before anything is set.
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        CImiAutoRef<CImiImage> image = Image();
        const std::string path = folder.File("hostile.xml");
        WriteText(path, test.document);
        EXPECT_EQ(image->ImportXml(path), E_IMI_CANNOT_OPEN);
        EXPECT_EQ(image->GetImportProblem(), "the file is not the XML form: " + test.problem);
        EXPECT_EQ(TextsOf(*image->GetMetadata(), Id("/Exif/Image/Artist")),
            std::vector<std::string> { "Jane Doe" });
        EXPECT_EQ(Make(*image), "Nikon");
        EXPECT_TRUE(ChangedIds(*image->GetMetadata()).empty());
    }
}

// The XML library checks each attribute of an element against every one
// before it: a file of one element with a million attributes (12 MB, well
// under the import's size bound) was parsed for most of an hour.
TEST_F(AnXmlForm, refusesAnElementOfAMillionAttributesAtOnce)
{
    const std::string path = folder.File("attributes.xml");
    // A single start tag with a million attributes, far past the per-element bound.
    WriteText(path, "<Export" + XmlAttributes(1000000) + "><ExifInfo/></Export>");
    CImiAutoRef<CImiImage> image = Image();
    EXPECT_EQ(image->ImportXml(path), E_IMI_CANNOT_OPEN);
    EXPECT_EQ(image->GetImportProblem(),
        "the file is not the XML form: line 1 holds an element with more than 32 attributes (the form's "
        "elements hold none)");
    // Nothing in the block is changed by the refused file.
    EXPECT_TRUE(ChangedIds(*image->GetMetadata()).empty());
}

TEST_F(AnXmlForm, writesThreeEmptyGroupsForAnImageWithoutBlock)
{
    CImiAutoRef<CImiImage> image = Image();
    // SetMetadata with an empty reference leaves the image without a block; the export still
    // writes all three groups, each as an empty element.
    image->SetMetadata({});
    const std::string path = folder.File("empty.xml");
    ASSERT_EQ(image->ExportXml(path), S_IMI_OK);
    EXPECT_EQ(ReadBytes(path),
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Export>\n    <FileInfo/>\n    <ExifInfo/>\n"
        "    <IptcInfo/>\n</Export>\n");
    // Importing that file back finds no values, and the import answers E_IMI_NO_METADATA rather
    // than success.
    EXPECT_EQ(image->ImportXml(path), E_IMI_NO_METADATA);
}

TEST_F(AnXmlForm, writesATemplateInItsOrderWithPlaceholdersForMissingTags)
{
    CImiAutoRef<CImiImage> image = Image();
    const std::vector<TagId> exportTemplate { Id("/Iptc/Application/Caption"), Id("/Exif/Image/Copyright"),
        Id("/Exif/Image/Make"), Id("/Exif/Image/ExifTag"), Id("/Exif/Image/Make") };
    const std::string path = folder.File("template.xml");
    ASSERT_EQ(image->ExportXmlTemplate(path, exportTemplate), S_IMI_OK);
    const std::string text = ReadBytes(path);
    EXPECT_TRUE(XmllintAccepts(path));
    const std::size_t exif = text.find("<ExifInfo>");
    // A tag the image lacks is written as a placeholder: count 0 and no value element.
    const std::size_t copyright
        = text.find("<tag>/Exif/Image/Copyright</tag>\n            <type>ascii</type>\n"
                    "            <count>0</count>\n        </Properties>");
    const std::size_t make = text.find("<tag>/Exif/Image/Make</tag>");
    EXPECT_LT(exif, copyright);
    EXPECT_LT(copyright, make);
    // The second search starts past the first Make, so a match shows that the template's duplicate
    // is written twice rather than merged.
    EXPECT_NE(text.find("<tag>/Exif/Image/Make</tag>", make + 1), std::string::npos); // listed twice
    EXPECT_LT(text.find("<IptcInfo>"), text.find("<tag>/Iptc/Application/Caption</tag>"));
    // ExifTag is left out entirely, even when a template names it.
    EXPECT_EQ(text.find("ExifTag"), std::string::npos);

    const CImiMetadata& block = *image->GetMetadata();
    const auto placeholder = std::find_if(block.Items().begin(), block.Items().end(),
        [](const CImiMetadataItem& item) { return item.GetTagId() == Id("/Exif/Image/Copyright"); });
    ASSERT_NE(placeholder, block.Items().end());
    EXPECT_FALSE(placeholder->GetValue());
    EXPECT_FALSE(placeholder->IsModified());
}

// Each case imports a hand-written document into a fresh exif.jpg, so every element is either
// applied whole or passed over, without failing the import.
TEST_F(AnXmlForm, importsOnlyTheElementsThatPassEveryTest)
{
    const std::string model = "/Exif/Image/Model";
    struct Case {
        const char* name;
        std::string document;
        std::string make; // the Make afterwards ("Nikon": unchanged)
        std::string model; // the Model afterwards ("D70": unchanged)
    };
    // The fixture's values are Nikon and D70. A count such as " +12abc", with blanks, a sign and
    // trailing text, is taken, while "abc" is not. "ASCII" fails because type names must match
    // exactly. Unknown and read-only tags are skipped.
    const std::vector<Case> cases {
        { "plain", Document(Properties("/Exif/Image/Make", "ascii", "6", "Canon")), "Canon", "D70" },
        // comments, processing instructions and blank text pass unnoticed
        // wherever they stand
        { "a comment first",
            Document("<!-- note -->" + Properties("/Exif/Image/Make", "ascii", "6", "Canon")), "Canon",
            "D70" },
        { "blank text, a processing instruction and a comment first",
            Document("\n  <?note x?>\n  <!-- note -->\n  " + Properties("/Exif/Image/Make", "ascii", "6", "Canon")
                + "\n"),
            "Canon", "D70" },
        { "comments before and between the elements",
            Document("<!-- a -->" + Properties("/Exif/Image/Make", "ascii", "6", "Canon") + "<!-- b -->"
                + Properties(model, "ascii", "3", "Z9")),
            "Canon", "Z9" },
        { "comments inside the texts",
            Document("<Properties><!-- a --><tag><!-- b -->/Exif/Image/Make</tag><type>ascii<?x?></type>"
                     "<count>6</count><value><!-- c -->Canon</value></Properties><?after the last?>"),
            "Canon", "D70" },
        { "a value of several parts",
            Document(Properties("/Exif/Image/Make", "ascii", "6", "Ca<!-- c -->n<![CDATA[o]]>n")), "Canon",
            "D70" },
        { "processing instructions in a value, and their marks in a comment and a CDATA section",
            Document(Properties("/Exif/Image/Make", "ascii", "6", "C<?p?>a<!-- <?x?> -->n<![CDATA[<?y?>]]>on<?q ?>")),
            "Can<?y?>on", "D70" },
        { "a value of several parts with bytes that are not UTF-8",
            Document(Properties("/Exif/Image/Make", "ascii", "6", "Caf\xE9<!-- c --> Nord")), "Caf\u00e9 Nord",
            "D70" },
        { "no Iptc group",
            "<Export><ExifInfo>" + Properties("/Exif/Image/Make", "ascii", "6", "Canon")
                + "</ExifInfo></Export>",
            "Canon", "D70" },
        { "no Exif group", "<Export><IptcInfo/></Export>", "Nikon", "D70" },
        { "count with trailing text", Document(Properties("/Exif/Image/Make", "ascii", " +12abc", "Canon")),
            "Canon", "D70" },
        { "count without number", Document(Properties("/Exif/Image/Make", "ascii", "abc", "Canon")), "Nikon",
            "D70" },
        { "type in capitals", Document(Properties("/Exif/Image/Make", "ASCII", "6", "Canon")), "Nikon",
            "D70" },
        { "unknown tag", Document(Properties("/Exif/Image/Nope", "ascii", "6", "Canon")), "Nikon", "D70" },
        { "read-only tag", Document(Properties("/File/Main/FileName", "ascii", "6", "x.jpg")), "Nikon",
            "D70" },
        { "no value takes the empty text, not the one before",
            Document(Properties("/Exif/Image/Make", "ascii", "6", "Canon") + "<Properties><tag>" + model
                + "</tag><type>ascii</type><count>1</count></Properties>"),
            "Canon", "" },
        { "later duplicate child wins",
            Document("<Properties><tag>/Exif/Image/Make</tag><type>ascii</type><count>6</count>"
                     "<value>Canon</value><value>Leica</value></Properties>"),
            "Leica", "D70" },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        CImiAutoRef<CImiImage> image = Image();
        const std::string path = folder.File("in.xml");
        WriteText(path, test.document);
        ASSERT_EQ(image->ImportXml(path), S_IMI_OK);
        EXPECT_EQ(Make(*image), test.make);
        EXPECT_EQ(TextOf(image->GetMetadata()->GetValue(Id(model.c_str()))), test.model);
        // FileName stays exif.jpg in every case, including the read-only case that names it.
        EXPECT_EQ(TextOf(image->GetMetadata()->GetValue(Id("/File/Main/FileName"))), "exif.jpg");
    }
}

// A ReadOnly tag of the form (SamplesPerPixel, which a TIFF's form carries)
// is read only to be named when the kind of file passes it over: it is set
// into no kind of file, and a value of it no file could hold refuses
// nothing.
TEST_F(AnXmlForm, setsNoReadOnlyTagIntoAnyKindOfFile)
{
    // Builds 70000 items of "4 ", a list 140000 bytes long, given as the value of a tag with count
    // 1.
    std::string many;
    for (int i = 0; i < 70000; ++i)
        many += "4 ";
    const std::string samples = "/Exif/Image/SamplesPerPixel";
    // A JPEG and two TIFFs, one of them with its main image in a sub-IFD.
    for (const char* fixture : { "exif.jpg", "tagged.tif", "subifd_main.tif" }) {
        for (const std::string& value : { std::string("4"), many }) {
            SCOPED_TRACE(std::string(fixture) + " " + std::to_string(value.size()));
            CImiAutoRef<CImiImage> image = Image(fixture);
            // The value is read before the import, so the later check compares against each
            // fixture's own value, whatever it holds.
            const std::string before = TextOf(image->GetMetadata()->GetValue(Id(samples.c_str())));
            const std::string path = folder.File("in.xml");
            WriteText(path,
                Document(Properties(samples, "ushort", "1", value) + Properties("/Exif/Image/Artist", "ascii", "4", "Ann")));
            // Prints the import's refusal text if there is one; the oversized value must not make
            // the import fail.
            ASSERT_EQ(image->ImportXml(path), S_IMI_OK) << image->GetImportRefusal();
            // Only Artist is marked as changed: SamplesPerPixel is neither set nor refused.
            EXPECT_EQ(ChangedIds(*image->GetMetadata()), std::vector<TagId> { Id("/Exif/Image/Artist") });
            EXPECT_EQ(TextOf(image->GetMetadata()->GetValue(Id(samples.c_str()))), before);
        }
    }
}

TEST_F(AnXmlForm, readsProcessingInstructionsAndCommentsThatStraddleItsReadsOfTheFile)
{
    // The file is read 64 KB at a time: a processing instruction across the
    // first boundary, a comment holding instruction marks across the second.
    constexpr std::size_t Chunk = 64 * 1024;
    const std::string head = "<?xml version=\"1.0\"?>\n<Export><ExifInfo><!--";
    // Worked example: head, filler and "-->" come to exactly 65535 bytes, so "<?straddling?>"
    // starts at the last byte of the first read.
    std::string document = head + std::string(Chunk - 1 - head.size() - 3, 'c') + "-->";
    ASSERT_EQ(document.size(), Chunk - 1);
    document += "<?straddling?>";
    // The document is now 65549 bytes long, so size % Chunk is 13. The opener takes 4 bytes and
    // 65519 fillers follow, ending at 131072, so the "<?x?>" inside the comment begins exactly at
    // the second boundary.
    document += "<!--" + std::string(Chunk - 4 - document.size() % Chunk, 'd') + "<?x?>-->";
    // The Make value holds an instruction within its text, which the reader drops, so "Ca<?q?>non"
    // reads as Canon.
    document += Properties("/Exif/Image/Make", "ascii", "6", "Ca<?q?>non") + "</ExifInfo></Export>\n";
    CImiAutoRef<CImiImage> image = Image();
    const std::string path = folder.File("long.xml");
    WriteText(path, document);
    ASSERT_EQ(image->ImportXml(path), S_IMI_OK);
    EXPECT_EQ(Make(*image), "Canon");
}

TEST_F(AnXmlForm, marksOnlyTheImportedTagsAndReplacesARepeatedTagsWholeList)
{
    CImiAutoRef<CImiImage> image = Image();
    const std::string path = folder.File("in.xml");
    const std::string keywords = "/Iptc/Application/Keywords";
    // One Artist element in the Exif group and two Keywords elements in the Iptc group.
    WriteText(path,
        Document(Properties("/Exif/Image/Artist", "ascii", "4", "Ann"),
            Properties(keywords, "ascii", "2", "z1") + Properties(keywords, "ascii", "2", "z2")));
    ASSERT_EQ(image->ImportXml(path), S_IMI_OK);
    const CImiMetadata& block = *image->GetMetadata();
    // The two imported items replace the fixture's k1, k2 and k3 entirely rather than being added
    // to them.
    EXPECT_EQ(TextsOf(block, Id(keywords.c_str())), (std::vector<std::string> { "z1", "z2" }));
    // ChangedIds lists one entry for each changed item, so Keywords appears twice, after Artist,
    // in the file's order.
    EXPECT_EQ(ChangedIds(block),
        (std::vector<TagId> { Id("/Exif/Image/Artist"), Id(keywords.c_str()), Id(keywords.c_str()) }));
}

TEST_F(AnXmlForm, refusesFilesItCannotReadAndLeavesTheBlockAsItWas)
{
    // Builds 200 nested a elements, a depth the import is expected to refuse.
    std::string deep;
    for (int i = 0; i < 200; ++i)
        deep += "<a>";
    for (int i = 0; i < 200; ++i)
        deep += "</a>";
    const std::string valid = Document(Properties("/Exif/Image/Make", "ascii", "6", "Canon"));
    struct Case {
        const char* name;
        std::string content;
        // The default result is the read failure; only the two cases that are not the form expect
        // E_IMI_BAD_FORMAT.
        ImiResult result = E_IMI_CANNOT_OPEN;
    };
    for (const Case& test : { Case { "not XML", "\"/Exif/Image/Make\", \"Canon\"\r\n" },
             Case { "cut short", valid.substr(0, valid.size() / 2) }, Case { "empty", "" },
             Case { "only a comment", "<!-- nothing -->" },
             Case { "nested too deeply", "<Export><ExifInfo>" + deep + "</ExifInfo></Export>" },
             // Not the form: its groups under another root, or another document.
             Case { "another root",
                 Document(Properties("/Exif/Image/Make", "ascii", "6", "Canon"), {}, "Other"),
                 E_IMI_BAD_FORMAT },
             Case { "another document", "<x/>", E_IMI_BAD_FORMAT } }) {
        SCOPED_TRACE(test.name);
        CImiAutoRef<CImiImage> image = Image();
        const std::string path = folder.File("bad.xml");
        WriteText(path, test.content);
        EXPECT_EQ(image->ImportXml(path), test.result);
        // Every refusal leaves a problem text and a block with no changes.
        EXPECT_FALSE(image->GetImportProblem().empty());
        EXPECT_EQ(Make(*image), "Nikon");
        EXPECT_TRUE(ChangedIds(*image->GetMetadata()).empty());
    }
    CImiAutoRef<CImiImage> image = Image();
    // A missing file and the folder itself both fail to open.
    EXPECT_EQ(image->ImportXml(folder.File("missing.xml")), E_IMI_CANNOT_OPEN);
    EXPECT_EQ(image->ImportXml(folder.Path().string()), E_IMI_CANNOT_OPEN);
    const std::string fifo = folder.File("fifo.xml");
    // A named pipe with no writer: a blocking open for reading would wait until a writer comes, so
    // the import must refuse it at once.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(image->ImportXml(fifo), E_IMI_CANNOT_OPEN); // without waiting for a writer
    const std::string huge = folder.File("huge.xml");
    WriteText(huge, valid);
    // Grows the valid document to 65 MB with zeros past its end; it is refused even though it
    // starts as a valid document.
    fs::resize_file(huge, 65 * 1024 * 1024); // sparse: costs no disk space
    EXPECT_EQ(image->ImportXml(huge), E_IMI_CANNOT_OPEN);
    EXPECT_EQ(Make(*image), "Nikon");
}
