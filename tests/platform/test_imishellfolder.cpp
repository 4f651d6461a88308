/*
 * Checks the shell folder layer against a temporary home folder, through the desktop folder taken
 * after HOME points there. The fixture builds a Pictures tree holding nested, hidden, empty and
 * linked folders, a regular file, a hidden file and a FIFO. Tests parse paths into item ID lists,
 * bind those lists to folders and check names, enumeration, attributes and refused lists.
 * Pictures() is the parse-then-bind route most tests share, and the last test checks
 * CompareShellNames alone.
 */
#include "platform/shell/imishellfolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include <sys/stat.h>

#include "support/scopedenv.h"
#include "support/tempfolder.h"

using namespace ZAVEzi;
using testsupport::ScopedEnv;
using testsupport::TempFolder;

namespace {

// Names are sorted so the expected vectors do not depend on enumeration order; a null enumerator
// records a failure and yields an empty vector.
std::vector<std::string> Enumerate(const CImiShellFolder& folder, unsigned flags)
{
    std::vector<std::string> names;
    auto items = folder.EnumObjects(flags);
    EXPECT_TRUE(items);
    CItemIDList item;
    while (items && items->Next(item))
        names.push_back(item.LastName());
    std::sort(names.begin(), names.end());
    return names;
}

void Touch(const std::string& path)
{
    testsupport::WriteFile(path, {'x'});
}

class AShellFolder : public ::testing::Test {
protected:
    AShellFolder()
    {
        namespace fs = std::filesystem;
        fs::create_directories(home.Path() / "Pictures/2024/summer");
        fs::create_directories(home.Path() / "Pictures/.cache/inner");
        fs::create_directories(home.Path() / "Empty");
        Touch(home / "Pictures/a.jpg");
        Touch(home / "Pictures/.hidden.jpg");
        ::mkfifo((home / "Pictures/x.jpg").c_str(), 0600);
        // The link leads to a folder, so enumeration lists it among folders.
        fs::create_directory_symlink(home / "Empty", home / "Pictures/link");
    }
    CImiShellFolderRef Pictures()
    {
        CItemIDList list;
        EXPECT_EQ(ParsePathToItemIDList(home / "Pictures", list), S_IMI_OK);
        return desktop->BindToObject(list);
    }

    // Declaration order matters: home exists before homeVariable reads its path, and desktop is
    // made only after HOME is set.
    TempFolder home;
    ScopedEnv homeVariable{"HOME", home.Path().string()};
    CImiShellFolderRef desktop = CImiShellFolder::Desktop();
};

} // namespace

TEST_F(AShellFolder, putsHomeAndTheRootAtTheTop)
{
    const auto top = CImiShellFolder::TopLevelPaths();
    ASSERT_GE(top.size(), 2u);
    EXPECT_EQ(top[0], home.Path().string());
    EXPECT_EQ(top[1], "/");
    CItemIDList first;
    ASSERT_TRUE(desktop->EnumObjects(ShellEnumFolders)->Next(first));
    EXPECT_EQ(desktop->GetDisplayNameOf(first, ShellName::Normal), "Home");
    EXPECT_EQ(desktop->GetDisplayNameOf(first, ShellName::ForParsing), home.Path().string());
    EXPECT_EQ(desktop->GetDisplayNameOf(CItemIDList::FromNames({"/"}), ShellName::Normal), "File System");
    CItemIDList none;
    EXPECT_FALSE(desktop->EnumObjects(ShellEnumNonFolders)->Next(none));
}

TEST_F(AShellFolder, parsesPathsUnderTheLongestTopLevelItem)
{
    CItemIDList list;
    // The path lies under both "/" and home; the longer top-level item wins, so home's full path
    // is the first name and the trailing slash adds no empty name.
    ASSERT_EQ(ParsePathToItemIDList(home / "Pictures/2024/", list), S_IMI_OK);
    EXPECT_EQ(list.Names(), (std::vector<std::string>{home.Path().string(), "Pictures", "2024"}));
    EXPECT_EQ(desktop->PathOf(list), home / "Pictures/2024");
    // "/tmp/../" normalises to the root, a one-name list.
    ASSERT_EQ(ParsePathToItemIDList("/tmp/../", list), S_IMI_OK);
    EXPECT_EQ(list.Names(), std::vector<std::string>{"/"});

    // Failed parses, missing or relative, must leave the earlier list untouched.
    CItemIDList untouched = list;
    EXPECT_EQ(ParsePathToItemIDList(home / "missing", list), ImiResultFromErrno(ENOENT));
    EXPECT_EQ(ParsePathToItemIDList("relative/path", list), E_SHELL_FAIL);
    EXPECT_EQ(list, untouched);
    // Two 200-character components beyond home must still round-trip through PathOf.
    const std::string longPath = home / (std::string(200, 'd') + "/" + std::string(200, 'e'));
    std::filesystem::create_directories(longPath);
    ASSERT_EQ(ParsePathToItemIDList(longPath, list), S_IMI_OK);
    EXPECT_EQ(desktop->PathOf(list), longPath);
}

TEST_F(AShellFolder, refusesListsThatLeaveTheirFolder)
{
    auto pictures = Pictures();
    ASSERT_TRUE(pictures);
    // A ".." name, or a name whose slashes climb out, yields an empty path rather than one outside
    // the folder.
    EXPECT_EQ(pictures->PathOf(CItemIDList::FromNames({".."})), "");
    EXPECT_EQ(pictures->PathOf(CItemIDList::FromNames({"a/../../etc"})), "");
    EXPECT_FALSE(pictures->BindToObject(CItemIDList::FromNames({".."})));
    EXPECT_EQ(desktop->PathOf(CItemIDList::FromNames({"/tmp/../etc"})), "");
    EXPECT_EQ(desktop->PathOf(CItemIDList::FromNames({"relative"})), "");
}

TEST_F(AShellFolder, enumeratesFoldersOrRegularFilesButNoHiddenEntries)
{
    auto pictures = Pictures();
    ASSERT_TRUE(pictures);
    EXPECT_EQ(Enumerate(*pictures, ShellEnumFolders), (std::vector<std::string>{"2024", "link"}));
    EXPECT_EQ(Enumerate(*pictures, ShellEnumNonFolders), std::vector<std::string>{"a.jpg"});
    EXPECT_EQ(Enumerate(*pictures, ShellEnumFolders | ShellEnumNonFolders),
        (std::vector<std::string>{"2024", "a.jpg", "link"}));
    EXPECT_FALSE(pictures->BindToObject(CItemIDList::FromNames({"a.jpg"})));
    // An absolute name that does not exist cannot be bound from the desktop.
    EXPECT_FALSE(CImiShellFolder::Desktop()->BindToObject(CItemIDList::FromNames({home / "none"})));
}

TEST_F(AShellFolder, reportsFoldersAndSubFolders)
{
    auto pictures = Pictures();
    // No folder here reports ShellAttrStream, so it is requested but never returned.
    const std::uint32_t all = ShellAttrFolder | ShellAttrFileSystem | ShellAttrHasSubFolder | ShellAttrStream;
    EXPECT_EQ(pictures->GetAttributesOf(CItemIDList::FromNames({"2024"}), all),
        ShellAttrFolder | ShellAttrFileSystem | ShellAttrHasSubFolder);
    // summer has no sub-folder, so ShellAttrHasSubFolder drops out.
    EXPECT_EQ(pictures->GetAttributesOf(CItemIDList::FromNames({"2024", "summer"}), all),
        ShellAttrFolder | ShellAttrFileSystem);
    EXPECT_EQ(pictures->GetAttributesOf(CItemIDList::FromNames({"a.jpg"}), ShellAttrFolder), 0u);
    // A missing entry answers 0 whatever is asked.
    EXPECT_EQ(pictures->GetAttributesOf(CItemIDList::FromNames({"gone"}), all), 0u);
    // Only a hidden sub-folder: none to show.
    std::filesystem::create_directories(home.Path() / "Empty/.git");
    EXPECT_EQ(desktop->GetAttributesOf(CItemIDList::FromNames({home.Path().string(), "Empty"}), all),
        ShellAttrFolder | ShellAttrFileSystem);
}

TEST(CompareShellNames, sortsAsAFileManagerDoes)
{
    struct Case {
        const char* a;
        const char* b;
        int expected;
    };
    // Digit runs compare by value, so "img2" comes before "img10". Case is ignored first and bytes
    // only break ties. Leading zeros sort first, and runs longer than 64 bits still order
    // correctly.
    const Case cases[] = {
        {"img2", "img10", -1},
        {"IMG2", "img10", -1},
        {"a", "B", -1},
        {"b", "A", 1},
        {"photo", "Photo", 1}, // equal without case: by bytes
        {"x007", "x7", -1},
        {"same", "same", 0},
        {"ab", "abc", -1},
        {"\xC3\x84pfel", "\xC3\xA4pfel", -1},
        {"file99999999999999999999", "file100000000000000000000", -1},
    };
    for (const Case& c : cases) {
        const int result = CompareShellNames(c.a, c.b);
        // (result > 0) - (result < 0) maps any int to -1, 0 or 1, so only the sign is compared;
        // the reversed call checks that it flips.
        EXPECT_EQ((result > 0) - (result < 0), c.expected) << c.a << " vs " << c.b;
        const int back = CompareShellNames(c.b, c.a);
        EXPECT_EQ((back > 0) - (back < 0), -c.expected) << c.b << " vs " << c.a;
    }
}
