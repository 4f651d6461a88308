#include "desktop/batchrun.h"

#include "desktop/filelistview.h"
#include "desktop/messagedispatcher.h"
#include "metadata/files/imireplace.h"
#include "platform/fileops/imiatomicwrite.h"
#include "platform/fileops/imiwriterun.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QWidget>

#include <cstring>

namespace ZAVEzi {

namespace {

QString plain(const std::string& text)
{
    return QString::fromStdString(text);
}

} // namespace

//! Writes what a single-file transfer tells into the progress dialog and the
//! file list.
class CBatchRun::SingleFileSink : public CSingleFileTransferSink {
public:
    SingleFileSink(CBatchRun& run, BatchEndInfo info)
        : run_(run)
        , info_(std::move(info))
    {
    }

    void BatchBegin(int count, int operation) override
    {
        run_.OnBatchBegin(count, BatchOperation(operation));
    }
    void BatchEnd(ImiResult result, int operation, const CImiCappedTextList& notAvailable) override
    {
        BatchEndInfo info = info_;
        info.notAvailableForEditing = notAvailable.Named();
        info.notAvailableMore = notAvailable.More();
        run_.OnBatchEnd(result, BatchOperation(operation), std::move(info));
    }
    void SetStatus(const std::string& text) override { run_.progress_.SetStatusText(plain(text)); }
    void AppendLog(const std::string& text) override { run_.progress_.AppendLog(plain(text)); }
    void StepProgress() override { run_.progress_.StepIt(); }
    void ImportFileRefused(const std::string& reason) override { info_.failureReason = reason; }
    void ExportFileRefused(const std::string& reason) override { info_.failureReason = reason; }
    void FileUnreadable() override { run_.report_.CountUnreadable(); }
    void RecordUnusable() override { run_.report_.CountUnreadable(); }
    void RecordFailed() override { run_.report_.CountFailed(); }
    void RowReplaced(int row, const CImiMetadata& block) override
    {
        run_.files_.GetModel()->SetRowValues(row, &block);
        run_.deselectUnlessFocused(row);
    }

private:
    CBatchRun& run_;
    BatchEndInfo info_;
};

CBatchRun::CBatchRun(
    QWidget& window, CMessageDispatcher& dispatcher, CFileListView& files, CBatchRunHost& host)
    : window_(window)
    , dispatcher_(dispatcher)
    , files_(files)
    , host_(host)
{
}

CBatchRun::~CBatchRun()
{
    Stop();
}

bool CBatchRun::Start(BatchJob job)
{
    if (!Stop())
        return false;
    job_ = std::move(job);
    lastExportPath_.clear();
    return worker_.Start(&dispatcher_, files_.GetListCtrl()->selectionModel(), job_.operation);
}

bool CBatchRun::Stop()
{
    const bool rowsStopped = worker_.StopAndPump();
    const bool singleFileStopped = singleFileWorker_.StopAndPump();
    return rowsStopped && singleFileStopped;
}

std::int64_t CBatchRun::HandleMessage(const DesktopMessage& message, bool& handled)
{
    handled = true;
    if (message.sender == static_cast<const CThreadImpl*>(&singleFileWorker_))
        return handleSingleFileMessage(message);
    const auto operation = BatchOperation(message.lParam);
    switch (message.id) {
    case WM_BATCH_BEGIN:
        OnBatchBegin(int(message.wParam), operation);
        return 0;
    case WM_BATCH_ITEM:
        return ProcessBatchItem(int(message.wParam), operation);
    case WM_BATCH_END: {
        BatchEndInfo info;
        info.importPath = job_.importPath;
        info.exportPath = lastExportPath_;
        OnBatchEnd(ImiResult(message.wParam), operation, std::move(info));
        return 0;
    }
    case WM_PROGRESS_CLOSED:
        return OnProgressClosed() ? 1 : 0;
    default:
        handled = false;
        return 0;
    }
}

void CBatchRun::OnBatchBegin(int rowCount, BatchOperation operation)
{
    // A dialog left open by the last run is reused, its log included.
    progress_.Create(&window_, &dispatcher_);
    progress_.SetRange(0, rowCount);
    progress_.Show();
    host_.BatchRunBegins();
    keptRows_.clear();
    const std::string opening = report_.Begin(operation, rowCount);
    if (!opening.empty())
        progress_.AppendLog(plain(opening));
    writeRun_ = std::make_unique<CImiWriteRun>();
    group_ = std::make_unique<CImiReplaceGroup>(*writeRun_, CImiReplaceGroup::Failure::EndsTheRun);
    job_.group = group_.get();
    runFailureText_.clear();
    // The main window only: the progress dialog keeps its arrow for Close.
    if (!cursorSet_)
        window_.setCursor(Qt::WaitCursor);
    cursorSet_ = true;
    // The worker walks the rows by index: no sorting until the run ends.
    files_.GetListCtrl()->header()->setSectionsClickable(false);
}

ImiResult CBatchRun::ProcessBatchItem(int row, BatchOperation operation)
{
    progress_.StepIt();
    CFileListModel* model = files_.GetModel();
    if (row < 0 || row >= model->rowCount())
        return S_IMI_OK;
    const std::string path = model->GetItemRecord(row).path;
    progress_.SetStatusText(plain(path));
    if (IsExportOperation(operation))
        progress_.SetStatusText("Export to a separate files");
    else if (IsImportOperation(operation))
        progress_.SetStatusText("Import from a separate files");

    job_.operation = operation;
    BatchFileResult result = ProcessBatchFile(path, job_);
    if (result.pending) {
        // Logged " ... OK." once it is in place.
        pendingRows_.push_back({row, path, std::move(result)});
        return group_->IsFull() ? commitPendingRows() : S_IMI_OK;
    }
    // The rows before this one are in place before it is logged; a failure
    // among them is the first one and ends the run.
    if (const ImiResult committed = commitPendingRows(); ImiFailed(committed))
        return committed;
    if (!result.exportPath.empty())
        lastExportPath_ = result.exportPath;
    finishRow(row, path, result);
    // A file that cannot be read is logged and counted; the run goes on.
    return result.read ? result.result : S_IMI_OK;
}

void CBatchRun::finishRow(int row, const std::string& path, const BatchFileResult& result)
{
    progress_.AppendLog(plain(report_.Row(path, result)));
    if (result.read)
        files_.GetModel()->SetRowValues(row, result.metadata.Get());
    if (!job_.keepSelection)
        deselectUnlessFocused(row);
    else
        keptRows_.push_back(row);
}

ImiResult CBatchRun::commitPendingRows()
{
    if (!group_ || group_->IsEmpty())
        return S_IMI_OK;
    const CImiReplaceGroup::Committed committed = group_->Commit();
    std::vector<PendingRow> rows = std::move(pendingRows_);
    pendingRows_.clear();
    ImiResult first = S_IMI_OK;
    for (std::size_t i = 0; i < committed.images.size(); ++i) {
        PendingRow& pending = rows[i];
        pending.result.pending = false;
        pending.result.result = committed.images[i].result;
        pending.result.reason = committed.images[i].reason;
        // The row shows the file as it now stands: rewritten, or as it was.
        pending.result.metadata = ReadBatchFileMetadata(pending.path);
        finishRow(pending.row, pending.path, pending.result);
        if (ImiFailed(pending.result.result) && ImiSucceeded(first))
            first = pending.result.result;
    }
    if (committed.folderError && ImiSucceeded(first)) {
        first = ImiResultFromErrno(committed.folderError);
        runFailureText_ = "The folder " + committed.failedFolder + " cannot be flushed to the disk: "
            + SystemErrorText(committed.folderError) + ".";
    }
    return first;
}

void CBatchRun::OnBatchEnd(ImiResult runResult, BatchOperation operation, BatchEndInfo info)
{
    (void)operation;
    // The rows still waiting are put in place and logged before the end.
    if (const ImiResult committed = commitPendingRows(); ImiFailed(committed))
        runResult = committed;
    if (!runFailureText_.empty() && ImiFailed(runResult))
        info.failureText = runFailureText_;
    // The rows' folders reach the disk before the run may report success.
    if (writeRun_) {
        std::string folder;
        if (const int error = writeRun_->Finish(&folder);
            error && !(ImiFailed(runResult) && runResult != E_BATCH_CANCELLED)) {
            runResult = ImiResultFromErrno(error);
            info.failureText
                = "The folder " + folder + " cannot be flushed to the disk: " + SystemErrorText(error) + ".";
        }
        job_.group = nullptr;
        group_.reset();
        writeRun_.reset();
    }
    const std::string closing = report_.End(runResult, info);
    progress_.AppendLog(plain(closing));
    // A stop also shows in the status line, beside the bar where it stopped.
    if (runResult == E_BATCH_CANCELLED) {
        progress_.SetStatusText(plain(closing).trimmed());
        progress_.ShowStopped();
    }
    const bool wentThrough = ImiSucceeded(runResult) || runResult == E_BATCH_DONE;
    progress_.Finish(wentThrough);
    // A run that keeps the selection keeps it when it went through; one that
    // failed or was stopped shows where, as every run does: the rows it did
    // are unselected, those still to do stay selected.
    if (!wentThrough)
        for (const int row : keptRows_)
            deselectUnlessFocused(row);
    keptRows_.clear();
    host_.BatchRunEnded(focusedRow());
    if (cursorSet_)
        window_.unsetCursor();
    cursorSet_ = false;
    files_.GetListCtrl()->header()->setSectionsClickable(true);
}

bool CBatchRun::OnProgressClosed()
{
    // The row in progress completes and the run's closing text goes into the
    // still open log. A stopped run's dialog stays, so that the user sees how
    // far it got; the next Close removes it.
    const bool running = IsRunning();
    Stop();
    return running;
}

bool CBatchRun::StartSingleFileTransfer(
    SingleFileJob job, const std::string& path, const Settings& settings, const ExportTemplate& exportTemplate)
{
    if (!Stop())
        return false;
    CFileListModel* model = files_.GetModel();
    std::vector<std::string> listed;
    listed.reserve(std::size_t(model->rowCount()));
    for (int row = 0; row < model->rowCount(); ++row)
        listed.push_back(model->GetItemRecord(row).path);
    const bool isExport = CSingleFileTransfer::OperationOf(job) != OpImportCsv;
    BatchEndInfo info;
    info.singleFileTransfer = true;
    (isExport ? info.exportPath : info.importPath) = path;
    singleFileSink_ = std::make_unique<SingleFileSink>(*this, std::move(info));
    // The selection as it is now: the rows an export walks do not change
    // as the run deselects them.
    singleFile_ = std::make_unique<CSingleFileTransfer>(
        *singleFileSink_, std::move(listed), files_.GetListCtrl()->GetSelectedRows());
    singleFile_->SetSettings(settings);
    singleFile_->SetExportTemplate(exportTemplate);
    singleFileJob_ = job;
    singleFilePath_ = path;
    if (singleFileWorker_.StartSteps(&dispatcher_, BatchOperation(CSingleFileTransfer::OperationOf(job))))
        return true;
    singleFile_.reset();
    singleFileSink_.reset();
    return false;
}

std::int64_t CBatchRun::handleSingleFileMessage(const DesktopMessage& message)
{
    if (!singleFile_)
        return message.id == WM_BATCH_ITEM ? E_BATCH_CANCELLED : 0;
    switch (message.id) {
    case WM_BATCH_BEGIN:
        return singleFile_->Begin(singleFileJob_, singleFilePath_);
    case WM_BATCH_ITEM:
        // A record asked for before the stop was seen is not begun.
        if (singleFileWorker_.IsStopRequested())
            return E_BATCH_CANCELLED;
        report_.CountDone();
        return singleFile_->Step(int(message.wParam));
    case WM_BATCH_END: {
        singleFile_->End(ImiResult(message.wParam));
        singleFile_.reset();
        singleFileSink_.reset();
        return 0;
    }
    default:
        return 0;
    }
}

int CBatchRun::focusedRow() const
{
    const QModelIndex current = files_.GetListCtrl()->selectionModel()->currentIndex();
    return current.isValid() ? current.row() : -1;
}

void CBatchRun::deselectUnlessFocused(int row)
{
    QItemSelectionModel* selection = files_.GetListCtrl()->selectionModel();
    if (focusedRow() == row)
        return;
    selection->select(
        files_.GetModel()->index(row, 0), QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
}

} // namespace ZAVEzi
