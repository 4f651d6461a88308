#include "metadata/files/imiformfile.h"

#include "metadata/files/imicappedtextlist.h"
#include "metadata/files/imicsvlines.h"
#include "metadata/files/imiimage.h"
#include "metadata/files/imimetadata.h"
#include "metadata/files/imipicturedata.h"
#include "metadata/registry/exiv2groups.h"
#include "metadata/registry/imiserver.h"
#include "metadata/registry/tagsregnode.h"
#include "platform/fileops/imiatomicwrite.h"
#include "platform/fileops/imifileops.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <utility>
#include <sys/stat.h>
#include <unistd.h>

namespace ZAVEzi {

namespace {

//! Says why an import file cannot be used, when the caller asked.
void TellProblem(std::string* problem, std::string text)
{
    if (problem)
        *problem = std::move(text);
}

std::string TooLargeProblem(std::uint64_t limit)
{
    return "the file is larger than " + std::to_string(limit / (1024 * 1024)) + " MB";
}

} // namespace

CImiImportFile::CImiImportFile(const std::string& path, std::uint64_t limit, std::string* problem)
{
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
    // Through the file-operations seam, so that tests can stage a file the
    // process may not read (which root always can).
    descriptor_ = CImiFileOps::Current().Open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0);
    if (descriptor_ < 0) {
        TellProblem(problem, "cannot open the file: " + SystemErrorText(errno));
        return;
    }
    struct stat info { };
    if (::fstat(descriptor_, &info) != 0)
        refuse(problem, "cannot read the file: " + SystemErrorText(errno));
    else if (!S_ISREG(info.st_mode))
        refuse(problem, "it is no regular file");
    else if (std::uint64_t(info.st_size) > limit)
        refuse(problem, TooLargeProblem(limit));
    else
        size_ = std::uint64_t(info.st_size);
}

CImiImportFile::~CImiImportFile()
{
    if (descriptor_ >= 0)
        ::close(descriptor_);
}

void CImiImportFile::refuse(std::string* problem, std::string why)
{
    ::close(std::exchange(descriptor_, -1));
    TellProblem(problem, std::move(why));
}

ImiResult ReadImportFile(const std::string& path, std::string& bytes, std::uint64_t limit, std::string* problem)
{
    const CImiImportFile file(path, limit, problem);
    if (!file)
        return E_IMI_CANNOT_OPEN;

    std::string content;
    content.reserve(std::size_t(file.Size()));
    std::string buffer(64 * 1024, '\0');
    for (;;) {
        const ssize_t n = ::read(file.Descriptor(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            TellProblem(problem, "cannot read the file: " + SystemErrorText(errno));
            return E_IMI_CANNOT_OPEN;
        }
        if (n == 0)
            break;
        // The file may grow while it is read.
        if (content.size() + std::size_t(n) > limit) {
            TellProblem(problem, TooLargeProblem(limit));
            return E_IMI_CANNOT_OPEN;
        }
        content.append(buffer.data(), std::size_t(n));
    }
    bytes = std::move(content);
    return S_IMI_OK;
}

ImiResult WriteFileReplacing(const std::string& path, std::string_view bytes, std::string* reason)
{
    CImiWritePolicy policy;
    // No flush: an export can be made again from its image. Other programs
    // always find the old or the new file whole; after a power loss a new
    // export may be found empty, as a first one may, and is made again.
    policy.flush = false;
    policy.keepModeAndGroup = true;
    const CImiWriteResult written = WriteFileAtomically(path, bytes, policy);
    if (reason)
        *reason = DescribeWriteFailure(written);
    return ResultOfExportWrite(written);
}

ImiResult ResultOfExportWrite(const CImiWriteResult& written)
{
    if (written)
        return S_IMI_OK;
    const bool nothingMade = written.stage == ImiWriteStage::Resolve
        || written.stage == ImiWriteStage::UnsafeLink || written.stage == ImiWriteStage::NotRegularFile
        || written.stage == ImiWriteStage::Create;
    return nothingMade ? E_IMI_CANNOT_OPEN : E_IMI_WRITE_FAILED;
}

CTagsRegNodeTag* FindFormTagNode(TagId id)
{
    if (!IsTagId(id))
        return nullptr;
    auto* node = ImiCast<CTagsRegNodeTag>(CImiServer::FindNode(id));
    return node && (node->GetFlags() & System) == 0 ? node : nullptr;
}

const CTagsRegNodeTag* FindFormNameNode(std::string_view name, bool columnName)
{
    const CTagsRegistryServer* registry = CTagsRegistryServer::GetInstance();
    if (!registry)
        return nullptr;
    const auto find = [&](std::string_view text) {
        return ImiCast<CTagsRegNodeTag>(
            columnName ? registry->FindNodeByColumnName(text) : registry->FindNodeByPath(text));
    };
    if (const CTagsRegNodeTag* node = find(name))
        return node;
    const std::string_view trimmed = TrimCsvField(name);
    return trimmed.size() == name.size() ? nullptr : find(trimmed);
}

ImiFormRow FindFormRow(std::string_view name, bool columnName, const CTagsRegNodeTag** node)
{
    const CTagsRegNodeTag* found = FindFormNameNode(name, columnName);
    if (node)
        *node = found;
    if (!found)
        return TrimCsvField(name).empty() ? ImiFormRow::PassedOver : ImiFormRow::Unknown;
    // By the tag's own group, whatever path the row spells: the XMP
    // schemas by the name of the tag's schema node.
    const int group = TagGroupOfTag(CTagsRegistryServer::GetTagId(found));
    const CTagsRegNode* schema = found->GetParent();
    const bool read = group == TagGroupExif || group == TagGroupIptc
        || (group == TagGroupXmp && schema && (schema->GetName() == "Exif" || schema->GetName() == "Iptc"));
    return read ? ImiFormRow::Read : ImiFormRow::PassedOver;
}

std::string TextForMessage(std::string_view text)
{
    constexpr std::size_t ShownBytes = 80;
    bool cut = false;
    if (text.size() > ShownBytes) {
        std::size_t end = ShownBytes;
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
            --end;
        text = text.substr(0, end);
        cut = true;
    }
    std::string shown;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n')
            shown += "\\n";
        else if (c == '\r')
            shown += "\\r";
        else if (c == '\t')
            shown += "\\t";
        else if (byte < 0x20 || byte == 0x7F) {
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\x%02X", byte);
            shown += escape;
        } else
            shown += c;
    }
    return cut ? shown + "..." : shown;
}

void NoteImportRejection(std::vector<ImiImportRejection>& rejections, std::string_view name,
    const CTagsRegNodeTag* node, std::string_view text, std::string reason)
{
    const CTagsRegistryServer* registry = CTagsRegistryServer::GetInstance();
    const TagId id = registry ? registry->FindTagId(name) : 0;
    if (IsFileStructureTag(id))
        return;
    if (reason.empty() && node) {
        const std::string_view type = GetTypeName(node->GetType());
        reason = "\"" + TextForMessage(text) + "\" does not read as a value of "
            + (type.empty() ? std::string("this tag") : "type " + std::string(type));
    } else if (reason.empty()) {
        const auto* known = registry ? ImiCast<CTagsRegNodeTag>(registry->FindNodeByTagId(id)) : nullptr;
        reason = known && (known->GetFlags() & System) != 0 ? "the tag is kept by the program itself"
                                                            : "the tag is unknown";
    }
    rejections.push_back({ std::string(name), std::string(text), std::move(reason) });
}

std::string ImportNotSetText(const std::vector<ImiImportRejection>& rejections)
{
    // A form of any size may hold any number of values not set: the line
    // names the first ones and counts the rest.
    const std::size_t named = std::min(rejections.size(), CImiCappedTextList::DefaultNamed);
    std::string list;
    for (std::size_t n = 0; n < named; ++n) {
        list += (n == 0 ? "" : ", ") + TextForMessage(rejections[n].name);
        if (n + 1 == named || rejections[n + 1].reason != rejections[n].reason)
            list += " (" + rejections[n].reason + ")";
    }
    if (const std::size_t more = rejections.size() - named; more > 0)
        list += ", " + MoreTextsText(more);
    return "the import did not set " + list;
}

bool FormValueText(const CTagsRegNodeTag& node, const CImiVarRef& value, std::string& text)
{
    if (!value)
        return false;
    if (value->GetType() == node.GetType() && node.GetEditText(value, text))
        return true;
    return value->ToText(text, 0);
}

namespace {

// The tags that give positions or sizes in the file, or that carry another
// family's container, by the engine's group name and the registry's tag name:
// picture strips and tiles, embedded JPEGs and previews, the pointers to
// sub-directories (a TIFF's and a maker note's own), and a TIFF's IPTC/NAA,
// XMLPacket, ImageResources and DNGPrivateData. Only tags the registry knows
// are listed: an import never names another.
// group            tag     name
constexpr CImiStructureTag FileStructureTagRows[] = {
    { "Image",        0x0111, "StripOffsets" },
    { "Image",        0x0117, "StripByteCounts" },
    { "Image",        0x0144, "TileOffsets" },
    { "Image",        0x0145, "TileByteCounts" },
    { "Image",        0x014A, "SubIFD" },
    { "Image",        0x0201, "JPEGInterchangeFormat" },
    { "Image",        0x0202, "JPEGInterchangeFormatLength" },
    { "Image",        0x02BC, "XMLPacket" },
    { "Image",        0x83BB, "IPTC_NAA" },
    { "Image",        0x8649, "PhotoshopSettings" },
    { "Image",        0x8769, "ExifIFD" },
    { "Image",        0x8825, "GPSTag" },
    { "Image",        0xC634, "DNGPrivateData" },
    { "Photo",        0xA005, "InteroperabilityTag" },
    { "PanasonicRaw", 0x0111, "StripOffsets" },
    { "PanasonicRaw", 0x0117, "StripByteCounts" },
    { "PanasonicRaw", 0x0118, "RawDataOffset" },
    { "PanasonicRaw", 0x8769, "ExifTag" },
    { "PanasonicRaw", 0x8825, "GPSTag" },
    { "Olympus",      0x0100, "ThumbnailImage" },
    { "Olympus",      0x1036, "ThumbnailOffset" },
    { "Olympus",      0x1037, "ThumbnailLength" },
    { "Olympus",      0x2010, "Equipment" },
    { "Olympus",      0x2020, "CameraSettings" },
    { "Olympus",      0x2030, "RawDevelopment" },
    { "Olympus",      0x2031, "RawDevelopment2" },
    { "Olympus",      0x2040, "ImageProcessing" },
    { "Olympus",      0x2050, "FocusInfo" },
    { "Olympus",      0x3000, "RawInfo" },
    { "OlympusCs",    0x0101, "PreviewImageStart" },
    { "OlympusCs",    0x0102, "PreviewImageLength" },
    { "Nikon3",       0x0011, "Preview" },
    { "Minolta",      0x0088, "ThumbnailOffset" },
    { "Minolta",      0x0089, "ThumbnailLength" },
    { "Pentax",       0x0003, "PreviewLength" },
    { "Pentax",       0x0004, "PreviewOffset" },
};

//! True for every tag of a directory that describes only an embedded
//! picture (the EXIF thumbnail's, the preview's of a Nikon maker note).
bool IsPictureOnlyDirectory(int subgroup)
{
    return subgroup == SubgroupFromExiv2Group("Thumbnail") || subgroup == SubgroupFromExiv2Group("NikonPreview");
}

//! The rules (ImiPictureTagsRule) a picture tag belongs to, one bit each.
using PictureTagRules = unsigned;

constexpr PictureTagRules RuleBit(ImiPictureTagsRule rule)
{
    return 1u << unsigned(rule);
}

// The engine's CR2 writer, and its TIFF writer when IFD0 holds the main
// picture, copy IFD0's image tags from the file's own picture and take none
// from the EXIF data; its TIFF writer, whichever directory holds the main
// picture, puts back the colour profile the file held when it was read (the
// CR2 writer writes the one set).
constexpr PictureTagRules KeptImageTag
    = RuleBit(ImiPictureTagsRule::ImageTagsKept) | RuleBit(ImiPictureTagsRule::ImageTagsAndProfileKept);
constexpr PictureTagRules KeptProfile
    = RuleBit(ImiPictureTagsRule::ProfileKept) | RuleBit(ImiPictureTagsRule::ImageTagsAndProfileKept);
// EXIF records none of these for a compressed picture; the engine leaves
// PhotometricInterpretation and RowsPerStrip out of an EXIF block itself.
constexpr PictureTagRules LeftOutTag = RuleBit(ImiPictureTagsRule::LeftOut);

//! A tag of IFD0 that describes the picture, and the rules that take it
//! from the file's own picture or leave it out.
struct PictureTagRow {
    CImiStructureTag tag;
    PictureTagRules rules;
};

// The tags that say how a directory's pixels are stored and coded (their
// size, depth, layout, compression and colour coding, a raw file's mosaic
// and the range of its values): whatever picture a directory of a file
// holds, a form's value for one of them would describe another file's
// picture, so no import changes them (DescribesPicture). Not a writer's rule:
// the resolution and colorimetry describe the picture without changing how
// it decodes, and the colour profile goes where the writer takes it.
constexpr PictureTagRules CodingTag = 1u << 16;
static_assert(CodingTag > RuleBit(ImiPictureTagsRule::LeftOut));

// The TIFF image tags of IFD0 that the registry knows, less the structure
// tags above, and the DNG tags of a raw picture's coding.
// group             tag     name                             rules
constexpr PictureTagRow PictureTagRows[] = {
    { { "Image",        0x00FE, "NewSubfileType" },             KeptImageTag | CodingTag },
    { { "Image",        0x0100, "ImageWidth" },                 KeptImageTag | LeftOutTag | CodingTag },
    { { "Image",        0x0101, "ImageLength" },                KeptImageTag | LeftOutTag | CodingTag },
    { { "Image",        0x0102, "BitsPerSample" },              KeptImageTag | LeftOutTag | CodingTag },
    { { "Image",        0x0103, "Compression" },                KeptImageTag | LeftOutTag | CodingTag },
    { { "Image",        0x0106, "PhotometricInterpretation" },  KeptImageTag | LeftOutTag | CodingTag },
    { { "Image",        0x010A, "FillOrder" },                  KeptImageTag | LeftOutTag | CodingTag },
    { { "Image",        0x0115, "SamplesPerPixel" },            KeptImageTag | LeftOutTag | CodingTag },
    { { "Image",        0x0116, "RowsPerStrip" },               KeptImageTag | LeftOutTag | CodingTag },
    { { "Image",        0x011A, "XResolution" },                KeptImageTag },
    { { "Image",        0x011B, "YResolution" },                KeptImageTag },
    { { "Image",        0x011C, "PlanarConfiguration" },        KeptImageTag | LeftOutTag | CodingTag },
    { { "Image",        0x0128, "ResolutionUnit" },             KeptImageTag },
    { { "Image",        0x012D, "TransferFunction" },           KeptImageTag },
    { { "Image",        0x013E, "WhitePoint" },                 KeptImageTag },
    { { "Image",        0x013F, "PrimaryChromaticities" },      KeptImageTag },
    { { "Image",        0x0142, "TileWidth" },                  KeptImageTag | CodingTag },
    { { "Image",        0x0143, "TileLength" },                 KeptImageTag | CodingTag },
    { { "Image",        0x0156, "TransferRange" },              KeptImageTag },
    { { "Image",        0x0200, "JPEGProc" },                   KeptImageTag | CodingTag },
    { { "Image",        0x0211, "YCbCrCoefficients" },          KeptImageTag | CodingTag },
    { { "Image",        0x0212, "YCbCrSubSampling" },           KeptImageTag | LeftOutTag | CodingTag },
    { { "Image",        0x0213, "YCbCrPositioning" },           KeptImageTag | CodingTag },
    { { "Image",        0x0214, "ReferenceBlackWhite" },        KeptImageTag | CodingTag },
    { { "Image",        0x828D, "CFARepeatPatternDim" },        KeptImageTag | CodingTag },
    { { "Image",        0x828E, "CFAPattern" },                 KeptImageTag | CodingTag },
    { { "Image",        0x8773, "InterColorProfile" },          KeptProfile },
    { { "Image",        0xC616, "CFAPlaneColor" },              CodingTag },
    { { "Image",        0xC617, "CFALayout" },                  CodingTag },
    { { "Image",        0xC618, "LinearizationTable" },         CodingTag },
    { { "Image",        0xC619, "BlackLevelRepeatDim" },        CodingTag },
    { { "Image",        0xC61A, "BlackLevel" },                 CodingTag },
    { { "Image",        0xC61B, "BlackLevelDeltaH" },           CodingTag },
    { { "Image",        0xC61C, "BlackLevelDeltaV" },           CodingTag },
    { { "Image",        0xC61D, "WhiteLevel" },                 CodingTag },
    { { "Image",        0xC61E, "DefaultScale" },               CodingTag },
    { { "Image",        0xC61F, "DefaultCropOrigin" },          CodingTag },
    { { "Image",        0xC620, "DefaultCropSize" },            CodingTag },
    { { "Image",        0xC68D, "ActiveArea" },                 CodingTag },
    { { "Image",        0xC68E, "MaskedAreas" },                CodingTag },
};

//! True when the row names the EXIF tag of the directory subgroup.
bool NamesTag(const CImiStructureTag& row, int subgroup, std::uint16_t number)
{
    return row.tag == number && SubgroupFromExiv2Group(row.group) == subgroup;
}

//! True when one of the rows names the EXIF tag.
bool NamesTag(std::span<const CImiStructureTag> rows, TagId id)
{
    if (TagGroupOfTag(id) != TagGroupExif)
        return false;
    const int subgroup = TagSubgroupOfTag(id);
    const auto number = std::uint16_t(TagNumberOfTag(id));
    return std::any_of(
        rows.begin(), rows.end(), [&](const CImiStructureTag& row) { return NamesTag(row, subgroup, number); });
}

} // namespace

std::span<const CImiStructureTag> FileStructureTags()
{
    return FileStructureTagRows;
}

bool IsFileStructureTag(TagId id)
{
    if (TagGroupOfTag(id) != TagGroupExif)
        return false;
    return IsPictureOnlyDirectory(TagSubgroupOfTag(id)) || NamesTag(FileStructureTagRows, id);
}

bool DescribesPicture(std::string_view group, std::uint16_t tag)
{
    if (group != "Thumbnail" && !IsPictureDirectory(std::string(group)))
        return false;
    // The TIFF tags mean the same in every picture directory.
    return std::any_of(std::begin(PictureTagRows), std::end(PictureTagRows),
        [&](const PictureTagRow& row) { return (row.rules & CodingTag) && row.tag.tag == tag; });
}

bool DescribesPicture(TagId id)
{
    if (TagGroupOfTag(id) != TagGroupExif)
        return false;
    return DescribesPicture(Exiv2GroupFromSubgroup(TagSubgroupOfTag(id)), std::uint16_t(TagNumberOfTag(id)));
}

std::vector<CImiStructureTag> PictureTagsOf(ImiPictureTagsRule rule)
{
    std::vector<CImiStructureTag> tags;
    for (const PictureTagRow& row : PictureTagRows)
        if (row.rules & RuleBit(rule))
            tags.push_back(row.tag);
    return tags;
}

bool IsOwnPictureTag(TagId id, ImiPictureTagsRule rule)
{
    if (TagGroupOfTag(id) != TagGroupExif)
        return false;
    // Only a Panasonic raw file has this directory, and the engine writes
    // no such file (nor the directory into any other).
    const int subgroup = TagSubgroupOfTag(id);
    if (subgroup == SubgroupFromExiv2Group("PanasonicRaw"))
        return true;
    const auto number = std::uint16_t(TagNumberOfTag(id));
    return std::any_of(std::begin(PictureTagRows), std::end(PictureTagRows), [&](const PictureTagRow& row) {
        return (row.rules & RuleBit(rule)) && NamesTag(row.tag, subgroup, number);
    });
}

void AddImportedValue(CImiMetadata& imported, TagId id, const CImiVarRef& value)
{
    if (IsFileStructureTag(id))
        return;
    if (IsRepeatableTag(id)) {
        imported.AddItem(id, value);
        return;
    }
    if (ImiItemPosition pos = imported.FindItem(id))
        imported.GetItemAt(pos).AssignValue(value.Get());
    else
        imported.AddItem(id, value);
}

} // namespace ZAVEzi
