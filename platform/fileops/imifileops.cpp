/*
 * Forwards each file operation through a virtual method to the POSIX call of the same name. The
 * set in use is a process-wide atomic pointer that starts at a static base-class instance. An
 * override exchanges its own set in and restores the one it replaced, so nested overrides must end
 * in reverse order.
 */
#include "platform/fileops/imifileops.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ZAVEzi {

namespace {

CImiFileOps systemOps;
std::atomic<CImiFileOps*> currentOps{&systemOps};

} // namespace

int CImiFileOps::Open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
ssize_t CImiFileOps::Write(int fd, const void* data, std::size_t size) { return ::write(fd, data, size); }
int CImiFileOps::Fdatasync(int fd) { return ::fdatasync(fd); }
int CImiFileOps::Fsync(int fd) { return ::fsync(fd); }
int CImiFileOps::Close(int fd) { return ::close(fd); }
int CImiFileOps::CreateExclusive(const char* path, mode_t mode)
{
    // O_EXCL fails with EEXIST instead of opening a file that exists; O_CLOEXEC keeps the
    // descriptor out of programs started by exec.
    return ::open(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
}
int CImiFileOps::Fchmod(int fd, mode_t mode) { return ::fchmod(fd, mode); }
int CImiFileOps::Fchown(int fd, uid_t owner, gid_t group) { return ::fchown(fd, owner, group); }
int CImiFileOps::Rename(const char* from, const char* to) { return ::rename(from, to); }
int CImiFileOps::Exchange(const char* from, const char* to)
{
    return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_EXCHANGE);
}
int CImiFileOps::Link(const char* from, const char* to) { return ::link(from, to); }
int CImiFileOps::Unlink(const char* path) { return ::unlink(path); }
int CImiFileOps::Mkdir(const char* path, mode_t mode) { return ::mkdir(path, mode); }
int CImiFileOps::Rmdir(const char* path) { return ::rmdir(path); }

CImiFileOps& CImiFileOps::Current() { return *TagsmithCurrentFileOps(); }

CImiFileOpsOverride::CImiFileOpsOverride(CImiFileOps& ops) : previous_(currentOps.exchange(&ops)) {}

CImiFileOpsOverride::~CImiFileOpsOverride() { currentOps.store(previous_); }

int WriteAll(int fd, const void* data, std::size_t size)
{
    auto* next = static_cast<const std::uint8_t*>(data);
    while (size > 0) {
        // Each pass asks only for what is left: a 10-byte write that returns 4 moves next by 4 and
        // retries the other 6.
        const ssize_t written = CImiFileOps::Current().Write(fd, next, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        // A zero return without an error would loop forever, so it ends the write as EIO.
        if (written == 0)
            return EIO;
        next += written;
        size -= static_cast<std::size_t>(written);
    }
    return 0;
}

} // namespace ZAVEzi

extern "C" ZAVEzi::CImiFileOps* TagsmithCurrentFileOps() { return ZAVEzi::currentOps.load(); }
