/*
 * Tests the EXIF thumbnail classes. CImiThumbnailCompressed loads and saves JPEG bytes,
 * CImiThumbnailUncompressed loads TIFF bytes and refuses to save them, and FitPictureSize computes
 * the size that fits a picture into the square of side ImiThumbnailSide. The reference bytes come
 * from Exiv2, as the thumbnail embedded in a fixture, and from Qt, as pictures encoded through a
 * QBuffer. A load keeps the encoded bytes and decodes the pixels only when they are first needed,
 * and a failed load keeps the picture held before.
 */
#include "metadata/files/imithumbnail.h"

#include "metadata/values/imiautoref.h"
#include "support/tempfolder.h"

#include <exiv2/exiv2.hpp>
#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QImage>

using namespace ZAVEzi;
using testsupport::Fixture;
using testsupport::ReadFile;

namespace {

using Bytes = std::vector<std::uint8_t>;

//! The EXIF thumbnail's bytes of a file, read by Exiv2.
Bytes ExifThumbnailOf(const std::string& path)
{
    auto image = Exiv2::ImageFactory::open(path);
    image->readMetadata();
    Exiv2::ExifThumbC thumb(image->exifData());
    // The copy is empty when the file holds no thumbnail, and the callers assert against that.
    const Exiv2::DataBuf data = thumb.copy();
    return Bytes(data.pData_, data.pData_ + data.size_);
}

Bytes Encoded(const QImage& picture, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // Qt encodes through its plugin for the named format; without that plugin the bytes stay
    // empty, which the TIFF test checks.
    picture.save(&buffer, format);
    return Bytes(bytes.begin(), bytes.end());
}

} // namespace

TEST(ACImiThumbnailCompressed, decodesTheExifThumbnailOfAFixture)
{
    const Bytes jpeg = ExifThumbnailOf(Fixture("exif.jpg"));
    ASSERT_FALSE(jpeg.empty());
    CImiAutoRef<CImiThumbnail> thumbnail(new CImiThumbnailCompressed);
    ASSERT_TRUE(thumbnail->Load(jpeg.data(), jpeg.size()));
    EXPECT_EQ(thumbnail->GetWidth(), 32);
    EXPECT_EQ(thumbnail->GetHeight(), 21);
    EXPECT_TRUE(thumbnail->IsA(CImiThumbnailCompressed::classInfo));
    EXPECT_TRUE(thumbnail->IsKindOf(CImiThumbnail::classInfo));
    // classInfo.name holds the class name qualified by its namespace.
    EXPECT_STREQ(CImiThumbnailUncompressed::classInfo.name, "ZAVEzi::CImiThumbnailUncompressed");
}

TEST(ACImiThumbnailCompressed, resamplesAPictureAndEncodesItAsJpeg)
{
    const Bytes file = ReadFile(Fixture("exif.jpg"));
    CImiPicture picture;
    ASSERT_TRUE(picture.Decode(file.data(), file.size(), ImiPictureFormat::Detect));
    ASSERT_EQ(picture.GetWidth(), 96);

    CImiThumbnailCompressed thumbnail;
    int width = 0, height = 0;
    // With the side at 160, as the cases below show, 96 x 64 scales up: 160 across and 64 * 160 /
    // 96 = 106.67, cut to 106.
    FitPictureSize(picture.GetWidth(), picture.GetHeight(), ImiThumbnailSide, width, height);
    ASSERT_TRUE(thumbnail.ResampleFrom(picture, width, height));
    EXPECT_EQ(thumbnail.GetWidth(), 160);
    EXPECT_EQ(thumbnail.GetHeight(), 106);
    EXPECT_EQ(picture.GetWidth(), 96) << "the source stays as it was";

    Bytes jpeg;
    ASSERT_TRUE(thumbnail.Save(jpeg));
    ASSERT_GT(jpeg.size(), 2u);
    // 0xFF 0xD8 is the JPEG start-of-image marker.
    EXPECT_EQ(jpeg[0], 0xFF);
    EXPECT_EQ(jpeg[1], 0xD8);
    CImiThumbnailCompressed reread;
    ASSERT_TRUE(reread.Load(jpeg.data(), jpeg.size()));
    EXPECT_EQ(reread.GetWidth(), 160);

    // Quality 50 is smaller than the best quality of the same picture.
    Bytes best;
    // EncodeJpeg takes the quality explicitly, and the bytes of Save must come out fewer than
    // those at quality 100.
    ASSERT_TRUE(thumbnail.EncodeJpeg(100, best));
    EXPECT_LT(jpeg.size(), best.size());
}

TEST(ACImiThumbnail, refusesBytesItCannotDecodeAndKeepsItsPicture)
{
    const Bytes text = ReadFile(Fixture("text.jpg"));
    const Bytes jpeg = ExifThumbnailOf(Fixture("exif.jpg"));
    CImiThumbnailCompressed thumbnail;
    EXPECT_FALSE(thumbnail.Load(text.data(), text.size()));
    EXPECT_FALSE(thumbnail.IsValid());
    // The output starts with one byte, so the check shows that a failed Save leaves it as it was
    // rather than clearing it.
    Bytes out{1};
    EXPECT_FALSE(thumbnail.Save(out)) << "nothing to encode";
    EXPECT_EQ(out, Bytes{1});
    ASSERT_TRUE(thumbnail.Load(jpeg.data(), jpeg.size()));
    // A failed load after a good one keeps the 32 x 21 picture.
    EXPECT_FALSE(thumbnail.Load(text.data(), text.size()));
    EXPECT_EQ(thumbnail.GetWidth(), 32);
    // A null pointer with a zero length is refused like any other undecodable input.
    EXPECT_FALSE(thumbnail.Load(nullptr, 0));
    EXPECT_FALSE(thumbnail.ResampleFrom(CImiPicture(), 10, 10));
    // Bytes cut off before the frame header that names the size.
    CImiThumbnailCompressed cut;
    EXPECT_FALSE(cut.Load(jpeg.data(), 20));
    EXPECT_FALSE(cut.IsValid());
}

TEST(ACImiThumbnail, decodesItsPixelsOnlyWhenFirstAskedAndCopiesWaitingBytes)
{
    const Bytes jpeg = ExifThumbnailOf(Fixture("exif.jpg"));
    CImiThumbnailCompressed thumbnail;
    ASSERT_TRUE(thumbnail.Load(jpeg.data(), jpeg.size()));
    // Load only stored the bytes, and no pixels have been decoded yet.
    EXPECT_TRUE(thumbnail.IsDecodePending());
    // The copy is made while the decode is still pending, so it has to take the waiting bytes and
    // still give the right size afterwards.
    const CImiPicture copy(thumbnail);
    Bytes encoded;
    ASSERT_TRUE(thumbnail.Save(encoded)) << "a re-encode decodes first";
    EXPECT_FALSE(thumbnail.IsDecodePending());
    EXPECT_EQ(copy.GetWidth(), 32);
    EXPECT_EQ(copy.ToQImage().height(), 21);
}

TEST(ACImiThumbnailUncompressed, decodesTiffAndIsNeverWrittenBack)
{
    QImage source(20, 10, QImage::Format_RGB32);
    source.fill(Qt::red);
    // The red 20 x 10 picture is encoded as TIFF by Qt, giving bytes that the uncompressed
    // thumbnail must accept.
    const Bytes tiff = Encoded(source, "TIFF");
    ASSERT_FALSE(tiff.empty()) << "the TIFF image plugin is missing";
    CImiThumbnailUncompressed thumbnail;
    ASSERT_TRUE(thumbnail.Load(tiff.data(), tiff.size()));
    EXPECT_EQ(thumbnail.GetWidth(), 20);
    EXPECT_EQ(thumbnail.ToQImage().pixelColor(3, 3), QColor(Qt::red));
    Bytes out;
    EXPECT_FALSE(thumbnail.Save(out));
    EXPECT_TRUE(out.empty());
    const Bytes jpeg = Encoded(source, "JPEG");
    // The same picture as JPEG is refused, because this class decodes TIFF only.
    EXPECT_FALSE(thumbnail.Load(jpeg.data(), jpeg.size())) << "decoded as TIFF only";
}

TEST(FitPictureSize, fitsIntoTheSquareKeepingTheAspectRatio)
{
    struct Case {
        int width, height, fitWidth, fitHeight;
    };
    // Landscape and portrait swap their sides, and a square fills both. A 10000 x 1 strip keeps a
    // height of 1 although 160 / 10000 rounds to 0, and a zero width gives 0 x 0.
    const Case cases[] = {
        {3000, 2000, 160, 106}, {2000, 3000, 106, 160}, {500, 500, 160, 160},
        {96, 64, 160, 106},     {10000, 1, 160, 1},     {0, 10, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        // The outputs start at -1, so a case that leaves them unset shows up.
        int width = -1, height = -1;
        FitPictureSize(c.width, c.height, ImiThumbnailSide, width, height);
        EXPECT_EQ(width, c.fitWidth);
        EXPECT_EQ(height, c.fitHeight);
    }
}
