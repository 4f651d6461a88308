#include "metadata/files/imireplace.h"

#include "platform/fileops/imifileops.h"
#include "platform/trash/imitrash.h"

#include <exiv2/exiv2.hpp>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ZAVEzi {

namespace {

std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

//! An English description of a result, for the report lines.
std::string ResultText(ImiResult result)
{
    if (const int error = ErrnoFromImiResult(result)) {
        const char* text = strerrordesc_np(error);
        return text ? text : "system error " + std::to_string(error);
    }
    switch (result) {
    case E_IMI_NOT_SUPPORTED:
        return "metadata cannot be written into this image format";
    case E_IMI_WRITE_FAILED:
        return "the metadata could not be written";
    case E_IMI_OPEN_FAILED:
        return "the image could not be opened";
    default: {
        static constexpr char hex[] = "0123456789ABCDEF";
        std::string code = "error 0x";
        for (int shift = 28; shift >= 0; shift -= 4)
            code += hex[(static_cast<std::uint32_t>(result) >> shift) & 0xF];
        return code;
    }
    }
}

//! Makes the file mode and owner of target the temporary file's and flushes
//! its data to the disk. Returns 0 or errno.
int PrepareTempFile(const std::string& tempPath, const struct stat& target)
{
    CImiFileOps& ops = CImiFileOps::Current();
    const int fd = ops.Open(tempPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW, 0);
    if (fd < 0)
        return errno;
    // The owner first: changing it clears set-user-id bits that fchmod sets.
    // Only root may give a file away; others keep their own ownership but may
    // still give the file the target's group when they belong to it, so that
    // the group sharing the image keeps its access.
    if (ops.Fchown(fd, target.st_uid, target.st_gid) != 0
        && ops.Fchown(fd, static_cast<uid_t>(-1), target.st_gid) != 0) {
        // Not allowed either: the file keeps the caller's group, as any new file would.
    }
    int error = 0;
    if (ops.Fchmod(fd, target.st_mode & 07777) != 0)
        error = errno;
    if (error == 0 && ops.Fdatasync(fd) != 0)
        error = errno;
    if (ops.Close(fd) != 0 && error == 0)
        error = errno;
    return error;
}

//! Makes a rename in folder durable. Failures are ignored: the rename itself
//! has happened and cannot be taken back.
void SyncFolder(const std::string& folder)
{
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        ::close(fd);
    }
}

} // namespace

std::string ReplaceTargetOf(const std::string& imagePath)
{
    if (imagePath.empty())
        return {};
    char* resolved = realpath(imagePath.c_str(), nullptr);
    if (!resolved)
        return {};
    std::string target(resolved);
    std::free(resolved);
    return target;
}

void RemoveTempFile(const std::string& tempPath)
{
    if (!tempPath.empty())
        CImiFileOps::Current().Unlink(tempPath.c_str());
}

ImiResult SaveToTempFile(const std::string& imagePath, const ImiSaveToFile& save, std::string& tempPath)
{
    tempPath.clear();
    const std::string target = ReplaceTargetOf(imagePath);
    if (target.empty())
        return ImiResultFromErrno(errno ? errno : ENOENT);
    std::string pathTemplate = FolderOf(target) + "IMIXXXXXX";
    CImiFileOps& ops = CImiFileOps::Current();
    const int fd = ops.Mkstemp(pathTemplate.data());
    if (fd < 0)
        return ImiResultFromErrno(errno);
    ops.Close(fd);
    ImiResult result = E_IMI_WRITE_FAILED;
    try {
        result = save ? save(pathTemplate) : E_IMI_WRITE_FAILED;
    } catch (...) {
        // Whatever the save threw, the temporary file must not stay behind.
        result = E_IMI_WRITE_FAILED;
    }
    if (ImiFailed(result)) {
        RemoveTempFile(pathTemplate);
        return result;
    }
    tempPath = std::move(pathTemplate);
    return result;
}

ImiResult CheckSavedImage(const std::string& savedPath, const std::string& originalPath)
{
    struct stat info {};
    if (lstat(savedPath.c_str(), &info) != 0)
        return ImiResultFromErrno(errno);
    if (!S_ISREG(info.st_mode) || info.st_size == 0)
        return E_IMI_WRITE_FAILED;
    try {
        const int savedType = Exiv2::ImageFactory::getType(savedPath);
        if (savedType == Exiv2::ImageType::none)
            return E_IMI_WRITE_FAILED;
        const int originalType = Exiv2::ImageFactory::getType(originalPath);
        if (originalType != Exiv2::ImageType::none && originalType != savedType)
            return E_IMI_WRITE_FAILED;
        auto image = Exiv2::ImageFactory::open(savedPath);
        if (!image.get())
            return E_IMI_WRITE_FAILED;
        image->readMetadata();
    } catch (const Exiv2::AnyError&) {
        return E_IMI_WRITE_FAILED;
    } catch (const std::exception&) {
        return E_IMI_WRITE_FAILED;
    }
    return S_IMI_OK;
}

ImiResult ReplaceWithTempFile(const std::string& imagePath, const std::string& tempPath, bool moveToTrash)
{
    if (tempPath.empty())
        return ImiResultFromErrno(EINVAL);
    const auto fail = [&](ImiResult result) {
        RemoveTempFile(tempPath);
        return result;
    };
    const std::string target = ReplaceTargetOf(imagePath);
    if (target.empty())
        return fail(ImiResultFromErrno(errno ? errno : ENOENT));
    struct stat targetInfo {};
    if (stat(target.c_str(), &targetInfo) != 0)
        return fail(ImiResultFromErrno(errno));
    if (!S_ISREG(targetInfo.st_mode))
        return fail(ImiResultFromErrno(EINVAL));
    if (const ImiResult checked = CheckSavedImage(tempPath, target); ImiFailed(checked))
        return fail(checked);
    if (const int error = PrepareTempFile(tempPath, targetInfo))
        return fail(ImiResultFromErrno(error));

    CImiTrashEntry trashEntry;
    if (moveToTrash) {
        if (const int error = CopyIntoTrash(target, trashEntry))
            return fail(ImiResultFromErrno(error));
    }
    if (CImiFileOps::Current().Rename(tempPath.c_str(), target.c_str()) != 0) {
        const int error = errno;
        if (moveToTrash)
            RemoveFromTrash(trashEntry);
        return fail(ImiResultFromErrno(error));
    }
    SyncFolder(FolderOf(target));
    return S_IMI_OK;
}

CImiReplaceOutcome ReplaceImage(const CImiReplaceRequest& request)
{
    CImiReplaceOutcome outcome;
    std::string tempPath;
    outcome.result = SaveToTempFile(request.imagePath, request.save, tempPath);
    if (ImiFailed(outcome.result)) {
        outcome.stage = ImiReplaceStage::Save;
        outcome.message = request.imagePath + ": the changes could not be saved (" + ResultText(outcome.result) + ")";
        return outcome;
    }
    if (request.release)
        request.release();
    const ImiResult replaced = ReplaceWithTempFile(request.imagePath, tempPath, request.moveToTrash);
    if (ImiFailed(replaced)) {
        outcome.result = replaced;
        outcome.stage = ImiReplaceStage::Replace;
        outcome.message = request.imagePath + ": the file could not be replaced, it is unchanged (" +
                          ResultText(replaced) + ")";
    }
    return outcome;
}

ImiResult ReplaceImageForBatchOperation(const CImiReplaceRequest& request) { return ReplaceImage(request).result; }

ImiResult ReplaceImageForBatchCommand(const std::string& imagePath, const ImiSaveToFile& save,
                                      const std::function<void()>& release, std::string& report)
{
    const CImiReplaceOutcome outcome = ReplaceImage({imagePath, save, release, true});
    report = outcome.message;
    return outcome.result;
}

CImiReplaceOutcome ReplaceImageForSingleFileImport(const CImiReplaceRequest& request) { return ReplaceImage(request); }

ImiResult ReplaceImageForShellExtension(const CImiReplaceRequest& request) { return ReplaceImage(request).result; }

} // namespace ZAVEzi
