/*
 * Runs a batch on a thread of its own and asks the receiver, through sent messages, to do each row
 * or step: begin, one item per selected row or per step, then end with the result. Start and
 * StartSteps first stop any earlier run and only then set the fields Run reads.
 */
#include "desktop/backgroundwork.h"

#include <QItemSelectionModel>

#include <algorithm>
#include <cstdint>
#include <set>

namespace ZAVEzi {

CBackgroundWork::~CBackgroundWork()
{
    StopAndPump();
}

bool CBackgroundWork::Start(CMessageDispatcher* receiver, QItemSelectionModel* selection, BatchOperation operation)
{
    // When the earlier run cannot be stopped, the fields are left as they are, since that run
    // still reads them.
    if (!StopAndPump())
        return false;
    receiver_ = receiver;
    selection_ = selection;
    steps_ = false;
    operation_ = operation;
    return CThreadImpl::Start();
}

bool CBackgroundWork::StartSteps(CMessageDispatcher* receiver, BatchOperation operation)
{
    if (!StopAndPump())
        return false;
    receiver_ = receiver;
    selection_ = nullptr;
    steps_ = true;
    operation_ = operation;
    return CThreadImpl::Start();
}

bool CBackgroundWork::StopAndPump()
{
    if (!StopAndPumpEvents(receiver_))
        return false;
    receiver_ = nullptr;
    selection_ = nullptr;
    return true;
}

int CBackgroundWork::SelectedRowCount(const QItemSelectionModel& selection)
{
    // A set counts a row once even when ranges overlap: ranges over rows 2 to 4 and 3 to 5 give 4
    // rows.
    std::set<int> rows;
    for (const QItemSelectionRange& range : selection.selection())
        if (range.left() == 0 && !range.parent().isValid())
            for (int row = range.top(); row <= range.bottom(); ++row)
                rows.insert(row);
    return int(rows.size());
}

int CBackgroundWork::NextSelectedRow(const QItemSelectionModel& selection, int row)
{
    int next = -1;
    for (const QItemSelectionRange& range : selection.selection()) {
        // Example: with row 3 and ranges 1 to 5 and 7 to 9, the candidates are 4 and 7, so 4 is
        // returned.
        if (range.left() != 0 || range.parent().isValid() || range.bottom() <= row)
            continue;
        const int first = std::max(range.top(), row + 1);
        if (next < 0 || first < next)
            next = first;
    }
    return next;
}

int CBackgroundWork::Run()
{
    const CThreadImpl* self = this;
    const BatchOperation operation = operation_;
    const bool steps = steps_;
    int count = 0;
    if (!steps)
        receiver_->Call([&] { count = selection_ ? SelectedRowCount(*selection_) : 0; });
    const std::int64_t begun = receiver_->Send({WM_BATCH_BEGIN, count, operation, nullptr, nullptr, self});
    if (steps)
        count = int(std::max<std::int64_t>(begun, 0));

    ImiResult result = S_IMI_OK;
    int row = -1;
    for (;;) {
        if (steps)
            row = row + 1 < count ? row + 1 : -1;
        else
            receiver_->Call([&] { row = selection_ ? NextSelectedRow(*selection_, row) : -1; });
        if (row < 0)
            break;
        // Set before the stop check, so a stop ends the run with E_BATCH_CANCELLED.
        result = E_BATCH_CANCELLED;
        if (IsStopRequested())
            break;
        result = ImiResult(receiver_->Send({WM_BATCH_ITEM, row, operation, nullptr, nullptr, self}));
        if (result < 0)
            break;
    }
    receiver_->Send({WM_BATCH_END, result, operation, nullptr, nullptr, self});
    return result;
}

} // namespace ZAVEzi
