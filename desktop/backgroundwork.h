#pragma once

// The batch worker: walks the selected rows of the file list on a thread of
// its own and asks the main window to process each (WM_BATCH_BEGIN,
// WM_BATCH_ITEM per row, WM_BATCH_END). The selection is read on the UI
// thread; the worker touches no window and no metadata object. It also
// walks the steps of a single-file transfer, whose number the answer to
// WM_BATCH_BEGIN gives (StartSteps).

#include "desktop/messagedispatcher.h"
#include "desktop/threadimpl.h"

class QItemSelectionModel;

namespace ZAVEzi {

class CBackgroundWork : public CThreadImpl {
public:
    ~CBackgroundWork() override;

    //! Stops a run that still goes on (the stop protocol), then walks the
    //! rows selected in selection (a selection model of the UI thread),
    //! sending to receiver. False when no thread could be made.
    bool Start(CMessageDispatcher* receiver, QItemSelectionModel* selection, BatchOperation operation);
    //! The same walk over steps 0 to n - 1, where n is the receiver's answer
    //! to WM_BATCH_BEGIN (sent with wParam 0): WM_BATCH_ITEM carries the
    //! step, and the run ends as a walk of rows does.
    bool StartSteps(CMessageDispatcher* receiver, BatchOperation operation);
    //! The stop protocol, as for the folder reader: the row in progress
    //! completes, no further row is processed, and WM_BATCH_END carries
    //! E_BATCH_CANCELLED.
    bool StopAndPump();
    //! The operation of the last start (kept after the run).
    BatchOperation GetOperation() const { return operation_; }

    //! The number of rows with a selected first cell.
    static int SelectedRowCount(const QItemSelectionModel& selection);
    //! The first row after row with a selected first cell; -1 when none.
    static int NextSelectedRow(const QItemSelectionModel& selection, int row);

protected:
    //! Returns the run's result: 0 without selected rows, the last row's
    //! answer, the first negative answer, or E_BATCH_CANCELLED when a stop
    //! was seen before a row.
    int Run() override;

private:
    CMessageDispatcher* receiver_ = nullptr; // set only while no body runs
    QItemSelectionModel* selection_ = nullptr;
    bool steps_ = false; //!< walks the steps the begin answer counts, not rows
    BatchOperation operation_ = OpWriteMetadata;
};

} // namespace ZAVEzi
