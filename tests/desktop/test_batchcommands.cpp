// The batch commands run end to end on copies of the fixtures, read back with
// the exiv2 command line.

#include "desktop/run.h"
#include "metadata/files/odbcdatabase.h"
#include "metadata/files/odbcsystem.h"
#include "metadata/files/sqlquote.h"
#include "platform/fileops/imiatomicwrite.h"
#include "tests/desktop/programrun.h"
#include "tests/desktop/textfiles.h"
#include "tests/metadata/files/formtestsupport.h"
#include "tests/metadata/files/imagetestsupport.h"
#include "tests/metadata/files/odbctestsupport.h"
#include "tests/support/plainuser.h"
#include "tests/support/tooloutput.h"

#include <gtest/gtest.h>

#include <QImage>

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <set>
#include <thread>
#include <tuple>

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace fs = std::filesystem;

#if defined(__SANITIZE_ADDRESS__)
// Exiv2 keeps the XMP namespaces it meets in images (here "tsx") for the life
// of the process; once the spreadsheet driver has been loaded through ODBC,
// the leak check at exit no longer sees those strings as reachable.
extern "C" const char* __lsan_default_suppressions() { return "leak:Exiv2::XmpProperties::registerNs\n"; }
#endif

namespace {

const std::string success = "Operation has been compliting successfully";

std::string fixture(const std::string& name) { return std::string(TAGSMITH_FIXTURES) + "/" + name; }

std::string copyFixture(const TempFolder& folder, const std::string& name, const std::string& as = {})
{
    const std::string target = folder / (as.empty() ? name : as);
    fs::copy_file(fixture(name), target, fs::copy_options::overwrite_existing);
    return target;
}

std::string commandOutput(const std::string& command) { return testsupport::ToolOutput(command); }

// Every datum exiv2 finds in the file ("exiv2 -pa").
std::string exivAll(const std::string& path) { return commandOutput("exiv2 -q -pa '" + path + "' 2>/dev/null"); }

// The value of one key as exiv2 writes it uninterpreted, without the line break.
std::string exivValue(const std::string& path, const std::string& key)
{
    std::string text = commandOutput("exiv2 -q -Pv -K " + key + " '" + path + "' 2>/dev/null");
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

double fractionValue(const std::string& text)
{
    const auto slash = text.find('/');
    long long numerator = 0;
    long long denominator = 0;
    if (slash == std::string::npos || std::from_chars(text.data(), text.data() + slash, numerator).ec != std::errc()
        || std::from_chars(text.data() + slash + 1, text.data() + text.size(), denominator).ec != std::errc()
        || denominator == 0)
        return std::nan("");
    return double(numerator) / double(denominator);
}

std::vector<std::string> namesIn(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

bool holdsTempFile(const std::string& folder)
{
    for (const auto& name : namesIn(folder))
        if (name.rfind("IMI", 0) == 0)
            return true;
    return false;
}

// A folder for the Trash and one for the settings, both private to the test.
struct UserFolders {
    TempFolder data;
    TempFolder config;
    ScopedEnv dataHome { "XDG_DATA_HOME", data.Path().string() };
    ScopedEnv configHome { "XDG_CONFIG_HOME", config.Path().string() };
    std::string TrashFile(const std::string& name) const { return data / ("Trash/files/" + name); }
    bool TrashIsEmpty() const
    {
        const std::string files = data / "Trash/files";
        return !fs::exists(files) || fs::is_empty(files);
    }
};

} // namespace

TEST(ClearExif, leavesNoMetadataAndPutsEachPreviousFileIntoTheTrash)
{
    UserFolders user;
    TempFolder pics;
    const char* names[] = { "exif.jpg", "tagged.tif", "tagged.png" };
    for (const char* name : names) {
        copyFixture(pics, name);
        ASSERT_FALSE(exivAll(pics / name).empty()) << name;
    }

    EXPECT_EQ(Dispatch({ pics.Path().string(), "ClearExif" }).text, success);

    for (const char* name : names) {
        const std::string left = exivAll(pics / name);
        if (std::string_view(name).ends_with(".tif")) {
            // A TIFF keeps the tags that make up its image, and nothing else.
            for (const char* key : { "Exif.Image.Make", "Exif.Image.Artist", "Exif.Photo.", "Iptc.", "Xmp." })
                EXPECT_EQ(left.find(key), std::string::npos) << key;
            EXPECT_NE(left.find("Exif.Image.ImageWidth"), std::string::npos);
        } else {
            EXPECT_EQ(left, "") << name;
        }
        EXPECT_EQ(ReadWholeFile(user.TrashFile(name)), ReadWholeFile(fixture(name))) << name;
    }
    EXPECT_FALSE(holdsTempFile(pics.Path().string()));
}

namespace {

//! An XMP segment (APP1) holding a packet that sets one dc:title.
std::string xmpSegment(const std::string& title)
{
    const std::string payload = std::string("http://ns.adobe.com/xap/1.0/\0", 29)
        + "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
          "<rdf:Description rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/'><dc:title><rdf:Alt>"
          "<rdf:li xml:lang='x-default'>" + title + "</rdf:li></rdf:Alt></dc:title></rdf:Description>"
          "</rdf:RDF></x:xmpmeta>";
    const std::size_t length = payload.size() + 2;
    return std::string { char(0xFF), char(0xE1), char(length >> 8), char(length & 0xFF) } + payload;
}

//! The APP1 segments exiv2 lists in the file's structure that carry XMP.
std::vector<std::string> xmpSegmentsOf(const std::string& path)
{
    std::vector<std::string> found;
    const std::string structure = commandOutput("exiv2 -pS '" + path + "' 2>/dev/null");
    std::size_t start = 0;
    for (std::size_t end; (end = structure.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = structure.substr(start, end - start);
        if (line.find("APP1") != std::string::npos && line.find("http://ns.adobe.com/x") != std::string::npos)
            found.push_back(line);
    }
    return found;
}

} // namespace

TEST(ClearExif, removesEveryXmpSegmentOfAJpeg)
{
    UserFolders user;
    TempFolder pics;
    // A packet too large for one segment (exiftool writes the rest into
    // extended segments), and three more packets before the image's own.
    const std::string large = copyFixture(pics, "exif.jpg", "large.jpg");
    WriteText(pics, "description.txt", std::string(150000, 'a'));
    ASSERT_EQ(std::system(("exiftool -q -overwrite_original '-XMP-dc:Description<=" + (pics / "description.txt")
                              + "' '" + large + "'").c_str()),
        0);
    fs::remove(pics / "description.txt");
    const std::string jpeg = ReadWholeFile(fixture("exif.jpg"));
    const std::string three
        = WriteText(pics, "three.jpg", jpeg.substr(0, 2) + xmpSegment("one") + xmpSegment("two") + xmpSegment("three")
                + jpeg.substr(2));
    ASSERT_GE(xmpSegmentsOf(large).size(), 3u);
    ASSERT_EQ(xmpSegmentsOf(three).size(), 4u) << "three besides the image's own";

    for (const std::string& path : { large, three }) {
        SCOPED_TRACE(path);
        EXPECT_EQ(Dispatch({ path, "ClearExif" }).text, success);
        EXPECT_EQ(xmpSegmentsOf(path), std::vector<std::string> {});
        EXPECT_EQ(exivAll(path), "");
        EXPECT_EQ(commandOutput("exiftool -q -XMP:all '" + path + "'"), "");
    }
    EXPECT_FALSE(holdsTempFile(pics.Path().string()));
}

TEST(ClearExif, reportsAFormatItCannotWriteAndKeepsTheFileAsItWas)
{
    UserFolders user;
    TempFolder pics;
    // A JPEG named as a raw format that is read but never written; and a BMP
    // named as a JPEG, which holds no metadata to clear and so is not written.
    ASSERT_EQ(std::system(("convert -size 8x8 xc:red 'BMP3:" + (pics / "bitmap.jpg") + "'").c_str()), 0);
    const std::string raw = copyFixture(pics, "exif.jpg", "camera.raf");
    const std::pair<std::string, std::string> cases[] = {
        { raw, "Unable to save file " + raw },
        { pics / "bitmap.jpg", success },
    };
    for (const auto& [path, result] : cases) {
        const std::string before = ReadWholeFile(path);
        ASSERT_FALSE(before.empty());
        EXPECT_EQ(Dispatch({ path, "ClearExif" }).text, result);
        EXPECT_EQ(ReadWholeFile(path), before) << path;
    }
    EXPECT_FALSE(holdsTempFile(pics.Path().string()));
    EXPECT_TRUE(user.TrashIsEmpty());
}

TEST(ClearExif, endsAFolderRunAtTheFirstFileItCannotSave)
{
    UserFolders user;
    TempFolder pics;
    copyFixture(pics, "exif.jpg", "a.jpg");
    copyFixture(pics, "exif.jpg", "b.raf");
    copyFixture(pics, "exif.jpg", "c.jpg");

    EXPECT_EQ(Dispatch({ pics.Path().string(), "ClearExif" }).text, "Unable to save file " + (pics / "b.raf"));
    EXPECT_EQ(exivAll(pics / "a.jpg"), "");
    EXPECT_EQ(ReadWholeFile(pics / "b.raf"), ReadWholeFile(fixture("exif.jpg")));
    EXPECT_EQ(ReadWholeFile(pics / "c.jpg"), ReadWholeFile(fixture("exif.jpg")));
}

TEST(ATagValueList, setsEachValueAndKeepsTheOtherData)
{
    UserFolders user;
    TempFolder pics;
    const std::string image = copyFixture(pics, "exif.jpg");

    EXPECT_EQ(Dispatch({ image, "Exif/Image/Artist", "Studio", "North,", "Exif/Image/Description", "A \"quoted\" value" })
                  .text,
        success);
    EXPECT_EQ(exivValue(image, "Exif.Image.Artist"), "Studio North");
    EXPECT_EQ(exivValue(image, "Exif.Image.ImageDescription"), "A \"quoted\" value");
    EXPECT_EQ(exivValue(image, "Exif.Image.Model"), "D70");
    EXPECT_NE(exivAll(image).find("Iptc.Application2.Caption"), std::string::npos);

    // A quoted value followed by a blank on a script line loses its quotes.
    const std::string quoted = WriteText(pics, "quoted.txt", image + " Exif/Image/Artist \"Ann Lee\" \n");
    EXPECT_EQ(Dispatch({ quoted }).text, success);
    EXPECT_EQ(exivValue(image, "Exif.Image.Artist"), "Ann Lee");
}

TEST(ATagValueList, storesApertureAndShutterSpeedAsApexValues)
{
    UserFolders user;
    TempFolder pics;
    const std::string image = copyFixture(pics, "exif.jpg");

    EXPECT_EQ(Dispatch({ image, "Exif/Photo/Aperture", "28/10,", "Exif/Photo/ShutterSpeed", "1/125" }).text, success);
    EXPECT_NEAR(fractionValue(exivValue(image, "Exif.Photo.ApertureValue")), 2.0 * std::log2(2.8), 1e-4);
    EXPECT_NEAR(fractionValue(exivValue(image, "Exif.Photo.ShutterSpeedValue")), -std::log2(125.0), 1e-4);

    EXPECT_EQ(Dispatch({ image, "Exif/Photo/MaxAperture", "56/10,", "Exif/Photo/ShutterSpeed", "125/1" }).text, success);
    EXPECT_NEAR(fractionValue(exivValue(image, "Exif.Photo.MaxApertureValue")), 2.0 * std::log2(5.6), 1e-4);
    EXPECT_NEAR(fractionValue(exivValue(image, "Exif.Photo.ShutterSpeedValue")), std::log2(125.0), 1e-4);
}

TEST(ATagValueList, writesTheApexValuesWithTheFNumberAndExposureTimeTheyFollowAndNothingUnasked)
{
    UserFolders user;
    TempFolder pics;
    // exif.jpg: FNumber 2.8, ExposureTime 1/250, GPS data without a map
    // datum, no APEX values.
    const std::string image = copyFixture(pics, "exif.jpg");
    const auto exiftool = [](const std::string& path, const std::string& tag) {
        return commandOutput("exiftool -q -s3 -EXIF:" + tag + " '" + path + "'");
    };
    const auto exivText = [](const std::string& path, const std::string& key) {
        return commandOutput("exiv2 -q -Pt -K " + key + " '" + path + "' 2>/dev/null");
    };

    // Another tag's edit adds no APEX value and no GPS default.
    EXPECT_EQ(Dispatch({ image, "Exif/Image/Artist", "Ann" }).text, success);
    EXPECT_EQ(exivValue(image, "Exif.Image.Artist"), "Ann");
    EXPECT_EQ(exivAll(image).find("ApertureValue"), std::string::npos);
    EXPECT_EQ(exivAll(image).find("GPSMapDatum"), std::string::npos);

    EXPECT_EQ(Dispatch({ image, "Exif/Photo/FNumber", "8/1" }).text, success);
    EXPECT_EQ(exiftool(image, "FNumber"), "8.0\n");
    EXPECT_EQ(exiftool(image, "ApertureValue"), "8.0\n");
    EXPECT_EQ(exivText(image, "Exif.Photo.ApertureValue"), "F8\n");

    // A file's own APEX values follow the FNumber and ExposureTime written.
    const std::string own = copyFixture(pics, "exif.jpg", "own.jpg");
    commandOutput("exiv2 -q -M'set Exif.Photo.ApertureValue Rational 30/10' "
                  "-M'set Exif.Photo.ShutterSpeedValue SRational 8/1' mo '" + own + "'");
    ASSERT_EQ(exivText(own, "Exif.Photo.ApertureValue"), "F2.8\n");
    EXPECT_EQ(Dispatch({ own, "Exif/Photo/FNumber", "8/1,", "Exif/Photo/ExposureTime", "1/125" }).text, success);
    EXPECT_EQ(exiftool(own, "ApertureValue"), "8.0\n");
    EXPECT_EQ(exivText(own, "Exif.Photo.ApertureValue"), "F8\n");
    EXPECT_NEAR(fractionValue(exivValue(own, "Exif.Photo.ApertureValue")), 6.0, 1e-6);
    EXPECT_EQ(exiftool(own, "ShutterSpeedValue"), "1/125\n");
    EXPECT_EQ(exivText(own, "Exif.Photo.ShutterSpeedValue"), "1/125 s\n");
    EXPECT_NEAR(fractionValue(exivValue(own, "Exif.Photo.ShutterSpeedValue")), std::log2(125.0), 1e-5);
}

TEST(TheImports, rewriteNothingWhenTheySetNoValue)
{
    UserFolders user;
    TempFolder pics;
    // The form of an image without metadata holds the File tags only.
    const std::string blank = copyFixture(pics, "plain.jpg", "blank.jpg");
    ASSERT_EQ(Dispatch({ blank, "ExportXML" }).text, success);
    const std::string image = copyFixture(pics, "exif.jpg");
    const std::string before = ReadWholeFile(image);

    EXPECT_EQ(Dispatch({ image, "ImportXML", blank + ".xml" }).text, success);
    EXPECT_EQ(ReadWholeFile(image), before);
    EXPECT_TRUE(user.TrashIsEmpty());
    EXPECT_FALSE(holdsTempFile(pics.Path().string()));
}

TEST(ATagValueList, thatFailsLeavesTheFileAsItWas)
{
    UserFolders user;
    TempFolder pics;
    const std::string image = copyFixture(pics, "exif.jpg");
    const std::string before = ReadWholeFile(image);
    const struct {
        std::vector<std::string> pairs;
        std::string text;
    } cases[] = {
        { { "Exif/Image/Artist", "Ann,", "Exif/Photo/Aperture", "5.6" }, "Unable to set value 5.6" },
        { { "Exif/Photo/Aperture", "0/1" }, "Unable to set value 0/1" },
        { { "Exif/Photo/Aperture", "-28/10" }, "Unable to set value -28/10" },
        { { "Exif/Photo/ShutterSpeed", "2.8x/1" }, "Unable to set value 2.8x/1" },
        { { "Exif/Photo/ExposureTime", "fast" }, "Unable to set value fast" },
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments = { image };
        arguments.insert(arguments.end(), c.pairs.begin(), c.pairs.end());
        EXPECT_EQ(Dispatch(arguments).text, c.text);
        EXPECT_EQ(ReadWholeFile(image), before) << c.text;
    }
    EXPECT_TRUE(user.TrashIsEmpty());
}

TEST(TheExports, writeTheirFilesBesideEachImage)
{
    UserFolders user;
    odbctest::ConfigureOdbc();
    TempFolder pics;
    copyFixture(pics, "exif.jpg");
    copyFixture(pics, "tagged.tif");

    for (const char* keyword : { "ExportXML", "ExportCSV", "ExportExcel" })
        EXPECT_EQ(Dispatch({ pics.Path().string(), keyword }).text, success) << keyword;

    const std::vector<std::string> expected = { "exif.jpg", "exif.jpg.txt", "exif.jpg.xls", "exif.jpg.xml",
        "tagged.tif", "tagged.tif.txt", "tagged.tif.xls", "tagged.tif.xml" };
    EXPECT_EQ(namesIn(pics.Path().string()), expected);

    const std::string csv = ReadWholeFile(pics / "exif.jpg.txt");
    EXPECT_NE(csv.find("\"/File/Main/FilePath\", \"" + (pics / "exif.jpg") + "\"\r\n"), std::string::npos);
    EXPECT_NE(csv.find("\"/Exif/Image/Artist\", \"Jane Doe\"\r\n"), std::string::npos);
    EXPECT_NE(csv.find("\"/Iptc/Application/Caption\", \"Caption by O'Brien\"\r\n"), std::string::npos);
    EXPECT_EQ(csv.find("/Xmp/"), std::string::npos); // the command's CSV holds File, Exif and Iptc only

    const std::string xml = pics / "exif.jpg.xml";
    EXPECT_EQ(std::system(("xmllint --noout '" + xml + "' 2>/dev/null").c_str()), 0);
    EXPECT_NE(ReadWholeFile(xml).find("<value>Jane Doe</value>"), std::string::npos);
    EXPECT_EQ(ReadWholeFile(pics / "tagged.tif.xls").rfind("\xD0\xCF\x11\xE0", 0), 0u); // a compound file
}

TEST(TheExports, reportAFileTheyCannotWrite)
{
    UserFolders user;
    TempFolder pics;
    const std::string image = copyFixture(pics, "exif.jpg");
    // A folder where the export file would go: it cannot be replaced.
    for (const auto& [keyword, ending] : { std::pair { "ExportXML", ".xml" }, std::pair { "ExportCSV", ".txt" } }) {
        ASSERT_EQ(::mkdir((image + ending).c_str(), 0700), 0);
        testing::internal::CaptureStderr();
        EXPECT_EQ(Dispatch({ image, keyword }).text, "Unable to save file " + image + ending);
        const std::string errors = testing::internal::GetCapturedStderr();
        // One line naming the file and the cause.
        EXPECT_EQ(errors.rfind("tagsmith: " + image + ending + ": ", 0), 0u) << errors;
        EXPECT_NE(errors.find("it is a folder"), std::string::npos) << errors;
        EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
        EXPECT_TRUE(fs::is_directory(image + ending));
    }
    EXPECT_FALSE(holdsTempFile(pics.Path().string()));
}

// Each per-image export writes through a symbolic link at its file's path
// to the link's target, as the image's own rewrite does: the link stays,
// the target gets the export (keeping its mode), a dangling link's target
// is made. A link that leads nowhere a file can be written, or into a folder
// the user cannot write into, fails that image with the cause on standard
// error; nothing is written and the links stay as they were. Run as a plain
// user (without root's power over permissions) through the built program.
TEST(TheExports, writeThroughASymbolicLinkToItsTargetAndKeepTheLink)
{
    UserFolders user;
    odbctest::ConfigureOdbc();
    using ZAVEzi::imagetests::Quote;
    struct Export {
        const char* keyword;
        const char* ending;
        //! A text the new export holds.
        const char* holds;
    };
    const Export exports[] = {
        { "ExportXML", ".xml", "<value>Jane Doe</value>" },
        { "ExportCSV", ".txt", "\"/Exif/Image/Artist\", \"Jane Doe\"" },
        { "ExportExcel", ".xls", "\xD0\xCF\x11\xE0" },
    };
    enum class Outcome { Written, Refused };
    struct Case {
        const char* name;
        //! The link's text, from the pictures' folder; "@" stands for the
        //! other folder's path.
        std::string text;
        //! The export's target before the run (none: it does not exist).
        std::optional<std::string> target;
        bool targetFolderReadOnly;
        Outcome outcome;
        //! A text standard error holds when the export is refused.
        std::string cause;
    };
    const std::string old = "the previous export";
    const Case cases[] = {
        { "a relative link to an existing file", "../@/target", old, false, Outcome::Written, {} },
        { "a link to a missing file", "../@/target", std::nullopt, false, Outcome::Written, {} },
        { "a loop", "loop", std::nullopt, false, Outcome::Refused, strerrordesc_np(ELOOP) },
        { "a link into a missing folder", "../@/missing/target", std::nullopt, false, Outcome::Refused,
            strerrordesc_np(ENOENT) },
        { "a link into a folder the user cannot write into", "../@/target", old, true, Outcome::Refused,
            strerrordesc_np(EACCES) },
    };
    for (const Export& form : exports) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(form.keyword) + ", " + c.name);
            TempFolder pics;
            TempFolder other;
            const std::string image = copyFixture(pics, "exif.jpg", "a.jpg");
            const std::string link = image + form.ending;
            std::string text = c.text;
            if (const std::size_t at = text.find('@'); at != std::string::npos)
                text.replace(at, 1, other.Path().filename().string());
            fs::create_symlink(text, link);
            if (c.text == "loop")
                fs::create_symlink(fs::path(link).filename(), pics / "loop");
            const std::string target = other / "target";
            if (c.target) {
                WriteText(other, "target", *c.target);
                ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
            }
            if (c.targetFolderReadOnly)
                ASSERT_EQ(::chmod(other.Path().c_str(), 0555), 0);

            const testsupport::ChildResult run = testsupport::RunAsPlainUser(
                "env -u DISPLAY -u WAYLAND_DISPLAY " + Quote(programPath()) + " " + Quote(image) + " " + form.keyword);
            ::chmod(other.Path().c_str(), 0700);

            EXPECT_TRUE(fs::is_symlink(link)) << "the link is kept";
            EXPECT_EQ(fs::read_symlink(link), text);
            EXPECT_FALSE(holdsTempFile(pics.Path().string()));
            EXPECT_FALSE(holdsTempFile(other.Path().string()));
            if (c.outcome == Outcome::Written) {
                EXPECT_EQ(run.status, 0) << run.output;
                EXPECT_NE(run.output.find(success), std::string::npos) << run.output;
                EXPECT_NE(ReadWholeFile(target).find(form.holds), std::string::npos) << "the target holds the export";
                struct stat info { };
                ASSERT_EQ(::stat(target.c_str(), &info), 0);
                EXPECT_EQ(info.st_mode & 07777, c.target ? 0640u : 0666u & ~ZAVEzi::CurrentUmask()) << "the target's mode";
            } else {
                EXPECT_EQ(run.status, 1) << run.output;
                EXPECT_NE(run.output.find("tagsmith: " + link + ": "), std::string::npos) << run.output;
                EXPECT_NE(run.output.find(c.cause), std::string::npos) << run.output;
                if (c.target)
                    EXPECT_EQ(ReadWholeFile(target), *c.target);
                else
                    EXPECT_FALSE(fs::exists(target));
                EXPECT_FALSE(fs::exists(other / "missing"));
            }
        }
    }
}

// Every file the program writes (the three exports beside an image, the
// image itself) follows a link only where the system would let the user
// follow it, and replaces only a regular file: a link another user put in a
// sticky folder anyone may write (as /tmp), and a link to a FIFO or a device
// node, or such a node at the path itself, are refused with the cause on
// standard error; the run fails, nothing is written, no file is made where
// the link leads and the node stays what it was. Run as root, whose power
// over permissions the rule does not depend on, and as a plain user.
TEST(TheWriters, followNoOtherUsersLinkInASharedFolderAndReplaceOnlyARegularFile)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "links of other users are made as root";
    UserFolders user;
    odbctest::ConfigureOdbc();
    using ZAVEzi::imagetests::Quote;
    constexpr uid_t otherUser = 65534;
    struct Written {
        const char* name;
        //! The command's arguments after the image.
        std::vector<std::string> command;
        //! The path written, after the image's path ("" for the image).
        const char* ending;
    };
    const Written writes[] = {
        { "ExportXML", { "ExportXML" }, ".xml" },
        { "ExportCSV", { "ExportCSV" }, ".txt" },
        { "ExportExcel", { "ExportExcel" }, ".xls" },
        { "an edit of the image", { "Exif/Image/Artist", "X" }, "" },
    };
    enum class Node { OthersLink, OthersLinkToMissing, LinkToFifo, LinkToDevice, Fifo };
    const struct {
        const char* name;
        Node node;
        const char* cause;
    } cases[] = {
        { "another user's link to a file of ours", Node::OthersLink, "another user owns it" },
        { "another user's link to a missing file", Node::OthersLinkToMissing, "another user owns it" },
        { "a link to a FIFO", Node::LinkToFifo, "it is a FIFO, and only a regular file is replaced" },
        { "a link to a device node", Node::LinkToDevice, "it is a character device" },
        { "a FIFO", Node::Fifo, "it is a FIFO, and only a regular file is replaced" },
    };
    for (const bool plainUser : { false, true }) {
        for (const Written& write : writes) {
            for (const auto& c : cases) {
                const bool image = *write.ending == '\0';
                // An image is read before it is written: a FIFO or a missing
                // file is no image.
                if (image && c.node != Node::OthersLink)
                    continue;
                SCOPED_TRACE(std::string(plainUser ? "plain user, " : "root, ") + write.name + ", " + c.name);
                TempFolder shared;
                TempFolder secret;
                ASSERT_EQ(::chmod(shared.Path().c_str(), 01777), 0);
                const std::string picture = copyFixture(secret, "exif.jpg", "picture.jpg");
                const std::string target = secret / "target";
                const bool missing = c.node == Node::OthersLinkToMissing;
                if (!missing) {
                    if (image)
                        fs::copy_file(picture, target);
                    else
                        WriteText(secret, "target", "the user's own file");
                    ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
                }
                const std::string node = secret / "node";
                if (c.node == Node::LinkToFifo)
                    ASSERT_EQ(::mkfifo(node.c_str(), 0600), 0);
                if (c.node == Node::LinkToDevice && ::mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
                    continue; // no device nodes here
                // The image lies in the shared folder (a link there is the
                // image, for an edit); each written path is a link or a node.
                const std::string imagePath = shared / "a.jpg";
                if (!image)
                    fs::copy_file(picture, imagePath);
                const std::string written = imagePath + write.ending;
                if (c.node == Node::Fifo) {
                    ASSERT_EQ(::mkfifo(written.c_str(), 0600), 0);
                } else {
                    fs::create_symlink(
                        c.node == Node::LinkToFifo || c.node == Node::LinkToDevice ? node : target, written);
                    if (c.node == Node::OthersLink || c.node == Node::OthersLinkToMissing)
                        ASSERT_EQ(::lchown(written.c_str(), otherUser, otherUser), 0);
                }
                const std::vector<std::uint8_t> before
                    = missing ? std::vector<std::uint8_t> {} : testsupport::ReadFile(target);

                std::string commandLine
                    = "env -u DISPLAY -u WAYLAND_DISPLAY " + Quote(programPath()) + " " + Quote(imagePath);
                for (const std::string& argument : write.command)
                    commandLine += " " + Quote(argument);
                const testsupport::ChildResult run = plainUser
                    ? testsupport::RunAsPlainUser(commandLine)
                    : testsupport::RunInChild([&](int pipeEnd) {
                          ::dup2(pipeEnd, STDOUT_FILENO);
                          ::dup2(pipeEnd, STDERR_FILENO);
                          ::close(pipeEnd);
                          ::execl("/bin/sh", "sh", "-c", commandLine.c_str(), static_cast<char*>(nullptr));
                          return 127;
                      });

                EXPECT_EQ(run.status, 1) << run.output;
                EXPECT_NE(run.output.find("tagsmith: "), std::string::npos) << run.output;
                EXPECT_NE(run.output.find(c.cause), std::string::npos) << run.output;
                if (missing)
                    EXPECT_FALSE(fs::exists(target)) << "no file is made where the link leads";
                else
                    EXPECT_EQ(testsupport::ReadFile(target), before)
                        << "the file the link names is unchanged";
                struct stat info { };
                if (c.node == Node::LinkToFifo || c.node == Node::LinkToDevice) {
                    ASSERT_EQ(::lstat(node.c_str(), &info), 0);
                    EXPECT_EQ(info.st_mode & S_IFMT, c.node == Node::LinkToFifo ? S_IFIFO : S_IFCHR);
                }
                ASSERT_EQ(::lstat(written.c_str(), &info), 0);
                EXPECT_EQ(info.st_mode & S_IFMT, c.node == Node::Fifo ? S_IFIFO : S_IFLNK)
                    << "the path keeps its node";
                EXPECT_FALSE(holdsTempFile(shared.Path().string()));
                EXPECT_FALSE(holdsTempFile(secret.Path().string()));
            }
        }
    }
}

// A folder export whose files are links through a folder link that another
// program points back and forth between two folders meanwhile: each export
// settles its folder once, so every file is made whole in one of the two
// folders, the run succeeds, and no temporary file is left in either.
TEST(TheExports, leaveNoTemporaryFileWhileAFolderLinkOnTheirPathChanges)
{
    UserFolders user;
    odbctest::ConfigureOdbc();
    constexpr int images = 300;
    const struct {
        const char* keyword;
        const char* ending;
        //! A text every whole export holds.
        const char* holds;
    } exports[] = {
        { "ExportXML", ".xml", "</Export>" },
        { "ExportExcel", ".xls", "\xD0\xCF\x11\xE0" },
    };
    for (const auto& form : exports) {
        SCOPED_TRACE(form.keyword);
        TempFolder top;
        const fs::path folder = top.Path() / "F";
        const fs::path first = top.Path() / "O1";
        const fs::path second = top.Path() / "O2";
        const fs::path swapped = top.Path() / "T";
        fs::create_directories(folder);
        fs::create_directories(first);
        fs::create_directories(second);
        fs::create_symlink("O1", swapped);
        char name[16];
        for (int i = 0; i < images; ++i) {
            std::snprintf(name, sizeof name, "i%03d", i);
            fs::copy_file(fixture("exif.jpg"), folder / (std::string(name) + ".jpg"));
            fs::create_symlink("../T/" + std::string(name) + form.ending,
                folder / (std::string(name) + ".jpg" + form.ending));
        }
        std::atomic<bool> done { false };
        std::thread swapper([&] {
            for (bool toSecond = true; !done; toSecond = !toSecond) {
                const fs::path next = top.Path() / "T.next";
                fs::create_symlink(toSecond ? "O2" : "O1", next);
                fs::rename(next, swapped);
            }
        });
        const ProgramResult run = runProgram({ folder.string(), form.keyword }, user.config);
        done = true;
        swapper.join();

        EXPECT_EQ(run.status, 0) << run.output;
        for (const fs::path& place : { folder, first, second })
            EXPECT_FALSE(holdsTempFile(place.string())) << place;
        for (int i = 0; i < images; ++i) {
            std::snprintf(name, sizeof name, "i%03d", i);
            const std::string file = std::string(name) + form.ending;
            const fs::path made = fs::exists(first / file) ? first / file : second / file;
            ASSERT_TRUE(fs::exists(made)) << file;
            EXPECT_NE(ReadWholeFile(made.string()).find(form.holds), std::string::npos) << made;
        }
    }
}

TEST(TheImports, setTheValuesOfTheirSourceInEachImage)
{
    UserFolders user;
    odbctest::ConfigureOdbc();
    TempFolder pics;
    TempFolder sources;
    const std::string exported = copyFixture(sources, "exif.jpg");
    ASSERT_EQ(Dispatch({ exported, "ExportXML" }).text, success);
    ASSERT_EQ(Dispatch({ exported, "ExportExcel" }).text, success);
    // LF line ends, a doubled quote inside a value, a line of another group.
    const std::string csv = WriteText(sources, "caption list.txt",
        "\"/File/Main/FileName\", \"x.jpg\"\n\"/Exif/Image/Artist\", \"Ann \"\"Lee\"\"\"\n"
        "\"/Iptc/Application/Keywords\", \"red\"\n\"/Iptc/Application/Keywords\", \"blue\"\n");

    const std::string fromCsv = copyFixture(pics, "plain.jpg", "csv.jpg");
    EXPECT_EQ(Dispatch({ fromCsv, "ImportCSV", csv }).text, success);
    EXPECT_EQ(exivValue(fromCsv, "Exif.Image.Artist"), "Ann \"Lee\"");
    EXPECT_EQ(exivValue(fromCsv, "Iptc.Application2.Keywords"), "red\nblue");

    for (const auto& [keyword, source] :
        { std::pair<std::string, std::string> { "ImportXML", exported + ".xml" }, { "ImportExcel", exported + ".xls" } }) {
        const std::string image = copyFixture(pics, "plain.jpg", keyword + ".jpg");
        EXPECT_EQ(Dispatch({ image, keyword, source }).text, success) << keyword;
        EXPECT_EQ(exivValue(image, "Exif.Image.Artist"), "Jane Doe") << keyword;
        EXPECT_EQ(exivValue(image, "Iptc.Application2.Keywords"), "k1\nk2\nk3") << keyword;
        EXPECT_EQ(ReadWholeFile(user.TrashFile(keyword + ".jpg")), ReadWholeFile(fixture("plain.jpg"))) << keyword;
    }
}

TEST(TheImports, reportASourceTheyCannotUseAndLeaveTheImageAsItWas)
{
    UserFolders user;
    odbctest::ConfigureOdbc();
    TempFolder pics;
    const std::string image = copyFixture(pics, "exif.jpg");
    const std::string before = ReadWholeFile(image);
    const std::string notes = WriteText(pics, "notes.md", "no metadata here\n");
    const std::string missing = pics / "missing.txt";
    const struct {
        std::vector<std::string> arguments;
        std::string text;
    } cases[] = {
        { { image, "ImportCSV", missing }, "Unable to open file " + missing },
        { { image, "ImportXML", notes }, "Unable import from XML" },
        { { image, "ImportXML", missing }, "Unable import from XML" },
        { { image, "ImportExcel", missing }, "The file " + missing + " cannot be opened." },
        { { image, "ImportExcel", notes }, "Invalid format file " + notes },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Dispatch(c.arguments).text, c.text);
        EXPECT_EQ(ReadWholeFile(image), before) << c.text;
    }
    // Each failure of the XML and CSV forms names the source and its cause
    // on one line.
    const std::string comment = WriteText(pics, "comment.xml", "<!-- nothing -->");
    // A form saved as UTF-16 (with its byte-order mark) by an editor.
    const std::string wide = WriteText(pics, "wide.xml",
        std::string("\xFF\xFE<\0E\0x\0p\0o\0r\0t\0/\0>\0&\0a\0m\0p\0;\0", 30));
    const std::string huge = WriteText(pics, "huge.txt", "\"/Exif/Image/Artist\", \"x\"\n");
    fs::resize_file(huge, 65 * 1024 * 1024);
    const std::string cut
        = WriteText(pics, "cut.txt", "\"/Exif/Image/Artist\", \"Ann\"\r\n\"/Exif/Image/Model\", \"ALL-2");
    const struct {
        std::vector<std::string> arguments;
        std::string source;
        std::string cause;
    } reported[] = {
        { { image, "ImportXML", notes }, notes, "not well-formed XML" },
        { { image, "ImportXML", missing }, missing, "No such file or directory" },
        { { image, "ImportXML", pics.Path().string() }, pics.Path().string(), "no regular file" },
        { { image, "ImportXML", comment }, comment, "holds no XML element" },
        { { image, "ImportXML", wide }, wide, "it is UTF-16 text, and the form is read as UTF-8 only" },
        { { image, "ImportCSV", missing }, missing, "No such file or directory" },
        { { image, "ImportCSV", huge }, huge, "larger than 64 MB" },
        // Cut short: the last value's closing quote is lost.
        { { image, "ImportCSV", cut }, cut,
            "the file ends inside the quoted value that begins on line 2: its closing quote is missing" },
    };
    for (const auto& c : reported) {
        SCOPED_TRACE(c.source + " " + c.arguments[1]);
        testing::internal::CaptureStderr();
        EXPECT_NE(Dispatch(c.arguments).text, success);
        const std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_EQ(errors.rfind("tagsmith: " + c.source + ": ", 0), 0u) << errors;
        EXPECT_NE(errors.find(c.cause), std::string::npos) << errors;
        EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
        EXPECT_EQ(ReadWholeFile(image), before);
    }
    // A file without any line that names a tag is not the CSV form: the run ends.
    const std::string words = WriteText(pics, "words.txt", "\"just\", \"words\"\n");
    testing::internal::CaptureStderr();
    EXPECT_EQ(Dispatch({ image, "ImportCSV", words }).text, "Invalid format file " + words);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
        "tagsmith: " + words + ": the file names no tag in a line of the CSV form\n");
    EXPECT_EQ(ReadWholeFile(image), before);
    EXPECT_TRUE(user.TrashIsEmpty());
}

TEST(TheImports, takeBackTheFormsOfTheImageTheyCameFromLeavingItsStructureToTheWriter)
{
    UserFolders user;
    TempFolder pics;
    // A TIFF carries its IPTC and XMP in tags of its own directory; the
    // camera JPEG's maker note points to sub-directories of its own.
    const struct {
        const char* fixture;
        const char* artist;
        std::vector<std::string> kept; // keys that must come back unchanged
    } cases[] = {
        { "tagged_iptc_xmp.tif", "Tiff Artist", { "Iptc.Application2.Caption", "Xmp.dc.title", "Exif.Image.Model" } },
        { "olympus_subdirs.jpg", "Olympus Artist",
            { "Exif.Olympus.Quality", "Exif.Olympus.Macro", "Exif.Image.Model" } },
        { "exif.jpg", "Jane Doe", { "Iptc.Application2.Keywords", "Exif.Image.Make", "Xmp.tsx.Project" } },
    };
    for (const auto& c : cases) {
        for (const auto& [exportKeyword, importKeyword, ending] :
            { std::tuple { "ExportXML", "ImportXML", ".xml" }, std::tuple { "ExportCSV", "ImportCSV", ".txt" } }) {
            SCOPED_TRACE(std::string(c.fixture) + " " + importKeyword);
            const std::string image = copyFixture(pics, c.fixture);
            std::vector<std::string> before;
            for (const auto& key : c.kept)
                before.push_back(exivValue(image, key));
            ASSERT_EQ(runProgram({ image, exportKeyword }, user.config).output, "\n" + success + "\n");
            // The export as it stands, with one value changed in it.
            std::string form = ReadWholeFile(image + ending);
            const auto artist = form.find(c.artist);
            ASSERT_NE(artist, std::string::npos);
            form.replace(artist, std::string(c.artist).size(), "Changed Artist");
            WriteText(pics, fs::path(image + ending).filename().string(), form);

            const ProgramResult result = runProgram({ image, importKeyword, image + ending }, user.config);
            EXPECT_EQ(result.output, "\n" + success + "\n");
            EXPECT_EQ(result.status, 0);
            EXPECT_EQ(exivValue(image, "Exif.Image.Artist"), "Changed Artist");
            for (std::size_t i = 0; i < c.kept.size(); ++i) {
                EXPECT_NE(before[i], "") << c.kept[i];
                EXPECT_EQ(exivValue(image, c.kept[i]), before[i]) << c.kept[i];
            }
            fs::remove(image + ending);
        }
    }
    EXPECT_FALSE(holdsTempFile(pics.Path().string()));
}

// Every datum exiv2 finds in the file with its type, count and value ("exiv2 -pv").
std::string exivTyped(const std::string& path) { return commandOutput("exiv2 -q -pv '" + path + "' 2>/dev/null"); }

//! The three forms a batch command exports and imports.
struct FormCommands {
    const char* exportKeyword;
    const char* importKeyword;
    const char* ending;
};
constexpr FormCommands formCommands[] = {
    { "ExportXML", "ImportXML", ".xml" },
    { "ExportCSV", "ImportCSV", ".txt" },
    { "ExportExcel", "ImportExcel", ".xls" },
};

TEST(TheImports, giveBackEveryValueOfTheImagesOwnFormAsTheFileHeldIt)
{
    UserFolders user;
    odbctest::ConfigureOdbc();
    TempFolder pics;
    // Maker-note tags held in other types and counts than the registry names
    // (numbers where it says undefined bytes, 104 longs where it says
    // shorts), a text with a byte beyond ASCII and a GPS version of three
    // bytes.
    for (const char* name : { "pentax.jpg", "canon.jpg", "nikon.jpg", "olympus_subdirs.jpg" }) {
        for (const FormCommands& form : formCommands) {
            SCOPED_TRACE(std::string(name) + " " + form.importKeyword);
            const std::string image = copyFixture(pics, name);
            const std::string before = exivTyped(image);
            ASSERT_NE(before, "");
            ASSERT_EQ(Dispatch({ image, form.exportKeyword }).text, success);
            EXPECT_EQ(Dispatch({ image, form.importKeyword, image + form.ending }).text, success);
            EXPECT_EQ(exivTyped(image), before);
            fs::remove(image + form.ending);
        }
    }
}

TEST(TheImports, writeAChangedValueInTheTypeAndCountTheFileHoldsItIn)
{
    UserFolders user;
    odbctest::ConfigureOdbc();
    TempFolder pics;
    std::string longs;
    for (int n = 70000; n <= 173000; n += 1000)
        longs += (longs.empty() ? "" : " ") + std::to_string(n);
    const struct {
        const char* fixture;
        const char* key;
        std::string from; // a value text of the exported form
        std::string to;
        std::string after; // exiv2's type, count and value
    } cases[] = {
        { "pentax.jpg", "Exif.Pentax.FocalLength", "760", "800", "Long        1  800" },
        { "pentax.jpg", "Exif.Pentax.PreviewResolution", "320 240", "640 480", "Short       2  640 480" },
        { "canon.jpg", "Exif.Canon.CameraInfo", "70000 71000", "70001 71000",
            "Long      104  70001 71000 " + longs.substr(12) },
        { "nikon.jpg", "Exif.GPSInfo.GPSVersionID", " 2  2  0", " 2  3  0", "Byte        3  2 3 0" },
    };
    for (const auto& c : cases) {
        for (const FormCommands& form : formCommands) {
            if (std::string(form.ending) == ".xls")
                continue; // the same import as CSV's: its sheet cannot be edited here
            SCOPED_TRACE(std::string(c.key) + " " + form.importKeyword);
            const std::string image = copyFixture(pics, c.fixture);
            ASSERT_EQ(Dispatch({ image, form.exportKeyword }).text, success);
            std::string text = ReadWholeFile(image + form.ending);
            const std::string quoted = (form.ending == std::string(".xml") ? ">" : "\"") + c.from;
            const auto at = text.find(quoted);
            ASSERT_NE(at, std::string::npos) << text;
            text.replace(at + 1, c.from.size(), c.to);
            WriteText(pics, fs::path(image + form.ending).filename().string(), text);

            EXPECT_EQ(Dispatch({ image, form.importKeyword, image + form.ending }).text, success);
            EXPECT_EQ(commandOutput(std::string("exiv2 -q -Pycv -K ") + c.key + " '" + image + "' 2>/dev/null"), c.after + "\n");
            fs::remove(image + form.ending);
        }
    }
}

TEST(TheImports, passOverAValueTheFileCannotTakeInItsOwnFormWithALineOnStandardError)
{
    UserFolders user;
    TempFolder pics;
    const struct {
        const char* fixture;
        const char* path;
        const char* text;
        const char* key;
        const char* kept;
        const char* held; // as the warning words the file's form
    } cases[] = {
        // A form the registry's type gave before: one undefined byte.
        { "pentax.jpg", "/Exif/PentaxMN/FocalLength", "F8", "Exif.Pentax.FocalLength", "760", "1 ulong value" },
        // Four numbers for two.
        { "pentax.jpg", "/Exif/PentaxMN/WhitePoint", "8192 8192 1 1", "Exif.Pentax.WhitePoint", "8192 8192",
            "2 ushort values" },
        // The dotted form gives four bytes; the file holds three.
        { "nikon.jpg", "/Exif/Gps/VersionID", "2.2.0.0", "Exif.GPSInfo.GPSVersionID", "2 2 0", "3 byte values" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string image = copyFixture(pics, c.fixture);
        const std::string csv = WriteText(pics, "values.txt",
            "\"/Exif/Image/Artist\", \"Ann\"\r\n\"" + std::string(c.path) + "\", \"" + c.text + "\"\r\n");
        testing::internal::CaptureStderr();
        EXPECT_EQ(Dispatch({ image, "ImportCSV", csv }).text, success);
        const std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_EQ(exivValue(image, c.key), c.kept);
        EXPECT_EQ(exivValue(image, "Exif.Image.Artist"), "Ann");
        EXPECT_NE(errors.find(image + ": Warning: " + c.path + " is left as it is: the image holds " + c.held),
            std::string::npos)
            << errors;
        EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    }
}

namespace {

//! Writes a workbook whose worksheet "Tagsmith" holds the rows (tag path,
//! value), as a spreadsheet program would save the form.
void writeSheet(const std::string& path, const std::vector<std::pair<std::string, std::string>>& rows)
{
    COdbcSystem system;
    ASSERT_EQ(system.Initialize(), 1);
    COdbcDatabase database(system);
    ASSERT_EQ(database.Open(nullptr,
                  "ODBC;Driver={Microsoft Excel Driver (*.xls)};ReadOnly=false;"
                      + *OdbcConnectAttribute("DBQ", path),
                  "", "", 0),
        1);
    ASSERT_EQ(database.ExecuteSQL("CREATE TABLE Tagsmith (Tag TEXT, ValueOfTag TEXT)", 3, 0), 1);
    for (const auto& [tag, value] : rows)
        ASSERT_EQ(database.ExecuteSQL("INSERT INTO Tagsmith (Tag, ValueOfTag) VALUES (" + SqlTextLiteral(tag)
                          + ", " + SqlTextLiteral(value) + ")",
                      3, 0),
            1);
}

//! An XML form of the Properties (tag path, type, value; count 1).
std::string xmlForm(const std::vector<std::tuple<std::string, std::string, std::string>>& properties)
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Export><FileInfo/><ExifInfo>";
    for (const auto& [tag, type, value] : properties)
        xml += "<Properties><tag>" + tag + "</tag><type>" + type + "</type><count>1</count><value>" + value
            + "</value></Properties>";
    return xml + "</ExifInfo><IptcInfo/></Export>\n";
}

const std::string notSet = ": Warning: the import did not set ";

//! A camera's JPEG given an FNumber (its metadata has no XMP, whose
//! namespaces the leak checker of a sanitizer build would report once the
//! spreadsheet driver is loaded).
std::string cameraImageWithFNumber(const TempFolder& pics)
{
    const std::string image = copyFixture(pics, "camera.jpg");
    EXPECT_EQ(Dispatch({ image, "Exif/Photo/FNumber", "45/10" }).text, success);
    return image;
}

} // namespace

// An import sets what it can of its form; the values it cannot set are
// named, with why, in one line per image on standard error. The status and
// the values set are those of an import without such values.
TEST(TheImports, nameEachValueTheyDidNotSetInOneLinePerImage)
{
    UserFolders user;
    odbctest::ConfigureOdbc();
    TempFolder pics;
    TempFolder sources;
    const std::string fNumberLine
        = "/Exif/Photo/FNumber (\"abc\" does not read as a value of type urational)";
    // Canon's maker note, exported from its image in each form.
    const std::string canon = copyFixture(sources, "canon.jpg");
    for (const FormCommands& form : formCommands)
        ASSERT_EQ(Dispatch({ canon, form.exportKeyword }).text, success) << form.exportKeyword;
    writeSheet(
        sources / "fnumber.xls", { { "/Exif/Photo/FNumber", "abc" }, { "/Exif/Image/Artist", "Ann" } });
    writeSheet(sources / "artist.xls", { { "/Exif/Image/Artist", "Ann" } });
    const std::string longText = std::string(79, 'x') + "\xC3\xA9" + "tail";
    const std::string fNumber = exivValue(cameraImageWithFNumber(sources), "Exif.Photo.FNumber");
    ASSERT_NE(fNumber, "");
    const struct {
        const char* label;
        const char* keyword;
        std::string source;
        std::string notSet; // what the line names; empty: no line
        std::vector<std::pair<std::string, std::string>> values; // as exiv2 reads them after the import
    } cases[] = {
        { "unparsable number, CSV", "ImportCSV",
            WriteText(sources, "fnumber.txt",
                "\"/Exif/Photo/FNumber\", \"abc\"\r\n\"/Exif/Image/Artist\", \"Ann\"\r\n"),
            fNumberLine, { { "Exif.Photo.FNumber", fNumber }, { "Exif.Image.Artist", "Ann" } } },
        { "unparsable number, XML", "ImportXML",
            WriteText(sources, "fnumber.xml",
                xmlForm({ { "/Exif/Photo/FNumber", "urational", "abc" },
                    { "/Exif/Image/Artist", "ascii", "Ann" } })),
            fNumberLine, { { "Exif.Photo.FNumber", fNumber }, { "Exif.Image.Artist", "Ann" } } },
        { "unparsable number, spreadsheet", "ImportExcel", sources / "fnumber.xls", fNumberLine,
            { { "Exif.Photo.FNumber", fNumber }, { "Exif.Image.Artist", "Ann" } } },
        // A line break and a long text are shown on the one line, the long
        // one cut short before a whole character; an unknown tag is named.
        { "texts shown on one line, unknown tag", "ImportXML",
            WriteText(sources, "shown.xml",
                xmlForm({ { "/Exif/Photo/FNumber", "urational", "2\n8" },
                    { "/Exif/Photo/ExposureTime", "urational", longText },
                    { "/Exif/Image/Nope", "ascii", "x" }, { "/Exif/Image/Copyright", "text", "Studio" },
                    { "/Exif/Image/Artist", "ascii", "Ann" } })),
            "/Exif/Photo/FNumber (\"2\\n8\" does not read as a value of type urational), "
            "/Exif/Photo/ExposureTime (\""
                + std::string(79, 'x')
                + "...\" does not read as a value of type urational), /Exif/Image/Nope (the tag is unknown), "
                  "/Exif/Image/Copyright (the element gives no count or no type the form knows)",
            { { "Exif.Photo.FNumber", fNumber }, { "Exif.Image.Copyright", "Camera Owner 2021" },
                { "Exif.Image.Artist", "Ann" } } },
        { "all set, CSV", "ImportCSV",
            WriteText(sources, "artist.txt", "\"/Exif/Image/Artist\", \"Ann\"\r\n"), "",
            { { "Exif.Image.Artist", "Ann" } } },
        { "all set, XML", "ImportXML",
            WriteText(sources, "artist.xml", xmlForm({ { "/Exif/Image/Artist", "ascii", "Ann" } })), "",
            { { "Exif.Image.Artist", "Ann" } } },
        { "all set, spreadsheet", "ImportExcel", sources / "artist.xls", "",
            { { "Exif.Image.Artist", "Ann" } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string image = cameraImageWithFNumber(pics);
        const std::string errorsFile = sources / "errors.txt";
        const ProgramResult result
            = waitForProgram(startProgram({ image, c.keyword, c.source }, user.config, {}, {}, errorsFile));
        EXPECT_EQ(result.output, "\n" + success + "\n");
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(ReadWholeFile(errorsFile), c.notSet.empty() ? "" : image + notSet + c.notSet + "\n");
        for (const auto& [key, value] : c.values)
            EXPECT_EQ(exivValue(image, key), value) << key;
    }

    // A maker note's value whose text does not read in the registry's type
    // when the image holds no such maker note: the form's other values,
    // the maker note's among them, are set.
    for (const FormCommands& form : formCommands) {
        SCOPED_TRACE(form.importKeyword);
        const std::string image = cameraImageWithFNumber(pics);
        const std::string errorsFile = sources / "errors.txt";
        const ProgramResult result = waitForProgram(startProgram(
            { image, form.importKeyword, canon + form.ending }, user.config, {}, {}, errorsFile));
        EXPECT_EQ(result.output, "\n" + success + "\n");
        EXPECT_EQ(result.status, 0);
        const std::string errors = ReadWholeFile(errorsFile);
        EXPECT_EQ(errors.rfind(image + notSet + "/Exif/CanonMN/LensInfo1D (\"70000 71000 72000 ", 0), 0u)
            << errors;
        EXPECT_TRUE(errors.ends_with("...\" does not read as a value of type ushort)\n")) << errors;
        EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
        EXPECT_EQ(exivValue(image, "Exif.Canon.FirmwareVersion"), "Firmware 1.0");
        EXPECT_EQ(exivValue(image, "Exif.Image.Model"), "Canon EOS-1D");
        EXPECT_EQ(exivValue(image, "Exif.Canon.CameraInfo"), "");
    }

    // An image's own form sets nothing anew and names nothing: not the
    // maker notes' values, read in the types the file holds them in, nor a
    // TIFF's IPTC container, whose text no import takes back.
    for (const char* name : { "canon.jpg", "pentax.jpg", "tagged_iptc_xmp.tif" }) {
        for (const FormCommands& form : formCommands) {
            SCOPED_TRACE(std::string(name) + " " + form.importKeyword);
            const std::string image = copyFixture(pics, name);
            ASSERT_EQ(Dispatch({ image, form.exportKeyword }).text, success);
            const std::string errorsFile = sources / "errors.txt";
            const ProgramResult result = waitForProgram(startProgram(
                { image, form.importKeyword, image + form.ending }, user.config, {}, {}, errorsFile));
            EXPECT_EQ(result.status, 0);
            EXPECT_EQ(ReadWholeFile(errorsFile), "");
            fs::remove(image + form.ending);
        }
    }
}

// A form of many values the import cannot set names the first hundred and
// says how many more, so the line stays short whatever the form's size.
TEST(TheImports, nameTheFirstHundredValuesTheyDidNotSetAndCountTheRest)
{
    UserFolders user;
    TempFolder pics;
    TempFolder sources;
    const struct {
        std::size_t unknown;
        std::string more; // how the line ends
    } cases[] = {
        { 100, "/Exif/Image/Unknown99 (the tag is unknown)" },
        { 500, "/Exif/Image/Unknown99 (the tag is unknown), \u2026 and 400 more" },
        { 9000, "/Exif/Image/Unknown99 (the tag is unknown), \u2026 and 8,900 more" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.unknown);
        std::vector<std::tuple<std::string, std::string, std::string>> properties;
        for (std::size_t i = 0; i < c.unknown; ++i)
            properties.emplace_back("/Exif/Image/Unknown" + std::to_string(i), "ascii", "x");
        const std::string source = WriteText(sources, "unknown.xml", xmlForm(properties));
        const std::string image = copyFixture(pics, "exif.jpg");
        const std::string errorsFile = sources / "errors.txt";
        const ProgramResult result
            = waitForProgram(startProgram({ image, "ImportXML", source }, user.config, {}, {}, errorsFile));
        EXPECT_EQ(result.output, "\n" + success + "\n");
        const std::string errors = ReadWholeFile(errorsFile);
        EXPECT_EQ(errors.rfind(image + notSet + "/Exif/Image/Unknown0", 0), 0u) << errors.substr(0, 200);
        EXPECT_EQ(errors.substr(errors.size() - std::min(errors.size(), c.more.size() + 1)), c.more + "\n");
        EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1);
        std::size_t named = 0;
        for (std::size_t at = errors.find("/Exif/Image/Unknown"); at != std::string::npos;
             at = errors.find("/Exif/Image/Unknown", at + 1))
            ++named;
        EXPECT_EQ(named, 100u);
    }
}

// A folder's images, run from a script's line as from the command line,
// each get their own line.
TEST(TheImports, nameTheValuesTheyDidNotSetForEachImageOfAFolderAndOfAScript)
{
    UserFolders user;
    TempFolder pics;
    TempFolder sources;
    const std::string first = copyFixture(pics, "exif.jpg", "a.jpg");
    const std::string second = copyFixture(pics, "exif.jpg", "b.jpg");
    const std::string csv = WriteText(
        sources, "values.txt", "\"/Exif/Photo/FNumber\", \"abc\"\r\n\"/Exif/Image/Artist\", \"Ann\"\r\n");
    const std::string script
        = WriteText(sources, "run.txt", pics.Path().string() + " ImportCSV " + csv + "\n");
    const std::string line = "/Exif/Photo/FNumber (\"abc\" does not read as a value of type urational)\n";
    for (const auto& arguments : { std::vector<std::string> { pics.Path().string(), "ImportCSV", csv },
             std::vector<std::string> { script } }) {
        SCOPED_TRACE(arguments.front());
        const std::string errorsFile = sources / "errors.txt";
        const ProgramResult result = waitForProgram(startProgram(arguments, user.config, {}, {}, errorsFile));
        EXPECT_EQ(result.output, "\n" + success + "\n");
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(ReadWholeFile(errorsFile), first + notSet + line + second + notSet + line);
        for (const std::string& image : { first, second }) {
            EXPECT_EQ(exivValue(image, "Exif.Photo.FNumber"), "28/10");
            EXPECT_EQ(exivValue(image, "Exif.Image.Artist"), "Ann");
        }
    }
}

//! A source of the form with the rows (tag path, value), each an ASCII text.
std::string formSource(const TempFolder& folder, const FormCommands& form,
    const std::vector<std::pair<std::string, std::string>>& rows)
{
    const std::string path = folder / (std::string("source") + form.ending);
    if (form.ending == std::string(".xls")) {
        fs::remove(path);
        writeSheet(path, rows);
        return path;
    }
    if (form.ending == std::string(".xml")) {
        std::vector<std::tuple<std::string, std::string, std::string>> properties;
        for (const auto& [tag, value] : rows)
            properties.emplace_back(tag, "ascii", value);
        return WriteText(folder, fs::path(path).filename().string(), xmlForm(properties));
    }
    std::string csv;
    for (const auto& [tag, value] : rows)
        csv += "\"" + tag + "\", \"" + value + "\"\r\n";
    return WriteText(folder, fs::path(path).filename().string(), csv);
}

// Every form reads a tag's name by the same rule, the XML form's: what a row
// names is set, whatever form it comes in, and a row that names no tag is
// named among the values not set, never passed over without a word.
TEST(TheImports, readTheSameNamesInEveryFormAndNameTheRowsTheyDoNotSet)
{
    UserFolders user;
    odbctest::ConfigureOdbc();
    TempFolder pics;
    TempFolder sources;
    const struct {
        const char* label;
        std::string name;
        std::string artist; // as exiv2 reads it after the import
        std::string notSet; // what the warning names; empty: no warning
    } rows[] = {
        { "without the leading slash", "Exif/Image/Artist", "Ann", "" },
        { "runs of slashes", "//Exif//Image/Artist", "Ann", "" },
        { "in lower case", "/exif/image/artist", "Jane Doe", "/exif/image/artist (the tag is unknown)" },
        { "a column name", "_Exif_Image_Artist", "Jane Doe", "_Exif_Image_Artist (the tag is unknown)" },
    };
    for (const auto& row : rows) {
        for (const FormCommands& form : formCommands) {
            SCOPED_TRACE(std::string(row.label) + " " + form.importKeyword);
            const std::string image = copyFixture(pics, "exif.jpg");
            // A row of the form beside it: the file is of the form whatever
            // the row under test gives.
            const std::string source
                = formSource(sources, form, { { row.name, "Ann" }, { "/Exif/Image/Make", "Maker" } });
            const std::string errorsFile = sources / "errors.txt";
            const ProgramResult result = waitForProgram(
                startProgram({ image, form.importKeyword, source }, user.config, {}, {}, errorsFile));
            EXPECT_EQ(result.output, "\n" + success + "\n");
            EXPECT_EQ(result.status, 0);
            EXPECT_EQ(
                ReadWholeFile(errorsFile), row.notSet.empty() ? "" : image + notSet + row.notSet + "\n");
            EXPECT_EQ(exivValue(image, "Exif.Image.Artist"), row.artist);
            EXPECT_EQ(exivValue(image, "Exif.Image.Make"), "Maker");
        }
    }
}

// The registry names three of a Nikon maker note's tags with a blank at the
// end. Each form writes those names as they are and reads them back: the
// file's own form names nothing and changes nothing, an edited value is set.
TEST(TheImports, readBackTheTagsWhoseNamesEndInABlank)
{
    UserFolders user;
    odbctest::ConfigureOdbc();
    TempFolder pics;
    TempFolder sources;
    const char* names[] = { "AutoBracketRelease", "NEFCompression", "HighISONoiseReduction" };
    const auto nikon = [&] {
        const std::string image = copyFixture(pics, "nikon.jpg");
        commandOutput("exiv2 -q -M'set Exif.Nikon3.AutoBracketRelease 2' -M'set Exif.Nikon3.NEFCompression 1'"
                      " -M'set Exif.Nikon3.HighISONoiseReduction 0' mo '"
            + image + "' 2>&1");
        return image;
    };
    for (const FormCommands& form : formCommands) {
        SCOPED_TRACE(form.importKeyword);
        const std::string image = nikon();
        const std::string before = exivTyped(image);
        const std::string keys = exivAll(image);
        for (const char* name : names)
            ASSERT_NE(keys.find(std::string("Exif.Nikon3.") + name), std::string::npos) << keys;
        ASSERT_EQ(Dispatch({ image, form.exportKeyword }).text, success);
        if (form.ending != std::string(".xls")) {
            const std::string text = ReadWholeFile(image + form.ending);
            for (const char* name : names)
                EXPECT_NE(text.find(std::string("/Exif/Nikon3MN/") + name + " "), std::string::npos) << name;
        }
        const std::string errorsFile = sources / "errors.txt";
        const ProgramResult own = waitForProgram(startProgram(
            { image, form.importKeyword, image + form.ending }, user.config, {}, {}, errorsFile));
        EXPECT_EQ(own.output, "\n" + success + "\n");
        EXPECT_EQ(ReadWholeFile(errorsFile), "");
        EXPECT_EQ(exivTyped(image), before);

        const std::string edited = formSource(sources, form,
            { { "/Exif/Nikon3MN/NEFCompression ", "2" }, { "/Exif/Nikon3MN/AutoBracketRelease ", "0" } });
        const ProgramResult result = waitForProgram(
            startProgram({ image, form.importKeyword, edited }, user.config, {}, {}, errorsFile));
        EXPECT_EQ(result.output, "\n" + success + "\n");
        EXPECT_EQ(ReadWholeFile(errorsFile), "");
        EXPECT_EQ(exivValue(image, "Exif.Nikon3.NEFCompression"), "2");
        EXPECT_EQ(exivValue(image, "Exif.Nikon3.AutoBracketRelease"), "0");
        EXPECT_EQ(exivValue(image, "Exif.Nikon3.HighISONoiseReduction"), "0");
        fs::remove(image + form.ending);
    }
}

// A form carries metadata from a scan or a raw file to its JPEG and back:
// the tags that describe a picture's own structure, which the target kind
// of file takes from its own picture or cannot hold, are passed over and
// named in one line on standard error; every other value is set and the
// file written, its own picture unchanged.
TEST(TheImports, carryAFormBetweenKindsOfFilePassingOverTheTagsOfThePicture)
{
    UserFolders user;
    odbctest::ConfigureOdbc();
    TempFolder pics;
    const std::vector<std::string> tiffPicture = { "Exif.Image.ImageWidth", "Exif.Image.ImageLength",
        "Exif.Image.BitsPerSample", "Exif.Image.Compression", "Exif.Image.PhotometricInterpretation",
        "Exif.Image.RowsPerStrip", "Exif.Image.XResolution", "Exif.Image.YResolution",
        "Exif.Image.ResolutionUnit", "Exif.Image.YCbCrPositioning" };
    // Kept by exiv2's block writer or passed over: the JPEG's own or none.
    const std::vector<std::string> blockPicture = { "Exif.Image.ImageWidth", "Exif.Image.ImageLength",
        "Exif.Image.BitsPerSample", "Exif.Image.Compression", "Exif.Image.PhotometricInterpretation",
        "Exif.Image.FillOrder", "Exif.Image.SamplesPerPixel", "Exif.Image.RowsPerStrip",
        "Exif.Image.PlanarConfiguration" };
    const char* const scanPicture
        = "/Exif/Image/ImageWidth, /Exif/Image/ImageLength, /Exif/Image/BitsPerSample, "
          "/Exif/Image/Compression, /Exif/Image/PhotometricInterpretation, /Exif/Image/FillOrder, "
          "/Exif/Image/SamplesPerPixel, /Exif/Image/RowsPerStrip, /Exif/Image/PlanarConfiguration";
    const std::vector<std::string> ycbcrPositioning = { "Exif.Image.YCbCrPositioning" };
    const std::string warning
        = ": Warning: passed over the tags of a picture's own structure that this kind of "
          "file takes from its own picture or cannot hold: ";
    const std::vector<std::pair<std::string, std::string>> fromScan
        = { { "Exif.Image.Artist", "Scan Artist" }, { "Exif.Image.Copyright", "Scan Archive 1998" },
              { "Exif.Photo.DateTimeOriginal", "1998:07:14 10:20:30" }, { "Exif.Image.Make", "Epson" },
              { "Exif.Image.XResolution", "300/1" } };
    const std::vector<std::pair<std::string, std::string>> fromCamera
        = { { "Exif.Image.Artist", "Camera Artist" }, { "Exif.Image.Copyright", "Camera Owner 2021" },
              { "Exif.Photo.DateTimeOriginal", "2021:03:04 05:06:07" }, { "Exif.Image.Make", "Nikon" } };
    const struct {
        const char* source;
        const char* target;
        const char* passedOver; // empty: no line on standard error
        const std::vector<std::string>& ownPicture; // keys the target keeps as they were
        std::vector<std::pair<std::string, std::string>> carried;
    } cases[] = {
        { "scan.tif", "camera.jpg", scanPicture, blockPicture, fromScan },
        { "scan.tif", "tagged.png", scanPicture, blockPicture, fromScan },
        { "camera.jpg", "tagged.tif",
            "/Exif/Image/XResolution, /Exif/Image/YResolution, /Exif/Image/ResolutionUnit, "
            "/Exif/Image/YCbCrPositioning",
            tiffPicture, fromCamera },
        // The scan's own resolution unit is the camera's: only the others.
        { "camera.jpg", "scan.tif",
            "/Exif/Image/XResolution, /Exif/Image/YResolution, /Exif/Image/YCbCrPositioning", tiffPicture,
            fromCamera },
        // IFD0 holds no main picture here: its resolution is written, but
        // not how its picture (a reduced one) is coded.
        { "camera.jpg", "subifd_main.tif", "/Exif/Image/YCbCrPositioning", ycbcrPositioning,
            { { "Exif.Image.Artist", "Camera Artist" }, { "Exif.Image.XResolution", "72/1" } } },
    };
    for (const auto& c : cases) {
        for (const FormCommands& form : formCommands) {
            SCOPED_TRACE(std::string(c.source) + " into " + c.target + " " + form.importKeyword);
            const std::string source = copyFixture(pics, c.source);
            ASSERT_EQ(Dispatch({ source, form.exportKeyword }).text, success);
            const std::string image = copyFixture(pics, c.target);
            const std::vector<ZAVEzi::imagetests::Datum> before = ZAVEzi::imagetests::ReadWithExiv2(image);
            const QImage picture(QString::fromStdString(image));
            ASSERT_FALSE(picture.isNull());

            const std::string errorsFile = pics / "errors.txt";
            const ProgramResult result = waitForProgram(startProgram(
                { image, form.importKeyword, source + form.ending }, user.config, {}, {}, errorsFile));
            EXPECT_EQ(result.output, "\n" + success + "\n");
            EXPECT_EQ(result.status, 0);
            // The XML import sets no ReadOnly tag (SamplesPerPixel), and names
            // it as the others do when it passes it over.
            const std::string passedOver = c.passedOver;
            const std::string line = passedOver.empty() ? std::string() : image + warning + passedOver + "\n";
            EXPECT_EQ(ReadWholeFile(errorsFile), line);

            const std::vector<ZAVEzi::imagetests::Datum> after = ZAVEzi::imagetests::ReadWithExiv2(image);
            for (const auto& [key, value] : c.carried)
                EXPECT_EQ(ZAVEzi::imagetests::ValuesOf(after, key), std::vector<std::string> { value })
                    << key;
            for (const std::string& key : c.ownPicture)
                EXPECT_EQ(ZAVEzi::imagetests::WithKey(after, key), ZAVEzi::imagetests::WithKey(before, key))
                    << key;
            EXPECT_EQ(QImage(QString::fromStdString(image)), picture)
                << "the picture changed or does not decode";
            fs::remove(source + form.ending);
        }
    }
}

// A form that carries a colour profile (InterColorProfile) into another
// kind of file: every writer that keeps the file's own profile has it named
// on the line of tags passed over (a TIFF's, wherever its main picture is)
// and the form's other values set; a writer that takes the form's (a CR2's,
// a JPEG's EXIF block) gets it.
TEST(TheImports, carryAColourProfileIntoTheKindsThatTakeItAndNameItForTheOthers)
{
    UserFolders user;
    odbctest::ConfigureOdbc();
    TempFolder pics;
    const std::string warning
        = ": Warning: passed over the tags of a picture's own structure that this kind of "
          "file takes from its own picture or cannot hold: ";
    const std::string profileKey = "Exif.Image.InterColorProfile";
    const std::string profile = exivValue(fixture("scan_icc.tif"), profileKey);
    ASSERT_NE(profile, "");
    const struct {
        const char* target;
        bool takesProfile;
        const char* passedOver; // (all of them when the profile is not taken)
    } cases[] = {
        // The main picture in a sub-directory: only the profile is the file's.
        { "subifd_main.tif", false, "/Exif/Image/InterColorProfile" },
        // The same scan without a profile: the profile is the only change.
        { "scan.tif", false, "/Exif/Image/InterColorProfile" },
        { "raw.cr2", true, nullptr },
        { "camera.jpg", true, nullptr },
    };
    for (const auto& c : cases) {
        for (const FormCommands& form : formCommands) {
            SCOPED_TRACE(std::string(c.target) + " " + form.importKeyword);
            const std::string source = copyFixture(pics, "scan_icc.tif");
            ASSERT_EQ(Dispatch({ source, form.exportKeyword }).text, success);
            const std::string image = copyFixture(pics, c.target);
            const std::string ownProfile = exivValue(image, profileKey);

            const std::string errorsFile = pics / "errors.txt";
            const ProgramResult result = waitForProgram(startProgram(
                { image, form.importKeyword, source + form.ending }, user.config, {}, {}, errorsFile));
            EXPECT_EQ(result.output, "\n" + success + "\n");
            EXPECT_EQ(result.status, 0);

            const std::string errors = ReadWholeFile(errorsFile);
            if (c.passedOver) {
                EXPECT_NE(errors.find(image + warning + c.passedOver + "\n"), std::string::npos) << errors;
            }
            EXPECT_EQ(errors.find("InterColorProfile") != std::string::npos, !c.takesProfile) << errors;
            EXPECT_EQ(exivValue(image, profileKey), c.takesProfile ? profile : ownProfile);
            EXPECT_EQ(exivValue(image, "Exif.Image.Artist"), "Scan Artist");
            EXPECT_EQ(exivValue(image, "Exif.Image.Copyright"), "Scan Archive 1998");
            fs::remove(source + form.ending);
        }
    }
}

namespace {

//! The values people copy between the pictures of different cameras.
const char* const sharedValuesCsv = "\"/Exif/Image/Artist\", \"Ann Lee\"\r\n"
                                    "\"/Exif/Image/Copyright\", \"Studio North 2024\"\r\n"
                                    "\"/Exif/Photo/DateTimeOriginal\", \"15 Jun 2021 12:34:56\"\r\n"
                                    "\"/Exif/Gps/LatitudeRef\", \"N\"\r\n"
                                    "\"/Exif/Gps/Latitude\", \"35\xC2\xB0 40' 12.500000\"\"\"\r\n"
                                    "\"/Iptc/Application/Keywords\", \"harbour\"\r\n"
                                    "\"/Iptc/Application/Keywords\", \"dawn\"\r\n"
                                    "\"/Iptc/Application/Caption\", \"Boats at dawn\"\r\n";
const char* const sharedKeys[] = { "Exif.Image.Artist", "Exif.Image.Copyright", "Exif.Photo.DateTimeOriginal",
    "Exif.GPSInfo.GPSLatitudeRef", "Exif.GPSInfo.GPSLatitude", "Iptc.Application2.Keywords",
    "Iptc.Application2.Caption" };

//! The data of the image's maker note as exiv2 reads them, with the Make and
//! Model it reads them by (the note's offset in the file aside, which a
//! rewrite may move).
std::vector<ZAVEzi::imagetests::Datum> makerNoteData(const std::string& image)
{
    std::vector<ZAVEzi::imagetests::Datum> note;
    for (const ZAVEzi::imagetests::Datum& datum : ZAVEzi::imagetests::ReadWithExiv2(image)) {
        const std::string& key = datum.key;
        const bool maker = key.starts_with("Exif.Canon") || key.starts_with("Exif.Nikon")
            || key.starts_with("Exif.Olympus") || key.starts_with("Exif.Pentax")
            || key == "Exif.MakerNote.ByteOrder" || key == "Exif.Image.Make" || key == "Exif.Image.Model";
        if (maker)
            note.push_back(datum);
    }
    return note;
}

const std::string makeAndModel
    = "/Exif/Image/Make, /Exif/Image/Model (the image's maker note is read by its own make and model)";
const std::string noSuchNote = " (the image has no such maker note)";

} // namespace

// A camera's form carries into a picture of another camera what its
// pictures share (dates, GPS, Artist, Copyright, captions, keywords). What
// the target could only take by losing or rewriting its own maker note (the
// form's Make and Model, by which the engine reads the note, and the other
// maker's maker-note values) is passed over and named on the line of values
// not set; the target's maker note stays as it was. A maker-note value that
// the target's kind of note takes is set.
TEST(TheImports, carryAFormIntoAnotherCamerasPictureKeepingItsMakerNote)
{
    UserFolders user;
    odbctest::ConfigureOdbc();
    TempFolder pics;
    TempFolder sources;
    const std::string shared = WriteText(sources, "shared.txt", sharedValuesCsv);
    const struct {
        const char* source;
        const char* target;
        std::string notSet; // the values named for the maker note, in order; empty: none
    } cases[] = {
        { "canon.jpg", "nikon.jpg", makeAndModel + ", /Exif/CanonMN/FirmwareVersion" + noSuchNote },
        { "canon.jpg", "pentax.jpg", makeAndModel + ", /Exif/CanonMN/FirmwareVersion" + noSuchNote },
        { "nikon.jpg", "olympus_subdirs.jpg",
            makeAndModel + ", /Exif/Nikon3MN/ImageStabilization, /Exif/Nikon3MN/ShotInfo" + noSuchNote },
        { "olympus_subdirs.jpg", "canon.jpg",
            makeAndModel + ", /Exif/OlympusMN/Quality, /Exif/OlympusMN/Macro" + noSuchNote },
        { "olympus.jpg", "nikon.jpg",
            makeAndModel + ", /Exif/OlympusMN/Quality, /Exif/OlympusMN/Macro" + noSuchNote },
        // Pentax's values do not read in the registry's types: named as such.
        { "pentax.jpg", "olympus.jpg", makeAndModel },
        // A camera's picture without a maker note: only its Make and Model.
        { "camera.jpg", "pentax.jpg", makeAndModel },
        // The same maker's raw file of another model: its Model only.
        { "raw.cr2", "canon.jpg",
            "/Exif/Image/Model (the image's maker note is read by its own make and model)" },
        // No maker note to keep: the form's camera comes along with its note.
        { "canon.jpg", "plain.jpg", "" },
        { "olympus_subdirs.jpg", "exif.jpg", "" },
    };
    for (const auto& c : cases) {
        const std::string source = copyFixture(sources, c.source);
        ASSERT_EQ(Dispatch({ source, "ImportCSV", shared }).text, success) << c.source;
        const auto sourceData = ZAVEzi::imagetests::ReadWithExiv2(source);
        for (const char* key : sharedKeys)
            ASSERT_FALSE(ZAVEzi::imagetests::ValuesOf(sourceData, key).empty()) << c.source << " " << key;
        for (const FormCommands& form : formCommands) {
            SCOPED_TRACE(std::string(c.source) + " into " + c.target + " " + form.importKeyword);
            ASSERT_EQ(Dispatch({ source, form.exportKeyword }).text, success);
            const std::string image = copyFixture(pics, c.target);
            const auto noteBefore = makerNoteData(image);

            const std::string errorsFile = sources / "errors.txt";
            const ProgramResult result = waitForProgram(startProgram(
                { image, form.importKeyword, source + form.ending }, user.config, {}, {}, errorsFile));
            EXPECT_EQ(result.output, "\n" + success + "\n");
            EXPECT_EQ(result.status, 0);
            const std::string errors = ReadWholeFile(errorsFile);
            if (c.notSet.empty()) {
                EXPECT_EQ(errors.find("maker note"), std::string::npos) << errors;
            } else {
                // On the line of the values not set, beside those the form
                // gives in a form the registry does not read.
                const std::size_t line = errors.find(image + notSet);
                ASSERT_NE(line, std::string::npos) << errors;
                EXPECT_NE(errors.find(c.notSet + "\n", line), std::string::npos) << errors;
            }

            const auto after = ZAVEzi::imagetests::ReadWithExiv2(image);
            for (const char* key : sharedKeys)
                EXPECT_EQ(
                    ZAVEzi::imagetests::ValuesOf(after, key), ZAVEzi::imagetests::ValuesOf(sourceData, key))
                    << key;
            if (!c.notSet.empty())
                EXPECT_EQ(makerNoteData(image), noteBefore);
            else
                EXPECT_EQ(ZAVEzi::imagetests::ValuesOf(after, "Exif.Image.Make"),
                    ZAVEzi::imagetests::ValuesOf(sourceData, "Exif.Image.Make"));
            fs::remove(source + form.ending);
        }
    }
}

// A value of a maker-note tag is set where the target's kind of note takes
// it (its own camera's, or a directory that the note of its make has), and
// passed over and named where it does not, the form's other values set.
TEST(TheImports, setAMakerNoteValueWhereTheTargetsKindOfNoteTakesIt)
{
    UserFolders user;
    TempFolder pics;
    const struct {
        const char* target;
        const char* tag;
        const char* text;
        const char* key;
        const char* readBack; // by exiv2; empty: passed over and named
    } cases[] = {
        { "canon.jpg", "/Exif/CanonMN/FirmwareVersion", "Firmware 2.0", "Exif.Canon.FirmwareVersion",
            "Firmware 2.0" },
        { "canon.jpg", "/Exif/CanonCS/LensType", "1", "Exif.CanonCs.LensType", "1" },
        // A Canon raw file without a maker note: the engine makes Canon's.
        { "raw.cr2", "/Exif/CanonCS/LensType", "1", "Exif.CanonCs.LensType", "1" },
        { "exif.jpg", "/Exif/CanonCS/LensType", "1", "Exif.CanonCs.LensType", "" },
        { "nikon.jpg", "/Exif/CanonCS/LensType", "1", "Exif.CanonCs.LensType", "" },
        { "olympus_subdirs.jpg", "/Exif/OlympusMN/Quality", "3", "Exif.Olympus.Quality", "3" },
        { "pentax.jpg", "/Exif/OlympusMN/Quality", "3", "Exif.Olympus.Quality", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.tag) + " into " + c.target);
        const std::string image = copyFixture(pics, c.target);
        const auto noteBefore = makerNoteData(image);
        const std::string csv = WriteText(pics, "form.txt",
            "\"" + std::string(c.tag) + "\", \"" + c.text + "\"\r\n\"/Exif/Image/Artist\", \"Ann Lee\"\r\n");
        const std::string errorsFile = pics / "errors.txt";
        const ProgramResult result
            = waitForProgram(startProgram({ image, "ImportCSV", csv }, user.config, {}, {}, errorsFile));
        EXPECT_EQ(result.output, "\n" + success + "\n");
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(exivValue(image, "Exif.Image.Artist"), "Ann Lee");
        const std::string readBack = c.readBack;
        if (readBack.empty()) {
            EXPECT_EQ(ReadWholeFile(errorsFile), image + notSet + c.tag + noSuchNote + "\n");
            EXPECT_EQ(exivValue(image, c.key), "");
            EXPECT_EQ(makerNoteData(image), noteBefore);
        } else {
            EXPECT_EQ(ReadWholeFile(errorsFile), "");
            EXPECT_EQ(exivValue(image, c.key), readBack);
        }
    }
}

namespace {

//! A copy of a picture file under the name, ImageMagick's name for it: a
//! TIFF-based file is read through libtiff (a raw file's own header put
//! back to a TIFF's), any other kind as its ending says.
std::string decodableCopy(const std::string& image, const std::string& name)
{
    const std::string ending = fs::path(image).extension().string();
    const bool tiff = ending != ".jpg" && ending != ".png";
    const std::string copy = tiff ? name + ".tif" : name + ending;
    fs::copy_file(image, copy, fs::copy_options::overwrite_existing);
    if (ending == ".orf") {
        std::FILE* file = std::fopen(copy.c_str(), "r+b");
        EXPECT_NE(file, nullptr);
        if (file) {
            std::fwrite("II*", 1, 4, file);
            std::fclose(file);
        }
    }
    return tiff ? "tiff:" + copy : copy;
}

//! The datums of the tags that say how the pictures of a file are stored,
//! in its picture directories, as exiv2 reads them.
std::vector<ZAVEzi::imagetests::Datum> pictureTagsOf(const std::string& image)
{
    const std::set<std::string> names = { "NewSubfileType", "ImageWidth", "ImageLength", "BitsPerSample",
        "Compression", "PhotometricInterpretation", "SamplesPerPixel", "RowsPerStrip", "StripByteCounts",
        "PlanarConfiguration", "TileWidth", "TileLength", "YCbCrSubSampling", "YCbCrPositioning",
        "CFARepeatPatternDim", "CFAPattern", "JPEGInterchangeFormatLength" };
    std::vector<ZAVEzi::imagetests::Datum> tags;
    for (const ZAVEzi::imagetests::Datum& datum : ZAVEzi::imagetests::ReadWithExiv2(image)) {
        const std::size_t dot = datum.key.rfind('.');
        const std::string group = datum.key.substr(0, dot);
        if ((group == "Exif.Image" || group == "Exif.Thumbnail" || group.rfind("Exif.SubImage", 0) == 0)
            && names.count(datum.key.substr(dot + 1)))
            tags.push_back(datum);
    }
    return tags;
}

} // namespace

// A form of another file's picture, of another size and depth, imported
// into each kind of file: the tags that say how a picture the file holds is
// stored (IFD0's whichever picture it holds, the sub-images', the
// thumbnail's) keep their values and are named on the line of tags passed
// over; the other values are set, and every picture decodes as before.
TEST(TheImports, neverChangeTheTagsThatDescribeAPictureTheFileHolds)
{
    UserFolders user;
    odbctest::ConfigureOdbc();
    TempFolder pics;
    TempFolder sources;
    const std::string warning
        = ": Warning: passed over the tags of a picture's own structure that this kind of "
          "file takes from its own picture or cannot hold: ";
    const std::string deep = sources / "deep.tif";
    const std::string grey = sources / "grey.tif";
    commandOutput("convert -size 40x30 -depth 16 gradient:red-blue '" + deep + "'");
    commandOutput("convert -size 40x30 -depth 8 gradient:black-white -colorspace Gray '" + grey + "'");
    const std::vector<std::string> formSources = { deep, grey, copyFixture(sources, "raw.nef") };
    for (const std::string& source : formSources) {
        ASSERT_EQ(Dispatch({ source, "Exif/Image/Artist", "Form Artist" }).text, success) << source;
        for (const FormCommands& form : formCommands)
            ASSERT_EQ(Dispatch({ source, form.exportKeyword }).text, success) << source;
    }
    // The main picture in IFD0 and in a sub-image, a DNG's and a NEF's
    // preview in IFD0, a CR2's, an ORF's one picture; a JPEG and a PNG,
    // whose EXIF describes no picture they hold.
    const char* const targets[] = { "tagged.tif", "subifd_main.tif", "raw.dng", "raw.nef", "raw.cr2",
        "raw.orf", "camera.jpg", "tagged.png" };
    for (const std::string& source : formSources) {
        for (const char* target : targets) {
            if (fs::path(source).filename() == target)
                continue;
            for (const FormCommands& form : formCommands) {
                SCOPED_TRACE(
                    fs::path(source).filename().string() + " into " + target + " " + form.importKeyword);
                const std::string image = copyFixture(pics, target);
                const std::string before = decodableCopy(image, pics / "before");
                const std::vector<ZAVEzi::imagetests::Datum> tagsBefore = pictureTagsOf(image);

                const std::string errorsFile = pics / "errors.txt";
                const ProgramResult result = waitForProgram(startProgram(
                    { image, form.importKeyword, source + form.ending }, user.config, {}, {}, errorsFile));
                EXPECT_EQ(result.output, "\n" + success + "\n");
                EXPECT_EQ(result.status, 0);
                // A value the file holds in another count (three samples'
                // BitsPerSample, one in the form) has a line of its own.
                const std::string errors = ReadWholeFile(errorsFile);
                const std::size_t passedOver = errors.find(image + warning);
                EXPECT_NE(passedOver, std::string::npos) << errors;
                const std::string line = passedOver == std::string::npos
                    ? std::string()
                    : errors.substr(passedOver, errors.find('\n', passedOver) - passedOver);
                EXPECT_NE(line.find("/Exif/Image/ImageWidth, /Exif/Image/ImageLength, "), std::string::npos)
                    << line;
                std::istringstream lines(errors);
                for (std::string each; std::getline(lines, each);)
                    EXPECT_EQ(each.rfind(image + ": Warning: ", 0), 0u) << each;

                // (A JPEG's or PNG's EXIF describes no picture it holds.)
                if (before.starts_with("tiff:"))
                    EXPECT_EQ(pictureTagsOf(image), tagsBefore);
                EXPECT_EQ(exivValue(image, "Exif.Image.Artist"), "Form Artist");
                const std::string after = decodableCopy(image, pics / "after");
                EXPECT_EQ(
                    commandOutput("compare -metric AE '" + before + "' '" + after + "' null: 2>&1"), "0")
                    << "the picture changed or does not decode";
            }
        }
    }

    // The line names every picture tag the form would change.
    const std::string image = copyFixture(pics, "subifd_main.tif");
    const std::string errorsFile = pics / "errors.txt";
    const ProgramResult result = waitForProgram(
        startProgram({ image, "ImportXML", deep + ".xml" }, user.config, {}, {}, errorsFile));
    EXPECT_EQ(result.output, "\n" + success + "\n");
    EXPECT_EQ(ReadWholeFile(errorsFile),
        image + warning + "/Exif/Image/ImageWidth, /Exif/Image/ImageLength, /Exif/Image/RowsPerStrip\n");
}

TEST(TheImports, leaveTheStructureOfEveryMakerNoteAndRawFileToTheWriter)
{
    UserFolders user;
    TempFolder pics;
    // A preview's offset and length, and the pointer to a sub-directory, in
    // an Olympus maker note: a form's numbers would describe another file.
    const std::string image = copyFixture(pics, "olympus_subdirs.jpg");
    const std::string before = exivTyped(image);
    const std::string csv = WriteText(pics, "olympus.txt",
        "\"/Exif/OlympusMN/ThumbnailOffset\", \"1234\"\r\n\"/Exif/OlympusMN/ThumbnailLength\", \"99\"\r\n"
        "\"/Exif/OlympusMN/RawInfo\", \"4321\"\r\n\"/Exif/Image/Artist\", \"Ann\"\r\n");
    EXPECT_EQ(Dispatch({ image, "ImportCSV", csv }).text, success);
    EXPECT_EQ(exivValue(image, "Exif.Image.Artist"), "Ann");
    for (const char* key : { "Exif.Olympus.ThumbnailOffset", "Exif.Olympus.ThumbnailLength", "Exif.Olympus.RawInfo" })
        EXPECT_EQ(exivValue(image, key), "") << key;
}

TEST(TheImports, passOverAnEmptyIptcValueForATagTheImageDoesNotHoldAndRemoveOneItHolds)
{
    UserFolders user;
    TempFolder pics;
    // An IPTC dataset holds no empty value: the emptied caption goes.
    const std::string csv = WriteText(pics, "empty.txt",
        "\"/Iptc/Application/Headline\", \"\"\r\n\"/Exif/Image/Artist\", \"Ann\"\r\n"
        "\"/Iptc/Application/Caption\", \"\"\r\n");
    const std::string xml = WriteText(pics, "empty.xml",
        "<Export><ExifInfo><Properties><tag>/Exif/Image/Artist</tag><type>ascii</type><count>4</count>"
        "<value>Ann</value></Properties></ExifInfo><IptcInfo><Properties><tag>/Iptc/Application/Headline</tag>"
        "<type>ascii</type><count>1</count><value></value></Properties><Properties>"
        "<tag>/Iptc/Application/Caption</tag><type>ascii</type><count>1</count><value/></Properties>"
        "</IptcInfo></Export>");
    for (const auto& [keyword, source] : { std::pair { "ImportCSV", csv }, std::pair { "ImportXML", xml } }) {
        SCOPED_TRACE(keyword);
        const std::string image = copyFixture(pics, "exif.jpg");
        ASSERT_EQ(exivValue(image, "Iptc.Application2.Headline"), "");
        const ProgramResult result = runProgram({ image, keyword, source }, user.config);
        EXPECT_EQ(result.output, "\n" + success + "\n");
        EXPECT_EQ(exivValue(image, "Exif.Image.Artist"), "Ann");
        const std::string iptc = commandOutput("exiv2 -q -pi '" + image + "' 2>/dev/null");
        EXPECT_EQ(iptc.find("Caption"), std::string::npos) << iptc;
        EXPECT_NE(iptc.find("Keywords"), std::string::npos) << iptc;
        EXPECT_EQ(iptc.find("Headline"), std::string::npos);
    }
}

// A form edited by hand, through the program: a reference the form never
// writes is refused with its cause and the image stays as it was; blanks
// beside a comment are the value; the escapes exports write come back.
TEST(TheImports, ofAnXmlFormEditedByHandRefuseAReferenceItNeverWritesAndKeepBlanksBesideAComment)
{
    UserFolders user;
    TempFolder pics;
    TempFolder output;
    const std::string errors = output / "errors.txt";
    const auto import = [&](const std::string& image, const std::string& source) {
        return waitForProgram(startProgram({ image, "ImportXML", source }, user.config, {}, {}, errors));
    };
    const auto form = [](const std::string& prolog, const std::string& artist) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + prolog
            + "<Export><FileInfo/><ExifInfo><Properties><tag>/Exif/Image/Artist</tag><type>ascii</type>"
              "<count>9</count><value>"
            + artist + "</value></Properties></ExifInfo><IptcInfo/></Export>\n";
    };
    const std::string noneOfXmls = ", which is none of XML's own (&amp; &lt; &gt; &quot; &apos;)";
    const struct {
        const char* name;
        std::string form;
        std::string cause;
    } refused[] = {
        { "an entity its document type declares",
            form("<!DOCTYPE Export [<!ENTITY who \"Ann\">]>\n", "&who;"),
            "line 3 refers to the entity &who;" + noneOfXmls },
        { "an unknown entity", form("", "&nosuch;"), "line 2 refers to the entity &nosuch;" + noneOfXmls },
        { "character 0", form("", "a&#0;b"), "line 2 refers to &#0;, no character XML allows" },
        { "a bare &", form("", "a & b"),
            "line 2 holds an & that begins no reference (the form writes & as &amp;)" },
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        const std::string image = copyFixture(pics, "exif.jpg");
        const std::string source = WriteText(pics, "edited.xml", c.form);
        const ProgramResult result = import(image, source);
        EXPECT_EQ(result.output, "\nUnable import from XML\n");
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(ReadWholeFile(errors),
            "tagsmith: " + source + ": the file is not the XML form: " + c.cause + "\n");
        EXPECT_TRUE(ReadWholeFile(image) == ReadWholeFile(fixture("exif.jpg"))) << "the image changed";
    }

    // Blanks after a comment are the value.
    const std::string image = copyFixture(pics, "exif.jpg");
    const ProgramResult blanks
        = import(image, WriteText(pics, "edited.xml", form("", "<!-- checked -->     ")));
    EXPECT_EQ(blanks.output, "\n" + success + "\n");
    EXPECT_EQ(commandOutput("exiv2 -q -Pv -K Exif.Image.Artist '" + image + "'"), "     \n");

    // The image's own form, edited by hand beside its value of blanks, and
    // its own form of a value that the export escapes: nothing is written.
    const std::string commands = WriteText(output, "commands.txt",
        "set Iptc.Application2.Caption String \"     \"\n"
        "set Exif.Image.Artist Tom & Jerry <Studio> \"A\" 'B'\n");
    commandOutput("exiv2 -q -m '" + commands + "' '" + image + "'");
    ASSERT_EQ(commandOutput("exiv2 -q -Pv -K Exif.Image.Artist '" + image + "'"),
        "Tom & Jerry <Studio> \"A\" 'B'\n");
    ASSERT_EQ(runProgram({ image, "ExportXML" }, user.config).output, "\n" + success + "\n");
    std::string own = ReadWholeFile(image + ".xml");
    EXPECT_NE(own.find("<value>Tom &amp; Jerry &lt;Studio&gt; \"A\" 'B'</value>"), std::string::npos) << own;
    const std::size_t cdata = own.find("<![CDATA[     ]]>");
    ASSERT_NE(cdata, std::string::npos) << own;
    own.replace(cdata, 17, "<!-- checked -->     ");
    WriteText(pics, "exif.jpg.xml", own);
    const std::string before = ReadWholeFile(image);
    const ProgramResult ownForm = import(image, image + ".xml");
    EXPECT_EQ(ownForm.output, "\n" + success + "\n");
    EXPECT_TRUE(ReadWholeFile(image) == before) << "the image was written again";

    // The escaped value comes back into another image as it was.
    const std::string other = copyFixture(pics, "plain.jpg");
    EXPECT_EQ(import(other, image + ".xml").output, "\n" + success + "\n");
    EXPECT_EQ(commandOutput("exiv2 -q -Pv -K Exif.Image.Artist '" + other + "'"),
        "Tom & Jerry <Studio> \"A\" 'B'\n");
    EXPECT_EQ(commandOutput("exiv2 -q -Pv -K Iptc.Application2.Caption '" + other + "'"), "     \n");
    EXPECT_FALSE(holdsTempFile(pics.Path().string()));
}

// An XML form that is not one well-formed document is refused with the line
// of its fault, counted over declarations and instructions of many lines;
// comments, instructions and blanks after the root are taken.
TEST(TheImports, refuseAnXmlFormThatIsNotOneDocumentNamingTheLineOfItsFault)
{
    UserFolders user;
    TempFolder pics;
    TempFolder output;
    const std::string errors = output / "errors.txt";
    const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    const std::string body
        = "<Export><FileInfo/><ExifInfo><Properties><tag>/Exif/Image/Artist</tag><type>ascii</type>"
          "<count>4</count><value>Ann</value></Properties></ExifInfo><IptcInfo/></Export>\n";
    const std::string form = declaration + body;
    for (const auto& c : ZAVEzi::formtests::NotOneDocumentCases(form)) {
        SCOPED_TRACE(c.name);
        const std::string image = copyFixture(pics, "exif.jpg");
        const std::string source = WriteText(pics, "edited.xml", c.text);
        const ProgramResult result
            = waitForProgram(startProgram({ image, "ImportXML", source }, user.config, {}, {}, errors));
        if (c.faultLine == 0) {
            EXPECT_EQ(result.output, "\n" + success + "\n");
            EXPECT_EQ(commandOutput("exiv2 -q -Pv -K Exif.Image.Artist '" + image + "'"), "Ann\n");
            continue;
        }
        EXPECT_EQ(result.output, "\nUnable import from XML\n");
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(ReadWholeFile(errors),
            "tagsmith: " + source + ": the file is not well-formed XML (line " + std::to_string(c.faultLine)
                + ")\n");
        EXPECT_TRUE(ReadWholeFile(image) == ReadWholeFile(fixture("exif.jpg"))) << "the image changed";
    }
}

TEST(TheProgram, readsAndRewritesIptcTextInTheCharacterSetItsRecordNames)
{
    UserFolders user;
    TempFolder pics;
    // Latin-1 text under ESC - A; the headline's bytes are valid UTF-8 too.
    const std::string image = copyFixture(pics, "iptc_latin1_marked.jpg");
    const auto exiftool = [&](const std::string& tag) {
        std::string text = commandOutput("exiftool -s3 -IPTC:" + tag + " '" + image + "' 2>/dev/null");
        while (!text.empty() && text.back() == '\n')
            text.pop_back();
        return text;
    };
    ASSERT_EQ(exiftool("Headline"), "Na\u00c3\u00afve");

    // The export reads every text as the record's marker says.
    ASSERT_EQ(runProgram({ image, "ExportCSV" }, user.config).output, "\n" + success + "\n");
    const std::string csv = ReadWholeFile(image + ".txt");
    EXPECT_NE(csv.find("\"/Iptc/Application/Headline\", \"Na\u00c3\u00afve\""), std::string::npos) << csv;
    EXPECT_NE(csv.find("\"/Iptc/Application/Caption\", \"Caf\u00e9 in Z\u00fcrich\""), std::string::npos) << csv;

    // Text beyond ASCII written into the record: the whole record becomes
    // UTF-8, its marker with it, and every text reads as before.
    const ProgramResult result = runProgram({ image, "Iptc/Application/City", "Z\u00fcrich" }, user.config);
    EXPECT_EQ(result.output, "\n" + success + "\n");
    EXPECT_EQ(exiftool("CodedCharacterSet"), "UTF8");
    EXPECT_EQ(exiftool("City"), "Z\u00fcrich");
    EXPECT_EQ(exiftool("Caption-Abstract"), "Caf\u00e9 in Z\u00fcrich");
    EXPECT_EQ(exiftool("Headline"), "Na\u00c3\u00afve");
}

TEST(AScript, endsAtItsFirstFailingLine)
{
    UserFolders user;
    TempFolder pics;
    const std::string image = copyFixture(pics, "exif.jpg");
    const std::string script = WriteText(pics, "three.txt",
        image + " Exif/Image/Artist Studio North\n" + image + " Exif/Photo/Aperture 5.6\n" + image + " ExportXML\n");

    EXPECT_EQ(Dispatch({ script }).text, "Unable to set value 5.6");
    EXPECT_EQ(exivValue(image, "Exif.Image.Artist"), "Studio North");
    EXPECT_FALSE(fs::exists(image + ".xml"));
}

TEST(TheProgram, exitsWithZeroOnlyWhenEveryImageWasDone)
{
    UserFolders user;
    TempFolder pics;
    const std::string image = copyFixture(pics, "exif.jpg");
    const std::string raw = copyFixture(pics, "exif.jpg", "camera.raf");
    const struct {
        std::vector<std::string> arguments;
        std::string text;
        int status;
    } cases[] = {
        { { image, "ExportXML" }, success, 0 },
        { { image, "Exif/Image/Artist", "Studio North" }, success, 0 },
        { { image, "ClearExif" }, success, 0 },
        { { raw, "ClearExif" }, "Unable to save file " + raw, 1 },
        { { image, "Exif/Photo/Aperture", "5.6" }, "Unable to set value 5.6", 1 },
    };
    for (const auto& c : cases) {
        const ProgramResult result = runProgram(c.arguments, user.config);
        EXPECT_EQ(result.output, "\n" + c.text + "\n") << c.arguments[1];
        EXPECT_EQ(result.status, c.status) << c.arguments[1];
    }
    EXPECT_TRUE(fs::exists(image + ".xml"));
    EXPECT_EQ(exivAll(image), "");
    EXPECT_EQ(ReadWholeFile(raw), ReadWholeFile(fixture("exif.jpg")));
}

TEST(TheProgram, refusesAnImportOfAValueTheImageCannotHoldAndKeepsTheImage)
{
    UserFolders user;
    TempFolder pics;
    // Each limit, one byte over, in each form.
    const struct {
        const char* fixture;
        const char* group;
        const char* tag;
        std::size_t bytes;
        const char* limit;
    } cases[] = {
        { "exif.jpg", "ExifInfo", "/Exif/Image/Artist", 70000, "one value in a JPEG's EXIF segment holds at most 65501" },
        { "exif.jpg", "IptcInfo", "/Iptc/Application/Caption", 32768, "an IPTC dataset holds at most 32767" },
        { "tagged.tif", "ExifInfo", "/Exif/CanonMN/OwnerName", 65502,
            "one value of a camera's maker note holds at most 65501" },
    };
    for (const auto& c : cases) {
        const std::string image = copyFixture(pics, c.fixture);
        const std::string value(c.bytes, 'v');
        const std::string csv = WriteText(pics, "long.txt", "\"" + std::string(c.tag) + "\", \"" + value + "\"\r\n");
        const std::string xml = WriteText(pics, "long.xml",
            std::string("<Export><") + c.group + "><Properties><tag>" + c.tag
                + "</tag><type>ascii</type><count>1</count><value>" + value + "</value></Properties></" + c.group
                + "></Export>");
        for (const auto& [command, source] : { std::pair{ "ImportCSV", csv }, std::pair{ "ImportXML", xml } }) {
            SCOPED_TRACE(std::string(c.tag) + " " + command);
            const ProgramResult result = runProgram({ image, command, source }, user.config);
            EXPECT_EQ(result.output,
                std::string("\nUnable to set value (") + c.tag + ": a value of " + std::to_string(c.bytes)
                    + " bytes does not fit; " + c.limit + " bytes)\n");
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(ReadWholeFile(image), ReadWholeFile(fixture(c.fixture)));
            EXPECT_TRUE(testsupport::NamesStartingWith(pics.Path(), "IMI").empty());
        }
    }
}

TEST(TheProgram, takesACommandWordInAQuotedValueAsTheValue)
{
    UserFolders user;
    TempFolder pics;
    const std::string image = copyFixture(pics, "exif.jpg");
    const std::string script = pics / "quoted.txt";
    const struct {
        const char* what;
        std::string scriptLine; // run as a script when not empty
        std::vector<std::string> arguments;
        const char* value;
    } cases[] = {
        { "a script line", "\"" + image + "\" Exif/Image/Artist \"ExportXML\"", {}, "ExportXML" },
        { "a script line with a quoted value of words", "\"" + image + "\" Exif/Image/Artist \"Studio ClearExif North\"",
            {}, "Studio ClearExif North" },
        { "a script line with a value of words", "\"" + image + "\" Exif/Image/Artist Studio ExportCSV North", {},
            "Studio ExportCSV North" },
        { "the value quoted on the command line", {}, { image, "Exif/Image/Artist", "\"ClearExif\"" }, "ClearExif" },
        { "a value with a blank", {}, { image, "Exif/Image/Artist", "ExportCSV now" }, "ExportCSV now" },
        { "a value of words", {}, { image, "Exif/Image/Artist", "Studio ClearExif North" }, "Studio ClearExif North" },
        { "a value of words quoted on the command line", {}, { image, "Exif/Image/Artist", "\"a ClearExif b\"" },
            "a ClearExif b" },
        { "a quoted value before the next pair", {},
            { image, "Exif/Image/Artist", "\"a ClearExif b\",", "Exif/Image/Make", "Acme" }, "a ClearExif b" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteText(pics, "quoted.txt", c.scriptLine + "\n");
        const ProgramResult result = runProgram(c.scriptLine.empty() ? c.arguments : std::vector { script }, user.config);
        EXPECT_EQ(result.output, "\n" + success + "\n");
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(exivValue(image, "Exif.Image.Artist"), c.value);
        EXPECT_NE(exivValue(image, "Exif.Image.Make"), "") << "no command ran on the image";
        EXPECT_EQ(namesIn(pics.Path().string()), (std::vector<std::string> { "exif.jpg", "quoted.txt" }))
            << "no export written, no temporary file left";
    }
}

// Typed as a user types them: a typo in a tag path, a path with dots, a group
// the registry does not use, an import's file named like a command. None of
// them runs a command word it holds; each fails before the image is touched.
TEST(TheProgram, runsNoCommandWordTheUserMeantAsAValueOrAFile)
{
    UserFolders user;
    TempFolder pics;
    TempFolder work; // the working folder: no file in it is named like a command
    const std::string image = copyFixture(pics, "exif.jpg");
    const struct {
        std::vector<std::string> arguments;
        std::string text;
    } cases[] = {
        { { image, "Exif/Image/Artst", "Studio", "ClearExif", "North" },
            "Invalid tag name: /Exif/Image/Artst" },
        { { image, "Exif.Image.Artist", "ClearExif" }, "Invalid tag name: /Exif.Image.Artist" },
        { { image, "Iptc/Application2/Headline", "ClearExif" },
            "Invalid tag name: /Iptc/Application2/Headline" },
        { { image, "Exif/Image/Artist", "Foo,", "Exif/Image/Copyrite", "ClearExif" },
            "Invalid tag name: /Exif/Image/Copyrite" },
        { { image, "ExportXML", "ClearExif" },
            "Syntax error: ClearExif cannot be combined with another command (ExportXML)" },
        { { image, "Artist", "X,", "ClearExif" },
            "Syntax error: ClearExif cannot be combined with tag values" },
        { { image, "ImportXML", "ClearExif" }, "Unable import from XML" },
    };
    for (const auto& c : cases) {
        std::string line;
        for (const auto& argument : c.arguments)
            line += " " + argument;
        SCOPED_TRACE(line);
        const ProgramResult result = runProgramIn(c.arguments, user.config, work);
        EXPECT_EQ(result.output, "\n" + c.text + "\n");
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(ReadWholeFile(image), ReadWholeFile(fixture("exif.jpg")));
        EXPECT_EQ(namesIn(pics.Path().string()), std::vector<std::string> { "exif.jpg" });
        EXPECT_TRUE(user.TrashIsEmpty());
    }
}

TEST(TheProgram, importsFromAFileNamedLikeACommand)
{
    UserFolders user;
    TempFolder pics;
    TempFolder work;
    const std::string image = copyFixture(pics, "exif.jpg");
    const std::string script = pics / "import.txt";
    const auto xmlForm = [](const std::string& artist) {
        return "<Export><ExifInfo><Properties><tag>/Exif/Image/Artist</tag><type>ascii</type><count>"
            + std::to_string(artist.size() + 1) + "</count><value>" + artist
            + "</value></Properties></ExifInfo></Export>";
    };
    WriteText(work, "ClearExif", xmlForm("Ann"));
    WriteText(work, "ExportXML", "\"/Exif/Image/Artist\", \"Bob\"\r\n");
    const std::string quoted = WriteText(work, "x ClearExif y.xml", xmlForm("Cid"));
    const struct {
        std::vector<std::string> arguments;
        std::string scriptLine; // run as a script when not empty
        const char* artist;
    } cases[] = {
        { { image, "ImportXML", "ClearExif" }, {}, "Ann" },
        { { image, "ImportCSV", "ExportXML" }, {}, "Bob" },
        { {}, "\"" + image + "\" ImportXML \"" + quoted + "\"", "Cid" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.artist);
        if (!c.scriptLine.empty())
            WriteText(pics, "import.txt", c.scriptLine + "\n");
        const ProgramResult result
            = runProgramIn(c.scriptLine.empty() ? c.arguments : std::vector { script }, user.config, work);
        EXPECT_EQ(result.output, "\n" + success + "\n");
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(exivValue(image, "Exif.Image.Artist"), c.artist);
        EXPECT_EQ(exivValue(image, "Exif.Image.Make"), exivValue(fixture("exif.jpg"), "Exif.Image.Make"))
            << "the image was not cleared";
        for (const auto& name : namesIn(pics.Path().string()))
            EXPECT_TRUE(name == "exif.jpg" || name == "import.txt")
                << name << ": nothing exported, no temporary file";
    }
}

// One line runs one command: a line that names more than one, in any order
// and in any form (arguments, a script line, a folder), is refused with one
// sentence naming them, before anything is read or written.
TEST(TheProgram, refusesALineThatWouldRunMoreThanOneCommand)
{
    UserFolders user;
    TempFolder pics;
    TempFolder work;
    const std::string image = pics / "exif.jpg";
    const std::string form = WriteText(work, "f.xml",
        "<Export><ExifInfo><Properties><tag>/Exif/Image/Artist</tag><type>ascii</type><count>4</count>"
        "<value>Ann</value></Properties></ExifInfo></Export>");
    const std::string caps = WriteText(work, "caps.txt", "\"/Exif/Image/Artist\", \"Bob\"\r\n");
    const std::string script = work / "script.txt";
    const std::string folder = pics.Path().string();
    const struct {
        std::vector<std::string> arguments;
        std::string scriptLine; // run as a script when not empty, before a line that would change the image
        const char* text;
    } cases[] = {
        { { image, "ExportXML", "ImportXML", form }, {},
            "Syntax error: ExportXML cannot be combined with another command (ImportXML)" },
        { { image, "ImportXML", form, "ExportXML" }, {},
            "Syntax error: ExportXML cannot be combined with another command (ImportXML)" },
        { { image, "ExportCSV", "ImportXML", form }, {},
            "Syntax error: ImportXML cannot be combined with another command (ExportCSV)" },
        { { image, "ExportXML", "ExportCSV" }, {},
            "Syntax error: ExportXML cannot be combined with another command (ExportCSV)" },
        { { image, "ImportCSV", caps, "ImportXML", form }, {},
            "Syntax error: ImportXML cannot be combined with another command (ImportCSV)" },
        { { image, "ExportCSV", "ImportXML", "ExportXML" }, {}, // the file named ExportXML is no command
            "Syntax error: ImportXML cannot be combined with another command (ExportCSV)" },
        { { folder, "ExportXML", "ExportCSV", "ExportExcel" }, {},
            "Syntax error: ExportXML cannot be combined with other commands (ExportCSV, ExportExcel)" },
        { {}, "\"" + image + "\" ExportXML ImportXML \"" + form + "\"",
            "Syntax error: ExportXML cannot be combined with another command (ImportXML)" },
        { {}, folder + " ImportXML " + form + " ExportCSV",
            "Syntax error: ImportXML cannot be combined with another command (ExportCSV)" },
        { {}, image + " ExportCSV, ExportXML",
            "Syntax error: ExportXML cannot be combined with another command (ExportCSV)" },
    };
    for (const auto& c : cases) {
        std::string line = c.scriptLine;
        for (const auto& argument : c.arguments)
            line += " " + argument;
        SCOPED_TRACE(line);
        copyFixture(pics, "exif.jpg");
        WriteText(work, "script.txt", c.scriptLine + "\n" + image + " Exif/Image/Artist Zed\n");
        const ProgramResult result
            = runProgramIn(c.scriptLine.empty() ? c.arguments : std::vector { script }, user.config, work);
        EXPECT_EQ(result.output, "\n" + std::string(c.text) + "\n");
        EXPECT_EQ(result.status, 1);
        EXPECT_TRUE(ReadWholeFile(image) == ReadWholeFile(fixture("exif.jpg"))) << "the image was changed";
        EXPECT_EQ(namesIn(folder), std::vector<std::string> { "exif.jpg" }) << "no export, no temporary file";
        EXPECT_EQ(namesIn(work.Path().string()), (std::vector<std::string> { "caps.txt", "f.xml", "script.txt" }));
        EXPECT_TRUE(user.TrashIsEmpty());
    }
}

TEST(TheProgram, takesNoArgumentThatOnlyHoldsACommandWordAsTheCommand)
{
    UserFolders user;
    TempFolder pics;
    const std::string image = copyFixture(pics, "exif.jpg");
    for (const std::string argument : { "\"a ClearExif b\"", "a\" ClearExif \"b", "\"ClearExif now\"" }) {
        SCOPED_TRACE(argument);
        const ProgramResult result = runProgram({ image, argument }, user.config);
        EXPECT_NE(result.output, "\n" + success + "\n");
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(ReadWholeFile(image), ReadWholeFile(fixture("exif.jpg")));
    }
}
