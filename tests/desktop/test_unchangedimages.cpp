// The built program on commands that would change nothing: an image is
// written again only for a real change, so it keeps its file (same inode, no
// previous version in the Trash), and a source that is not of the form named
// fails with its cause. Read back with exiv2.

#include "tests/desktop/programrun.h"
#include "tests/desktop/textfiles.h"
#include "tests/support/tooloutput.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

const std::string success = "Operation has been compliting successfully";

//! What the program wrote to each stream and its exit status.
struct Outcome {
    int status = -1;
    std::string output;
    std::string errors;
};

//! A user of the test's own (Trash and settings) and the folder of images.
struct Scene {
    TempFolder data;
    TempFolder config;
    TempFolder pics;
    ScopedEnv dataHome { "XDG_DATA_HOME", data.Path().string() };

    std::string Copy(const std::string& fixture, const std::string& name) const
    {
        const std::string target = pics / name;
        fs::copy_file(testsupport::Fixture(fixture), target, fs::copy_options::overwrite_existing);
        return target;
    }

    bool TrashIsEmpty() const
    {
        const fs::path files = data.Path() / "Trash/files";
        return !fs::exists(files) || fs::is_empty(files);
    }

    //! Runs the built program without a display, both streams captured.
    Outcome Run(const std::vector<std::string>& arguments) const
    {
        const std::string errors = config / "stderr";
        const ProgramResult result = waitForProgram(startProgram(arguments, config, {}, {}, errors));
        return { result.status, result.output, ReadWholeFile(errors) };
    }
};

ino_t inodeOf(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

std::string exivAll(const std::string& path)
{
    return testsupport::ToolOutput("exiv2 -q -pa '" + path + "' 2>/dev/null");
}

//! Sets EXIF or IPTC datums with the exiv2 command line ("set Key Value").
void exivModify(const std::string& path, const std::vector<std::string>& commands)
{
    std::string line = "exiv2 -q";
    for (const std::string& command : commands)
        line += " -M'" + command + "'";
    testsupport::ToolOutput(line + " mo '" + path + "' 2>&1");
}

//! The file as it was before a command: bytes and inode.
struct Snapshot {
    explicit Snapshot(const std::string& path)
        : path_(path)
        , bytes_(ReadWholeFile(path))
        , inode_(inodeOf(path))
    {
    }
    //! Adds a failure unless the file is the same file with the same bytes.
    void ExpectKept(const std::string& what) const
    {
        EXPECT_EQ(inodeOf(path_), inode_) << what << ": the file was written again";
        EXPECT_TRUE(ReadWholeFile(path_) == bytes_) << what << ": the bytes changed";
    }

private:
    std::string path_;
    std::string bytes_;
    ino_t inode_;
};

struct OwnFormCase {
    const char* name;
    const char* exportKeyword;
    const char* importKeyword;
    const char* ending;
};

const OwnFormCase ownForms[] = {
    { "XML", "ExportXML", "ImportXML", ".xml" },
    { "CSV", "ExportCSV", "ImportCSV", ".txt" },
};

} // namespace

TEST(AnImportOfTheImagesOwnForm, rewritesNothingAndAddsNoTag)
{
    for (const OwnFormCase& form : ownForms) {
        SCOPED_TRACE(form.name);
        Scene scene;
        // One text tag only; and a camera file with FNumber (the read derives
        // an Aperture that the form lists) and GPS values without MapDatum.
        const std::string artist = scene.Copy("plain.jpg", "artist.jpg");
        exivModify(artist, { "set Exif.Image.Artist Old" });
        const std::string camera = scene.Copy("exif.jpg", "camera.jpg");
        exivModify(camera, { "del Exif.GPSInfo.GPSVersionID" });
        // No EXIF or IPTC at all: the CSV form holds only File lines.
        const std::string bare = scene.Copy("plain.jpg", "bare.jpg");
        for (const std::string& image : { artist, camera, bare }) {
            const std::string before = exivAll(image);
            ASSERT_EQ(scene.Run({ image, form.exportKeyword }).status, 0);
            const Snapshot snapshot(image);

            const Outcome outcome = scene.Run({ image, form.importKeyword, image + form.ending });

            EXPECT_EQ(outcome.status, 0) << outcome.errors;
            EXPECT_EQ(outcome.output, "\n" + success + "\n");
            snapshot.ExpectKept(image);
            EXPECT_EQ(exivAll(image), before);
            EXPECT_TRUE(scene.TrashIsEmpty());
        }
    }
}

TEST(AFolderImport, ofAFormThatSetsNothingGoesOverEveryImageAndRewritesNone)
{
    Scene scene;
    const std::vector<std::string> images
        = { scene.Copy("plain.jpg", "a.jpg"), scene.Copy("plain.jpg", "b.jpg") };
    TempFolder forms;
    ASSERT_EQ(scene.Run({ images[0], "ExportCSV" }).status, 0);
    const std::string form = forms / "a.jpg.txt";
    fs::rename(images[0] + ".txt", form);
    const Snapshot first(images[0]), second(images[1]);

    const Outcome outcome = scene.Run({ scene.pics.Path().string(), "ImportCSV", form });

    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    EXPECT_EQ(outcome.output, "\n" + success + "\n");
    first.ExpectKept(images[0]);
    second.ExpectKept(images[1]);
    EXPECT_TRUE(scene.TrashIsEmpty());
}

//! One datum as exiv2 reads it: key, type, count and the value's bytes as text.
std::string exivDatum(const std::string& path, const std::string& key)
{
    return testsupport::ToolOutput("exiv2 -q -Pkycv -K " + key + " '" + path + "' 2>/dev/null");
}

TEST(AnImportOfTheImagesOwnForm, givesBackBlankTextExactlyInEveryForm)
{
    // A camera's comment of blanks only ("charset=Ascii" and 36 blanks), and
    // an artist with blanks at both ends.
    std::string comment = "set Exif.Photo.UserComment Undefined 65 83 67 73 73 0 0 0";
    for (int i = 0; i < 36; ++i)
        comment += " 32";
    const std::vector<std::string> keys = { "Exif.Photo.UserComment", "Exif.Image.Artist" };
    const OwnFormCase forms[] = {
        { "XML", "ExportXML", "ImportXML", ".xml" },
        { "CSV", "ExportCSV", "ImportCSV", ".txt" },
        { "spreadsheet", "ExportExcel", "ImportExcel", ".xls" },
    };
    for (const OwnFormCase& form : forms) {
        SCOPED_TRACE(form.name);
        Scene scene;
        const std::string image = scene.Copy("plain.jpg", "blanks.jpg");
        exivModify(image, { comment, "set Exif.Image.Artist Ascii \"  Ann Lee  \"" });
        std::vector<std::string> before;
        for (const std::string& key : keys)
            before.push_back(exivDatum(image, key));
        ASSERT_NE(before[0].find("Undefined  44"), std::string::npos) << before[0];
        ASSERT_NE(before[1].find("  Ann Lee  \n"), std::string::npos) << before[1];
        ASSERT_EQ(scene.Run({ image, form.exportKeyword }).status, 0);
        const std::string source = image + form.ending;

        // Into the image it came from: nothing to write.
        const Snapshot snapshot(image);
        const Outcome own = scene.Run({ image, form.importKeyword, source });
        EXPECT_EQ(own.output, "\n" + success + "\n") << own.errors;
        snapshot.ExpectKept(image);
        EXPECT_TRUE(scene.TrashIsEmpty());

        // Into an image without them: each written as it was.
        const std::string other = scene.Copy("plain.jpg", "other.jpg");
        const Outcome outcome = scene.Run({ other, form.importKeyword, source });
        EXPECT_EQ(outcome.output, "\n" + success + "\n") << outcome.errors;
        for (std::size_t n = 0; n < keys.size(); ++n)
            EXPECT_EQ(exivDatum(other, keys[n]), before[n]);
    }
}

TEST(AnImportThatChangesOneValue, writesItWithoutTheDerivedApertureOrTheGpsDefaults)
{
    Scene scene;
    const std::string image = scene.Copy("exif.jpg", "camera.jpg");
    exivModify(image, { "del Exif.GPSInfo.GPSVersionID" });
    ASSERT_EQ(scene.Run({ image, "ExportCSV" }).status, 0);
    std::string form = ReadWholeFile(image + ".txt");
    const auto at = form.find("\"Jane Doe\"");
    ASSERT_NE(at, std::string::npos) << form;
    form.replace(at, 10, "\"John Roe\"");
    const std::string source = WriteText(scene.pics, "changed.txt", form);

    const Outcome outcome = scene.Run({ image, "ImportCSV", source });

    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    const std::string after = exivAll(image);
    EXPECT_NE(after.find("John Roe"), std::string::npos) << after;
    for (const char* key : { "Exif.Photo.ApertureValue", "Exif.GPSInfo.GPSVersionID", "Exif.GPSInfo.GPSMapDatum" })
        EXPECT_EQ(after.find(key), std::string::npos) << key << " was added\n" << after;
    EXPECT_NE(after.find("Exif.GPSInfo.GPSLatitude "), std::string::npos) << after;
}

TEST(ClearExif, leavesAnImageWithoutMetadataAsItIs)
{
    Scene scene;
    const std::string image = scene.Copy("plain.jpg", "bare.jpg");
    const Snapshot snapshot(image);

    const Outcome outcome = scene.Run({ image, "ClearExif" });

    EXPECT_EQ(outcome.output, "\n" + success + "\n") << outcome.errors;
    snapshot.ExpectKept(image);
    EXPECT_TRUE(scene.TrashIsEmpty());
}

TEST(ImportCsv, failsWithItsCauseOnAFileThatHoldsNoLineOfTheForm)
{
    Scene scene;
    const std::string image = scene.Copy("exif.jpg", "a.jpg");
    ASSERT_EQ(scene.Run({ image, "ExportXML" }).status, 0);
    std::string noise;
    for (int i = 0; i < 3000; ++i)
        noise += char((i * 7919 + 13) % 251 + 1);
    struct Source {
        const char* name;
        std::string path;
    };
    const Source sources[] = {
        { "an XML form", image + ".xml" },
        { "random bytes", WriteText(scene.pics, "noise.txt", noise) },
        { "a picture", testsupport::Fixture("plain.jpg") },
        { "an empty file", WriteText(scene.pics, "empty.txt", "") },
    };
    for (const Source& source : sources) {
        SCOPED_TRACE(source.name);
        const Snapshot snapshot(image);

        const Outcome outcome = scene.Run({ image, "ImportCSV", source.path });

        EXPECT_NE(outcome.status, 0);
        EXPECT_EQ(outcome.output, "\nInvalid format file " + source.path + "\n");
        EXPECT_NE(outcome.errors.find(source.path + ": the file names no tag in a line of the CSV form"),
            std::string::npos)
            << outcome.errors;
        snapshot.ExpectKept(image);
    }
    EXPECT_TRUE(scene.TrashIsEmpty());
}

TEST(ImportXml, failsWithItsCauseOnADocumentThatIsNotTheForm)
{
    Scene scene;
    const std::string image = scene.Copy("exif.jpg", "a.jpg");
    ASSERT_EQ(scene.Run({ image, "ExportXML" }).status, 0);
    // The form's groups under another root, with a value that would change.
    std::string form = ReadWholeFile(image + ".xml");
    for (const auto& [from, to] : { std::pair { "<Export>", "<Other>" },
             std::pair { "</Export>", "</Other>" }, std::pair { "Jane Doe", "John Roe" } }) {
        const auto at = form.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        form.replace(at, std::string(from).size(), to);
    }
    struct Source {
        const char* name;
        std::string path;
        const char* root;
    };
    const Source sources[] = {
        { "another document", WriteText(scene.pics, "x.xml", "<x/>"), "<x>" },
        { "the form under another root", WriteText(scene.pics, "other.xml", form), "<Other>" },
    };
    for (const Source& source : sources) {
        SCOPED_TRACE(source.name);
        const Snapshot snapshot(image);

        const Outcome outcome = scene.Run({ image, "ImportXML", source.path });

        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.output, "\nUnable import from XML\n");
        EXPECT_NE(outcome.errors.find(source.path + ": the file is not the XML form: its root element is "
                      + source.root + ", not <Export>"),
            std::string::npos)
            << outcome.errors;
        snapshot.ExpectKept(image);
    }
    EXPECT_TRUE(scene.TrashIsEmpty());
}
