#include "metadata/files/imiformfile.h"

#include "metadata/files/imimetadata.h"
#include "metadata/registry/exiv2groups.h"
#include "metadata/registry/imiserver.h"
#include "metadata/registry/tagsregnode.h"
#include "platform/fileops/imiatomicwrite.h"
#include "platform/fileops/imifileops.h"

#include <cerrno>
#include <fcntl.h>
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

} // namespace

ImiResult ReadImportFile(const std::string& path, std::string& bytes, std::uint64_t limit)
{
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
    // Through the file-operations seam, so that tests can stage a file the
    // process may not read (which root always can).
    FileDescriptor file(CImiFileOps::Current().Open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0));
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

ImiResult WriteFileReplacing(const std::string& path, std::string_view bytes, std::string* reason)
{
    CImiWritePolicy policy;
    // No flush: an export can be made again from its image, and the rename
    // alone already keeps the target whole (old or new content).
    policy.flush = false;
    policy.keepModeAndGroup = true;
    const CImiWriteResult written = WriteFileAtomically(path, bytes, policy);
    if (reason)
        *reason = DescribeWriteFailure(written);
    if (written)
        return S_IMI_OK;
    return written.stage == ImiWriteStage::Create ? E_IMI_CANNOT_OPEN : E_IMI_WRITE_FAILED;
}

CTagsRegNodeTag* FindFormTagNode(TagId id)
{
    if (!IsTagId(id))
        return nullptr;
    auto* node = ImiCast<CTagsRegNodeTag>(CImiServer::FindNode(id));
    return node && (node->GetFlags() & System) == 0 ? node : nullptr;
}

bool IsThumbnailDirectoryTag(TagId id)
{
    return TagGroupOfTag(id) == TagGroupExif && TagSubgroupOfTag(id) == SubgroupFromExiv2Group("Thumbnail");
}

void AddImportedValue(CImiMetadata& imported, TagId id, const CImiVarRef& value)
{
    if (IsThumbnailDirectoryTag(id))
        return;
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
