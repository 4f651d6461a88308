#include "platform/fileops/imiatomicwrite.h"

#include "platform/cleanup/imitempcleanup.h"

#include "platform/fileops/imibackgroundremoval.h"
#include "platform/fileops/imifileops.h"
#include "platform/fileops/imiwriterun.h"
#include "platform/trash/imitrash.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <array>
#include <atomic>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <linux/capability.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>

namespace ZAVEzi {

namespace {

CImiWriteResult Failed(ImiWriteStage stage, int error)
{
    return { error != 0 ? error : EIO, stage };
}

CImiNewFileAttributes AttributesFor(const std::string& target, const CImiWritePolicy& policy)
{
    CImiNewFileAttributes attributes;
    struct stat previous { };
    attributes.replacesFile = ::lstat(target.c_str(), &previous) == 0 && S_ISREG(previous.st_mode);
    if (policy.keepModeAndGroup && attributes.replacesFile) {
        attributes.mode = previous.st_mode & 07777;
        attributes.keepOwner = true;
        attributes.owner = previous.st_uid;
        attributes.group = previous.st_gid;
    } else {
        // The program never changes its umask: read it once, not per file.
        static const unsigned umask = CurrentUmask();
        attributes.mode = static_cast<mode_t>(0666 & ~umask);
    }
    return attributes;
}

//! Gives the open temporary file its attributes.
CImiWriteResult SetAttributes(int fd, const CImiNewFileAttributes& attributes)
{
    CImiFileOps& ops = CImiFileOps::Current();
    // The owner first: changing it clears set-user-id bits that fchmod sets.
    // Only root may give a file away; others keep their own ownership but may
    // still give the file the previous group when they belong to it, so that
    // the group sharing the file keeps its access. When neither is allowed the
    // file keeps the caller's group, as any new file would.
    if (attributes.keepOwner && ops.Fchown(fd, attributes.owner, attributes.group) != 0)
        ops.Fchown(fd, static_cast<uid_t>(-1), attributes.group);
    if (ops.Fchmod(fd, attributes.mode) != 0)
        return Failed(ImiWriteStage::Write, errno);
    return {};
}

//! Puts the temporary file in place of target. An unflushed write over a
//! regular file swaps the two names and removes the previous file: ext4
//! writes a file's data back before a rename that replaces another file
//! (auto_da_alloc), which costs as much as the flush the policy leaves out.
//! Either way the path holds the old or the new file at every moment. The
//! previous file is removed at once, or by the background removal when one
//! is alive (removedLater then true: it forgets the temporary path itself).
int PutInPlace(const std::string& tempPath, const std::string& target, bool swap, bool& removedLater)
{
    CImiFileOps& ops = CImiFileOps::Current();
    removedLater = false;
    if (swap) {
        if (ops.Exchange(tempPath.c_str(), target.c_str()) == 0) {
            struct stat previous { };
            if (::lstat(tempPath.c_str(), &previous) == 0 && S_ISREG(previous.st_mode)) {
                if (CImiBackgroundRemoval* removal = CImiBackgroundRemoval::Current()) {
                    removal->Remove(tempPath);
                    removedLater = true;
                    return 0;
                }
                if (ops.Unlink(tempPath.c_str()) == 0 || errno == ENOENT)
                    return 0;
                // The previous file would stay under the temporary name:
                // swapped back, the write fails and the new file goes.
                const int error = errno;
                ops.Exchange(tempPath.c_str(), target.c_str());
                errno = error;
                return -1;
            }
            // The target became something else meanwhile: swapped back, and
            // the rename below answers as for any such target.
            ops.Exchange(tempPath.c_str(), target.c_str());
        } else if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
            return -1;
        }
    }
    return ops.Rename(tempPath.c_str(), target.c_str());
}

//! The common end of both writers: flush (the descriptor closed), Trash
//! entry, rename. The temporary file is removed on failure.
CImiWriteResult CommitPending(CImiPendingCommit& pending, const CImiWritePolicy& policy)
{
    if (!pending.Prepared())
        return pending.Prepared();
    if (const CImiWriteResult flushed = pending.Flush(); !flushed)
        return flushed;
    // Outside a run the write is a run of its own, made durable before it
    // reports success.
    CImiWriteRun ownRun;
    const CImiWriteResult placed = pending.Place(policy.run ? *policy.run : ownRun);
    // A failed folder flush cannot take the rename back; a run reports it
    // from its Finish.
    if (placed && !policy.run)
        ownRun.Finish();
    return placed;
}

} // namespace

std::string FolderOfPath(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

namespace {

//! "IMI" and six random letters or digits (the names mkstemp makes), in folder.
std::string RandomTempName(const std::string& folder)
{
    static constexpr char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::array<unsigned char, 6> random{};
    if (::getrandom(random.data(), random.size(), 0) != static_cast<ssize_t>(random.size())) {
        // No entropy source: a counter mixed with the clock still differs per try.
        static std::atomic<unsigned> counter{0};
        unsigned long seed = static_cast<unsigned long>(std::time(nullptr)) * 2654435761u + counter++ + ::getpid();
        for (auto& byte : random) {
            byte = static_cast<unsigned char>(seed);
            seed = seed * 6364136223846793005ul + 1442695040888963407ul;
            byte ^= static_cast<unsigned char>(seed >> 33);
        }
    }
    std::string path = folder;
    if (!path.empty() && path.back() != '/')
        path += '/';
    path += "IMI";
    for (const unsigned char byte : random)
        path += letters[byte % (sizeof letters - 1)];
    return path;
}

//! Makes a new "IMIxxxxxx" in folder: create(candidate path) makes it,
//! registered for removal on a terminating signal from before it exists, and
//! fails with EEXIST on a name taken (another name is then tried). Returns
//! create's result and sets path, or -1 with errno set and path empty.
template <class CreateNamed>
int CreateWithFreshName(const std::string& folder, std::string& path, CreateNamed&& create)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string candidate = RandomTempName(folder);
        const int result = create(candidate);
        if (result >= 0) {
            path = std::move(candidate);
            return result;
        }
        if (errno != EEXIST)
            break;
    }
    path.clear();
    return -1;
}

} // namespace

int CreateTempFileIn(const std::string& folder, std::string& tempPath)
{
    return CreateWithFreshName(folder, tempPath, [](const std::string& candidate) {
        return CreateRegisteredTemp(
            candidate, [&] { return CImiFileOps::Current().CreateExclusive(candidate.c_str(), 0600); });
    });
}

CImiTempFolder::CImiTempFolder(const std::string& parent)
{
    const int made = CreateWithFreshName(parent, path_, [this](const std::string& candidate) {
        return folderGuard_.Create(
            candidate, [&] { return CImiFileOps::Current().Mkdir(candidate.c_str(), 0700); }, ImiTempKind::Folder);
    });
    if (made < 0)
        path_.clear();
}

CImiTempFolder::~CImiTempFolder()
{
    if (path_.empty())
        return;
    // Removed before the paths are forgotten: a signal meanwhile finds
    // nothing left to remove, never a folder no one removes.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string CImiTempFolder::ExpectFile(const std::string& name)
{
    const std::string path = path_ + "/" + name;
    fileGuards_.emplace_back(path);
    return path;
}

CImiWriteResult CommitTempFile(
    const std::string& tempPath, const std::string& target, const CImiWritePolicy& policy)
{
    // The file is written and its descriptor closed by whoever filled it.
    CImiPendingCommit pending(tempPath, target, policy);
    return CommitPending(pending, policy);
}

CImiPendingCommit::CImiPendingCommit(std::string tempPath, std::string target, const CImiWritePolicy& policy)
    : CImiPendingCommit(
        // fchmod and fdatasync need a descriptor again (any descriptor of
        // the file flushes all its data).
        CImiFileOps::Current().Open(tempPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW, 0), tempPath,
        std::move(target), policy)
{
}

CImiPendingCommit::CImiPendingCommit(int fd, std::string tempPath, std::string target, const CImiWritePolicy& policy)
    : fd_(fd)
    , tempPath_(std::move(tempPath))
    , target_(std::move(target))
    , policy_(policy)
    , owned_(true)
{
    if (fd_ < 0) {
        prepared_ = Failed(ImiWriteStage::Write, errno);
        Abandon();
        return;
    }
    if (tempPath_.empty() || target_.empty()) {
        prepared_ = Failed(ImiWriteStage::Replace, EINVAL);
        Abandon();
        return;
    }
    struct stat info { };
    if (::fstat(fd_, &info) == 0)
        size_ = static_cast<std::uint64_t>(info.st_size);
    attributes_ = AttributesFor(target_, policy_);
    prepared_ = SetAttributes(fd_, attributes_);
    if (!prepared_)
        Abandon();
}

CImiPendingCommit::~CImiPendingCommit() { Abandon(); }

CImiPendingCommit::CImiPendingCommit(CImiPendingCommit&& other) noexcept
    : fd_(std::exchange(other.fd_, -1))
    , tempPath_(std::move(other.tempPath_))
    , target_(std::move(other.target_))
    , policy_(other.policy_)
    , attributes_(other.attributes_)
    , prepared_(other.prepared_)
    , size_(other.size_)
    , owned_(std::exchange(other.owned_, false))
{
}

CImiPendingCommit& CImiPendingCommit::operator=(CImiPendingCommit&& other) noexcept
{
    if (this != &other) {
        Abandon();
        fd_ = std::exchange(other.fd_, -1);
        tempPath_ = std::move(other.tempPath_);
        target_ = std::move(other.target_);
        policy_ = other.policy_;
        attributes_ = other.attributes_;
        prepared_ = other.prepared_;
        size_ = other.size_;
        owned_ = std::exchange(other.owned_, false);
    }
    return *this;
}

void CImiPendingCommit::close()
{
    if (fd_ >= 0)
        CImiFileOps::Current().Close(fd_);
    fd_ = -1;
}

int CImiPendingCommit::Abandon()
{
    close();
    if (!owned_)
        return 0;
    owned_ = false;
    return RemoveTempFileOrReport(tempPath_);
}

CImiWriteResult CImiPendingCommit::Flush()
{
    if (!owned_ || fd_ < 0)
        return Failed(ImiWriteStage::Flush, EBADF);
    CImiFileOps& ops = CImiFileOps::Current();
    CImiWriteResult result;
    if (policy_.flush && ops.Fdatasync(fd_) != 0)
        result = Failed(ImiWriteStage::Flush, errno);
    // A close may report a failed write-back (NFS, a full disk).
    const int fd = std::exchange(fd_, -1);
    if (ops.Close(fd) != 0 && result)
        result = Failed(ImiWriteStage::Write, errno);
    if (!result)
        Abandon();
    return result;
}

CImiWriteResult CImiPendingCommit::Place(CImiWriteRun& run)
{
    if (!owned_ || fd_ >= 0)
        return Failed(ImiWriteStage::Replace, EBADF);
    CImiTrashEntry trashEntry;
    // Only a regular file's previous version is kept: a link at the target is
    // replaced by the file, and a new file has no previous version.
    const bool trash = policy_.moveToTrash && attributes_.replacesFile;
    if (trash) {
        if (const int error = CopyIntoTrash(target_, trashEntry, &run)) {
            Abandon();
            return Failed(ImiWriteStage::Replace, error);
        }
    }
    // From the rename until the entry is settled, a terminating signal must
    // not take the previous version out of the Trash: it waits (blocked on
    // this thread, held off on the others) until the entry's fate is known.
    const CImiCleanedSignalsBlocked blocked;
    trashEntry.Hold();
    bool removedLater = false;
    if (PutInPlace(tempPath_, target_, !policy_.flush && !trash && attributes_.replacesFile, removedLater) != 0) {
        const int error = errno;
        trashEntry.Resume();
        if (trash)
            RemoveFromTrash(trashEntry);
        Abandon();
        return Failed(ImiWriteStage::Replace, error);
    }
    // Renamed: the signal cleanup lets go of the file and of the Trash entry,
    // which now holds the only copy of the previous version.
    owned_ = false;
    if (!removedLater)
        ForgetTempFile(tempPath_);
    trashEntry.Settle();
    if (policy_.flush)
        run.TouchFolder(FolderOfPath(target_));
    // A signal another thread took meanwhile ends the process as one taken
    // here would at the end of this scope: the write is not reported done.
    WaitForTempCleanupUnderWay();
    return {};
}

CImiWriteResult WriteFileAtomically(
    const std::string& path, std::string_view bytes, const CImiWritePolicy& policy)
{
    if (path.empty() || path.back() == '/')
        return Failed(ImiWriteStage::Create, EINVAL);
    std::string tempPath;
    const int fd = CreateTempFileIn(FolderOfPath(path), tempPath);
    if (fd < 0)
        return Failed(ImiWriteStage::Create, errno);
    const auto discard = [&] {
        CImiFileOps::Current().Close(fd);
        RemoveTempFileOrReport(tempPath);
    };
    int error = 0;
    try {
        error = WriteAll(fd, bytes.data(), bytes.size());
    } catch (...) {
        // Nothing thrown on the way may leave the temporary file behind.
        discard();
        throw;
    }
    if (error) {
        discard();
        return Failed(ImiWriteStage::Write, error);
    }
    CImiPendingCommit pending(fd, tempPath, path, policy);
    return CommitPending(pending, policy);
}

namespace {

//! The inode flags (as chattr sets them) of path, 0 when they cannot be read.
long InodeFlags(const std::string& path, int openFlags)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW | openFlags);
    if (fd < 0)
        return 0;
    // The kernel reads and writes an int, whatever the request's type says.
    int flags = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0)
        flags = 0;
    ::close(fd);
    return flags;
}

//! Whether the process may act as the owner of any file (CAP_FOWNER); true
//! when it cannot be told, so that the write itself answers.
bool MayActAsAnyOwner()
{
    __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] {};
    if (::syscall(SYS_capget, &header, data) != 0)
        return true;
    return (data[CAP_FOWNER / 32].effective & (1u << (CAP_FOWNER % 32))) != 0;
}

//! The errno with which the system refuses to rename a new file of the
//! folder over target, where that is known without trying (0 otherwise):
//! the rules by which it refuses to remove the name target holds.
int ReplaceRefusal(const std::string& folder, const std::string& target)
{
    if (InodeFlags(folder, O_DIRECTORY) & FS_APPEND_FL)
        return EPERM;
    struct stat targetInfo { };
    if (::lstat(target.c_str(), &targetInfo) != 0)
        return 0;
    struct stat folderInfo { };
    if (::stat(folder.c_str(), &folderInfo) != 0)
        return 0;
    const uid_t self = ::geteuid();
    if ((folderInfo.st_mode & S_ISVTX) && targetInfo.st_uid != self && folderInfo.st_uid != self
        && !MayActAsAnyOwner())
        return EPERM;
    if (S_ISREG(targetInfo.st_mode) && (InodeFlags(target, 0) & (FS_IMMUTABLE_FL | FS_APPEND_FL)))
        return EPERM;
    return 0;
}

} // namespace

CImiWriteResult ProbeWriteFileAtomically(const std::string& path, const CImiWritePolicy& policy)
{
    if (path.empty() || path.back() == '/')
        return Failed(ImiWriteStage::Create, EINVAL);
    const std::string folder = FolderOfPath(path);
    // Known refusals first: a temporary file made in an append-only folder
    // could not be removed again.
    if (const int refusal = ReplaceRefusal(folder.empty() ? "." : folder, path))
        return Failed(ImiWriteStage::Replace, refusal);
    std::string tempPath;
    const int fd = CreateTempFileIn(folder, tempPath);
    if (fd < 0)
        return Failed(ImiWriteStage::Create, errno);
    CImiPendingCommit pending(fd, tempPath, path, policy);
    if (!pending.Prepared())
        return pending.Prepared();
    // A folder that keeps the names made in it refuses the rename as well.
    if (const int error = pending.Abandon())
        return Failed(ImiWriteStage::Replace, error);
    return {};
}

int RemoveTempFileOrReport(const std::string& path)
{
    int error = 0;
    if (CImiFileOps::Current().Unlink(path.c_str()) != 0 && errno != ENOENT) {
        error = errno;
        std::fprintf(stderr, "%s: %s: the temporary file cannot be removed: %s\n", program_invocation_short_name,
            path.c_str(), SystemErrorText(error).c_str());
        std::fflush(stderr);
    }
    ForgetTempFile(path);
    return error;
}

std::string SystemErrorText(int error)
{
    const char* text = strerrordesc_np(error);
    return text ? text : "system error " + std::to_string(error);
}

std::string DescribeWriteFailure(const CImiWriteResult& result)
{
    if (result)
        return {};
    const char* what = "cannot replace the file";
    switch (result.stage) {
    case ImiWriteStage::Create:
        what = "cannot create a file in the folder";
        break;
    case ImiWriteStage::Write:
        what = "cannot write the new file";
        break;
    case ImiWriteStage::Flush:
        what = "cannot flush the new file to the disk";
        break;
    default:
        break;
    }
    return std::string(what) + ": " + SystemErrorText(result.error);
}

unsigned CurrentUmask()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0)
            return static_cast<unsigned>(std::strtoul(line.c_str() + 6, nullptr, 8)) & 0777;
    }
    return 022;
}

} // namespace ZAVEzi
