// The atomic writer and symbolic links: a link at the path of a written file
// leads the write to the end of its chain, the link kept, by the one rule
// every writer follows (ResolveWriteTarget); a link that leads nowhere a
// file can be written is refused with its cause and nothing is written.

#include "platform/fileops/imiatomicwrite.h"
#include "platform/fileops/imifileops.h"
#include "platform/fileops/imistreamedwrite.h"
#include "tests/support/tempfolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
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
        { l / "folder", {}, EISDIR, true, true },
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
        EXPECT_EQ(
            DescribeWriteFailure(written).rfind("the symbolic link leads nowhere a file can be written (", 0),
            0u)
            << DescribeWriteFailure(written);
        EXPECT_NE(DescribeWriteFailure(written).find("): " + std::string(strerrordesc_np(c.error))),
            std::string::npos);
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

namespace {

//! A user and a group no test file belongs to (nobody, nogroup).
constexpr uid_t OtherUser = 65534;
constexpr uid_t ThirdUser = 65533;

//! Each writer's attempt at path, as the result it gives: the whole write,
//! its check beforehand, and a streamed write (begun, filled, committed).
struct Writer {
    const char* name;
    std::function<CImiWriteResult(const std::string& path)> write;
};

std::vector<Writer> EveryWriter()
{
    return {
        { "WriteFileAtomically",
            [](const std::string& path) { return WriteFileAtomically(path, "new", Policy()); } },
        { "ProbeWriteFileAtomically",
            [](const std::string& path) { return ProbeWriteFileAtomically(path, Policy()); } },
        { "CImiStreamedWrite",
            [](const std::string& path) {
                CImiStreamedWrite file;
                if (const CImiWriteResult begun = file.Begin(path, Policy()); !begun)
                    return begun;
                if (const CImiWriteResult appended = file.Append("new"); !appended)
                    return appended;
                return file.Commit();
            } },
    };
}

//! Every "IMI" file under folder, sub-folders included.
std::vector<std::string> TempFilesUnder(const fs::path& folder)
{
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.path().filename().string().rfind("IMI", 0) == 0)
            found.push_back(entry.path().string());
    return found;
}

} // namespace

// A write follows a symbolic link only where the system's protection of
// shared folders would let this user follow it, whatever the machine's own
// setting: in a sticky folder that anyone may write, a link that neither
// this user nor the folder's owner owns is refused, each link of a chain and
// a link among the folders of the path alike; nothing is written, no file is
// made where it leads. Elsewhere, or for a link of this user or of the
// folder's owner, the link is followed.
TEST(TheWriters, followALinkOnlyWhereTheSystemWouldLetThisUserFollowIt)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "links of other users are made as root";
    enum class Owner { Self, FolderOwner, Other };
    struct Case {
        const char* name;
        mode_t folderMode;
        Owner linkOwner;
        //! The link is the second of a chain that starts with an own link
        //! in a private folder.
        bool secondOfChain;
        //! The link names the target's folder; the path goes on through it.
        bool folderLink;
        bool missingTarget;
        bool followed;
    };
    const Case cases[] = {
        { "another user's link in a sticky folder anyone may write", 01777, Owner::Other, false, false, false,
            false },
        { "the same, to a missing target", 01777, Owner::Other, false, false, true, false },
        { "the same, second of a chain", 01777, Owner::Other, true, false, false, false },
        { "the same, a folder on the way", 01777, Owner::Other, false, true, false, false },
        { "an own link there", 01777, Owner::Self, false, false, false, true },
        { "the folder owner's link there", 01777, Owner::FolderOwner, false, false, true, true },
        { "another user's link in a folder anyone may write, not sticky", 0777, Owner::Other, false, false,
            false, true },
        { "another user's link in a sticky folder only its owner writes", 01755, Owner::Other, false, false,
            false, true },
    };
    for (const Writer& writer : EveryWriter()) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(writer.name) + ": " + c.name);
            TempFolder folder;
            const fs::path shared = folder.Path() / "shared";
            const fs::path secret = folder.Path() / "secret";
            const fs::path own = folder.Path() / "own";
            fs::create_directories(shared);
            fs::create_directories(secret);
            fs::create_directories(own);
            const fs::path target = secret / "file";
            if (!c.missingTarget) {
                WriteText(target, "old");
                ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
            }
            // The shared folder belongs to a third user when the link is
            // its owner's, so that neither rule but that one lets it pass.
            const uid_t folderOwner = c.linkOwner == Owner::FolderOwner ? ThirdUser : 0;
            ASSERT_EQ(::chown(shared.c_str(), folderOwner, 0), 0);
            ASSERT_EQ(::chmod(shared.c_str(), c.folderMode), 0);
            const fs::path link = shared / "link";
            fs::create_symlink(c.folderLink ? secret : target, link);
            const uid_t linkOwner = c.linkOwner == Owner::Self ? 0
                : c.linkOwner == Owner::Other                  ? OtherUser
                                                               : ThirdUser;
            ASSERT_EQ(::lchown(link.c_str(), linkOwner, 0), 0);
            fs::path path = link;
            if (c.folderLink)
                path = link / "file";
            if (c.secondOfChain) {
                fs::create_symlink(link, own / "first");
                path = own / "first";
            }

            const CImiWriteResult result = writer.write(path.string());
            const bool probe = std::string(writer.name) == "ProbeWriteFileAtomically";
            if (c.followed) {
                EXPECT_TRUE(result) << DescribeWriteFailure(result);
                if (!probe)
                    EXPECT_EQ(ReadText(target), "new");
            } else {
                EXPECT_EQ(result.stage, ImiWriteStage::UnsafeLink) << DescribeWriteFailure(result);
                EXPECT_EQ(result.error, EACCES);
                EXPECT_EQ(result.path, link.string()) << "the refused link is named";
                EXPECT_EQ(DescribeWriteFailure(result),
                    "the symbolic link " + link.string()
                        + " is not followed: another user owns it in a folder that anyone may write: "
                        + strerrordesc_np(EACCES));
                if (c.missingTarget)
                    EXPECT_FALSE(fs::exists(target)) << "no file is made where the link leads";
                else
                    EXPECT_EQ(ReadText(target), "old");
                const CImiWriteTarget resolved = ResolveWriteTarget(path.string());
                EXPECT_EQ(resolved.stage, ImiWriteStage::UnsafeLink);
            }
            EXPECT_TRUE(fs::is_symlink(link));
            EXPECT_TRUE(TempFilesUnder(folder.Path()).empty());
        }
    }
}

// Only a regular file, or nothing, is ever replaced: a path that names a
// folder, a FIFO, a socket or a device, itself or through a link, is refused
// before anything is written, and the node stays what it was.
TEST(TheWriters, replaceOnlyARegularFile)
{
    TempFolder folder;
    const fs::path nodes = folder.Path() / "nodes";
    fs::create_directories(nodes / "folder");
    ASSERT_EQ(::mkfifo((nodes / "fifo").c_str(), 0600), 0);
    {
        const int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(socket, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        const std::string socketPath = (nodes / "socket").string();
        ASSERT_LT(socketPath.size(), sizeof address.sun_path);
        std::strcpy(address.sun_path, socketPath.c_str());
        ASSERT_EQ(::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(socket);
    }
    struct Node {
        const char* name;
        mode_t kind;
        const char* described;
    };
    std::vector<Node> kinds = {
        { "folder", S_IFDIR, "a folder" },
        { "fifo", S_IFIFO, "a FIFO" },
        { "socket", S_IFSOCK, "a socket" },
    };
    // A device node (the null device's numbers) where the system lets the
    // tests make one.
    if (::mknod((nodes / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0)
        kinds.push_back({ "null", S_IFCHR, "a character device" });
    for (const Node& node : kinds)
        fs::create_symlink(
            "nodes/" + std::string(node.name), folder.Path() / (std::string(node.name) + ".link"));
    for (const Writer& writer : EveryWriter()) {
        for (const Node& node : kinds) {
            for (const bool throughLink : { false, true }) {
                SCOPED_TRACE(
                    std::string(writer.name) + ": " + node.name + (throughLink ? " through a link" : ""));
                const fs::path named = nodes / node.name;
                const fs::path path
                    = throughLink ? folder.Path() / (std::string(node.name) + ".link") : named;
                const CImiWriteResult result = writer.write(path.string());
                EXPECT_EQ(result.stage, ImiWriteStage::NotRegularFile) << DescribeWriteFailure(result);
                EXPECT_EQ(result.path, named.string());
                EXPECT_EQ(DescribeWriteFailure(result),
                    "cannot replace " + named.string() + ": it is " + node.described
                        + ", and only a regular file is replaced");
                struct stat info { };
                ASSERT_EQ(::lstat(named.c_str(), &info), 0);
                EXPECT_EQ(info.st_mode & S_IFMT, node.kind) << "the node stays what it was";
                EXPECT_TRUE(TempFilesUnder(folder.Path()).empty());
            }
        }
    }
}

namespace {

//! File operations that point the link "current" at the other folder
//! right after the temporary file is made: a folder link on the target's
//! path that changes during a write.
class SwappingOps : public CImiFileOps {
public:
    SwappingOps(fs::path link, fs::path other, std::function<void()> then)
        : link_(std::move(link))
        , other_(std::move(other))
        , then_(std::move(then))
    {
    }
    int CreateExclusive(const char* path, mode_t mode) override
    {
        const int fd = CImiFileOps::CreateExclusive(path, mode);
        const fs::path swapped = link_.string() + ".new";
        fs::create_symlink(other_, swapped);
        fs::rename(swapped, link_);
        if (then_)
            then_();
        return fd;
    }

private:
    fs::path link_;
    fs::path other_;
    std::function<void()> then_;
};

} // namespace

// The folder of a write is settled once: when a folder link on the target's
// path is pointed elsewhere meanwhile, the temporary file, the rename and
// the clean-up all happen in the folder the write began in, and no
// temporary file is left in either folder.
TEST(TheWriters, settleTheirFolderOnceWhileALinkOnTheWayChanges)
{
    for (const Writer& writer : EveryWriter()) {
        for (const bool failing : { false, true }) {
            SCOPED_TRACE(std::string(writer.name) + (failing ? ", the rename failing" : ""));
            TempFolder folder;
            const fs::path first = folder.Path() / "first";
            const fs::path second = folder.Path() / "second";
            fs::create_directories(first);
            fs::create_directories(second);
            WriteText(first / "file", "old first");
            WriteText(second / "file", "old second");
            const fs::path current = folder.Path() / "current";
            fs::create_symlink("first", current);
            fs::create_directories(folder.Path() / "images");
            fs::create_symlink("../current/file", folder.Path() / "images/export");
            // A failing write: a folder put in place of the file after the
            // temporary file is made (the probe replaces nothing).
            SwappingOps swapping(current, "second", [&] {
                if (failing) {
                    fs::remove(first / "file");
                    fs::create_directories(first / "file/inner");
                }
            });
            CImiWriteResult result;
            {
                CImiFileOpsOverride seam(swapping);
                result = writer.write((folder.Path() / "images/export").string());
            }
            const bool probe = std::string(writer.name) == "ProbeWriteFileAtomically";
            if (failing && !probe) {
                EXPECT_FALSE(result);
                // The failure names the file in the folder the write began in.
                EXPECT_EQ(result.path, (first / "file").string()) << DescribeWriteFailure(result);
            } else if (!failing) {
                EXPECT_TRUE(result) << DescribeWriteFailure(result);
                EXPECT_EQ(ReadText(first / "file"), probe ? "old first" : "new");
            }
            EXPECT_EQ(ReadText(second / "file"), "old second");
            EXPECT_TRUE(TempFilesUnder(folder.Path()).empty());
        }
    }
}
