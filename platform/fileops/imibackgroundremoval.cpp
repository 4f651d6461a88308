#include "platform/fileops/imibackgroundremoval.h"

#include "platform/cleanup/imitempcleanup.h"
#include "platform/fileops/imiatomicwrite.h"

#include <atomic>
#include <cstddef>
#include <utility>

namespace ZAVEzi {

namespace {

// Enough to keep the worker busy while the writer goes on; few enough to
// leave the signal cleanup's slots to a group's temporary files.
constexpr std::size_t MostWaiting = 32;

std::atomic<CImiBackgroundRemoval*> current{nullptr};

int RemoveNow(const std::string& path) { return RemoveTempFileOrReport(path); }

} // namespace

CImiBackgroundRemoval::CImiBackgroundRemoval() : previous_(current.exchange(this)) { }

CImiBackgroundRemoval::~CImiBackgroundRemoval()
{
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (worker_.joinable())
        worker_.join();
    // The worker leaves nothing behind; if it could not start, this thread removes.
    for (const std::string& path : waiting_)
        RemoveNow(path);
    current.store(previous_);
}

CImiBackgroundRemoval* CImiBackgroundRemoval::Current() { return current.load(); }

void CImiBackgroundRemoval::Remove(std::string path)
{
    std::unique_lock lock(mutex_);
    if (!worker_.joinable()) {
        // Started with the first file. The terminating signals are blocked on
        // the worker, so that their handler runs on a thread that writes.
        try {
            const CImiCleanedSignalsBlocked blocked;
            worker_ = std::thread([this] { work(); });
        } catch (...) {
            // No thread: removed here, as without a background removal.
        }
        if (!worker_.joinable()) {
            lock.unlock();
            noteFailure(path, RemoveNow(path));
            return;
        }
    }
    changed_.wait(lock, [this] { return waiting_.size() < MostWaiting; });
    waiting_.push_back(std::move(path));
    changed_.notify_all();
}

int CImiBackgroundRemoval::Drain(std::string* failedPath)
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return waiting_.empty() && !busy_; });
    if (failedPath)
        *failedPath = failedPath_;
    failedPath_.clear();
    return std::exchange(failure_, 0);
}

void CImiBackgroundRemoval::noteFailure(const std::string& path, int error)
{
    if (error == 0)
        return;
    const std::lock_guard lock(mutex_);
    noteFailureLocked(path, error);
}

void CImiBackgroundRemoval::noteFailureLocked(const std::string& path, int error)
{
    if (error != 0 && failure_ == 0) {
        failure_ = error;
        failedPath_ = path;
    }
}

void CImiBackgroundRemoval::work()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
        if (waiting_.empty())
            return; // stopping, and nothing left
        const std::string path = std::move(waiting_.front());
        waiting_.pop_front();
        busy_ = true;
        lock.unlock();
        changed_.notify_all();
        const int error = RemoveNow(path);
        lock.lock();
        noteFailureLocked(path, error);
        busy_ = false;
        changed_.notify_all();
    }
}

} // namespace ZAVEzi
