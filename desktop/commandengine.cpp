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
    ZAVEzi::ImiResult result = image->Open(path);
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
    const ZAVEzi::ImiResult result
        = ZAVEzi::ReplaceImageForBatchCommand(ZAVEzi::ReplaceRequestForImage(image, true), report);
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

ZAVEzi::TagId FindCommandTagId(const std::string& path)
{
    const ZAVEzi::CTagsRegistryServer* registry = ZAVEzi::CTagsRegistryServer::GetInstance();
    return registry ? registry->FindTagId(path) : 0;
}
