#include "desktop/commandengine.h"

#include "desktop/exception.h"
#include "metadata/files/imiimage.h"
#include "metadata/files/imireplace.h"
#include "metadata/registry/imiserver.h"
#include "metadata/registry/tagsregistryserver.h"

#include <cstdio>

void RunCommandOnImage(Command& command, const std::string& path)
{
    CommandImage image = ZAVEzi::CImiServer::OpenImage(path);
    if (!image || ZAVEzi::ImiFailed(image->ReadMetadata()))
        throw Exception("Error", "");
    command.Execute(image);
}

void ReplaceOriginalWithTempFile(CommandImage& image)
{
    const std::string path = image->GetFileIo().GetPath();
    std::string report;
    const ZAVEzi::ImiResult result = ZAVEzi::ReplaceImageForBatchCommand(
        path, [&image](const std::string& target) { return image->SaveMetadata(target); },
        [&image] { image.Release(); }, report);
    // After a failed save the image is still held; the run is done with it.
    image.Release();
    if (ZAVEzi::ImiFailed(result)) {
        if (!report.empty())
            std::fprintf(stderr, "%s\n", report.c_str());
        throw Exception("Unable to save file", path);
    }
}

ZAVEzi::TagId FindCommandTagId(const std::string& path)
{
    const ZAVEzi::CTagsRegistryServer* registry = ZAVEzi::CTagsRegistryServer::GetInstance();
    return registry ? registry->FindTagId(path) : 0;
}
