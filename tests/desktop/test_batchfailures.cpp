// Batch failures say why: the console texts stay as they are, and one line
// on standard error names the file and the cause. Nothing is rewritten that
// a failure or an edit without change concerns.

#include "desktop/run.h"
#include "metadata/files/imienginelog.h"
#include "metadata/files/imiimageengine.h"
#include "tests/desktop/textfiles.h"
#include "tests/metadata/files/odbctestsupport.h"
#include "tests/support/appendonlyfolder.h"
#include "tests/support/countingfileops.h"
#include "tests/support/tooloutput.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const std::string success = "Operation has been compliting successfully";

std::string copyFixture(const TempFolder& folder, const std::string& name, const std::string& as = {})
{
    const std::string target = folder / (as.empty() ? name : as);
    fs::copy_file(std::string(TAGSMITH_FIXTURES) + "/" + name, target, fs::copy_options::overwrite_existing);
    return target;
}

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// A Trash and settings of the test's own; the run's result and what it wrote
// to standard error.
struct BatchScene {
    TempFolder data;
    TempFolder config;
    TempFolder pics;
    ScopedEnv dataHome { "XDG_DATA_HOME", data.Path().string() };
    ScopedEnv configHome { "XDG_CONFIG_HOME", config.Path().string() };
    std::string errors;

    std::string Run(const std::vector<std::string>& arguments)
    {
        testing::internal::CaptureStderr();
        const std::string text = Dispatch(arguments).text;
        errors = testing::internal::GetCapturedStderr();
        return text;
    }
    bool TrashIsEmpty() const
    {
        const fs::path files = data.Path() / "Trash/files";
        return !fs::exists(files) || fs::is_empty(files);
    }
    bool NoTempFile() const { return testsupport::NamesStartingWith(pics.Path(), "IMI").empty(); }
};

//! Makes the engine's write lose the EXIF key, as a faulty engine would.
ZAVEzi::detail::EngineWriteHookOverride DroppingKey(const char* key)
{
    return ZAVEzi::detail::EngineWriteHookOverride([key](Exiv2::Image& engine) {
        auto& exif = engine.exifData();
        if (auto it = exif.findKey(Exiv2::ExifKey(key)); it != exif.end())
            exif.erase(it);
    });
}

} // namespace

TEST(ABatchEdit, refusesAReadOnlyTagBeforeWritingAnything)
{
    BatchScene scene;
    const std::string image = copyFixture(scene.pics, "exif.jpg", "c.jpg");
    const std::string before = ReadWholeFile(image);

    EXPECT_EQ(scene.Run({ image, "Exif/Image/SamplesPerPixel", "3" }), "Unable to set value 3");

    EXPECT_EQ(ReadWholeFile(image), before);
    EXPECT_TRUE(scene.TrashIsEmpty());
    EXPECT_TRUE(scene.NoTempFile());
    EXPECT_TRUE(contains(scene.errors, image)) << scene.errors;
    EXPECT_TRUE(contains(scene.errors, "/Exif/Image/SamplesPerPixel")) << scene.errors;
    EXPECT_TRUE(contains(scene.errors, "read-only")) << scene.errors;
    EXPECT_EQ(std::count(scene.errors.begin(), scene.errors.end(), '\n'), 1) << scene.errors;
}

TEST(ABatchEdit, rewritesNothingWhenNoValueChanges)
{
    BatchScene scene;
    const std::string image = copyFixture(scene.pics, "exif.jpg", "c.jpg");
    const std::string before = ReadWholeFile(image);
    ASSERT_EQ(testsupport::ToolOutput("exiv2 -q -Pv -K Exif.Image.Artist '" + image + "'"), "Jane Doe\n");

    EXPECT_EQ(scene.Run({ image, "Exif/Image/Artist", "Jane Doe" }), success);

    EXPECT_EQ(ReadWholeFile(image), before);
    EXPECT_TRUE(scene.TrashIsEmpty()) << "no previous version, as nothing was replaced";
    EXPECT_TRUE(scene.errors.empty()) << scene.errors;
}

TEST(ABatchEdit, isRefusedWhenTheWriteWouldDropAMakerNoteKey)
{
    BatchScene scene;
    const std::string image = copyFixture(scene.pics, "olympus.jpg");
    const std::string before = ReadWholeFile(image);
    const ZAVEzi::detail::EngineWriteHookOverride dropQuality = DroppingKey("Exif.Olympus.Quality");

    EXPECT_EQ(scene.Run({ image, "Exif/Image/Artist", "Someone" }), "Unable to save file " + image);

    EXPECT_EQ(ReadWholeFile(image), before);
    EXPECT_TRUE(scene.TrashIsEmpty());
    EXPECT_TRUE(scene.NoTempFile());
    EXPECT_TRUE(contains(scene.errors, image)) << scene.errors;
    EXPECT_TRUE(contains(scene.errors, "Exif.Olympus.Quality")) << scene.errors;
}

// Damaged and hostile files: each run ends done, or refused with the image
// byte-identical, no temporary file, no Trash entry and one line naming the
// file and the reason on standard error.
TEST(ABatchRun, onADamagedOrHostileFileEndsDoneOrRefused)
{
    const std::string longText(70000, 'a');
    enum End { Done, ValueRefused, SaveRefused };
    const struct {
        const char* fixture;
        std::vector<std::string> arguments;
        End end;
        const char* reason; // a part of the standard error line
    } cases[] = {
        { "exif.jpg", { "Exif/Image/Artist", longText }, ValueRefused,
            "/Exif/Image/Artist: a value of 70000 bytes does not fit" },
        { "artist_rational.jpg", { "Exif/Image/Artist", "Fuzz" }, Done, "" },
        { "exif_twice.jpg", { "ClearExif" }, SaveRefused, "the cleared EXIF is still in the rewritten file" },
        { "strip_counts_as_artist.tif", { "Exif/Image/Artist", "Fuzz" }, SaveRefused,
            "the strip table of Exif.Image has no StripByteCounts" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        BatchScene scene;
        const std::string image = copyFixture(scene.pics, c.fixture);
        const std::string before = ReadWholeFile(image);
        std::vector<std::string> arguments { image };
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());

        const std::string text = scene.Run(arguments);

        EXPECT_TRUE(scene.NoTempFile());
        if (c.end == Done) {
            EXPECT_EQ(text, success);
            EXPECT_EQ(testsupport::ToolOutput("exiv2 -q -Pv -K Exif.Image.Artist '" + image + "'"), "Fuzz\n");
            continue;
        }
        EXPECT_EQ(text,
            c.end == SaveRefused ? "Unable to save file " + image : "Unable to set value " + c.arguments.back());
        EXPECT_EQ(ReadWholeFile(image), before);
        EXPECT_TRUE(scene.TrashIsEmpty());
        EXPECT_TRUE(contains(scene.errors, image)) << scene.errors;
        EXPECT_TRUE(contains(scene.errors, c.reason)) << scene.errors;
    }
}

TEST(ABatchImport, ofAFullExportWithReadOnlyTagsSucceeds)
{
    BatchScene scene;
    const struct {
        const char* fixture;
        const char* readOnlyTag;
        const char* artist;
    } cases[] = { { "olympus.jpg", "/Exif/MakerNote/Offset", "Olympus Artist\n" },
        { "tagged.tif", "/Exif/Image/SamplesPerPixel", "Tiff Artist\n" } };
    for (const auto& c : cases) {
        const std::string image = copyFixture(scene.pics, c.fixture);
        for (const std::string form : { "CSV", "XML" }) {
            SCOPED_TRACE(std::string(c.fixture) + " " + form);
            ASSERT_EQ(scene.Run({ image, "Export" + form }), success);
            const std::string exported = image + (form == "CSV" ? ".txt" : ".xml");
            EXPECT_TRUE(contains(ReadWholeFile(exported), c.readOnlyTag))
                << "the export holds a read-only tag";
            EXPECT_EQ(scene.Run({ image, "Import" + form, exported }), success);
            EXPECT_TRUE(scene.errors.empty()) << scene.errors;
            EXPECT_EQ(testsupport::ToolOutput("exiv2 -q -Pv -K Exif.Image.Artist '" + image + "'"), c.artist);
            fs::remove(exported);
        }
    }
    EXPECT_EQ(testsupport::ToolOutput(
                  "exiv2 -q -Pv -K Exif.Olympus.Quality '" + (scene.pics / "olympus.jpg") + "'"),
        "2\n");
    EXPECT_TRUE(scene.NoTempFile());
}

// Only the tags a kind of file takes from its own picture or cannot hold
// are passed over: a scan's XResolution, which a TIFF would keep as its
// picture has it, goes into a JPEG, and a write that loses it still refuses
// the file, naming that key alone.
TEST(ABatchImport, fromAnotherKindOfFileIsRefusedWhenTheWriteLosesAValueTheImageCouldHold)
{
    BatchScene scene;
    const std::string scan = copyFixture(scene.pics, "scan.tif");
    ASSERT_EQ(scene.Run({ scan, "ExportCSV" }), success);
    const std::string image = copyFixture(scene.pics, "exif.jpg");
    const std::string before = ReadWholeFile(image);
    const ZAVEzi::detail::EngineWriteHookOverride dropResolution = DroppingKey("Exif.Image.XResolution");

    EXPECT_EQ(scene.Run({ image, "ImportCSV", scan + ".txt" }), "Unable to save file " + image);

    EXPECT_EQ(ReadWholeFile(image), before);
    EXPECT_TRUE(scene.TrashIsEmpty());
    EXPECT_TRUE(scene.NoTempFile());
    EXPECT_TRUE(contains(scene.errors,
        image
            + ": the file could not be replaced, it is unchanged (the rewritten file does not hold the "
              "values set: Exif.Image.XResolution (not written))"))
        << scene.errors;
}

// The check before replacing holds every tag that says how a picture of a
// TIFF-based file is stored to its value: an edit of one, or an import whose
// write would change one behind its back, leaves the image byte-identical
// and names the tag. (An edit of a tag the writer keeps from the picture is
// refused the same way, since it does not read back as set.)
TEST(ABatchRun, isRefusedWhenTheWriteWouldDescribeAPictureOfTheFileOtherwise)
{
    BatchScene scene;
    const std::string form = scene.pics / "artist.txt";
    std::ofstream(form, std::ios::binary) << "\"/Exif/Image/Artist\", \"Ann\"\r\n";
    const struct {
        const char* fixture;
        std::vector<std::string> arguments; // after the image
        const char* key; // the engine's datum made to change, by the hook
        const char* named;
    } cases[] = {
        // IFD0 holds a reduced picture; the main one is a sub-image's.
        { "subifd_main.tif", { "Exif/Image/ImageWidth", "40" }, nullptr, "Exif.Image.ImageWidth" },
        { "raw.dng", { "Exif/Image/RowsPerStrip", "3" }, nullptr, "Exif.Image.RowsPerStrip" },
        { "raw.orf", { "Exif/Image/ImageLength", "6" }, nullptr, "Exif.Image.ImageLength" },
        { "raw.dng", { "ImportCSV", form }, "Exif.Image.ImageLength", "Exif.Image.ImageLength" },
        { "raw.nef", { "ImportCSV", form }, "Exif.Image.BitsPerSample", "Exif.Image.BitsPerSample" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.fixture) + " " + c.arguments.front());
        const std::string image = copyFixture(scene.pics, c.fixture);
        const std::string before = ReadWholeFile(image);
        const ZAVEzi::detail::EngineWriteHookOverride change([&](Exiv2::Image& engine) {
            auto& exif = engine.exifData();
            if (auto it = c.key ? exif.findKey(Exiv2::ExifKey(c.key)) : exif.end(); it != exif.end())
                it->setValue(std::to_string(it->toLong() + 1));
        });
        std::vector<std::string> arguments = { image };
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());

        EXPECT_EQ(scene.Run(arguments), "Unable to save file " + image);

        EXPECT_EQ(ReadWholeFile(image), before);
        EXPECT_TRUE(scene.NoTempFile());
        EXPECT_TRUE(contains(scene.errors,
            image
                + ": the file could not be replaced, it is unchanged (the rewritten file would describe its "
                  "pictures otherwise: "
                + c.named + ")"))
            << scene.errors;
    }
}

// A maker-note value beyond what a maker note holds is refused before the
// engine writes: the reason is given, the image stays byte-identical and no
// temporary file is left, into a TIFF (no segment limit) as into a JPEG.
TEST(ABatchImport, refusesAMakerNoteValueBeyondWhatAMakerNoteHolds)
{
    BatchScene scene;
    const std::string csv = scene.pics / "makernote.txt";
    std::ofstream(csv, std::ios::binary) << "\"/Exif/CanonMN/OwnerName\", \"" << std::string(2'000'000, 'o') << "\"\r\n";
    for (const char* fixture : { "tagged.tif", "exif.jpg" }) {
        SCOPED_TRACE(fixture);
        const std::string image = copyFixture(scene.pics, fixture);
        const std::string before = ReadWholeFile(image);
        const std::string text = scene.Run({ image, "ImportCSV", csv });
        EXPECT_TRUE(contains(text, "/Exif/CanonMN/OwnerName: a value of 2000000 bytes does not fit")) << text;
        EXPECT_EQ(ReadWholeFile(image), before);
        EXPECT_TRUE(scene.NoTempFile());
    }
}

TEST(AFolderRun, namesTheFileThatIsNoImageOnStandardError)
{
    BatchScene scene;
    fs::copy_file(std::string(TAGSMITH_FIXTURES) + "/text.jpg", scene.pics / "x.jpg");

    EXPECT_EQ(scene.Run({ scene.pics.Path().string(), "ClearExif" }), "Error");

    EXPECT_TRUE(contains(scene.errors, scene.pics / "x.jpg")) << scene.errors;
    EXPECT_EQ(std::count(scene.errors.begin(), scene.errors.end(), '\n'), 1) << scene.errors;
}

TEST(TheEngineLog, namesTheFileBeingProcessedOnEachLine)
{
    std::vector<std::string> lines;
    ZAVEzi::InstallEngineLogHandler([&](const std::string& line) { lines.push_back(line); });
    {
        const ZAVEzi::CImiEngineLogFile file("/pics/b.jpg");
        Exiv2::LogMsg(Exiv2::LogMsg::warn).os()
            << "Directory Casio2 has an unexpected next pointer; ignored.\n";
        Exiv2::LogMsg(Exiv2::LogMsg::error).os() << "Offset out of range\n";
        Exiv2::LogMsg(Exiv2::LogMsg::info).os() << "not shown\n";
    }
    Exiv2::LogMsg(Exiv2::LogMsg::warn).os() << "outside any file";
    ZAVEzi::InstallEngineLogHandler();

    EXPECT_EQ(lines,
        (std::vector<std::string> {
            "/pics/b.jpg: Warning: Directory Casio2 has an unexpected next pointer; ignored.",
            "/pics/b.jpg: Error: Offset out of range", "Warning: outside any file" }));
}

TEST(AFolderRun, putsItsImagesInPlaceAsOneGroupAndTheFirstFailureEndsIt)
{
    struct Case {
        const char* what;
        //! The file that fails ("" none), and whether it is no image at all.
        std::string failing;
        bool damaged;
        std::string result;
    };
    const Case cases[] = {
        { "all succeed", "", false, success },
        { "the third rename refused", "c.jpg", false, "Unable to save file" },
        { "the fourth file no image", "d.jpg", true, "Error" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BatchScene scene;
        std::vector<std::string> images;
        for (const char* name : { "a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg" })
            images.push_back(copyFixture(scene.pics, c.damaged && c.failing == name ? "text.jpg" : "exif.jpg", name));
        std::vector<std::vector<std::uint8_t>> before;
        for (const std::string& image : images)
            before.push_back(testsupport::ReadFile(image));
        testsupport::CountingFileOps counting;
        if (!c.damaged && !c.failing.empty())
            counting.busyTarget = scene.pics / c.failing;
        std::string text;
        {
            const ZAVEzi::CImiFileOpsOverride override(counting);
            text = scene.Run({ scene.pics.Path().string(), "ClearExif" });
        }
        EXPECT_EQ(text.rfind(c.result, 0), 0u) << text;
        bool reached = false;
        for (std::size_t i = 0; i < images.size(); ++i) {
            reached = reached || (!c.failing.empty() && fs::path(images[i]).filename() == c.failing);
            EXPECT_EQ(testsupport::ReadFile(images[i]) == before[i], reached) << images[i];
        }
        EXPECT_TRUE(scene.NoTempFile());
        if (c.failing.empty()) {
            EXPECT_EQ(counting.fileFlushes, 5);
            EXPECT_EQ(counting.folderFlushes, 3) << "the image folder and the Trash's two, once for the group";
        } else {
            EXPECT_TRUE(contains(scene.errors, scene.pics / c.failing)) << scene.errors;
        }
    }
}

// The workbook is written once, at the commit. When that write fails the
// export fails and the workbook stays as it was: nothing writes it again
// behind the failure (switching auto-commit back on would commit it).
TEST(AnExcelExport, whoseWriteFailsKeepsThePreviousWorkbookAndTriesOnce)
{
    BatchScene scene;
    odbctest::ConfigureOdbc();
    const std::string image = copyFixture(scene.pics, "exif.jpg", "a.jpg");
    const std::string workbook = WriteText(scene.pics, "a.jpg.xls", "old");
    testsupport::CountingFileOps counting;
    counting.busyTarget = workbook;
    counting.busyOnce = true; // a second write would go through
    std::string text;
    {
        const ZAVEzi::CImiFileOpsOverride override(counting);
        text = scene.Run({ image, "ExportExcel" });
    }
    EXPECT_EQ(text, "Unable to save file " + workbook);
    EXPECT_EQ(counting.renamesOntoTarget, 1) << "one write";
    EXPECT_EQ(ReadWholeFile(workbook), "old");
    EXPECT_TRUE(scene.NoTempFile());
    EXPECT_TRUE(contains(scene.errors, "tagsmith: " + workbook + ": ")) << scene.errors;
}

TEST(AFolderRun, thatCannotRemoveAFileItLeavesNamesItAndDoesNotSucceed)
{
    BatchScene scene;
    // An export over an existing one: the previous export, swapped out, is
    // removed while the run goes on, and here cannot be.
    copyFixture(scene.pics, "exif.jpg", "a.jpg");
    WriteText(scene.pics, "a.jpg.xml", "old");
    testsupport::AppendOnlyFolder<> ops;
    std::string text;
    {
        const ZAVEzi::CImiFileOpsOverride override(ops);
        text = scene.Run({ scene.pics.Path().string(), "ExportXML" });
    }
    EXPECT_NE(text, success);
    const std::vector<std::string> left = testsupport::NamesStartingWith(scene.pics.Path(), "IMI");
    ASSERT_EQ(left.size(), 1u);
    EXPECT_TRUE(contains(text, scene.pics / left.front())) << text;
    EXPECT_TRUE(contains(scene.errors,
        scene.pics / left.front() + ": the temporary file cannot be removed: " + strerrordesc_np(EPERM) + "\n"))
        << scene.errors;
    EXPECT_EQ(ReadWholeFile(scene.pics / left.front()), "old");
    EXPECT_NE(ReadWholeFile(scene.pics / "a.jpg.xml"), "old");
}

namespace {

//! File operations that end the process with a signal right after the n-th
//! rename succeeded.
class SignalAfterRename : public ZAVEzi::CImiFileOps {
public:
    SignalAfterRename(int n, int signal) : n_(n), signal_(signal) {}
    int Rename(const char* from, const char* to) override
    {
        const int renamed = CImiFileOps::Rename(from, to);
        if (renamed == 0 && ++renames_ == n_)
            ::raise(signal_);
        return renamed;
    }

private:
    int n_;
    int signal_;
    int renames_ = 0;
};

} // namespace

TEST(AFolderRun, endedByASignalRightAfterARenameKeepsThatImagesPreviousVersionInTheTrash)
{
    const char* names[] = { "a.jpg", "b.jpg", "c.jpg" };
    for (const int signal : { SIGTERM, SIGINT }) {
        for (int k = 1; k <= 3; ++k) {
            SCOPED_TRACE(std::string(strsignal(signal)) + " after rename " + std::to_string(k));
            BatchScene scene;
            for (const char* name : names)
                copyFixture(scene.pics, "exif.jpg", name);
            const std::string original = ReadWholeFile(scene.pics / "a.jpg");
            const pid_t child = ::fork();
            if (child == 0) {
                SignalAfterRename ops(k, signal);
                const ZAVEzi::CImiFileOpsOverride override(ops);
                Dispatch({ scene.pics.Path().string(), "Exif/Image/Artist", "Ann" });
                ::_exit(0);
            }
            int status = 0;
            ::waitpid(child, &status, 0);
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
            // The k-th image renamed is new, and its previous version is in the Trash.
            const std::string renamed = scene.pics / names[k - 1];
            EXPECT_NE(ReadWholeFile(renamed), original);
            const fs::path trashed = scene.data.Path() / "Trash/files" / names[k - 1];
            EXPECT_TRUE(fs::exists(trashed)) << "the previous version is nowhere";
            EXPECT_TRUE(fs::exists(scene.data.Path() / "Trash/info" / (std::string(names[k - 1]) + ".trashinfo")));
            if (fs::exists(trashed)) {
                EXPECT_EQ(ReadWholeFile(trashed), original);
            }
            EXPECT_TRUE(scene.NoTempFile());
        }
    }
}

namespace {

//! File operations that remove a file or folder when the run makes its first
//! file (the temporary file of the first export).
class RemoveAtFirstFile : public ZAVEzi::CImiFileOps {
public:
    explicit RemoveAtFirstFile(fs::path victim) : victim_(std::move(victim)) {}
    int CreateExclusive(const char* path, mode_t mode) override
    {
        if (!victim_.empty())
            fs::remove_all(std::exchange(victim_, {}));
        return CImiFileOps::CreateExclusive(path, mode);
    }

private:
    fs::path victim_;
};

} // namespace

// An image or folder gone between the start of a run and its turn (removed
// while the images before it are done) fails the run as any other failure:
// the console text, and one line naming it and the cause on standard error.
TEST(ABatchRun, namesAPathGoneBeforeItsTurnAndTheCauseOnStandardError)
{
    const std::string missing = strerrordesc_np(ENOENT);
    const struct {
        const char* what;
        bool script; // the two lines a.jpg ExportXML, <named> ExportXML; else a folder run
        const char* named; // in the scene's folder
        const char* removed; // when the run makes its first file ("" nothing)
        const char* text;
        std::string cause;
    } cases[] = {
        { "a folder's image", false, "", "b.jpg", "Error", "cannot open the image: " + missing },
        { "a script's image", true, "b.jpg", "b.jpg", "Unable to find path", "cannot find it: " + missing },
        { "a script's folder", true, "later", "later", "Unable to find path", "cannot find it: " + missing },
        { "a script's file that is no image", true, "b.gif", "", "Unable to open file",
            "cannot open it: its name has no supported image ending" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BatchScene scene;
        TempFolder work;
        copyFixture(scene.pics, "exif.jpg", "a.jpg");
        copyFixture(scene.pics, "exif.jpg", "b.jpg");
        copyFixture(scene.pics, "exif.jpg", "b.gif");
        fs::create_directory(scene.pics / "later");
        copyFixture(scene.pics, "exif.jpg", "later/c.jpg");
        const std::string named = scene.pics / c.named;
        const std::string script = WriteText(work, "run.txt",
            "\"" + (scene.pics / "a.jpg") + "\" ExportXML\n\"" + named + "\" ExportXML\n");
        RemoveAtFirstFile ops(*c.removed ? scene.pics / c.removed : "");
        std::string text;
        {
            const ZAVEzi::CImiFileOpsOverride override(ops);
            text = scene.Run(c.script ? std::vector { script }
                                      : std::vector<std::string> { scene.pics.Path().string(), "ExportXML" });
        }
        const std::string failed = c.script ? named : scene.pics / c.removed;
        EXPECT_EQ(text, c.script ? c.text + (" " + named) : c.text);
        EXPECT_EQ(scene.errors, "tagsmith: " + failed + ": " + c.cause + "\n");
        EXPECT_TRUE(fs::exists(scene.pics / "a.jpg.xml")) << "the image before it is done";
    }
}
