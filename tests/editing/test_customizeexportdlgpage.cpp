/*
 * Tests the page that edits an export template: a record of tag ids, a comment and a flag, which
 * the page copies into its controls when it is built and writes back only when Apply runs. Each
 * test builds the page on a record, reaches the controls by type and id through Control, and
 * compares the list, the comment box or the record. File prompts are answered ahead of time
 * through the scripted prompts, which also collect the warnings, and every file lives in a
 * temporary folder. Saving a template applies at once, while loading fills only the controls.
 */
#include "editing/customizeexportdlgpage.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "metadata/registry/imiserver.h"
#include "metadata/registry/tagsregnodeiterator.h"
#include "tests/editing/editingtestsupport.h"
#include "tests/editing/pagecontrols.h"
#include "support/tempfolder.h"
#include "tests/editing/scriptedprompts.h"

#include <filesystem>

#include <sys/stat.h>

using namespace ZAVEzi;

namespace {

// Fixture that adds text helpers over the byte-based file support and holds the registry server,
// the temporary folder and the scripted prompts for the length of each test.
class TheExportPage : public testsupport::TagListPageTest {
protected:
    void WriteText(const std::string& path, const std::string& text)
    {
        // Each char becomes one byte of the vector, so the CR LF pairs and the NUL characters the
        // tests use are kept as given.
        testsupport::WriteFile(path, std::vector<std::uint8_t>(text.begin(), text.end()));
    }
    std::string ReadText(const std::string& path)
    {
        const std::vector<std::uint8_t> bytes = testsupport::ReadFile(path);
        // Rebuilds a string from the raw bytes, so file contents are compared byte for byte, CR
        // and NUL included.
        return {bytes.begin(), bytes.end()};
    }

    // A member, so it is built before the page of every test and outlives it.
    CImiServer server_;
    testsupport::TempFolder folder_;
    // Returns the path given to Answer at the next file prompt and records each request and
    // warning; tests that loop clear the warnings themselves.
    testsupport::ScriptedPrompts prompts_;
};

} // namespace

// The record lists Make, an unknown id and Make again. The page shows FilePath first, then Make
// once, dropping the unknown and the repeated id. The check box mirrors the record's flag 1, and
// the record keeps all three ids until Apply.
TEST_F(TheExportPage, putsFilePathFirstAndDropsUnknownAndRepeatedIds)
{
    const TagId filePath = Id("/File/Main/FilePath"), make = Id("/Exif/Image/Make");
    ExportTemplate record{{make, 0x02FF7777, make}, "old", 1};
    CCustomizeExportDlgPage page(&record);
    EXPECT_EQ(Ids(*Control<QListWidget>(page, 1088)), (std::vector<TagId>{filePath, make}));
    EXPECT_TRUE(Control<QCheckBox>(page, 1083)->isChecked());
    EXPECT_EQ(Control<QLineEdit>(page, 1087)->text(), "old");
    EXPECT_EQ(record.tagIds.size(), 3u) << "nothing written before Apply";

    Control<QCheckBox>(page, 1083)->setChecked(false);
    Control<QLineEdit>(page, 1087)->setText("new");
    // Apply writes the list as shown, the new comment, and 0 for the cleared check box.
    page.Apply();
    EXPECT_EQ(record, (ExportTemplate{{filePath, make}, "new", 0}));
}

// Clicking 1084 fills the list with more than a thousand tags; clicking 1085 clears it down to
// FilePath alone, which the page keeps.
TEST_F(TheExportPage, keepsFilePathWhenItIsDeselected)
{
    const TagId filePath = Id("/File/Main/FilePath");
    ExportTemplate record;
    CCustomizeExportDlgPage page(&record);
    Control<QPushButton>(page, 1084)->click();
    EXPECT_GT(Control<QListWidget>(page, 1088)->count(), 1000);
    Control<QPushButton>(page, 1085)->click();
    EXPECT_EQ(Ids(*Control<QListWidget>(page, 1088)), std::vector<TagId>{filePath});
}

TEST_F(TheExportPage, savesTheTemplateFileAndAppliesAtOnce)
{
    const TagId filePath = Id("/File/Main/FilePath"), make = Id("/Exif/Image/Make");
    ExportTemplate record{{filePath, make}, "", 0};
    CCustomizeExportDlgPage page(&record);
    Control<QLineEdit>(page, 1087)->setText("photos");
    // The save prompt will return this path when button 1089 is clicked.
    prompts_.Answer(folder_ / "template.txt");
    Control<QPushButton>(page, 1089)->click();
    // The file holds the comment after two slashes, then one tag path per line, every line ended
    // by CR LF.
    EXPECT_EQ(ReadText(folder_ / "template.txt"), "//photos\r\n/File/Main/FilePath\r\n/Exif/Image/Make\r\n");
    EXPECT_EQ(record.comment, "photos");
    // Exactly one prompt was shown, asking for a text file and proposing the name template.
    ASSERT_EQ(prompts_.requests.size(), 1u);
    EXPECT_EQ(prompts_.requests[0].filter, "Text Files (*.txt)");
    EXPECT_EQ(prompts_.requests[0].proposedName, "template");
    EXPECT_TRUE(prompts_.warnings.isEmpty());
}

// A template file that cannot be written is named with why, nothing is
// applied, and what is at its path stays as it was.
TEST_F(TheExportPage, reportsATemplateFileItCannotWriteWithItsCause)
{
    // Three targets that cannot take the file: a path inside a folder that does not exist, a
    // directory named like a text file, and a symlink to a FIFO.
    std::filesystem::create_directories(folder_ / "folder.txt");
    ASSERT_EQ(::mkfifo((folder_ / "fifo").c_str(), 0600), 0);
    std::filesystem::create_symlink("fifo", folder_ / "fifo.txt");
    struct Case {
        std::string name;
        std::string cause;
    };
    const std::vector<Case> cases = {
        {"missing/template.txt", "cannot create a file in the folder"},
        {"folder.txt", "only a regular file is replaced"},
        {"fifo.txt", "it is a FIFO, and only a regular file is replaced"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared each round so that index 0 holds this case's message.
        prompts_.warnings.clear();
        ExportTemplate record;
        CCustomizeExportDlgPage page(&record);
        Control<QLineEdit>(page, 1087)->setText("photos");
        prompts_.Answer(folder_ / c.name);
        // The warning must start with the fixed text, the full path and an opening parenthesis,
        // and must name the cause somewhere after it.
        page.SaveTemplate();
        ASSERT_EQ(prompts_.warnings.size(), 1);
        const std::string told = prompts_.warnings[0].toStdString();
        EXPECT_EQ(told.rfind("Cannot write the template file " + (folder_ / c.name) + " (", 0), 0u) << told;
        EXPECT_NE(told.find(c.cause), std::string::npos) << told;
        EXPECT_EQ(record, ExportTemplate{}) << "nothing applied";
    }
    // The refused targets are left alone: the folder is still a folder and the FIFO is not
    // replaced.
    EXPECT_TRUE(std::filesystem::is_directory(folder_ / "folder.txt"));
    EXPECT_TRUE(std::filesystem::is_fifo(folder_ / "fifo"));
}

TEST_F(TheExportPage, readsTemplateFiles)
{
    const TagId filePath = Id("/File/Main/FilePath"), make = Id("/Exif/Image/Make"),
                caption = Id("/Iptc/Application/Caption");
    struct Case {
        const char* text;
        const char* comment;
        std::vector<TagId> ids;
    };
    // Lines may end in CR LF, LF or stray CRs. The first line is always the comment with its first
    // two characters dropped: "abc" gives "c" and "a" gives "". FilePath leads even when listed
    // later, unknown paths and repeats are dropped, and a path written with underscores still
    // finds its tag.
    const Case cases[] = {
        {"//photos\r\n/File/Main/FilePath\r\n/Exif/Image/Make\r\n", "photos", {filePath, make}},
        {"abc\n/Exif/Image/Make\n", "c", {filePath, make}},
        {"//\r\r\n\n/Exif/Image/Make", "", {filePath, make}},
        {"a\n/Exif/Image/Make\n", "", {filePath, make}},
        {"//x\n/Exif/Image/Make\n/File/Main/FilePath\n", "x", {filePath, make}},
        {"//x\n/Exif/Image/Make\n/Nothing/Here\n_Iptc_Application_Caption\n/Exif/Image/Make\n", "x",
            {filePath, make, caption}},
    };
    for (const Case& c : cases) {
        ExportTemplate record;
        CCustomizeExportDlgPage page(&record);
        // The same file is overwritten each round before the prompt returns it.
        WriteText(folder_ / "t.txt", c.text);
        prompts_.Answer(folder_ / "t.txt");
        page.LoadTemplate();
        EXPECT_EQ(Control<QLineEdit>(page, 1087)->text().toStdString(), c.comment) << c.text;
        EXPECT_EQ(Ids(*Control<QListWidget>(page, 1088)), c.ids) << c.text;
        EXPECT_EQ(record, ExportTemplate{}) << "the record changes only with Apply";
    }
}

// Builds a template of FilePath plus up to 399 Exif tag paths, more than 4096 bytes, and every
// line must still reach the list.
TEST_F(TheExportPage, readsEveryLineOfALargeTemplate)
{
    std::string text = "//many\r\n";
    std::vector<TagId> expected{Id("/File/Main/FilePath")};
    const CTagsRegNode* exif = CImiServer::FindNode(TagGroupExif);
    ASSERT_TRUE(exif);
    // Walks only the tag nodes under the Exif group; the loop stops once expected holds 400 ids,
    // FilePath included.
    for (CTagsRegNodeIterator it(static_cast<CTagsRegNodeContainer*>(const_cast<CTagsRegNode*>(exif)),
             CTagsRegNodeTag::classInfo);
         it.IsValid() && expected.size() < 400; it.Next()) {
        const TagId id = CTagsRegistryServer::GetTagId(it.GetNode());
        const std::string path = CTagsRegistryServer::GetTagPath(it.GetNode());
        if (CTagsRegistryServer::GetInstance()->FindTagId(path) != id)
            continue; // a name its sub-group holds twice: the path finds the other
        text += path + "\r\n";
        expected.push_back(id);
    }
    // Guards the point of the test: the file must exceed 4096 bytes.
    ASSERT_GT(text.size(), 4096u);
    WriteText(folder_ / "t.txt", text);
    ExportTemplate record;
    CCustomizeExportDlgPage page(&record);
    prompts_.Answer(folder_ / "t.txt");
    page.LoadTemplate();
    EXPECT_EQ(Ids(*Control<QListWidget>(page, 1088)), expected);
}

TEST_F(TheExportPage, keepsItsListWhenLoadingIsCancelledOrFails)
{
    const TagId filePath = Id("/File/Main/FilePath"), make = Id("/Exif/Image/Make");
    ExportTemplate record{{filePath, make}, "kept", 0};
    CCustomizeExportDlgPage page(&record);
    // An empty answer counts as a cancelled prompt and gives no warning; the missing file that
    // follows gives the first one.
    prompts_.Answer("");
    page.LoadTemplate();
    prompts_.Answer(folder_ / "missing.txt");
    page.LoadTemplate();
    EXPECT_EQ(prompts_.warnings.size(), 1);
    // Damaged files are refused whole, each with its warning, and stay as they are.
    const std::string nul = std::string("//x\r\n/Exif/Image/Artist\r\n") + '\0' + "/Exif/Image/Make\r\n";
    WriteText(folder_ / "nul.txt", nul);
    // The comment line plus ExportTemplateFileLimit slashes makes the file 5 bytes over the limit.
    WriteText(folder_ / "huge.txt", "//x\r\n" + std::string(ExportTemplateFileLimit, '/'));
    for (const char* damaged : {"nul.txt", "huge.txt"}) {
        SCOPED_TRACE(damaged);
        const std::string before = ReadText(folder_ / damaged);
        prompts_.Answer(folder_ / damaged);
        page.LoadTemplate();
        // Loading never writes back to a refused file.
        EXPECT_EQ(ReadText(folder_ / damaged), before);
    }
    // One warning each for the missing file, the NUL file and the oversized file, in that order.
    ASSERT_EQ(prompts_.warnings.size(), 3);
    EXPECT_TRUE(prompts_.warnings[1].contains("cannot be read whole: it holds a NUL byte")) << prompts_.warnings[1].toStdString();
    EXPECT_EQ(Ids(*Control<QListWidget>(page, 1088)), (std::vector<TagId>{filePath, make}));
    EXPECT_EQ(Control<QLineEdit>(page, 1087)->text(), "kept");
    // Apply still writes the list the page opened with.
    page.Apply();
    EXPECT_EQ(record.tagIds, (std::vector<TagId>{filePath, make}));
}
