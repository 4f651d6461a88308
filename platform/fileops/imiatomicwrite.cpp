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

CImiWriteResult WriteFailure(ImiWriteStage stage, int error, std::string path)
{
    return { error != 0 ? error : EIO, stage, std::move(path) };
}

std::string FolderOfTarget(const std::string& path)
{
    std::string folder = FolderOfPath(path);
    if (folder.size() > 1)
        folder.pop_back();
    return folder.empty() ? std::string(".") : folder;
}

namespace {

//! The attributes of the new file from what is at the target now.
CImiNewFileAttributes AttributesFrom(const CImiWriteTarget& target, const CImiWritePolicy& policy)
{
    CImiNewFileAttributes attributes;
    attributes.replacesFile = target.exists && target.regularFile;
    if (policy.keepModeAndGroup && attributes.replacesFile) {
        attributes.mode = target.mode & 07777;
        attributes.keepOwner = true;
        attributes.owner = target.owner;
        attributes.group = target.group;
    } else {
        // The program never changes its umask: read it once, not per file.
        static const unsigned umask = CurrentUmask();
        attributes.mode = static_cast<mode_t>(0666 & ~umask);
    }
    return attributes;
}

//! What lstat finds at path, as a target that is its own (no link followed);
//! lookError (when given) is set to lstat's errno, 0 when it found something.
CImiWriteTarget LookAt(const std::string& path, int* lookError = nullptr)
{
    CImiWriteTarget target;
    target.path = path;
    struct stat info { };
    const bool found = ::lstat(path.c_str(), &info) == 0;
    if (lookError)
        *lookError = found ? 0 : errno;
    if (!found)
        return target;
    target.exists = true;
    target.regularFile = S_ISREG(info.st_mode);
    target.mode = info.st_mode;
    target.owner = info.st_uid;
    target.group = info.st_gid;
    return target;
}

bool IsLink(const CImiWriteTarget& target) { return target.exists && S_ISLNK(target.mode); }

//! Whether two folders ("" the current one) are the same folder.
bool SameFolder(const std::string& a, const std::string& b)
{
    if (a == b)
        return true;
    struct stat infoA { }, infoB { };
    return ::stat(a.empty() ? "." : a.c_str(), &infoA) == 0 && ::stat(b.empty() ? "." : b.c_str(), &infoB) == 0
        && infoA.st_dev == infoB.st_dev && infoA.st_ino == infoB.st_ino;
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
        return WriteFailure(ImiWriteStage::Write, errno);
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

//! The text of the symbolic link at path; false with errno set when it
//! cannot be read.
bool ReadLinkText(const std::string& path, std::string& text)
{
    text.resize(256);
    for (;;) {
        const ssize_t length = ::readlink(path.c_str(), text.data(), text.size());
        if (length < 0)
            return false;
        if (static_cast<std::size_t>(length) < text.size()) {
            text.resize(static_cast<std::size_t>(length));
            return true;
        }
        // Possibly cut: read again with room to spare.
        text.resize(text.size() * 2);
    }
}

//! The names of a path in order, without empty ones ("a//b/" gives a, b).
void PushNamesReversed(std::string_view path, std::vector<std::string>& names)
{
    std::vector<std::string> ordered;
    std::size_t at = 0;
    while (at <= path.size()) {
        const std::size_t slash = std::min(path.find('/', at), path.size());
        if (slash > at)
            ordered.emplace_back(path.substr(at, slash - at));
        at = slash + 1;
    }
    names.insert(names.end(), ordered.rbegin(), ordered.rend());
}

std::string Joined(const std::string& folder, const std::string& name)
{
    return folder == "/" ? folder + name : folder + "/" + name;
}

std::string ParentOf(const std::string& folder)
{
    const std::size_t slash = folder.find_last_of('/');
    return slash == 0 || slash == std::string::npos ? std::string("/") : folder.substr(0, slash);
}

//! Whether the system's protection of shared folders lets this user follow
//! the link whose lstat is link, held in the real folder: in a folder that
//! is sticky and anyone may write, only a link of this user or of the
//! folder's owner is followed (fs.protected_symlinks). Checked here rather
//! than left to the system, whose setting may be off, because the writers
//! read links themselves.
bool MayFollowLink(const struct stat& link, const std::string& folder)
{
    struct stat info { };
    if (::stat(folder.c_str(), &info) != 0)
        return true;
    constexpr mode_t shared = S_ISVTX | S_IWOTH;
    return (info.st_mode & shared) != shared || link.st_uid == ::geteuid() || link.st_uid == info.st_uid;
}

//! The name of a kind of node that is no regular file, for a report.
std::string NodeKind(unsigned mode)
{
    switch (mode & S_IFMT) {
    case S_IFDIR:
        return "a folder";
    case S_IFCHR:
        return "a character device";
    case S_IFBLK:
        return "a block device";
    case S_IFIFO:
        return "a FIFO";
    case S_IFSOCK:
        return "a socket";
    default:
        return "no regular file";
    }
}

CImiWriteTarget Refused(CImiWriteTarget target, ImiWriteStage stage, int error, std::string concerned)
{
    target.error = error;
    target.stage = stage;
    target.refusedPath = std::move(concerned);
    return target;
}

} // namespace

CImiWriteTarget ResolveWriteTarget(const std::string& path)
{
    // As many links as the system follows in one path name before it gives
    // up with ELOOP.
    constexpr int MaxLinks = 40;
    CImiWriteTarget target;
    target.path = path;
    std::string folder = "/";
    if (path.empty() || path.front() != '/') {
        char* current = ::getcwd(nullptr, 0);
        if (!current)
            return Refused(target, ImiWriteStage::Create, errno, ".");
        folder = current;
        std::free(current);
    }
    // Names still to walk, the next one last. The folder walked so far is a
    // real one (no link, no "." or ".."), so ".." is its parent.
    std::vector<std::string> names;
    PushNamesReversed(path, names);
    // A path or link text that ends in "/" asks for a folder.
    bool folderAsked = !path.empty() && path.back() == '/';
    int followed = 0;
    while (!names.empty()) {
        std::string name = std::move(names.back());
        names.pop_back();
        const bool last = names.empty();
        if (name == "." || name == "..") {
            if (name == "..")
                folder = ParentOf(folder);
            if (last)
                return Refused(target, ImiWriteStage::NotRegularFile, EISDIR, folder);
            continue;
        }
        const std::string candidate = Joined(folder, name);
        struct stat info { };
        if (::lstat(candidate.c_str(), &info) != 0) {
            const int error = errno;
            if (last && error == ENOENT && !folderAsked) {
                // A new file, the missing target of a link among them: the
                // folder that takes it exists (it was walked).
                target.path = candidate;
                target.exists = false;
                return target;
            }
            // Where no link led the way, the path's own folder is missing or
            // shut: the write could not make its file there.
            return Refused(
                target, followed ? ImiWriteStage::Resolve : ImiWriteStage::Create, error, candidate);
        }
        if (S_ISLNK(info.st_mode)) {
            if (last)
                target.throughLink = true;
            if (++followed > MaxLinks)
                return Refused(target, ImiWriteStage::Resolve, ELOOP, candidate);
            if (!MayFollowLink(info, folder))
                return Refused(target, ImiWriteStage::UnsafeLink, EACCES, candidate);
            std::string text;
            if (!ReadLinkText(candidate, text))
                return Refused(target, ImiWriteStage::Resolve, errno, candidate);
            if (text.empty())
                return Refused(target, ImiWriteStage::Resolve, ENOENT, candidate);
            if (last && text.back() == '/')
                folderAsked = true;
            // A relative link names its target from the link's own (real)
            // folder, as the system reads it.
            if (text.front() == '/')
                folder = "/";
            PushNamesReversed(text, names);
            if (names.empty())
                return Refused(target, ImiWriteStage::NotRegularFile, EISDIR, folder);
            continue;
        }
        if (!last) {
            if (!S_ISDIR(info.st_mode))
                return Refused(
                    target, followed ? ImiWriteStage::Resolve : ImiWriteStage::Create, ENOTDIR, candidate);
            folder = candidate;
            continue;
        }
        target.path = candidate;
        target.exists = true;
        target.regularFile = S_ISREG(info.st_mode);
        target.mode = info.st_mode;
        target.owner = info.st_uid;
        target.group = info.st_gid;
        if (!target.regularFile)
            return Refused(
                target, ImiWriteStage::NotRegularFile, S_ISDIR(info.st_mode) ? EISDIR : EINVAL, candidate);
        if (folderAsked)
            return Refused(target, ImiWriteStage::Resolve, ENOTDIR, candidate);
        return target;
    }
    // The path named the root folder.
    return Refused(target, ImiWriteStage::NotRegularFile, EISDIR, folder);
}

CImiWriteTarget WritableTarget(const std::string& path)
{
    if (path.empty() || path.back() == '/') {
        CImiWriteTarget target;
        target.path = path;
        return Refused(target, ImiWriteStage::Create, path.empty() ? EINVAL : EISDIR, path);
    }
    return ResolveWriteTarget(path);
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
    prepare(nullptr);
}

CImiPendingCommit::CImiPendingCommit(
    int fd, std::string tempPath, const CImiWriteTarget& target, const CImiWritePolicy& policy)
    : fd_(fd)
    , tempPath_(std::move(tempPath))
    , target_(target.path)
    , policy_(policy)
    , owned_(true)
{
    prepare(&target);
}

void CImiPendingCommit::prepare(const CImiWriteTarget* resolved)
{
    if (fd_ < 0) {
        prepared_ = WriteFailure(ImiWriteStage::Write, errno, target_);
        Abandon();
        return;
    }
    if (tempPath_.empty() || target_.empty()) {
        prepared_ = WriteFailure(ImiWriteStage::Replace, EINVAL, target_);
        Abandon();
        return;
    }
    struct stat info { };
    if (::fstat(fd_, &info) == 0)
        size_ = static_cast<std::uint64_t>(info.st_size);
    CImiWriteTarget target = resolved ? *resolved : LookAt(target_);
    if (IsLink(target)) {
        // A link the caller did not follow (or one put there since): the
        // file goes where it leads, in the folder the temporary file is in;
        // a rename into another folder is no step of this writer.
        target = ResolveWriteTarget(target_);
        if (!target) {
            prepared_ = target.Failure();
            Abandon();
            return;
        }
        if (!SameFolder(FolderOfPath(target.path), FolderOfPath(tempPath_))) {
            prepared_ = WriteFailure(ImiWriteStage::Replace, EXDEV, target.path);
            Abandon();
            return;
        }
        target_ = target.path;
    } else if (target.exists && !target.regularFile) {
        // Something other than a file was put there since the resolution:
        // it is never replaced.
        prepared_
            = WriteFailure(ImiWriteStage::NotRegularFile, S_ISDIR(target.mode) ? EISDIR : EINVAL, target_);
        Abandon();
        return;
    }
    attributes_ = AttributesFrom(target, policy_);
    prepared_ = SetAttributes(fd_, attributes_);
    if (!prepared_) {
        prepared_.path = target_;
        Abandon();
    }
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
        return WriteFailure(ImiWriteStage::Flush, EBADF, target_);
    CImiFileOps& ops = CImiFileOps::Current();
    CImiWriteResult result;
    if (policy_.flush && ops.Fdatasync(fd_) != 0)
        result = WriteFailure(ImiWriteStage::Flush, errno, target_);
    // A close may report a failed write-back (NFS, a full disk).
    const int fd = std::exchange(fd_, -1);
    if (ops.Close(fd) != 0 && result)
        result = WriteFailure(ImiWriteStage::Write, errno, target_);
    if (!result)
        Abandon();
    return result;
}

CImiWriteResult CImiPendingCommit::Place(CImiWriteRun& run)
{
    if (!owned_ || fd_ >= 0)
        return WriteFailure(ImiWriteStage::Replace, EBADF, target_);
    CImiTrashEntry trashEntry;
    // Only a regular file's previous version is kept: a new file has none.
    const bool trash = policy_.moveToTrash && attributes_.replacesFile;
    if (trash) {
        if (const int error = CopyIntoTrash(target_, trashEntry, &run)) {
            Abandon();
            return WriteFailure(ImiWriteStage::Replace, error, target_);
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
        return WriteFailure(ImiWriteStage::Replace, error, target_);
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
    const CImiWriteTarget target = WritableTarget(path);
    if (!target)
        return target.Failure();
    std::string tempPath;
    const int fd = CreateTempFileIn(FolderOfPath(target.path), tempPath);
    if (fd < 0)
        return WriteFailure(ImiWriteStage::Create, errno, FolderOfTarget(target.path));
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
        return WriteFailure(ImiWriteStage::Write, error, target.path);
    }
    CImiPendingCommit pending(fd, tempPath, target, policy);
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
    // The folder and file that the write would change: those of the link's
    // target when path is a link.
    const CImiWriteTarget target = WritableTarget(path);
    if (!target)
        return target.Failure();
    const std::string folder = FolderOfPath(target.path);
    // Known refusals first: a temporary file made in an append-only folder
    // could not be removed again.
    if (const int refusal = ReplaceRefusal(FolderOfTarget(target.path), target.path))
        return WriteFailure(ImiWriteStage::Replace, refusal, target.path);
    std::string tempPath;
    const int fd = CreateTempFileIn(folder, tempPath);
    if (fd < 0)
        return WriteFailure(ImiWriteStage::Create, errno, FolderOfTarget(target.path));
    CImiPendingCommit pending(fd, tempPath, target, policy);
    if (!pending.Prepared())
        return pending.Prepared();
    // A folder that keeps the names made in it refuses the rename as well.
    if (const int error = pending.Abandon())
        return WriteFailure(ImiWriteStage::Replace, error, target.path);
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

namespace {

//! What failed at the stage of a write, without the cause.
std::string FailedStep(ImiWriteStage stage)
{
    switch (stage) {
    case ImiWriteStage::Resolve:
        return "the symbolic link leads nowhere a file can be written";
    case ImiWriteStage::UnsafeLink:
        return "a symbolic link that another user owns in a shared folder is not followed";
    case ImiWriteStage::NotRegularFile:
        return "only a regular file is replaced";
    case ImiWriteStage::Create:
        return "cannot create a file in the folder";
    case ImiWriteStage::Write:
        return "cannot write the new file";
    case ImiWriteStage::Flush:
        return "cannot flush the new file to the disk";
    default:
        return "cannot replace the file";
    }
}

//! The folder of path as a report names it: its real path when it has one
//! (a link's target may read "/data/via/../real/"), without the trailing
//! slash ("." for the current folder when it has none).
std::string FolderName(const std::string& path)
{
    std::string folder = FolderOfPath(path);
    if (char* real = ::realpath(folder.empty() ? "." : folder.c_str(), nullptr)) {
        folder = real;
        std::free(real);
        return folder;
    }
    return FolderOfTarget(path);
}

//! A file's path as a report names it: in its folder's real path.
std::string FileName(const std::string& path)
{
    const std::string folder = FolderName(path);
    return (folder == "/" ? folder : folder + "/") + path.substr(FolderOfPath(path).size());
}

//! The failure with its place: concerned is the file or folder named (a
//! folder for Create), already as a report names it.
std::string DescribePlacedFailure(const CImiWriteResult& result, const std::string& concerned)
{
    const std::string cause = SystemErrorText(result.error);
    switch (result.stage) {
    case ImiWriteStage::Resolve:
        return "the symbolic link leads nowhere a file can be written (" + concerned + "): " + cause;
    case ImiWriteStage::UnsafeLink:
        return "the symbolic link " + concerned
            + " is not followed: another user owns it in a folder that anyone may write: " + cause;
    case ImiWriteStage::NotRegularFile: {
        struct stat info { };
        const std::string kind = ::lstat(concerned.c_str(), &info) == 0 ? NodeKind(info.st_mode)
                                                                        : std::string("no regular file");
        return "cannot replace " + concerned + ": it is " + kind + ", and only a regular file is replaced";
    }
    case ImiWriteStage::Create:
        return FailedStep(result.stage) + " " + concerned + ": " + cause;
    case ImiWriteStage::Write:
        return "cannot write the new content of " + concerned + ": " + cause;
    case ImiWriteStage::Flush:
        return "cannot flush the new content of " + concerned + " to the disk: " + cause;
    default:
        return FailedStep(result.stage) + " " + concerned + ": " + cause;
    }
}

} // namespace

std::string DescribeWriteFailure(const CImiWriteResult& result)
{
    if (result)
        return {};
    if (!result.path.empty())
        return DescribePlacedFailure(result, result.path);
    return FailedStep(result.stage) + ": " + SystemErrorText(result.error);
}

std::string DescribeWriteFailure(const CImiWriteResult& result, const std::string& path)
{
    if (result)
        return {};
    // A write that settled its place names it; else the place is found from
    // the path the write was given.
    if (!result.path.empty())
        return DescribePlacedFailure(result, result.path);
    const CImiWriteTarget target = ResolveWriteTarget(path);
    switch (result.stage) {
    case ImiWriteStage::Resolve:
    case ImiWriteStage::UnsafeLink:
    case ImiWriteStage::NotRegularFile:
        return DescribePlacedFailure(result, target.refusedPath.empty() ? target.path : target.refusedPath);
    case ImiWriteStage::Create:
        return DescribePlacedFailure(result, FolderName(target.path));
    default:
        return DescribePlacedFailure(result, FileName(target.path));
    }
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
