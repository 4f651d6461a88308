// Clearing a metadata family, copying between families, and the 35 mm
// equivalent focal length.

#include "metadata/files/imiimage.h"

#include "metadata/files/imiimageengine.h"
#include "metadata/files/imiiptccharset.h"
#include "metadata/files/imithumbnail.h"
#include "metadata/registry/tagsregistryserver.h"
#include "metadata/values/imivarfactory.h"
#include "metadata/values/imivarrational.h"

#include <cmath>

namespace ZAVEzi {

namespace {

template <class Operation> ImiResult RunOnEngine(CImiImage::Engine* engine, Operation&& operation)
{
    if (!engine)
        return E_IMI_OPEN_FAILED;
    return detail::GuardEngine(E_IMI_WRITE_FAILED, [&] {
        operation(*engine->image);
        return S_IMI_OK;
    });
}

} // namespace

// A clear is no change to a file that holds nothing of the family: the
// image is then not written again (HasChangesToSave stays false).

bool CImiImage::holdsFamily(MetadataFamily family)
{
    Engine* engine = usableEngine();
    if (!engine)
        return true; // the clear itself then fails
    Exiv2::Image& image = *engine->image;
    const int inBlock = metadata_ ? metadata_->CountItems(GroupFilter(family)) : 0;
    switch (family) {
    case MetadataFamily::Exif:
        return inBlock || !image.exifData().empty() || bool(thumbnail_);
    case MetadataFamily::Iptc:
        return inBlock || !image.iptcData().empty();
    case MetadataFamily::Xmp:
        return inBlock || !image.xmpData().empty() || !image.xmpPacket().empty()
            || (xmpDropped_ && engineSize_ != fileIo_.GetSize());
    }
    return true;
}

ImiResult CImiImage::ClearAllMetadata()
{
    ImiResult result = S_IMI_OK;
    const bool clears = metadata_
        && (holdsFamily(MetadataFamily::Exif) || holdsFamily(MetadataFamily::Iptc) || holdsFamily(MetadataFamily::Xmp));
    if (clears)
        result = RunOnEngine(usableEngine(), [](Exiv2::Image& image) {
            image.clearExifData();
            image.clearIptcData();
            image.clearXmpData();
        });
    else if (metadata_)
        xmpDropped_ = false; // no XMP segment was left out: the engine holds the whole file
    metadata_.Release();
    if (ImiSucceeded(result) && clears) {
        for (const char* prefix : { "Exif.", "Iptc.", "Xmp." })
            saveIntent_.NoteCleared(prefix);
        thumbnail_.Release();
        thumbnailChanged_ = false;
    }
    return result;
}

ImiResult CImiImage::ClearExif()
{
    if (!metadata_ || !holdsFamily(MetadataFamily::Exif))
        return S_IMI_OK;
    const ImiResult result = RunOnEngine(usableEngine(), [](Exiv2::Image& image) { image.clearExifData(); });
    if (ImiSucceeded(result)) {
        // Otherwise the next save would write the block's EXIF items (the
        // derived Aperture, the GPS defaults) and the thumbnail back.
        metadata_->RemoveItems(TagGroupExif);
        saveIntent_.NoteCleared("Exif.");
        thumbnail_.Release();
        thumbnailChanged_ = false;
    }
    return result;
}

ImiResult CImiImage::ClearIptc()
{
    if (!metadata_ || !holdsFamily(MetadataFamily::Iptc))
        return S_IMI_OK;
    const ImiResult result = RunOnEngine(usableEngine(), [](Exiv2::Image& image) { image.clearIptcData(); });
    if (ImiSucceeded(result)) {
        metadata_->RemoveItems(TagGroupIptc);
        saveIntent_.NoteCleared("Iptc.");
        // A TIFF carries the IPTC record in a tag of its own directory,
        // which the engine drops with the record.
        saveIntent_.NoteRemoved("Exif.Image.IPTCNAA");
    }
    return result;
}

ImiResult CImiImage::ClearXmp()
{
    if (!metadata_ || !holdsFamily(MetadataFamily::Xmp))
        return S_IMI_OK;
    const ImiResult result = RunOnEngine(usableEngine(), [](Exiv2::Image& image) { image.clearXmpData(); });
    if (ImiSucceeded(result)) {
        metadata_->RemoveItems(TagGroupXmp);
        saveIntent_.NoteCleared("Xmp.");
        // The same for the XMP packet of a TIFF.
        saveIntent_.NoteRemoved("Exif.Image.XMLPacket");
    }
    return result;
}

// The conversions write into the existing target family: what they convert
// overwrites, everything else of the target stays. The engine may drop
// target entries it converts over, so the target family is what the save
// check lets go.

ImiResult CImiImage::noteCopyTarget(const char* targetPrefix, ImiResult result)
{
    if (ImiSucceeded(result))
        saveIntent_.NoteFilled(targetPrefix);
    return result;
}

ImiResult CImiImage::CopyExifToXmp()
{
    return noteCopyTarget("Xmp.", RunOnEngine(usableEngine(), [](Exiv2::Image& image) {
        Exiv2::copyExifToXmp(image.exifData(), image.xmpData());
    }));
}

ImiResult CImiImage::CopyXmpToExif()
{
    return noteCopyTarget("Exif.", RunOnEngine(usableEngine(), [](Exiv2::Image& image) {
        Exiv2::copyXmpToExif(image.xmpData(), image.exifData());
    }));
}

ImiResult CImiImage::CopyIptcToXmp()
{
    return noteCopyTarget("Xmp.", RunOnEngine(usableEngine(), [](Exiv2::Image& image) {
        Exiv2::copyIptcToXmp(image.iptcData(), image.xmpData());
    }));
}

ImiResult CImiImage::CopyXmpToIptc()
{
    return noteCopyTarget("Iptc.", RunOnEngine(usableEngine(), [this](Exiv2::Image& image) {
        // The conversion marks the record UTF-8 as it writes: the record's
        // own text has to be UTF-8 by then.
        if (!image.xmpData().empty())
            detail::MakeIptcUtf8(image.iptcData(), saveIntent_);
        Exiv2::copyXmpToIptc(image.xmpData(), image.iptcData());
    }));
}

int CImiImage::Set35mmFocalLength(double factor)
{
    if (!metadata_ || !(factor > 0.00001))
        return 0;
    const CTagsRegistryServer* registry = CTagsRegistryServer::GetInstance();
    if (!registry)
        return 0;
    const TagId focalId = registry->FindTagId("/Exif/Photo/FocalLength");
    const TagId equivalentId = registry->FindTagId("/Exif/Photo/FocalLengthIn35mmFilm");
    const CImiVarRef focal = focalId ? metadata_->GetValue(focalId) : CImiVarRef();
    const auto* rational = focal ? ImiCast<CImiVarRational>(focal.Get()) : nullptr;
    if (!rational || rational->GetCount() < 1 || equivalentId == 0)
        return 0;
    const double product = std::trunc(factor * rational->GetAt(0).ToDouble());
    if (!std::isfinite(product) || product < 0.0 || product > 65535.0)
        return 0;
    CImiVarRef value = CreateVarForTag(equivalentId);
    if (!value || !value->SetInt(std::int64_t(product), 0))
        return 0;
    return metadata_->SetValue(equivalentId, value.Get());
}

} // namespace ZAVEzi
