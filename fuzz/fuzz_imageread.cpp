// Opening and reading an image file of arbitrary bytes, then saving it into a
// scratch file as a rewrite would.

#include "fuzz/fuzzsupport.h"

#include "metadata/registry/imiserver.h"

#include <exiv2/exiv2.hpp>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool quiet = [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        return true;
    }();
    (void)quiet;
    fuzzsupport::EnsureServer();
    const std::string& path = fuzzsupport::WriteInput(data, size, ".jpg");
    auto image = ZAVEzi::CImiServer::OpenImage(path);
    if (image && !ZAVEzi::ImiFailed(image->ReadMetadata()))
        image->SaveMetadata(path + ".saved");
    return 0;
}
