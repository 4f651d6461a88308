/*
 * Shares scaffolding among fuzz targets, all held in function statics that persist across inputs:
 * a scratch folder per process, the library server built on first use, one input file per suffix,
 * and fixture images read once whose metadata each call restores.
 */
#include "fuzz/fuzzsupport.h"

#include "metadata/registry/imiserver.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

#include <unistd.h>

namespace fuzzsupport {

namespace {

std::string ScratchFolder()
{
    // /dev/shm keeps the writes for each input in memory when it exists; the process id keeps
    // parallel fuzz processes apart.
    const char* base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
    const std::string folder = std::string(base) + "/tagsmith-fuzz-" + std::to_string(::getpid());
    std::filesystem::create_directories(folder);
    return folder;
}

} // namespace

void EnsureServer()
{
    static std::unique_ptr<ZAVEzi::CImiServer> server = std::make_unique<ZAVEzi::CImiServer>();
}

const std::string& WriteInput(const std::uint8_t* data, std::size_t size, const char* suffix)
{
    static const std::string folder = ScratchFolder();
    static std::map<std::string, std::string> paths;
    // Each suffix gets one path, built on first use; later calls truncate and rewrite that same
    // file.
    std::string& path = paths[suffix];
    if (path.empty())
        path = folder + "/input" + suffix;
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), std::streamsize(size));
    return path;
}

ZAVEzi::CImiAutoRef<ZAVEzi::CImiImage> FreshImage(const char* fixture)
{
    EnsureServer();
    static const std::string folder = ScratchFolder();
    // One image per fixture, read once; each input gets a fresh copy of its block.
    static std::map<std::string, std::pair<ZAVEzi::CImiAutoRef<ZAVEzi::CImiImage>, ZAVEzi::CImiAutoRef<ZAVEzi::CImiMetadata>>> images;
    auto& [image, block] = images[fixture];
    if (!image) {
        const std::string path = folder + "/" + fixture;
        if (!std::filesystem::exists(path))
            std::filesystem::copy_file(std::string(TAGSMITH_FIXTURES) + "/" + fixture, path);
        image = ZAVEzi::CImiServer::OpenImage(path);
        if (!image || ZAVEzi::ImiFailed(image->ReadMetadata()))
            return {};
        block = image->GetMetadata();
    }
    // A fresh copy of the block read once is installed on each call, so one input's import never
    // carries into the next.
    image->SetMetadata(ZAVEzi::CImiAutoRef<ZAVEzi::CImiMetadata>::Make(*block));
    return image;
}

} // namespace fuzzsupport
