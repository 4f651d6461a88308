#include "platform/fileops/imistreamedwrite.h"

#include "platform/fileops/imifileops.h"
#include "platform/fileops/imiwriterun.h"

#include <cerrno>
#include <utility>

namespace ZAVEzi {

CImiStreamedWrite::~CImiStreamedWrite()
{
    Abandon();
}

CImiWriteResult CImiStreamedWrite::Begin(const std::string& path, const CImiWritePolicy& policy)
{
    Abandon();
    failure_ = {};
    const CImiWriteTarget target = WritableTarget(path);
    if (!target)
        return fail(target.Failure());
    // The target's attributes are read again at the commit: the content may
    // take long to come.
    target_ = target.path;
    policy_ = policy;
    fd_ = CreateTempFileIn(FolderOfPath(target_), tempPath_);
    if (fd_ < 0)
        return fail(WriteFailure(ImiWriteStage::Create, errno, FolderOfTarget(target_)));
    held_.reserve(ChunkSize);
    return {};
}

CImiWriteResult CImiStreamedWrite::Append(std::string_view bytes)
{
    if (!failure_)
        return failure_;
    if (!IsOpen())
        return fail(WriteFailure(ImiWriteStage::Write, EBADF, target_));
    held_.append(bytes);
    return held_.size() >= ChunkSize ? writeHeld() : CImiWriteResult {};
}

CImiWriteResult CImiStreamedWrite::writeHeld()
{
    if (const int error = WriteAll(fd_, held_.data(), held_.size()))
        return fail(WriteFailure(ImiWriteStage::Write, error, target_));
    held_.clear();
    return {};
}

CImiWriteResult CImiStreamedWrite::Commit()
{
    if (!failure_)
        return failure_;
    if (!IsOpen())
        return fail(WriteFailure(ImiWriteStage::Replace, EBADF, target_));
    if (const CImiWriteResult written = writeHeld(); !written)
        return written;
    std::string {}.swap(held_);
    // From here the pending commit owns the temporary file and removes it
    // on any failure.
    CImiPendingCommit pending(std::exchange(fd_, -1), std::exchange(tempPath_, {}), target_, policy_);
    if (!pending.Prepared())
        return failure_ = pending.Prepared();
    if (const CImiWriteResult flushed = pending.Flush(); !flushed)
        return failure_ = flushed;
    // Outside a run the write is a run of its own, made durable (when the
    // policy flushes) before it reports success.
    CImiWriteRun ownRun;
    const CImiWriteResult placed = pending.Place(policy_.run ? *policy_.run : ownRun);
    if (!placed)
        return failure_ = placed;
    if (!policy_.run)
        ownRun.Finish();
    return {};
}

void CImiStreamedWrite::Abandon()
{
    std::string {}.swap(held_);
    if (fd_ < 0)
        return;
    CImiFileOps::Current().Close(std::exchange(fd_, -1));
    RemoveTempFileOrReport(std::exchange(tempPath_, {}));
}

CImiWriteResult CImiStreamedWrite::fail(CImiWriteResult failure)
{
    Abandon();
    failure_ = failure;
    return failure;
}

} // namespace ZAVEzi
