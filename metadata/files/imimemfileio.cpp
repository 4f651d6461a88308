#include "metadata/files/imimemfileio.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace ZAVEzi {

ImiFileTime FileTimeFromUnix(std::int64_t seconds, std::int64_t nanoseconds)
{
    constexpr std::int64_t secondsFrom1601To1970 = 11644473600;
    return (seconds + secondsFrom1601To1970) * 10000000 + nanoseconds / 100;
}

CImiMemFileIo::CImiMemFileIo(const std::string& path) { SetPath(path); }

CImiMemFileIo::~CImiMemFileIo() { release(); }

void CImiMemFileIo::SetPath(const std::string& path)
{
    if (path.empty() || FindLastOf(path, PathSeparators) >= 0) {
        path_ = path;
        return;
    }
    std::error_code error;
    std::string folder = std::filesystem::current_path(error).string();
    while (!folder.empty() && folder.back() == '/')
        folder.pop_back();
    path_ = folder + "/" + path;
}

ImiResult CImiMemFileIo::Open(int mode)
{
    if (IsOpen())
        return E_IMI_ALREADY_OPEN;
    release();
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; the file
    // is refused below unless it is a regular file.
    const int access = (mode & IMI_IO_WRITE) ? O_RDWR : O_RDONLY;
    const int fd = ::open(path_.c_str(), access | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return ImiResultFromErrno(errno);
    fd_ = fd;
    struct stat info {};
    if (fstat(fd_, &info) != 0) {
        const int error = errno;
        release();
        return ImiResultFromErrno(error);
    }
    if (!S_ISREG(info.st_mode)) {
        release();
        return ImiResultFromErrno(S_ISDIR(info.st_mode) ? EISDIR : EINVAL);
    }
    if (const int error = mapping_.Map(fd_, static_cast<std::uint64_t>(info.st_size))) {
        release();
        return ImiResultFromErrno(error);
    }
    SetBlock(mapping_.GetData(), mapping_.GetSize());
    const ImiResult result = CImiMemIo::Open(mode);
    if (ImiFailed(result))
        release();
    return result;
}

void CImiMemFileIo::Close()
{
    release();
    CImiMemIo::Close();
}

void CImiMemFileIo::release()
{
    mapping_.Unmap();
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

std::string CImiMemFileIo::GetFolder() const
{
    const int at = FindLastOf(path_, PathSeparators);
    return at < 0 ? std::string() : path_.substr(0, static_cast<std::size_t>(at) + 1);
}

std::string CImiMemFileIo::GetFileName() const
{
    const int at = FindLastOf(path_, PathSeparators);
    return at < 0 ? path_ : path_.substr(static_cast<std::size_t>(at) + 1);
}

std::string CImiMemFileIo::GetExtension() const
{
    const std::string name = GetFileName();
    const int dot = FindLastOf(name, ".");
    return dot < 0 ? std::string() : name.substr(static_cast<std::size_t>(dot) + 1);
}

ImiFileTime CImiMemFileIo::GetCreationTime() const { return fileTime(TimeKind::Birth); }
ImiFileTime CImiMemFileIo::GetLastAccessTime() const { return fileTime(TimeKind::Access); }
ImiFileTime CImiMemFileIo::GetLastWriteTime() const { return fileTime(TimeKind::Write); }

ImiFileTime CImiMemFileIo::fileTime(TimeKind kind) const
{
    if (fd_ < 0)
        return 0;
    struct statx info {};
    if (statx(fd_, "", AT_EMPTY_PATH, STATX_ATIME | STATX_MTIME | STATX_BTIME, &info) != 0)
        return 0;
    const statx_timestamp* time = &info.stx_mtime;
    if (kind == TimeKind::Access)
        time = &info.stx_atime;
    else if (kind == TimeKind::Birth && (info.stx_mask & STATX_BTIME))
        time = &info.stx_btime;
    return FileTimeFromUnix(time->tv_sec, time->tv_nsec);
}

} // namespace ZAVEzi
