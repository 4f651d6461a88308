/*
 * Tests the string path helpers and the folder maker. The string helpers add or strip one trailing
 * slash and find the parent folder. CreateFolderPath builds every missing folder of a path, either
 * the whole path or all but its last part, with an optional mode. Each folder test works in its
 * own TempFolder, and "/" joins a part onto that root.
 */
#include "desktop/pathhelpers.h"
#include "tests/desktop/textfiles.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// True only when stat succeeds and reports a directory, so a missing path and a plain file both
// give false.
bool isFolder(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace

TEST(APathHelper, keepsExactlyOneTrailingSlash)
{
    // Strip removes at most one '/' and Add appends one only when the path does not already end in
    // one. So "/" strips to "", "" gains "/", and a backslash counts as neither.
    const struct {
        const char* path;
        const char* stripped;
        const char* added;
    } cases[] = {
        { "/tmp/", "/tmp", "/tmp/" },
        { "/tmp", "/tmp", "/tmp/" },
        { "/tmp//", "/tmp/", "/tmp//" }, // one slash goes, one comes
        { "", "", "/" },
        { "/", "", "/" },
        { "C:\\Temp\\", "C:\\Temp\\", "C:\\Temp\\/" }, // a backslash is an ordinary character here
    };
    for (const auto& c : cases) {
        std::string stripped = c.path;
        StripTrailingSlash(stripped);
        EXPECT_EQ(stripped, c.stripped) << c.path;
        std::string added = c.path;
        AddTrailingSlash(added);
        EXPECT_EQ(added, c.added) << c.path;
    }
}

TEST(APathHelper, findsTheParentFolder)
{
    // The parent of a file in the root is "/" itself, and a bare name has the empty parent.
    EXPECT_EQ(ParentFolderOf("/a/b/list.xml"), "/a/b");
    EXPECT_EQ(ParentFolderOf("/list.xml"), "/");
    EXPECT_EQ(ParentFolderOf("list.xml"), "");
}

TEST(APathHelper, createsEveryFolderAlongAFilePath)
{
    TempFolder root;
    // With true, the last part is taken as a file name: only A and A/B become folders, and
    // list.xml is never made.
    EXPECT_TRUE(CreateFolderPath(root / "A/B/list.xml", true));
    EXPECT_TRUE(isFolder(root / "A/B"));
    EXPECT_FALSE(isFolder(root / "A/B/list.xml"));
}

TEST(APathHelper, createsAFolderPathWholeAndWithItsMode)
{
    TempFolder root;
    EXPECT_TRUE(CreateFolderPath(root / "A/B/C", false, 0700));
    struct stat info {};
    ASSERT_EQ(::stat((root / "A/B/C").c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    // Masking with 0777 keeps only the permission bits and drops the file-type bits.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // Asking again for a folder that already exists still succeeds, even with a trailing slash.
    EXPECT_TRUE(CreateFolderPath(root / "A/B/C/", false)); // an existing folder, trailing slash
}

TEST(APathHelper, reportsAFolderThatCannotBeMade)
{
    TempFolder root;
    const std::string file = WriteText(root, "plain", "x");
    // A plain file stands where a folder must go, so both forms of the call report failure.
    EXPECT_FALSE(CreateFolderPath(file + "/sub", false));
    EXPECT_FALSE(CreateFolderPath(file + "/sub/list.xml", true));
}
