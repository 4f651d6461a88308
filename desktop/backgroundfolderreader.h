#pragma once

// The folder reader: lists the image files of one folder on a thread of its
// own and hands each to the main window by message (WM_FOLDER_READ_BEGIN,
// WM_FOLDER_READ_FILE per file, WM_FOLDER_READ_END). It touches no window
// and no metadata object.

#include "desktop/foldertreeitem.h"
#include "desktop/threadimpl.h"

namespace ZAVEzi {

class CMessageDispatcher;

class CBackgroundFolderReader : public CThreadImpl {
public:
    ~CBackgroundFolderReader() override;

    //! Stops a read that still runs (the stop protocol), then reads folder
    //! (the record is copied), sending to receiver. False when no thread
    //! could be made.
    bool Start(CMessageDispatcher* receiver, const FolderTreeItem& folder);
    //! The stop protocol: the reader ends (handling the UI thread's events
    //! meanwhile) and is idle again. False only when called from a handler
    //! of the reader's own message: the reader is then asked to stop and
    //! ends after that handler.
    bool StopAndPump();

protected:
    //! Binds the folder and enumerates its regular, not hidden files; sends
    //! WM_FOLDER_READ_FILE for those with a supported ending. Without a
    //! folder to bind or enumerate nothing is sent. Returns 0 or E_SHELL_FAIL.
    int Run() override;

private:
    CMessageDispatcher* receiver_ = nullptr; // set only while no body runs
    FolderTreeItem folder_;
};

} // namespace ZAVEzi
