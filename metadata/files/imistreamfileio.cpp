#include "metadata/files/imistreamfileio.h"

#include "platform/fileops/imifileops.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ZAVEzi {

CImiStreamFileIo::~CImiStreamFileIo() { Close(); }

ImiResult CImiStreamFileIo::Open(int mode)
{
    Close();
    // A write never follows a symbolic link: the file written is always the
    // one at the path (a link put in place of a temporary file by another
    // user of the folder must not make us overwrite what it points to).
    // No O_TRUNC: most targets are temporary files just made empty, and a
    // truncation makes ext4 write the file back when it is closed; a file
    // with content is cut below.
    const bool writing = (mode & IMI_IO_WRITE) != 0;
    const int flags = writing ? O_WRONLY | O_CREAT | O_NOFOLLOW : O_RDONLY;
    CImiFileOps& ops = CImiFileOps::Current();
    // O_NONBLOCK keeps a FIFO from blocking the open; such files are refused.
    const int fd = ops.Open(path_.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
    if (fd < 0)
        return ImiResultFromErrno(errno);
    struct stat info {};
    int error = 0;
    if (fstat(fd, &info) != 0)
        error = errno;
    else if (!S_ISREG(info.st_mode))
        error = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
    else if (writing && info.st_size > 0 && ::ftruncate(fd, 0) != 0)
        error = errno;
    if (error != 0) {
        ops.Close(fd);
        return ImiResultFromErrno(error);
    }
    // Back to blocking writes, as for any regular file.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    fd_ = fd;
    return S_IMI_OK;
}

void CImiStreamFileIo::Close()
{
    if (fd_ >= 0) {
        CImiFileOps::Current().Close(fd_);
        fd_ = -1;
    }
}

ImiResult CImiStreamFileIo::WriteBytes(const void* buffer, std::uint64_t count)
{
    if (fd_ < 0)
        return E_IMI_WRITE_FAILED;
    return ImiResultFromErrno(WriteAll(fd_, buffer, static_cast<std::size_t>(count)));
}

ImiResult CImiStreamFileIo::WriteByte(std::uint8_t value) { return WriteBytes(&value, 1); }

ImiResult CImiStreamFileIo::WriteShort(std::uint16_t value, ImiByteOrder order)
{
    std::uint8_t bytes[2];
    WriteWord(bytes, value, order);
    return WriteBytes(bytes, sizeof bytes);
}

ImiResult CImiStreamFileIo::WriteLong(std::uint32_t value, ImiByteOrder order)
{
    std::uint8_t bytes[4];
    WriteDword(bytes, value, order);
    return WriteBytes(bytes, sizeof bytes);
}

ImiResult CImiStreamFileIo::Commit(bool flush)
{
    if (fd_ < 0)
        return E_IMI_WRITE_FAILED;
    CImiFileOps& ops = CImiFileOps::Current();
    int error = !flush || ops.Fdatasync(fd_) == 0 ? 0 : errno;
    if (ops.Close(fd_) != 0 && error == 0)
        error = errno;
    fd_ = -1;
    return ImiResultFromErrno(error);
}

} // namespace ZAVEzi
