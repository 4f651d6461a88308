// A file written as its content comes: the bytes reach a temporary file
// beside the target in large chunks, and the target changes only at the
// commit; an abandon or any failure leaves it as it was, with no temporary
// file behind.

#include "platform/fileops/imifileops.h"
#include "platform/fileops/imistreamedwrite.h"
#include "tests/support/tempfolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace ZAVEzi;

namespace {

namespace fs = std::filesystem;

//! Counts the writes and can fail them with a full disk from the n-th on.
class CountedWrites : public CImiFileOps {
public:
    ssize_t Write(int fd, const void* data, std::size_t size) override
    {
        if (++writes >= failFrom && failFrom > 0) {
            errno = ENOSPC;
            return -1;
        }
        return CImiFileOps::Write(fd, data, size);
    }
    int writes = 0;
    int failFrom = 0;
};

std::vector<std::string> TemporaryFiles(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().rfind("IMI", 0) == 0)
            names.push_back(entry.path().string());
    return names;
}

std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

struct Target {
    testsupport::TempFolder folder;
    std::string path = folder / "all.xml";
    Target()
    {
        std::ofstream(path) << "old";
        ::chmod(path.c_str(), 0640);
    }
};

CImiWritePolicy ExportPolicy()
{
    CImiWritePolicy policy;
    policy.flush = false;
    return policy;
}

} // namespace

TEST(AStreamedWrite, putsItsContentInPlaceOnlyAtTheCommitWrittenInLargeChunks)
{
    Target target;
    CountedWrites counted;
    const CImiFileOpsOverride override(counted);
    CImiStreamedWrite file;
    ASSERT_TRUE(file.Begin(target.path, ExportPolicy()));
    std::string expected;
    // Many small records, then one larger than a chunk.
    for (int i = 0; i < 80000; ++i) {
        const std::string record = "<record " + std::to_string(i) + "/>\n";
        ASSERT_TRUE(file.Append(record));
        expected += record;
    }
    const std::string large(CImiStreamedWrite::ChunkSize + 17, 'x');
    ASSERT_TRUE(file.Append(large));
    expected += large;
    ASSERT_GT(expected.size(), 2 * CImiStreamedWrite::ChunkSize);

    // Written as it comes, beside the target, which keeps its content.
    const std::vector<std::string> temporary = TemporaryFiles(target.folder.Path());
    ASSERT_EQ(temporary.size(), 1u);
    EXPECT_GE(fs::file_size(temporary[0]), CImiStreamedWrite::ChunkSize);
    EXPECT_EQ(ReadText(target.path), "old");

    ASSERT_TRUE(file.Commit());
    EXPECT_LE(counted.writes, 3) << "a system call per chunk, not per record";
    EXPECT_TRUE(ReadText(target.path) == expected);
    struct stat info { };
    ASSERT_EQ(::stat(target.path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u) << "the replaced file's mode is kept";
    EXPECT_TRUE(TemporaryFiles(target.folder.Path()).empty());
}

TEST(AStreamedWrite, abandonedOrFailedLeavesTheTargetAsItWasAndNoTemporaryFile)
{
    const struct {
        const char* name;
        int failFrom; // the write that meets a full disk (0: none)
        bool abandon;
        ImiWriteStage stage;
    } cases[] = {
        { "abandoned", 0, true, ImiWriteStage::None },
        { "destroyed before its commit", 0, false, ImiWriteStage::None },
        { "a full disk at a chunk", 1, false, ImiWriteStage::Write },
        { "a full disk at the commit", 2, false, ImiWriteStage::Write },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Target target;
        CountedWrites counted;
        counted.failFrom = c.failFrom;
        const CImiFileOpsOverride override(counted);
        {
            CImiStreamedWrite file;
            ASSERT_TRUE(file.Begin(target.path, ExportPolicy()));
            const CImiWriteResult appended = file.Append(std::string(CImiStreamedWrite::ChunkSize + 1, 'a'));
            EXPECT_EQ(appended.stage, c.failFrom == 1 ? ImiWriteStage::Write : ImiWriteStage::None);
            file.Append("tail");
            if (c.abandon)
                file.Abandon();
            if (c.stage != ImiWriteStage::None) {
                const CImiWriteResult committed = file.Commit();
                EXPECT_EQ(committed.error, ENOSPC);
                EXPECT_EQ(committed.stage, c.stage);
                EXPECT_FALSE(file.IsOpen());
            }
        }
        EXPECT_EQ(ReadText(target.path), "old");
        EXPECT_TRUE(TemporaryFiles(target.folder.Path()).empty());
    }
}

TEST(AStreamedWrite, failsAtTheStageThatFailsAndLeavesNothing)
{
    testsupport::TempFolder folder;
    CImiStreamedWrite missing;
    const CImiWriteResult begun = missing.Begin(folder / "no/such/folder.xml", ExportPolicy());
    EXPECT_EQ(begun.stage, ImiWriteStage::Create);
    EXPECT_EQ(begun.error, ENOENT);
    EXPECT_EQ(missing.Append("x").stage, ImiWriteStage::Create) << "every later call answers the failure";

    // A folder where the file goes: refused before anything is made, the
    // folder stays.
    const std::string taken = folder / "taken.xml";
    fs::create_directories(fs::path(taken) / "inside");
    CImiStreamedWrite file;
    EXPECT_EQ(file.Begin(taken, ExportPolicy()).stage, ImiWriteStage::NotRegularFile);
    EXPECT_FALSE(file.IsOpen());
    EXPECT_TRUE(fs::is_directory(fs::path(taken) / "inside"));
    EXPECT_TRUE(TemporaryFiles(folder.Path()).empty());
}

// A link at the path leads the write to the file it names, as for every file
// the program writes: the link stays, a missing target is made, and a link
// that leads nowhere a file can be written is refused before anything is.
TEST(AStreamedWrite, goesWhereALinkAtItsPathLeads)
{
    testsupport::TempFolder folder;
    fs::create_directories(folder.Path() / "via");
    fs::create_directories(folder.Path() / "real");
    const std::string kept = folder / "real/all.xml";
    std::ofstream(kept) << "old";
    fs::create_symlink("../real/all.xml", folder.Path() / "via/all.xml");
    fs::create_symlink("../real/new.xml", folder.Path() / "via/new.xml");
    fs::create_symlink("loop.xml", folder.Path() / "via/loop.xml");
    fs::create_symlink("../gone/all.xml", folder.Path() / "via/nowhere.xml");

    struct Case {
        const char* link;
        const char* target; // empty: refused
        int error;
    };
    for (const Case& c : { Case { "via/all.xml", "real/all.xml", 0 }, Case { "via/new.xml", "real/new.xml", 0 },
             Case { "via/loop.xml", "", ELOOP }, Case { "via/nowhere.xml", "", ENOENT } }) {
        SCOPED_TRACE(c.link);
        const std::string link = folder / c.link;
        CImiStreamedWrite file;
        const CImiWriteResult begun = file.Begin(link, ExportPolicy());
        if (*c.target == 0) {
            EXPECT_EQ(begun.stage, ImiWriteStage::Resolve);
            EXPECT_EQ(begun.error, c.error);
        } else {
            ASSERT_TRUE(begun);
            ASSERT_TRUE(file.Append("<Export/>\n"));
            ASSERT_TRUE(file.Commit());
            EXPECT_EQ(ReadText(folder / c.target), "<Export/>\n");
        }
        EXPECT_TRUE(fs::is_symlink(link)) << "the link stays a link";
        EXPECT_TRUE(TemporaryFiles(folder.Path() / "via").empty());
        EXPECT_TRUE(TemporaryFiles(folder.Path() / "real").empty());
    }
    EXPECT_FALSE(fs::exists(folder.Path() / "gone"));
}
