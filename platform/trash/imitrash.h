#pragma once

// The freedesktop.org Trash of the user's home: deleted files go into
// "files/" of $XDG_DATA_HOME/Trash (default ~/.local/share/Trash), each with an
// info/<name>.trashinfo record of its original path and deletion date, so
// that file managers can list and restore them.

#include "platform/cleanup/imitempcleanup.h"

#include <string>

namespace ZAVEzi {

class CImiWriteRun;

//! One file in the Trash. Until Settle, the entry stays registered with the
//! signal cleanup: a terminating signal removes its file and its record (the
//! previous version of a file is in the Trash only once its replacement is in
//! place).
struct CImiTrashEntry {
    std::string filePath; //!< the file's copy in files/
    std::string infoPath; //!< its .trashinfo record in info/
    CImiTempFileGuard fileGuard {};
    CImiTempFileGuard recordGuard {};

    //! While the rename that decides whether the entry stays is under way
    //! (the caller's thread holding the signals blocked), a handler on
    //! another thread waits for Settle or Resume instead of removing it.
    void Hold() { CImiTempFileGuard::HoldAll({&fileGuard, &recordGuard}); }
    //! Ends Hold: a terminating signal removes the entry again.
    void Resume()
    {
        fileGuard.Resume();
        recordGuard.Resume();
    }
    //! The entry stays whatever comes.
    void Settle()
    {
        fileGuard.Release();
        recordGuard.Release();
    }
};

//! The home Trash folder ("$XDG_DATA_HOME/Trash", else "$HOME/.local/share/Trash").
//! Empty when neither variable is set to an absolute path.
std::string HomeTrashFolder();

//! Puts a copy of the file at path (absolute) into the home Trash, leaving the
//! file where it is: a hard link when the Trash is on the same file system,
//! else a copy flushed to the disk. The Trash folders are created first (once
//! per run when a run is given). The new entries' folders are noted in the
//! run, which flushes them at its end; without a run nothing is flushed but
//! a copy's content.
//! Returns 0 and fills entry, or the errno of the failure with nothing left
//! in the Trash.
int CopyIntoTrash(const std::string& path, CImiTrashEntry& entry, CImiWriteRun* run = nullptr);

//! Removes an entry (its file and its record) from the Trash. Returns 0 or the
//! errno of the first failure.
int RemoveFromTrash(const CImiTrashEntry& entry);

//! The text of a .trashinfo record for the original path and a local
//! deletion time "YYYY-MM-DDThh:mm:ss"; the path is percent-encoded.
std::string TrashInfoText(const std::string& originalPath, const std::string& deletionDate);

} // namespace ZAVEzi
