#include "desktop/threadimpl.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>

#include <chrono>
#include <system_error>

#include "desktop/messagedispatcher.h"

namespace ZAVEzi {

CThreadImpl::~CThreadImpl()
{
    if (thread_.joinable()) {
        RequestStop();
        thread_.join();
    }
}

bool CThreadImpl::Start()
{
    if (IsRunning())
        return false;
    Close();
    stopRequested_.store(false, std::memory_order_release);
    finished_.store(false, std::memory_order_release);
    try {
        thread_ = std::thread(&CThreadImpl::Body, this);
    } catch (const std::system_error&) {
        finished_.store(true, std::memory_order_release);
        return false;
    }
    return true;
}

void CThreadImpl::Body()
{
    Run();
    {
        std::lock_guard lock(mutex_);
        finished_.store(true, std::memory_order_release);
        if (waiting_)
            waiting_->wakeUp();
    }
    ended_.notify_all();
}

bool CThreadImpl::RequestStop()
{
    if (!thread_.joinable())
        return false;
    stopRequested_.store(true, std::memory_order_release);
    return true;
}

bool CThreadImpl::Wait(int milliseconds)
{
    std::unique_lock lock(mutex_);
    return ended_.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return !IsRunning(); });
}

bool CThreadImpl::Close()
{
    if (IsRunning())
        return false;
    if (thread_.joinable())
        thread_.join();
    return true;
}

void CThreadImpl::Stop()
{
    if (RequestStop())
        thread_.join();
}

bool CThreadImpl::StopAndPumpEvents(const CMessageDispatcher* dispatcher)
{
    if (!RequestStop())
        return true;
    if (dispatcher && dispatcher->IsHandlingFor(this))
        return false;
    if (!QAbstractEventDispatcher::instance()) {
        // No events on this thread: nothing the body could wait for here.
        thread_.join();
        return true;
    }
    // Until the body ends every event of this thread is handled, the
    // worker's pending message among them. The posted events are delivered
    // explicitly as well: inside the delivery of a posted event (a click
    // queued to a slot) the event dispatcher does not deliver again the ones
    // that were already waiting when that delivery began.
    QAbstractEventDispatcher* events = QAbstractEventDispatcher::instance();
    {
        std::lock_guard lock(mutex_);
        waiting_ = events;
    }
    while (IsRunning()) {
        QCoreApplication::sendPostedEvents();
        if (IsRunning())
            events->processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    {
        std::lock_guard lock(mutex_);
        waiting_ = nullptr;
    }
    return Close();
}

} // namespace ZAVEzi
