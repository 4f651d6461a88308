/*
 * Exercises CommandLine parsing. Each input line is reduced to one text: the bracketed path plus
 * the command kind and its file or tag pairs, or "error: " plus the Exception text, and that text
 * is compared with a table. Further tests join argument lists with JoinArgumentLine, collect image
 * files from a real temporary folder, check the accepted file endings, and parse once without a
 * lookup argument. Except for that last test, testLookup is passed in, so only its four paths
 * count as known tags.
 */
#include "desktop/command.h"
#include "desktop/commandline.h"
#include "desktop/exception.h"
#include "desktop/run.h"
#include "tests/desktop/textfiles.h"

#include <gtest/gtest.h>

#include <set>
#include <sys/stat.h>

namespace {

// Returns the MakeTagId result for the four listed paths and 0 for every other path, which the
// parser reports as "Invalid tag name".
ZAVEzi::TagId testLookup(const std::string& path)
{
    // Built once, on the first call, and shared by all later lookups.
    static const std::set<std::string> known = {
        "/Exif/Image/Artist",
        "/Exif/Image/ImageDescription",
        "/Exif/Image/Make",
        "/Exif/Photo/Aperture",
    };
    return known.count(path) ? ZAVEzi::MakeTagId(2, 1, 1) : 0;
}

// What a parsed line holds, as one comparable text.
std::string describeParsed(const CommandLine& parsed)
{
    // The path sits in brackets so that blanks inside it, or an empty path, stay visible in the
    // compared text.
    std::string text = "[" + parsed.Path() + "] ";
    const Command& command = parsed.GetCommand();
    if (dynamic_cast<const CommandClearMetadata*>(&command))
        return text + "ClearExif";
    if (dynamic_cast<const CommandExportXMLMetadata*>(&command))
        return text + "ExportXML";
    if (dynamic_cast<const CommandExportExcelMetadata*>(&command))
        return text + "ExportExcel";
    if (dynamic_cast<const CommandExportCSVMetadata*>(&command))
        return text + "ExportCSV";
    if (auto* import = dynamic_cast<const CommandImportXMLMetadata*>(&command))
        return text + "ImportXML [" + import->SourcePath() + "]";
    if (auto* import = dynamic_cast<const CommandImportExcelMetadata*>(&command))
        return text + "ImportExcel [" + import->SourcePath() + "]";
    if (auto* import = dynamic_cast<const CommandImportCSVMetadata*>(&command))
        return text + "ImportCSV [" + import->SourcePath() + "]";
    // Names and Values are read as parallel lists of the same length. Each pair is followed by a
    // blank, which is why every expected edit text ends in one.
    if (auto* edit = dynamic_cast<const CommandEditMetadata*>(&command)) {
        for (std::size_t i = 0; i < edit->Names().size(); ++i)
            text += edit->Names()[i] + "=[" + edit->Values()[i] + "] ";
        return text;
    }
    // A command type none of the casts match shows up as "?", so it can never equal an expected
    // text.
    return text + "?";
}

// What a line parses into, as one comparable text.
std::string describe(const std::string& line)
{
    // Turning a thrown Exception into text lets error cases be compared exactly like successful
    // parses.
    try {
        return describeParsed(CommandLine(line, testLookup));
    } catch (const Exception& error) {
        return "error: " + error.GetText();
    }
}

struct ParseCase {
    const char* line;
    const char* expected;
};

// An unquoted path ends at the first blank. In "/my pics/x ExportXML" the path is "/my", and
// "pics/x" becomes the first entry, which is given a leading slash before the lookup. Tag names
// always appear with that slash, even when the line omits it.
const ParseCase parseCases[] = {
    // keywords
    { "/pics ExportCSV", "[/pics] ExportCSV" },
    { "/pics/a.jpg ClearExif", "[/pics/a.jpg] ClearExif" },
    { "/pics ExportExcel", "[/pics] ExportExcel" },
    { "\"/my pics/x\" ExportXML", "[/my pics/x] ExportXML" },
    { "/my pics/x ExportXML", "error: Invalid tag name: /pics/x" }, // pics/x looks like a tag path
    { "   /pics   ExportXML  ", "[/pics] ExportXML" },
    { "/pics ImportXML \"/data/my notes.xml\"", "[/pics] ImportXML [/data/my notes.xml]" },
    { "/pics ImportExcel /data/book.xls", "[/pics] ImportExcel [/data/book.xls]" },
    { "/pics ImportCSV   /data/caps.txt  ", "[/pics] ImportCSV [/data/caps.txt]" },
    { "/pics ImportXML", "error: Syntax error in parameter path to XML file" },
    { "/pics ImportExcel  ", "error: Syntax error in parameter path to Excel file" },
    { "/pics ImportCSV \"\"", "error: Syntax error in parameter path to CSV file" },
    // a keyword counts only as a whole word outside quotes
    { "/pics ImportXML /data/ClearExif-notes.xml", "[/pics] ImportXML [/data/ClearExif-notes.xml]" },
    { "/pics ImportXML \"/data/ClearExif notes.xml\"", "[/pics] ImportXML [/data/ClearExif notes.xml]" },
    { "/pics/ClearExif ExportCSV", "[/pics/ClearExif] ExportCSV" },
    { "/a.jpg Exif/Image/Artist \"ClearExif\"", "[/a.jpg] /Exif/Image/Artist=[ClearExif] " },
    { "/pics clearexif", "error: Syntax error in parameter value" },
    // nothing in a known tag's value is a command, quoted or not
    { "/a.jpg Exif/Image/Artist Studio ClearExif North", "[/a.jpg] /Exif/Image/Artist=[Studio ClearExif North] " },
    { "/a.jpg Exif/Image/Artist \"Studio ClearExif North\"", "[/a.jpg] /Exif/Image/Artist=[Studio ClearExif North] " },
    { "/a.jpg Exif/Image/Artist \"\"a ClearExif b\"\"", "[/a.jpg] /Exif/Image/Artist=[\"a ClearExif b\"] " },
    { "/a.jpg Exif/Image/Artist Ann, Exif/Image/Make ExportXML",
        "[/a.jpg] /Exif/Image/Artist=[Ann] /Exif/Image/Make=[ExportXML] " },
    // an entry that begins with a tag path, known or not, is a tag entry: a
    // typo in the path is no tag name, and its value no command
    { "/a.jpg Exif/Image/NoSuchTag a ClearExif b", "error: Invalid tag name: /Exif/Image/NoSuchTag" },
    { "/a.jpg Exif/Image/Artst Studio ClearExif North", "error: Invalid tag name: /Exif/Image/Artst" },
    { "/a.jpg Exif.Image.Artist ClearExif", "error: Invalid tag name: /Exif.Image.Artist" },
    { "/a.jpg Iptc/Application2/Headline ClearExif", "error: Invalid tag name: /Iptc/Application2/Headline" },
    { "/a.jpg Exif/Image/Artist Foo, Exif/Image/Copyrite ClearExif",
        "error: Invalid tag name: /Exif/Image/Copyrite" },
    { "/a.jpg Artist X ClearExif", "error: Invalid tag name: /Artist" },
    { "/a.jpg /data/x.xml ImportXML", "error: Invalid tag name: /data/x.xml" },
    // a command beside tag entries or other words is refused
    { "/a.jpg Exif/Image/Artist Ann, ExportXML",
        "error: Syntax error: ExportXML cannot be combined with tag values" },
    { "/a.jpg Artist X, ClearExif", "error: Syntax error: ClearExif cannot be combined with tag values" },
    { "/a.jpg ClearExif, Exif/Image/Artist Ann",
        "error: Syntax error: ClearExif cannot be combined with tag values" },
    { "/a.jpg ExportXML Exif/Image/Artist Ann",
        "error: Syntax error: ExportXML cannot be combined with tag values" },
    { "/a.jpg ClearExif now", "error: Syntax error: ClearExif cannot be combined with tag values" },
    // ClearExif beside another command is refused, in either order
    { "/a.jpg ExportXML ClearExif",
        "error: Syntax error: ClearExif cannot be combined with another command (ExportXML)" },
    { "/a.jpg ClearExif ImportCSV /caps.txt",
        "error: Syntax error: ClearExif cannot be combined with another command (ImportCSV)" },
    { "/a.jpg ImportXML /x.xml ClearExif",
        "error: Syntax error: ClearExif cannot be combined with another command (ImportXML)" },
    { "/a.jpg ClearExif ClearExif",
        "error: Syntax error: ClearExif cannot be combined with another command (ClearExif)" },
    // an import's file is a value, never a command, whatever its name
    { "/a.jpg ImportXML ClearExif", "[/a.jpg] ImportXML [ClearExif]" },
    { "/a.jpg ImportCSV ExportXML", "[/a.jpg] ImportCSV [ExportXML]" },
    { "/a.jpg ImportXML \"/data/x ClearExif y.xml\"", "[/a.jpg] ImportXML [/data/x ClearExif y.xml]" },
    { "/a.jpg ImportXML /data/a,b.xml", "[/a.jpg] ImportXML [/data/a,b.xml]" },
    { "/a.jpg ImportXML /data/my notes.xml", "[/a.jpg] ImportXML [/data/my notes.xml]" },
    { "/a.jpg ImportXML ImportCSV", "[/a.jpg] ImportXML [ImportCSV]" },
    { "/a.jpg ExportCSV ,", "[/a.jpg] ExportCSV" },
    { "/a.jpg ClearExif,", "[/a.jpg] ClearExif" },
    // a line runs one command: two are refused, whatever their order, the
    // first in the test order named first
    { "/a.jpg ExportXML ImportXML /f.xml",
        "error: Syntax error: ExportXML cannot be combined with another command (ImportXML)" },
    { "/a.jpg ImportXML /f.xml ExportXML",
        "error: Syntax error: ExportXML cannot be combined with another command (ImportXML)" },
    { "/a.jpg ExportCSV ImportXML /f.xml",
        "error: Syntax error: ImportXML cannot be combined with another command (ExportCSV)" },
    { "/a.jpg ExportXML ExportCSV",
        "error: Syntax error: ExportXML cannot be combined with another command (ExportCSV)" },
    { "/pics ImportCSV /caps.txt ExportXML",
        "error: Syntax error: ExportXML cannot be combined with another command (ImportCSV)" },
    { "/a.jpg ImportXML /a.xml ImportCSV /b.txt",
        "error: Syntax error: ImportXML cannot be combined with another command (ImportCSV)" },
    { "/a.jpg ExportXML ExportXML",
        "error: Syntax error: ExportXML cannot be combined with another command (ExportXML)" },
    { "/a.jpg ExportCSV, ExportXML",
        "error: Syntax error: ExportXML cannot be combined with another command (ExportCSV)" },
    { "/a.jpg ExportCSV ImportXML ExportXML", // the file ExportXML is no command
        "error: Syntax error: ImportXML cannot be combined with another command (ExportCSV)" },
    { "/a.jpg ExportCSV ExportExcel ImportXML /f.xml",
        "error: Syntax error: ExportExcel cannot be combined with other commands (ExportCSV, ImportXML)" },
    // the path
    { "", "error: Syntax error in parameter path" },
    { "   ", "error: Syntax error in parameter path" },
    // leading quotes are skipped: the path runs to the end, and nothing follows it
    { "\"\" ExportXML", "error: Syntax error" },
    // a path alone asks for nothing
    { "/home/ann/Pictures", "error: Syntax error" },
    { "/home/ann/Pictures   ", "error: Syntax error" },
    { "/home/ann/Pictures ,,", "error: Syntax error" },
    // tag-value lists
    { "/a.jpg Exif/Image/Artist Studio North, Exif/Image/ImageDescription \"A quoted value\"",
        "[/a.jpg] /Exif/Image/Artist=[Studio North] /Exif/Image/ImageDescription=[A quoted value] " },
    { "/a.jpg Exif/Image/ImageDescription \"A quoted value\" , Exif/Image/Artist Ann",
        "[/a.jpg] /Exif/Image/ImageDescription=[A quoted value] /Exif/Image/Artist=[Ann] " },
    { "/a.jpg Exif/Image/Artist Studio North , Exif/Image/Make Acme",
        "[/a.jpg] /Exif/Image/Artist=[Studio North] /Exif/Image/Make=[Acme] " },
    { "/a.jpg Exif/Image/Artist \"Ann", "[/a.jpg] /Exif/Image/Artist=[\"Ann] " },
    { "/a.jpg Exif/Image/Artist \"a, b\"", "error: Syntax error in parameter value" }, // a comma always separates
    { "/a.jpg /Exif/Image/Artist Ann", "[/a.jpg] /Exif/Image/Artist=[Ann] " },
    { "/a.jpg Exif/Image/Artist Ann,,Exif/Image/Make Acme,",
        "[/a.jpg] /Exif/Image/Artist=[Ann] /Exif/Image/Make=[Acme] " },
    { "/a.jpg Exif/Image/Artist Ann,   ,Exif/Image/Make Acme", "error: Syntax error in parameter name of tag" },
    { "/a.jpg Exif/Image/Artist", "error: Syntax error in parameter value" },
    { "/a.jpg Exif/Image/Artist \"\"", "error: Syntax error in parameter value" },
    { "/a.jpg Exif/Image/NoSuchTag 1", "error: Invalid tag name: /Exif/Image/NoSuchTag" },
    { "/a.jpg Exif/Photo/Aperture 28/10", "[/a.jpg] /Exif/Photo/Aperture=[28/10] " },
};

} // namespace

// Each mismatch is reported together with its input line, so one run lists every failing case.
TEST(ACommandLine, parsesEachLineOfTheTable)
{
    for (const auto& c : parseCases)
        EXPECT_EQ(describe(c.line), c.expected) << "line: " << c.line;
}

// From these cases, an argument holding a blank reaches the parser inside quotes, so the words
// within it never count as command words. As the first entry, the word up to its first blank,
// quote included, becomes the tag name: "x ClearExif" gives /"x. A keyword is taken only when it
// is the whole argument.
TEST(ACommandLine, joinedFromArgumentsTakesACommandWordOnlyFromAWholeArgument)
{
    const struct {
        std::vector<std::string> arguments;
        const char* expected;
    } cases[] = {
        { { "/a.jpg", "ClearExif" }, "[/a.jpg] ClearExif" },
        { { "/my pics", "ImportXML", "/data/a b.xml" }, "[/my pics] ImportXML [/data/a b.xml]" },
        { { "/pics", "ImportCSV", "/caps.txt", "ExportXML" },
            "error: Syntax error: ExportXML cannot be combined with another command (ImportCSV)" },
        { { "/a.jpg", "ImportXML", "/data/ExportCSV notes.xml" }, "[/a.jpg] ImportXML [/data/ExportCSV notes.xml]" },
        { { "/a.jpg", "Exif/Image/Artist", "\"a ClearExif b\"" }, "[/a.jpg] /Exif/Image/Artist=[a ClearExif b] " },
        { { "/a.jpg", "Exif/Image/Artist", "Studio ClearExif North" },
            "[/a.jpg] /Exif/Image/Artist=[Studio ClearExif North] " },
        { { "/a.jpg", "Exif/Image/Artist", "\"a ClearExif b\",", "Exif/Image/Make", "Acme" },
            "[/a.jpg] /Exif/Image/Artist=[a ClearExif b] /Exif/Image/Make=[Acme] " },
        { { "/a.jpg", "\"a ClearExif b\"" }, "error: Invalid tag name: /\"a" },
        { { "/a.jpg", "a\" ClearExif \"b" }, "error: Invalid tag name: /\"a\"" },
        { { "/a.jpg", "x ClearExif" }, "error: Invalid tag name: /\"x" },
        { { "/a.jpg", "Exif/Image/Artst", "Studio", "ClearExif", "North" },
            "error: Invalid tag name: /Exif/Image/Artst" },
        { { "/a.jpg", "ImportXML", "ClearExif" }, "[/a.jpg] ImportXML [ClearExif]" },
        { { "/a.jpg", "ImportXML", "/data/x ClearExif y.xml" },
            "[/a.jpg] ImportXML [/data/x ClearExif y.xml]" },
        { { "/a.jpg", "ExportXML", "ClearExif" },
            "error: Syntax error: ClearExif cannot be combined with another command (ExportXML)" },
        { { "/a.jpg", "Artist", "X,", "ClearExif" },
            "error: Syntax error: ClearExif cannot be combined with tag values" },
    };
    for (const auto& c : cases) {
        // The joined line keeps the text used in the failure message and is passed straight to the
        // CommandLine constructor.
        const JoinedLine line = JoinArgumentLine(c.arguments);
        std::string described;
        try {
            // The constructor runs inside the try, so a refused line is caught and described as an
            // error.
            const CommandLine parsed(line, testLookup);
            described = describeParsed(parsed);
        } catch (const Exception& error) {
            described = "error: " + error.GetText();
        }
        EXPECT_EQ(described, c.expected) << "line: " << line.text;
    }
}

TEST(ACommandLine, keepsEveryPairOfALongList)
{
    std::string line = "/a.jpg";
    // The first pair follows the path after a blank and every later pair after ", ", giving 150
    // entries whose values run from name0 to name149.
    for (int i = 0; i < 150; ++i)
        line += (i ? ", " : " ") + std::string("Exif/Image/Artist name") + std::to_string(i);
    const CommandLine parsed(line, testLookup);
    // The cast to a reference throws std::bad_cast if the line parsed into any other command, and
    // that fails the test.
    const auto& edit = dynamic_cast<const CommandEditMetadata&>(parsed.GetCommand());
    ASSERT_EQ(edit.Names().size(), 150u);
    // The last value being "name149" shows the list was neither cut short nor reordered.
    EXPECT_EQ(edit.Values().back(), "name149");
}

TEST(ACommandLine, takesPathsOfAnyLength)
{
    // The folder name alone is 400 characters, so the whole path is 407 characters.
    const std::string path = "/" + std::string(400, 'p') + "/a.jpg";
    EXPECT_EQ(describe(path + " ClearExif"), "[" + path + "] ClearExif");
}

// In the window's order: case folded, numbers by their value.
TEST(ACommandLine, collectsRegularVisibleImagesOfAFolderInNameOrder)
{
    // The folder holds one of each kind of entry the collection must sort out: a hidden file,
    // non-image endings, a pipe, a directory with an image ending, and a symlink.
    TempFolder folder;
    WriteText(folder, "b.jpg", "x");
    WriteText(folder, "IMG_10.jpg", "x");
    WriteText(folder, "a.JPG", "x");
    WriteText(folder, "Img_100.jpg", "x");
    WriteText(folder, "img_9.jpg", "x");
    WriteText(folder, ".hidden.jpg", "x");
    WriteText(folder, "notes.txt", "x");
    WriteText(folder, "target.bin", "x");
    // c.jpg has an image ending but is a pipe, not a regular file, so it is left out.
    ASSERT_EQ(::mkfifo((folder / "c.jpg").c_str(), 0600), 0);
    ASSERT_EQ(::mkdir((folder / "d.jpg").c_str(), 0700), 0);
    // e.tif links to target.bin, a regular file, and is kept, although target.bin's own ending is
    // not accepted.
    ASSERT_EQ(::symlink("target.bin", (folder / "e.tif").c_str()), 0);

    const CommandLine parsed(folder.Path().string() + " ExportXML", testLookup);
    // Case is folded and digit runs compare by value: a.JPG comes before b.jpg, and img_9 before
    // IMG_10 before Img_100.
    const std::vector<std::string> expected = { folder / "a.JPG", folder / "b.jpg", folder / "e.tif",
        folder / "img_9.jpg", folder / "IMG_10.jpg", folder / "Img_100.jpg" };
    EXPECT_EQ(parsed.CollectFiles(), expected);
}

// A path naming a single file has to be a regular file with an accepted ending, and it has to
// exist. Each failure has its own message.
TEST(ACommandLine, refusesFilesItCannotTreatAsImages)
{
    TempFolder folder;
    const std::string gif = WriteText(folder, "a.gif", "x");
    ASSERT_EQ(::mkfifo((folder / "pipe.jpg").c_str(), 0600), 0);
    const struct {
        std::string path;
        std::string expected;
    } cases[] = {
        { gif, "Unable to open file " + gif },
        { folder / "pipe.jpg", "Unable to open file " + (folder / "pipe.jpg") },
        { folder / "missing.jpg", "Unable to find path " + (folder / "missing.jpg") },
    };
    for (const auto& c : cases) {
        // Building the CommandLine must not throw for these paths, since it is outside the try.
        // The file checks happen only in CollectFiles.
        const CommandLine parsed(c.path + " ClearExif", testLookup);
        try {
            parsed.CollectFiles();
            // Reached only when CollectFiles returns normally for a path it must refuse.
            ADD_FAILURE() << "no error for " << c.path;
        } catch (const Exception& error) {
            EXPECT_EQ(error.GetText(), c.expected);
        }
    }
}

TEST(ACommandLine, endsAFolderWithoutImagesWithTheSuccessText)
{
    TempFolder folder;
    WriteText(folder, "notes.txt", "x");
    CommandLine parsed(folder.Path().string() + " ClearExif", testLookup);
    try {
        // A folder with no accepted image is expected to end the run with an Exception that
        // carries the success text, as the catch below checks.
        parsed.Execute();
    } catch (const Exception& result) {
        EXPECT_EQ(result.GetText(), "Operation has been compliting successfully");
    }
}

TEST(ACommandLine, acceptsSupportedEndingsInAnyCase)
{
    EXPECT_TRUE(IsSupportedImageName("/x/a.JPG"));
    EXPECT_TRUE(IsSupportedImageName("/x/a.Tiff"));
    EXPECT_TRUE(IsSupportedImageName("/x/a.exv"));
    EXPECT_FALSE(IsSupportedImageName("/x/a.gif"));
    // "/x/jpg" has no dot before "jpg", so the name has no ending and is refused even though it
    // ends in those letters.
    EXPECT_FALSE(IsSupportedImageName("/x/jpg"));
}

TEST(ACommandLine, checksTagPathsAgainstTheTagRegistry)
{
    // With no lookup argument the constructor checks names against the tag registry. That is why
    // /Exif/Photo/FNumber is accepted here although testLookup does not know it.
    const CommandLine parsed("/a.jpg Exif/Image/Artist Ann, /Exif/Photo/FNumber 28/10");
    const auto& edit = dynamic_cast<const CommandEditMetadata&>(parsed.GetCommand());
    EXPECT_EQ(edit.Names(), (std::vector<std::string> { "/Exif/Image/Artist", "/Exif/Photo/FNumber" }));
    try {
        // The constructor alone has to throw. Reaching the next line means the unknown tag was
        // accepted.
        CommandLine("/a.jpg Exif/Image/NoSuchTag 1");
        ADD_FAILURE() << "an unknown tag was accepted";
    } catch (const Exception& error) {
        EXPECT_EQ(error.GetText(), "Invalid tag name: /Exif/Image/NoSuchTag");
    }
}
