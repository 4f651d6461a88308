#pragma once

// Temporary files and folders that must not outlive the process: while a
// rewrite or an export writes its "IMI" file (or the spreadsheet export its
// scratch folder), and while a Trash record waits for its file, SIGTERM,
// SIGINT or SIGHUP would otherwise end the process and leave them behind.
// Each such path is registered here; the handler (installed at each
// registration for every one of the signals still at its default
// disposition) unlinks every registered file, then removes every registered
// folder (empty by then), and lets the signal end the process as it would
// have. A signal the process ignores (a run under nohup ignores SIGHUP)
// stays ignored, and one the program handles itself (the window closes and
// lets the run in progress finish its row) is left to the program.
//
// A path is registered before it exists: CreateRegisteredTemp marks its slot
// "being made" and makes the file with the three signals blocked on the
// calling thread. A handler running on another thread meanwhile waits for
// that slot to settle, so it removes what was made and never a file of the
// same name that the creation did not make (O_EXCL failed on it). A path
// whose fate a rename is deciding is held the same way (Hold); paths that
// stay or go together (a Trash entry's file and record) are held together
// (HoldAll), so that a handler finds all of them held or none.
//
// A signal taken on another thread ends the process by that signal, never
// with a status of success: a thread that settles a path once the handler
// is under way (WaitForTempCleanupUnderWay), or returns from main, waits for
// the handler to end the process.
//
// The handler is async-signal-safe: it only reads the slots and calls
// unlink(2), rmdir(2), nanosleep(2), sigaction(2), raise(3) and
// pthread_sigmask(3), and keeps errno.

#include <csignal>
#include <functional>
#include <initializer_list>
#include <string>

namespace ZAVEzi {

//! What a registered path names: the handler unlinks files first, then
//! removes folders (rmdir: one the process filled holds only registered files).
enum class ImiTempKind { File, Folder };

//! Keeps one temporary path registered for removal on a terminating signal
//! until it is destroyed or released (after the file was renamed to its
//! final name, or removed).
class CImiTempFileGuard {
public:
    CImiTempFileGuard() = default;
    explicit CImiTempFileGuard(const std::string& path, ImiTempKind kind = ImiTempKind::File);
    ~CImiTempFileGuard();
    CImiTempFileGuard(const CImiTempFileGuard&) = delete;
    CImiTempFileGuard& operator=(const CImiTempFileGuard&) = delete;
    CImiTempFileGuard(CImiTempFileGuard&& other) noexcept;
    CImiTempFileGuard& operator=(CImiTempFileGuard&& other) noexcept;

    //! Registers path (a previous one is released first). False when every
    //! slot is taken; the file then has no protection, nothing else changes.
    bool Register(const std::string& path, ImiTempKind kind = ImiTempKind::File);
    //! Registers path and runs create, which makes it (a file or folder
    //! there, a link to it) and returns a negative value with errno set when
    //! it did not. A terminating signal at any moment removes what was made
    //! and nothing else. Returns create's result; the guard holds the path
    //! only when create succeeded.
    int Create(const std::string& path, const std::function<int()>& create, ImiTempKind kind = ImiTempKind::File);
    //! Forgets the path without touching the file.
    void Release();
    //! Marks the path as being settled (a rename that decides whether it
    //! stays is under way): a handler running on another thread waits, as
    //! for a creation, until Release or Resume. The calling thread holds the
    //! signals blocked meanwhile (CImiCleanedSignalsBlocked).
    void Hold();
    //! Hold for several paths at once: a handler on another thread finds
    //! every one of them held, or none (it then removes them all, and the
    //! calling thread waits for the process to end).
    static void HoldAll(std::initializer_list<CImiTempFileGuard*> guards);
    //! Ends Hold: a terminating signal removes the path again.
    void Resume();
    bool IsRegistered() const { return slot_ >= 0; }

private:
    int slot_ = -1;
};

//! SIGTERM, SIGINT and SIGHUP blocked on the calling thread for the
//! object's lifetime: one that comes meanwhile is handled when it ends.
class CImiCleanedSignalsBlocked {
public:
    CImiCleanedSignalsBlocked();
    ~CImiCleanedSignalsBlocked();
    CImiCleanedSignalsBlocked(const CImiCleanedSignalsBlocked&) = delete;
    CImiCleanedSignalsBlocked& operator=(const CImiCleanedSignalsBlocked&) = delete;

private:
    sigset_t previous_{};
};

//! Registers a path without a guard (for a file that outlives one scope, as
//! a rewrite's temporary file between its save and its replace). False when
//! every slot is taken.
bool RegisterTempFile(const std::string& path);
//! CImiTempFileGuard::Create without a guard: on success the path stays
//! registered until ForgetTempFile.
int CreateRegisteredTemp(const std::string& path, const std::function<int()>& create);
//! Forgets a path registered by RegisterTempFile (nothing when it is not).
void ForgetTempFile(const std::string& path);

//! The number of paths registered now (for tests).
int CountRegisteredTempFiles();
//! True while a handler removes the registered paths (for tests).
bool IsTempCleanupUnderWay();
//! While a handler on another thread removes the registered paths, waits
//! for it to end the process (returns at once when none is under way, and
//! when the process goes on: another thread gave the signal a handler of its
//! own meanwhile). A thread that has settled a step calls it, so that it
//! never reports as done a step of a process its signal is ending.
void WaitForTempCleanupUnderWay();

} // namespace ZAVEzi
