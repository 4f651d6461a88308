// The atomic writer and symbolic links: a link at the path of a written file
// leads the write to the end of its chain, the link kept, by the one rule
// every writer follows (ResolveWriteTarget); a link that leads nowhere a
// file can be written is refused with its cause and nothing is written.

#include "platform/fileops/imiatomicwrite.h"
#include "platform/fileops/imifileops.h"
#include "tests/support/tempfolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace ZAVEzi;
using testsupport::TempFolder;

namespace {

namespace fs = std::filesystem;

std::string ReadText(const fs::path& path)
{
    const std::vector<std::uint8_t> bytes = testsupport::ReadFile(path.string());
    return std::string(bytes.begin(), bytes.end());
}

void WriteText(const fs::path& path, const std::string& text)
{
    testsupport::WriteFile(path.string(), std::vector<std::uint8_t>(text.begin(), text.end()));
}

//! Names in a folder, so stray temporary files show.
std::vector<std::string> Entries(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

//! File operations that note the folder of each file made and each rename's
//! target.
class WhereOps : public CImiFileOps {
public:
    int CreateExclusive(const char* path, mode_t mode) override
    {
        madeIn.push_back(fs::path(path).parent_path());
        return CImiFileOps::CreateExclusive(path, mode);
    }
    int Rename(const char* from, const char* to) override
    {
        renamedOnto.push_back(to);
        return CImiFileOps::Rename(from, to);
    }
    std::vector<fs::path> madeIn;
    std::vector<fs::path> renamedOnto;
};

//! A folder with "real/file" and links to it from "links/".
struct LinkScene {
    TempFolder folder;
    fs::path real = folder.Path() / "real";
    fs::path links = folder.Path() / "links";
    fs::path file = real / "file";

    LinkScene()
    {
        fs::create_directories(real);
        fs::create_directories(links / "deeper");
        WriteText(file, "old");
    }
};

CImiWritePolicy Policy()
{
    CImiWritePolicy policy;
    policy.flush = false;
    policy.keepModeAndGroup = true;
    return policy;
}

} // namespace

TEST(ResolveWriteTarget, followsEveryLinkOfAChainReadingEachFromItsOwnFolder)
{
    LinkScene scene;
    const fs::path& l = scene.links;
    fs::create_symlink("../real/file", l / "relative");
    fs::create_symlink(scene.file, l / "absolute");
    fs::create_symlink("../relative", l / "deeper/chain");
    fs::create_symlink("deeper/chain", l / "chain2");
    fs::create_symlink("../real/new", l / "dangling");
    fs::create_symlink("../real", l / "folder");
    fs::create_symlink("loopB", l / "loopA");
    fs::create_symlink("loopA", l / "loopB");
    fs::create_symlink("self", l / "self");
    fs::create_symlink("../missing/file", l / "missingFolder");
    fs::create_symlink("../real/file/inner", l / "throughAFile");
    // A link reached through a linked folder: its ".." is the parent of the
    // folder it really is in, not the one the path names.
    fs::create_symlink("links/deeper", scene.folder.Path() / "shortcut");
    fs::create_symlink("../relative", l / "deeper/up");
    struct Case {
        fs::path path;
        fs::path target;
        int error;
        bool throughLink;
        bool exists;
    };
    const Case cases[] = {
        { scene.file, scene.file, 0, false, true },
        { scene.real / "absent", scene.real / "absent", 0, false, false },
        { l / "relative", scene.file, 0, true, true },
        { l / "absolute", scene.file, 0, true, true },
        // deeper/chain -> ../relative (read from deeper/) -> ../real/file (read from links/).
        { l / "chain2", scene.file, 0, true, true },
        { scene.folder.Path() / "shortcut/up", scene.file, 0, true, true },
        { l / "dangling", scene.real / "new", 0, true, false },
        { l / "folder", scene.real, 0, true, true },
        { l / "loopA", {}, ELOOP, true, true },
        { l / "self", {}, ELOOP, true, true },
        { l / "missingFolder", {}, ENOENT, true, false },
        { l / "throughAFile", {}, ENOTDIR, true, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string());
        const CImiWriteTarget target = ResolveWriteTarget(c.path.string());
        EXPECT_EQ(target.error, c.error) << std::strerror(target.error);
        EXPECT_EQ(target.throughLink, c.throughLink);
        if (c.error == 0) {
            // The same place, whatever ".." the path keeps.
            EXPECT_EQ(fs::weakly_canonical(target.path), fs::weakly_canonical(c.target)) << target.path;
            EXPECT_FALSE(fs::is_symlink(target.path));
            EXPECT_EQ(target.exists, c.exists);
        }
    }
    // Each link is left as it was.
    EXPECT_EQ(fs::read_symlink(l / "deeper/chain"), "../relative");
    EXPECT_FALSE(fs::exists(scene.real / "new"));
}

TEST(WriteFileAtomically, writesTheTargetOfALinkFromItsFolderKeepingTheLinkAndTheTargetsMode)
{
    for (const bool dangling : { false, true }) {
        SCOPED_TRACE(dangling ? "a link to a missing file" : "a link to a file");
        LinkScene scene;
        const fs::path target = dangling ? scene.real / "new" : scene.file;
        ASSERT_EQ(::chmod(scene.file.c_str(), 0640), 0);
        const fs::path link = scene.links / "deeper/link";
        fs::create_symlink("../link2", link);
        fs::create_symlink(dangling ? "../real/new" : "../real/file", scene.links / "link2");
        WhereOps where;
        {
            CImiFileOpsOverride seam(where);
            ASSERT_TRUE(WriteFileAtomically(link.string(), "new", Policy()));
        }
        EXPECT_EQ(ReadText(target), "new");
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_TRUE(fs::is_symlink(scene.links / "link2"));
        EXPECT_EQ(fs::read_symlink(link), "../link2");
        ASSERT_EQ(where.madeIn.size(), 1u);
        EXPECT_TRUE(fs::equivalent(where.madeIn[0], scene.real)) << "the temporary file is made in the target's folder";
        struct stat info { };
        ASSERT_EQ(::stat(target.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, dangling ? 0666u & ~CurrentUmask() : 0640u);
        EXPECT_EQ(Entries(scene.real), dangling ? (std::vector<std::string> { "file", "new" })
                                                : std::vector<std::string> { "file" });
        EXPECT_EQ(Entries(scene.links), (std::vector<std::string> { "deeper", "link2" }));
    }
}

TEST(WriteFileAtomically, refusesALinkThatLeadsNowhereAFileCanBeWrittenAndWritesNothing)
{
    LinkScene scene;
    fs::create_symlink("loop", scene.links / "loop");
    fs::create_symlink("../missing/file", scene.links / "missingFolder");
    const struct {
        const char* name;
        int error;
    } cases[] = { { "loop", ELOOP }, { "missingFolder", ENOENT } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string link = (scene.links / c.name).string();
        WhereOps where;
        CImiWriteResult written;
        CImiWriteResult probed;
        {
            CImiFileOpsOverride seam(where);
            written = WriteFileAtomically(link, "new", Policy());
            probed = ProbeWriteFileAtomically(link, Policy());
        }
        for (const CImiWriteResult& result : { written, probed }) {
            EXPECT_EQ(result.error, c.error);
            EXPECT_EQ(result.stage, ImiWriteStage::Resolve);
        }
        EXPECT_TRUE(where.madeIn.empty()) << "no file made anywhere";
        EXPECT_EQ(DescribeWriteFailure(written),
            "the symbolic link leads nowhere a file can be written: " + std::string(strerrordesc_np(c.error)));
        EXPECT_TRUE(fs::is_symlink(link));
    }
    EXPECT_FALSE(fs::exists(scene.folder.Path() / "missing"));
    EXPECT_EQ(Entries(scene.links), (std::vector<std::string> { "deeper", "loop", "missingFolder" }));
}

// The check before a write looks where the write would go: the folder of
// the link's target, not the link's own.
TEST(ProbeWriteFileAtomically, checksTheFolderOfTheLinksTarget)
{
    LinkScene scene;
    fs::create_symlink("../real/file", scene.links / "link");
    WhereOps where;
    {
        CImiFileOpsOverride seam(where);
        EXPECT_TRUE(ProbeWriteFileAtomically((scene.links / "link").string(), Policy()));
    }
    ASSERT_EQ(where.madeIn.size(), 1u);
    EXPECT_TRUE(fs::equivalent(where.madeIn[0], scene.real));
    EXPECT_EQ(Entries(scene.real), std::vector<std::string> { "file" });
    EXPECT_EQ(ReadText(scene.file), "old");
}

// A caller that hands the commit a link's path all the same never has the
// link replaced: a link into the temporary file's folder is followed, one
// that leads out of it is refused (the rename would leave the folder).
TEST(CommitTempFile, followsALinkIntoItsTemporaryFilesFolderAndRefusesOneLeadingOut)
{
    LinkScene scene;
    fs::create_symlink("file", scene.real / "beside");
    fs::create_symlink("../real/file", scene.links / "away");
    struct Case {
        const char* name;
        fs::path tempFolder;
        fs::path link;
        bool written;
    };
    const Case cases[] = {
        { "a link into the temporary file's folder", scene.real, scene.real / "beside", true },
        { "a link out of the temporary file's folder", scene.links, scene.links / "away", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteText(scene.file, "old");
        std::string tempPath;
        const int fd = CreateTempFileIn(c.tempFolder.string() + "/", tempPath);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(WriteAll(fd, "new", 3), 0);
        ::close(fd);
        const CImiWriteResult result = CommitTempFile(tempPath, c.link.string(), Policy());
        EXPECT_EQ(bool(result), c.written) << DescribeWriteFailure(result);
        if (!c.written)
            EXPECT_EQ(result.error, EXDEV);
        EXPECT_TRUE(fs::is_symlink(c.link)) << "the link is kept";
        EXPECT_EQ(ReadText(scene.file), c.written ? "new" : "old");
        EXPECT_FALSE(fs::exists(tempPath)) << "the temporary file is gone";
    }
}

TEST(DescribeWriteFailure, namesTheFolderOrTheFileWhereTheWriteFailed)
{
    LinkScene scene;
    fs::create_symlink("../real/file", scene.links / "link");
    const std::string link = (scene.links / "link").string();
    const std::string real = fs::canonical(scene.real).string();
    const std::string denied = strerrordesc_np(EACCES);
    EXPECT_EQ(DescribeWriteFailure({ EACCES, ImiWriteStage::Create }, link),
        "cannot create a file in the folder " + real + ": " + denied);
    EXPECT_EQ(DescribeWriteFailure({ EACCES, ImiWriteStage::Replace }, link),
        "cannot replace the file " + real + "/file: " + denied);
    EXPECT_EQ(DescribeWriteFailure({ EACCES, ImiWriteStage::Write }, link),
        "cannot write the new content of " + real + "/file: " + denied);
    EXPECT_EQ(DescribeWriteFailure({}, link), "");
}
