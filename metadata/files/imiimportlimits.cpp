#include "metadata/files/imiimportlimits.h"

#include "metadata/files/imiimage.h"
#include "metadata/registry/imiserver.h"
#include "metadata/registry/tagsregistryserver.h"
#include "metadata/values/imivar.h"

namespace ZAVEzi {

namespace {

bool IsJpeg(const CImiImage& image)
{
    const CImiMemFileIo& io = image.GetFileIo();
    const std::uint8_t* data = io.GetData();
    return data && io.GetSize() >= 2 && data[0] == 0xFF && data[1] == 0xD8;
}

std::string Refusal(TagId id, std::size_t size, std::size_t limit, const char* where)
{
    return CTagsRegistryServer::GetTagPath(CImiServer::FindNode(id)) + ": a value of " + std::to_string(size)
        + " bytes does not fit; " + where + " holds at most " + std::to_string(limit) + " bytes";
}

} // namespace

bool IsMakerNoteTag(TagId id)
{
    constexpr int photoSubgroup = 2, makerNoteTag = 0x927C;
    constexpr int firstMakerNoteSubgroup = 11, lastMakerNoteSubgroup = 50;
    if (TagGroupOfTag(id) != TagGroupExif)
        return false;
    const int subgroup = TagSubgroupOfTag(id);
    return (subgroup >= firstMakerNoteSubgroup && subgroup <= lastMakerNoteSubgroup)
        || (subgroup == photoSubgroup && TagNumberOfTag(id) == makerNoteTag);
}

std::string ValueTooLargeReason(const CImiImage& image, TagId id, const CImiVar& value)
{
    const std::size_t size = value.GetByteSize();
    switch (TagGroupOfTag(id)) {
    case TagGroupIptc:
        if (size > ImiIptcMaxValueBytes)
            return Refusal(id, size, ImiIptcMaxValueBytes, "an IPTC dataset");
        break;
    case TagGroupExif:
        if (size > ImiJpegExifMaxValueBytes && IsJpeg(image))
            return Refusal(id, size, ImiJpegExifMaxValueBytes, "one value in a JPEG's EXIF segment");
        if (size > ImiMakerNoteMaxValueBytes && IsMakerNoteTag(id))
            return Refusal(id, size, ImiMakerNoteMaxValueBytes, "one value of a camera's maker note");
        if (size > ImiExifMaxValueBytes)
            return Refusal(id, size, ImiExifMaxValueBytes, "one value of an image's EXIF directory");
        break;
    default:
        break;
    }
    return {};
}

std::string TooManyValuesReason()
{
    return "the file names more than " + std::to_string(ImiImportMaxValues)
        + " EXIF and IPTC values; an image cannot hold that many";
}

} // namespace ZAVEzi

namespace ZAVEzi {

ImiResult CImiImage::CheckImportedValues(const CImiMetadata& imported)
{
    for (const CImiMetadataItem& item : imported.Items()) {
        if (!item.HasValue())
            continue;
        if (std::string reason = ValueTooLargeReason(*this, item.GetTagId(), *item.GetValue()); !reason.empty()) {
            importRefusal_ = std::move(reason);
            return E_IMI_TOO_LARGE;
        }
    }
    return S_IMI_OK;
}

} // namespace ZAVEzi
