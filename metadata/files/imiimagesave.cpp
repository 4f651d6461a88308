// Saving an image with the changes of its metadata block into a new file.

#include "metadata/files/imiimage.h"

#include "metadata/files/imienginelog.h"
#include "metadata/files/imiformfile.h"
#include "metadata/files/imiimageengine.h"
#include "metadata/files/imiimportlimits.h"
#include "metadata/files/imiiptccharset.h"
#include "metadata/files/imijpegsegments.h"
#include "metadata/files/imipicturedata.h"
#include "metadata/files/imistreamfileio.h"
#include "metadata/files/imithumbnail.h"
#include "metadata/registry/exiv2groups.h"
#include "metadata/registry/tagsregistryserver.h"
#include "metadata/registry/tagsregnode.h"
#include "metadata/values/imiconvert.h"

#include <exiv2/webpimage.hpp>

#include <algorithm>
#include <cctype>
#include <set>
#include <utility>
#include <vector>

namespace ZAVEzi {

namespace {

//! Raw formats the engine reads but cannot write back (some of them it would
//! write as plain TIFF, losing what makes them raw files).
bool IsReadOnlyFormat(std::string extension)
{
    std::transform(extension.begin(), extension.end(), extension.begin(),
        [](unsigned char c) { return char(std::tolower(c)); });
    static const std::set<std::string> readOnly { "arw", "mrw", "raf", "rw2", "sr2" };
    return readOnly.count(extension) != 0;
}

//! The registry node of an item that may be written: known, neither System
//! nor ReadOnly. None otherwise.
const CTagsRegNodeTag* WritableNode(TagId id)
{
    const CTagsRegistryServer* registry = CTagsRegistryServer::GetInstance();
    if (!registry)
        return nullptr;
    const auto* node = ImiCast<CTagsRegNodeTag>(registry->FindNodeByTagId(id));
    if (!node || (node->GetFlags() & (System | ReadOnly)) != 0)
        return nullptr;
    return node;
}

//! The item's value as an engine value of the type, or none when it cannot
//! be converted. EXIF text gets its terminating zero (the EXIF specification
//! counts it); IPTC text has none. The raw form goes in the byte order of
//! the file, which matters to the bytes of undefined values (the UTF-16 of a
//! user comment) only.
Exiv2::Value::AutoPtr EngineValue(
    const CImiVar& value, Exiv2::TypeId type, bool exifText, Exiv2::ByteOrder order = Exiv2::littleEndian)
{
    if (!value.IsValid())
        return Exiv2::Value::AutoPtr();
    std::vector<Exiv2::byte> buffer(value.GetByteSize());
    if (!value.WriteRaw(buffer.data(), buffer.size(), order == Exiv2::bigEndian ? ImiBigEndian : ImiLittleEndian))
        return Exiv2::Value::AutoPtr();
    if (exifText && (buffer.empty() || buffer.back() != 0))
        buffer.push_back(0);
    auto engineValue = Exiv2::Value::create(type);
    if (engineValue->read(buffer.data(), long(buffer.size()), order) != 0)
        return Exiv2::Value::AutoPtr();
    return engineValue;
}

//! The byte order the engine writes the image's EXIF data in.
Exiv2::ByteOrder ExifByteOrderOf(const Exiv2::Image& image)
{
    return image.byteOrder() == Exiv2::bigEndian ? Exiv2::bigEndian : Exiv2::littleEndian;
}

//! True when an IPTC tag about to be written holds text beyond ASCII.
bool WritesIptcTextBeyondAscii(const CImiMetadata& block, const std::vector<TagId>& ids)
{
    for (const CImiMetadataItem& item : block.Items()) {
        std::string text;
        if (item.GetValue() && item.GetValue()->GetType() == ImiTypeAscii
            && std::find(ids.begin(), ids.end(), item.GetTagId()) != ids.end()
            && item.GetValue()->ToText(text) && !IsPlainAscii(text))
            return true;
    }
    return false;
}

bool IptcTypeOf(ImiValueType code, Exiv2::TypeId& type)
{
    switch (code) {
    case ImiTypeAscii:
        type = Exiv2::string;
        return true;
    case ImiTypeIptcDate:
        type = Exiv2::date;
        return true;
    case ImiTypeIptcTime:
        type = Exiv2::time;
        return true;
    default:
        return false;
    }
}

//! The engine's type for the item's value under key; false when the item
//! is not written (no value, a tag that may not be written, no engine type).
bool ExifEngineType(const CImiMetadataItem& item, const Exiv2::ExifKey& key, Exiv2::TypeId& engineType)
{
    Exiv2TypeId type = 0;
    if (!item.GetValue() || !WritableNode(item.GetTagId())
        || !ValueTypeToExiv2(item.GetValue()->GetType().GetCode(), type))
        return false;
    engineType = Exiv2::TypeId(type);
    // The user comment as the engine reads it from a file (its UTF-16 in
    // the file's byte order), so the check compares like with like.
    if (engineType == Exiv2::undefined && key.defaultTypeId() == Exiv2::comment)
        engineType = Exiv2::comment;
    return true;
}

//! True when the item's value goes into a datum of the key that the file
//! holds with another type (a damaged file's Artist stored as rationals).
bool ChangesTheTypeOf(const Exiv2::ExifData& exif, const CImiMetadataItem& item, const std::string& keyText)
{
    const Exiv2::ExifKey key(keyText);
    Exiv2::TypeId engineType = Exiv2::invalidTypeId;
    const auto it = exif.findKey(key);
    return it != exif.end() && ExifEngineType(item, key, engineType) && it->typeId() != engineType;
}

void WriteExifItem(Exiv2::ExifData& exif, const CImiMetadataItem& item, const std::string& keyText,
    Exiv2::ByteOrder order, CImiSaveIntent& intent)
{
    const Exiv2::ExifKey key(keyText);
    if (!item.GetValue()) {
        intent.NoteRemoved(keyText);
        for (auto it = exif.findKey(key); it != exif.end(); it = exif.findKey(key))
            exif.erase(it);
        return;
    }
    Exiv2::TypeId engineType = Exiv2::invalidTypeId;
    if (!ExifEngineType(item, key, engineType))
        return;
    auto value = EngineValue(*item.GetValue(), engineType, engineType == Exiv2::asciiString, order);
    if (!value.get())
        return;
    // The engine's add() would put a second datum beside an existing one.
    auto it = exif.findKey(key);
    if (it != exif.end()) {
        it->setValue(value.get());
    } else {
        exif.add(key, value.get());
        it = exif.findKey(key);
    }
    // The check before replacing reads the value back from the saved file.
    if (it != exif.end())
        intent.NoteSet(keyText, { CImiSaveCheck::EngineValueOf(it->value()) });
}

//! Rewrites every datum of one IPTC key from the block's items of its tag:
//! the n-th value goes to the n-th datum, surplus datums are erased, missing
//! ones added. A single-valued tag keeps the spot of its first datum. A value
//! that cannot be converted leaves the datum at its position as it is.
void WriteIptcKey(Exiv2::IptcData& iptc, const CImiMetadata& block, TagId id, CImiSaveIntent& intent)
{
    const Exiv2::IptcKey key(std::uint16_t(TagNumberOfTag(id)), std::uint16_t(TagSubgroupOfTag(id)));
    std::vector<Exiv2::Value::AutoPtr> values;
    bool valuesRefused = false;
    for (const CImiMetadataItem& item : block.Items()) {
        if (item.GetTagId() != id || !item.GetValue())
            continue;
        Exiv2::TypeId type;
        if (!WritableNode(id) || !IptcTypeOf(item.GetValue()->GetType().GetCode(), type)) {
            valuesRefused = true;
            continue;
        }
        values.push_back(EngineValue(*item.GetValue(), type, false));
    }
    // A tag whose values may not be written (a numeric dataset, a read-only
    // tag) stays as the file has it.
    if (valuesRefused && values.empty())
        return;
    // Deleted entries only: the tag goes from the file.
    if (values.empty())
        intent.NoteRemoved(key.key());

    std::vector<std::size_t> positions;
    // (IptcData::size() is a size in bytes, not the number of datums.)
    for (auto it = iptc.begin(); it != iptc.end(); ++it)
        if (it->key() == key.key())
            positions.push_back(std::size_t(it - iptc.begin()));
    const std::size_t kept = std::min(positions.size(), values.size());
    for (std::size_t n = 0; n < kept; ++n)
        if (values[n].get())
            (iptc.begin() + long(positions[n]))->setValue(values[n].get());
    for (std::size_t n = positions.size(); n > kept; --n)
        iptc.erase(iptc.begin() + long(positions[n - 1]));
    for (std::size_t n = kept; n < values.size(); ++n)
        if (values[n].get())
            iptc.add(key, values[n].get());
    if (values.empty())
        return;
    std::vector<CImiEngineValue> written;
    for (const Exiv2::Iptcdatum& datum : iptc)
        if (datum.key() == key.key())
            written.push_back(CImiSaveCheck::EngineValueOf(datum.value()));
    intent.NoteSet(key.key(), std::move(written));
}

} // namespace

namespace detail {

namespace {
EngineWriteHook engineWriteHook;
} // namespace

EngineWriteHookOverride::EngineWriteHookOverride(EngineWriteHook hook)
    : previous_(std::exchange(engineWriteHook, std::move(hook)))
{
}

EngineWriteHookOverride::~EngineWriteHookOverride()
{
    engineWriteHook = std::move(previous_);
}

} // namespace detail

namespace {

// The engine's group for a subgroup in this file: a directory the engine knows
// in two forms (Sony's two maker notes, the Pentax maker note in DNG files)
// is written in the form the file already holds, so a changed tag updates its
// datum instead of adding one in the other form.
std::string ExifGroupInFile(const Exiv2::ExifData& exif, int subgroup)
{
    const std::vector<std::string> groups = Exiv2GroupsOfSubgroup(subgroup);
    if (groups.size() > 1) {
        for (const Exiv2::Exifdatum& datum : exif) {
            const std::string name = datum.groupName();
            if (std::find(groups.begin(), groups.end(), name) != groups.end())
                return name;
        }
    }
    return groups.empty() ? std::string() : groups.front();
}

std::string ExifKeyOf(TagId id, const std::string& group)
{
    if (group.empty())
        return {};
    std::string key;
    detail::GuardEngine(E_IMI_WRITE_FAILED, [&] {
        key = Exiv2::ExifKey(std::uint16_t(TagNumberOfTag(id)), group).key();
        return S_IMI_OK;
    });
    return key;
}

} // namespace

bool CImiImage::IsWritableTag(TagId id, std::string* reason)
{
    const char* why = nullptr;
    const CTagsRegistryServer* registry = CTagsRegistryServer::GetInstance();
    const auto* node = registry ? ImiCast<CTagsRegNodeTag>(registry->FindNodeByTagId(id)) : nullptr;
    if (!node)
        why = "the tag is unknown";
    else if (node->GetFlags() & ReadOnly)
        why = "the tag is read-only";
    else if (node->GetFlags() & System)
        why = "the tag is kept by the program itself";
    else if (TagGroupOfTag(id) != TagGroupExif && TagGroupOfTag(id) != TagGroupIptc)
        why = "only EXIF and IPTC values are written";
    if (reason)
        *reason = why ? why : "";
    return why == nullptr;
}

std::string CImiImage::MakeExifKey(TagId id)
{
    return ExifKeyOf(id, Exiv2GroupFromSubgroup(TagSubgroupOfTag(id)));
}

std::optional<CImiImage::FileForm> CImiImage::GetFileForm(TagId id) const
{
    if (!IsOpen() || !engine_ || TagGroupOfTag(id) != TagGroupExif || !IsTagId(id))
        return std::nullopt;
    std::optional<FileForm> form;
    detail::GuardEngine(E_IMI_NO_METADATA, [&] {
        const Exiv2::ExifData& exif = engine_->image->exifData();
        const std::string key = ExifKeyOf(id, ExifGroupInFile(exif, TagSubgroupOfTag(id)));
        if (key.empty())
            return S_IMI_OK;
        const auto it = exif.findKey(Exiv2::ExifKey(key));
        if (it == exif.end())
            return S_IMI_OK;
        ImiValueType type = ImiTypeInvalid;
        // The engine's own type of the user comment is undefined bytes.
        if (it->typeId() == Exiv2::comment)
            type = ImiTypeUndefined;
        else if (!ValueTypeFromExiv2(Exiv2TypeId(it->typeId()), type) || !IsValidTypeCode(type))
            type = ImiTypeInvalid;
        form = FileForm { type, it->count() };
        return S_IMI_OK;
    });
    return form;
}

namespace {

//! True when IFD0 describes the main picture of a TIFF-based file, as the
//! engine's TIFF writer decides whose image tags it keeps: the directories
//! whose NewSubfileType (a single long) marks a full-resolution picture, or
//! IFD0 when none does (a NEF's or DNG's IFD0 holds a reduced picture, and
//! its main one is in a sub-directory).
bool MainPictureIsIfd0(const Exiv2::ExifData& exif)
{
    static const std::set<std::string> pictureDirectories { "Image", "Thumbnail", "Image2", "Image3",
        "SubImage1", "SubImage2", "SubImage3", "SubImage4", "SubImage5", "SubImage6", "SubImage7",
        "SubImage8", "SubImage9" };
    constexpr std::uint16_t NewSubfileTypeTag = 0x00FE;
    std::set<std::string> seen;
    bool anyMain = false;
    for (const Exiv2::Exifdatum& datum : exif) {
        if (datum.tag() != NewSubfileTypeTag)
            continue;
        // The engine looks at the first entry of each directory only.
        const std::string group = datum.groupName();
        if (!pictureDirectories.count(group) || !seen.insert(group).second)
            continue;
        if (datum.typeId() == Exiv2::unsignedLong && datum.count() == 1 && (datum.toLong() & 1) == 0) {
            if (group == "Image")
                return true;
            anyMain = true;
        }
    }
    return !anyMain;
}

} // namespace

ImiPictureTagsRule CImiImage::GetPictureTagsRule() const
{
    if (!IsOpen() || !engine_)
        return ImiPictureTagsRule::Written;
    ImiPictureTagsRule rule = ImiPictureTagsRule::Written;
    detail::GuardEngine(E_IMI_NO_METADATA, [&] {
        const Exiv2::Image& image = *engine_->image;
        switch (image.imageType()) {
        case Exiv2::ImageType::tiff:
            // Every file the engine writes as a TIFF (DNG, NEF, PEF ... too)
            // reports this type; its writer puts back the file's own colour
            // profile whichever directory holds the main picture.
            rule = MainPictureIsIfd0(image.exifData()) ? ImiPictureTagsRule::ImageTagsAndProfileKept
                                                       : ImiPictureTagsRule::ProfileKept;
            break;
        case Exiv2::ImageType::cr2:
            // The CR2 writer keeps IFD0's image tags whatever the other
            // directories say, and writes the colour profile set.
            rule = ImiPictureTagsRule::ImageTagsKept;
            break;
        case Exiv2::ImageType::jpeg:
        case Exiv2::ImageType::exv:
        case Exiv2::ImageType::png:
        case Exiv2::ImageType::webp:
        case Exiv2::ImageType::psd:
        case Exiv2::ImageType::jp2:
        case Exiv2::ImageType::pgf:
            rule = ImiPictureTagsRule::LeftOut;
            break;
        default:
            break;
        }
        return S_IMI_OK;
    });
    return rule;
}

bool CImiImage::IsMakerNoteTag(TagId id)
{
    if (TagGroupOfTag(id) != TagGroupExif)
        return false;
    const std::string group = Exiv2GroupFromSubgroup(TagSubgroupOfTag(id));
    // The engine counts the note's own position and byte order ("MakerNote")
    // among its maker groups; they belong to no camera maker.
    bool maker = false;
    detail::GuardEngine(E_IMI_NO_METADATA, [&] {
        maker = !group.empty() && group != "MakerNote" && Exiv2::ExifTags::isMakerGroup(group);
        return S_IMI_OK;
    });
    return maker;
}

namespace {

//! True for a datum of a camera maker's maker-note directory.
bool IsMakerNoteDatum(const Exiv2::Exifdatum& datum)
{
    const std::string group = datum.groupName();
    return group != "MakerNote" && Exiv2::ExifTags::isMakerGroup(group);
}

//! The engine's tag of the note itself, whatever it makes of its bytes.
bool IsMakerNoteItself(const Exiv2::Exifdatum& datum)
{
    return datum.groupName() == "Photo" && datum.tag() == 0x927C;
}

//! True when the engine, writing a value of the type under key into the
//! EXIF data of a file whose Make and Model are make and model (none when
//! empty), reads it back: it makes the maker note that the key's directory
//! belongs to, and reads a note by the file's Make and Model. The value is a
//! small one of the type: the trial asks whether the note is read, not
//! whether a value fits.
bool EngineReadsBackFromNewMakerNote(const std::string& key, Exiv2::TypeId type, const std::string& make,
    const std::string& model, Exiv2::ByteOrder order)
{
    // Trial data of the program's own: what the engine says of it concerns
    // no file.
    const CImiEngineLogQuiet quiet;
    const auto value = Exiv2::Value::create(type);
    const bool fraction = type == Exiv2::unsignedRational || type == Exiv2::signedRational;
    if (value->read(type == Exiv2::asciiString ? "x" : fraction ? "0/1" : "0") != 0)
        return false;
    Exiv2::ExifData exif;
    if (!make.empty())
        exif["Exif.Image.Make"] = make;
    if (!model.empty())
        exif["Exif.Image.Model"] = model;
    exif.add(Exiv2::ExifKey(key), value.get());
    Exiv2::Blob blob;
    Exiv2::ExifParser::encode(blob, order, exif);
    if (blob.empty())
        return false;
    Exiv2::ExifData readBack;
    Exiv2::ExifParser::decode(readBack, blob.data(), std::uint32_t(blob.size()));
    return readBack.findKey(Exiv2::ExifKey(key)) != readBack.end();
}

} // namespace

bool CImiImage::HoldsMakerNote() const
{
    if (!IsOpen() || !engine_)
        return false;
    bool holds = false;
    detail::GuardEngine(E_IMI_NO_METADATA, [&] {
        const Exiv2::ExifData& exif = engine_->image->exifData();
        holds = std::any_of(exif.begin(), exif.end(), [](const Exiv2::Exifdatum& datum) {
            return IsMakerNoteItself(datum) || IsMakerNoteDatum(datum);
        });
        return S_IMI_OK;
    });
    return holds;
}

bool CImiImage::TakesMakerNoteValue(
    TagId id, ImiValueType valueType, const std::string& make, const std::string& model) const
{
    if (!IsOpen() || !engine_ || !IsMakerNoteTag(id))
        return false;
    bool takes = false;
    detail::GuardEngine(E_IMI_NO_METADATA, [&] {
        const Exiv2::Image& image = *engine_->image;
        const std::vector<std::string> groups = Exiv2GroupsOfSubgroup(TagSubgroupOfTag(id));
        bool undecodedNote = false;
        bool decodedNote = false;
        for (const Exiv2::Exifdatum& datum : image.exifData()) {
            if (std::find(groups.begin(), groups.end(), datum.groupName()) != groups.end()) {
                takes = true;
                return S_IMI_OK;
            }
            undecodedNote = undecodedNote || IsMakerNoteItself(datum);
            decodedNote = decodedNote || IsMakerNoteDatum(datum);
        }
        // The engine writes no directory into a note whose bytes it cannot
        // read; into one it reads, only a directory of the same kind, which
        // the trial by the file's own Make and Model shows.
        Exiv2TypeId type = 0;
        if ((undecodedNote && !decodedNote) || groups.empty() || !ValueTypeToExiv2(valueType, type))
            return S_IMI_OK;
        const std::string key = ExifKeyOf(id, groups.front());
        takes = !key.empty()
            && EngineReadsBackFromNewMakerNote(key, Exiv2::TypeId(type), make, model, ExifByteOrderOf(image));
        return S_IMI_OK;
    });
    return takes;
}

bool CImiImage::DescribesOwnPicture(TagId id) const
{
    if (!IsOpen() || !engine_ || !DescribesPicture(id))
        return false;
    if (Exiv2GroupFromSubgroup(TagSubgroupOfTag(id)) == "Thumbnail")
        return true;
    // The first directory of every TIFF-based file describes a picture, a
    // preview where a sub-image holds the main one.
    return HasFilePictureTables(engine_->image->imageType());
}

std::string CImiImage::findOversizedValue() const
{
    for (const CImiMetadataItem& item : metadata_->Items()) {
        const int group = TagGroupOfTag(item.GetTagId());
        if ((group != TagGroupExif && group != TagGroupIptc) || !item.IsModified() || !item.HasValue())
            continue;
        if (std::string reason = ValueTooLargeReason(*this, item.GetTagId(), *item.GetValue()); !reason.empty())
            return reason;
    }
    return {};
}

ImiResult CImiImage::writeBlockItems()
{
    CImiMetadata& block = *metadata_;
    Exiv2::Image& image = *engine_->image;
    Exiv2::ExifData& exif = image.exifData();
    const auto keyOf = [&](const CImiMetadataItem& item) {
        if (TagGroupOfTag(item.GetTagId()) != TagGroupExif || !item.IsModified() || !IsTagId(item.GetTagId()))
            return std::string();
        return ExifKeyOf(item.GetTagId(), ExifGroupInFile(exif, TagSubgroupOfTag(item.GetTagId())));
    };
    // The engine updates a datum it finds in the file in place, and a value
    // of another type written there reads back as other data. Such datums
    // go from the file first; written again, they are new entries.
    bool typeChanged = false;
    for (const CImiMetadataItem& item : block.Items()) {
        const std::string key = keyOf(item);
        if (key.empty())
            continue;
        detail::GuardEngine(E_IMI_WRITE_FAILED, [&] {
            if (ChangesTheTypeOf(exif, item, key)) {
                const Exiv2::ExifKey engineKey(key);
                for (auto it = exif.findKey(engineKey); it != exif.end(); it = exif.findKey(engineKey))
                    exif.erase(it);
                typeChanged = true;
            }
            return S_IMI_OK;
        });
    }
    if (typeChanged)
        image.writeMetadata();
    for (const CImiMetadataItem& item : block.Items()) {
        const std::string key = keyOf(item);
        if (key.empty())
            continue;
        // An item the engine refuses is skipped; the others are written.
        detail::GuardEngine(E_IMI_WRITE_FAILED, [&] {
            WriteExifItem(exif, item, key, ExifByteOrderOf(image), saveIntent_);
            return S_IMI_OK;
        });
    }

    std::vector<TagId> changedIptc;
    for (const CImiMetadataItem& item : block.Items())
        if (TagGroupOfTag(item.GetTagId()) == TagGroupIptc && item.IsModified() && IsTagId(item.GetTagId())
            && std::find(changedIptc.begin(), changedIptc.end(), item.GetTagId()) == changedIptc.end())
            changedIptc.push_back(item.GetTagId());
    Exiv2::IptcData& iptc = image.iptcData();
    if (WritesIptcTextBeyondAscii(block, changedIptc))
        detail::GuardEngine(E_IMI_WRITE_FAILED, [&] {
            detail::MakeIptcUtf8(iptc, saveIntent_);
            return S_IMI_OK;
        });
    for (TagId id : changedIptc)
        detail::GuardEngine(E_IMI_WRITE_FAILED, [&] {
            WriteIptcKey(iptc, block, id, saveIntent_);
            return S_IMI_OK;
        });
    return S_IMI_OK;
}

bool CImiImage::writeThumbnail()
{
    // The thumbnail's directory is written anew (or erased) as a whole.
    saveIntent_.NoteReplaced("Exif.Thumbnail.");
    Exiv2::ExifThumb thumb(engine_->image->exifData());
    if (!thumbnail_) {
        thumb.erase();
        return true;
    }
    std::vector<std::uint8_t> bytes;
    // An uncompressed thumbnail is never written back: the file keeps its own.
    if (thumbnail_->Save(bytes) && !bytes.empty())
        thumb.setJpegThumbnail(bytes.data(), long(bytes.size()));
    return true;
}

ImiResult CImiImage::SaveMetadata(const std::string& target)
{
    lastEngineError_.clear();
    if (!IsOpen())
        return E_IMI_OPEN_FAILED;
    if (withoutXmp_)
        return E_IMI_WRITE_FAILED; // the engine's data lacks the file's XMP
    if (xmpDropped_ && !saveIntent_.clearedPrefixes.contains("Xmp."))
        return E_IMI_WRITE_FAILED; // the file's XMP would be dropped without being cleared
    CImiStreamFileIo stream(target);
    if (const ImiResult opened = stream.Open(IMI_IO_WRITE); ImiFailed(opened))
        return opened;
    Engine* engine = usableEngine();
    if (!engine)
        return E_IMI_WRITE_FAILED;
    if (IsReadOnlyFormat(fileIo_.GetExtension()))
        return E_IMI_NOT_SUPPORTED;

    if (metadata_) {
        // A value the format cannot hold would be dropped by the engine's
        // writer (or take the segment with it): refused before writing.
        if (std::string oversized = findOversizedValue(); !oversized.empty()) {
            lastEngineError_ = std::move(oversized);
            return E_IMI_TOO_LARGE;
        }
        FixGpsDefaults();
        refreshApexValues();
    }
    ImiResult result = S_IMI_OK;
    const Exiv2::byte* data = nullptr;
    long size = 0;
    bool xmpCleared = false;
    try {
        Exiv2::Image& image = *engine->image;
        if (metadata_)
            writeBlockItems();
        if (thumbnailChanged_)
            writeThumbnail();
        // Some formats silently drop families they cannot hold.
        if ((!image.iptcData().empty() && !(image.checkMode(Exiv2::mdIptc) & Exiv2::amWrite))
            || (!image.xmpData().empty() && !(image.checkMode(Exiv2::mdXmp) & Exiv2::amWrite)))
            return E_IMI_NOT_SUPPORTED;
        if (detail::engineWriteHook)
            detail::engineWriteHook(image);
        image.writeMetadata();
        if (fileIo_.IsChangedUnderneath())
            return E_IMI_WRITE_FAILED;
        xmpCleared = image.imageType() == Exiv2::ImageType::jpeg && image.xmpData().empty()
            && saveIntent_.clearedPrefixes.contains("Xmp.");

        Exiv2::BasicIo& io = image.io();
        if (io.open() != 0)
            return E_IMI_WRITE_FAILED;
        size = io.size();
        data = size > 0 ? io.mmap(false) : nullptr;
        // Refuse output that is empty or no longer an image of the format.
        // Whether the engine reads it again is checked on the written file
        // before it replaces anything (CImiSaveCheck), not twice.
        if (!data || Exiv2::ImageFactory::getType(data, size) != image.imageType())
            result = E_IMI_WRITE_FAILED;
    } catch (const Exiv2::AnyError& error) {
        lastEngineError_ = error.what();
        return error.code() == Exiv2::kerWritingImageFormatUnsupported ? E_IMI_NOT_SUPPORTED
                                                                       : E_IMI_WRITE_FAILED;
    } catch (const std::exception& error) {
        lastEngineError_ = error.what();
        return E_IMI_WRITE_FAILED;
    }
    if (ImiFailed(result))
        return result;
    // The engine removes the first XMP segment of a JPEG only: further
    // packets and the extended segments of a large one would outlive a clear.
    std::vector<std::uint8_t> withoutXmp;
    if (xmpCleared && CountJpegXmpSegments(data, std::uint64_t(size)) > 0) {
        withoutXmp.assign(data, data + size);
        withoutXmp.resize(DropJpegXmpSegments(withoutXmp.data(), withoutXmp.size()));
        data = withoutXmp.data();
        size = long(withoutXmp.size());
    }
    if (const ImiResult written = stream.WriteBytes(data, std::uint64_t(size)); ImiFailed(written))
        return written;
    // The engine may leave its output in the mapped pages (a TIFF updated in
    // place): pages of a file cut short since the check above read as zeros.
    if (fileIo_.IsChangedUnderneath())
        return E_IMI_WRITE_FAILED;
    // The replace flushes the file before it takes the image's place.
    return stream.Commit(false);
}

} // namespace ZAVEzi
