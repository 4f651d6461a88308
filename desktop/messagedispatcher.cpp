#include "desktop/messagedispatcher.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>

#include <algorithm>

namespace ZAVEzi {

namespace {

//! The event that tells the dispatcher's thread that calls wait for it.
const QEvent::Type CallsWaitingEvent = QEvent::Type(QEvent::registerEventType());

} // namespace

//! Receives the events of waiting calls: nothing else comes here, so it can
//! take the lock before it reads an event that another thread made.
class CMessageDispatcher::CallReceiver : public QObject {
public:
    explicit CallReceiver(CMessageDispatcher* owner) : QObject(owner), owner_(owner) {}

    bool event(QEvent* event) override
    {
        {
            std::lock_guard lock(owner_->callMutex_);
        }
        if (event->type() != CallsWaitingEvent)
            return QObject::event(event);
        owner_->RunPendingCall();
        return true;
    }

private:
    CMessageDispatcher* owner_;
};

CMessageDispatcher::CMessageDispatcher(QObject* parent) : QObject(parent), callReceiver_(new CallReceiver(this))
{
}

std::int64_t CMessageDispatcher::Send(const DesktopMessage& message)
{
    std::int64_t answer = 0;
    Call([&] { answer = Handle(message); });
    return answer;
}

void CMessageDispatcher::Call(const std::function<void()>& work)
{
    if (QThread::currentThread() == thread()) {
        work();
        return;
    }
    PendingCall call{&work};
    // Made before the lock is let go, so that the receiver's lock orders it.
    auto* wake = new QEvent(CallsWaitingEvent);
    {
        std::lock_guard lock(callMutex_);
        calls_.push_back(&call);
    }
    QCoreApplication::postEvent(callReceiver_, wake);
    std::unique_lock lock(callMutex_);
    callDone_.wait(lock, [&call] { return call.done; });
}

void CMessageDispatcher::RunPendingCall()
{
    // One call per event, so that the thread's other events (a click on
    // Close) come in between a worker's calls.
    PendingCall* call = nullptr;
    {
        std::lock_guard lock(callMutex_);
        if (calls_.empty())
            return;
        call = calls_.front();
        calls_.pop_front();
    }
    (*call->work)();
    {
        std::lock_guard lock(callMutex_);
        call->done = true;
    }
    callDone_.notify_all();
}

bool CMessageDispatcher::IsHandlingFor(const void* sender) const
{
    return sender && std::find(handling_.begin(), handling_.end(), sender) != handling_.end();
}

std::int64_t CMessageDispatcher::Handle(const DesktopMessage& message)
{
    handling_.push_back(message.sender);
    struct Pop {
        std::vector<const void*>& stack;
        ~Pop() { stack.pop_back(); }
    } pop{handling_};
    return HandleMessage(message);
}

} // namespace ZAVEzi

#include "moc_messagedispatcher.cpp"
