/*
 * Runs a context-menu command over a selection of image files and words the outcome.
 * RunShellCommand asks for the import source once, then opens each file and exports, imports or
 * clears its metadata. Each changed image is handed to a replace group, which GroupedRewrites
 * commits whenever the group is full and once more at the end. Failures from any step are kept
 * with their file's index and sorted back into selection order. FailureMessage then limits how
 * many lines, and how many bytes of each line, the message shows, and keeps the full lines as
 * details.
 */
#include "shellext/shellcommands.h"

#include "metadata/files/imiimage.h"
#include "shellext/shellui.h"

#include "platform/fileops/imiatomicwrite.h"
#include "platform/fileops/imiwriterun.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <filesystem>

namespace ZAVEzi {

namespace {

// Relies on the export commands coming first in the enum, with ExportExcel the last of them.
bool isExport(ShellMenuCommand command) { return command <= ShellMenuCommand::ExportExcel; }
bool isImport(ShellMenuCommand command)
{
    return command >= ShellMenuCommand::ImportXml && command <= ShellMenuCommand::ImportExcel;
}

ShellImportKind importKind(ShellMenuCommand command)
{
    switch (command) {
    case ShellMenuCommand::ImportXml:
        return ShellImportKind::Xml;
    case ShellMenuCommand::ImportCsv:
        return ShellImportKind::Csv;
    default:
        // Every other command maps to Excel; only import commands reach this function.
        return ShellImportKind::Excel;
    }
}

ImiResult exportImage(ShellMenuCommand command, CImiImage& image, const std::string& path)
{
    switch (command) {
    case ShellMenuCommand::ExportXml:
        // The export file is the image path with an extension appended: a.jpg gives a.jpg.xml.
        return image.ExportXml(path + ".xml");
    case ShellMenuCommand::ExportCsv:
        return image.ExportCsv(path + ".txt");
    default:
        return image.ExportExcel(path + ".xls", false);
    }
}

ImiResult importInto(ShellMenuCommand command, CImiImage& image, const std::string& source)
{
    switch (command) {
    case ShellMenuCommand::ImportXml:
        return image.ImportXml(source);
    case ShellMenuCommand::ImportCsv:
        return image.ImportCsv(source);
    default:
        return image.ImportExcel(source);
    }
}

ImiResult clear(ShellMenuCommand command, CImiImage& image)
{
    switch (command) {
    case ShellMenuCommand::ClearExif:
        return image.ClearExif();
    case ShellMenuCommand::ClearIptc:
        return image.ClearIptc();
    case ShellMenuCommand::ClearXmp:
        return image.ClearXmp();
    default:
        // ClearAll, and any value not listed above, clears all metadata.
        return image.ClearAllMetadata();
    }
}

const char* completionText(ShellMenuCommand command)
{
    switch (command) {
    case ShellMenuCommand::ExportXml:
    case ShellMenuCommand::ExportCsv:
    case ShellMenuCommand::ExportExcel:
        return "Export completed. The resulting  files have the same names as the source images, but their "
               "extensions are different from those of the source images.";
    case ShellMenuCommand::ImportXml:
    case ShellMenuCommand::ImportCsv:
    case ShellMenuCommand::ImportExcel:
        return "Import completed.";
    case ShellMenuCommand::ClearExif:
        return "EXIF data has been cleared successfully.";
    case ShellMenuCommand::ClearIptc:
        return "IPTC data has been cleared successfully.";
    case ShellMenuCommand::ClearXmp:
        return "XMP data has been cleared successfully.";
    case ShellMenuCommand::ClearAll:
        break;
    }
    // ClearAll breaks out of the switch to this shared text, and a value outside the enum gets the
    // same text.
    return "EXIF/IPTC/XMP data has been cleared successfully.";
}

//! Why the command failed on image: for the spreadsheet forms the
//! workbook's own reason, with the workbook named; else the result's.
std::string failureReason(ShellMenuCommand command, const CImiImage& image, ImiResult result,
                          const std::string& workbook)
{
    const bool spreadsheet = command == ShellMenuCommand::ExportExcel || command == ShellMenuCommand::ImportExcel;
    // For the spreadsheet commands, the workbook's own line is used when it is not empty;
    // otherwise the generic reason for result is used.
    const std::string line = spreadsheet ? image.WorkbookFailureLine(workbook) : std::string();
    return line.empty() ? ShellFailureReason(result) : line;
}

// UTF-8 continuation bytes have the bit pattern 10xxxxxx.
bool continuesCharacter(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

//! line, or its start and end around "..." when it is longer than a
//! message shows whole (cut between UTF-8 characters).
std::string shortenedLine(const std::string& line)
{
    if (line.size() <= ShownFailureLength)
        return line;
    // Each side gets half of the room left after the three dots. If ShownFailureLength were 101,
    // half would be 49, giving 49 + 3 + 49 = 101 bytes, and less when a cut moves inward to a
    // character boundary.
    const std::size_t half = (ShownFailureLength - 3) / 2;
    std::size_t headEnd = half;
    // headEnd moves back onto a lead byte so that the head stops before a split character;
    // tailStart moves forward in the same way.
    while (headEnd > 0 && continuesCharacter(line[headEnd]))
        --headEnd;
    std::size_t tailStart = line.size() - half;
    while (tailStart < line.size() && continuesCharacter(line[tailStart]))
        ++tailStart;
    return line.substr(0, headEnd) + "..." + line.substr(tailStart);
}

//! One file of a run: the failure line, or empty on success. A rewrite is
//! added to group (added then set), to be put in place when it commits.
std::string runOnFile(ShellMenuCommand command, const std::string& file, const std::string& source, bool moveToTrash,
                      CImiReplaceGroup& group, bool& added)
{
    CImiAutoRef<CImiImage> image;
    // Open and read failures are named with the path as it was given.
    if (const ImiResult opened = OpenShellImage(file, image); ImiFailed(opened))
        return file + ": " + ShellFailureReason(opened);
    // All later failure lines use the path that the image's file I/O reports, not file.
    const std::string path = image->GetFileIo().GetPath();
    if (isExport(command)) {
        const ImiResult exported = exportImage(command, *image, path);
        // Exports only write new files, so nothing joins the group. A spreadsheet export failure
        // asks about the workbook named path.xls.
        return ImiFailed(exported) ? path + ": " + failureReason(command, *image, exported, path + ".xls")
                                   : std::string();
    }
    const ImiResult changed = isImport(command) ? importInto(command, *image, source) : clear(command, *image);
    if (ImiFailed(changed))
        return path + ": " + failureReason(command, *image, changed, source);
    if (!isImport(command))
        image->SetMetadata({}); // the save writes the engine's cleared data as it is
    // A file that the command does not change is not written again.
    if (!image->HasChangesToSave())
        return {};
    // The request is built while the image is still held, and the reference is dropped right
    // afterwards. added tells whether the group took the rewrite, and outcome.message carries any
    // failure line.
    const CImiReplaceOutcome outcome = group.Add(ReplaceRequestForImage(image, moveToTrash));
    image.Release();
    added = ImiSucceeded(outcome.result);
    return outcome.message;
}

//! The rewrites of a run, put in place in groups. Every file is tried: a
//! failure fails only its own file.
class GroupedRewrites {
public:
    //! Collects the failure of the file at index (in the run's order).
    void Fail(std::size_t index, std::string line) { failures_.emplace_back(index, std::move(line)); }
    CImiReplaceGroup& Group() { return group_; }
    //! The file at index waits in the group; a full group is committed.
    void Added(std::size_t index)
    {
        // Commit pairs committed.images[i] with waiting_[i], so indices must be pushed in the same
        // order as the group received the rewrites.
        waiting_.push_back(index);
        if (group_.IsFull())
            Commit();
    }
    void Commit()
    {
        // An empty group is never committed, and waiting_ is left untouched.
        if (group_.IsEmpty())
            return;
        const CImiReplaceGroup::Committed committed = group_.Commit();
        for (std::size_t i = 0; i < committed.images.size(); ++i)
            if (ImiFailed(committed.images[i].result))
                Fail(waiting_[i], committed.images[i].message);
        // A folder that cannot be flushed is charged only to the last waiting file, so each
        // failure appears once.
        if (committed.folderError) {
            Fail(waiting_.back(), committed.failedFolder + ": the folder cannot be flushed to the disk ("
                    + SystemErrorText(committed.folderError) + ")");
        }
        // Cleared after every commit so that positions restart with the next group.
        waiting_.clear();
    }
    //! Commits what waits; the failures in the order of their files.
    std::vector<std::string> Finish()
    {
        Commit();
        // Commit failures arrive after the failures of later files. Sorting by index restores
        // selection order, and the stable sort keeps one file's lines in the order they arrived.
        std::stable_sort(failures_.begin(), failures_.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<std::string> lines;
        for (auto& failure : failures_)
            lines.push_back(std::move(failure.second));
        return lines;
    }

private:
    // Declared before group_, which is built with it; members are initialized in declaration
    // order.
    CImiWriteRun run_;
    CImiReplaceGroup group_ {run_, CImiReplaceGroup::Failure::FailsOnlyItsImage};
    std::vector<std::size_t> waiting_;
    std::vector<std::pair<std::size_t, std::string>> failures_;
};

} // namespace

CShellCommandRun RunShellCommand(ShellMenuCommand command, const std::vector<std::string>& files, bool moveToTrash,
                                 QWidget* owner)
{
    CShellCommandRun run;
    std::string source;
    if (isImport(command)) {
        // Asked once, before any file: a first file that fails must not keep
        // the other files from being imported.
        const std::string folder
            = files.empty() ? std::string() : std::filesystem::path(files.front()).parent_path().string();
        // The dialog opens in the first file's folder, or with an empty folder when no files were
        // selected.
        const auto chosen = CShellUi::Current().ChooseImportFile(owner, importKind(command), folder);
        if (!chosen) {
            // sourceChosen false makes CompletionMessage return an empty message, so nothing is
            // shown.
            run.sourceChosen = false;
            return run;
        }
        source = *chosen;
    }
    GroupedRewrites rewrites;
    for (std::size_t index = 0; index < files.size(); ++index) {
        const std::string& file = files[index];
        std::string failure;
        bool added = false;
        // An engine error thrown for one file fails that file, never the
        // file manager that hosts the extension.
        try {
            failure = runOnFile(command, file, source, moveToTrash, rewrites.Group(), added);
        } catch (const std::exception& thrown) {
            failure = file + ": " + thrown.what();
        } catch (...) {
            failure = file + ": an unexpected error";
        }
        if (!failure.empty())
            rewrites.Fail(index, std::move(failure));
        if (added)
            rewrites.Added(index);
    }
    // Finish commits the last, partly filled group before collecting the failure lines.
    run.failures = rewrites.Finish();
    return run;
}

CShellMessage FailureMessage(const std::string& heading, const std::vector<std::string>& failures)
{
    CShellMessage message {heading + "\n", {}, true};
    // shortened starts true when lines will be dropped, and becomes true when any shown line is
    // cut; either case puts every full line in details.
    bool shortened = failures.size() > ShownFailureCount;
    for (std::size_t i = 0; i < failures.size() && i < ShownFailureCount; ++i) {
        message.text += "\n" + shortenedLine(failures[i]);
        shortened = shortened || failures[i].size() > ShownFailureLength;
    }
    if (failures.size() > ShownFailureCount)
        message.text += "\n... and " + std::to_string(failures.size() - ShownFailureCount) + " more (see the details).";
    if (shortened)
        for (const std::string& failure : failures)
            message.details += failure + "\n";
    return message;
}

CShellMessage CompletionMessage(ShellMenuCommand command, const CShellCommandRun& run)
{
    // A cancelled import produces an empty message, which the caller does not show.
    if (!run.sourceChosen)
        return {};
    if (run.failures.empty())
        return {completionText(command), {}, false};
    return FailureMessage("The command failed for these files:", run.failures);
}

std::string ShellFailureReason(ImiResult result)
{
    // An errno carried in the result takes priority over the named codes below.
    if (const int error = ErrnoFromImiResult(result))
        return SystemErrorText(error);
    switch (result) {
    case E_IMI_OPEN_FAILED:
    case E_IMI_NO_IMAGE:
        return "not an image file that can be read";
    case E_IMI_NO_METADATA:
    case E_IMI_NO_DATA:
        return "its metadata cannot be read";
    case E_IMI_NOT_SUPPORTED:
        return "metadata cannot be written into this image format";
    case E_IMI_WRITE_FAILED:
        return "the file could not be written";
    case E_IMI_CANNOT_OPEN:
        return "the file cannot be opened or written";
    case E_IMI_BAD_FORMAT:
        return "the file holds no tag that can be imported";
    case E_IMI_FILE_IN_USE:
        return "the spreadsheet cannot be opened or written";
    default: {
        // Eight hex digits exactly fit a 32-bit value, so to_chars always has room. No terminator
        // is needed because the string is built from the end pointer.
        char digits[8];
        const auto end = std::to_chars(digits, digits + sizeof digits, static_cast<std::uint32_t>(result), 16).ptr;
        return "error 0x" + std::string(digits, end);
    }
    }
}

ImiResult OpenShellImage(const std::string& path, CImiAutoRef<CImiImage>& image)
{
    // Released first so that on failure image holds nothing, not a previous image.
    image.Release();
    CImiAutoRef<CImiImage> opened;
    opened.CreateInstance();
    if (const ImiResult result = opened->Open(path); ImiFailed(result))
        return result;
    if (const ImiResult result = opened->ReadMetadata(); ImiFailed(result))
        return result;
    // image is assigned only after both Open and ReadMetadata succeed.
    image = std::move(opened);
    return S_IMI_OK;
}

CImiReplaceOutcome ReplaceShellImage(CImiAutoRef<CImiImage>& image, bool moveToTrash)
{
    CImiReplaceOutcome outcome = ReplaceImage(ReplaceRequestForImage(image, moveToTrash));
    // The reference is released whatever the outcome, so the caller's image is always empty
    // afterwards.
    image.Release();
    return outcome;
}

} // namespace ZAVEzi
