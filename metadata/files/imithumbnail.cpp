/*
 * Gives each thumbnail kind its format: the compressed kind loads as JPEG and saves by JPEG
 * encoding at SaveQuality (50), and the uncompressed kind loads as TIFF and never saves.
 */
#include "metadata/files/imithumbnail.h"

namespace ZAVEzi {

bool CImiThumbnailCompressed::Load(const std::uint8_t* data, std::size_t size)
{
    return DecodeOnFirstUse(data, size, ImiPictureFormat::Jpeg);
}

bool CImiThumbnailCompressed::Save(std::vector<std::uint8_t>& out) const { return EncodeJpeg(SaveQuality, out); }

bool CImiThumbnailUncompressed::Load(const std::uint8_t* data, std::size_t size)
{
    return DecodeOnFirstUse(data, size, ImiPictureFormat::Tiff);
}

bool CImiThumbnailUncompressed::Save(std::vector<std::uint8_t>&) const { return false; }

} // namespace ZAVEzi
