#include "metadata/files/imireplace.h"

#include "platform/cleanup/imitempcleanup.h"

#include "metadata/files/imiimage.h"
#include "platform/fileops/imiatomicwrite.h"
#include "platform/fileops/imifileops.h"
#include "platform/fileops/imiwriterun.h"

#include <exiv2/exiv2.hpp>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ZAVEzi {

namespace {

//! An English description of a result, for the report lines.
std::string ResultText(ImiResult result)
{
    if (const int error = ErrnoFromImiResult(result))
        return SystemErrorText(error);
    switch (result) {
    case E_IMI_NOT_SUPPORTED:
        return "metadata cannot be written into this format";
    case E_IMI_WRITE_FAILED:
        return "the metadata could not be written";
    case E_IMI_OPEN_FAILED:
        return "the image could not be opened";
    case E_IMI_TOO_LARGE:
        return "a value does not fit into the image";
    default: {
        static constexpr char hex[] = "0123456789ABCDEF";
        std::string code = "error 0x";
        for (int shift = 28; shift >= 0; shift -= 4)
            code += hex[(static_cast<std::uint32_t>(result) >> shift) & 0xF];
        return code;
    }
    }
}

} // namespace

namespace {

//! The file a rewrite of imagePath replaces, or empty with errno set and
//! reason (when given) saying why: a path the writer refuses (a link the
//! system would not follow, no regular file), a link that leads nowhere, no
//! image at all.
std::string ResolveImageTarget(const std::string& imagePath, std::string* reason)
{
    if (imagePath.empty()) {
        errno = ENOENT;
        if (reason)
            *reason = SystemErrorText(ENOENT);
        return {};
    }
    // The resolution makes the path absolute and free of links: the Trash
    // records the previous version by it, and the temporary file, the
    // rename and the clean-up all happen in its folder.
    const CImiWriteTarget target = ResolveWriteTarget(imagePath);
    if (target && target.exists)
        return target.path;
    const int error = target.error ? target.error : ENOENT;
    if (reason)
        *reason = target.error ? DescribeWriteFailure(target.Failure()) : SystemErrorText(error);
    errno = error;
    return {};
}

} // namespace

std::string ReplaceTargetOf(const std::string& imagePath)
{
    return ResolveImageTarget(imagePath, nullptr);
}

void RemoveTempFile(const std::string& tempPath)
{
    if (!tempPath.empty())
        RemoveTempFileOrReport(tempPath);
}

namespace {

//! Saves into a new temporary file beside target; failure (when given) names
//! the folder that cannot take one.
ImiResult SaveToTempFileFor(const std::string& target, const ImiSaveToFile& save, std::string& tempPath,
    std::string* failure = nullptr)
{
    tempPath.clear();
    if (target.empty())
        return ImiResultFromErrno(errno ? errno : ENOENT);
    std::string savePath;
    const int fd = CreateTempFileIn(FolderOfPath(target), savePath);
    if (fd < 0) {
        const int error = errno;
        if (failure)
            *failure
                = DescribeWriteFailure(WriteFailure(ImiWriteStage::Create, error, FolderOfTarget(target)));
        return ImiResultFromErrno(error);
    }
    CImiFileOps::Current().Close(fd);
    ImiResult result = E_IMI_WRITE_FAILED;
    try {
        result = save ? save(savePath) : E_IMI_WRITE_FAILED;
    } catch (...) {
        // Whatever the save threw, the temporary file must not stay behind.
        result = E_IMI_WRITE_FAILED;
    }
    if (ImiFailed(result)) {
        RemoveTempFile(savePath);
        return result;
    }
    tempPath = std::move(savePath);
    return result;
}

CImiWritePolicy ReplacePolicy(const CImiReplaceSettings& settings)
{
    CImiWritePolicy policy;
    policy.flush = true;
    policy.keepModeAndGroup = true;
    policy.moveToTrash = settings.moveToTrash;
    policy.run = settings.run;
    return policy;
}

//! The check before replacing target by the temporary file: 0, or the
//! failure with the temporary file removed and reason (when given) set.
ImiResult CheckBeforeReplacing(const std::string& target, const std::string& tempPath,
    const CImiReplaceSettings& settings, std::string* reason)
{
    if (tempPath.empty())
        return ImiResultFromErrno(EINVAL);
    const auto fail = [&](ImiResult result, std::string why) {
        RemoveTempFile(tempPath);
        if (reason)
            *reason = why.empty() ? ResultText(result) : std::move(why);
        return result;
    };
    if (target.empty())
        return fail(ImiResultFromErrno(errno ? errno : ENOENT), {});
    struct stat targetInfo { };
    if (stat(target.c_str(), &targetInfo) != 0)
        return fail(ImiResultFromErrno(errno), {});
    if (!S_ISREG(targetInfo.st_mode))
        return fail(ImiResultFromErrno(EINVAL), "the image is no regular file");
    CImiSaveCheck check(target, settings.intent);
    if (settings.original)
        check.SetOriginalKeys(*settings.original);
    if (const ImiResult checked = check.Check(tempPath); ImiFailed(checked))
        return fail(checked, check.Reason());
    return S_IMI_OK;
}

//! The replace half for a target resolved already.
ImiResult ReplaceTargetWithTempFile(const std::string& target, const std::string& tempPath,
    const CImiReplaceSettings& settings, std::string* reason)
{
    if (const ImiResult checked = CheckBeforeReplacing(target, tempPath, settings, reason); ImiFailed(checked))
        return checked;
    // The commit removes the temporary file itself when it fails.
    if (const CImiWriteResult written = CommitTempFile(tempPath, target, ReplacePolicy(settings)); !written) {
        if (reason)
            *reason = DescribeWriteFailure(written);
        return ImiResultFromErrno(written.error);
    }
    if (reason)
        reason->clear();
    return S_IMI_OK;
}

void FailReplace(CImiReplaceOutcome& outcome, const std::string& imagePath, ImiResult result)
{
    outcome.result = result;
    outcome.stage = ImiReplaceStage::Replace;
    outcome.message = imagePath + ": the file could not be replaced, it is unchanged (" + outcome.reason + ")";
}

//! The save half, the caller's release and the check of one image: the
//! checked temporary file with the target's attributes, ready to be flushed
//! and put in place. On failure the result is empty, nothing is left behind
//! and outcome says why.
CImiPendingCommit PrepareReplace(const std::string& target, const CImiReplaceRequest& request,
    CImiWriteRun* run, CImiReplaceOutcome& outcome)
{
    std::string tempPath;
    std::string createFailure;
    outcome.result = SaveToTempFileFor(target, request.save, tempPath, &createFailure);
    if (ImiFailed(outcome.result)) {
        outcome.stage = ImiReplaceStage::Save;
        outcome.reason = createFailure.empty() ? ResultText(outcome.result) : createFailure;
        if (const std::string detail = request.saveError ? request.saveError() : std::string();
            !detail.empty() && createFailure.empty())
            outcome.reason += ": " + detail;
        outcome.message = request.imagePath + ": the changes could not be saved (" + outcome.reason + ")";
        return {};
    }
    // Whatever the caller's steps between the halves throw, the temporary
    // file goes with the exception.
    struct RemovedUnlessHandedOver {
        const std::string& path;
        bool handedOver = false;
        ~RemovedUnlessHandedOver()
        {
            if (!handedOver)
                RemoveTempFile(path);
        }
    } temporary{tempPath};
    CImiReplaceSettings settings;
    settings.moveToTrash = request.moveToTrash;
    settings.run = run;
    if (request.intent)
        settings.intent = request.intent();
    if (request.original)
        settings.original = request.original();
    if (request.release)
        request.release();
    const ImiResult checked = CheckBeforeReplacing(target, tempPath, settings, &outcome.reason);
    // Removed by the check, or owned by the pending commit from here.
    temporary.handedOver = true;
    if (ImiFailed(checked)) {
        FailReplace(outcome, request.imagePath, checked);
        return {};
    }
    CImiPendingCommit pending(tempPath, target, ReplacePolicy(settings));
    if (!pending.Prepared()) {
        outcome.reason = DescribeWriteFailure(pending.Prepared());
        FailReplace(outcome, request.imagePath, ImiResultFromErrno(pending.Prepared().error));
        return {};
    }
    outcome.reason.clear();
    return pending;
}

} // namespace

ImiResult SaveToTempFile(const std::string& imagePath, const ImiSaveToFile& save, std::string& tempPath)
{
    return SaveToTempFileFor(ReplaceTargetOf(imagePath), save, tempPath);
}

ImiResult CheckSavedImage(const std::string& savedPath, const std::string& originalPath,
    const CImiSaveIntent& intent, std::string* reason)
{
    CImiSaveCheck check(originalPath, intent);
    const ImiResult result = check.Check(savedPath);
    if (reason)
        *reason = check.Reason();
    return result;
}

ImiResult ReplaceWithTempFile(const std::string& imagePath, const std::string& tempPath, bool moveToTrash,
    const CImiSaveIntent& intent, std::string* reason)
{
    CImiReplaceSettings settings;
    settings.moveToTrash = moveToTrash;
    settings.intent = intent;
    return ReplaceTargetWithTempFile(ReplaceTargetOf(imagePath), tempPath, settings, reason);
}

CImiReplaceRequest ReplaceRequestForImage(CImiAutoRef<CImiImage>& image, bool moveToTrash)
{
    CImiReplaceRequest request;
    request.imagePath = image->GetFileIo().GetPath();
    request.save = [&image](const std::string& target) { return image->SaveMetadata(target); };
    request.intent = [&image] { return image->GetSaveIntent(); };
    request.release = [&image] { image.Release(); };
    request.saveError = [&image] { return image ? image->GetLastEngineError() : std::string(); };
    request.original = [&image] { return image->GetOriginalKeys(); };
    request.moveToTrash = moveToTrash;
    return request;
}

CImiReplaceOutcome ReplaceImage(const CImiReplaceRequest& request)
{
    // A group of one: without a run of the caller's, its folders are flushed
    // before it returns.
    CImiWriteRun ownRun;
    CImiReplaceGroup group(request.run ? *request.run : ownRun, CImiReplaceGroup::Failure::EndsTheRun,
        request.run ? CImiReplaceGroup::Folders::LeftToTheRun : CImiReplaceGroup::Folders::FlushedPerGroup);
    if (CImiReplaceOutcome prepared = group.Add(request); ImiFailed(prepared.result))
        return prepared;
    CImiReplaceGroup::Committed committed = group.Commit();
    return committed.images.empty() ? CImiReplaceOutcome {} : std::move(committed.images.front());
}

CImiReplaceGroup::CImiReplaceGroup(CImiWriteRun& run, Failure failure, Folders folders)
    : run_(run)
    , failure_(failure)
    , folders_(folders)
{
}

CImiReplaceGroup::~CImiReplaceGroup() = default;

CImiReplaceOutcome CImiReplaceGroup::Add(const CImiReplaceRequest& request)
{
    CImiReplaceOutcome outcome;
    // The path is resolved once for both halves.
    std::string refusal;
    const std::string target = ResolveImageTarget(request.imagePath, &refusal);
    if (target.empty()) {
        outcome.result = ImiResultFromErrno(errno);
        outcome.stage = ImiReplaceStage::Save;
        outcome.reason = refusal;
        outcome.message = request.imagePath + ": the changes could not be saved (" + outcome.reason + ")";
        return outcome;
    }
    CImiPendingCommit commit = PrepareReplace(target, request, &run_, outcome);
    if (ImiFailed(outcome.result))
        return outcome;
    bytes_ += commit.Size();
    pending_.push_back({ std::move(commit), request.imagePath, outcome.result });
    return outcome;
}

bool CImiReplaceGroup::IsFull() const { return pending_.size() >= MaxImages || bytes_ >= MaxBytes; }

CImiReplaceGroup::Committed CImiReplaceGroup::Commit()
{
    Committed committed;
    const bool endsTheRun = failure_ == Failure::EndsTheRun;
    // Every file's content reaches the disk before any rename: after a power
    // loss each image holds its old or its new version.
    std::size_t tried = pending_.size();
    std::vector<CImiWriteResult> flushed(pending_.size());
    for (std::size_t i = 0; i < tried; ++i) {
        flushed[i] = pending_[i].commit.Flush();
        if (!flushed[i] && endsTheRun)
            tried = i + 1;
    }
    for (std::size_t i = 0; i < tried; ++i) {
        const CImiWriteResult placed = flushed[i] ? pending_[i].commit.Place(run_) : flushed[i];
        CImiReplaceOutcome& outcome = committed.images.emplace_back();
        outcome.result = pending_[i].saved;
        if (!placed) {
            outcome.reason = DescribeWriteFailure(placed);
            FailReplace(outcome, pending_[i].imagePath, ImiResultFromErrno(placed.error));
            if (endsTheRun)
                break;
        }
    }
    // The images not tried lose their temporary files here, unchanged.
    pending_.clear();
    bytes_ = 0;
    if (folders_ == Folders::FlushedPerGroup)
        committed.folderError = run_.Finish(&committed.failedFolder);
    return committed;
}

CImiReplaceOutcome ReplaceImageForBatchOperation(const CImiReplaceRequest& request)
{
    return ReplaceImage(request);
}

ImiResult ReplaceImageForBatchCommand(CImiReplaceRequest request, std::string& report)
{
    request.moveToTrash = true;
    const CImiReplaceOutcome outcome = ReplaceImage(request);
    report = outcome.message;
    return outcome.result;
}

CImiReplaceOutcome ReplaceImageForSingleFileImport(const CImiReplaceRequest& request)
{
    return ReplaceImage(request);
}

ImiResult ReplaceImageForShellExtension(const CImiReplaceRequest& request)
{
    return ReplaceImage(request).result;
}

} // namespace ZAVEzi
