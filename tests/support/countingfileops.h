#pragma once

// File operations that count the flushes a run makes (each file's content,
// each folder's entries), the files and folders it makes, the files it puts
// in place and the renames onto one path, and can fail the folder flushes or
// refuse the rename onto that path (every time or the first time only), for
// tests that look at how the runs put their rewrites in place.

#include "platform/fileops/imifileops.h"

#include <cerrno>
#include <string>

namespace testsupport {

class CountingFileOps : public ZAVEzi::CImiFileOps {
public:
    int Fdatasync(int fd) override
    {
        ++fileFlushes;
        return CImiFileOps::Fdatasync(fd);
    }
    int Fsync(int fd) override
    {
        ++folderFlushes;
        if (failFolderFlush) {
            errno = EIO;
            return -1;
        }
        return CImiFileOps::Fsync(fd);
    }
    int Mkdir(const char* path, mode_t mode) override
    {
        ++folderCreations;
        return CImiFileOps::Mkdir(path, mode);
    }
    int CreateExclusive(const char* path, mode_t mode) override
    {
        ++fileCreations;
        return CImiFileOps::CreateExclusive(path, mode);
    }
    int Rename(const char* from, const char* to) override
    {
        ++renames;
        if (!busyTarget.empty() && busyTarget == to) {
            ++renamesOntoTarget;
            if (!busyOnce || renamesOntoTarget == 1) {
                errno = EBUSY;
                return -1;
            }
        }
        return CImiFileOps::Rename(from, to);
    }
    int Exchange(const char* from, const char* to) override
    {
        ++renames;
        return CImiFileOps::Exchange(from, to);
    }

    int fileFlushes = 0;
    int folderFlushes = 0;
    int folderCreations = 0;
    int fileCreations = 0; //!< temporary files made beside their targets
    int renames = 0;       //!< files put in place (renames and exchanges)
    //! Folder flushes fail with EIO (an I/O error of the disk).
    bool failFolderFlush = false;
    //! A rename onto this path fails with EBUSY (none when empty).
    std::string busyTarget;
    //! Only the first rename onto busyTarget fails; later ones go through.
    bool busyOnce = false;
    //! The renames tried onto busyTarget, refused or not.
    int renamesOntoTarget = 0;
};

} // namespace testsupport
