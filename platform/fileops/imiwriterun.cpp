/*
 * Flushes folder entries with fsync, either one folder at once or, for a run, each folder it
 * touched, once each and in the order first touched.
 */
#include "platform/fileops/imiwriterun.h"

#include "platform/fileops/imifileops.h"

#include <cerrno>
#include <fcntl.h>

namespace ZAVEzi {

int SyncFolder(const std::string& folder)
{
    CImiFileOps& ops = CImiFileOps::Current();
    const int fd = ops.Open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0)
        return errno;
    // errno is read before Close, which may change it; a failing Close goes unreported.
    int error = ops.Fsync(fd) != 0 ? errno : 0;
    ops.Close(fd);
    return error;
}

CImiWriteRun::~CImiWriteRun() { Finish(); }

void CImiWriteRun::TouchFolder(const std::string& folder)
{
    if (seen_.insert(folder).second)
        pending_.push_back(folder);
}

int CImiWriteRun::Finish(std::string* failedFolder)
{
    int first = 0;
    for (const std::string& folder : pending_) {
        const int error = SyncFolder(folder);
        // Only the first error is kept, yet every folder is still tried.
        if (error != 0 && first == 0) {
            first = error;
            if (failedFolder)
                *failedFolder = folder;
        }
    }
    pending_.clear();
    seen_.clear();
    return first;
}

} // namespace ZAVEzi
