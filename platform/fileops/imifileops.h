#pragma once

// The system file operations that writing and replacing files rely on, behind
// one small interface. Tests install their own to make a chosen operation fail
// ("file in use", a full disk, a short write), which cannot be staged for real
// when the tests run as root.

#include <sys/types.h>

#include <cstddef>

namespace ZAVEzi {

//! The system calls of the same names. Each returns what the system call
//! returns and sets errno the same way.
class CImiFileOps {
public:
    virtual ~CImiFileOps() = default;

    virtual int Open(const char* path, int flags, mode_t mode);
    virtual ssize_t Write(int fd, const void* data, std::size_t size);
    virtual int Fdatasync(int fd);
    virtual int Fsync(int fd);
    virtual int Close(int fd);
    //! open(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode): a new file,
    //! never one that exists.
    virtual int CreateExclusive(const char* path, mode_t mode);
    virtual int Fchmod(int fd, mode_t mode);
    virtual int Fchown(int fd, uid_t owner, gid_t group);
    virtual int Rename(const char* from, const char* to);
    //! Swaps the two names atomically (renameat2 with RENAME_EXCHANGE).
    virtual int Exchange(const char* from, const char* to);
    virtual int Link(const char* from, const char* to);
    virtual int Unlink(const char* path);
    virtual int Mkdir(const char* path, mode_t mode);
    virtual int Rmdir(const char* path);

    //! The operations in use: the system's unless a test installed others
    //! (through TagsmithCurrentFileOps, so one set serves the whole process).
    static CImiFileOps& Current();
};

//! Installs other file operations for its lifetime (tests only); the ones in
//! use before come back when it ends.
class CImiFileOpsOverride {
public:
    explicit CImiFileOpsOverride(CImiFileOps& ops);
    ~CImiFileOpsOverride();
    CImiFileOpsOverride(const CImiFileOpsOverride&) = delete;
    CImiFileOpsOverride& operator=(const CImiFileOpsOverride&) = delete;

private:
    CImiFileOps* previous_;
};

//! Writes all size bytes, going on after partial writes and interrupts.
//! Returns 0, or the errno of the failure (EIO when the system wrote nothing
//! without saying why).
int WriteAll(int fd, const void* data, std::size_t size);

} // namespace ZAVEzi

//! The file operations in use in this process, under a C name. A program
//! exports it; the spreadsheet driver, which carries its own copy of this
//! library and exports the name too, then reaches the program's definition
//! when the program loads it, so the driver's files go through the program's
//! seam (and tests see and stage them).
extern "C" ZAVEzi::CImiFileOps* TagsmithCurrentFileOps();
