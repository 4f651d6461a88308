/*
 * Tests for CImiPicture: decoding JPEG, TIFF and PNG bytes with a given or detected format and
 * without a QApplication, falling back to an embedded preview when the main picture cannot be
 * decoded, and encoding to JPEG. A failed Decode leaves the picture from the previous successful
 * one in place.
 */
#include "platform/imaging/imipicture.h"

#include "support/tempfolder.h"

#include <gtest/gtest.h>

#include <QImage>

using namespace ZAVEzi;
using Bytes = std::vector<std::uint8_t>;

namespace {

//! exif.jpg with its main picture marked as lossless JPEG, which the picture
//! decoder cannot read; its EXIF thumbnail stays readable.
Bytes UndecodableWithPreview()
{
    Bytes bytes = testsupport::ReadFile(testsupport::Fixture("exif.jpg"));
    // Scans backwards for the last FF C0 frame marker and turns it into C3 (lossless). Scanning
    // from the end finds the main picture's frame rather than the thumbnail's, since the EXIF
    // segment comes earlier in the file.
    for (std::size_t at = bytes.size() - 1; at > 0; --at) {
        if (bytes[at - 1] == 0xFF && bytes[at] == 0xC0) {
            bytes[at] = 0xC3;
            break;
        }
    }
    return bytes;
}

} // namespace

TEST(ACImiPicture, decodesWithoutAnApplicationObject)
{
    const Bytes jpeg = testsupport::ReadFile(testsupport::Fixture("exif.jpg"));
    const Bytes tiff = testsupport::ReadFile(testsupport::Fixture("tagged.tif"));
    const Bytes png = testsupport::ReadFile(testsupport::Fixture("tagged.png"));
    CImiPicture picture;
    ASSERT_TRUE(picture.Decode(jpeg.data(), jpeg.size(), ImiPictureFormat::Jpeg));
    EXPECT_EQ(picture.GetWidth(), 96);
    EXPECT_EQ(picture.GetHeight(), 64);
    ASSERT_TRUE(picture.Decode(tiff.data(), tiff.size(), ImiPictureFormat::Tiff));
    EXPECT_EQ(picture.GetWidth(), 24);
    ASSERT_TRUE(picture.Decode(png.data(), png.size(), ImiPictureFormat::Detect));
    EXPECT_EQ(picture.GetHeight(), 16);
    EXPECT_FALSE(picture.Decode(png.data(), png.size(), ImiPictureFormat::Jpeg));
    EXPECT_EQ(picture.GetHeight(), 16) << "a failed decode keeps the picture";
}

TEST(ACImiPicture, fallsBackToTheLargestEmbeddedPreview)
{
    const Bytes bytes = UndecodableWithPreview();
    CImiPicture picture;
    // With the format forced to Jpeg there is no fallback; only Detect falls back to the 32×21
    // EXIF thumbnail.
    EXPECT_FALSE(picture.Decode(bytes.data(), bytes.size(), ImiPictureFormat::Jpeg));
    ASSERT_TRUE(picture.Decode(bytes.data(), bytes.size(), ImiPictureFormat::Detect));
    EXPECT_EQ(picture.GetWidth(), 32) << "the EXIF thumbnail";
    EXPECT_EQ(picture.GetHeight(), 21);

    const Bytes text = testsupport::ReadFile(testsupport::Fixture("text.jpg"));
    EXPECT_FALSE(picture.Decode(text.data(), text.size(), ImiPictureFormat::Detect));
}

TEST(ACImiPicture, encodesAPictureWithTransparencyAsJpeg)
{
    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    CImiPicture picture;
    // A fully transparent ARGB image still encodes, even though JPEG stores no alpha, and it
    // decodes back at 8 pixels wide.
    picture.SetQImage(image);
    Bytes jpeg;
    ASSERT_TRUE(picture.EncodeJpeg(80, jpeg));
    CImiPicture decoded;
    EXPECT_TRUE(decoded.Decode(jpeg.data(), jpeg.size(), ImiPictureFormat::Jpeg));
    EXPECT_EQ(decoded.GetWidth(), 8);
}
