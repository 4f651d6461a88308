#pragma once

// Temporary files that must not outlive the process: while a rewrite or an
// export writes its "IMI" file, SIGTERM, SIGINT or SIGHUP would otherwise end
// the process and leave that file beside the image. Each live temporary file
// is registered here; the handler (installed with the first registration)
// unlinks every registered path, then lets the signal end the process as it
// would have (the previous disposition, re-raised).
//
// The handler is async-signal-safe: it only reads the slots and calls
// unlink(2), sigaction(2) and raise(3).

#include <string>

namespace ZAVEzi {

//! Keeps one temporary path registered for removal on a terminating signal
//! until it is destroyed or released (after the file was renamed to its
//! final name, or removed).
class CImiTempFileGuard {
public:
    CImiTempFileGuard() = default;
    explicit CImiTempFileGuard(const std::string& path);
    ~CImiTempFileGuard();
    CImiTempFileGuard(const CImiTempFileGuard&) = delete;
    CImiTempFileGuard& operator=(const CImiTempFileGuard&) = delete;
    CImiTempFileGuard(CImiTempFileGuard&& other) noexcept;
    CImiTempFileGuard& operator=(CImiTempFileGuard&& other) noexcept;

    //! Registers path (a previous one is released first). False when every
    //! slot is taken; the file then has no protection, nothing else changes.
    bool Register(const std::string& path);
    //! Forgets the path without touching the file.
    void Release();
    bool IsRegistered() const { return slot_ >= 0; }

private:
    int slot_ = -1;
};

//! Registers a path without a guard (for a file that outlives one scope, as
//! a rewrite's temporary file between its save and its replace). False when
//! every slot is taken.
bool RegisterTempFile(const std::string& path);
//! Forgets a path registered by RegisterTempFile (nothing when it is not).
void ForgetTempFile(const std::string& path);

//! The number of paths registered now (for tests).
int CountRegisteredTempFiles();

} // namespace ZAVEzi
