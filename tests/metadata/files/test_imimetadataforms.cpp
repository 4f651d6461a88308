// Round trips of an image's metadata through the XML and CSV forms: export,
// import into another image, save, and read both images with the exiv2 tool.

#include "formtestsupport.h"
#include "metadata/values/imivartext.h"
#include "tests/metadata/files/odbctestsupport.h"

#include <functional>
#include <set>

using namespace ZAVEzi;
using namespace ZAVEzi::formtests;

namespace {

const std::string TrickyCaption = "O'Brien said \"hi\", then left.\nSecond line";
const std::string NonAsciiHeadline = "Caf\xC3\xA9 in Z\xC3\xBCrich \xE2\x80\x93 na\xC3\xAFve";

//! The printed data that an import carries: no offsets, no thumbnail.
std::vector<std::string> CarriedData(const std::string& path)
{
    const std::set<std::string> offsets { "Exif.Image.ExifTag", "Exif.Image.GPSTag" };
    std::vector<std::string> carried;
    for (const std::string& datum : PrintedData(path)) {
        const std::string key = datum.substr(0, datum.find(' '));
        if (!offsets.count(key) && key.rfind("Exif.Thumbnail.", 0) != 0)
            carried.push_back(datum);
    }
    return carried;
}

//! The numbers of a raw rational value "48/1 51/1 2998/100" (of the first
//! value only).
std::vector<double> RationalsOf(const std::vector<std::string>& values)
{
    std::vector<double> numbers;
    std::istringstream in(values.empty() ? std::string() : values.front());
    double numerator = 0, denominator = 0;
    char slash = 0;
    while (in >> numerator >> slash >> denominator)
        numbers.push_back(numerator / denominator);
    return numbers;
}

class AMetadataForm : public FormTest {
protected:
    //! A copy of exif.jpg with a caption holding quotes, a comma and a line
    //! break, and a headline beyond ASCII, saved through the engine.
    std::string MakeSource()
    {
        const std::string path = folder.CopyFixture("exif.jpg", "source.jpg");
        CImiAutoRef<CImiImage> image = OpenAndRead(path);
        CImiMetadata& block = *image->GetMetadata();
        EXPECT_EQ(
            block.SetValue(Id("/Iptc/Application/Caption"), CImiVarRef(new CImiVarAscii(TrickyCaption))), 1);
        EXPECT_EQ(
            block.SetValue(Id("/Iptc/Application/Headline"), CImiVarRef(new CImiVarAscii(NonAsciiHeadline))),
            1);
        SaveInPlace(image);
        return path;
    }
};

} // namespace

TEST_F(AMetadataForm, carriesEveryExifAndIptcValueIntoAnImageWithoutMetadata)
{
    const std::string source = MakeSource();
    const std::vector<std::string> expected = CarriedData(source);
    ASSERT_FALSE(expected.empty());
    const std::vector<Datum> sourceData = ReadWithExiv2(source);
    ASSERT_EQ(
        ValuesOf(sourceData, "Iptc.Application2.Keywords"), (std::vector<std::string> { "k1", "k2", "k3" }));

    struct Form {
        const char* name;
        ImiResult (CImiImage::*exportTo)(const std::string&);
        ImiResult (CImiImage::*importFrom)(const std::string&);
    };
    for (const Form& form : { Form { "xml", &CImiImage::ExportXml, &CImiImage::ImportXml },
             Form { "txt", &CImiImage::ExportCsv, &CImiImage::ImportCsv } }) {
        SCOPED_TRACE(form.name);
        const std::string exported = folder.File(std::string("source.jpg.") + form.name);
        {
            CImiAutoRef<CImiImage> image = OpenAndRead(source);
            ASSERT_EQ(((*image).*form.exportTo)(exported), S_IMI_OK);
        }
        const std::string target
            = folder.CopyFixture("plain.jpg", std::string("target-") + form.name + ".jpg");
        CImiAutoRef<CImiImage> image = OpenAndRead(target);
        ASSERT_EQ(((*image).*form.importFrom)(exported), S_IMI_OK);
        SaveInPlace(image);

        // The form carries the Aperture the source shows (derived from its
        // FNumber, which the file does not hold), and the GPS values written
        // take the map datum default: both are new in the target.
        const std::set<std::string> added { "Exif.Photo.ApertureValue", "Exif.GPSInfo.GPSMapDatum" };
        std::vector<std::string> carried = CarriedData(target);
        std::erase_if(carried, [&](const std::string& datum) { return added.count(datum.substr(0, datum.find(' '))); });
        EXPECT_EQ(carried, expected);
        const std::vector<Datum> written = ReadWithExiv2(target);
        // The form holds the aperture as its edit text gives it (3/1).
        EXPECT_EQ(ValuesOf(written, "Exif.Photo.ApertureValue"), std::vector<std::string> { "3/1" });
        EXPECT_EQ(ValuesOf(written, "Exif.GPSInfo.GPSMapDatum"), std::vector<std::string> { "WGS-84" });
        EXPECT_EQ(
            ValuesOf(written, "Iptc.Application2.Keywords"), (std::vector<std::string> { "k1", "k2", "k3" }));
        EXPECT_EQ(
            ValuesOf(written, "Iptc.Application2.Headline"), std::vector<std::string> { NonAsciiHeadline });
        EXPECT_EQ(
            ValuesOf(written, "Iptc.Application2.DateCreated"), std::vector<std::string> { "2021-06-15" });
        EXPECT_EQ(ValuesOf(written, "Iptc.Application2.TimeCreated"),
            std::vector<std::string> { "12:34:56+02:00" });
        // The coordinate is carried as its value (seconds may come back as
        // 29980/1000 for 2998/100).
        EXPECT_EQ(RationalsOf(ValuesOf(written, "Exif.GPSInfo.GPSLatitude")),
            (std::vector<double> { 48.0, 51.0, 29.98 }));
        CImiAutoRef<CImiImage> reread = OpenAndRead(target);
        EXPECT_EQ(TextOf(reread->GetMetadata()->GetValue(Id("/Iptc/Application/Caption"))), TrickyCaption);
    }
}

TEST_F(AMetadataForm, importsNoThumbnailDirectoryWithoutTheThumbnail)
{
    odbctest::ConfigureOdbc();
    using Transfer = std::function<ImiResult(CImiImage&, const std::string&)>;
    struct Form {
        const char* extension;
        Transfer exportTo;
        Transfer importFrom;
    };
    const Form forms[] = {
        { "xml", &CImiImage::ExportXml, &CImiImage::ImportXml },
        { "txt", &CImiImage::ExportCsv, &CImiImage::ImportCsv },
        { "xls", [](CImiImage& image, const std::string& path) { return image.ExportExcel(path, false); },
            &CImiImage::ImportExcel },
    };
    // exif.jpg has a JPEG thumbnail: its export names the thumbnail's
    // directory (compression, resolution). The thumbnail's keys of the exiv2
    // tool, without its offset, which moves.
    auto thumbnailData = [](const std::string& path) {
        std::vector<Datum> data;
        for (const Datum& datum : ReadWithExiv2(path))
            if (datum.key.rfind("Exif.Thumbnail.", 0) == 0 && datum.key != "Exif.Thumbnail.JPEGInterchangeFormat")
                data.push_back(datum);
        return data;
    };
    const std::string source = folder.CopyFixture("exif.jpg", "source.jpg");
    const std::vector<Datum> sourceThumbnail = thumbnailData(source);
    ASSERT_FALSE(sourceThumbnail.empty());
    for (const Form& form : forms) {
        SCOPED_TRACE(form.extension);
        const std::string exported = folder.File(std::string("source.") + form.extension);
        {
            CImiAutoRef<CImiImage> image = OpenAndRead(source);
            ASSERT_EQ(form.exportTo(*image, exported), S_IMI_OK);
        }
        if (std::string(form.extension) != "xls") { // (the workbook holds its texts as UTF-16)
            ASSERT_NE(ReadBytes(exported).find("/Exif/Thumbnail/Compression"), std::string::npos);
        }

        // Into a file without thumbnail: no thumbnail directory either.
        const std::string plain = folder.CopyFixture("plain.jpg", std::string("plain-") + form.extension + ".jpg");
        CImiAutoRef<CImiImage> image = OpenAndRead(plain);
        ASSERT_EQ(form.importFrom(*image, exported), S_IMI_OK);
        SaveInPlace(image);
        EXPECT_EQ(ValuesOf(ReadWithExiv2(plain), "Exif.Image.Make"), std::vector<std::string> { "Nikon" });
        EXPECT_FALSE(HasKeyStartingWith(ReadWithExiv2(plain), "Exif.Thumbnail."));

        // Back into the file it came from: the thumbnail stays as it was.
        const std::string same = folder.CopyFixture("exif.jpg", std::string("same-") + form.extension + ".jpg");
        image = OpenAndRead(same);
        ASSERT_EQ(form.importFrom(*image, exported), S_IMI_OK);
        SaveInPlace(image);
        EXPECT_EQ(thumbnailData(same), sourceThumbnail);
    }
}
