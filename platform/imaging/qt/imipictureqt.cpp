// The imaging library (libtagsmithimaging.so): pictures decoded, resampled
// and encoded through QtGui, and the picture's QImage view. Nothing else of
// the program is linked into it.

#include "platform/imaging/imipicture.h"
#include "platform/imaging/imipicturebackend.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

#include <exiv2/exiv2.hpp>

namespace ZAVEzi {

struct ImiPixels {
    QImage image;
};

namespace {

QImage DecodeWithQt(const std::uint8_t* data, std::size_t size, const char* format)
{
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    reader.setDecideFormatFromContent(format == nullptr);
    reader.setAutoTransform(false);
    QImage image = reader.read();
    // The bytes are the caller's: make the picture own its pixels.
    if (!image.isNull())
        image.detach();
    return image;
}

//! The largest embedded preview of a file Exiv2 knows (camera raw, PSD...).
QImage DecodeLargestPreview(const std::uint8_t* data, std::size_t size)
{
    try {
        auto image = Exiv2::ImageFactory::open(data, static_cast<long>(size));
        if (!image.get())
            return {};
        image->readMetadata();
        Exiv2::PreviewManager previews(*image);
        const Exiv2::PreviewPropertiesList list = previews.getPreviewProperties();
        if (list.empty())
            return {}; // the list is sorted by size, largest last
        const Exiv2::PreviewImage preview = previews.getPreviewImage(list.back());
        return DecodeWithQt(preview.pData(), preview.size(), nullptr);
    } catch (const Exiv2::AnyError&) {
        return {};
    } catch (const std::exception&) {
        return {};
    }
}

ImiPixels* Pixels(QImage image) { return image.isNull() ? nullptr : new ImiPixels{ std::move(image) }; }

ImiPixels* DecodePixels(const std::uint8_t* data, std::size_t size, ImiPictureFormat format)
{
    switch (format) {
    case ImiPictureFormat::Jpeg:
        return Pixels(DecodeWithQt(data, size, "jpeg"));
    case ImiPictureFormat::Tiff:
        return Pixels(DecodeWithQt(data, size, "tiff"));
    case ImiPictureFormat::Detect:
        break;
    }
    QImage decoded = DecodeWithQt(data, size, nullptr);
    return Pixels(decoded.isNull() ? DecodeLargestPreview(data, size) : std::move(decoded));
}

ImiPixels* CopyPixels(const ImiPixels& pixels) { return new ImiPixels{ pixels.image }; }

void DestroyPixels(ImiPixels* pixels) { delete pixels; }

ImiPixels* ResamplePixels(const ImiPixels& pixels, int width, int height)
{
    return Pixels(pixels.image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

bool EncodePixelsAsJpeg(const ImiPixels& pixels, int quality, std::vector<std::uint8_t>& out)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    // JPEG has no alpha channel.
    const QImage& picture = pixels.image;
    QImage opaque = picture.hasAlphaChannel() ? picture.convertToFormat(QImage::Format_RGB32) : picture;
    if (!writer.write(opaque) || bytes.isEmpty())
        return false;
    out.assign(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
               reinterpret_cast<const std::uint8_t*>(bytes.constData()) + bytes.size());
    return true;
}

int PixelsWidth(const ImiPixels& pixels) { return pixels.image.width(); }
int PixelsHeight(const ImiPixels& pixels) { return pixels.image.height(); }

constexpr ImiPictureBackend QtBackend = { DecodePixels, CopyPixels, DestroyPixels, ResamplePixels, EncodePixelsAsJpeg, PixelsWidth, PixelsHeight };

} // namespace

// Defined here, not beside the rest of the class: only code that draws (and
// links this library) needs a QImage. They use nothing of the class but its
// members, so that this library needs nothing of the program.
QImage CImiPicture::ToQImage() const
{
    if (!pending_.empty()) {
        const std::vector<std::uint8_t> bytes = std::move(pending_);
        pending_.clear();
        pixels_ = ImiPixelsPtr(DecodePixels(bytes.data(), bytes.size(), pendingFormat_), ImiPixelsDeleter{ DestroyPixels });
    }
    return pixels_ ? pixels_->image : QImage();
}

void CImiPicture::SetQImage(const QImage& image)
{
    pending_.clear();
    pixels_ = ImiPixelsPtr(Pixels(image), ImiPixelsDeleter{ DestroyPixels });
}

} // namespace ZAVEzi

extern "C" __attribute__((visibility("default"))) const ZAVEzi::ImiPictureBackend* TagsmithPictureBackend()
{
    return &ZAVEzi::QtBackend;
}
