// The main window's batch operations, one file at a time, on copies of the
// fixtures; what they write is read back with the exiv2 command line.

#include "desktop/batchoperation.h"
#include "desktop/batchrunreport.h"
#include "metadata/files/imiimage.h"
#include "metadata/files/imithumbnail.h"
#include "metadata/registry/imiserver.h"
#include "metadata/registry/tagsregistryserver.h"
#include "platform/fileops/imifileops.h"
#include "tests/desktop/textfiles.h"
#include "tests/metadata/files/imagetestsupport.h"

#include <gtest/gtest.h>

#include <QImage>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <stdexcept>

namespace fs = std::filesystem;
using namespace ZAVEzi;
using ZAVEzi::imagetests::Datum;
using ZAVEzi::imagetests::FamilyOf;
using ZAVEzi::imagetests::HasKeyStartingWith;
using ZAVEzi::imagetests::ReadWithExiv2;
using ZAVEzi::imagetests::RunShell;
using ZAVEzi::imagetests::ValuesOf;

namespace {

// Each test gets its own server, an empty folder for the images and a second folder set as
// XDG_DATA_HOME for the test's lifetime, so copies sent to the Trash land in data/Trash rather
// than the user's own Trash. Members are built in declaration order, so data must stay above
// trash, which reads data.Path() when it is built.
class BatchOperations : public ::testing::Test {
protected:
    // Runs once for the whole suite, before any test. The version output's stderr is discarded, so
    // a missing tool gives an empty string and the assertion fails.
    static void SetUpTestSuite()
    {
        // The oracle must be there: without it every check below would pass.
        ASSERT_NE(RunShell("exiv2 --version 2>/dev/null").find("exiv2"), std::string::npos)
            << "the exiv2 command-line tool is missing";
    }

    // Three copies of the full fixture: a.jpg, b.jpg, c.jpg.
    std::vector<std::string> threeCopies(const std::string& fixture = "exif.jpg")
    {
        // std::filesystem::copy_file throws when the target already exists, so a test calls this
        // only once unless it removes the copies first, as the family-clearing test does after
        // each case.
        std::vector<std::string> paths;
        for (const char* name : { "a.jpg", "b.jpg", "c.jpg" }) {
            paths.push_back(folder / name);
            fs::copy_file(testsupport::Fixture(fixture), paths.back());
        }
        return paths;
    }

    // Trash copies are off by default, so a rewrite leaves nothing under data/Trash. The Trash
    // tests turn MoveToRecycleBin back on for their own job.
    BatchJob job(BatchOperation operation) const
    {
        BatchJob result;
        result.operation = operation;
        result.settings.MoveToRecycleBin = 0;
        return result;
    }

    // Runs the job over the files; every row must have been read and succeed.
    void runOver(const std::vector<std::string>& paths, const BatchJob& batch)
    {
        // Each file is processed on its own, and each failure message names the path, so one bad
        // file does not hide the results of the others.
        for (const std::string& path : paths) {
            const BatchFileResult row = ProcessBatchFile(path, batch);
            EXPECT_TRUE(row.read) << path;
            EXPECT_EQ(row.result, S_IMI_OK) << path;
        }
        // After every row has run, the folder must hold no file whose name starts with "IMI".
        EXPECT_TRUE(testsupport::NamesStartingWith(folder.Path(), "IMI").empty());
    }

    // The server object is held for every test. The tag registry and image reads below run while
    // it exists.
    CImiServer server;
    TempFolder folder;
    TempFolder data;
    ScopedEnv trash { "XDG_DATA_HOME", data.Path().string() };
    // This is the exiv2 reading of the untouched exif.jpg fixture. It is the baseline for each
    // "kept" family check, so it fits only tests whose copies come from exif.jpg, the default of
    // threeCopies.
    const std::vector<Datum> original = ReadWithExiv2(testsupport::Fixture("exif.jpg"));
};

TEST_F(BatchOperations, clearEachFamilyAndKeepTheOthers)
{
    // Each case gives the prefixes that must vanish and the prefixes whose entries must match the
    // fixture. For OpClearAll the kept list is empty, so only the absence checks run.
    struct Case {
        BatchOperation operation;
        std::vector<std::string> cleared;
        std::vector<std::string> kept;
    };
    const Case cases[] = {
        { OpClearExif, { "Exif." }, { "Iptc.", "Xmp." } },
        { OpClearIptc, { "Iptc." }, { "Exif.", "Xmp." } },
        { OpClearXmp, { "Xmp." }, { "Exif.", "Iptc." } },
        { OpClearAll, { "Exif.", "Iptc.", "Xmp." }, {} },
    };
    // Each case works on fresh copies of the full fixture, so no clear sees the result of an
    // earlier one.
    for (const Case& c : cases) {
        // The operation is traced by its enum value, which tells apart the failures of the four
        // cases.
        SCOPED_TRACE(c.operation);
        const auto paths = threeCopies();
        runOver(paths, job(c.operation));
        for (const std::string& path : paths) {
            const std::vector<Datum> now = ReadWithExiv2(path);
            for (const std::string& prefix : c.cleared)
                EXPECT_FALSE(HasKeyStartingWith(now, prefix)) << path << ' ' << prefix;
            for (const std::string& prefix : c.kept)
                EXPECT_EQ(FamilyOf(now, prefix), FamilyOf(original, prefix)) << path << ' ' << prefix;
            // Removing each copy lets the next case's threeCopies write a.jpg, b.jpg and c.jpg
            // again without copy_file failing on an existing target.
            fs::remove(path);
        }
    }
}

// Clearing EXIF must also drop the embedded preview. The test checks this twice: exiv2 -pp must
// print no preview, and the program's own reader must find no thumbnail.
TEST_F(BatchOperations, clearExifLeavesNoThumbnail)
{
    const auto paths = threeCopies();
    runOver(paths, job(OpClearExif));
    for (const std::string& path : paths) {
        EXPECT_FALSE(HasKeyStartingWith(ReadWithExiv2(path), "Exif."));
        EXPECT_EQ(RunShell("exiv2 -q -pp " + imagetests::Quote(path) + " 2>/dev/null"), "") << "no preview in " << path;
        CImiAutoRef<CImiImage> image = imagetests::OpenAndReadImage(path);
        ASSERT_TRUE(image);
        EXPECT_FALSE(image->GetThumbnail());
    }
}

// The three operations run in turn on the same three files, so each step's checks see what the
// steps before it wrote. Make, GPS and the custom Xmp.tsx.Project come from the fixture and must
// survive every step.
TEST_F(BatchOperations, copiesConvertIntoTheTargetAndKeepTheRestOfIt)
{
    // XMP to EXIF needs an XMP property that converts: an XMP artist.
    const auto paths = threeCopies();
    // exiv2 -M sets Xmp.dc.creator in place before the run. Its output is not checked; the Artist
    // check after the first run shows whether it took.
    for (const std::string& path : paths)
        RunShell("exiv2 -q -M'set Xmp.dc.creator XMP Artist' " + imagetests::Quote(path));

    // Xmp.dc.creator becomes Exif.Image.Artist, while existing EXIF tags such as Make and
    // GPSLatitudeRef stay as they were.
    runOver(paths, job(OpCopyXmpToExif));
    for (const std::string& path : paths) {
        const auto now = ReadWithExiv2(path);
        EXPECT_EQ(ValuesOf(now, "Exif.Image.Artist"), std::vector<std::string>{ "XMP Artist" });
        EXPECT_EQ(ValuesOf(now, "Exif.Image.Make"), std::vector<std::string>{ "Nikon" });
        EXPECT_EQ(ValuesOf(now, "Exif.GPSInfo.GPSLatitudeRef"), std::vector<std::string>{ "N" });
    }

    // Make now exists in both forms. The XMP property with no EXIF counterpart, and the whole IPTC
    // family, must be left as the fixture had them.
    runOver(paths, job(OpCopyExifToXmp));
    for (const std::string& path : paths) {
        const auto now = ReadWithExiv2(path);
        EXPECT_EQ(ValuesOf(now, "Xmp.tiff.Make"), std::vector<std::string>{ "Nikon" });
        EXPECT_EQ(ValuesOf(now, "Xmp.tsx.Project"), std::vector<std::string>{ "Alpha" });
        EXPECT_EQ(FamilyOf(now, "Iptc."), FamilyOf(original, "Iptc."));
    }

    // The fixture's three IPTC keywords arrive as Xmp.dc.subject, which the exiv2 reading gives as
    // the single joined value shown. EXIF is untouched.
    runOver(paths, job(OpCopyIptcToXmp));
    for (const std::string& path : paths) {
        const auto now = ReadWithExiv2(path);
        EXPECT_EQ(ValuesOf(now, "Xmp.dc.subject"), std::vector<std::string>{ "k1, k2, k3" });
        EXPECT_EQ(ValuesOf(now, "Xmp.tsx.Project"), std::vector<std::string>{ "Alpha" });
        EXPECT_EQ(ValuesOf(now, "Exif.Image.Make"), std::vector<std::string>{ "Nikon" });
    }
}

// The fixture's XMP subjects s1 and s2 replace the IPTC keywords, in that order, while the EXIF
// and XMP families keep every entry they had.
TEST_F(BatchOperations, copyXmpToIptcReplacesTheKeywordsAndKeepsTheExif)
{
    const auto paths = threeCopies();
    runOver(paths, job(OpCopyXmpToIptc));
    for (const std::string& path : paths) {
        const auto now = ReadWithExiv2(path);
        EXPECT_EQ(ValuesOf(now, "Iptc.Application2.Keywords"), (std::vector<std::string>{ "s1", "s2" }));
        EXPECT_EQ(FamilyOf(now, "Exif."), FamilyOf(original, "Exif."));
        EXPECT_EQ(FamilyOf(now, "Xmp."), FamilyOf(original, "Xmp."));
    }
}

// Exports read the image and write a file beside it named by the image path plus the operation's
// extension. The image itself must not change.
TEST_F(BatchOperations, exportsWriteBesideEachImageAndLeaveItAlone)
{
    const auto paths = threeCopies();
    // Only the first copy's bytes are kept, and they are compared after both export kinds have run
    // over it.
    const std::string before = imagetests::ReadBytes(paths[0]);
    // XML runs first over all three files, then CSV, so each image ends with two export files
    // beside it.
    for (const BatchOperation operation : { OpExportXml, OpExportCsv }) {
        for (const std::string& path : paths) {
            const BatchFileResult row = ProcessBatchFile(path, job(operation));
            EXPECT_EQ(row.result, S_IMI_OK);
            EXPECT_EQ(row.exportPath, path + ExportExtension(operation));
            EXPECT_TRUE(fs::is_regular_file(row.exportPath)) << row.exportPath;
        }
    }
    // The CSV export of b.jpg is the file at its path plus ".txt". One line in it is the quoted
    // tag path, a comma and a space, and the quoted value: the same form the CSV import test feeds
    // back in.
    EXPECT_NE(ReadWholeFile(paths[1] + ".txt").find("\"/Exif/Image/Artist\", \"Jane Doe\""), std::string::npos);
    EXPECT_EQ(imagetests::ReadBytes(paths[0]), before);
}

// A one-line CSV file with a CRLF ending sets Artist in each of the three images. IPTC must stay
// as the fixture had it, so an import changes only the tags it names.
TEST_F(BatchOperations, importsACsvFileIntoEachImage)
{
    const auto paths = threeCopies();
    BatchJob import = job(OpImportCsv);
    import.importPath = WriteText(data, "caps.txt", "\"/Exif/Image/Artist\", \"Studio North\"\r\n");
    runOver(paths, import);
    for (const std::string& path : paths) {
        const auto now = ReadWithExiv2(path);
        EXPECT_EQ(ValuesOf(now, "Exif.Image.Artist"), std::vector<std::string>{ "Studio North" });
        EXPECT_EQ(FamilyOf(now, "Iptc."), FamilyOf(original, "Iptc."));
    }
}

// A failed import returns an error and must not write the image. Each failure's reason has to
// carry the cause, so the log line can say why.
TEST_F(BatchOperations, aFailedImportLeavesTheImageUnwritten)
{
    const auto paths = threeCopies();
    const std::string before = imagetests::ReadBytes(paths[0]);
    BatchJob import = job(OpImportCsv);
    import.importPath = WriteText(data, "none.txt", "just words\r\n");
    const BatchFileResult row = ProcessBatchFile(paths[0], import);
    EXPECT_EQ(row.result, E_IMI_BAD_FORMAT);
    EXPECT_EQ(imagetests::ReadBytes(paths[0]), before);
    // The row's log line says why, for every form the window reads itself.
    const struct {
        BatchOperation operation;
        std::string source;
        const char* cause;
    } failures[] = {
        { OpImportCsv, import.importPath, "the file names no tag in a line of the CSV form" },
        { OpImportCsv, data / "missing.txt", "No such file or directory" },
        { OpImportXml, WriteText(data, "none.xml", "just words"), "not well-formed XML" },
        { OpImportXml, data.Path().string(), "no regular file" },
    };
    // Any negative result counts as a failure here. Only the reason text is matched, by substring.
    for (const auto& c : failures) {
        SCOPED_TRACE(c.source);
        BatchJob failing = job(c.operation);
        failing.importPath = c.source;
        const BatchFileResult failed = ProcessBatchFile(paths[0], failing);
        EXPECT_LT(failed.result, 0);
        EXPECT_NE(failed.reason.find(c.cause), std::string::npos) << failed.reason;
    }
    // A folder made at the path the XML export would write to blocks the export. mkdir returns 0
    // only if it was created, and the row's reason must name it as a folder.
    ASSERT_EQ(::mkdir((paths[1] + ".xml").c_str(), 0700), 0);
    const BatchFileResult exported = ProcessBatchFile(paths[1], job(OpExportXml));
    EXPECT_LT(exported.result, 0);
    EXPECT_NE(exported.reason.find("it is a folder"), std::string::npos) << exported.reason;
}

// The edit buffer starts empty and holds only the Artist value. plain.jpg gains that tag and an
// EXIF thumbnail, both checked through exiv2 and through the program's reader.
TEST_F(BatchOperations, writeMetadataMergesTheChangedItemsAndAddsAThumbnail)
{
    const auto paths = threeCopies("plain.jpg");
    BatchJob write = job(OpWriteMetadata);
    write.editBuffer = CImiAutoRef<CImiMetadata>::Make();
    const TagId artist = CTagsRegistryServer::GetInstance()->FindTagId("/Exif/Image/Artist");
    // SetValueFromText returns 1 when the text was taken. Asserting it keeps a rejected value from
    // showing up later as a confusing write check.
    ASSERT_EQ(write.editBuffer->SetValueFromText(artist, "Ann Example"), 1);
    runOver(paths, write);
    for (const std::string& path : paths) {
        const auto now = ReadWithExiv2(path);
        EXPECT_EQ(ValuesOf(now, "Exif.Image.Artist"), std::vector<std::string>{ "Ann Example" });
        EXPECT_TRUE(HasKeyStartingWith(now, "Exif.Thumbnail.")) << path;
        CImiAutoRef<CImiImage> image = imagetests::OpenAndReadImage(path);
        ASSERT_TRUE(image && image->GetThumbnail());
        // 160 by 160 fits the sizing rule tested below, under which only a picture close to square
        // fills both sides.
        EXPECT_EQ(image->GetThumbnail()->GetWidth(), 160);
        EXPECT_EQ(image->GetThumbnail()->GetHeight(), 160);
    }
}

// An edit as the window's editors make it: the file's own block, with the
// items the edit gives flagged. A file that holds those values already is
// left as it is (not rewritten, no copy in the Trash, no thumbnail added),
// even one whose rewrite the check before replacing would refuse.
TEST_F(BatchOperations, writeMetadataLeavesAFileThatHoldsTheEditedValuesAsItIs)
{
    // Each case builds the edit from the file's own metadata and says whether the row may replace
    // the file. Unchanged edits must leave the bytes and the inode as they were, add no Trash
    // entry and still return the metadata.
    const CTagsRegistryServer& registry = *CTagsRegistryServer::GetInstance();
    const TagId make = registry.FindTagId("/Exif/Image/Make");
    const TagId keywords = registry.FindTagId("/Iptc/Application/Keywords");
    // Marks every item with the id as modified, walking the matches by resuming FindItem from the
    // last position found until it returns an empty position.
    const auto flagAll = [](CImiMetadata& buffer, TagId id) {
        for (ImiItemPosition pos = buffer.FindItem(id); pos; pos = buffer.FindItem(id, pos))
            buffer.GetItemAt(pos).SetModified(1);
    };
    const struct {
        const char* name;
        const char* fixture;
        std::function<void(CImiMetadata&)> edit;
        bool rewritten;
    } cases[] = {
        { "its own Make", "exif.jpg", [&](CImiMetadata& buffer) { flagAll(buffer, make); }, false },
        { "its own Make typed again", "exif.jpg",
            [&](CImiMetadata& buffer) { ASSERT_EQ(buffer.SetValueFromText(make, "Nikon"), 1); }, false },
        { "its own keywords, the whole list", "exif.jpg", [&](CImiMetadata& buffer) { flagAll(buffer, keywords); },
            false },
        { "a tag it lacks removed", "exif.jpg",
            [&](CImiMetadata& buffer) { buffer.SetValue(registry.FindTagId("/Exif/Image/Copyright"), nullptr); },
            false },
        { "its own Make, where a rewrite is refused", "strip_counts_as_artist.tif",
            [&](CImiMetadata& buffer) { flagAll(buffer, make); }, false },
        { "its keywords less the last", "exif.jpg",
            [&](CImiMetadata& buffer) {
                // The position passed is the second keyword item, found by resuming the search
                // after the first one.
                buffer.RemoveItemsWithId(keywords, buffer.FindItem(keywords, buffer.FindItem(keywords)));
                flagAll(buffer, keywords);
            },
            true },
        { "another Make", "exif.jpg",
            [&](CImiMetadata& buffer) { ASSERT_EQ(buffer.SetValueFromText(make, "Canon"), 1); }, true },
    };
    // Several cases reuse exif.jpg, so the copy overwrites the file the previous case left.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder / c.fixture;
        fs::copy_file(testsupport::Fixture(c.fixture), path, fs::copy_options::overwrite_existing);
        BatchJob write = job(OpWriteMetadata);
        // Trash copies and thumbnails are both on. A skipped rewrite therefore shows as no Trash
        // folder and no change in bytes, where a real rewrite would leave both traces.
        write.settings.MoveToRecycleBin = 1;
        write.settings.CreateExifThumbnail = 1;
        {
            // The image opened to seed the buffer lives only inside this block and goes out of
            // scope before the row runs. The edit buffer is made from its metadata.
            const CImiAutoRef<CImiImage> image = imagetests::OpenAndReadImage(path);
            ASSERT_TRUE(image && image->GetMetadata());
            write.editBuffer = CImiAutoRef<CImiMetadata>::Make(*image->GetMetadata());
        }
        // All flags are cleared first, so only the items the case's edit touches count as changed.
        write.editBuffer->SetModifiedFlags(0);
        c.edit(*write.editBuffer);
        const std::string before = imagetests::ReadBytes(path);
        // A rewrite replaces the file, so its inode changes. An unchanged inode together with
        // unchanged bytes shows the file was not replaced.
        struct stat status {};
        ASSERT_EQ(::stat(path.c_str(), &status), 0);
        const ino_t inode = status.st_ino;

        const BatchFileResult row = ProcessBatchFile(path, write);

        EXPECT_TRUE(row.read);
        ASSERT_EQ(::stat(path.c_str(), &status), 0);
        if (c.rewritten) {
            EXPECT_EQ(row.result, S_IMI_OK) << row.reason;
            EXPECT_NE(status.st_ino, inode);
            // Exactly one Trash entry whose name starts with the fixture's name must hold the
            // version that was replaced.
            EXPECT_EQ(testsupport::NamesStartingWith(data.Path() / "Trash/files", c.fixture).size(), 1u);
        } else {
            EXPECT_EQ(row.result, S_IMI_OK) << row.reason;
            EXPECT_EQ(status.st_ino, inode) << "the file was rewritten";
            EXPECT_TRUE(imagetests::ReadBytes(path) == before);
            EXPECT_FALSE(fs::exists(data.Path() / "Trash")) << "a copy went to the Trash";
            EXPECT_TRUE(row.metadata) << "the row shows the file as it is";
        }
        EXPECT_TRUE(testsupport::NamesStartingWith(folder.Path(), "IMI").empty());
        // The Trash is emptied between cases, so the next case's "no Trash folder" check starts
        // clean.
        fs::remove_all(data.Path() / "Trash");
    }
}

// A clear whose family the file lacks must leave the file alone, with no rewrite and no Trash
// copy. Only exif.jpg under OpClearExif has something to remove and is replaced.
TEST_F(BatchOperations, aClearLeavesAFileThatHoldsNothingOfTheFamilyAsItIs)
{
    const struct {
        BatchOperation operation;
        const char* fixture;
        bool rewritten;
    } cases[] = {
        { OpClearExif, "plain.jpg", false },
        { OpClearIptc, "plain.jpg", false },
        { OpClearXmp, "plain.jpg", false },
        { OpClearAll, "plain.jpg", false },
        { OpClearXmp, "caption_utf8.jpg", false },
        { OpClearExif, "exif.jpg", true },
    };
    for (const auto& c : cases) {
        // The trace pairs the operation's enum value with the fixture, since the same fixture
        // appears under several operations.
        SCOPED_TRACE(std::to_string(c.operation) + " " + c.fixture);
        const std::string path = folder / c.fixture;
        fs::copy_file(testsupport::Fixture(c.fixture), path, fs::copy_options::overwrite_existing);
        BatchJob clear = job(c.operation);
        clear.settings.MoveToRecycleBin = 1;
        const std::string before = imagetests::ReadBytes(path);
        struct stat status {};
        ASSERT_EQ(::stat(path.c_str(), &status), 0);
        const ino_t inode = status.st_ino;

        const BatchFileResult row = ProcessBatchFile(path, clear);

        EXPECT_TRUE(row.read);
        EXPECT_EQ(row.result, S_IMI_OK) << row.reason;
        ASSERT_EQ(::stat(path.c_str(), &status), 0);
        // Each check is written as an equality with the case's flag, so one line covers both
        // directions. A rewrite must change the inode, the bytes and the Trash, and a skip must
        // change none of them.
        EXPECT_EQ(status.st_ino != inode, c.rewritten);
        EXPECT_EQ(imagetests::ReadBytes(path) != before, c.rewritten);
        EXPECT_EQ(fs::exists(data.Path() / "Trash"), c.rewritten) << "a copy in the Trash";
        if (!c.rewritten)
            EXPECT_TRUE(row.metadata) << "the row shows the file as it is";
        EXPECT_TRUE(testsupport::NamesStartingWith(folder.Path(), "IMI").empty());
        fs::remove_all(data.Path() / "Trash");
    }
}

// The thumbnail's longer side becomes 160 and the shorter one scales with it, held at 1 at least.
// For example, 400x300 scales by 160/400 = 0.4, giving 160x120. A 4000x4 picture would give
// 160x0.16, which is held at 160x1, and 64x64 is enlarged to 160x160.
TEST_F(BatchOperations, thumbnailsFitThe160PixelSquareWithEverySideAtLeastOne)
{
    struct Case {
        int width, height, thumbWidth, thumbHeight;
    };
    const Case cases[] = {
        { 400, 300, 160, 120 },
        { 300, 400, 120, 160 },
        { 64, 64, 160, 160 },
        { 4000, 4, 160, 1 },
        { 4, 4000, 1, 160 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        const std::string path = folder / "pic.jpg";
        // Each case writes a solid-colour JPEG of the case's size with Qt, at the same path each
        // time, and reads it back before adding the thumbnail.
        QImage picture(c.width, c.height, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        ASSERT_TRUE(picture.save(QString::fromStdString(path), "JPEG"));
        CImiAutoRef<CImiImage> image = imagetests::OpenAndReadImage(path);
        ASSERT_TRUE(image);
        // AddExifThumbnail returns true when it added one. The second call on the same image
        // returns false and keeps the first thumbnail.
        ASSERT_TRUE(AddExifThumbnail(*image));
        ASSERT_TRUE(image->GetThumbnail());
        EXPECT_EQ(image->GetThumbnail()->GetWidth(), c.thumbWidth);
        EXPECT_EQ(image->GetThumbnail()->GetHeight(), c.thumbHeight);
        EXPECT_FALSE(AddExifThumbnail(*image)) << "an image with a thumbnail keeps it";
    }
}

// The text.jpg fixture cannot be read as an image. The row must report it as not read and leave
// its bytes as they were.
TEST_F(BatchOperations, anUnreadableFileIsReportedAsNotRead)
{
    const std::string path = folder / "text.jpg";
    fs::copy_file(testsupport::Fixture("text.jpg"), path);
    const std::string before = imagetests::ReadBytes(path);
    const BatchFileResult row = ProcessBatchFile(path, job(OpClearExif));
    EXPECT_FALSE(row.read);
    EXPECT_EQ(imagetests::ReadBytes(path), before);
}

// Refuses every rename: no rewritten image can take its original's place.
class RenameRefused : public CImiFileOps {
public:
    // Fails the way rename(2) does, returning -1 with errno set to EBUSY, so the caller sees an
    // ordinary system failure rather than an exception.
    int Rename(const char*, const char*) override
    {
        errno = EBUSY;
        return -1;
    }
};

// The test relies on file operations during the row going through `refused`. The rewrite is made
// but cannot take the original's place, so the row fails, the original keeps its bytes, no
// IMI-named file is left and the metadata still describes the file.
TEST_F(BatchOperations, aSaveThatCannotReplaceTheFileFailsTheRowAndChangesNothing)
{
    const auto paths = threeCopies();
    const std::string before = imagetests::ReadBytes(paths[0]);
    RenameRefused refused;
    CImiFileOpsOverride override(refused);
    const BatchFileResult row = ProcessBatchFile(paths[0], job(OpClearExif));
    EXPECT_TRUE(row.read);
    EXPECT_LT(row.result, 0);
    EXPECT_EQ(imagetests::ReadBytes(paths[0]), before);
    EXPECT_TRUE(testsupport::NamesStartingWith(folder.Path(), "IMI").empty());
    ASSERT_TRUE(row.metadata) << "the row shows the file as it still is";
}

// Throws from one file operation, as a failing allocation or a library
// would; every other operation is the system's.
class ThrowingFileOps : public CImiFileOps {
public:
    // Each value picks the one operation that throws. The other two fall through to the base
    // CImiFileOps behaviour.
    enum class Where { CreateExclusive, Write, Rename };
    explicit ThrowingFileOps(Where where)
        : where_(where)
    {
    }
    int CreateExclusive(const char* path, mode_t mode) override
    {
        throwIf(Where::CreateExclusive);
        return CImiFileOps::CreateExclusive(path, mode);
    }
    ssize_t Write(int fd, const void* data, std::size_t size) override
    {
        throwIf(Where::Write);
        return CImiFileOps::Write(fd, data, size);
    }
    int Rename(const char* from, const char* to) override
    {
        throwIf(Where::Rename);
        return CImiFileOps::Rename(from, to);
    }

private:
    // Throws only when the call's own kind matches the one chosen at construction, so a single
    // instance breaks exactly one step of a row.
    void throwIf(Where where) const
    {
        if (where == where_)
            throw std::runtime_error("injected failure");
    }
    Where where_;
};

// Each of the three throwing points is tried with a rewrite (OpClearExif) and an export
// (OpExportXml), six rows in all on the same copy. Every one must fail with a reason and leave the
// image's bytes unchanged.
TEST_F(BatchOperations, anExceptionWhileARowIsProcessedFailsThatRowAndLeavesTheFileAsItWas)
{
    const auto paths = threeCopies();
    const std::string before = imagetests::ReadBytes(paths[0]);
    for (const auto where : { ThrowingFileOps::Where::CreateExclusive, ThrowingFileOps::Where::Write,
             ThrowingFileOps::Where::Rename }) {
        for (const BatchOperation operation : { OpClearExif, OpExportXml }) {
            // Both values go into the trace as their integer values, since neither enum converts
            // to text by itself.
            SCOPED_TRACE(std::to_string(int(where)) + " " + std::to_string(int(operation)));
            ThrowingFileOps throwing(where);
            CImiFileOpsOverride override(throwing);
            const BatchFileResult row = ProcessBatchFile(paths[0], job(operation));
            EXPECT_TRUE(row.read);
            EXPECT_LT(row.result, 0);
            EXPECT_FALSE(row.reason.empty());
            // A fresh report for each row shows how the exception's reason reaches the log: in
            // parentheses after "Fail.".
            CBatchRunReport report;
            report.Begin(operation, 1);
            EXPECT_EQ(report.Row(paths[0], row), paths[0] + " ... Fail. (" + row.reason + ")\n");
            EXPECT_EQ(imagetests::ReadBytes(paths[0]), before);
            const auto left = testsupport::NamesStartingWith(folder.Path(), "IMI");
            EXPECT_TRUE(left.empty());
            // Any IMI-named leftovers are removed even though the check above fails, so one broken
            // case does not spill into the next.
            for (const auto& name : left)
                fs::remove(folder / name);
        }
    }
    // The next row runs as usual.
    runOver({ paths[1] }, job(OpClearExif));
}

// The check made before a file is replaced refuses both rewrites below. The row fails with
// E_IMI_WRITE_FAILED, its reason carries the check's finding, and the file keeps its bytes with no
// IMI-named file left.
TEST_F(BatchOperations, aRewriteTheCheckRefusesFailsTheRowAndItsLogLineSaysWhy)
{
    const struct {
        const char* fixture;
        BatchOperation operation;
        const char* reason;
    } cases[] = {
        { "exif_twice.jpg", OpClearExif, "the cleared EXIF is still in the rewritten file: Exif.GPSInfo.GPSAltitude" },
        { "strip_counts_as_artist.tif", OpWriteMetadata,
            "the picture data of the original cannot be located: the strip table of Exif.Image has no "
            "StripByteCounts" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        const std::string path = folder / c.fixture;
        fs::copy_file(testsupport::Fixture(c.fixture), path, fs::copy_options::overwrite_existing);
        const std::string before = imagetests::ReadBytes(path);
        BatchJob batch = job(c.operation);
        // Both cases carry the same one-tag edit buffer. The return of SetValueFromText is not
        // checked here.
        batch.editBuffer = CImiAutoRef<CImiMetadata>::Make();
        batch.editBuffer->SetValueFromText(CTagsRegistryServer::GetInstance()->FindTagId("/Exif/Image/Make"), "Fuzz");

        const BatchFileResult row = ProcessBatchFile(path, batch);

        EXPECT_EQ(row.result, E_IMI_WRITE_FAILED);
        EXPECT_NE(row.reason.find(c.reason), std::string::npos) << row.reason;
        CBatchRunReport report;
        report.Begin(c.operation, 1);
        // The log line quotes the full reason in parentheses after "Fail.".
        EXPECT_EQ(report.Row(path, row), path + " ... Fail. (" + row.reason + ")\n");
        EXPECT_TRUE(imagetests::ReadBytes(path) == before);
        EXPECT_TRUE(testsupport::NamesStartingWith(folder.Path(), "IMI").empty());
    }
}

// With the Trash choice on, each of the three rewrites leaves one entry in Trash/files. Running
// again with it off must add none, so the count stays at 3.
TEST_F(BatchOperations, theTrashChoiceKeepsThePreviousVersion)
{
    const auto paths = threeCopies();
    BatchJob clear = job(OpClearExif);
    clear.settings.MoveToRecycleBin = 1;
    runOver(paths, clear);
    EXPECT_EQ(testsupport::NamesStartingWith(data.Path() / "Trash/files", "").size(), 3u);
    clear.settings.MoveToRecycleBin = 0;
    runOver({ paths[0] }, clear);
    EXPECT_EQ(testsupport::NamesStartingWith(data.Path() / "Trash/files", "").size(), 3u);
}

// The row's metadata is the file as written after clearing IPTC: the IPTC caption is gone and the
// EXIF Artist is still there.
TEST_F(BatchOperations, theRowIsRefreshedWithWhatWasWritten)
{
    const auto paths = threeCopies();
    const BatchFileResult row = ProcessBatchFile(paths[0], job(OpClearIptc));
    ASSERT_TRUE(row.metadata);
    const TagId caption = CTagsRegistryServer::GetInstance()->FindTagId("/Iptc/Application/Caption");
    const TagId artist = CTagsRegistryServer::GetInstance()->FindTagId("/Exif/Image/Artist");
    EXPECT_FALSE(row.metadata->GetValue(caption));
    EXPECT_TRUE(row.metadata->GetValue(artist));
}

// --- The log of a run ---------------------------------------------------------

BatchFileResult rowResult(bool read, ImiResult result)
{
    // Builds a row with only `read` and `result` set, leaving every other field as
    // BatchFileResult's default. This is all the report checks below need.
    BatchFileResult row;
    row.read = read;
    row.result = result;
    return row;
}

// Begin gives the header line for writes and nothing for clears. Of the three rows, one is OK, one
// is failed and one is unread, and the unread row counts as unreadable, not failed, so RowsDone is
// 3 while RowsFailed and RowsUnreadable are each 1.
TEST(ABatchRunReport, writesOneLinePerRow)
{
    CBatchRunReport report;
    EXPECT_EQ(report.Begin(OpWriteMetadata, 3), "Updating ...\n");
    EXPECT_EQ(report.Begin(OpClearExif, 3), "");
    EXPECT_EQ(report.Row("/p/a.jpg", rowResult(true, 0)), "/p/a.jpg ... OK.\n");
    EXPECT_EQ(report.Row("/p/b.jpg", rowResult(true, E_IMI_WRITE_FAILED)), "/p/b.jpg ... Fail.\n");
    EXPECT_EQ(report.Row("/p/c.jpg", rowResult(false, 0)), "/p/c.jpg ... Fail. The file cannot be read.\n");
    EXPECT_EQ(report.RowsDone(), 3);
    EXPECT_EQ(report.RowsFailed(), 1);
    EXPECT_EQ(report.RowsUnreadable(), 1);
}

// The closing text depends on both the rows and the run's result. Only all-OK rows with result 0
// give the success text; an unread row, a cancel, no rows or an error code each give their own
// text, and error codes appear in hex.
TEST(ABatchRunReport, givesTheSuccessTextOnlyWhenEveryRowSucceeded)
{
    struct Case {
        const char* name;
        std::vector<BatchFileResult> rows;
        int rowCount;
        ImiResult runResult;
        std::string closing;
    };
    const BatchFileResult ok = rowResult(true, 0);
    // In the cancelled case, one row done out of a planned three gives "1 of the 3".
    const Case cases[] = {
        { "all rows", { ok, ok, ok }, 3, 0, "\nEXIF data has been cleared successfully.\n" },
        { "an unreadable row", { ok, rowResult(false, 0), ok }, 3, 0,
            "\n1 of the 3 selected files could not be read; the others were processed.\n" },
        { "stopped after one row", { ok }, 3, E_BATCH_CANCELLED,
            "\nThe run was stopped: 1 of the 3 selected files were processed.\n" },
        { "no row selected", {}, 0, 0, "\nNo files are selected.\n" },
        { "a failed save", { ok, rowResult(true, E_IMI_WRITE_FAILED) }, 3, E_IMI_WRITE_FAILED,
            "\nError(0x80040272): The run ended at a file that could not be processed.\n" },
        { "not supported", { rowResult(true, E_IMI_NOT_SUPPORTED) }, 2, E_IMI_NOT_SUPPORTED,
            "\nError(0x80040261): Feature is not supported.\n" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CBatchRunReport report;
        report.Begin(OpClearExif, c.rowCount);
        for (const BatchFileResult& row : c.rows)
            report.Row("/p/x.jpg", row);
        EXPECT_EQ(report.End(c.runResult, {}), c.closing);
    }
}

// End puts importPath into the bad-format text and exportPath into the file-in-use text. The same
// report is reused by calling Begin again. FailureText builds the same kind of text for a given
// path without a report.
TEST(ABatchRunReport, namesTheFileOfAFailedImportOrExport)
{
    CBatchRunReport report;
    BatchEndInfo info;
    info.importPath = "/d/caps.txt";
    info.exportPath = "/p/a.jpg.xls";
    report.Begin(OpImportCsv, 1);
    report.Row("/p/a.jpg", rowResult(true, E_IMI_BAD_FORMAT));
    EXPECT_EQ(report.End(E_IMI_BAD_FORMAT, info), "\nError(0x80040903): Invalid format file /d/caps.txt\n");
    report.Begin(OpExportExcel, 1);
    report.Row("/p/a.jpg", rowResult(true, E_IMI_FILE_IN_USE));
    EXPECT_EQ(report.End(E_IMI_FILE_IN_USE, info),
        "\nError(0x80040905): The program cannot access the file /p/a.jpg.xls. This file should be closed.\n");
    EXPECT_EQ(CBatchRunReport::FailureText(E_IMI_CANNOT_OPEN, "/x"), "Error(0x80040904): The file /x cannot be opened.");
}

// A completed export gives the long text naming where the results go, and singleFileTransfer
// shortens it to one line. For an import, each entry in notAvailableForEditing adds a sentence
// after the closing text, with no final newline.
TEST(ABatchRunReport, closesExportsAndImportsWithTheirTexts)
{
    CBatchRunReport report;
    report.Begin(OpExportCsv, 1);
    report.Row("/p/a.jpg", rowResult(true, 0));
    EXPECT_EQ(report.End(0, {}),
        "\nExport completed. The resulting files have the same names as\n"
        "the source images, but their extensions are different from those\n"
        "of the source images.\n"
        "The resulting XML files location in the source images directory.\n");
    BatchEndInfo single;
    single.singleFileTransfer = true;
    EXPECT_EQ(report.End(0, single), "\nExport completed.\n");

    single.notAvailableForEditing = { "/Exif/Image/Bogus, 1" };
    report.Begin(OpImportCsv, 1);
    report.Row("/p/a.jpg", rowResult(true, 0));
    EXPECT_EQ(report.End(0, single),
        "\nImport completed.\n\nThe tag /Exif/Image/Bogus, 1 is not available for editing");
}

} // namespace

namespace {

// A spreadsheet row that fails names the workbook and the driver's reason,
// as the command line does.
TEST_F(BatchOperations, aSpreadsheetRowThatFailsNamesTheWorkbookAndWhy)
{
    // A spreadsheet row that fails has its log reason formed as the workbook path, a colon, and
    // the driver's cause. The image keeps its bytes and no .xls file is left beside it.
    const auto paths = threeCopies();
    // A value longer than a worksheet's cell holds.
    RunShell("exiv2 -M'set Exif.Image.Artist Ascii " + std::string(40000, 'x') + "' '" + paths[0] + "' 2>&1");
    // Plain text under an .xls name stands for a file that exists but is not a workbook.
    const std::string text = WriteText(folder, "notes.xls", "text, not a workbook");
    // importPath is set to the workbook in every case, including the export, where the workbook
    // expected is the image path plus ".xls". The first image's 40000-character Artist exceeds the
    // 32767-character cell limit the export case expects in its reason.
    const struct {
        BatchOperation operation;
        std::string image;
        std::string workbook;
        std::string cause;
    } cases[] = {
        { OpExportExcel, paths[0], paths[0] + ".xls",
            "String data, right truncated: a cell holds at most 32767 characters." },
        { OpImportExcel, paths[1], text, "External table is not in the expected format." },
        { OpImportExcel, paths[1], folder / "missing.xls", "The workbook does not exist." },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.workbook);
        BatchJob batch = job(c.operation);
        batch.importPath = c.workbook;
        const std::string before = imagetests::ReadBytes(c.image);

        const BatchFileResult row = ProcessBatchFile(c.image, batch);

        EXPECT_TRUE(ImiFailed(row.result));
        CBatchRunReport report;
        report.Begin(c.operation, 1);
        EXPECT_EQ(report.Row(c.image, row), c.image + " ... Fail. (" + c.workbook + ": " + c.cause + ")\n");
        EXPECT_EQ(imagetests::ReadBytes(c.image), before);
        // The check covers all cases, including the export that failed, so a partly written
        // workbook beside the image would fail the test.
        EXPECT_FALSE(fs::exists(c.image + ".xls"));
    }
}

} // namespace
