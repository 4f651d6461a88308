/*
 * Opens a file, accepts only a regular file, and either reads it whole into a buffer of its own or
 * maps it, then hands that block to CImiMemIo, through which every read and write passes. release
 * undoes each step (mapping, buffer, descriptor), and every failure path calls it, so a failed
 * Open leaves nothing held. The descriptor stays open while the io is open because the time
 * getters query it.
 */
#include "metadata/files/imimemfileio.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace ZAVEzi {

ImiFileTime FileTimeFromUnix(std::int64_t seconds, std::int64_t nanoseconds)
{
    // Example: Unix time 0 with 0 ns gives 11644473600 * 10^7 = 116444736000000000. Nanoseconds
    // are truncated to 100-ns ticks, so 150 ns adds 1.
    constexpr std::int64_t secondsFrom1601To1970 = 11644473600;
    return (seconds + secondsFrom1601To1970) * 10000000 + nanoseconds / 100;
}

CImiMemFileIo::CImiMemFileIo(const std::string& path) { SetPath(path); }

CImiMemFileIo::~CImiMemFileIo() { release(); }

void CImiMemFileIo::SetPath(const std::string& path)
{
    // A relative path that has a folder part is stored as given, not made absolute.
    if (path.empty() || FindLastOf(path, PathSeparators) >= 0) {
        path_ = path;
        return;
    }
    std::error_code error;
    // When current_path fails, folder is empty and the bare name becomes "/name".
    std::string folder = std::filesystem::current_path(error).string();
    // Trailing slashes are stripped so that the root folder gives "/name" rather than "//name".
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
    const auto size = static_cast<std::uint64_t>(info.st_size);
    // Example: a 512 KiB file is read into bytes_, while a 2 MiB file is mapped. Both calls return
    // an errno value, 0 on success.
    const int error = size <= ReadWholeLimit ? readWhole(size) : mapping_.Map(fd_, size);
    if (error != 0) {
        release();
        return ImiResultFromErrno(error);
    }
    // The block must be set before the base Open, which refuses a null or empty block.
    if (mapping_.IsMapped())
        SetBlock(mapping_.GetData(), mapping_.GetSize());
    else
        SetBlock(bytes_.get(), bytesSize_);
    // If the base Open fails, release runs so that no descriptor or memory is kept.
    const ImiResult result = CImiMemIo::Open(mode);
    if (ImiFailed(result))
        release();
    return result;
}

void CImiMemFileIo::Close()
{
    // Buffer and mapping go first; the base Close then forgets the pointer that pointed into them.
    release();
    CImiMemIo::Close();
}

int CImiMemFileIo::readWhole(std::uint64_t size)
{
    if (size == 0)
        return EINVAL; // as for a mapping: an empty file is no image
    // The descriptor was opened without waiting; a regular file never blocks.
    fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
    // The buffer is left uninitialised because the reads below fill it.
    auto bytes = std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(size));
    std::uint64_t got = 0;
    while (got < size) {
        const ssize_t count = ::read(fd_, bytes.get() + got, static_cast<std::size_t>(size - got));
        // A read interrupted by a signal is retried.
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return errno;
        if (count == 0)
            break; // cut short since its size was asked: what was there
        got += static_cast<std::uint64_t>(count);
    }
    // A file that yields no bytes is refused like an empty one.
    if (got == 0)
        return EINVAL;
    bytes_ = std::move(bytes);
    // bytesSize_ can be smaller than the size from fstat when the file shrank meanwhile.
    bytesSize_ = got;
    return 0;
}

void CImiMemFileIo::release()
{
    mapping_.Unmap();
    bytes_.reset();
    bytesSize_ = 0;
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

std::string CImiMemFileIo::GetFolder() const
{
    const int at = FindLastOf(path_, PathSeparators);
    // The folder keeps its trailing "/": "/a/b.jpg" gives "/a/".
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
    // Only the file name is searched, so a dot in a folder name is ignored: "/x.d/file" gives "".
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
    // An empty path with AT_EMPTY_PATH describes the open descriptor itself, so the times belong
    // to the opened file even if the path now names another. A failure gives 0, as for a closed
    // file.
    if (statx(fd_, "", AT_EMPTY_PATH, STATX_ATIME | STATX_MTIME | STATX_BTIME, &info) != 0)
        return 0;
    // The write time is the default, and a birth time that the mask does not report falls back to
    // it.
    const statx_timestamp* time = &info.stx_mtime;
    if (kind == TimeKind::Access)
        time = &info.stx_atime;
    else if (kind == TimeKind::Birth && (info.stx_mask & STATX_BTIME))
        time = &info.stx_btime;
    return FileTimeFromUnix(time->tv_sec, time->tv_nsec);
}

} // namespace ZAVEzi
