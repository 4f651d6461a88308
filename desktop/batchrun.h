#pragma once

// A batch run of the main window: the batch worker walks the file list's
// selected rows, and each of its messages is handled here on the UI thread:
// the progress dialog is shown, each row's file is processed and logged, its
// row refreshed, and the run's closing text written when it ends. Closing
// the progress dialog stops a run in progress (its current row completes);
// the dialog then stays open on the stopped run until it is closed again.
// The single-file exports and imports report through the same begin and end.

#include "desktop/backgroundwork.h"
#include "desktop/batchoperation.h"
#include "desktop/batchrunreport.h"
#include "desktop/progressdialog.h"
#include "desktop/singlefiletransfer.h"

#include <memory>
#include <string>
#include <vector>

class QWidget;

namespace ZAVEzi {

class CFileListView;
class CImiReplaceGroup;
class CImiWriteRun;
struct DesktopMessage;

//! What a run needs of the window that owns it.
class CBatchRunHost {
public:
    virtual ~CBatchRunHost() = default;
    //! A run begins: the window lets go of its current image, whose file the
    //! run may rewrite.
    virtual void BatchRunBegins() = 0;
    //! A run has ended: the window shows the file of the focused row again
    //! (row -1: none has the focus).
    virtual void BatchRunEnded(int focusedRow) = 0;
};

class CBatchRun {
public:
    //! window owns the progress dialog and shows the wait cursor during a
    //! run; dispatcher receives the worker's messages (and hands them to
    //! HandleMessage); files is the list whose selected rows a run walks.
    CBatchRun(QWidget& window, CMessageDispatcher& dispatcher, CFileListView& files, CBatchRunHost& host);
    //! Stops a run in progress (its closing text still goes to the log).
    ~CBatchRun();
    CBatchRun(const CBatchRun&) = delete;
    CBatchRun& operator=(const CBatchRun&) = delete;

    //! Stops a run still in progress (the stop protocol), then starts the
    //! worker over the selected rows. False when no thread could be made.
    bool Start(BatchJob job);
    //! The stop protocol: a run in progress finishes its current row and
    //! reports its end before this returns. False only when called from a
    //! handler of the run's own messages (the stop is then only asked for).
    bool Stop();
    //! True from a start until the worker's body has ended.
    bool IsRunning() const { return worker_.IsRunning() || singleFileWorker_.IsRunning(); }
    //! The operation of the last worker run (a single-file transfer does not
    //! change it).
    BatchOperation LastOperation() const { return worker_.GetOperation(); }

    //! The messages of the worker and of the progress dialog (1625 to 1627,
    //! 1725); handled is false for any other message.
    std::int64_t HandleMessage(const DesktopMessage& message, bool& handled);

    //! Starts a single-file export or import of the file at path, after the
    //! stop protocol of a run in progress. A worker walks its records (the
    //! selected images, or the import file's records) and each is done here
    //! on the UI thread, reported into the progress dialog as a run of rows
    //! is; Close or Esc stops it after the record in progress. False when
    //! nothing was started.
    bool StartSingleFileTransfer(SingleFileJob job, const std::string& path, const Settings& settings,
        const ExportTemplate& exportTemplate);

    CProgressDialog& Progress() { return progress_; }
    const CBatchRunReport& Report() const { return report_; }

    // The handlers, public for the single-file sink and the tests.
    void OnBatchBegin(int rowCount, BatchOperation operation);
    ImiResult ProcessBatchItem(int row, BatchOperation operation);
    void OnBatchEnd(ImiResult runResult, BatchOperation operation, BatchEndInfo info);
    //! The progress dialog's Close: stops a run in progress; true when one
    //! was, and the dialog then stays open on the run's end.
    bool OnProgressClosed();

private:
    class SingleFileSink;
    //! The messages of a single-file transfer's worker.
    std::int64_t handleSingleFileMessage(const DesktopMessage& message);

    //! The row's selection is cleared unless it has the focus.
    void deselectUnlessFocused(int row);
    //! Logs a row's line and refreshes the row.
    void finishRow(int row, const std::string& path, const BatchFileResult& result);
    //! Puts the rows waiting in the group in place and logs them, in order;
    //! a row after a failed one is not logged (unchanged, the run ends).
    //! Returns 0 or the first failure.
    ImiResult commitPendingRows();

    //! A row whose rewrite waits in the group.
    struct PendingRow {
        int row = 0;
        std::string path;
        BatchFileResult result;
    };
    int focusedRow() const;

    QWidget& window_;
    CMessageDispatcher& dispatcher_;
    CFileListView& files_;
    CBatchRunHost& host_;
    CProgressDialog progress_;
    CBatchRunReport report_;
    BatchJob job_;
    std::string lastExportPath_; //!< the file the last export row wrote
    std::unique_ptr<CImiWriteRun> writeRun_;
    std::unique_ptr<CImiReplaceGroup> group_;
    std::vector<PendingRow> pendingRows_;
    //! The rows done by a run that keeps the selection (a one-tag edit).
    std::vector<int> keptRows_;
    //! Why the run failed after its rows (a folder not flushed).
    std::string runFailureText_;
    bool cursorSet_ = false;
    //! The single-file transfer under way and what it reports into.
    std::unique_ptr<SingleFileSink> singleFileSink_;
    std::unique_ptr<CSingleFileTransfer> singleFile_;
    SingleFileJob singleFileJob_ = SingleFileJob::ExportXml;
    std::string singleFilePath_;
    // Last: stopped first, while everything its handlers use still exists.
    CBackgroundWork worker_;
    //! Walks a single-file transfer's records (its last operation is not
    //! the batch worker's).
    CBackgroundWork singleFileWorker_;
};

} // namespace ZAVEzi
