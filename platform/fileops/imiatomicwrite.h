#pragma once

// Writing a file so that its path always holds the old or the complete new
// content: the new content goes into a temporary file "IMIxxxxxx" (a new
// random name, created with O_EXCL) in the target's folder, which is then
// renamed over the target in one step. Every file the program writes goes
// through here: rewritten images, the per-image exports, the tag texts
// file, the spreadsheet workbooks and the window's own files. A symbolic
// link at the path of a written file leads the write to its target
// (ResolveWriteTarget) where the system would let this user follow it: the
// link stays, the file it names gets the new content. Only a regular file
// (or none) is ever replaced. All system calls that change files go through
// the file-operations seam (CImiFileOps), so each failure can be staged in
// tests.

#include "platform/cleanup/imitempcleanup.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ZAVEzi {

class CImiWriteRun;

//! How a file is written.
struct CImiWritePolicy {
    //! Flush the new content to the disk before the rename (and the folder
    //! after it), so that after a power loss the path holds the old or the new
    //! content, never an empty file. Files that can be made again from their
    //! image (the exports) need not pay for it.
    bool flush = true;
    //! The new file takes the mode of the regular file it replaces (and its
    //! owner and group where the system allows), the file a link leads to
    //! included; a new file, the missing target of a link among them, gets
    //! the usual mode of a new file (0666 less the umask).
    bool keepModeAndGroup = true;
    //! The previous version goes into the Trash (linked there before the
    //! rename, so the path is never empty).
    bool moveToTrash = false;
    //! The run the write belongs to (may be none): it makes the Trash ready
    //! once and flushes the folders at its end. Without one, a flushed write
    //! flushes its folders before it returns.
    CImiWriteRun* run = nullptr;
};

//! The step at which a write failed. Before anything is made: Resolve (the
//! symbolic link at the path leads nowhere a file can be written),
//! UnsafeLink (a link that another user put in a folder anyone may write,
//! which the system would not follow for this user), NotRegularFile (what
//! the path names is a folder, a device, a FIFO or a socket).
enum class ImiWriteStage { None, Resolve, UnsafeLink, NotRegularFile, Create, Write, Flush, Replace };

//! The mode the new file gets and, when it replaces a regular file, that
//! file's owner and group (keepOwner then true).
struct CImiNewFileAttributes {
    unsigned mode = 0;
    //! The target is a regular file (not missing, not a folder).
    bool replacesFile = false;
    bool keepOwner = false;
    unsigned owner = 0;
    unsigned group = 0;
};

//! What a write did: error 0 on success, else the errno of the failure, the
//! step that failed and what it concerns.
struct CImiWriteResult {
    int error = 0;
    ImiWriteStage stage = ImiWriteStage::None;
    //! The file or folder the failure concerns, as the write settled it (so
    //! a report names it without looking again): the link refused, the folder
    //! a file could not be made in (Create), else the file written or
    //! replaced. Empty for a failure of no known place.
    std::string path;
    explicit operator bool() const { return error == 0; }
};

//! The folder part of path, with its trailing slash ("" for a bare name, which
//! means the current folder).
std::string FolderOfPath(const std::string& path);

//! The folder of a file's path as a report names it: without the trailing
//! slash ("/" for the root, "." for a bare name).
std::string FolderOfTarget(const std::string& path);

//! A failed write's result (EIO for an error of 0).
CImiWriteResult WriteFailure(ImiWriteStage stage, int error, std::string path = {});

//! Where a write of a path puts its file.
struct CImiWriteTarget {
    //! The path to write, absolute and free of symbolic links, "." and "..":
    //! the file the path names once every link on the way (the folders' and
    //! the chain of links at its end) is followed. The folder is settled
    //! once here, so the temporary file, the rename and the clean-up of one
    //! write all happen in the same folder whatever changes on the way
    //! meanwhile.
    std::string path;
    //! 0, or why no file can be written there: ELOOP for a loop or a chain
    //! longer than the system follows, ENOENT or ENOTDIR for a path or link
    //! into a folder that does not exist, EACCES for a link the system would
    //! not follow (stage UnsafeLink), EISDIR or EINVAL for a folder or
    //! another node that is no regular file (stage NotRegularFile), the error
    //! of a link or folder that cannot be read.
    int error = 0;
    //! The step the error belongs to: Resolve, UnsafeLink, NotRegularFile,
    //! or Create for a folder of the path itself (no link on the way) that is
    //! missing, no folder or shut to this user.
    ImiWriteStage stage = ImiWriteStage::None;
    //! What the error concerns: the link refused, the node that is no regular
    //! file, the link or folder that leads nowhere.
    std::string refusedPath;
    //! The path's last name was a symbolic link.
    bool throughLink = false;
    //! Something is at the final path (not a missing file, not a dangling
    //! link's target), and what lstat found there.
    bool exists = false;
    bool regularFile = false;
    unsigned mode = 0;
    unsigned owner = 0;
    unsigned group = 0;
    explicit operator bool() const { return error == 0; }
    //! The failure a write of this target meets before it makes anything.
    CImiWriteResult Failure() const { return { error, stage, refusedPath }; }
};

//! The file a write of path goes to, by the one rule every writer follows
//! (images, exports, workbooks, the program's own files): the path is
//! resolved name by name as the system resolves it, each symbolic link
//! (among the folders and in the chain at the end) read against the folder
//! that really holds it, so the links stay and the file they name gets the
//! new content; a link whose target does not exist yet gives that target,
//! which the write makes. A link is followed only where the system's
//! protection of shared folders would let this user follow it, whatever
//! the machine's own setting: in a folder that is sticky and anyone may
//! write (/tmp, a shared drop), a link that belongs neither to this user
//! nor to the folder's owner is refused (UnsafeLink), so another user
//! cannot lead a write to a file of ours. What the path names must be a
//! regular file or nothing (NotRegularFile otherwise: a write never puts a
//! file in place of a folder, a device, a FIFO or a socket). The temporary
//! file of the write belongs in the folder of the result's path, so that
//! the rename never leaves it.
CImiWriteTarget ResolveWriteTarget(const std::string& path);

//! ResolveWriteTarget for a path a file is to be written at: an empty path,
//! or one that ends in "/", is refused first (stage Create).
CImiWriteTarget WritableTarget(const std::string& path);

//! Creates a new empty file "IMIxxxxxx" in folder (as mkstemp: mode 0600, a
//! name no other file has), registered for removal on a terminating signal
//! from before it exists (ForgetTempFile once it is renamed or removed).
//! Returns its open descriptor and sets tempPath, or -1 with errno set and
//! tempPath empty.
int CreateTempFileIn(const std::string& folder, std::string& tempPath);

//! A scratch folder "IMIxxxxxx" (mode 0700) made in a parent folder for the
//! lifetime of the object, then removed with what it holds. The folder, and
//! every file ExpectFile names in it, is registered for removal on a
//! terminating signal from before it exists.
class CImiTempFolder {
public:
    explicit CImiTempFolder(const std::string& parent);
    ~CImiTempFolder();
    CImiTempFolder(const CImiTempFolder&) = delete;
    CImiTempFolder& operator=(const CImiTempFolder&) = delete;

    //! False when the folder could not be made (errno says why).
    bool IsValid() const { return !path_.empty(); }
    const std::string& Path() const { return path_; }
    //! The path of a file to be made in the folder under name, registered
    //! now (a file the folder holds when a signal comes keeps it from being
    //! removed).
    std::string ExpectFile(const std::string& name);

private:
    std::string path_;
    CImiTempFileGuard folderGuard_;
    std::vector<CImiTempFileGuard> fileGuards_;
};

//! Puts a finished temporary file in place of target as the policy says:
//! mode and group, flush, Trash entry, rename. The target is the path
//! ResolveWriteTarget gave, the temporary file made in its folder; a link
//! found at target all the same is followed when it leads into that folder,
//! and the write refused (EXDEV) when it leads out of it: a link is never
//! replaced by the file. On failure the target is as it was, no Trash entry
//! is left and the temporary file is removed.
CImiWriteResult CommitTempFile(
    const std::string& tempPath, const std::string& target, const CImiWritePolicy& policy);

//! A finished temporary file on its way to replacing its target: the steps
//! of CommitTempFile one at a time (its target taken as CommitTempFile takes
//! it), for a caller that flushes several files together before it renames
//! any (CImiReplaceGroup). Owns the temporary file
//! until Place succeeds: destroyed or abandoned before, it removes it (and
//! lets the signal cleanup forget it).
class CImiPendingCommit {
public:
    CImiPendingCommit() = default;
    //! Opens the closed temporary file again and gives it the attributes the
    //! policy asks for. Check the result (Failed()) before going on.
    CImiPendingCommit(std::string tempPath, std::string target, const CImiWritePolicy& policy);
    //! The same for a descriptor of the temporary file still open (taken over).
    CImiPendingCommit(int fd, std::string tempPath, std::string target, const CImiWritePolicy& policy);
    //! The same for a target resolved a moment ago: the attributes come from
    //! what the resolution found there, without looking again (for a write
    //! that follows its resolution at once; a caller that takes longer
    //! passes target.path, so that they are read when it is done).
    CImiPendingCommit(int fd, std::string tempPath, const CImiWriteTarget& target, const CImiWritePolicy& policy);
    ~CImiPendingCommit();
    CImiPendingCommit(CImiPendingCommit&& other) noexcept;
    CImiPendingCommit& operator=(CImiPendingCommit&& other) noexcept;
    CImiPendingCommit(const CImiPendingCommit&) = delete;
    CImiPendingCommit& operator=(const CImiPendingCommit&) = delete;

    //! The failure of the preparation (the temporary file is removed then).
    const CImiWriteResult& Prepared() const { return prepared_; }
    //! The size of the temporary file in bytes.
    std::uint64_t Size() const { return size_; }
    const std::string& TempPath() const { return tempPath_; }
    const std::string& Target() const { return target_; }

    //! Flushes the content to the disk (when the policy asks) and closes the
    //! descriptor. On failure the temporary file is removed.
    CImiWriteResult Flush();
    //! Puts the previous version into the Trash (when the policy asks) and
    //! renames the file over its target; the folders it changed are noted in
    //! run. Until the rename the Trash entry stays registered with the signal
    //! cleanup; from the rename until the entry is settled a terminating
    //! signal waits, so the previous version is never taken from the Trash
    //! once the new one is in place. A signal that a handler on another
    //! thread took meanwhile ends the process before Place returns, as one
    //! taken on this thread does. On failure the target is as it was, no
    //! Trash entry is left and the temporary file is removed (a temporary
    //! file that cannot be removed is named on standard error).
    CImiWriteResult Place(CImiWriteRun& run);
    //! Removes the temporary file (nothing once placed). Returns 0, or the
    //! errno of a removal that failed (the file is then named on standard
    //! error, as RemoveTempFileOrReport does).
    int Abandon();

private:
    //! Takes the target's attributes and gives them to the temporary file.
    void prepare(const CImiWriteTarget* resolved);
    void close();
    int fd_ = -1;
    std::string tempPath_;
    std::string target_;
    CImiWritePolicy policy_;
    CImiNewFileAttributes attributes_;
    CImiWriteResult prepared_;
    std::uint64_t size_ = 0;
    bool owned_ = false;
};

//! Writes bytes as the whole new content of the file at path (the target of
//! a link there, see ResolveWriteTarget): a temporary file in the target's
//! folder, then CommitTempFile. Nothing is left behind on failure.
CImiWriteResult WriteFileAtomically(
    const std::string& path, std::string_view bytes, const CImiWritePolicy& policy);

//! Checks, before anything is written, what WriteFileAtomically(path, ...,
//! policy) needs of the folder and of the file it replaces (those of the
//! link's target when path is a link): that the link leads somewhere a file
//! can be written; a temporary file is made in the folder, given the
//! attributes the policy asks for and
//! removed again, through the same steps the write takes; and the file at
//! path must be one a new file may be renamed over (no immutable or
//! append-only flag on it or append-only flag on the folder, no sticky
//! folder keeping another user's file). Nothing is left behind. Returns the
//! failure the write would meet (error 0 when none is known: the write may
//! still fail, on a full disk for one).
CImiWriteResult ProbeWriteFileAtomically(const std::string& path, const CImiWritePolicy& policy);

//! Removes a temporary file that is done with and lets the signal cleanup
//! forget it. One that cannot be removed (an append-only or read-only
//! folder) is named on standard error with the cause, one line each: it
//! holds a whole copy that nothing else would tell of. Returns 0 (also for
//! a file gone already) or the errno of the failure.
int RemoveTempFileOrReport(const std::string& path);

//! The system's English text for an error number ("Permission denied"),
//! "system error N" for a number it does not know.
std::string SystemErrorText(int error);

//! An English description of a failed write for a report line ("cannot
//! create a file in the folder: Permission denied").
std::string DescribeWriteFailure(const CImiWriteResult& result);

//! The same naming the place of the failure, for a report that does not name
//! the file already: the folder a file could not be made in, the file that
//! could not be written or replaced, where a link leads ("cannot create a
//! file in the folder /data/real: Permission denied"). path is the path the
//! write was given; a link there is followed to name its target.
std::string DescribeWriteFailure(const CImiWriteResult& result, const std::string& path);

//! The process's umask, read without changing it (umask(2) can only be read
//! by setting it, which would give files made meanwhile by other threads the
//! wrong mode).
unsigned CurrentUmask();

} // namespace ZAVEzi
