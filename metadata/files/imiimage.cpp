// Opening an image and reading its metadata into a block.

#include "metadata/files/imiimage.h"
#include "metadata/files/imijpegsegments.h"

#include "metadata/files/imiimageengine.h"
#include "metadata/files/imiiptccharset.h"
#include "metadata/files/imithumbnail.h"
#include "metadata/registry/exiv2groups.h"
#include "metadata/registry/tagsregistryserver.h"
#include "metadata/registry/xmppropertymap.h"
#include "metadata/values/imiconvert.h"
#include "metadata/values/imivardatetime.h"
#include "metadata/values/imivarfactory.h"
#include "metadata/values/imivarinteger.h"
#include "metadata/values/imivarrational.h"
#include "metadata/values/imivartext.h"
#include "platform/imaging/imipicture.h"

#include <QDateTime>

#include <algorithm>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>

namespace ZAVEzi {

namespace {

// Pairs an XMP namespace prefix, as the engine gives it for a datum's group, with the schema
// number XmpSchemaFromPrefix returns; two prefixes may map to one schema, as the last two entries
// do.
struct XmpPrefix {
    std::string_view prefix;
    int schema;
};

// The engine registers the Microsoft Photo namespace under "MicrosoftPhoto";
// files written elsewhere may carry "MicrosoftPhoto_1_".
constexpr XmpPrefix XmpPrefixTable[] = {
    { "dc", 1 },
    { "xmp", 2 },
    { "xmpRights", 3 },
    { "xmpMM", 4 },
    { "xmpBJ", 5 },
    { "xmpTPg", 6 },
    { "xmpDM", 7 },
    { "pdf", 8 },
    { "photoshop", 9 },
    { "crs", 10 },
    { "tiff", 11 },
    { "exif", 12 },
    { "aux", 13 },
    { "iptc", 14 },
    { "digiKam", 15 },
    { "MicrosoftPhoto_1_", 16 },
    { "MicrosoftPhoto", 16 },
};

//! An index from 0x8000 up for a name the schema's map lacks; no property of
//! a schema has an index that high.
std::uint16_t UnknownXmpPropertyIndex(std::string_view name)
{
    // Only the low 15 bits of the hash are kept and bit 15 is set, so every name lands in
    // 0x8000..0xFFFF. The same name always gives the same index, but two names may share one.
    std::uint32_t hash = 2166136261u; // FNV-1a
    for (unsigned char c : name)
        hash = (hash ^ c) * 16777619u;
    return std::uint16_t(0x8000u | (hash & 0x7FFFu));
}

// Gives 0 when there is no registry instance or it knows no tag at path; callers take 0 to mean
// the item is skipped.
TagId FindTagIdOfPath(std::string_view path)
{
    const CTagsRegistryServer* registry = CTagsRegistryServer::GetInstance();
    return registry ? registry->FindTagId(path) : 0;
}

CImiVarRef MakeAscii(const std::string& text)
{
    return CImiVarRef(new CImiVarAscii(text));
}

} // namespace

// Linear search in table order, so the first matching prefix wins. Returns 0 for a prefix not
// listed, which readXmp takes as "no tag id".
int XmpSchemaFromPrefix(std::string_view prefix)
{
    for (const XmpPrefix& entry : XmpPrefixTable)
        if (entry.prefix == prefix)
            return entry.schema;
    return 0;
}

// The index comes from the schema's property map when the schema is 1..16 and the map has the
// name, is hashed when the map lacks it, and stays 0 for a schema outside 1..16. Worked: schema 1
// with an unmapped name gives 0x04010000 | (0x8000 + hash bits).
TagId CImiImage::MakeXmpTagId(int schema, std::string_view name)
{
    std::uint16_t index = 0;
    if (schema >= 1 && schema <= 16 && !GetXmpPropertyMap(schema).Lookup(name, index))
        index = UnknownXmpPropertyIndex(name);
    return (TagId(0x400 + schema) << 16) | index;
}

CImiImage::CImiImage() = default;

CImiImage::~CImiImage()
{
    Close();
}

// Needs both the mapped file and an engine holding an image; Close resets the engine first, so
// IsOpen turns false at once.
bool CImiImage::IsOpen() const
{
    return fileIo_.IsOpen() && engine_ && engine_->image.get();
}

// Also null when the mapped file changed underneath, so no reader parses bytes that may have moved
// or become zero-filled.
CImiImage::Engine* CImiImage::usableEngine()
{
    if (!IsOpen() || fileIo_.IsChangedUnderneath())
        return nullptr;
    return engine_.get();
}

ImiResult CImiImage::Open(const std::string& path) { return openEngine(path, XmpBytes::Shown); }

ImiResult CImiImage::OpenWithoutXmp(const std::string& path) { return openEngine(path, XmpBytes::Hidden); }

ImiResult CImiImage::OpenForClearing(const std::string& path) { return openEngine(path, XmpBytes::Dropped); }

// A second open is refused rather than closing the first. The XMP mode is applied to the mapped
// bytes before the engine sees them: Hidden changes them in place and keeps the size, Dropped
// removes segments and shrinks engineSize_, which later also bounds DecodePicture.
ImiResult CImiImage::openEngine(const std::string& path, XmpBytes xmp)
{
    if (fileIo_.IsOpen())
        return E_IMI_ALREADY_OPEN;
    fileIo_.SetPath(path);
    if (const ImiResult opened = fileIo_.Open(IMI_IO_READ); ImiFailed(opened))
        return opened;
    withoutXmp_ = xmp == XmpBytes::Hidden;
    xmpDropped_ = xmp == XmpBytes::Dropped;
    engineSize_ = fileIo_.GetSize();
    if (withoutXmp_)
        HideJpegXmpSegment(fileIo_.GetData(), engineSize_);
    else if (xmpDropped_)
        engineSize_ = DropJpegXmpSegments(fileIo_.GetData(), engineSize_);

    // Built locally and moved into engine_ only on success, so a failed open leaves engine_
    // untouched.
    auto engine = std::make_unique<Engine>();
    const ImiResult result = detail::GuardEngine(E_IMI_OPEN_FAILED, [&] {
        // The engine reads the mapped bytes in place; the mapping is private
        // and writable because its TIFF writer writes into its source.
        engine->image = Exiv2::ImageFactory::open(fileIo_.GetData(), long(engineSize_));
        return engine->image.get() ? S_IMI_OK : E_IMI_NO_IMAGE;
    });
    // Checked before the engine's result: if the file changed while it was parsed, the image is
    // discarded even though parsing succeeded.
    if (fileIo_.IsChangedUnderneath())
        return E_IMI_OPEN_FAILED;
    if (ImiFailed(result))
        return result;
    engine_ = std::move(engine);
    // A fresh save intent, so HasChangesToSave does not carry one over from an earlier file.
    saveIntent_ = {};
    return S_IMI_OK;
}

// The engine goes first because it reads the mapped bytes in place; closing the file before it
// would leave it pointing into an unmapped region.
void CImiImage::Close()
{
    engine_.reset();
    if (fileIo_.IsOpen())
        fileIo_.Close();
}

CImiAutoRef<CImiThumbnail> CImiImage::GetThumbnail() const
{
    return thumbnail_;
}

void CImiImage::SetThumbnail(const CImiAutoRef<CImiThumbnail>& thumbnail)
{
    thumbnail_ = thumbnail;
    // Makes HasChangesToSave report true even when no item changed.
    thumbnailChanged_ = true;
}

ImiResult CImiImage::ReadMetadata()
{
    if (!IsOpen())
        return E_IMI_OPEN_FAILED;
    // The earlier block, keys and derived aperture are dropped before anything can fail, so a
    // failed read never shows values from a previous read.
    metadata_.Release();
    originalKeys_.reset();
    derivedAperture_ = {};
    if (!fileIo_.GetData() || fileIo_.GetSize() == 0)
        return E_IMI_NO_DATA;
    metadata_.CreateInstance();
    // File items come before the engine read, so they survive a failing engine: the failure path
    // below removes only the Exif, IPTC and XMP groups.
    addFileItems();

    Engine* engine = usableEngine();
    ImiResult result = engine ? S_IMI_OK : E_IMI_NO_METADATA;
    if (engine)
        result = detail::GuardEngine(E_IMI_NO_METADATA, [&] {
            engine->image->readMetadata();
            if (withoutXmp_) {
                // Never saved: no keys to check a save against, no XMP.
                readExif();
                readIptc();
                return S_IMI_OK;
            }
            // Described before the items are read, from the engine's data as the file holds it.
            originalKeys_ = CImiSaveCheck::DescribeEngineData(*engine->image);
            readExif();
            readIptc();
            readXmp();
            return S_IMI_OK;
        });
    if (ImiFailed(result) || fileIo_.IsChangedUnderneath()) {
        // Whatever was read may be incomplete or read from zero-filled pages.
        metadata_->RemoveItems(TagGroupExif);
        metadata_->RemoveItems(TagGroupIptc);
        metadata_->RemoveItems(TagGroupXmp);
        originalKeys_.reset();
        return E_IMI_NO_METADATA;
    }
    return S_IMI_OK;
}

void CImiImage::addFileItems()
{
    CImiMetadata& block = *metadata_;
    auto add = [&block](std::string_view path, const CImiVarRef& value) {
        if (const TagId id = FindTagIdOfPath(path); id != 0 && value)
            block.AddClonedValue(id, *value);
    };
    // Each add is skipped when the registry has no tag at the path or the value is null.
    add("/File/Main/FilePath", MakeAscii(fileIo_.GetPath()));
    add("/File/Main/FileName", MakeAscii(fileIo_.GetFileName()));
    add("/File/Main/FileLocation", MakeAscii(fileIo_.GetFolder()));
    add("/File/Main/FileExtension", MakeAscii(fileIo_.GetExtension()));
    // Clamped to 32 bits: a 5 GB file reports 4294967295 bytes.
    CImiVarRef size(
        new CImiVarLong(1, std::uint32_t(std::min<std::uint64_t>(fileIo_.GetSize(), 0xFFFFFFFFu))));
    add("/File/Main/FileSize", size);
    addFileTimeItems();
}

namespace {

//! A file time (100 ns since 1601 UTC) as the local clock time.
ImiDateTime LocalDateTimeOfFileTime(ImiFileTime fileTime)
{
    constexpr std::int64_t secondsFrom1601To1970 = 11644473600;
    // Worked: a file time of 116444736000000000 gives 11644473600 - 11644473600 = 0, the Unix
    // epoch. The integer division drops the sub-second part.
    const std::int64_t unixSeconds = fileTime / 10000000 - secondsFrom1601To1970;
    return ImiDateTime::FromQDateTime(QDateTime::fromSecsSinceEpoch(unixSeconds, Qt::LocalTime));
}

} // namespace

void CImiImage::addFileTimeItems()
{
    struct TimeItem {
        std::string_view path;
        ImiFileTime time;
    };
    const TimeItem items[] = {
        { "/File/Main/DateCreation", fileIo_.GetCreationTime() },
        { "/File/Main/DateLastAccess", fileIo_.GetLastAccessTime() },
        { "/File/Main/DateLastWrite", fileIo_.GetLastWriteTime() },
    };
    // Times whose path the registry lacks are skipped; the others are shown in the local clock.
    for (const TimeItem& item : items)
        if (const TagId id = FindTagIdOfPath(item.path); id != 0)
            metadata_->AddClonedValue(id, CImiVarSysDateTime(LocalDateTimeOfFileTime(item.time)));
}

ImiResult CImiImage::DecodePicture(CImiPicture& picture)
{
    if (!fileIo_.IsOpen() || !fileIo_.GetData())
        return E_IMI_OPEN_FAILED;
    // Decoded from the mapped bytes up to engineSize_, so with XMP dropped the picture comes from
    // the shortened bytes. A decoded picture is refused when the file changed while it was
    // decoded.
    const bool decoded
        = picture.Decode(fileIo_.GetData(), std::size_t(engineSize_), ImiPictureFormat::Detect);
    if (fileIo_.IsChangedUnderneath() || !decoded)
        return E_IMI_DECODE_FAILED;
    return S_IMI_OK;
}

void CImiImage::readExif()
{
    Exiv2::ExifData& exif = engine_->image->exifData();
    if (exif.empty())
        return;
    CImiMetadata& block = *metadata_;
    std::vector<Exiv2::byte> buffer;
    for (const Exiv2::Exifdatum& datum : exif) {
        const long size = datum.size();
        if (size <= 0)
            continue;
        const int subgroup = SubgroupFromExiv2Group(datum.groupName());
        // The subgroup goes into the tag id's one-byte slot, so groups the mapping rejects (0 or
        // below) or above 255 are skipped.
        if (subgroup <= 0 || subgroup > 0xFF)
            continue;
        buffer.assign(std::size_t(size), 0);
        // Bytes are copied little-endian and read back as little-endian below, so multi-byte
        // numbers round-trip whatever the file's byte order.
        datum.copy(buffer.data(), Exiv2::littleEndian);
        const TagId id = MakeTagId(TagGroupExif, subgroup, datum.tag());
        CImiVarRef value = CreateVarForTag(id);
        ImiValueType code = 0;
        const bool typed = ValueTypeFromExiv2(Exiv2TypeId(datum.typeId()), code);
        // A tag the file holds in another type than the registry names (maker
        // notes vary by camera) keeps the file's type: read as the registry's,
        // its bytes would give other numbers, or fewer of them.
        if (!value || (typed && value->GetType() != code)) {
            // When the file's type has no variant type, the registry's variant is kept and reads
            // the bytes; with neither, the datum is dropped.
            CImiVarRef own = typed ? CreateVarForType(code) : CImiVarRef();
            if (own)
                value = own;
            else if (!value)
                continue;
        }
        if (!value->ReadRaw(buffer.data(), buffer.size(), datum.count(), ImiLittleEndian))
            continue;
        // Marked unmodified: read from the file, so HasChangesToSave and IsWritten do not count
        // it.
        block.AddItem(id, value).SetModified(0);
    }
    // A thumbnail the engine cannot hand out is no reason to lose the rest.
    detail::GuardEngine(E_IMI_NO_METADATA, [this] {
        readThumbnail();
        return S_IMI_OK;
    });
    // After all Exif items are in, since deriving needs FNumber and must see whether the file
    // already has an Aperture.
    deriveAperture();
}

void CImiImage::readThumbnail()
{
    Exiv2::ExifThumbC reader(engine_->image->exifData());
    const std::string extension = reader.extension();
    CImiAutoRef<CImiThumbnail> thumbnail;
    if (extension == ".jpg")
        thumbnail = new CImiThumbnailCompressed();
    else if (extension == ".tif")
        thumbnail = new CImiThumbnailUncompressed();
    // Extensions other than .jpg and .tif, or bytes that will not load, leave any earlier
    // thumbnail_ in place.
    if (!thumbnail)
        return;
    Exiv2::DataBuf bytes = reader.copy();
    if (bytes.size_ <= 0 || !thumbnail->Load(bytes.pData_, std::size_t(bytes.size_)))
        return;
    thumbnail_ = thumbnail;
    // A thumbnail read from the file is no change to save.
    thumbnailChanged_ = false;
}

namespace {

//! The APEX aperture of the block's FNumber (2 log2 f, one decimal); none
//! when the block has no usable FNumber.
CImiVarRef ApertureOfFNumber(const CImiMetadata& block)
{
    const TagId fnumberId = FindTagIdOfPath("/Exif/Photo/FNumber");
    const auto* fnumber = ImiCast<CImiVarRational>(block.GetValue(fnumberId).Get());
    if (fnumberId == 0 || !fnumber || fnumber->GetCount() < 1)
        return {};
    // An f-number of 0/0, n/0 or below 1 is no usable aperture: deriving from
    // it would give garbage that every later save writes into the file.
    const double fNumber = fnumber->GetAt(0).ToDouble();
    // Worked: f/2.8 gives 2 × log2 2.8 ≈ 2.97, stored as 3.0; f/1 gives 0.
    if (!std::isfinite(fNumber) || fNumber < 1.0)
        return {};
    CImiURational apex;
    if (!DoubleToRational(2.0 * LogBase(2.0, fNumber), 1, apex))
        return {};
    return CImiVarRef(new CImiVarRational(1, apex));
}

//! The APEX shutter speed of the block's ExposureTime (log2 of 1/t); none
//! when the block has no usable ExposureTime.
CImiVarRef ShutterSpeedOfExposureTime(const CImiMetadata& block)
{
    const auto* exposure
        = ImiCast<CImiVarRational>(block.GetValue(FindTagIdOfPath("/Exif/Photo/ExposureTime")).Get());
    if (!exposure || exposure->GetCount() < 1)
        return {};
    const double seconds = exposure->GetAt(0).ToDouble();
    // Worked: 1/250 s gives log2 250 ≈ 7.97. Zero, negative and non-finite times, as from n/0, are
    // refused.
    if (!std::isfinite(seconds) || !(seconds > 0.0))
        return {};
    CImiSRational apex;
    if (!apex.FromFloat(static_cast<float>(LogBase(2.0, 1.0 / seconds))))
        return {};
    return CImiVarRef(new CImiVarSRational(1, apex));
}

//! True when the block writes the tag's item: a value set or deleted.
bool IsWritten(CImiMetadata& block, TagId id)
{
    // A tag id of 0 is not looked up: its default position tests false.
    const ImiItemPosition pos = id ? block.FindItem(id) : ImiItemPosition {};
    return pos && block.GetItemAt(pos).IsModified();
}

} // namespace

void CImiImage::deriveAperture()
{
    CImiMetadata& block = *metadata_;
    const TagId apertureId = FindTagIdOfPath("/Exif/Photo/Aperture");
    // Only when the file has no Aperture of its own. derivedAperture_ remembers the value so
    // refreshApexValues can tell a derived Aperture from the file's.
    if (apertureId == 0 || block.FindItem(apertureId))
        return;
    if (const CImiVarRef aperture = ApertureOfFNumber(block)) {
        // Shown with the file's values; written only when the FNumber is.
        block.AddClonedValue(apertureId, *aperture).SetModified(0);
        derivedAperture_ = aperture;
    }
}

void CImiImage::refreshApexValues()
{
    if (!metadata_)
        return;
    CImiMetadata& block = *metadata_;
    const TagId fnumberId = FindTagIdOfPath("/Exif/Photo/FNumber");
    const ImiItemPosition aperturePos = block.FindItem(FindTagIdOfPath("/Exif/Photo/Aperture"));
    // Runs only when FNumber is being written. An unmodified Aperture follows it, whether derived
    // or the file's own; if FNumber is no longer usable, only a derived Aperture is removed.
    if (aperturePos && IsWritten(block, fnumberId)) {
        CImiMetadataItem& item = block.GetItemAt(aperturePos);
        // Compared by value: an Aperture equal to the derived one counts as derived and keeps
        // being tracked.
        const bool derived = derivedAperture_ && item.GetValue() && item.GetValue()->Compare(*derivedAperture_) == 0;
        // An Aperture the caller set stays as set.
        if (!item.IsModified()) {
            if (const CImiVarRef aperture = ApertureOfFNumber(block)) {
                item.AssignValue(aperture.Get());
                if (derived)
                    derivedAperture_ = aperture;
            } else if (derived) {
                // No usable FNumber is left to derive from.
                block.RemoveAt(aperturePos);
                derivedAperture_ = {};
            }
        }
    }
    const ImiItemPosition shutterPos = block.FindItem(FindTagIdOfPath("/Exif/Photo/ShutterSpeed"));
    // An existing, unmodified ShutterSpeed follows a written ExposureTime. None is ever added, and
    // an unusable ExposureTime leaves it as it was.
    if (shutterPos && !block.GetItemAt(shutterPos).IsModified()
        && IsWritten(block, FindTagIdOfPath("/Exif/Photo/ExposureTime"))) {
        if (const CImiVarRef shutter = ShutterSpeedOfExposureTime(block))
            block.GetItemAt(shutterPos).AssignValue(shutter.Get());
    }
}

bool CImiImage::HasChangesToSave() const
{
    // A save intent other than the default, or a new thumbnail, needs a save even with no changed
    // items.
    if (thumbnailChanged_ || !(saveIntent_ == CImiSaveIntent {}))
        return true;
    if (!metadata_)
        return false;
    for (const CImiMetadataItem& item : metadata_->Items()) {
        const TagId id = item.GetTagId();
        const auto group = TagGroupOfTag(id);
        // Only Exif and IPTC items count; modified XMP or file items alone never make a save
        // needed.
        if (!item.IsModified() || id == 0 || (group != TagGroupExif && group != TagGroupIptc))
            continue;
        // A deletion is always applied; a value only when the save writes it.
        if (!item.GetValue() || (item.GetValue()->IsValid() && IsWritableTag(id)))
            return true;
    }
    return false;
}

void CImiImage::readIptc()
{
    Exiv2::IptcData& iptc = engine_->image->iptcData();
    if (iptc.empty())
        return;
    CImiMetadata& block = *metadata_;
    // Taken once for the whole IPTC data, not per datum.
    const detail::IptcCharset charset = detail::IptcCharsetOf(iptc);
    std::vector<Exiv2::byte> buffer;
    for (const Exiv2::Iptcdatum& datum : iptc) {
        const long size = datum.size();
        if (size <= 0)
            continue;
        buffer.assign(std::size_t(size), 0);
        datum.copy(buffer.data(), Exiv2::littleEndian);
        long count = datum.count();
        // Text is read in the character set the record names.
        if (charset == detail::IptcCharset::Other && detail::IsIptcText(datum)) {
            const std::string text = detail::IptcTextAsUtf8(
                std::string_view(reinterpret_cast<const char*>(buffer.data()), buffer.size()), charset);
            buffer.assign(text.begin(), text.end());
            count = long(buffer.size());
        }
        const TagId id = MakeTagId(TagGroupIptc, datum.record(), datum.tag());
        CImiVarRef value = CreateVarForTag(id);
        if (!value || !value->ReadRaw(buffer.data(), buffer.size(), count, ImiLittleEndian))
            continue;
        block.AddItem(id, value).SetModified(0);
    }
}

void CImiImage::readXmp()
{
    Exiv2::XmpData& xmp = engine_->image->xmpData();
    if (xmp.empty())
        return;
    CImiMetadata& block = *metadata_;
    for (const Exiv2::Xmpdatum& datum : xmp) {
        const std::string name = datum.tagName();
        const int schema = XmpSchemaFromPrefix(datum.groupName());
        // An unknown prefix gives id 0. The item is still added, as XmpText, and SetText below
        // keeps its name, so it stays tellable apart from other id-0 items.
        const TagId id = schema ? MakeXmpTagId(schema, name) : 0;
        CImiVarRef value = id ? CreateVarForTag(id) : CImiVarRef();
        if (!value)
            value = new CImiVarXmpText();
        const std::string text = datum.toString();
        bool read = false;
        // An array variant reads the engine's value object, with the string's length as size; any
        // other variant reads the text itself.
        if (value->GetType() == ImiTypeXmpArray)
            read = value->ReadRaw(&datum.value(), text.size(), datum.count(), ImiLittleEndian);
        else
            read = value->ReadRaw(text.data(), text.size(), datum.count(), ImiLittleEndian);
        if (!read)
            continue;
        CImiMetadataItem& item = block.AddItem(id, value);
        item.SetText(name);
        item.SetModified(0);
    }
}

void CImiImage::FixGpsDefaults()
{
    if (!metadata_)
        return;
    CImiMetadata& block = *metadata_;
    // The defaults go with GPS values being written, never into a file
    // whose GPS data the save does not touch.
    const GroupFilter gps(MakeSubgroupId(TagGroupExif, 3));
    const auto& items = block.Items();
    if (block.CountItems(TagGroupExif) == 0 || std::none_of(items.begin(), items.end(), [&](const CImiMetadataItem& item) {
            return item.IsModified() && item.MatchesFilter(gps);
        }))
        return;
    // Each default is added only when absent, so a value the file or caller already has is never
    // replaced.
    if (const TagId id = FindTagIdOfPath("/Exif/Gps/VersionID"); id && !block.FindItem(id)) {
        const std::uint8_t version[] = { 2, 2, 0, 0 };
        block.AddClonedValue(id, CImiVarByte(version, 4));
    }
    // The map datum is the tag whose values name a geodetic datum.
    if (const TagId id = FindTagIdOfPath("/Exif/Gps/MapDatum"); id && !block.FindItem(id))
        block.AddClonedValue(id, CImiVarAscii("WGS-84"));
}

} // namespace ZAVEzi
