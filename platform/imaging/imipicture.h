#pragma once

// The imaging kit: a decoded picture that can be decoded from bytes in memory,
// resampled and encoded as JPEG. It works without a display or an
// application object.
//
// The pixels are the imaging library's (libtagsmithimaging.so, over QtGui):
// a program that links it uses it; the batch program, which links no GUI
// library, loads it the first time pixels are asked for (a read of the
// metadata never asks). Without it no picture decodes.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class QImage;

namespace ZAVEzi {

//! A decoded picture; its type belongs to the imaging library.
struct ImiPixels;
struct ImiPixelsDeleter {
    void (*destroy)(ImiPixels*) = nullptr;
    void operator()(ImiPixels* pixels) const
    {
        if (destroy)
            destroy(pixels);
    }
};
using ImiPixelsPtr = std::unique_ptr<ImiPixels, ImiPixelsDeleter>;

//! How Decode reads its bytes.
enum class ImiPictureFormat { Detect, Jpeg, Tiff };

class CImiPicture {
public:
    CImiPicture();
    virtual ~CImiPicture();
    CImiPicture(const CImiPicture& other);
    CImiPicture& operator=(const CImiPicture& other);

    //! Decodes the bytes into this picture. Detect also accepts camera raw,
    //! PSD, JPEG 2000 and PGF files, whose largest embedded preview is decoded
    //! in their place. Returns false, leaving the picture as it was, when
    //! nothing can be decoded.
    bool Decode(const std::uint8_t* data, std::size_t size, ImiPictureFormat format);

    //! Keeps a copy of the bytes and decodes them (as format, Jpeg or Tiff)
    //! only when the pixels are first asked for: reading a file's metadata
    //! then costs no decoding. Only the header is read now: false, the
    //! picture as it was, when it names no picture of a size. A later decode
    //! that fails leaves the picture empty.
    bool DecodeOnFirstUse(const std::uint8_t* data, std::size_t size, ImiPictureFormat format);
    //! True while bytes wait for their first use.
    bool IsDecodePending() const { return !pending_.empty(); }

    //! Makes this picture the source resampled to width x height (bicubic-like
    //! smooth filtering); the source is unchanged. False for an empty source
    //! or a size below 1.
    bool Resample(const CImiPicture& source, int width, int height);

    //! Encodes the picture as JPEG at quality (0 to 100) into out (replaced).
    //! False, out untouched, for an empty picture or a failed encoding.
    bool EncodeJpeg(int quality, std::vector<std::uint8_t>& out) const;

    bool IsValid() const;
    //! The size in pixels; 0 for an empty picture.
    int GetWidth() const;
    int GetHeight() const;

    //! The picture as a QImage (a shallow copy), for drawing. Defined by the
    //! imaging library: callers link it.
    QImage ToQImage() const;
    void SetQImage(const QImage& image);

private:
    //! The picture itself, decoded first from the waiting bytes; none when
    //! empty.
    const ImiPixels* pixels() const;
    void setPixels(ImiPixelsPtr pixels);

    mutable ImiPixelsPtr pixels_;
    mutable std::vector<std::uint8_t> pending_;
    ImiPictureFormat pendingFormat_ = ImiPictureFormat::Detect;
};

//! The size of a thumbnail that fits a width x height picture into a square of
//! side (160 for the system's thumbnails), keeping its aspect ratio (the
//! shorter side truncated, but at least 1). Both 0 for an empty picture.
void FitPictureSize(int width, int height, int side, int& fitWidth, int& fitHeight);

} // namespace ZAVEzi
