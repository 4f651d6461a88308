// The CSV form of an image: export order and template, and the import's
// lines, names and refusals.

#include "formtestsupport.h"

#include <filesystem>

using namespace ZAVEzi;
using namespace ZAVEzi::formtests;
namespace fs = std::filesystem;

namespace {

class ACsvForm : public FormTest {
protected:
    //! exif.jpg, read, with every changed flag reset.
    CImiAutoRef<CImiImage> Image()
    {
        // The flags are cleared so that ChangedIds later lists only what an import changed.
        CImiAutoRef<CImiImage> image = OpenAndRead(folder.CopyFixture("exif.jpg"));
        image->GetMetadata()->SetModifiedFlags(0);
        return image;
    }
    std::string Value(const CImiImage& image, const char* path)
    {
        return TextOf(image.GetMetadata()->GetValue(Id(path)));
    }
    ImiResult Import(CImiImage& image, const std::string& text)
    {
        // Each import writes in.txt in the test's folder, replacing any earlier one, and reads it
        // with ImportCsv.
        const std::string path = folder.File("in.txt");
        WriteText(path, text);
        return image.ImportCsv(path);
    }
};

} // namespace

TEST_F(ACsvForm, writesOneLinePerTagGroupByGroup)
{
    CImiAutoRef<CImiImage> image = Image();
    const std::string path = folder.File("exif.jpg.txt");
    ASSERT_EQ(image->ExportCsv(path), S_IMI_OK);
    const std::string text = ReadBytes(path);
    // rfind with start 0 checks that the text begins with the FilePath line.
    EXPECT_EQ(text.rfind("\"/File/Main/FilePath\", \"", 0), 0u) << text;
    // Records are joined by CR LF, and each holds the quoted path, a comma and a blank, and the
    // quoted value; Make comes directly before Model.
    EXPECT_NE(text.find("\r\n\"/Exif/Image/Make\", \"Nikon\"\r\n\"/Exif/Image/Model\", \"D70\"\r\n"),
        std::string::npos);
    EXPECT_NE(text.find("\"/Iptc/Application/Keywords\", \"k1\"\r\n\"/Iptc/Application/Keywords\", \"k2\"\r\n"
                        "\"/Iptc/Application/Keywords\", \"k3\"\r\n"),
        std::string::npos);
    // A value holding a double quote (the seconds mark) has it doubled.
    EXPECT_NE(text.find("\"/Exif/Gps/Latitude\", \"48\xC2\xB0 51' 29.980000\"\"\"\r\n"), std::string::npos)
        << text;
    // Groups come in the order File, Exif, Iptc, Xmp, and ExifTag is left out.
    EXPECT_LT(text.find("/File/"), text.find("/Exif/"));
    EXPECT_LT(text.find("/Exif/"), text.find("/Iptc/"));
    EXPECT_LT(text.find("/Iptc/"), text.find("/Xmp/"));
    EXPECT_EQ(text.find("/Exif/Image/ExifTag"), std::string::npos);
}

TEST_F(ACsvForm, writesATemplateGroupByGroupInTemplateOrderWithoutPlaceholders)
{
    CImiAutoRef<CImiImage> image = Image();
    const std::string path = folder.File("template.txt");
    ASSERT_EQ(image->ExportCsvTemplate(path,
                  { Id("/Iptc/Application/Caption"), Id("/Exif/Image/Copyright"), Id("/Exif/Image/Model"),
                      Id("/File/Main/FileName"), Id("/Exif/Image/Make") }),
        S_IMI_OK);
    EXPECT_EQ(ReadBytes(path),
        "\"/File/Main/FileName\", \"exif.jpg\"\r\n\"/Exif/Image/Model\", \"D70\"\r\n"
        "\"/Exif/Image/Make\", \"Nikon\"\r\n"
        "\"/Iptc/Application/Caption\", \"Caption by O'Brien\"\r\n");
    EXPECT_TRUE(image->GetMetadata()->FindItem(Id("/Exif/Image/Copyright"))); // the placeholder
}

TEST_F(ACsvForm, writesNothingForAnImageWithoutBlock)
{
    CImiAutoRef<CImiImage> image = Image();
    // An empty reference leaves the image without a block. Both exports and the import then return
    // E_IMI_NO_METADATA, and the earlier file is not overwritten.
    image->SetMetadata({});
    const std::string path = folder.File("none.txt");
    WriteText(path, "an earlier export");
    EXPECT_EQ(image->ExportCsv(path), E_IMI_NO_METADATA);
    EXPECT_EQ(image->ExportCsvTemplate(path, {}), E_IMI_NO_METADATA);
    EXPECT_EQ(ReadBytes(path), "an earlier export");
    EXPECT_EQ(image->ImportCsv(path), E_IMI_NO_METADATA);
}

TEST_F(ACsvForm, writesThroughASymlinkAtTheExportTargetAndKeepsTheLink)
{
    CImiAutoRef<CImiImage> image = Image();
    for (const char* name : { "link.txt", "link.xml" }) {
        const std::string elsewhere = folder.File(std::string("elsewhere-") + name);
        WriteText(elsewhere, "previous export");
        const std::string link = folder.File(name);
        fs::create_symlink(elsewhere, link);
        // name[5] is the 't' of "link.txt" or the 'x' of "link.xml", which picks the CSV or the
        // XML export.
        ASSERT_EQ(name[5] == 't' ? image->ExportCsv(link) : image->ExportXml(link), S_IMI_OK);
        // The export writes into the link's target and leaves the link itself in place.
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_NE(ReadBytes(elsewhere).find("Nikon"), std::string::npos);
    }
    // A target in a folder that does not exist cannot be opened.
    EXPECT_EQ(image->ExportCsv(folder.File("missing/x.txt")), E_IMI_CANNOT_OPEN);
    EXPECT_EQ(image->ExportXml(folder.File("missing/x.xml")), E_IMI_CANNOT_OPEN);
    // No entry whose name starts with IMI may be left in the folder after these successes and
    // failures.
    for (const auto& entry : fs::directory_iterator(folder.Path()))
        EXPECT_NE(entry.path().filename().string().rfind("IMI", 0), 0u) << entry.path();
}

TEST_F(ACsvForm, importsLinesWhateverTheirEnds)
{
    struct Case {
        const char* name;
        std::string text;
    };
    // A line that crosses byte 4096 comes in whole: File lines (ignored) fill
    // the first 4090 bytes.
    std::string filler;
    // Whole 37-byte lines are added until at least 4050 bytes, then newlines pad to exactly 4090.
    // The first line below starts at byte 4090 and its LF lies at 4090 + 28, past 4096, which the
    // asserts check.
    while (filler.size() < 4090 - 40)
        filler += "\"/File/Main/FileName\", \"ignored.jpg\"\n";
    filler += std::string(4090 - filler.size(), '\n');
    // Artist's value holds doubled quotes and a comma, so it must be read as the single value Ann
    // "A" Lee, B.
    const std::string lines
        = "\"/Exif/Image/Make\", \"Canon\"\r\n\"/Exif/Image/Artist\", \"Ann \"\"A\"\" Lee, B\"\r\n";
    ASSERT_LT(filler.size(), 4096u);
    ASSERT_GT(filler.size() + lines.find('\n'), 4096u);
    // Every CR LF is replaced by the given end, which makes the LF-only and CR-only cases.
    auto withEnd = [&](const char* end) {
        std::string text = lines;
        for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 1))
            text.replace(at, 2, end);
        return text;
    };
    // A UTF-8 byte-order mark at the start must be skipped, and the last case has single inner
    // quotes that must still be read as part of the value.
    for (const Case& test :
        { Case { "CR LF", lines }, Case { "LF", withEnd("\n") }, Case { "CR", withEnd("\r") },
            Case { "across byte 4096", filler + lines }, Case { "byte-order mark", "\xEF\xBB\xBF" + lines },
            Case { "older unquoted values",
                "\"/Exif/Image/Make\", \"Canon\"\r\n\"/Exif/Image/Artist\", \"Ann \"A\" Lee, B\"\r\n" } }) {
        SCOPED_TRACE(test.name);
        CImiAutoRef<CImiImage> image = Image();
        ASSERT_EQ(Import(*image, test.text), S_IMI_OK);
        EXPECT_EQ(Value(*image, "/Exif/Image/Make"), "Canon");
        EXPECT_EQ(Value(*image, "/Exif/Image/Artist"), "Ann \"A\" Lee, B");
        // Every case gives the same two imported names in file order and marks exactly Make and
        // Artist; the filler's File lines are neither listed nor changed.
        EXPECT_EQ(image->GetImportedNames(),
            (std::vector<std::string> { "/Exif/Image/Make", "/Exif/Image/Artist" }));
        EXPECT_EQ(ChangedIds(*image->GetMetadata()),
            (std::vector<TagId> { Id("/Exif/Image/Make"), Id("/Exif/Image/Artist") }));
    }
}

TEST_F(ACsvForm, marksOnlyTheNamedTagsAndReplacesTheKeywordListInFileOrder)
{
    CImiAutoRef<CImiImage> image = Image();
    ASSERT_EQ(Import(*image,
                  "\"/Iptc/Application/Keywords\", \"z2\"\r\n\"/Exif/Image/Model\", \"D80\"\r\n"
                  "\"/Iptc/Application/Keywords\", \"z1\"\r\n"),
        S_IMI_OK);
    const CImiMetadata& block = *image->GetMetadata();
    const TagId keywords = Id("/Iptc/Application/Keywords");
    // The two Keywords lines replace the three read keywords as one list in file order, z2 then
    // z1, even with a Model line between them.
    EXPECT_EQ(TextsOf(block, keywords), (std::vector<std::string> { "z2", "z1" }));
    EXPECT_EQ(ChangedIds(block), (std::vector<TagId> { Id("/Exif/Image/Model"), keywords, keywords }));

    // The file is saved and read back with exiv2: the keywords are written in the new order, and
    // Caption, never named in the import, is kept.
    CImiAutoRef<CImiImage> saved = image;
    SaveInPlace(saved);
    const std::vector<Datum> written = ReadWithExiv2(folder.File("exif.jpg"));
    EXPECT_EQ(ValuesOf(written, "Iptc.Application2.Keywords"), (std::vector<std::string> { "z2", "z1" }));
    EXPECT_EQ(
        ValuesOf(written, "Iptc.Application2.Caption"), std::vector<std::string> { "Caption by O'Brien" });
}

TEST_F(ACsvForm, keepsOnlyExifAndIptcNamesAndListsTheRefusedAndUnknownOnes)
{
    CImiAutoRef<CImiImage> image = Image();
    ASSERT_EQ(Import(*image,
                  "\"/File/Main/FileName\", \"x.jpg\"\r\n"
                  "\"/exif/Image/Make\", \"lower\"\r\n"
                  "\"/Xmp/Exif/ExposureTime\", \"1/8\"\r\n"
                  "\"/Exif/Image/Nope\", \"1\"\r\n"
                  "\"/Exif/Photo/FNumber\", \"not a number\"\r\n"
                  "\"/Exif/Image/Make\", \"Canon\"\r\n"),
        S_IMI_OK);
    // File lines are skipped without being listed. The lower-case group, the tag the registry
    // lacks and the FNumber that does not parse are refused. The Xmp line is imported as a name
    // but neither set nor refused, and the later, correct Make line sets the value.
    EXPECT_EQ(Value(*image, "/Exif/Image/Make"), "Canon");
    EXPECT_EQ(Value(*image, "/File/Main/FileName"), "exif.jpg");
    EXPECT_EQ(image->GetImportedNames(),
        (std::vector<std::string> { "/exif/Image/Make", "/Xmp/Exif/ExposureTime", "/Exif/Image/Nope",
            "/Exif/Photo/FNumber", "/Exif/Image/Make" }));
    // The imported values line up one to one with the imported names.
    EXPECT_EQ(image->GetImportedValues(),
        (std::vector<std::string> { "lower", "1/8", "1", "not a number", "Canon" }));
    EXPECT_EQ(image->GetRejectedNames(),
        (std::vector<std::string> { "/exif/Image/Make", "/Exif/Image/Nope", "/Exif/Photo/FNumber" }));
}

// A line's name is read as the XML form reads a tag's path: what it names
// is set, and a name that names no tag is listed, never passed over.
TEST_F(ACsvForm, readsANameAsTheXmlFormReadsAPath)
{
    struct Case {
        const char* label;
        std::string name;
        std::string set; // the Artist after the import; empty: unchanged and the name listed
    };
    // The first four spellings all reach /Exif/Image/Artist. Case is kept as written, underscores
    // are not read as slashes and a path that stops at a subgroup names no tag, so those three are
    // refused and Artist keeps its read value.
    const Case cases[] {
        { "the form's own", "/Exif/Image/Artist", "Ann" },
        { "without the leading slash", "Exif/Image/Artist", "Ann" },
        { "runs of slashes", "//Exif//Image/Artist", "Ann" },
        { "blanks around it", "  /Exif/Image/Artist ", "Ann" },
        { "in lower case", "/exif/image/artist", "" },
        { "a column name", "_Exif_Image_Artist", "" },
        { "the group alone", "/Exif/Image", "" },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.label);
        CImiAutoRef<CImiImage> image = Image();
        // The Make line after the name under test shows that a refused name does not stop the
        // lines that follow it.
        ASSERT_EQ(Import(*image, "\"" + test.name + "\", \"Ann\"\r\n\"/Exif/Image/Make\", \"Canon\"\r\n"),
            S_IMI_OK);
        EXPECT_EQ(Value(*image, "/Exif/Image/Make"), "Canon");
        EXPECT_EQ(Value(*image, "/Exif/Image/Artist"), test.set.empty() ? "Jane Doe" : test.set);
        EXPECT_EQ(image->GetRejectedNames(),
            test.set.empty() ? std::vector<std::string> { test.name } : std::vector<std::string> {});
    }
}

// The registry names a few maker-note tags with a blank at the end: the
// form writes them so, and reads them back.
TEST_F(ACsvForm, readsBackATagWhoseNameEndsInABlank)
{
    const std::string image = folder.CopyFixture("nikon.jpg");
    // Two maker-note tags are set with the exiv2 command line before the image is read.
    RunShell("exiv2 -q -M'set Exif.Nikon3.NEFCompression 1' -M'set Exif.Nikon3.AutoBracketRelease 2' mo "
        + Quote(image));
    CImiAutoRef<CImiImage> own = OpenAndRead(image);
    own->GetMetadata()->SetModifiedFlags(0);
    const std::string path = folder.File("nikon.jpg.txt");
    ASSERT_EQ(own->ExportCsv(path), S_IMI_OK);
    std::string text = ReadBytes(path);
    // The trailing blank stays inside the quoted name.
    const std::string line = "\"/Exif/Nikon3MN/NEFCompression \", \"1\"";
    const auto at = text.find(line);
    ASSERT_NE(at, std::string::npos) << text;
    // Reading back the unchanged export refuses no name and leaves nothing to save.
    ASSERT_EQ(own->ImportCsv(path), S_IMI_OK);
    EXPECT_TRUE(own->GetRejectedNames().empty());
    EXPECT_FALSE(own->HasChangesToSave());

    // line.size() - 2 is the value's digit between its quotes. Changing 1 to 2 makes the import
    // change exactly that tag, found under its name with the blank.
    text.replace(at + line.size() - 2, 1, "2");
    WriteText(path, text);
    ASSERT_EQ(own->ImportCsv(path), S_IMI_OK);
    EXPECT_TRUE(own->GetRejectedNames().empty());
    EXPECT_EQ(ChangedIds(*own->GetMetadata()), std::vector<TagId> { Id("/Exif/Nikon3MN/NEFCompression ") });
}

// A file cut short inside a quoted value is refused, naming the line where
// that value's record begins; the block is left as it was.
TEST_F(ACsvForm, refusesAFormThatEndsInsideAQuotedValueNamingItsLine)
{
    const std::string lines = "\"/Exif/Image/Artist\", \"Ann \"\"A\"\"\r\nLee\"\r\n\r\n";
    struct Case {
        const char* label;
        std::string text;
        const char* line;
    };
    const Case cases[] {
        { "closing quote lost", lines + "\"/Exif/Image/Model\", \"ALL-2", "4" },
        { "cut inside a second line", lines + "\"/Exif/Image/Model\", \"ALL\r\n2\r\n", "4" },
        { "cut after a doubled quote", "\"/Exif/Image/Model\", \"ALL\"\"", "1" },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.label);
        CImiAutoRef<CImiImage> image = Image();
        EXPECT_EQ(Import(*image, test.text), E_IMI_BAD_FORMAT);
        EXPECT_EQ(image->GetImportProblem(),
            "the file ends inside the quoted value that begins on line " + std::string(test.line)
                + ": its closing quote is missing");
        // The form is refused as a whole: nothing is marked, not even Artist, whose record was
        // complete.
        EXPECT_TRUE(ChangedIds(*image->GetMetadata()).empty());
        EXPECT_EQ(Value(*image, "/Exif/Image/Model"), "D70");
    }
}

TEST_F(ACsvForm, takesAFileWhoseLinesNameNoExifOrIptcTagAsAFormThatSetsNothing)
{
    // The form of an image without EXIF and IPTC holds its File lines only.
    CImiAutoRef<CImiImage> bare = OpenAndRead(folder.CopyFixture("plain.jpg"));
    const std::string own = folder.File("plain.jpg.txt");
    ASSERT_EQ(bare->ExportCsv(own), S_IMI_OK);
    ASSERT_EQ(ReadBytes(own).find("/Exif/"), std::string::npos);
    const std::string others = folder.File("others.txt");
    // A form that names only File and Xmp tags.
    WriteText(others, "\"/File/Main/FileName\", \"x\"\r\n\"/Xmp/DublinCoreSchema/Subject\", \"s\"\r\n");
    for (const std::string& path : { own, others }) {
        SCOPED_TRACE(path);
        CImiAutoRef<CImiImage> image = Image();
        // Both forms are accepted, yet they set nothing, mark nothing and list no refused name.
        EXPECT_EQ(image->ImportCsv(path), S_IMI_OK);
        EXPECT_TRUE(ChangedIds(*image->GetMetadata()).empty());
        EXPECT_FALSE(image->HasChangesToSave());
        EXPECT_TRUE(image->GetRejectedNames().empty());
    }
}

TEST_F(ACsvForm, refusesFilesItCannotUseAndLeavesTheBlockAsItWas)
{
    struct Case {
        const char* name;
        std::string text;
        ImiResult result;
    };
    // An empty file, an XML export whose group paths appear only inside element tags, and three
    // binary bytes each return E_IMI_BAD_FORMAT with nothing changed.
    for (const Case& test :
        { Case { "empty", "", E_IMI_BAD_FORMAT },
            // Its lines mention the groups but name no tag.
            Case { "an XML form",
                "<Export>\r\n<ExifInfo>\r\n<Properties>\r\n<tag>/Exif/Image/Make</tag>\r\n"
                "<value>Canon, EOS</value>\r\n</Properties>\r\n</ExifInfo>\r\n</Export>\r\n",
                E_IMI_BAD_FORMAT },
            Case { "binary", std::string("\0\x01\x02", 3), E_IMI_BAD_FORMAT } }) {
        SCOPED_TRACE(test.name);
        CImiAutoRef<CImiImage> image = Image();
        EXPECT_EQ(Import(*image, test.text), test.result);
        EXPECT_TRUE(ChangedIds(*image->GetMetadata()).empty());
    }
    CImiAutoRef<CImiImage> image = Image();
    // Neither a missing path nor a folder can be opened.
    EXPECT_EQ(image->ImportCsv(folder.File("missing.txt")), E_IMI_CANNOT_OPEN);
    EXPECT_EQ(image->ImportCsv(folder.Path().string()), E_IMI_CANNOT_OPEN);
    const std::string huge = folder.File("huge.txt");
    WriteText(huge, "\"/Exif/Image/Make\", \"Canon\"\r\n");
    // Extending the file to 65 MiB pads it with zero bytes after a valid line. It is refused as
    // unopenable before any line is used, so Make keeps its read value.
    fs::resize_file(huge, 65 * 1024 * 1024);
    EXPECT_EQ(image->ImportCsv(huge), E_IMI_CANNOT_OPEN);
    EXPECT_EQ(Value(*image, "/Exif/Image/Make"), "Nikon");
    EXPECT_TRUE(ChangedIds(*image->GetMetadata()).empty());
}

TEST_F(ACsvForm, changesNothingForLinesThatNameWhatTheImageGives)
{
    // The image's own form: the FNumber's derived Aperture, GPS values
    // written with six decimals, three keywords. Only a value that differs
    // is changed; the save then adds no GPS default for the unchanged GPS.
    CImiAutoRef<CImiImage> image = Image();
    const std::string path = folder.File("own.txt");
    ASSERT_EQ(image->ExportCsv(path), S_IMI_OK);
    ASSERT_EQ(image->ImportCsv(path), S_IMI_OK);
    EXPECT_TRUE(ChangedIds(*image->GetMetadata()).empty());
    EXPECT_FALSE(image->HasChangesToSave());

    std::string text = ReadBytes(path);
    const auto at = text.find("\"D70\"");
    ASSERT_NE(at, std::string::npos);
    // Replacing the quoted model value changes exactly Model, and the image then has changes to
    // save.
    text.replace(at, 5, "\"D80\"");
    ASSERT_EQ(Import(*image, text), S_IMI_OK);
    EXPECT_EQ(ChangedIds(*image->GetMetadata()), std::vector<TagId> { Id("/Exif/Image/Model") });
    EXPECT_TRUE(image->HasChangesToSave());
}
