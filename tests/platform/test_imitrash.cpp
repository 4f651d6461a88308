/*
 * Checks the home Trash: where its folder lies given XDG_DATA_HOME and HOME, how a trash record
 * percent-encodes a path, and how CopyIntoTrash puts a file into files/ with its record in info/
 * while the original stays in place. RemoveFromTrash then takes both away. NoLinks is installed
 * through CImiFileOpsOverride so that a hard link fails with a chosen errno, and the other path,
 * or the reported failure, can be seen.
 */
#include "platform/trash/imitrash.h"

#include "platform/fileops/imifileops.h"
#include "support/scopedenv.h"
#include "support/tempfolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

using namespace ZAVEzi;
using testsupport::ScopedEnv;
using testsupport::TempFolder;

namespace {

// Reads the whole file through its stream buffer into one string.
std::string ReadText(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// File operations whose Link always fails with the errno given. CopyIntoTrash then cannot
// hard-link, and must either take its other path or report that error.
class NoLinks : public CImiFileOps {
public:
    explicit NoLinks(int error) : error_(error) {}
    int Link(const char*, const char*) override
    {
        errno = error_;
        return -1;
    }

private:
    int error_;
};

} // namespace

// Each ScopedEnv set later overrides the earlier one for the rest of the test. An absolute
// XDG_DATA_HOME wins, and a relative one counts as unset and falls back to HOME/.local/share. With
// neither variable set, the folder is empty.
TEST(AHomeTrashFolder, followsXdgDataHomeElseTheHomeFolder)
{
    ScopedEnv data("XDG_DATA_HOME", "/data/home");
    ScopedEnv home("HOME", "/home/someone");
    EXPECT_EQ(HomeTrashFolder(), "/data/home/Trash");
    ScopedEnv relative("XDG_DATA_HOME", "relative/path");
    EXPECT_EQ(HomeTrashFolder(), "/home/someone/.local/share/Trash");
    ScopedEnv noData("XDG_DATA_HOME", std::nullopt);
    EXPECT_EQ(HomeTrashFolder(), "/home/someone/.local/share/Trash");
    ScopedEnv noHome("HOME", std::nullopt);
    EXPECT_EQ(HomeTrashFolder(), "");
}

// A space becomes %20, each UTF-8 byte of ü becomes its own %XX, and % itself becomes %25; slashes
// stay as they are.
TEST(ATrashInfoText, percentEncodesThePath)
{
    EXPECT_EQ(TrashInfoText("/pics/a b/Zürich 100%.jpg", "2024-02-03T04:05:06"),
              "[Trash Info]\nPath=/pics/a%20b/Z%C3%BCrich%20100%25.jpg\nDeletionDate=2024-02-03T04:05:06\n");
}

// XDG_DATA_HOME names folders that don't exist yet, so CopyIntoTrash must create the Trash with
// its files and info folders. A second copy under the same name gets the suffix .2 in both
// folders, so the first entry is not overwritten.
TEST(TheHomeTrash, linksTheFileIntoANewTrashAndKeepsItInPlace)
{
    TempFolder folder;
    ScopedEnv data("XDG_DATA_HOME", (folder.Path() / "no/such/data").string());
    const std::string image = folder / "a.jpg";
    testsupport::WriteFile(image, {1, 2, 3});

    CImiTrashEntry first;
    CImiTrashEntry second;
    ASSERT_EQ(CopyIntoTrash(image, first), 0);
    ASSERT_EQ(CopyIntoTrash(image, second), 0);

    const std::string trash = (folder.Path() / "no/such/data/Trash").string();
    EXPECT_EQ(first.filePath, trash + "/files/a.jpg");
    EXPECT_EQ(first.infoPath, trash + "/info/a.jpg.trashinfo");
    EXPECT_EQ(second.filePath, trash + "/files/a.jpg.2");
    EXPECT_EQ(second.infoPath, trash + "/info/a.jpg.2.trashinfo");
    EXPECT_EQ(testsupport::ReadFile(first.filePath), (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_TRUE(std::filesystem::exists(image));
    // The image path is matched as written, so this relies on the temporary path needing no
    // percent-encoding. The date must be a local time to the second, with no zone.
    const std::regex record("\\[Trash Info\\]\nPath=" + image +
                            "\nDeletionDate=\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\n");
    EXPECT_TRUE(std::regex_match(ReadText(first.infoPath), record)) << ReadText(first.infoPath);

    // Removing one entry deletes its file and its record but leaves the other entry alone.
    EXPECT_EQ(RemoveFromTrash(first), 0);
    EXPECT_FALSE(std::filesystem::exists(first.filePath));
    EXPECT_FALSE(std::filesystem::exists(first.infoPath));
    EXPECT_TRUE(std::filesystem::exists(second.filePath));
}

TEST(TheHomeTrash, copiesAcrossFileSystemsAndLeavesNothingOnFailure)
{
    TempFolder folder;
    ScopedEnv data("XDG_DATA_HOME", folder.Path().string());
    const std::string image = folder / "b.jpg";
    testsupport::WriteFile(image, {4, 5});

    // EXDEV makes the link fail as it does between file systems, yet the copy still succeeds with
    // the same bytes, and the original keeps a link count of 1.
    NoLinks otherDevice(EXDEV);
    {
        CImiFileOpsOverride override(otherDevice);
        CImiTrashEntry entry;
        ASSERT_EQ(CopyIntoTrash(image, entry), 0);
        EXPECT_EQ(testsupport::ReadFile(entry.filePath), (std::vector<std::uint8_t>{4, 5}));
        EXPECT_EQ(std::filesystem::hard_link_count(image), 1u);
        RemoveFromTrash(entry);
    }
    // Any other link error is returned as it is, and both Trash folders are left empty, so no
    // half-made entry remains.
    NoLinks denied(EACCES);
    CImiFileOpsOverride override(denied);
    CImiTrashEntry entry;
    EXPECT_EQ(CopyIntoTrash(image, entry), EACCES);
    EXPECT_TRUE(std::filesystem::is_empty(folder.Path() / "Trash/files"));
    EXPECT_TRUE(std::filesystem::is_empty(folder.Path() / "Trash/info"));
    // A relative path is refused with EINVAL.
    EXPECT_EQ(CopyIntoTrash("relative.jpg", entry), EINVAL);
}
