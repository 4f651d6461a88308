#pragma once

// A file written as its content comes, for content too large to be held
// whole (an export over a photo library): the bytes go, in large chunks, into
// a temporary file "IMIxxxxxx" beside the target, which is put in its place
// only at the commit, as the atomic writer puts its files (imiatomicwrite.h).
// Until then, and after an abandon or any failure, the path holds what it
// held, and no temporary file is left.

#include "platform/fileops/imiatomicwrite.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace ZAVEzi {

class CImiStreamedWrite {
public:
    //! The bytes held before they are written to the temporary file.
    static constexpr std::size_t ChunkSize = 1024 * 1024;

    CImiStreamedWrite() = default;
    //! Abandons a write that was not committed.
    ~CImiStreamedWrite();
    CImiStreamedWrite(const CImiStreamedWrite&) = delete;
    CImiStreamedWrite& operator=(const CImiStreamedWrite&) = delete;

    //! Starts the content that is to replace the file at path, as the policy
    //! says (its run, when given, is used at the commit): the temporary file
    //! is made now, so that a folder that takes no file is known before any
    //! content is made. A symbolic link at path leads the write to its
    //! target, as for every file the program writes (ResolveWriteTarget),
    //! and the folder is settled here for the temporary file, the commit and
    //! the clean-up. Fails with a stage of the resolution (a link that leads
    //! nowhere a file can be written or that is not followed, a target that
    //! is no regular file) or the Create stage (bad path, missing folder, no
    //! permission); nothing is left then.
    CImiWriteResult Begin(const std::string& path, const CImiWritePolicy& policy);
    //! True from a successful Begin until the commit, an abandon or a failure.
    bool IsOpen() const { return fd_ >= 0; }
    //! Adds bytes to the content. A failure to write (a full disk) removes
    //! the temporary file; it is the answer of every later call.
    CImiWriteResult Append(std::string_view bytes);
    //! Writes what is held and puts the file in place of its target. On
    //! failure the target is as it was and the temporary file is removed.
    CImiWriteResult Commit();
    //! Removes the temporary file; the target keeps what it held.
    void Abandon();

private:
    CImiWriteResult writeHeld();
    CImiWriteResult fail(CImiWriteResult failure);

    int fd_ = -1;
    std::string tempPath_;
    std::string target_;
    CImiWritePolicy policy_;
    std::string held_;
    //! The failure that ended the write; every later call answers it.
    CImiWriteResult failure_;
};

} // namespace ZAVEzi
