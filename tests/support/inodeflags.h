#pragma once

// Inode flags as chattr sets them: an immutable file or an append-only folder
// stops root too, so tests that run as root can stage a file or folder that
// cannot be changed.

#include <filesystem>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace testsupport {

//! Adds (or with on false, clears) inode flags (FS_IMMUTABLE_FL,
//! FS_APPEND_FL) as chattr does; false when the system does not allow it
//! here (a plain user, a file system without them).
inline bool SetInodeFlag(const std::filesystem::path& path, int flag, bool on)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? flags | flag : flags & ~flag;
    done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return done;
}

} // namespace testsupport
