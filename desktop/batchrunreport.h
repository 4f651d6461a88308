#pragma once

// The texts a batch run writes into the progress log: the opening line, one
// line per row and the closing texts. It counts the rows so that the closing
// text says what happened: the operation's success text only when every
// selected file was processed and succeeded.

#include "desktop/batchoperation.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ZAVEzi {

//! What the closing texts need to know besides the run's result.
struct BatchEndInfo {
    bool singleFileTransfer = false; //!< exports and imports used one file for all images
    std::string importPath;          //!< named by the failure texts of an import
    std::string exportPath;          //!< named by the failure texts of an export
    //! Import lines whose values could not be set (single-file imports
    //! only): the first ones, and how many more.
    std::vector<std::string> notAvailableForEditing;
    std::uint64_t notAvailableMore = 0;
    //! What went wrong when the run failed after its rows (the folders could
    //! not be flushed to the disk); said in place of the generic failure text.
    std::string failureText;
    //! Why the import or export file could not be used (single-file
    //! transfers), added to the failure text of the run's result.
    std::string failureReason;
};

//! The log texts of one run. Each text ends with its line break ("\n").
class CBatchRunReport {
public:
    //! Starts a run of rowCount selected rows; returns the opening text
    //! ("Updating ..." for OpWriteMetadata, else empty).
    std::string Begin(BatchOperation operation, int rowCount);

    //! The line of one row: the path, then " ... OK." or " ... Fail." (with
    //! the row's reason in parentheses when it has one). A file that could
    //! not be read gets a line of its own and is counted.
    std::string Row(const std::string& path, const BatchFileResult& row);
    //! Counts a selected file that a single-file export could not read, or a
    //! record of a single-file import whose file is not listed or cannot be
    //! opened (the transfer logs its line itself).
    void CountUnreadable() { ++rowsUnreadable_; }
    //! Counts a record of a single-file import that could not be applied
    //! (the transfer logs its line itself).
    void CountFailed() { ++rowsFailed_; }
    //! Counts a record of a single-file transfer taken in hand (the rows of
    //! a batch are counted by Row).
    void CountDone() { ++rowsDone_; }

    //! The closing texts for the run's result (0 or a row's result, negative
    //! for a failure, E_BATCH_CANCELLED for a stop, E_BATCH_DONE). The
    //! operation's success text comes only when every selected row was
    //! processed and none failed; a stop says how many rows were done; a run
    //! with unreadable files or without rows says so instead, and so does a
    //! single-file import with records it could not apply.
    std::string End(ImiResult runResult, const BatchEndInfo& info) const;

    //! The success text of an operation ("EXIF data has been cleared
    //! successfully."); empty for the exports, whose texts depend on the
    //! transfer.
    static std::string SuccessText(BatchOperation operation);
    //! "Error(0x80040903): Invalid format file <path>" for the codes with a
    //! text of their own; empty for other codes.
    static std::string FailureText(ImiResult result, const std::string& path);

    int RowCount() const { return rowCount_; }
    int RowsDone() const { return rowsDone_; }
    int RowsUnreadable() const { return rowsUnreadable_; }
    int RowsFailed() const { return rowsFailed_; }

private:
    std::string completionText(const BatchEndInfo& info) const;
    //! The import lines whose values could not be set, one text each.
    std::string notAvailableText(const BatchEndInfo& info) const;
    //! How many of a single-file import's records could not be applied.
    std::string importFailuresText() const;

    BatchOperation operation_ = OpClearExif;
    int rowCount_ = 0;
    int rowsDone_ = 0;
    int rowsUnreadable_ = 0;
    int rowsFailed_ = 0;
};

} // namespace ZAVEzi
