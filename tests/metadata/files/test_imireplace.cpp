/*
 * Exercises the image replace. A save writes the new bytes into an IMI-prefixed temporary file
 * beside the image, and that file is checked and flushed. The previous version is then linked into
 * a Trash with its .trashinfo record, and only then is the temporary file renamed over the image,
 * with the folders flushed afterwards. Each scene is a temporary folder with XDG_DATA_HOME
 * pointing inside it, so the Trash is data/Trash there. Subclasses of CImiFileOps, installed with
 * CImiFileOpsOverride, fail, count, record or hook chosen calls. CImiWriteRun and CImiReplaceGroup
 * defer folder flushes to the end of a run or group, and forked children check that a signal at
 * any step leaves every image old or new.
 */
#include "metadata/files/imireplace.h"

#include "metadata/files/imistreamfileio.h"
#include "platform/cleanup/imitempcleanup.h"
#include "platform/fileops/imifileops.h"
#include "platform/fileops/imiwriterun.h"
#include "support/appendonlyfolder.h"
#include "support/countingfileops.h"
#include "support/scopedenv.h"
#include "support/tempfolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <thread>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <csignal>
#include <unistd.h>

using namespace ZAVEzi;
using testsupport::ReadFile;
using testsupport::ScopedEnv;
using testsupport::TempFolder;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

//! A save that writes the given bytes the way the image save does.
ImiSaveToFile SaveBytes(Bytes bytes)
{
    // The lambda owns the bytes by move, so the save can outlive the caller's vector. Each call
    // opens a stream on the given path for writing, writes every byte, then commits, stopping at
    // the first step that fails and returning that result.
    return [bytes = std::move(bytes)](const std::string& path) {
        CImiStreamFileIo io(path);
        ImiResult result = io.Open(IMI_IO_WRITE);
        if (ImiSucceeded(result))
            result = io.WriteBytes(bytes.data(), bytes.size());
        if (ImiSucceeded(result))
            result = io.Commit(false); // the replace flushes it
        return result;
    };
}

//! A folder with a copy of a fixture image and a Trash of its own.
struct ReplaceScene {
    TempFolder folder;
    // Members initialize in declaration order, so folder exists before its path is used here. For
    // the scene's lifetime the Trash the replace finds is data/Trash inside the temporary folder,
    // which Trash() returns.
    ScopedEnv dataHome{"XDG_DATA_HOME", (folder.Path() / "data").string()};
    std::string image = folder / "photo.jpg";
    // The rewrite keeps every key of the original (the check before replacing
    // refuses one that loses any).
    Bytes original = ReadFile(testsupport::Fixture("plain.jpg"));
    // The exif fixture stands as the new content. It is what every successful replace is expected
    // to leave in the image.
    Bytes rewritten = ReadFile(testsupport::Fixture("exif.jpg"));

    // Runs after every member initializer, so image and original are already set when the starting
    // copy is written.
    ReplaceScene() { testsupport::WriteFile(image, original); }

    fs::path Trash() const { return folder.Path() / "data/Trash"; }
    // Lists the names in a folder that start with "IMI", the prefix the temporary files carry (see
    // runsInTwoHalvesAroundTheCallersRelease). Most tests expect the list to be empty once a
    // replace returns, whatever its outcome.
    std::vector<std::string> TempFiles(const fs::path& where) const
    {
        return testsupport::NamesStartingWith(where, "IMI");
    }
};

// Reads the whole file as text, used for the .trashinfo record.
std::string ReadText(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

//! File operations with one that fails.
class FailingRename : public CImiFileOps {
public:
    // Every rename fails with EBUSY, so the temporary file can never take the image's place.
    int Rename(const char*, const char*) override
    {
        errno = EBUSY;
        return -1;
    }
};

// Stands for a folder where nothing can be made: every exclusive create fails with EACCES.
class FailingCreate : public CImiFileOps {
public:
    int CreateExclusive(const char*, mode_t) override
    {
        errno = EACCES;
        return -1;
    }
};

//! File operations of a user who is not root: the file cannot be given away,
//! but its group can be changed.
class OwnerChangeRefused : public CImiFileOps {
public:
    // An owner of -1 leaves the owner unchanged in fchown. So a call that only sets the group
    // reaches the real operation, while any change of owner fails with EPERM, as for a non-root
    // user.
    int Fchown(int fd, uid_t owner, gid_t group) override
    {
        if (owner != static_cast<uid_t>(-1)) {
            errno = EPERM;
            return -1;
        }
        return CImiFileOps::Fchown(fd, owner, group);
    }
};

//! File operations that find a symbolic link to another file put in place of
//! the temporary file just before the save opens it (another user of a shared
//! folder).
class TempFileSwappedForALink : public CImiFileOps {
public:
    explicit TempFileSwappedForALink(std::string victim) : victim_(std::move(victim)) {}
    // On the first creating open of an IMI-named file, the file is removed and a symlink to victim
    // is put at its path before the real open runs. swapped_ limits this to one swap.
    int Open(const char* path, int flags, mode_t mode) override
    {
        if ((flags & O_CREAT) && std::string_view(fs::path(path).filename().string()).substr(0, 3) == "IMI"
            && !swapped_) {
            swapped_ = true;
            fs::remove(path);
            fs::create_symlink(victim_, path);
        }
        return CImiFileOps::Open(path, flags, mode);
    }

private:
    std::string victim_;
    bool swapped_ = false;
};

} // namespace

// The image is given mode 0640 first, so the test can tell that the new file takes the previous
// one's permissions and not a default.
TEST(ReplacingAnImage, putsTheSavedFileInPlaceAndThePreviousOneInTheTrash)
{
    ReplaceScene scene;
    ASSERT_EQ(chmod(scene.image.c_str(), 0640), 0);
    bool released = false;
    // The third member is the release callback and the fourth chooses the Trash. released proves
    // the callback ran during a successful replace.
    const CImiReplaceOutcome outcome =
        ReplaceImage({scene.image, SaveBytes(scene.rewritten), [&] { released = true; }, true});

    EXPECT_EQ(outcome.result, S_IMI_OK);
    EXPECT_EQ(outcome.stage, ImiReplaceStage::Done);
    EXPECT_TRUE(outcome.message.empty());
    EXPECT_TRUE(released);
    EXPECT_EQ(ReadFile(scene.image), scene.rewritten);
    EXPECT_EQ(fs::status(scene.image).permissions(), fs::perms(0640));
    EXPECT_TRUE(scene.TempFiles(scene.folder.Path()).empty());

    EXPECT_EQ(ReadFile((scene.Trash() / "files/photo.jpg").string()), scene.original);
    const std::string info = ReadText(scene.Trash() / "info/photo.jpg.trashinfo");
    // rfind with position 0 only matches at the start, so this checks that the record begins with
    // the header, the image's absolute path and a DeletionDate key. The date itself is not
    // compared.
    EXPECT_EQ(info.rfind("[Trash Info]\nPath=" + scene.image + "\nDeletionDate=", 0), 0u) << info;
}

TEST(ReplacingAnImage, withoutTheTrashChoiceLeavesNoPreviousVersion)
{
    ReplaceScene scene;
    // With the Trash choice off, the Trash folder is never made at all, not just left empty.
    EXPECT_EQ(ReplaceImageForBatchOperation({scene.image, SaveBytes(scene.rewritten), {}, false}).result, S_IMI_OK);
    EXPECT_EQ(ReadFile(scene.image), scene.rewritten);
    EXPECT_FALSE(fs::exists(scene.Trash()));
    EXPECT_TRUE(scene.TempFiles(scene.folder.Path()).empty());
}

// The link sits in a folder of its own. The checks show the temporary file is made beside the
// target, not beside the link, and that the link itself is left pointing at the image.
TEST(ReplacingAnImage, replacesTheTargetOfASymbolicLinkAndKeepsTheLink)
{
    ReplaceScene scene;
    fs::create_directory(scene.folder.Path() / "links");
    const fs::path link = scene.folder.Path() / "links/link.jpg";
    fs::create_symlink(scene.image, link);

    // The shell-extension entry returns a bare ImiResult rather than an outcome.
    EXPECT_EQ(ReplaceImageForShellExtension({link.string(), SaveBytes(scene.rewritten), {}, true}), S_IMI_OK);

    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), fs::path(scene.image));
    EXPECT_EQ(ReadFile(scene.image), scene.rewritten);
    EXPECT_TRUE(scene.TempFiles(scene.folder.Path()).empty());
    EXPECT_TRUE(scene.TempFiles(link.parent_path()).empty());
    EXPECT_EQ(ReadFile((scene.Trash() / "files/photo.jpg").string()), scene.original);
}

TEST(ReplacingAnImage, keepsTheOriginalWhenTheRenameFails)
{
    ReplaceScene scene;
    FailingRename busy;
    // The override lasts until the end of the test, so every file operation of the replace goes
    // through FailingRename.
    CImiFileOpsOverride override(busy);
    std::string report;
    const ImiResult result
        = ReplaceImageForBatchCommand({ scene.image, SaveBytes(scene.rewritten), {}, false }, report);

    // The errno set by the failing rename becomes the result through ImiResultFromErrno, and the
    // batch command writes a report naming the image.
    EXPECT_EQ(result, ImiResultFromErrno(EBUSY));
    EXPECT_NE(report.find(scene.image), std::string::npos) << "the command line reports the failure";
    EXPECT_EQ(ReadFile(scene.image), scene.original);
    EXPECT_TRUE(scene.TempFiles(scene.folder.Path()).empty());
    // fs::is_empty needs the folders to exist, so the Trash steps ran before the rename failed.
    // Their entries were then taken back out, leaving only the original in place.
    EXPECT_TRUE(fs::is_empty(scene.Trash() / "files")) << "the previous version is back in place only";
    EXPECT_TRUE(fs::is_empty(scene.Trash() / "info"));
}

TEST(ReplacingAnImage, refusesFailedEmptyAndNonImageSaves)
{
    struct Case {
        const char* what;
        ImiSaveToFile save;
        ImiResult result;
    };
    // A save's own failure code passes through unchanged. A throw of any type, and any file the
    // check rejects (empty, text, or a PNG for a .jpg), becomes E_IMI_WRITE_FAILED.
    const Case cases[] = {
        {"a failed save", [](const std::string&) { return E_IMI_NOT_SUPPORTED; }, E_IMI_NOT_SUPPORTED},
        {"a save that throws", [](const std::string&) -> ImiResult { throw std::runtime_error("x"); },
         E_IMI_WRITE_FAILED},
        {"a save that throws something else", [](const std::string&) -> ImiResult { throw 42; }, E_IMI_WRITE_FAILED},
        {"an empty file", SaveBytes({}), E_IMI_WRITE_FAILED},
        {"text in place of the image", SaveBytes({'n', 'o', ' ', 'i', 'm', 'a', 'g', 'e'}), E_IMI_WRITE_FAILED},
        {"an image of another format", SaveBytes(ReadFile(testsupport::Fixture("tagged.png"))), E_IMI_WRITE_FAILED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh scene per case, so one case's leftovers cannot hide another's.
        ReplaceScene scene;
        bool released = false;
        const CImiReplaceOutcome outcome = ReplaceImageForSingleFileImport({scene.image, c.save, [&] { released = true; }, true});
        EXPECT_EQ(outcome.result, c.result);
        EXPECT_FALSE(outcome.message.empty());
        EXPECT_EQ(ReadFile(scene.image), scene.original);
        EXPECT_TRUE(scene.TempFiles(scene.folder.Path()).empty());
        EXPECT_FALSE(fs::exists(scene.Trash() / "files/photo.jpg"));
    }
}

// The temporary file is made before the save is called. When that creation fails, the save never
// runs and the outcome's stage is Save.
TEST(ReplacingAnImage, reportsATemporaryFileThatCannotBeMade)
{
    ReplaceScene scene;
    FailingCreate readOnlyFolder;
    CImiFileOpsOverride override(readOnlyFolder);
    bool saved = false;
    const CImiReplaceOutcome outcome = ReplaceImage({scene.image, [&](const std::string&) {
                                                         saved = true;
                                                         return S_IMI_OK;
                                                     },
                                                     {}, true});
    EXPECT_EQ(outcome.result, ImiResultFromErrno(EACCES));
    EXPECT_EQ(outcome.stage, ImiReplaceStage::Save);
    EXPECT_FALSE(saved);
    EXPECT_EQ(ReadFile(scene.image), scene.original);
}

namespace {

//! File operations that cannot open the temporary file: for writing (the
//! save) or for reading (the commit opens it again to flush it).
class TempFileNotOpened : public CImiFileOps {
public:
    // forWriting picks which open fails: one that can write (the save's) or a read-only one (the
    // commit's reopen). error is the errno it reports.
    TempFileNotOpened(bool forWriting, int error) : forWriting_(forWriting), error_(error) {}
    int Open(const char* path, int flags, mode_t mode) override
    {
        // Any access mode other than O_RDONLY counts as writing, so O_WRONLY and O_RDWR both match
        // forWriting.
        const bool writing = (flags & O_ACCMODE) != O_RDONLY;
        if (fs::path(path).filename().string().rfind("IMI", 0) == 0 && writing == forWriting_) {
            errno = error_;
            return -1;
        }
        return CImiFileOps::Open(path, flags, mode);
    }

private:
    bool forWriting_;
    int error_;
};

} // namespace

TEST(ReplacingAnImage, reportsTheRealCauseOfATemporaryFileThatCannotBeOpened)
{
    // Six cases: three errno values, each injected at the save's open and at the commit's reopen.
    for (const bool forWriting : { true, false }) {
        for (const int error : { ENFILE, EACCES, EIO }) {
            SCOPED_TRACE(std::string(forWriting ? "save: " : "commit: ") + strerrordesc_np(error));
            ReplaceScene scene;
            TempFileNotOpened ops(forWriting, error);
            CImiReplaceOutcome outcome;
            {
                const CImiFileOpsOverride override(ops);
                outcome = ReplaceImage({ scene.image, SaveBytes(scene.rewritten), {}, true });
            }
            EXPECT_EQ(outcome.result, ImiResultFromErrno(error));
            // A failure at the commit's reopen is reported as stage Replace, not Save.
            EXPECT_EQ(outcome.stage, forWriting ? ImiReplaceStage::Save : ImiReplaceStage::Replace);
            EXPECT_NE(outcome.reason.find(strerrordesc_np(error)), std::string::npos) << outcome.reason;
            // The reason must carry the injected error's own description and never EBADF's.
            EXPECT_EQ(outcome.reason.find(strerrordesc_np(EBADF)), std::string::npos) << outcome.reason;
            EXPECT_NE(outcome.message.find(scene.image), std::string::npos) << outcome.message;
            EXPECT_EQ(ReadFile(scene.image), scene.original);
            EXPECT_TRUE(scene.TempFiles(scene.folder.Path()).empty());
        }
    }
}

TEST(ReplacingAnImage, runsInTwoHalvesAroundTheCallersRelease)
{
    ReplaceScene scene;
    std::string tempPath;
    // The save half only makes and fills the temporary file beside the image and hands back its
    // path. The image is not touched until ReplaceWithTempFile.
    ASSERT_EQ(SaveToTempFile(scene.image, SaveBytes(scene.rewritten), tempPath), S_IMI_OK);
    EXPECT_EQ(fs::path(tempPath).parent_path(), scene.folder.Path());
    EXPECT_EQ(fs::path(tempPath).filename().string().rfind("IMI", 0), 0u);
    EXPECT_EQ(ReadFile(scene.image), scene.original) << "nothing replaced by the save half";
    EXPECT_EQ(ReplaceWithTempFile(scene.image, tempPath, false), S_IMI_OK);
    EXPECT_EQ(ReadFile(scene.image), scene.rewritten);
    EXPECT_FALSE(fs::exists(tempPath));
    // A path with nothing at it resolves to the empty string.
    EXPECT_EQ(ReplaceTargetOf(scene.folder / "missing.jpg"), "");
}

TEST(ReplacingAnImage, keepsTheGroupOfAnImageItsUserMayNotGiveAway)
{
    ReplaceScene scene;
    constexpr uid_t otherOwner = 54321;
    constexpr gid_t sharedGroup = 54322;
    // Giving the image to another owner needs root, so the test is skipped for other users.
    if (chown(scene.image.c_str(), otherOwner, sharedGroup) != 0)
        GTEST_SKIP() << "only root can stage an image of another owner";
    ASSERT_EQ(chmod(scene.image.c_str(), 0660), 0);
    OwnerChangeRefused notRoot;
    // From here on, every attempt to set an owner fails as it would for a non-root user, while
    // group-only changes go through.
    CImiFileOpsOverride override(notRoot);

    EXPECT_EQ(ReplaceImageForBatchOperation({scene.image, SaveBytes(scene.rewritten), {}, false}).result, S_IMI_OK);

    struct stat info {};
    ASSERT_EQ(stat(scene.image.c_str(), &info), 0);
    // The replace keeps the previous file's group even though it cannot keep its owner.
    EXPECT_EQ(info.st_gid, sharedGroup) << "the group that shares the image keeps its access";
    // Masking with 07777 keeps the permission bits plus the setuid, setgid and sticky bits, so the
    // comparison ignores the file-type bits.
    EXPECT_EQ(info.st_mode & 07777, 0660u);
    EXPECT_EQ(ReadFile(scene.image), scene.rewritten);
}

TEST(ReplacingAnImage, neverWritesThroughALinkPutInPlaceOfTheTemporaryFile)
{
    ReplaceScene scene;
    fs::create_directory(scene.folder.Path() / "elsewhere");
    const std::string victim = (scene.folder.Path() / "elsewhere/other.jpg").string();
    testsupport::WriteFile(victim, scene.original);
    // The swap happens once, at the first creating open of an IMI file, so the replace meets the
    // link exactly where its save would open the temporary file.
    TempFileSwappedForALink swap(victim);
    CImiFileOpsOverride override(swap);

    const CImiReplaceOutcome outcome = ReplaceImage({scene.image, SaveBytes(scene.rewritten), {}, false});

    EXPECT_TRUE(ImiFailed(outcome.result));
    // The replace fails without writing through the link: the linked file keeps its bytes, the
    // image stays original and no IMI file is left.
    EXPECT_EQ(ReadFile(victim), scene.original) << "the file the link points to is untouched";
    EXPECT_EQ(ReadFile(scene.image), scene.original);
    EXPECT_TRUE(scene.TempFiles(scene.folder.Path()).empty());
}

TEST(AReplaceRun, flushesEachImageOnceAndEachFolderOnceAtItsEnd)
{
    ReplaceScene scene;
    std::vector<std::string> images { scene.image };
    // Four images in one folder: photo.jpg plus b, c and d.
    for (const char* name : { "b.jpg", "c.jpg", "d.jpg" }) {
        images.push_back(scene.folder / name);
        testsupport::WriteFile(images.back(), scene.original);
    }
    testsupport::CountingFileOps counting;
    const CImiFileOpsOverride useCounting(counting);
    {
        CImiWriteRun run;
        // -1 marks that the first image has not been counted yet. After the first replace it holds
        // the folder creations so far, which include the Trash's.
        int creationsByTheFirst = -1;
        for (const std::string& image : images) {
            CImiReplaceRequest request { image, SaveBytes(scene.rewritten), {}, true };
            request.run = &run;
            ASSERT_EQ(ReplaceImage(request).result, S_IMI_OK) << image;
            if (creationsByTheFirst < 0)
                creationsByTheFirst = counting.folderCreations;
        }
        EXPECT_GT(creationsByTheFirst, 0);
        // The total must not grow after the first image, so later replaces in the same run reuse
        // the Trash folders.
        EXPECT_EQ(counting.folderCreations, creationsByTheFirst) << "the Trash is made once per run";
        // Each image's own content is on the disk before its rename.
        EXPECT_EQ(counting.fileFlushes, 4);
        EXPECT_EQ(counting.folderFlushes, 0) << "no folder flushed before the run ends";
        // Folders wait in the run in this order: the Trash's files, then its info, then the image
        // folder written with a trailing slash. Each appears once, even though four images touched
        // them.
        EXPECT_EQ(run.PendingFolders(),
            (std::vector<std::string> { (scene.Trash() / "files").string(), (scene.Trash() / "info").string(),
                scene.folder.Path().string() + "/" }));
        // Finish flushes the pending folders and returns 0 when all succeed. The three folder
        // flushes are counted only after the run's scope ends.
        EXPECT_EQ(run.Finish(), 0);
    }
    EXPECT_EQ(counting.folderFlushes, 3) << "the image folder and the Trash's two, once each";
    for (const std::string& image : images)
        EXPECT_EQ(ReadFile(image), scene.rewritten);
    EXPECT_TRUE(fs::exists(scene.Trash() / "files/d.jpg"));
}

TEST(AReplaceRun, reportsAFolderItCannotFlushAndAReplaceAloneFlushesAtOnce)
{
    ReplaceScene scene;
    testsupport::CountingFileOps counting;
    const CImiFileOpsOverride useCounting(counting);
    // Without a run, one replace flushes its temporary file once and all three folders before
    // returning.
    ASSERT_EQ(ReplaceImage({ scene.image, SaveBytes(scene.rewritten), {}, true }).result, S_IMI_OK);
    EXPECT_EQ(counting.fileFlushes, 1);
    EXPECT_EQ(counting.folderFlushes, 3) << "outside a run the replace is durable when it returns";

    counting.failFolderFlush = true;
    CImiWriteRun run;
    CImiReplaceRequest request { scene.image, SaveBytes(scene.rewritten), {}, false };
    request.run = &run;
    ASSERT_EQ(ReplaceImage(request).result, S_IMI_OK);
    std::string failed;
    // Finish returns the failing errno and names the folder in failed. The pending list is emptied
    // even though the flush failed.
    EXPECT_EQ(run.Finish(&failed), EIO);
    // This second request has the Trash off, so the image folder, with its trailing slash, is the
    // folder named.
    EXPECT_EQ(failed, scene.folder.Path().string() + "/");
    EXPECT_TRUE(run.PendingFolders().empty());
}

TEST(AReplaceRun, makesTheTrashAgainWhenItWentAwayDuringTheRun)
{
    ReplaceScene scene;
    const std::string second = scene.folder / "b.jpg";
    testsupport::WriteFile(second, scene.original);
    CImiWriteRun run;
    CImiReplaceRequest request { scene.image, SaveBytes(scene.rewritten), {}, true };
    request.run = &run;
    ASSERT_EQ(ReplaceImage(request).result, S_IMI_OK);
    // The whole Trash goes away between two replaces of the same run.
    fs::remove_all(scene.Trash());
    request.imagePath = second;
    ASSERT_EQ(ReplaceImage(request).result, S_IMI_OK);
    // The second replace makes the Trash's folders again rather than relying on the run having
    // made them before.
    EXPECT_EQ(ReadFile((scene.Trash() / "files/b.jpg").string()), scene.original);
    EXPECT_TRUE(fs::exists(scene.Trash() / "info/b.jpg.trashinfo"));
    EXPECT_EQ(run.Finish(), 0);
}

TEST(ReplaceTargetOf, keepsAPlainAbsolutePathAndResolvesTheRest)
{
    ReplaceScene scene;
    const fs::path link = scene.folder.Path() / "link.jpg";
    fs::create_symlink(scene.image, link);
    const std::string dotted = scene.folder.Path().string() + "/./sub/../photo.jpg";
    fs::create_directory(scene.folder.Path() / "sub");
    // A plain absolute path comes back as given. Links and paths with . or .. come back canonical.
    EXPECT_EQ(ReplaceTargetOf(scene.image), scene.image);
    EXPECT_EQ(ReplaceTargetOf(link.string()), fs::canonical(scene.image).string());
    EXPECT_EQ(ReplaceTargetOf(dotted), fs::canonical(scene.image).string());
    EXPECT_EQ(ReplaceTargetOf((scene.folder.Path() / "missing.jpg").string()), "");
    // Relative links, each read from its own folder, by the rule every
    // writer follows; the path is made absolute for the Trash's record.
    fs::create_symlink("../photo.jpg", scene.folder.Path() / "sub/relative.jpg");
    // chain.jpg points to sub/relative.jpg, which points to ../photo.jpg. Each target is read from
    // its own link's folder, so this resolves to folder/photo.jpg.
    fs::create_symlink("sub/relative.jpg", scene.folder.Path() / "chain.jpg");
    EXPECT_EQ(ReplaceTargetOf((scene.folder.Path() / "chain.jpg").string()), fs::canonical(scene.image).string());
    // A link to itself cannot be resolved: the result is empty with errno ELOOP.
    fs::create_symlink("loop.jpg", scene.folder.Path() / "loop.jpg");
    errno = 0;
    EXPECT_EQ(ReplaceTargetOf((scene.folder.Path() / "loop.jpg").string()), "");
    EXPECT_EQ(errno, ELOOP);
    // A link to a name that does not exist gives an empty result with errno ENOENT.
    fs::create_symlink("gone.jpg", scene.folder.Path() / "dangling.jpg");
    errno = 0;
    EXPECT_EQ(ReplaceTargetOf((scene.folder.Path() / "dangling.jpg").string()), "") << "no image to rewrite";
    EXPECT_EQ(errno, ENOENT);
}

namespace {

//! File operations that record each call ("rename IMI… -> photo.jpg",
//! "fdatasync IMI…"), naming files by their last path component, and can
//! fail the first call whose record starts with a given text.
class RecordingOps : public CImiFileOps {
public:
    int Open(const char* path, int flags, mode_t mode) override
    {
        // When step decides this call fails, the real open is skipped and -1 is returned. opened
        // records a name only for a descriptor of 0 or more.
        return opened(path, step("open " + Name(path)) ? -1 : CImiFileOps::Open(path, flags, mode));
    }
    ssize_t Write(int fd, const void* data, std::size_t size) override
    {
        // names_[fd] inserts an empty name for a descriptor opened outside these overrides, so
        // such calls are recorded with a blank file name.
        return step("write " + names_[fd]) ? -1 : CImiFileOps::Write(fd, data, size);
    }
    int Fdatasync(int fd) override { return step("fdatasync " + names_[fd]) ? -1 : CImiFileOps::Fdatasync(fd); }
    int Fsync(int fd) override { return step("fsync " + names_[fd]) ? -1 : CImiFileOps::Fsync(fd); }
    // The real close runs even when the call is made to fail, so no descriptor is leaked; only the
    // returned value reports the failure.
    int Close(int fd) override
    {
        const bool failing = step("close " + names_[fd]);
        CImiFileOps::Close(fd);
        return failing ? -1 : 0;
    }
    int CreateExclusive(const char* path, mode_t mode) override
    {
        return opened(path, step("create " + Name(path)) ? -1 : CImiFileOps::CreateExclusive(path, mode));
    }
    // The rename is recorded with both names. A failed step skips the real rename entirely.
    int Rename(const char* from, const char* to) override
    {
        if (step("rename " + Name(from) + " -> " + Name(to)))
            return -1;
        const int renamed = CImiFileOps::Rename(from, to);
        // renames_ only counts successful renames while afterRename is set, because && stops
        // evaluating early. With afterRenameOccurrence 3, the hook runs right after the third
        // rename that succeeds.
        if (renamed == 0 && afterRename && ++renames_ == afterRenameOccurrence)
            afterRename();
        return renamed;
    }
    int Link(const char* from, const char* to) override
    {
        return step("link " + Name(from) + " -> " + Name(to)) ? -1 : CImiFileOps::Link(from, to);
    }
    int Mkdir(const char* path, mode_t mode) override
    {
        return step("mkdir " + Name(path)) ? -1 : CImiFileOps::Mkdir(path, mode);
    }

    //! The first call whose record starts with this fails with EIO (the
    //! occurrence-th such call when set).
    std::string failing;
    // Example: failing "fdatasync IMI" with occurrence 3 lets the first two temporary-file flushes
    // pass and fails the third.
    int occurrence = 1;
    //! The call at this index fails with EIO (none when negative).
    long failingIndex = -1;
    //! Runs when the call at this index is made, before it is made.
    long hookIndex = -1;
    std::function<void()> hook;
    //! Runs before each call is made, given its record.
    std::function<void(const std::string&)> beforeEach;
    //! Runs right after the afterRenameOccurrence-th rename succeeded.
    std::function<void()> afterRename;
    int afterRenameOccurrence = 1;
    // One record per call, in order, including calls that were made to fail.
    std::vector<std::string> calls;

    //! The index of the first call starting with text (calls.size() when none).
    std::size_t Find(const std::string& text) const
    {
        for (std::size_t i = 0; i < calls.size(); ++i)
            if (calls[i].rfind(text, 0) == 0)
                return i;
        return calls.size();
    }

private:
    // Temporary names differ on each run, so all IMI-prefixed names collapse to "IMI" and records
    // stay comparable.
    static std::string Name(const char* path)
    {
        const std::string name = fs::path(path).filename().string();
        return name.rfind("IMI", 0) == 0 ? "IMI" : name;
    }
    // The record's index is calls.size() before the push. hook and beforeEach run before the call
    // is recorded or performed, so they see the files as they were just before it.
    bool step(std::string call)
    {
        // matched_ only grows for calls that match the prefix, because && stops evaluating at the
        // first false.
        const bool matches = !failing.empty() && call.rfind(failing, 0) == 0 && ++matched_ == occurrence;
        // Only the first match can fail: failed_ blocks later ones. The failingIndex test does not
        // look at failed_.
        const bool fail = (matches && !failed_) || static_cast<long>(calls.size()) == failingIndex;
        if (static_cast<long>(calls.size()) == hookIndex && hook)
            hook();
        if (beforeEach)
            beforeEach(call);
        calls.push_back(std::move(call));
        if (fail) {
            failed_ = true;
            // errno is set after the hooks and the push, so whatever they leave in errno, the
            // caller reads EIO.
            errno = EIO;
        }
        return fail;
    }
    int opened(const char* path, int fd)
    {
        if (fd >= 0)
            names_[fd] = Name(path);
        return fd;
    }
    // Descriptor to last name opened on it. A reused descriptor is simply overwritten at its next
    // open.
    std::map<int, std::string> names_;
    bool failed_ = false;
    int matched_ = 0;
    int renames_ = 0;
};

} // namespace

TEST(ReplacingAnImage, flushesAndTrashesTheCheckedFileBeforeItTakesTheImagesPlace)
{
    ReplaceScene scene;
    RecordingOps recording;
    {
        const CImiFileOpsOverride override(recording);
        ASSERT_EQ(ReplaceImage({ scene.image, SaveBytes(scene.rewritten), {}, true }).result, S_IMI_OK);
    }
    const std::vector<std::string>& calls = recording.calls;
    // Each step is located by prefix in the recorded calls.
    const std::size_t flush = recording.Find("fdatasync IMI");
    const std::size_t record = recording.Find("open photo.jpg.trashinfo");
    const std::size_t link = recording.Find("link photo.jpg -> photo.jpg");
    const std::size_t rename = recording.Find("rename IMI -> photo.jpg");
    // A missing rename would make every comparison below meaningless, so its presence is asserted
    // first. An earlier step that is missing shows up as calls.size() and fails its EXPECT_LT.
    ASSERT_LT(rename, calls.size()) << testing::PrintToString(calls);
    EXPECT_LT(flush, record) << "the new content is on the disk before anything else changes";
    // The record is written before the link, so the name in the Trash is taken before the previous
    // version moves there.
    EXPECT_LT(record, link) << "the record reserves the name in the Trash";
    EXPECT_LT(link, rename) << "the previous version is in the Trash before the image path changes";
    // The first fsync of any kind, which here is a folder flush, comes only after the rename.
    EXPECT_LT(rename, recording.Find("fsync ")) << "the folders are flushed after the rename";
    EXPECT_EQ(ReadFile(scene.image), scene.rewritten);
}

TEST(ReplacingAnImage, leavesNoTemporaryFileNorTrashEntryWhenATrashStepFails)
{
    // Each Trash step fails in turn through a prefix. "mkdir " fails the first folder creation of
    // any name.
    for (const char* step : { "mkdir ", "open photo.jpg.trashinfo", "write photo.jpg.trashinfo",
             "close photo.jpg.trashinfo", "link photo.jpg" }) {
        SCOPED_TRACE(step);
        ReplaceScene scene;
        RecordingOps recording;
        recording.failing = step;
        CImiReplaceOutcome outcome;
        {
            const CImiFileOpsOverride override(recording);
            outcome = ReplaceImageForBatchOperation({ scene.image, SaveBytes(scene.rewritten), {}, true });
        }
        // Proves the failure was actually injected at that step, not avoided by some other path.
        ASSERT_LT(recording.Find(step), recording.calls.size()) << "the step is reached";
        EXPECT_EQ(outcome.result, ImiResultFromErrno(EIO));
        // A Trash failure is reported as stage Replace. No rename is recorded at all, so the image
        // is never swapped.
        EXPECT_EQ(outcome.stage, ImiReplaceStage::Replace);
        EXPECT_NE(outcome.message.find(scene.image), std::string::npos) << outcome.message;
        EXPECT_EQ(ReadFile(scene.image), scene.original);
        EXPECT_TRUE(scene.TempFiles(scene.folder.Path()).empty());
        EXPECT_FALSE(fs::exists(scene.Trash() / "files/photo.jpg"));
        EXPECT_FALSE(fs::exists(scene.Trash() / "info/photo.jpg.trashinfo"));
        EXPECT_EQ(recording.Find("rename "), recording.calls.size()) << "nothing takes the image's place";
    }
}

TEST(ReplacingAnImage, inTwoHalvesChecksTheTemporaryFileBeforeItTakesTheImagesPlace)
{
    const struct {
        const char* what;
        Bytes bytes;
    } cases[] = {
        { "an empty file", {} },
        { "text in place of the image", { 'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e' } },
        { "a JPEG cut short", [] {
             // 200 bytes of the exif fixture make a JPEG that starts well but is cut short.
             Bytes bytes = ReadFile(testsupport::Fixture("exif.jpg"));
             bytes.resize(200);
             return bytes;
         }() },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ReplaceScene scene;
        std::string tempPath;
        ASSERT_EQ(SaveToTempFile(scene.image, SaveBytes(c.bytes), tempPath), S_IMI_OK);
        std::string reason;
        // The check runs in the second half too: each bad file yields E_IMI_WRITE_FAILED with a
        // reason filled in, and the temporary file is removed.
        EXPECT_EQ(ReplaceWithTempFile(scene.image, tempPath, true, {}, &reason), E_IMI_WRITE_FAILED);
        EXPECT_FALSE(reason.empty());
        EXPECT_EQ(ReadFile(scene.image), scene.original);
        EXPECT_TRUE(scene.TempFiles(scene.folder.Path()).empty());
        EXPECT_FALSE(fs::exists(scene.Trash() / "files/photo.jpg"));
    }
}

TEST(ReplacingAnImage, removesTheTemporaryFileWhenAStepBetweenTheHalvesThrows)
{
    const struct {
        const char* what;
        void (*adjust)(CImiReplaceRequest&);
    } cases[] = {
        { "the intent", [](CImiReplaceRequest& r) { r.intent = []() -> CImiSaveIntent { throw std::runtime_error("x"); }; } },
        { "the original's keys",
            [](CImiReplaceRequest& r) {
                r.original = []() -> std::optional<CImiOriginalKeys> { throw std::bad_alloc(); };
            } },
        { "the release", [](CImiReplaceRequest& r) { r.release = [] { throw 42; }; } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ReplaceScene scene;
        CImiReplaceRequest request { scene.image, SaveBytes(scene.rewritten), {}, true };
        c.adjust(request);
        // The exception reaches the caller, yet the temporary file is gone and the image and Trash
        // are untouched.
        EXPECT_ANY_THROW(ReplaceImage(request));
        EXPECT_EQ(ReadFile(scene.image), scene.original);
        EXPECT_TRUE(scene.TempFiles(scene.folder.Path()).empty());
        EXPECT_FALSE(fs::exists(scene.Trash() / "files/photo.jpg"));
    }
}

namespace {

constexpr int GroupSize = 5;

//! Five images in one folder, rewritten as one group the way the runs do it:
//! each added in turn, the group committed when an image cannot be added (the
//! first failure ends the run) or after the last.
struct GroupScene : ReplaceScene {
    // img0.jpg to img4.jpg in the scene's folder, each starting with the original bytes.
    std::vector<std::string> images;

    GroupScene()
    {
        for (int i = 0; i < GroupSize; ++i) {
            images.push_back(folder / ("img" + std::to_string(i) + ".jpg"));
            testsupport::WriteFile(images.back(), original);
        }
    }

    //! Runs the group in a child process whose file operations setUp
    //! arranges (a hook that sends a signal); returns the child's wait status.
    int RunInChild(const std::function<void(RecordingOps&)>& setUp)
    {
        const pid_t child = ::fork();
        if (child == 0) {
            RecordingOps recording;
            setUp(recording);
            const CImiFileOpsOverride override(recording);
            Run();
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        return status;
    }

    //! The index of the first image that failed (GroupSize when none).
    std::size_t Run(const std::function<ImiSaveToFile(std::size_t)>& saveFor = {})
    {
        CImiWriteRun run;
        // EndsTheRun is the failure mode this group is built with.
        CImiReplaceGroup group(run, CImiReplaceGroup::Failure::EndsTheRun);
        std::size_t failed = GroupSize;
        for (std::size_t i = 0; i < images.size(); ++i) {
            CImiReplaceRequest request { images[i], saveFor ? saveFor(i) : SaveBytes(rewritten), {}, true };
            if (ImiFailed(group.Add(request).result)) {
                failed = i;
                break;
            }
        }
        const CImiReplaceGroup::Committed committed = group.Commit();
        for (std::size_t i = 0; i < committed.images.size(); ++i)
            if (ImiFailed(committed.images[i].result))
                return i;
        return failed;
    }

    // Whether the image's previous version is in the Trash's files folder.
    bool InTrash(std::size_t i) const
    {
        const std::string name = fs::path(images[i]).filename().string();
        return fs::exists(Trash() / "files" / name);
    }
    // Whether the image's .trashinfo record exists.
    bool HasRecord(std::size_t i) const
    {
        const std::string name = fs::path(images[i]).filename().string();
        return fs::exists(Trash() / "info" / (name + ".trashinfo"));
    }

    //! Each image old or new, never a new one after an old one; no temporary
    //! file; a Trash entry whole, and only for an image that was rewritten.
    void ExpectOldOrNewInOrder() const
    {
        bool sawOld = false;
        for (std::size_t i = 0; i < images.size(); ++i) {
            SCOPED_TRACE(images[i]);
            const Bytes now = ReadFile(images[i]);
            const bool isNew = now == rewritten;
            EXPECT_TRUE(isNew || now == original);
            EXPECT_FALSE(isNew && sawOld) << "an image changed after one that did not";
            sawOld = sawOld || !isNew;
            // A Trash file and its record must come and go together.
            EXPECT_EQ(InTrash(i), HasRecord(i)) << "a Trash entry without its file or its record";
            if (!isNew) {
                EXPECT_FALSE(InTrash(i)) << "the previous version of an unchanged image in the Trash";
            }
        }
        EXPECT_TRUE(TempFiles(folder.Path()).empty());
    }
};

} // namespace

TEST(AReplaceGroup, keepsTheImagesBeforeTheFailingOneAndLeavesTheRestAsTheyWere)
{
    // The k-th image fails when it is saved, when it is checked, when its
    // temporary file is flushed, when its previous version goes into the
    // Trash, or when it is renamed.
    enum class Step { Save, Check, Flush, Trash, Rename };
    // 25 cases: each of five steps failing at each of the five images.
    for (const Step step : { Step::Save, Step::Check, Step::Flush, Step::Trash, Step::Rename }) {
        for (std::size_t k = 0; k < GroupSize; ++k) {
            SCOPED_TRACE("step " + std::to_string(int(step)) + ", image " + std::to_string(k));
            GroupScene scene;
            RecordingOps recording;
            const std::string name = fs::path(scene.images[k]).filename().string();
            // Save and Check failures come from the save itself, either a failure code or an empty
            // file. The other three come from RecordingOps prefixes, Flush counting occurrences so
            // it hits the k-th temporary file.
            if (step == Step::Flush) {
                recording.failing = "fdatasync IMI";
                recording.occurrence = int(k) + 1;
            } else if (step == Step::Trash) {
                recording.failing = "link " + name;
            } else if (step == Step::Rename) {
                recording.failing = "rename IMI -> " + name;
            }
            std::size_t failed = 0;
            {
                const CImiFileOpsOverride override(recording);
                failed = scene.Run([&](std::size_t i) {
                    if (i == k && step == Step::Save)
                        return ImiSaveToFile([](const std::string&) { return E_IMI_WRITE_FAILED; });
                    return SaveBytes(i == k && step == Step::Check ? Bytes {} : scene.rewritten);
                });
            }
            // Images before k are rewritten and in the Trash; image k and every later one are left
            // as they were.
            EXPECT_EQ(failed, k);
            for (std::size_t i = 0; i < GroupSize; ++i) {
                EXPECT_EQ(ReadFile(scene.images[i]), i < k ? scene.rewritten : scene.original) << i;
                EXPECT_EQ(scene.InTrash(i), i < k) << i;
                EXPECT_EQ(scene.HasRecord(i), i < k) << i;
            }
            EXPECT_TRUE(scene.TempFiles(scene.folder.Path()).empty());
            if (step != Step::Save && step != Step::Check) {
                // Every temporary file of the group is flushed before the
                // first rename, and the folders once after the last.
                const std::size_t firstRename = recording.Find("rename ");
                // Starts at 0, so with no flush recorded the comparison below still holds.
                std::size_t lastFlush = 0;
                for (std::size_t i = 0; i < recording.calls.size(); ++i)
                    if (recording.calls[i].rfind("fdatasync IMI", 0) == 0)
                        lastFlush = i;
                // Only checked when some rename happened: a failure before the first rename leaves
                // nothing to order.
                if (firstRename < recording.calls.size()) {
                    EXPECT_LT(lastFlush, firstRename);
                }
            }
        }
    }
}

TEST(AReplaceGroup, leavesEachImageOldOrNewWhateverStepFails)
{
    // Every call a group of five makes through the file operations fails in
    // turn: saves, flushes, the Trash's folders and records, the renames and
    // the folder flushes.
    std::size_t calls = 0;
    {
        GroupScene scene;
        RecordingOps recording;
        {
            const CImiFileOpsOverride override(recording);
            // A clean run with no injected failure gives the number of calls the sweep below walks
            // through.
            ASSERT_EQ(scene.Run(), std::size_t(GroupSize));
        }
        calls = recording.calls.size();
        std::size_t lastRename = 0;
        for (std::size_t i = 0; i < calls; ++i)
            if (recording.calls[i].rfind("rename ", 0) == 0)
                lastRename = i;
        // The first fsync, which here is a folder flush, must come after the last rename.
        EXPECT_LT(lastRename, recording.Find("fsync ")) << "the folders are flushed after the last rename";
    }
    // More than four calls per image, so the sweep covers the group's saves, flushes, Trash steps,
    // renames and folder flushes.
    ASSERT_GT(calls, std::size_t(GroupSize * 4));
    for (std::size_t at = 0; at < calls; ++at) {
        GroupScene scene;
        RecordingOps recording;
        // Fails exactly the at-th call, whatever it is.
        recording.failingIndex = static_cast<long>(at);
        {
            const CImiFileOpsOverride override(recording);
            scene.Run();
        }
        // Names the failed call, or "(not reached)" when this run stopped before that index.
        SCOPED_TRACE(recording.calls.size() > at ? recording.calls[at] : std::string("(not reached)"));
        scene.ExpectOldOrNewInOrder();
    }
}

TEST(AReplaceGroup, leavesEachImageOldOrNewWhenATerminatingSignalOrAKillComesAtAnyStep)
{
    // A kill runs nothing more: the files are left as they are in the
    // instant before the call it comes at. So the images are read before
    // each call of one whole run, here, as a kill there would leave them
    // (it cannot remove the temporary files, but every image still holds
    // its old or its new version).
    std::vector<std::string> calls;
    {
        GroupScene scene;
        RecordingOps recording;
        // Runs before every call of a clean run. It reads all five images as a kill at that
        // instant would leave them, and each must hold exactly one of the two versions.
        recording.beforeEach = [&scene](const std::string& call) {
            SCOPED_TRACE("Killed at " + call);
            for (const std::string& image : scene.images) {
                const Bytes now = ReadFile(image);
                EXPECT_TRUE(now == scene.original || now == scene.rewritten) << image;
            }
        };
        {
            const CImiFileOpsOverride override(recording);
            ASSERT_EQ(scene.Run(), std::size_t(GroupSize));
        }
        calls = recording.calls;
    }
    // A terminating signal runs the cleanup, in a process of its own.
    for (std::size_t at = 0; at < calls.size(); ++at) {
        SCOPED_TRACE(std::string(strsignal(SIGTERM)) + " at " + calls[at]);
        GroupScene scene;
        // The hook raises SIGTERM just before the at-th call. The child must die of SIGTERM, and
        // ExpectOldOrNewInOrder also requires that no temporary file is left behind.
        const int status = scene.RunInChild([&](RecordingOps& recording) {
            recording.hookIndex = static_cast<long>(at);
            recording.hook = [] { ::raise(SIGTERM); };
        });
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
        scene.ExpectOldOrNewInOrder();
    }
}

TEST(AReplaceGroup, keepsThePreviousVersionInTheTrashWhenASignalComesRightAfterTheRename)
{
    // The signal is sent to the renaming thread itself, or to the process
    // while another thread (as the window's) can take it.
    enum class Receiver { RenamingThread, AnotherThread };
    for (const int signal : { SIGTERM, SIGINT }) {
        for (const Receiver receiver : { Receiver::RenamingThread, Receiver::AnotherThread }) {
            // For each of the five renames, each signal and each receiver.
            for (int k = 0; k < GroupSize; ++k) {
                SCOPED_TRACE(std::string(strsignal(signal)) + " after rename " + std::to_string(k)
                    + (receiver == Receiver::AnotherThread ? ", taken by another thread" : ""));
                GroupScene scene;
                const int status = scene.RunInChild([&](RecordingOps& recording) {
                    if (receiver == Receiver::AnotherThread)
                        std::thread([] { for (;;) ::pause(); }).detach();
                    // k + 1 because renames are counted from one.
                    recording.afterRenameOccurrence = k + 1;
                    recording.afterRename = [signal, receiver] {
                        if (receiver == Receiver::RenamingThread) {
                            ::raise(signal);
                            return;
                        }
                        // The renaming thread goes on only once the other
                        // thread is in the handler, however long the
                        // machine takes to run it: the signal comes while
                        // this rename is being settled, never later.
                        ::kill(::getpid(), signal);
                        // Waits until the cleanup has started in the other thread, so the signal
                        // arrives while this rename is settled whatever the scheduling; a poll
                        // every millisecond.
                        while (!IsTempCleanupUnderWay())
                            ::usleep(1000);
                    };
                });
                ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
                // The k-th image is already rewritten, so its previous version must be in the
                // Trash with its record and its original bytes.
                EXPECT_EQ(ReadFile(scene.images[std::size_t(k)]), scene.rewritten);
                EXPECT_TRUE(scene.InTrash(std::size_t(k))) << "the previous version is nowhere";
                EXPECT_TRUE(scene.HasRecord(std::size_t(k)));
                if (scene.InTrash(std::size_t(k))) {
                    EXPECT_EQ(ReadFile(scene.Trash() / "files" / fs::path(scene.images[std::size_t(k)]).filename()),
                        scene.original);
                }
                scene.ExpectOldOrNewInOrder();
            }
        }
    }
}

TEST(AReplaceGroup, namesEachTemporaryFileItCannotRemoveAfterAFailure)
{
    // An append-only folder: the files can be made and renamed, never
    // removed. The third rename fails; the temporary files of the images
    // from there on stay, each a whole copy, and each is named.
    GroupScene scene;
    // An append-only folder around RecordingOps: files can be made and renamed there but not
    // removed.
    testsupport::AppendOnlyFolder<RecordingOps> ops;
    ops.failing = "rename IMI -> img2.jpg";
    ::testing::internal::CaptureStderr();
    std::size_t failed = 0;
    {
        const CImiFileOpsOverride override(ops);
        // img0 and img1 are renamed, and img2's rename fails.
        failed = scene.Run();
    }
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(failed, 2u);
    const std::vector<std::string> left = scene.TempFiles(scene.folder.Path());
    // The temporary files of img2, img3 and img4 remain, which shows each image's file was saved
    // before the renames began.
    EXPECT_EQ(left.size(), std::size_t(GroupSize - 2));
    for (const std::string& name : left) {
        // Each remaining file is named on stderr by its full path with the EPERM description, one
        // line each.
        EXPECT_NE(errors.find((scene.folder / name) + ": the temporary file cannot be removed: "
                      + strerrordesc_np(EPERM) + "\n"),
            std::string::npos)
            << name << " in " << errors;
        // Removed through std::filesystem, outside the override, so the scene's folder can be
        // cleaned up.
        fs::remove(scene.folder.Path() / name);
    }
    for (std::size_t i = 0; i < GroupSize; ++i)
        EXPECT_EQ(ReadFile(scene.images[i]), i < 2 ? scene.rewritten : scene.original) << i;
}

TEST(AReplaceGroup, flushesItsFoldersOncePerGroupAndNotPerImage)
{
    GroupScene scene;
    testsupport::CountingFileOps counting;
    {
        const CImiFileOpsOverride override(counting);
        ASSERT_EQ(scene.Run(), std::size_t(GroupSize));
    }
    // Five temporary-file flushes and three folder flushes for the whole group: the image folder
    // and the Trash's files and info.
    EXPECT_EQ(counting.fileFlushes, GroupSize) << "each temporary file once";
    EXPECT_EQ(counting.folderFlushes, 3) << "the image folder and the Trash's two, once for the group";
    for (const std::string& image : scene.images)
        EXPECT_EQ(ReadFile(image), scene.rewritten);
}
