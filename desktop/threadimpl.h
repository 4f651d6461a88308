#pragma once

// The base of the desktop program's worker threads: one thread at a time, a
// stop flag the worker tests (cooperative stop), and the stop protocol that
// keeps the UI thread's events flowing until the worker has ended, so that
// a worker waiting for the UI thread in CMessageDispatcher::Send can finish.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

class QAbstractEventDispatcher;

namespace ZAVEzi {

class CMessageDispatcher;

class CThreadImpl {
public:
    CThreadImpl() = default;
    //! Derived classes run their stop protocol in their own destructors
    //! (the body uses their members); this one only joins an ended thread.
    virtual ~CThreadImpl();
    CThreadImpl(const CThreadImpl&) = delete;
    CThreadImpl& operator=(const CThreadImpl&) = delete;

    //! Clears the stop flag and starts the body on a new thread. False when a
    //! thread is still running or none could be made.
    bool Start();
    //! Asks the body to stop; false when no thread is held.
    bool RequestStop();
    bool IsStopRequested() const { return stopRequested_.load(std::memory_order_acquire); }
    //! Waits up to milliseconds (0: just looks) for the body to end; true
    //! when it has ended or no thread is held.
    bool Wait(int milliseconds);
    //! Joins an ended thread and forgets it; false while it still runs.
    bool Close();
    //! Asks the body to stop and waits without handling any events. Only for
    //! threads whose body never waits for the calling thread.
    void Stop();
    //! True from Start until the body has returned.
    bool IsRunning() const { return !finished_.load(std::memory_order_acquire); }

protected:
    //! The thread's body; its result is kept as the thread's exit code.
    virtual int Run() = 0;
    //! The stop protocol: when the body still runs, asks it to stop and
    //! handles the calling thread's events until it has ended, then joins
    //! it. When called from a handler of one of this worker's own messages
    //! (the worker waits for that handler), only asks it to stop and
    //! returns false; true once the worker is idle.
    bool StopAndPumpEvents(const CMessageDispatcher* dispatcher);

private:
    void Body();

    std::thread thread_;
    std::atomic<bool> stopRequested_{false};
    std::atomic<bool> finished_{true};
    std::mutex mutex_; //!< guards the end of the body against stopLoop_
    std::condition_variable ended_;
    //! The event dispatcher of a stop protocol waiting for the body; the
    //! body wakes it when it ends. Guarded by mutex_.
    QAbstractEventDispatcher* waiting_ = nullptr;
};

} // namespace ZAVEzi
