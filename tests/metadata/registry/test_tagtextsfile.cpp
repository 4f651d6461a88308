/*
 * Tests that tag titles and descriptions saved by CTagsRegistryServer::SaveTagTexts to an XML file
 * come back through LoadTagTexts, and that the written file is well formed. They also cover how
 * loading treats malformed, missing or oddly encoded files, and how saving replaces an existing
 * file, follows a symlink, fails without damage and creates folders. Each fixture test gets its
 * own scratch folder and a registry over the small fixture tables. A separate test checks how
 * CTagTextsFile picks the per-user, beside-the-program or share-folder copy.
 */
#include "metadata/registry/tagtextsfile.h"

#include "metadata/registry/tagsregistryserver.h"

#include "registryfixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

using namespace ZAVEzi;
namespace fs = std::filesystem;

namespace {

// Fixture giving each test a fresh registry, a scratch folder and the file path inside it;
// TearDown deletes the folder again.
class ATagTextsFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The registry member is constructed before SetUp runs, so the tables are built after it;
        // the round-trip test builds them after constructing its second server in the same order.
        fixtures::BuildSmallTables();
        // The process id and the test name keep concurrent runs and different tests in separate
        // folders. The remove_all below clears anything an earlier aborted run left there.
        dir = fs::temp_directory_path()
            / ("tagtexts-" + std::to_string(::getpid()) + "-"
                + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        file = (dir / "tagsmith.tags").string();
    }
    void TearDown() override { fs::remove_all(dir); }

    CTagsRegNode* node(const char* path) { return registry.FindNodeByPath(path); }

    static void write(const std::string& path, const std::string& text)
    {
        // Writes through a temporary stream in binary mode, so bytes land unchanged and the file
        // is closed at the end of the statement, before any load reads it.
        std::ofstream(path, std::ios::binary) << text;
    }
    static std::string read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        // Copies the whole file, byte for byte, into the string.
        text << in.rdbuf();
        return text.str();
    }

    CTagsRegistryServer registry;
    fs::path dir;
    std::string file;
};

} // namespace

TEST_F(ATagTextsFile, roundTripsTitlesAndDescriptions)
{
    node("/Exif/Image/Make")->SetTitle("Hersteller (Märke) \xE2\x80\x94 \xE6\x9D\xB1");
    node("/Exif/Image/Make")->SetDescription("Two  blanks\nand a new line & <markup>");
    // These two ids share one name under the same parent. They appear in the saved file as
    // 0x02140043 and 0x02140047, packing 2, 20 (0x14) and the low word into one hex id.
    CTagsRegNode* first = registry.FindNodeById({ 2, 20, 0x43 });
    CTagsRegNode* second = registry.FindNodeById({ 2, 20, 0x47 });
    first->SetTitle("Free images (first)");
    second->SetTitle("Free images (second)");
    ASSERT_TRUE(registry.SaveTagTexts(file));

    CTagsRegistryServer other;
    fixtures::BuildSmallTables();
    ASSERT_TRUE(other.LoadTagTexts(file));
    EXPECT_EQ(
        other.FindNodeByPath("/Exif/Image/Make")->GetTitle(), "Hersteller (Märke) \xE2\x80\x94 \xE6\x9D\xB1");
    EXPECT_EQ(
        other.FindNodeByPath("/Exif/Image/Make")->GetDescription(), "Two  blanks\nand a new line & <markup>");
    // Both siblings of one name keep their own titles.
    EXPECT_EQ(other.FindNodeById({ 2, 20, 0x43 })->GetTitle(), "Free images (first)");
    EXPECT_EQ(other.FindNodeById({ 2, 20, 0x47 })->GetTitle(), "Free images (second)");
    // Untitled nodes keep the descriptions they were built with.
    EXPECT_EQ(other.FindNodeByPath("/Exif/Image/DateTime")->GetTitle(), "");
    EXPECT_EQ(other.FindNodeByPath("/Exif/Image/DateTime")->GetDescription(),
        "The date and time of image creation.");
}

TEST_F(ATagTextsFile, writesWellFormedUtf8ThatXmllintAccepts)
{
    node("/Exif/Image/Make")->SetTitle("Caf\xC3\xA9");
    node("/Exif/Image/Make")->SetDescription("bad \x01 control and \xE9 latin-1");
    ASSERT_TRUE(registry.SaveTagTexts(file));
    const std::string text = read(file);
    // rfind with position 0 acts as a starts-with check, so the declaration must be the very first
    // bytes.
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u);
    EXPECT_NE(text.find("<tag id=\"0x00000002\">"), std::string::npos);
    EXPECT_NE(text.find("<tag id=\"0x00000201\">"), std::string::npos);
    EXPECT_NE(text.find("<tag id=\"0x02140043\">"), std::string::npos);
    EXPECT_NE(text.find("<tag id=\"0x02140047\">"), std::string::npos);
    EXPECT_NE(text.find("<name>/File/Main/FilePath</name>"), std::string::npos);
    // Each flag is written with a leading bar, so two flags read |ReadOnly|System and one reads
    // |ReadOnly.
    EXPECT_NE(text.find("<flag>|ReadOnly|System</flag>"), std::string::npos);
    EXPECT_NE(text.find("<flag>|ReadOnly</flag>"), std::string::npos);
    // std::system returns 0 only if xmllint runs and accepts the file, so the test also fails when
    // xmllint is not on the PATH.
    const std::string command = "xmllint --noout '" + file + "' 2>/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0);
}

TEST_F(ATagTextsFile, givesEnumerationsAndContainersNoFlagElement)
{
    ASSERT_TRUE(registry.SaveTagTexts(file));
    const std::string text = read(file);
    const auto orientation = text.find("<name>/Exif/Image/Orientation</name>");
    ASSERT_NE(orientation, std::string::npos);
    const auto end = text.find("</tag>", orientation);
    // Searching only between the Orientation name and its closing tag keeps other tags' flag
    // elements from matching.
    EXPECT_EQ(text.substr(orientation, end - orientation).find("<flag"), std::string::npos);
    const auto make = text.find("<name>/Exif/Image/Make</name>");
    // A plain tag such as Make still gets an empty flag element, unlike the enumeration above.
    EXPECT_NE(text.substr(make, text.find("</tag>", make) - make).find("<flag/>"), std::string::npos);
}

TEST_F(ATagTextsFile, changesOnlyTagsWhoseElementsHaveATitle)
{
    // The declaration says UTF-16 while the bytes are plain 8-bit text. Among the tags: one has no
    // id, one a non-hex id, one ten hex digits, one an id no node has, and one holds only an empty
    // title.
    write(file, R"(<?xml version="1.0" encoding="UTF-16"?>
<tags>
  <tag id="0x00000201"><title>Subgroup title</title></tag>
  <tag><title>No id</title></tag>
  <tag id="zz"><title>Bad id</title></tag>
  <tag id="0x1234567890"><title>Too long</title></tag>
  <tag id="0x0201010f"><title></title><description>Only a description</description></tag>
  <tag id="0x02010132"><title>Date</title></tag>
  <tag id="0x02140043"><title>Cards</title><description>first</description><title/></tag>
  <tag id="0x0301ffff"><title>No such tag</title></tag>
</tags>)");
    ASSERT_TRUE(registry.LoadTagTexts(file));
    // The subgroup's tag with a title still leaves the subgroup title empty.
    EXPECT_EQ(node("/Exif/Image")->GetTitle(), "");
    EXPECT_EQ(node("/Exif/Image/Make")->GetTitle(), "");
    // An empty title leaves the node alone, so its description element is ignored and the built-in
    // description stays.
    EXPECT_EQ(node("/Exif/Image/Make")->GetDescription(), "The manufacturer of the recording equipment.");
    EXPECT_EQ(node("/Exif/Image/DateTime")->GetTitle(), "Date");
    // A tag with a title replaces the description too, clearing it when the element is absent.
    EXPECT_EQ(node("/Exif/Image/DateTime")->GetDescription(), ""); // no description element
    EXPECT_EQ(registry.FindNodeById({ 2, 20, 0x43 })->GetTitle(), "Cards");
    // The later empty title element does not clear the first title.
    EXPECT_EQ(registry.FindNodeById({ 2, 20, 0x43 })->GetDescription(), "first");
}

TEST_F(ATagTextsFile, readsOlderFilesDeclaredUtf16WithEightBitText)
{
    write(file,
        "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<tags><tag id=\"0x0201010f\">"
        "<title>Fabricant \xE9tiquette</title><description>Caf\xE9</description></tag></tags>");
    ASSERT_TRUE(registry.LoadTagTexts(file));
    // Loaded 8-bit bytes are stored as UTF-8, so each high byte becomes a two-byte sequence.
    EXPECT_EQ(node("/Exif/Image/Make")->GetTitle(), "Fabricant \xC3\xA9tiquette");
    EXPECT_EQ(node("/Exif/Image/Make")->GetDescription(), "Caf\xC3\xA9");
}

TEST_F(ATagTextsFile, leavesTheRegistryAloneForMissingOrBrokenFiles)
{
    EXPECT_FALSE(registry.LoadTagTexts((dir / "missing.tags").string()));
    write(file, "<tags><tag id=\"0x0201010f\"><title>Broken");
    EXPECT_FALSE(registry.LoadTagTexts(file));
    write(file, "");
    EXPECT_FALSE(registry.LoadTagTexts(file));
    // Passing the scratch folder itself must fail too. The last check shows no failed load touched
    // a title.
    EXPECT_FALSE(registry.LoadTagTexts(dir.string())); // a folder
    EXPECT_EQ(node("/Exif/Image/Make")->GetTitle(), "");
}

TEST_F(ATagTextsFile, savesThroughATemporaryFileAndLeavesNoneBehind)
{
    write(file, "old content");
    ASSERT_TRUE(registry.SaveTagTexts(file));
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir))
        ++entries;
    // Only the saved file may remain in the folder, so any temporary file used for the save was
    // renamed or removed.
    EXPECT_EQ(entries, 1);
    EXPECT_NE(read(file).find("<tags>"), std::string::npos);
}

TEST_F(ATagTextsFile, writesThroughASymlinkToItsTargetAndKeepsTheLink)
{
    const std::string elsewhere = (dir / "elsewhere.txt").string();
    write(elsewhere, "old texts");
    // create_symlink takes the target first, so file becomes a link pointing at elsewhere.
    fs::create_symlink(elsewhere, file);
    ASSERT_TRUE(registry.SaveTagTexts(file));
    EXPECT_TRUE(fs::is_symlink(file));
    EXPECT_NE(read(elsewhere), "old texts");
    EXPECT_EQ(read(elsewhere), read(file));
}

TEST_F(ATagTextsFile, keepsTheOldFileWhenTheSaveFails)
{
    const std::string blocked = (dir / "blocked").string();
    // The destination is a non-empty folder, so the save must fail.
    fs::create_directories(blocked + "/tagsmith.tags/inside"); // a non-empty folder cannot be replaced
    EXPECT_FALSE(registry.SaveTagTexts(blocked + "/tagsmith.tags"));
    EXPECT_TRUE(fs::is_directory(blocked + "/tagsmith.tags/inside"));
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(blocked))
        ++entries;
    // The failed save left no temporary file beside the blocked destination.
    EXPECT_EQ(entries, 1);
}

TEST_F(ATagTextsFile, createsThePerUserFolderOnSave)
{
    const std::string nested = (dir / "a" / "b" / "tagsmith.tags").string();
    // Both missing parent folders a and b are created before writing.
    EXPECT_TRUE(registry.SaveTagTexts(nested));
    EXPECT_TRUE(fs::is_regular_file(nested));
}

// XDG_DATA_HOME is pointed at the scratch tree so the per-user path is predictable. Files are then
// added from lowest to highest priority, checking after each that ReadPath switches to the newly
// preferred copy.
TEST(ATagTextsFileLocation, prefersThePerUserCopyThenTheProgramsThenTheShareFolder)
{
    const fs::path root = fs::temp_directory_path() / ("tagtexts-location-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "prefix" / "bin");
    fs::create_directories(root / "prefix" / "share" / "Fernwick" / "Tagsmith");
    fs::create_directories(root / "data" / "Fernwick" / "Tagsmith");
    const std::string program = (root / "prefix" / "bin" / "tagsmith").string();
    const char* oldData = std::getenv("XDG_DATA_HOME");
    const std::string saved = oldData ? oldData : "";
    ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);

    // The name is the program's base name plus .tags.
    EXPECT_EQ(CTagTextsFile::FileName(program), "tagsmith.tags");
    EXPECT_EQ(CTagTextsFile::UserPath(program),
        (root / "data" / "Fernwick" / "Tagsmith" / "tagsmith.tags").string());
    // No copy exists in any of the three places yet, so ReadPath returns an empty string.
    EXPECT_EQ(CTagTextsFile::ReadPath(program), "");
    const fs::path shared = root / "prefix" / "share" / "Fernwick" / "Tagsmith" / "tagsmith.tags";
    std::ofstream(shared) << "<tags/>";
    EXPECT_EQ(CTagTextsFile::ReadPath(program), shared.string());
    const fs::path beside = root / "prefix" / "bin" / "tagsmith.tags";
    std::ofstream(beside) << "<tags/>";
    EXPECT_EQ(CTagTextsFile::ReadPath(program), beside.string());
    // This write succeeds because the user data folder was created above.
    std::ofstream(CTagTextsFile::UserPath(program)) << "<tags/>";
    EXPECT_EQ(CTagTextsFile::ReadPath(program), CTagTextsFile::UserPath(program));

    ::unsetenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    if (home && *home) {
        EXPECT_EQ(CTagTextsFile::UserPath(program),
            (fs::path(home) / ".local/share/Fernwick/Tagsmith/tagsmith.tags").string());
    }
    // The restore runs even after failed checks, because EXPECT does not leave the test. A
    // variable that was unset before stays unset.
    if (oldData)
        ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
    fs::remove_all(root);
    // Returns a non-empty path for the running test binary.
    EXPECT_FALSE(CTagTextsFile::ProgramPath().empty());
}
