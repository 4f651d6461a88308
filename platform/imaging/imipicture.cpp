#include "platform/imaging/imipicture.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

#include <exiv2/exiv2.hpp>

#include <algorithm>
#include <cstdint>

namespace ZAVEzi {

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

//! True when a JPEG's frame header names a picture size. Read by hand: the
//! image plugins are not even loaded for a read that never shows pixels.
bool HasJpegFrameHeader(const std::uint8_t* data, std::size_t size)
{
    if (size < 4 || data[0] != 0xFF || data[1] != 0xD8)
        return false;
    std::size_t at = 2;
    while (at + 4 <= size) {
        if (data[at] != 0xFF)
            return false;
        const std::uint8_t marker = data[at + 1];
        if (marker == 0xFF) { // fill byte
            ++at;
            continue;
        }
        const std::size_t length = std::size_t(data[at + 2]) << 8 | data[at + 3];
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (length < 7 || at + 9 > size)
                return false;
            const unsigned height = unsigned(data[at + 5]) << 8 | data[at + 6];
            const unsigned width = unsigned(data[at + 7]) << 8 | data[at + 8];
            return width > 0 && height > 0;
        }
        if (marker == 0xD9 || marker == 0xDA || length < 2)
            return false; // no frame header before the scan
        at += 2 + length;
    }
    return false;
}

//! True when the bytes start with a TIFF header.
bool HasTiffHeader(const std::uint8_t* data, std::size_t size)
{
    static constexpr std::uint8_t little[] = { 'I', 'I', 42, 0 };
    static constexpr std::uint8_t big[] = { 'M', 'M', 0, 42 };
    return size >= 8 && (std::equal(little, little + 4, data) || std::equal(big, big + 4, data));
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

} // namespace

CImiPicture::CImiPicture() : image_(std::make_unique<QImage>()) {}
CImiPicture::~CImiPicture() = default;
CImiPicture::CImiPicture(const CImiPicture& other)
    : image_(std::make_unique<QImage>(*other.image_))
    , pending_(other.pending_)
    , pendingFormat_(other.pendingFormat_)
{
}
CImiPicture& CImiPicture::operator=(const CImiPicture& other)
{
    *image_ = *other.image_;
    pending_ = other.pending_;
    pendingFormat_ = other.pendingFormat_;
    return *this;
}

QImage& CImiPicture::image() const
{
    if (!pending_.empty()) {
        const std::vector<std::uint8_t> bytes = std::move(pending_);
        pending_.clear();
        *image_ = DecodeWithQt(bytes.data(), bytes.size(), pendingFormat_ == ImiPictureFormat::Tiff ? "tiff" : "jpeg");
    }
    return *image_;
}

bool CImiPicture::DecodeOnFirstUse(const std::uint8_t* data, std::size_t size, ImiPictureFormat format)
{
    if (!data || size == 0 || size > static_cast<std::size_t>(INT32_MAX) || format == ImiPictureFormat::Detect)
        return false;
    if (format == ImiPictureFormat::Tiff ? !HasTiffHeader(data, size) : !HasJpegFrameHeader(data, size))
        return false;
    *image_ = QImage();
    pending_.assign(data, data + size);
    pendingFormat_ = format;
    return true;
}

bool CImiPicture::Decode(const std::uint8_t* data, std::size_t size, ImiPictureFormat format)
{
    if (!data || size == 0 || size > static_cast<std::size_t>(INT32_MAX))
        return false;
    QImage decoded;
    switch (format) {
    case ImiPictureFormat::Jpeg:
        decoded = DecodeWithQt(data, size, "jpeg");
        break;
    case ImiPictureFormat::Tiff:
        decoded = DecodeWithQt(data, size, "tiff");
        break;
    case ImiPictureFormat::Detect:
        decoded = DecodeWithQt(data, size, nullptr);
        if (decoded.isNull())
            decoded = DecodeLargestPreview(data, size);
        break;
    }
    if (decoded.isNull())
        return false;
    pending_.clear();
    *image_ = std::move(decoded);
    return true;
}

bool CImiPicture::Resample(const CImiPicture& source, int width, int height)
{
    if (source.image().isNull() || width < 1 || height < 1)
        return false;
    QImage scaled = source.image().scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (scaled.isNull())
        return false;
    pending_.clear();
    *image_ = std::move(scaled);
    return true;
}

bool CImiPicture::EncodeJpeg(int quality, std::vector<std::uint8_t>& out) const
{
    const QImage& picture = image();
    if (picture.isNull())
        return false;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    // JPEG has no alpha channel.
    QImage opaque = picture.hasAlphaChannel() ? picture.convertToFormat(QImage::Format_RGB32) : picture;
    if (!writer.write(opaque) || bytes.isEmpty())
        return false;
    out.assign(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
               reinterpret_cast<const std::uint8_t*>(bytes.constData()) + bytes.size());
    return true;
}

bool CImiPicture::IsValid() const { return !image().isNull(); }
int CImiPicture::GetWidth() const { return image().width(); }
int CImiPicture::GetHeight() const { return image().height(); }
QImage CImiPicture::ToQImage() const { return image(); }
void CImiPicture::SetQImage(const QImage& picture)
{
    pending_.clear();
    *image_ = picture;
}

void FitPictureSize(int width, int height, int side, int& fitWidth, int& fitHeight)
{
    if (width <= 0 || height <= 0) {
        fitWidth = fitHeight = 0;
        return;
    }
    const double ratio = static_cast<double>(width) / height;
    if (ratio > 1) {
        fitWidth = side;
        fitHeight = std::max(1, static_cast<int>(side / ratio));
    } else {
        fitWidth = std::max(1, static_cast<int>(side * ratio));
        fitHeight = side;
    }
}

} // namespace ZAVEzi
