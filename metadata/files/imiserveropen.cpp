// CImiServer::OpenImage lives with the image so that the registry does not
// depend on the image engine.

#include "metadata/files/imiimage.h"
#include "metadata/registry/imiserver.h"

#include <sys/stat.h>

namespace ZAVEzi {

CImiAutoRef<CImiImage> CImiServer::OpenImage(const std::string& path)
{
    struct stat status { };
    if (path.empty() || ::stat(path.c_str(), &status) != 0)
        return {};
    CImiAutoRef<CImiImage> image;
    image.CreateInstance();
    if (ImiFailed(image->Open(path)))
        return {};
    return image;
}

} // namespace ZAVEzi
