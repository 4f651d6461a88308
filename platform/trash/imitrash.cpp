#include "platform/trash/imitrash.h"

#include "platform/cleanup/imitempcleanup.h"
#include "platform/fileops/imifileops.h"
#include "platform/xdg/imixdgfolders.h"
#include "platform/fileops/imiwriterun.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace ZAVEzi {

namespace {

//! Creates folder and its missing parents (mode 0700, as the Trash must be
//! private). Returns 0 or errno.
int MakeFolders(const std::string& folder)
{
    struct stat info {};
    if (::stat(folder.c_str(), &info) == 0)
        return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
    for (std::size_t at = 1; at <= folder.size(); ++at) {
        if (at != folder.size() && folder[at] != '/')
            continue;
        const std::string part = folder.substr(0, at);
        if (CImiFileOps::Current().Mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return errno;
    }
    if (::stat(folder.c_str(), &info) != 0)
        return errno;
    return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
}

std::string TwoDigits(int value)
{
    return {static_cast<char>('0' + value / 10 % 10), static_cast<char>('0' + value % 10)};
}

std::string LocalDateTimeNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    char year[8] {};
    char* end = std::to_chars(year, year + sizeof year, local.tm_year + 1900).ptr;
    return std::string(year, end) + "-" + TwoDigits(local.tm_mon + 1) + "-" + TwoDigits(local.tm_mday) + "T" +
           TwoDigits(local.tm_hour) + ":" + TwoDigits(local.tm_min) + ":" + TwoDigits(local.tm_sec);
}

std::string BaseName(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

//! Copies the file's bytes into a new file at target, flushed, which guard
//! holds for removal on a terminating signal. Returns 0 or errno; a partial
//! target is removed.
int CopyFile(const std::string& source, const std::string& target, CImiTempFileGuard& guard)
{
    CImiFileOps& ops = CImiFileOps::Current();
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return errno;
    const int out = guard.Create(
        target, [&] { return ops.Open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600); });
    if (out < 0) {
        const int error = errno;
        ::close(in);
        return error;
    }
    std::vector<char> buffer(1 << 16);
    int error = 0;
    for (;;) {
        const ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            error = errno;
            break;
        }
        if (got == 0)
            break;
        if ((error = WriteAll(out, buffer.data(), static_cast<std::size_t>(got))) != 0)
            break;
    }
    ::close(in);
    if (error == 0 && ops.Fdatasync(out) != 0)
        error = errno;
    if (ops.Close(out) != 0 && error == 0)
        error = errno;
    if (error != 0)
        ops.Unlink(target.c_str());
    return error;
}

} // namespace

std::string HomeTrashFolder()
{
    const std::string data = XdgDataHome();
    return data.empty() ? std::string() : data + "/Trash";
}

std::string TrashInfoText(const std::string& originalPath, const std::string& deletionDate)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string encoded;
    for (const char c : originalPath) {
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                           (byte >= '0' && byte <= '9') || std::string_view("/-_.~!*'()").find(c) != std::string_view::npos;
        if (plain) {
            encoded += c;
        } else {
            encoded += '%';
            encoded += hex[byte >> 4];
            encoded += hex[byte & 0xF];
        }
    }
    return "[Trash Info]\nPath=" + encoded + "\nDeletionDate=" + deletionDate + "\n";
}

//! Makes the Trash's folders, once per run. Returns 0 or errno.
int MakeTrashReady(const std::string& trash, CImiWriteRun* run)
{
    if (run && run->IsTrashReady(trash))
        return 0;
    for (const char* sub : {"/files", "/info"}) {
        if (const int error = MakeFolders(trash + sub))
            return error;
    }
    if (run)
        run->SetTrashReady(trash);
    return 0;
}

int CopyIntoTrash(const std::string& path, CImiTrashEntry& entry, CImiWriteRun* run)
{
    if (path.empty() || path[0] != '/')
        return EINVAL;
    const std::string trash = HomeTrashFolder();
    if (trash.empty())
        return ENOENT;
    if (const int error = MakeTrashReady(trash, run))
        return error;
    CImiFileOps& ops = CImiFileOps::Current();
    const std::string name = BaseName(path);
    const std::string info = TrashInfoText(path, LocalDateTimeNow());
    // The record is made first with O_EXCL: it reserves the name in files/.
    for (int attempt = 1; attempt < 10000; ++attempt) {
        std::string unique = name;
        if (attempt > 1) {
            char number[12] {};
            unique += "." + std::string(number, std::to_chars(number, number + sizeof number, attempt).ptr - number);
        }
        CImiTrashEntry candidate{trash + "/files/" + unique, trash + "/info/" + unique + ".trashinfo"};
        // Until the caller settles the entry, a terminating signal removes
        // the record (a record without its file would list a file that is
        // not there) and the file.
        CImiTempFileGuard& recordGuard = candidate.recordGuard;
        CImiTempFileGuard& fileGuard = candidate.fileGuard;
        const auto createRecord = [&] {
            return recordGuard.Create(candidate.infoPath, [&] {
                return ops.Open(candidate.infoPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            });
        };
        int fd = createRecord();
        if (fd < 0 && errno == ENOENT && run && run->IsTrashReady(trash)) {
            // The Trash went away during the run (emptied by hand): make it again.
            run->ForgetTrash();
            if (const int error = MakeTrashReady(trash, run))
                return error;
            fd = createRecord();
        }
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0)
            return errno;
        int error = WriteAll(fd, info.data(), info.size());
        if (ops.Close(fd) != 0 && error == 0)
            error = errno;
        if (error == 0
            && fileGuard.Create(candidate.filePath,
                   [&] { return ops.Link(path.c_str(), candidate.filePath.c_str()); }) != 0) {
            error = errno;
            if (error == EXDEV || error == EPERM || error == EMLINK)
                error = CopyFile(path, candidate.filePath, fileGuard);
            else if (error == EEXIST) {
                ops.Unlink(candidate.infoPath.c_str());
                continue;
            }
        }
        if (error != 0) {
            ops.Unlink(candidate.infoPath.c_str());
            return error;
        }
        // The record is not flushed on its own: the run flushes both folders
        // once (a write outside a run is a run of its own).
        if (run) {
            run->TouchFolder(trash + "/files");
            run->TouchFolder(trash + "/info");
        }
        entry = std::move(candidate);
        return 0;
    }
    return EEXIST;
}

int RemoveFromTrash(const CImiTrashEntry& entry)
{
    CImiFileOps& ops = CImiFileOps::Current();
    // The file goes first: a terminating signal meanwhile removes the record
    // too, never leaving it without its file.
    const CImiTempFileGuard record(entry.infoPath);
    int error = 0;
    if (ops.Unlink(entry.filePath.c_str()) != 0 && errno != ENOENT)
        error = errno;
    if (ops.Unlink(entry.infoPath.c_str()) != 0 && errno != ENOENT && error == 0)
        error = errno;
    return error;
}

} // namespace ZAVEzi
