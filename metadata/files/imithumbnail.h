#pragma once

// The EXIF thumbnail of an image as a decoded picture, in two kinds by its
// storage in the file: JPEG (compressed) or TIFF-style (uncompressed).

#include "metadata/values/imirefcounted.h"
#include "platform/imaging/imipicture.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ZAVEzi {

//! Side of the square the system's own thumbnails fit into.
inline constexpr int ImiThumbnailSide = 160;

//! A thumbnail: a reference-counted picture.
class CImiThumbnail : public CImiRefCounted, public CImiPicture {
    IMI_DECLARE_CLASS(CImiThumbnail, CImiRefCounted)
public:
    //! Takes the thumbnail's bytes as stored in the file; their pixels are
    //! decoded when first asked for (reading a file decodes no pixels).
    //! False, the picture unchanged, when they hold no picture header.
    virtual bool Load(const std::uint8_t* data, std::size_t size) = 0;
    //! The bytes to store in the file. False, out untouched, when the
    //! thumbnail is not written back or cannot be encoded.
    virtual bool Save(std::vector<std::uint8_t>& out) const = 0;

    //! Makes the thumbnail source resampled to width x height; the source is
    //! unchanged. False for an empty source or a size below 1.
    bool ResampleFrom(const CImiPicture& source, int width, int height) { return Resample(source, width, height); }

protected:
    CImiThumbnail() = default;
};

//! A JPEG thumbnail, written back at quality 50.
class CImiThumbnailCompressed : public CImiThumbnail {
    IMI_DECLARE_CLASS(CImiThumbnailCompressed, CImiThumbnail)
public:
    static constexpr int SaveQuality = 50;

    bool Load(const std::uint8_t* data, std::size_t size) override;
    bool Save(std::vector<std::uint8_t>& out) const override;
};

//! A TIFF-style (uncompressed) thumbnail; never written back.
class CImiThumbnailUncompressed : public CImiThumbnail {
    IMI_DECLARE_CLASS(CImiThumbnailUncompressed, CImiThumbnail)
public:
    bool Load(const std::uint8_t* data, std::size_t size) override;
    //! Always false: the file keeps its thumbnail as it is.
    bool Save(std::vector<std::uint8_t>& out) const override;
};

} // namespace ZAVEzi
