#include "desktop/commandengine.h"

#include "desktop/exception.h"
#include "metadata/files/imienginelog.h"
#include "metadata/files/imiimage.h"
#include "metadata/files/imireplace.h"
#include "metadata/registry/tagsregistryserver.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

//! The run replaces belong to (none outside CommandLine::Execute).
CommandWriteRun* currentRun = nullptr;
ZAVEzi::CImiWriteRun* currentWriteRun = nullptr;

//! Why an image could not be opened or read, for the report line.
std::string OpenFailureText(ZAVEzi::ImiResult result)
{
    if (const int error = ZAVEzi::ErrnoFromImiResult(result)) {
        const char* text = strerrordesc_np(error);
        return text ? text : "system error " + std::to_string(error);
    }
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
    ZAVEzi::ImiResult result = command.UsesXmp() ? image->Open(path) : image->OpenWithoutXmp(path);
    if (ZAVEzi::ImiSucceeded(result))
        result = image->ReadMetadata();
    if (ZAVEzi::ImiFailed(result)) {
        ReportFailure(path, "cannot open the image: " + OpenFailureText(result));
        throw Exception("Error", "");
    }
    command.Execute(image);
}

void ReplaceOriginalWithTempFile(CommandImage& image)
{
    const std::string path = image->GetFileIo().GetPath();
    std::string report;
    ZAVEzi::CImiReplaceRequest request = ZAVEzi::ReplaceRequestForImage(image, true);
    request.run = currentWriteRun;
    const ZAVEzi::ImiResult result = ZAVEzi::ReplaceImageForBatchCommand(std::move(request), report);
    // After a failed save the image is still held; the run is done with it.
    image.Release();
    if (ZAVEzi::ImiFailed(result)) {
        if (!report.empty()) {
            std::fprintf(stderr, "tagsmith: %s\n", report.c_str());
            std::fflush(stderr);
        }
        throw Exception("Unable to save file", path);
    }
}

CommandWriteRun::CommandWriteRun()
    : previous_(currentRun)
{
    currentRun = this;
    currentWriteRun = &run_;
}

CommandWriteRun::~CommandWriteRun()
{
    currentRun = previous_;
    currentWriteRun = previous_ ? &previous_->run_ : nullptr;
}

void CommandWriteRun::Finish()
{
    std::string folder;
    if (const int error = run_.Finish(&folder)) {
        const char* text = strerrordesc_np(error);
        ReportFailure(folder, std::string("cannot flush the folder to the disk: ") + (text ? text : "system error"));
        throw Exception("Unable to save file", folder);
    }
}

ZAVEzi::TagId FindCommandTagId(const std::string& path)
{
    const ZAVEzi::CTagsRegistryServer* registry = ZAVEzi::CTagsRegistryServer::GetInstance();
    return registry ? registry->FindTagId(path) : 0;
}
