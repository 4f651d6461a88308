#pragma once

// The numbered messages of the desktop program and the one dispatcher through
// which the main window handles them. The worker threads reach the main
// window only through CMessageDispatcher::Send: from another thread the call
// is queued to the dispatcher's (UI) thread and the worker waits until the
// handler has returned (what Qt::BlockingQueuedConnection does, with the
// hand-over and the wait through a mutex of ours, which the thread sanitizer
// can follow), so the handler does all its work on the UI thread while the
// worker stands still. The owner stops its workers before the dispatcher goes.

#include <QObject>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "desktop/batchoperation.h"
#include "metadata/files/imiresult.h"
#include "platform/shell/imishellfolder.h"

namespace ZAVEzi {

inline constexpr unsigned WM_AFTER_CREATE = 1026;
inline constexpr unsigned WM_OPEN_SELECTED = 1027;
inline constexpr unsigned WM_FOLDER_READ_BEGIN = 1525;
inline constexpr unsigned WM_FOLDER_READ_FILE = 1526;
inline constexpr unsigned WM_FOLDER_READ_END = 1527;
inline constexpr unsigned WM_BATCH_BEGIN = 1625;
inline constexpr unsigned WM_BATCH_ITEM = 1626;
inline constexpr unsigned WM_BATCH_END = 1627;
inline constexpr unsigned WM_PROGRESS_CLOSED = 1725;

//! One message. For WM_FOLDER_READ_FILE, folder is the folder being read and
//! item the file's list relative to it; both stay the sender's: a handler
//! copies what it keeps (the folder reference by copying the pointer).
struct DesktopMessage {
    unsigned id = 0;
    std::int64_t wParam = 0;
    std::int64_t lParam = 0;
    CImiShellFolderRef folder;
    const CItemIDList* item = nullptr;
    //! The worker that sends it (null for the UI thread's own messages).
    const void* sender = nullptr;
};

//! The receiver of the numbered messages; lives on the UI thread. The main
//! window implements HandleMessage.
class CMessageDispatcher : public QObject {
    Q_OBJECT

public:
    explicit CMessageDispatcher(QObject* parent = nullptr);

    //! Hands message to HandleMessage on the dispatcher's thread and returns
    //! its answer. From another thread it waits until the handler returns.
    std::int64_t Send(const DesktopMessage& message);
    //! Runs work on the dispatcher's thread and waits for it (used by a
    //! worker to read UI state such as a selection).
    void Call(const std::function<void()>& work);
    //! True while a handler runs for a message that sender sent.
    bool IsHandlingFor(const void* sender) const;

protected:
    //! Handles one message on the UI thread; the answer goes back to the sender.
    virtual std::int64_t HandleMessage(const DesktopMessage& message) = 0;

private:
    struct PendingCall {
        const std::function<void()>* work;
        bool done = false;
    };

    class CallReceiver;
    friend class CallReceiver;

    std::int64_t Handle(const DesktopMessage& message);
    void RunPendingCall();

    std::vector<const void*> handling_; //!< senders of the handlers running, innermost last
    std::mutex callMutex_;               //!< guards calls_ and each call's done flag
    std::condition_variable callDone_;
    std::deque<PendingCall*> calls_;     //!< calls of other threads, waiting to run here
    QObject* callReceiver_;              //!< a child that gets one event per call
};

} // namespace ZAVEzi
