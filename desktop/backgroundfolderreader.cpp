/*
 * Lists one folder on a worker thread and reports to a message receiver: a begin message, one
 * message per supported image file, then an end message. Start first ends any earlier read through
 * StopAndPump. It then stores the receiver and a copy of the folder record, which Run reads on the
 * thread. StopAndPump clears both once the thread has finished, and the destructor calls it as
 * well.
 */
#include "desktop/backgroundfolderreader.h"

#include "desktop/commandline.h"
#include "desktop/messagedispatcher.h"

namespace ZAVEzi {

CBackgroundFolderReader::~CBackgroundFolderReader()
{
    StopAndPump();
}

bool CBackgroundFolderReader::Start(CMessageDispatcher* receiver, const FolderTreeItem& folder)
{
    if (!StopAndPump())
        return false;
    receiver_ = receiver;
    folder_ = folder;
    return CThreadImpl::Start();
}

bool CBackgroundFolderReader::StopAndPump()
{
    // On failure the receiver and folder are left as they are, because the thread may still be
    // reading them.
    if (!StopAndPumpEvents(receiver_))
        return false;
    receiver_ = nullptr;
    folder_ = {};
    return true;
}

int CBackgroundFolderReader::Run()
{
    const CThreadImpl* self = this;
    const CImiShellFolderRef folder = folder_.folder ? folder_.folder->BindToObject(folder_.relative) : nullptr;
    const auto items = folder ? folder->EnumObjects(ShellEnumNonFolders) : nullptr;
    if (!items || !receiver_)
        return E_SHELL_FAIL;
    receiver_->Send({WM_FOLDER_READ_BEGIN, 0, 0, nullptr, nullptr, self});
    CItemIDList item;
    // A stop request is checked between files, and the end message is still sent after a stop.
    while (items->Next(item) && !IsStopRequested())
        if (IsSupportedImageName(item.LastName()))
            receiver_->Send({WM_FOLDER_READ_FILE, 0, 0, folder, &item, self});
    receiver_->Send({WM_FOLDER_READ_END, 0, 0, nullptr, nullptr, self});
    return S_IMI_OK;
}

} // namespace ZAVEzi
