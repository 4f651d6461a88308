/*
 * Builds the progress-log texts of one batch run and keeps the counts its closing text depends on.
 * Begin records the operation and row count and resets the counters. Row, or the header's Count
 * methods for single-file transfers, then adds to those counters. End reads them once, with the
 * run's result and a BatchEndInfo, and returns a single closing text. Begin must come first,
 * because End's choice rests on the operation and the counts that Begin resets.
 */
#include "desktop/batchrunreport.h"

#include "metadata/files/imicappedtextlist.h"

#include <charconv>
#include <cstdint>

namespace ZAVEzi {

namespace {

std::string number(int value) { return std::to_string(value); }

// The code as printf's "%#x" writes it.
std::string hexCode(ImiResult result)
{
    char digits[16];
    // A negative result is cast to its 32-bit two's-complement form; 16 chars hold its at most 8
    // lowercase hex digits.
    const auto end = std::to_chars(digits, digits + sizeof digits, static_cast<std::uint32_t>(result), 16).ptr;
    return "0x" + std::string(digits, end);
}

// completionText writes these for a multi-file export, each on its own line.
const char* const ExportCompletedLines[] = {
    "Export completed. The resulting files have the same names as",
    "the source images, but their extensions are different from those",
    "of the source images.",
    "The resulting XML files location in the source images directory.",
};

} // namespace

std::string CBatchRunReport::Begin(BatchOperation operation, int rowCount)
{
    operation_ = operation;
    rowCount_ = rowCount;
    // Resetting here lets one report object serve run after run.
    rowsDone_ = rowsUnreadable_ = rowsFailed_ = 0;
    return operation == OpWriteMetadata ? "Updating ...\n" : std::string();
}

std::string CBatchRunReport::Row(const std::string& path, const BatchFileResult& row)
{
    // Every row counts as done, failed or not, so a stop reports how far the run got.
    ++rowsDone_;
    // An unread row is counted only as unreadable, never also as failed.
    if (!row.read) {
        ++rowsUnreadable_;
        return path + " ... Fail. The file cannot be read.\n";
    }
    if (ImiFailed(row.result)) {
        ++rowsFailed_;
        return path + " ... Fail." + (row.reason.empty() ? std::string() : " (" + row.reason + ")") + "\n";
    }
    return path + " ... OK.\n";
}

std::string CBatchRunReport::SuccessText(BatchOperation operation)
{
    switch (operation) {
    case OpWriteMetadata: return "EXIF/IPTC data has been written successfully.";
    case OpClearExif: return "EXIF data has been cleared successfully.";
    case OpClearIptc: return "IPTC data has been cleared successfully.";
    case OpClearXmp: return "XMP data has been cleared successfully.";
    case OpClearAll: return "EXIF/IPTC/XMP data has been cleared successfully.";
    case OpCopyExifToXmp: return "EXIF data has been copied successfully.";
    case OpCopyXmpToExif: return "XMP data has been copied successfully.";
    case OpCopyIptcToXmp: return "IPTC data has been copied successfully.";
    case OpCopyXmpToIptc: return "XMP data has been copied successfully.";
    case OpImportXml:
    case OpImportExcel:
    case OpImportCsv: return "Import completed.";
    // Exports fall here and get an empty text; completionText gives them their own texts.
    default: return {};
    }
}

std::string CBatchRunReport::FailureText(ImiResult result, const std::string& path)
{
    std::string text;
    switch (result) {
    case E_IMI_NOT_SUPPORTED: text = "Feature is not supported."; break;
    case E_IMI_BAD_FORMAT: text = "Invalid format file " + path; break;
    case E_IMI_CANNOT_OPEN: text = "The file " + path + " cannot be opened."; break;
    case E_IMI_FILE_IN_USE: text = "The program cannot access the file " + path + ". This file should be closed."; break;
    // Other codes get no text; End then writes a generic one with the same "Error(0x...)" prefix.
    default: return {};
    }
    return "Error(" + hexCode(result) + "): " + text;
}

std::string CBatchRunReport::completionText(const BatchEndInfo& info) const
{
    std::string text;
    if (IsExportOperation(operation_)) {
        if (info.singleFileTransfer)
            return "Export completed.\n";
        // A multi-file export ends with the four lines that say where its files went.
        for (const char* line : ExportCompletedLines)
            text += std::string(line) + "\n";
        return text;
    }
    // Each not-available line begins with "\n", so the lines follow the success line.
    return SuccessText(operation_) + "\n" + notAvailableText(info);
}

std::string CBatchRunReport::notAvailableText(const BatchEndInfo& info) const
{
    std::string text;
    // Per-tag lines come only for Excel and CSV imports, but the "more" line comes for any
    // operation with a count above zero.
    if (operation_ == OpImportExcel || operation_ == OpImportCsv)
        for (const std::string& line : info.notAvailableForEditing)
            text += "\nThe tag " + line + " is not available for editing";
    if (info.notAvailableMore > 0)
        text += "\n" + MoreTextsText(info.notAvailableMore);
    return text;
}

std::string CBatchRunReport::importFailuresText() const
{
    const int failed = rowsUnreadable_ + rowsFailed_;
    std::string text = number(failed) + " of the " + number(rowCount_) + " files named in the import file "
        + (rowsFailed_ == 0 ? "could not be found or opened" : "failed");
    if (failed < rowCount_)
        text += "; the others were processed";
    return text + ".\n";
}

std::string CBatchRunReport::End(ImiResult runResult, const BatchEndInfo& info) const
{
    std::string text = "\n";
    // A stop is checked before any failure or count, so it always wins.
    if (runResult == E_BATCH_CANCELLED) {
        // A stop is a normal end, but not a success: say how far the run got.
        text += "The run was stopped: " + number(rowsDone_) + " of the " + number(rowCount_);
        if (!info.singleFileTransfer)
            return text + " selected files were processed.\n";
        // A single-file export writes its file only at its end.
        if (IsExportOperation(operation_))
            return text + " selected files were processed.\nThe file " + info.exportPath + " was not written.\n";
        return text + " files named in the import file were processed.\n" + notAvailableText(info);
    }
    // A single-file import goes on past a record it cannot use (the record's
    // lines say why): its end counts them, whatever the run's result.
    if (info.singleFileTransfer && IsImportOperation(operation_) && rowsUnreadable_ + rowsFailed_ > 0)
        return text + importFailuresText() + notAvailableText(info);
    // E_BATCH_DONE skips the failure text and goes on to the count-based texts.
    if (ImiFailed(runResult) && runResult != E_BATCH_DONE) {
        const std::string& path = IsExportOperation(operation_) ? info.exportPath : info.importPath;
        std::string failure = FailureText(runResult, path);
        // A text given by the caller takes the place of FailureText's text. The generic line is
        // used only when neither exists.
        if (!info.failureText.empty())
            failure = "Error(" + hexCode(runResult) + "): " + info.failureText;
        else if (failure.empty())
            failure = "Error(" + hexCode(runResult) + "): The run ended at a file that could not be processed.";
        if (!info.failureReason.empty())
            failure += " (" + info.failureReason + ")";
        return text + failure + "\n";
    }
    // A single-file transfer logs its records itself: none of them is a row.
    if (rowCount_ == 0 && rowsDone_ == 0 && !info.singleFileTransfer)
        return text + "No files are selected.\n";
    // When a run has both unreadable and failed rows, only the unreadable ones are reported.
    if (rowsUnreadable_ > 0)
        return text + number(rowsUnreadable_) + " of the " + number(rowCount_)
            + " selected files could not be read; the others were processed.\n";
    if (rowsFailed_ > 0)
        return text + number(rowsFailed_) + " of the " + number(rowCount_) + " selected files failed.\n";
    // The success text is reached only when no row was unreadable or failed.
    return text + completionText(info);
}

} // namespace ZAVEzi
