#include "desktop/commandengine.h"

#include "desktop/exception.h"
#include "metadata/files/imienginelog.h"
#include "metadata/files/imiimage.h"
#include "metadata/files/imireplace.h"
#include "metadata/registry/tagsregistryserver.h"
#include "platform/fileops/imiatomicwrite.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>

namespace {

//! The run replaces belong to (none outside CommandLine::Execute).
CommandWriteRun* currentRun = nullptr;

//! Why an image could not be opened or read, for the report line.
std::string OpenFailureText(ZAVEzi::ImiResult result)
{
    if (const int error = ZAVEzi::ErrnoFromImiResult(result))
        return ZAVEzi::SystemErrorText(error);
    if (result == ZAVEzi::E_IMI_NO_METADATA || result == ZAVEzi::E_IMI_NO_DATA)
        return "its metadata cannot be read";
    return "it is no image the program can read";
}

} // namespace

void ReportFailure(const std::string& file, const std::string& cause)
{
    std::fprintf(stderr, "tagsmith: %s: %s\n", file.c_str(), cause.c_str());
    std::fflush(stderr);
}

void RunCommandOnImage(Command& command, const std::string& path)
{
    // The engine's warnings name this file.
    const ZAVEzi::CImiEngineLogFile logFile(path);
    CommandImage image;
    image.CreateInstance();
    ZAVEzi::ImiResult result = command.ClearsXmp() ? image->OpenForClearing(path)
        : command.UsesXmp()                        ? image->Open(path)
                                                   : image->OpenWithoutXmp(path);
    if (ZAVEzi::ImiSucceeded(result))
        result = image->ReadMetadata();
    if (ZAVEzi::ImiFailed(result)) {
        ReportFailure(path, "cannot open the image: " + OpenFailureText(result));
        throw Exception("Error", "");
    }
    // An error of the engine or of the file operations fails this image as
    // any other failure does; it never ends the program.
    try {
        command.Execute(image);
    } catch (const std::exception& error) {
        image.Release();
        ReportFailure(path, error.what());
        throw Exception("Error", "");
    }
}

namespace {

//! Names the failure on standard error and ends the run.
[[noreturn]] void throwReplaceFailure(const std::string& path, const std::string& report)
{
    if (!report.empty()) {
        std::fprintf(stderr, "tagsmith: %s\n", report.c_str());
        std::fflush(stderr);
    }
    throw Exception("Unable to save file", path);
}

[[noreturn]] void throwFolderFailure(const std::string& folder, int error)
{
    ReportFailure(folder, "cannot flush the folder to the disk: " + ZAVEzi::SystemErrorText(error));
    throw Exception("Unable to save file", folder);
}

} // namespace

void ReplaceOriginalWithTempFile(CommandImage& image)
{
    // An operation that changes no value (an import that sets none) leaves
    // the file as it is.
    if (!image->HasChangesToSave()) {
        image.Release();
        return;
    }
    if (currentRun) {
        currentRun->Replace(image);
        return;
    }
    const std::string path = image->GetFileIo().GetPath();
    std::string report;
    const ZAVEzi::ImiResult result
        = ZAVEzi::ReplaceImageForBatchCommand(ZAVEzi::ReplaceRequestForImage(image, true), report);
    // After a failed save the image is still held; the run is done with it.
    image.Release();
    if (ZAVEzi::ImiFailed(result))
        throwReplaceFailure(path, report);
}

CommandWriteRun::CommandWriteRun()
    : group_(run_, ZAVEzi::CImiReplaceGroup::Failure::EndsTheRun)
    , previous_(currentRun)
{
    currentRun = this;
}

CommandWriteRun::~CommandWriteRun()
{
    currentRun = previous_;
}

void CommandWriteRun::Replace(CommandImage& image)
{
    const std::string path = image->GetFileIo().GetPath();
    // The command line always keeps the previous version in the Trash.
    const ZAVEzi::CImiReplaceOutcome added = group_.Add(ZAVEzi::ReplaceRequestForImage(image, true));
    image.Release();
    if (ZAVEzi::ImiFailed(added.result)) {
        // The images before this one keep their changes (an earlier failure
        // among them is the one reported).
        CommitPending();
        throwReplaceFailure(path, added.message);
    }
    pendingPaths_.push_back(path);
    if (group_.IsFull())
        CommitPending();
}

void CommandWriteRun::CommitPending()
{
    if (group_.IsEmpty())
        return;
    const ZAVEzi::CImiReplaceGroup::Committed committed = group_.Commit();
    const std::vector<std::string> paths = std::move(pendingPaths_);
    pendingPaths_.clear();
    for (std::size_t i = 0; i < committed.images.size(); ++i) {
        if (ZAVEzi::ImiFailed(committed.images[i].result))
            throwReplaceFailure(paths[i], committed.images[i].message);
    }
    if (committed.folderError)
        throwFolderFailure(committed.failedFolder, committed.folderError);
}

void CommandWriteRun::Finish()
{
    CommitPending();
    // A previous export that could not be removed stays under a temporary
    // name (named on standard error as it failed): the run did not succeed.
    std::string left;
    if (removal_.Drain(&left) != 0)
        throw Exception("Unable to save file", left);
    std::string folder;
    if (const int error = run_.Finish(&folder))
        throwFolderFailure(folder, error);
}

ZAVEzi::TagId FindCommandTagId(const std::string& path)
{
    const ZAVEzi::CTagsRegistryServer* registry = ZAVEzi::CTagsRegistryServer::GetInstance();
    return registry ? registry->FindTagId(path) : 0;
}
