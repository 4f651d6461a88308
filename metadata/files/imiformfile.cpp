#include "metadata/files/imiformfile.h"

#include "metadata/files/imimetadata.h"
#include "metadata/registry/imiserver.h"
#include "metadata/registry/tagsregnode.h"
#include "platform/cleanup/imitempcleanup.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace ZAVEzi {

namespace {

//! Closes the descriptor at the end of the scope unless released.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd)
        : fd_(fd)
    {
    }
    ~FileDescriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int Get() const { return fd_; }
    //! Closes now; false when the close reports an error (a failed write-back).
    bool Close()
    {
        const int fd = fd_;
        fd_ = -1;
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int fd_;
};

bool WriteAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes.remove_prefix(std::size_t(n));
    }
    return true;
}

std::string FolderOf(const std::string& path)
{
    const std::string folder = std::filesystem::path(path).parent_path().string();
    return folder.empty() ? std::string(".") : folder;
}

//! Creates a new file "IMIxxxxxx" in folder with mode 0666 (the umask
//! applies); -1 when none can be made.
int CreateTempFile(const std::string& folder, std::string& tempPath)
{
    static constexpr char Letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device seed;
    std::mt19937 random(seed());
    std::uniform_int_distribution<int> pick(0, int(sizeof Letters) - 2);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = "IMI";
        for (int i = 0; i < 6; ++i)
            name += Letters[pick(random)];
        tempPath = folder + "/" + name;
        const int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0)
            return fd;
        if (errno != EEXIST)
            break;
    }
    tempPath.clear();
    return -1;
}

} // namespace

ImiResult ReadImportFile(const std::string& path, std::string& bytes, std::uint64_t limit)
{
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (file.Get() < 0)
        return E_IMI_CANNOT_OPEN;
    struct stat info { };
    if (::fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode) || std::uint64_t(info.st_size) > limit)
        return E_IMI_CANNOT_OPEN;

    std::string content;
    content.reserve(std::size_t(info.st_size));
    std::string buffer(64 * 1024, '\0');
    for (;;) {
        const ssize_t n = ::read(file.Get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return E_IMI_CANNOT_OPEN;
        if (n == 0)
            break;
        // The file may grow while it is read.
        if (content.size() + std::size_t(n) > limit)
            return E_IMI_CANNOT_OPEN;
        content.append(buffer.data(), std::size_t(n));
    }
    bytes = std::move(content);
    return S_IMI_OK;
}

ImiResult WriteFileReplacing(const std::string& path, std::string_view bytes)
{
    if (path.empty())
        return E_IMI_CANNOT_OPEN;
    const std::string folder = FolderOf(path);
    std::string tempPath;
    FileDescriptor file(CreateTempFile(folder, tempPath));
    if (file.Get() < 0)
        return E_IMI_CANNOT_OPEN;
    // A terminating signal before the rename removes the temporary file.
    const CImiTempFileGuard guard(tempPath);

    bool ok = WriteAll(file.Get(), bytes);
    struct stat target { };
    if (ok && ::lstat(path.c_str(), &target) == 0 && S_ISREG(target.st_mode))
        ok = ::fchmod(file.Get(), target.st_mode & 07777) == 0;
    // No flush: an export can be made again from its image, and the rename
    // alone already keeps the target whole (old or new content). Images are
    // the files that are flushed before they are replaced.
    ok = file.Close() && ok;
    // rename(2) replaces a symbolic link at path itself, never its target.
    ok = ok && std::rename(tempPath.c_str(), path.c_str()) == 0;
    if (!ok) {
        ::unlink(tempPath.c_str());
        return E_IMI_WRITE_FAILED;
    }
    return S_IMI_OK;
}

CTagsRegNodeTag* FindFormTagNode(TagId id)
{
    if (!IsTagId(id))
        return nullptr;
    auto* node = ImiCast<CTagsRegNodeTag>(CImiServer::FindNode(id));
    return node && (node->GetFlags() & System) == 0 ? node : nullptr;
}

void AddImportedValue(CImiMetadata& imported, TagId id, const CImiVarRef& value)
{
    if (IsRepeatableTag(id)) {
        imported.AddItem(id, value);
        return;
    }
    if (ImiItemPosition pos = imported.FindItem(id))
        imported.GetItemAt(pos).AssignValue(value.Get());
    else
        imported.AddItem(id, value);
}

} // namespace ZAVEzi
