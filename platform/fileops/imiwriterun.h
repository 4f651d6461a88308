#pragma once

// A run of file writes: a command over a folder of images, the rows of one
// batch of the main window. Each write in a run still flushes its own new
// content before the rename, so a path never holds an empty or partial file;
// what every write would otherwise repeat is done once for the run: the
// Trash folders are made ready once, and each folder whose entries changed
// (the images' folders, the Trash's "files/" and "info/") is flushed once by
// Finish. The run reports success only after Finish succeeded.
//
// Writes outside a run flush their folders on their own, at once.

#include <string>
#include <unordered_set>
#include <vector>

namespace ZAVEzi {

class CImiWriteRun {
public:
    CImiWriteRun() = default;
    //! Flushes what Finish has not (errors then have no one to go to).
    ~CImiWriteRun();
    CImiWriteRun(const CImiWriteRun&) = delete;
    CImiWriteRun& operator=(const CImiWriteRun&) = delete;

    //! Notes a folder ("" the current one) whose entries a write changed.
    void TouchFolder(const std::string& folder);
    //! Flushes every touched folder once, in the order first touched, and
    //! forgets them. Returns 0, or the errno of the first failure (all are
    //! still tried); failedFolder (when given) then names its folder.
    int Finish(std::string* failedFolder = nullptr);
    //! The folders Finish would flush.
    const std::vector<std::string>& PendingFolders() const { return pending_; }

    //! Whether the Trash folder trash was made ready in this run.
    bool IsTrashReady(const std::string& trash) const { return readyTrash_ == trash && !trash.empty(); }
    void SetTrashReady(const std::string& trash) { readyTrash_ = trash; }
    //! Forgets the ready Trash (its folders went away meanwhile).
    void ForgetTrash() { readyTrash_.clear(); }

private:
    std::vector<std::string> pending_;
    std::unordered_set<std::string> seen_;
    std::string readyTrash_;
};

//! Flushes a folder's entries to the disk (fsync of the folder). Returns 0 or
//! errno.
int SyncFolder(const std::string& folder);

} // namespace ZAVEzi
