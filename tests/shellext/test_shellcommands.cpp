// The context menu's commands over real files: exports beside the images,
// imports of one chosen file, clears, and what the user is told afterwards.

#include "metadata/registry/imiserver.h"
#include "shellext/orreryshlext.h"
#include "shellext/shellcommands.h"
#include "shellext/shellexports.h"
#include "shellext/shellmodule.h"
#include "platform/fileops/imifileops.h"
#include "tests/shellext/shellscene.h"
#include "support/countingfileops.h"

#include <tuple>

#include <sys/stat.h>

using namespace ZAVEzi;
using namespace shelltest;

namespace {

// The export commands' text when every file succeeded, shared by the first test and the
// completion-message table. Both compare it with EXPECT_EQ, so every character, spacing included,
// must match what the command produces.
const std::string exportCompleted = "Export completed. The resulting  files have the same names as the source images, "
                                    "but their extensions are different from those of the source images.";

//! Makes an extension object for files (through the server, as a host does)
//! and invokes one command offset.
HRESULT invoke(const std::vector<std::string>& files, unsigned offset)
{
    // The extension is reached through the module's exported class-object function and its
    // factory, the route a host takes, rather than by constructing the extension class directly.
    CComPtr<IClassFactory> factory;
    DllGetClassObject(&CLSID_OrreryShlExt, &IID_IClassFactory, factory.Out());
    CComPtr<IShellExtInit> extension;
    factory->CreateInstance(nullptr, IID_IShellExtInit, extension.Out());
    // The data object carries the paths as dropped files, the form Initialize reads the selection
    // from.
    const auto data = CComPtr<IDataObject>::Attach(CreateDroppedFilesDataObject(files));
    // When Initialize refuses the selection, nothing is invoked and E_FAIL comes back, so every
    // caller's ASSERT on S_OK or S_FALSE stops there.
    if (Failed(extension->Initialize(nullptr, data.Get())))
        return E_FAIL;
    const auto menu = extension.Query<IContextMenu>(IID_IContextMenu);
    // The verb field carries the command's menu offset as a number, not a verb string; offsetOf
    // produces that number from a ShellMenuCommand.
    CMInvokeCommandInfo info;
    info.verb = offset;
    // The tests read this result: S_OK when every file succeeded or nothing was to be done, and
    // S_FALSE when the command ran but at least one file failed.
    return menu->InvokeCommand(info);
}

// Concatenates part times times. Zero or a negative count gives an empty string. It builds the
// runs of two-byte characters the failure-message cases need.
std::string repeated(const std::string& part, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i)
        text += part;
    return text;
}

// The enum's values serve directly as the offsets InvokeCommand receives.
unsigned offsetOf(ShellMenuCommand command) { return static_cast<unsigned>(command); }

bool hasLinesOf(const std::string& listing, const std::string& family)
{
    // True when some line of an exiv2 listing starts with the family and a dot. For example,
    // "Exif.Image.Artist ..." matches "Exif". The rfind at position 0 covers the listing's first
    // line, which has no newline before it. Requiring a line start keeps "Exif" from matching
    // where the word only appears later on a line.
    return listing.find("\n" + family + ".") != std::string::npos || listing.rfind(family + ".", 0) == 0;
}

} // namespace

TEST(TheExportCommand, writesAnXmlFileBesideEachImageOnly)
{
    ShellScene scene;
    // Copy returns the path of the copied fixture inside the scene's images folder, and that path
    // is what the command receives.
    const std::string image = scene.Copy("exif.jpg", "x.jpg");
    // A non-image in the selection is skipped without failing the run: the call below still
    // expects S_OK.
    const std::string notes = scene.Write("notes.txt", "not an image");

    ASSERT_EQ(invoke({image, notes}, offsetOf(ShellMenuCommand::ExportXml)), S_OK);

    // The export's name is the image's whole name plus the new extension, so x.jpg gives
    // x.jpg.xml.
    EXPECT_TRUE(fs::exists(image + ".xml"));
    EXPECT_FALSE(fs::exists(notes + ".xml"));
    // Finding a value the fixture holds proves the metadata was written, not just an empty file.
    EXPECT_NE(ReadWholeFile(image + ".xml").find("Jane Doe"), std::string::npos);
    // Exactly one message is shown for the whole run, not one per file.
    ASSERT_EQ(scene.ui.messages.size(), 1u);
    EXPECT_EQ(scene.ui.messages[0].caption, "Tagsmith");
    EXPECT_EQ(scene.ui.messages[0].text, exportCompleted);
    EXPECT_FALSE(scene.ui.messages[0].error);
}

TEST(TheExportCommand, namesEveryFileThatFailedInsteadOfSayingItCompleted)
{
    ShellScene scene;
    // Text under a .jpg name cannot be read as an image, so this file's export fails.
    const std::string broken = scene.Write("broken.jpg", "text, not a picture");
    const std::string good = scene.Copy("exif.jpg", "good.jpg");

    // The broken file comes first. Because the good file after it is still exported, one failure
    // is shown not to stop the rest.
    ASSERT_EQ(invoke({broken, good}, offsetOf(ShellMenuCommand::ExportCsv)), S_FALSE) << "a success code that tells a file failed";

    EXPECT_TRUE(fs::exists(good + ".txt")) << "the files after a failed one are still exported";
    ASSERT_EQ(scene.ui.messages.size(), 1u);
    const auto& message = scene.ui.messages[0];
    EXPECT_TRUE(message.error);
    // Each failure line starts with the file's path and ": ", followed by the cause.
    EXPECT_NE(message.text.find(broken + ": "), std::string::npos) << message.text;
    // A file that succeeded is left out of the failure message.
    EXPECT_EQ(message.text.find(good), std::string::npos) << message.text;
    EXPECT_EQ(message.text.find("Export completed"), std::string::npos);
}

TEST(TheClearCommand, removesTheFamilyAndPutsThePreviousVersionInTheTrash)
{
    ShellScene scene;
    const std::string image = scene.Copy("exif.jpg", "a.jpg");
    // The image's bytes before the clear are kept to compare with the copy in the Trash.
    const auto original = testsupport::ReadFile(image);

    ASSERT_EQ(invoke({image}, offsetOf(ShellMenuCommand::ClearExif)), S_OK);

    // Only the chosen family goes. Exif lines vanish while the IPTC and XMP lines of the same
    // fixture remain.
    const std::string listing = exiv2Listing(image);
    EXPECT_FALSE(hasLinesOf(listing, "Exif")) << listing;
    EXPECT_TRUE(hasLinesOf(listing, "Iptc")) << listing;
    EXPECT_TRUE(hasLinesOf(listing, "Xmp")) << listing;
    // exiv2's -pp lists preview images. Empty output means the thumbnail carried inside the Exif
    // data went with it.
    EXPECT_EQ(commandOutput("exiv2 -q -pp " + quoted(image) + " 2>/dev/null"), "") << "no thumbnail either";
    // The previous version lands under the Trash's files folder with its own name, byte for byte
    // as it was.
    EXPECT_EQ(testsupport::ReadFile((scene.Trash() / "files/a.jpg").string()), original);
    // Once the command ends, no file whose name starts with IMI is left in the images folder.
    EXPECT_TRUE(testsupport::NamesStartingWith(scene.Images(), "IMI").empty());
    ASSERT_EQ(scene.ui.messages.size(), 1u);
    EXPECT_EQ(scene.ui.messages[0].text, "EXIF data has been cleared successfully.");
}

TEST(TheClearCommand, takesTheRecycleChoiceFromTheDesktopProgramsSettings)
{
    ShellScene scene;
    Settings settings;
    // With the recycle choice off in the stored settings, the clear replaces the file without
    // keeping a copy in the Trash.
    settings.MoveToRecycleBin = 0;
    // The settings are stored before the command runs, because the extension reads them at that
    // point.
    ShellScene::StoreSettings(settings);
    const std::string image = scene.Copy("exif.jpg", "a.jpg");

    ASSERT_EQ(invoke({image}, offsetOf(ShellMenuCommand::ClearAll)), S_OK);

    const std::string listing = exiv2Listing(image);
    // ClearAll removes all three families, so no line of any of them may remain.
    EXPECT_FALSE(hasLinesOf(listing, "Exif") || hasLinesOf(listing, "Iptc") || hasLinesOf(listing, "Xmp")) << listing;
    EXPECT_FALSE(fs::exists(scene.Trash() / "files/a.jpg"));
    ASSERT_EQ(scene.ui.messages.size(), 1u);
    EXPECT_EQ(scene.ui.messages[0].text, "EXIF/IPTC/XMP data has been cleared successfully.");
}

TEST(TheImportCommand, doesNothingAndSaysNothingWhenTheChoiceIsCancelled)
{
    ShellScene scene;
    // No import file is set on the scene's UI here, which this test treats as the user cancelling
    // the file dialog.
    const std::string image = scene.Copy("exif.jpg", "a.jpg");
    const auto original = testsupport::ReadFile(image);

    // A cancelled choice is not a failure: the result is S_OK, not S_FALSE.
    ASSERT_EQ(invoke({image}, offsetOf(ShellMenuCommand::ImportXml)), S_OK);

    // The dialog is asked once and starts in the folder holding the selected files.
    EXPECT_EQ(scene.ui.importQuestions, 1);
    // The dialog is told the folder of the files, not the file manager's.
    EXPECT_EQ(scene.ui.importFolders, std::vector<std::string>{std::filesystem::path(image).parent_path().string()});
    // The image keeps its bytes and no message appears. An empty completion text, as the table
    // test below shows, means no box at all.
    EXPECT_EQ(testsupport::ReadFile(image), original);
    EXPECT_TRUE(scene.ui.messages.empty());
}

TEST(TheImportCommand, asksOnceBeforeTheFilesSoAFailingFirstFileStopsNothing)
{
    ShellScene scene;
    const std::string broken = scene.Write("first.jpg", "text, not a picture");
    const std::string second = scene.Copy("exif.jpg", "second.jpg");
    const std::string third = scene.Copy("plain.jpg", "third.jpg");
    scene.ui.importFile = WriteText(scene.root, "caps.txt", "Tag,ValueOfTag\n/Iptc/Application/Headline,Harbour at dawn\n");

    // S_FALSE comes from the unreadable first file. The file question comes once before any file
    // is touched, so that failure cannot keep the other two from being imported.
    ASSERT_EQ(invoke({broken, second, third}, offsetOf(ShellMenuCommand::ImportCsv)), S_FALSE);

    EXPECT_EQ(scene.ui.importQuestions, 1);
    for (const std::string& image : {second, third}) {
        const std::string listing = exiv2Listing(image);
        // The slash path /Iptc/Application/Headline shows in exiv2's listing as
        // Iptc.Application2.Headline.
        EXPECT_NE(listing.find("Iptc.Application2.Headline"), std::string::npos) << image << "\n" << listing;
        EXPECT_NE(listing.find("Harbour at dawn"), std::string::npos) << listing;
    }
    // The import adds the headline and keeps the caption the fixture already had.
    EXPECT_NE(exiv2Listing(second).find("Caption by O'Brien"), std::string::npos) << "other datasets are kept";
    ASSERT_EQ(scene.ui.messages.size(), 1u);
    EXPECT_NE(scene.ui.messages[0].text.find(broken + ": "), std::string::npos) << scene.ui.messages[0].text;
    // With a failed file, the success text is not shown.
    EXPECT_EQ(scene.ui.messages[0].text.find("Import completed."), std::string::npos);
}

TEST(TheImportCommand, reportsAnImportFileItCannotRead)
{
    ShellScene scene;
    const std::string image = scene.Copy("exif.jpg", "a.jpg");
    const auto original = testsupport::ReadFile(image);
    // The import file does not exist, so reading it fails before any image can change.
    scene.ui.importFile = (scene.root.Path() / "missing.xml").string();

    // An unreadable import file counts as a failure of each selected image, hence S_FALSE.
    ASSERT_EQ(invoke({image}, offsetOf(ShellMenuCommand::ImportXml)), S_FALSE);

    EXPECT_EQ(testsupport::ReadFile(image), original);
    ASSERT_EQ(scene.ui.messages.size(), 1u);
    // The failure is reported under the image's path, not under the import file's.
    EXPECT_NE(scene.ui.messages[0].text.find(image + ": "), std::string::npos) << scene.ui.messages[0].text;
}

TEST(TheCompletionMessage, isTheCommandsTextOnlyWhenEveryFileSucceeded)
{
    struct Case {
        ShellMenuCommand command;
        std::string text;
    };
    const std::vector<Case> cases = {
        {ShellMenuCommand::ExportXml, exportCompleted},
        {ShellMenuCommand::ExportExcel, exportCompleted},
        {ShellMenuCommand::ImportCsv, "Import completed."},
        {ShellMenuCommand::ClearIptc, "IPTC data has been cleared successfully."},
        {ShellMenuCommand::ClearXmp, "XMP data has been cleared successfully."},
    };
    for (const Case& c : cases) {
        // A default run, with no failures and a source chosen, gives each command's own text with
        // the error flag off.
        const CShellMessage done = CompletionMessage(c.command, {});
        EXPECT_EQ(done.text, c.text);
        EXPECT_FALSE(done.error);
        CShellCommandRun failed;
        // One short failure line is listed whole under the general heading, the same for every
        // command.
        failed.failures = {"/p/a.jpg: the file could not be written"};
        const CShellMessage failure = CompletionMessage(c.command, failed);
        EXPECT_EQ(failure.text, "The command failed for these files:\n\n/p/a.jpg: the file could not be written");
        EXPECT_EQ(failure.details, "") << "nothing left out";
        EXPECT_TRUE(failure.error);
    }
    // Only a run whose source was not chosen gives an empty text. That is the cancelled import,
    // which shows no box.
    CShellCommandRun cancelled;
    cancelled.sourceChosen = false;
    EXPECT_EQ(CompletionMessage(ShellMenuCommand::ImportXml, cancelled).text, "");
}

TEST(TheFailureMessage, namesTheFirstFilesAndCountsTheRestWithEveryOneInTheDetails)
{
    struct Case {
        std::size_t files;
        std::string lineEnd; //!< appended to each file's line
        bool shortened;
    };
    // A name long enough that its single line must be shortened, as the case's shortened flag
    // asserts.
    const std::string longName(400, 'n');
    const std::string accented = "\xC3\xA9"; // "é": never cut in two
    // The cases: exactly ShownFailureCount lines (nothing hidden), one line more (a "more" line
    // appears), 2000 lines, and single lines that are too long. The version with a leading
    // one-byte "x" moves every two-byte character by one byte, so a cut at a fixed byte count
    // falls on the other half of a character.
    const std::vector<Case> cases = {
        {ShownFailureCount, "", false},
        {ShownFailureCount + 1, "", true},
        {2000, "", true},
        {1, longName, true},
        {1, repeated(accented, 300), true},
        {1, "x" + repeated(accented, 300), true},
    };
    for (const Case& c : cases) {
        std::vector<std::string> failures;
        for (std::size_t i = 0; i < c.files; ++i)
            failures.push_back("/p/" + std::to_string(i) + accented + c.lineEnd + ".jpg: the file could not be written");
        const CShellMessage message = FailureMessage("Heading:", failures);
        SCOPED_TRACE(std::to_string(c.files) + " files");
        // The text begins with the heading and a blank line.
        EXPECT_EQ(message.text.rfind("Heading:\n\n", 0), 0u);
        const std::size_t shownLines = std::min(c.files, ShownFailureCount);
        const std::size_t moreLine = c.files > ShownFailureCount ? 1 : 0;
        // The heading's two newlines count as 1 + 1, each further shown line adds one, and the
        // "more" line adds one, with none at the end. With one file: "Heading:\n\nline" has 2
        // newlines. With ShownFailureCount + 1 files: 1 + ShownFailureCount + 1.
        EXPECT_EQ(std::size_t(std::count(message.text.begin(), message.text.end(), '\n')), 1 + shownLines + moreLine);
        // Upper bound on the size: 12 bytes for the heading and blank line, each shown line at
        // most ShownFailureLength bytes plus its newline, and 60 for the "more" line.
        EXPECT_LE(message.text.size(), 12 + (ShownFailureLength + 1) * shownLines + 60);
        if (moreLine) {
            // The hidden count is the total less those shown. For 2000 files that is 2000 -
            // ShownFailureCount, which the host's two-thousand-file test sees as "and 1990 more".
            EXPECT_NE(message.text.find("... and " + std::to_string(c.files - ShownFailureCount) + " more"),
                      std::string::npos)
                << message.text;
        }
        // A round trip through QString replaces malformed UTF-8, so any difference means a cut
        // fell inside a character.
        EXPECT_TRUE(QString::fromUtf8(message.text.c_str()).toUtf8().toStdString() == message.text)
            << "valid UTF-8: no character cut in two";
        // Details are empty exactly when nothing was shortened or hidden. Otherwise they hold
        // every failure whole, each followed by a newline.
        EXPECT_EQ(message.details.empty(), !c.shortened);
        for (const std::string& failure : c.shortened ? failures : std::vector<std::string>())
            EXPECT_NE(message.details.find(failure + "\n"), std::string::npos);
    }
}

namespace {

//! File operations whose rename over one image fails ("file in use").
class BusyImage : public CImiFileOps {
public:
    explicit BusyImage(std::string image) : image_(std::move(image)) {}
    // Refuses only a rename whose destination is the chosen image, setting errno to EBUSY. Every
    // other rename goes to the real file operations.
    int Rename(const char* from, const char* to) override
    {
        // Comparing the std::string with the C string compares contents, so only the exact path
        // given at construction is refused.
        if (to == image_) {
            errno = EBUSY;
            return -1;
        }
        return CImiFileOps::Rename(from, to);
    }

private:
    std::string image_;
};

} // namespace

TEST(TheClearCommands, countAFileWhoseSaveOrReplaceFailsAsFailedAndNameIt)
{
    // All four clear commands must show the same behaviour for a failed save and a refused
    // replace.
    const ShellMenuCommand clears[] = {ShellMenuCommand::ClearExif, ShellMenuCommand::ClearIptc,
        ShellMenuCommand::ClearXmp, ShellMenuCommand::ClearAll};
    for (const ShellMenuCommand command : clears) {
        SCOPED_TRACE(std::string(ShellCommandVerb(command)));
        ShellScene scene;
        // The engine cannot write this format: the save fails.
        const std::string unwritable = scene.Copy("exif.jpg", "camera.raf");
        // This image's final rename is refused by BusyImage, so its replace step fails after the
        // new version was written.
        const std::string busy = scene.Copy("exif.jpg", "busy.jpg");
        const std::string good = scene.Copy("exif.jpg", "good.jpg");
        // The three copies start from the same fixture, so this one set of bytes serves as the
        // original for all of them.
        const auto original = testsupport::ReadFile(busy);
        BusyImage inUse(busy);
        {
            // The override lasts only for the braces around the invocation, so the checks below
            // read files through the ordinary operations.
            const CImiFileOpsOverride override(inUse);
            ASSERT_EQ(invoke({unwritable, busy, good}, offsetOf(command)), S_FALSE);
        }
        ASSERT_EQ(scene.ui.messages.size(), 1u);
        const auto& message = scene.ui.messages[0];
        EXPECT_TRUE(message.error);
        EXPECT_EQ(message.text.rfind("The command failed for these files:", 0), 0u) << message.text;
        EXPECT_EQ(message.text.find("successfully"), std::string::npos) << message.text;
        EXPECT_NE(message.text.find(unwritable + ": "), std::string::npos) << message.text;
        EXPECT_NE(message.text.find(busy + ": "), std::string::npos) << message.text;
        // The cause is the system's text for EBUSY, taken from the errno the refused rename left.
        EXPECT_NE(message.text.find("Device or resource busy"), std::string::npos) << message.text;
        EXPECT_EQ(message.text.find(good), std::string::npos) << "the file done is not named: " << message.text;
        EXPECT_EQ(testsupport::ReadFile(busy), original) << "the busy image is as it was";
        // The file whose save failed keeps its bytes as well.
        EXPECT_EQ(testsupport::ReadFile(unwritable), original);
        // The file after the two failures is still cleared.
        EXPECT_NE(testsupport::ReadFile(good), original) << "the others are still done";
        // Neither failure may leave a temporary file behind.
        EXPECT_TRUE(testsupport::NamesStartingWith(scene.Images(), "IMI").empty());
    }
}

TEST(TheClearCommands, putTheirFilesInPlaceAsOneGroupAndAFailureFailsOnlyItsFile)
{
    // Every file is tried: the third file's refused rename fails that file
    // alone. The temporary files are flushed one by one, the folders once
    // for the group.
    ShellScene scene;
    std::vector<std::string> images;
    for (int i = 0; i < 5; ++i)
        images.push_back(scene.Copy("exif.jpg", "g" + std::to_string(i) + ".jpg"));
    const auto original = testsupport::ReadFile(images[0]);
    testsupport::CountingFileOps counting;
    // The third image is the one whose replacement is refused. After the run, the counters tell
    // how many file and folder flushes happened.
    counting.busyTarget = images[2];
    {
        const CImiFileOpsOverride override(counting);
        ASSERT_EQ(invoke(images, offsetOf(ShellMenuCommand::ClearExif)), S_FALSE) << "a file failed";
    }
    // Five file flushes: every temporary file is flushed, including the third's, which is written
    // before its rename is refused.
    EXPECT_EQ(counting.fileFlushes, 5);
    // Three folder flushes for five files: the folders are flushed per group, not per file.
    EXPECT_EQ(counting.folderFlushes, 3) << "the image folder and the Trash's two, once for the group";
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(testsupport::ReadFile(images[std::size_t(i)]) == original, i == 2) << images[std::size_t(i)];
    ASSERT_EQ(scene.ui.messages.size(), 1u);
    const std::string& text = scene.ui.messages[0].text;
    EXPECT_NE(text.find(images[2] + ": "), std::string::npos) << text;
    // The fourth image, after the failed one, succeeded and is therefore not named.
    EXPECT_EQ(text.find(images[3]), std::string::npos) << text;
    // The refused image put nothing in the Trash, while a later one did.
    EXPECT_FALSE(std::filesystem::exists(scene.Trash() / "files/g2.jpg"));
    EXPECT_TRUE(std::filesystem::exists(scene.Trash() / "files/g4.jpg"));
    EXPECT_TRUE(testsupport::NamesStartingWith(scene.Images(), "IMI").empty());
}

namespace {

//! The cause the command line gives on standard error for arguments: its
//! first line, without the program's name.
std::string commandLineFailure(const std::string& arguments)
{
    // 2>&1 points standard error at the captured pipe before >/dev/null moves only standard output
    // away, so the output holds standard error alone.
    const std::string output = commandOutput(quoted(buildDir() + "/desktop/tagsmith") + " " + arguments + " 2>&1 >/dev/null");
    const std::string prefix = "tagsmith: ";
    // Output that does not start with the program's name gives an empty string, which never equals
    // an expected cause.
    if (output.rfind(prefix, 0) != 0)
        return {};
    // Keeps up to the first newline. Without one, find yields npos and substr takes the rest.
    return output.substr(prefix.size(), output.find('\n') - prefix.size());
}

ino_t inodeOf(const std::string& path)
{
    struct stat info {};
    // Gives 0 when stat fails. A file replaced through a rename gets a new inode even if its bytes
    // are the same, so an unchanged inode means the file was not written again.
    return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

bool trashIsEmpty(const ShellScene& scene)
{
    const fs::path files = scene.Trash() / "files";
    // A Trash with no files folder at all also counts as empty.
    return !fs::exists(files) || fs::is_empty(files);
}

} // namespace

// The spreadsheet commands name the workbook and why it failed (the
// driver's reason), as the command line does, not a general text.
TEST(TheSpreadsheetCommands, nameTheWorkbookAndTheCauseAsTheCommandLineDoes)
{
    ShellScene scene;
    const std::string image = scene.Copy("exif.jpg", "a.jpg");
    const std::string other = scene.Copy("exif.jpg", "b.jpg");
    // A value longer than a worksheet's cell holds.
    commandOutput(quoted(buildDir() + "/desktop/tagsmith") + " " + quoted(image) + " Exif/Image/Artist "
                  + std::string(40000, 'x') + " >/dev/null 2>&1");
    // Text under a .xls name, a workbook the driver cannot open.
    const std::string text = scene.Write("notes.xls", "text, not a workbook");
    // Never created, so importing from it fails because it does not exist.
    const std::string missing = (scene.Images() / "missing.xls").string();
    struct Case {
        ShellMenuCommand command;
        std::string image;
        std::string workbook;
        std::string cause; //!< the driver's reason
    };
    const std::vector<Case> cases = {
        {ShellMenuCommand::ExportExcel, image, image + ".xls",
         "String data, right truncated: a cell holds at most 32767 characters."},
        {ShellMenuCommand::ImportExcel, other, text, "External table is not in the expected format."},
        {ShellMenuCommand::ImportExcel, other, missing, "The workbook does not exist."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.workbook);
        // The desktop program's arguments for the same case: an export names only the image, an
        // import adds the workbook.
        const std::string arguments = quoted(c.image) + (c.command == ShellMenuCommand::ExportExcel
                                                             ? " ExportExcel"
                                                             : " ImportExcel " + quoted(c.workbook));
        // The command line's own cause for the case is checked first, so the extension's line
        // below is compared with the same words.
        EXPECT_EQ(commandLineFailure(arguments), c.workbook + ": " + c.cause) << "the command line's words";
        const auto before = testsupport::ReadFile(c.image);
        // The scene is shared by the cases, so earlier messages are dropped before each run.
        scene.ui.messages.clear();
        scene.ui.importFile = c.workbook;

        ASSERT_EQ(invoke({c.image}, offsetOf(c.command)), S_FALSE);

        ASSERT_EQ(scene.ui.messages.size(), 1u);
        // A long line is shown shortened, and whole in the details.
        const CShellMessage& message = scene.ui.messages[0];
        // The extension's line is the image's path, then the command line's whole text.
        const std::string line = c.image + ": " + c.workbook + ": " + c.cause;
        // A line that fits is shown whole under the heading. A longer one is shortened in the
        // text, so it is looked for whole in the details instead.
        EXPECT_TRUE(message.text == "The command failed for these files:\n\n" + line
                    || message.details == line + "\n")
            << message.text << "\n" << message.details;
        EXPECT_EQ(testsupport::ReadFile(c.image), before);
        // No workbook is left beside the image, neither from the failed export nor from an import.
        EXPECT_FALSE(fs::exists(c.image + ".xls"));
    }
}

TEST(TheClearCommands, leaveAFileThatHoldsNothingOfTheFamilyAsItIs)
{
    struct Case {
        ShellMenuCommand command;
        const char* fixture; // holds nothing of the family
        const char* message;
    };
    const Case cases[] = {
        {ShellMenuCommand::ClearIptc, "plain.jpg", "IPTC data has been cleared successfully."},
        {ShellMenuCommand::ClearXmp, "plain.jpg", "XMP data has been cleared successfully."},
        {ShellMenuCommand::ClearExif, "plain.jpg", "EXIF data has been cleared successfully."},
        {ShellMenuCommand::ClearAll, "plain.jpg", "EXIF/IPTC/XMP data has been cleared successfully."},
        {ShellMenuCommand::ClearXmp, "caption_utf8.jpg", "XMP data has been cleared successfully."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(ShellCommandVerb(c.command)) + " " + c.fixture);
        ShellScene scene;
        // Each case copies its fixture to a.jpg in a fresh scene.
        const std::string image = scene.Copy(c.fixture, "a.jpg");
        const auto original = testsupport::ReadFile(image);
        // The inode is taken before the command, so a rewrite with unchanged bytes would still be
        // caught.
        const ino_t inode = inodeOf(image);

        ASSERT_EQ(invoke({image}, offsetOf(c.command)), S_OK);

        EXPECT_EQ(inodeOf(image), inode) << "the file was written again";
        EXPECT_EQ(testsupport::ReadFile(image), original);
        // A file that was not replaced leaves no previous version in the Trash.
        EXPECT_TRUE(trashIsEmpty(scene));
        EXPECT_TRUE(testsupport::NamesStartingWith(scene.Images(), "IMI").empty());
        ASSERT_EQ(scene.ui.messages.size(), 1u);
        EXPECT_EQ(scene.ui.messages[0].text, c.message);
    }
}

TEST(TheImportCommand, leavesAnImageAsItIsWhenTheFileNamesItsOwnValues)
{
    // Each import is paired with the export whose output it reads back and that output's file
    // ending.
    for (const auto& [command, exportCommand, ending] :
         {std::tuple {ShellMenuCommand::ImportXml, ShellMenuCommand::ExportXml, ".xml"},
             std::tuple {ShellMenuCommand::ImportCsv, ShellMenuCommand::ExportCsv, ".txt"}}) {
        SCOPED_TRACE(std::string(ShellCommandVerb(command)));
        ShellScene scene;
        // FNumber (the read derives an Aperture the form lists), GPS values
        // without a map datum, IPTC keywords.
        const std::string image = scene.Copy("exif.jpg", "a.jpg");
        // The image's own values are exported first, and that file becomes the import's source.
        ASSERT_EQ(invoke({image}, offsetOf(exportCommand)), S_OK);
        scene.ui.importFile = image + ending;
        const auto original = testsupport::ReadFile(image);
        const ino_t inode = inodeOf(image);

        // Importing values the image already holds changes nothing: same inode, same bytes,
        // nothing in the Trash, and still S_OK.
        ASSERT_EQ(invoke({image}, offsetOf(command)), S_OK);

        EXPECT_EQ(inodeOf(image), inode) << "the file was written again";
        EXPECT_EQ(testsupport::ReadFile(image), original);
        EXPECT_TRUE(trashIsEmpty(scene));
        // Two messages in this scene: the export's first, then the import's.
        ASSERT_EQ(scene.ui.messages.size(), 2u);
        EXPECT_EQ(scene.ui.messages[1].text, "Import completed.");
    }
}
