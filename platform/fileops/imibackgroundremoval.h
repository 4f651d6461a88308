#pragma once

// Removing files that are done with, off the thread that writes. An export
// over an existing file swaps the new file into its name and then removes
// the previous one; on ext4 that unlink frees the previous file's blocks
// (a journal update, a discard where the file system is mounted with it) and
// takes several times as long as writing the new file. A folder run hands
// those removals to one worker thread while it goes on with the next image.
//
// A path handed over stays registered with the signal cleanup until it is
// gone, so a terminating signal still removes it. The number waiting is
// bounded (a caller waits when the worker falls behind), which also keeps
// the cleanup's slots free for the run's own temporary files.

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace ZAVEzi {

//! While one is alive, swapped-out files are removed by its worker; every
//! file handed to it is removed before its destructor returns.
class CImiBackgroundRemoval {
public:
    CImiBackgroundRemoval();
    ~CImiBackgroundRemoval();
    CImiBackgroundRemoval(const CImiBackgroundRemoval&) = delete;
    CImiBackgroundRemoval& operator=(const CImiBackgroundRemoval&) = delete;

    //! The one alive on this process, or nullptr.
    static CImiBackgroundRemoval* Current();

    //! Unlinks path (a temporary file registered with the signal cleanup) on
    //! the worker, then forgets its registration.
    void Remove(std::string path);
    //! Waits until every path handed over is removed. Returns 0, or the
    //! errno of the first removal that failed since the last Drain (each
    //! such file is named on standard error; failedPath, when given, is set
    //! to the first).
    int Drain(std::string* failedPath = nullptr);

private:
    void work();
    //! Keeps the first failed removal for Drain (error 0: none).
    void noteFailure(const std::string& path, int error);
    //! The same with mutex_ held.
    void noteFailureLocked(const std::string& path, int error);

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::string> waiting_;
    bool busy_ = false;
    int failure_ = 0;
    std::string failedPath_;
    bool stopping_ = false;
    std::thread worker_;
    CImiBackgroundRemoval* previous_;
};

} // namespace ZAVEzi
