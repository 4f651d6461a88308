/*
 * Checks whether the values an import would set fit the image's format, before anything is
 * written. A value's byte size is measured against a limit chosen by its tag group. For IPTC that
 * is one dataset's cap. For EXIF it is the JPEG segment's cap, the maker-note cap or the general
 * cap. Parsed values and raw texts share that measure, and each refusal names the tag path and the
 * limit. CImiImage::CheckImportedValues keeps the import's first refusal and turns it into a
 * result code.
 */
#include "metadata/files/imiimportlimits.h"

#include "metadata/files/imiimage.h"
#include "metadata/files/imiimportvalues.h"
#include "metadata/registry/imiserver.h"
#include "metadata/registry/tagsregistryserver.h"
#include "metadata/registry/tagsregnode.h"
#include "metadata/values/imivar.h"

namespace ZAVEzi {

namespace {

bool IsJpeg(const CImiImage& image)
{
    const CImiMemFileIo& io = image.GetFileIo();
    const std::uint8_t* data = io.GetData();
    // The size test comes before reading two bytes, so an empty or one-byte buffer counts as no
    // JPEG.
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
    // A tag counts when it belongs to subgroups 11 through 50, or when it is tag 0x927C of
    // subgroup 2.
    return (subgroup >= firstMakerNoteSubgroup && subgroup <= lastMakerNoteSubgroup)
        || (subgroup == photoSubgroup && TagNumberOfTag(id) == makerNoteTag);
}

namespace {

//! Why a value of size bytes cannot be set for the tag into the image;
//! empty when it fits.
std::string SizeTooLargeReason(const CImiImage& image, TagId id, std::size_t size)
{
    switch (TagGroupOfTag(id)) {
    case TagGroupIptc:
        if (size > ImiIptcMaxValueBytes)
            return Refusal(id, size, ImiIptcMaxValueBytes, "an IPTC dataset");
        break;
    case TagGroupExif:
        // Checks go from the JPEG cap down to the general cap. A 70000-byte value is refused in a
        // JPEG. In a TIFF it is refused only for a maker-note tag, and passes otherwise since it
        // is under 1 MiB.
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

} // namespace

std::string ValueTooLargeReason(const CImiImage& image, TagId id, const CImiVar& value)
{
    return SizeTooLargeReason(image, id, value.GetByteSize());
}

std::string TextTooLargeReason(const CImiImage& image, const CTagsRegNodeTag& node, std::string_view text)
{
    const std::optional<std::size_t> size = node.ByteSizeOfText(text);
    // When the text alone cannot give a size, this returns empty, and only the parsed value is
    // measured later.
    return size ? SizeTooLargeReason(image, CTagsRegistryServer::GetTagId(&node), *size) : std::string();
}

std::string TooManyValuesReason()
{
    return "the file names more than " + std::to_string(ImiImportMaxValues)
        + " EXIF and IPTC values; an image cannot hold that many";
}

} // namespace ZAVEzi

namespace ZAVEzi {

ImiResult CImiImage::CheckImportedValues(const CImiImportValues& imported)
{
    importRefusal_ = imported.TooLargeReason();
    // An empty reason means every value fits.
    return importRefusal_.empty() ? S_IMI_OK : E_IMI_TOO_LARGE;
}

} // namespace ZAVEzi
