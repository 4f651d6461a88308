// Text beyond ASCII in IPTC datasets and in the EXIF user comment, written so
// that other programs (exiftool, exiv2) read it back as it was typed.

#include "formtestsupport.h"
#include "metadata/values/imivartext.h"

#include <exiv2/exiv2.hpp>

using namespace ZAVEzi;
using namespace ZAVEzi::formtests;

namespace {

const std::string Greeting = "Gr\xC3\xBC\xC3\x9F" "e aus Z\xC3\xBCrich";
const std::string Cafe = "Caf\xC3\xA9";
const std::string Jose = "Jos\xC3\xA9";
const std::string Utf8Marker = "\x1B%G";

//! exiftool's value of one tag, e.g. "IPTC:By-line" (its default reading:
//! IPTC text without a character set is Latin-1).
std::string ExiftoolValue(const std::string& path, const std::string& tag)
{
    std::string value = RunShell("exiftool -s3 -" + tag + " " + Quote(path));
    if (!value.empty() && value.back() == '\n')
        value.pop_back();
    return value;
}

//! exiv2's interpreted value of one key.
std::string Exiv2Value(const std::string& path, const std::string& key)
{
    std::string value = RunShell("exiv2 -q -Pt -K " + key + " " + Quote(path) + " 2>/dev/null");
    if (!value.empty() && value.back() == '\n')
        value.pop_back();
    return value;
}

//! The raw bytes of one IPTC dataset as stored (none when missing).
std::string StoredIptc(const std::string& path, const std::string& key)
{
    auto image = Exiv2::ImageFactory::open(path);
    image->readMetadata();
    const auto it = image->iptcData().findKey(Exiv2::IptcKey(key));
    return it == image->iptcData().end() ? "<none>" : it->toString();
}

class ForeignText : public FormTest {
protected:
    //! A JPEG whose IPTC By-line holds "José" as a Latin-1 byte, without a
    //! coded character set (as older programs wrote it), beside an ASCII
    //! caption and an XMP description beyond ASCII.
    std::string MakeLatin1Image(const std::string& name)
    {
        const std::string path = folder.CopyFixture("plain.jpg", name);
        auto image = Exiv2::ImageFactory::open(path);
        image->readMetadata();
        image->iptcData()["Iptc.Application2.Byline"] = std::string("Jos\xE9");
        image->iptcData()["Iptc.Application2.Caption"] = std::string("Plain caption");
        image->xmpData()["Xmp.dc.description"] = Cafe;
        image->writeMetadata();
        return path;
    }
};

} // namespace

TEST_F(ForeignText, readsAnIptcRecordWithoutCharacterSetAsLatin1)
{
    const std::string path = MakeLatin1Image("latin1.jpg");
    ASSERT_EQ(ExiftoolValue(path, "IPTC:By-line"), Jose); // the fixture is what it claims
    CImiAutoRef<CImiImage> image = OpenAndRead(path);
    EXPECT_EQ(TextOf(image->GetMetadata()->GetValue(Id("/Iptc/Application/Byline"))), Jose);
}

TEST_F(ForeignText, writesIptcTextBeyondAsciiAsUtf8ThatOtherProgramsRead)
{
    struct Case {
        const char* name;
        bool latin1Record;
        const char* captionTag;
        std::string caption;
        std::string byline; // set unless empty
    };
    const Case cases[] = {
        { "record of ASCII text", false, "Caption", Greeting, Cafe },
        { "Latin-1 record, another tag set", true, "Caption", Greeting, "" },
        { "Latin-1 record, its own tag set", true, "Caption", Cafe, Greeting },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = c.latin1Record ? MakeLatin1Image(std::string(c.name) + ".jpg")
                                                : folder.CopyFixture("exif.jpg", std::string(c.name) + ".jpg");
        CImiAutoRef<CImiImage> image = OpenAndRead(path);
        CImiMetadata& block = *image->GetMetadata();
        ASSERT_EQ(block.SetValue(Id("/Iptc/Application/Caption"), CImiVarRef(new CImiVarAscii(c.caption))), 1);
        if (!c.byline.empty()) {
            ASSERT_EQ(block.SetValue(Id("/Iptc/Application/Byline"), CImiVarRef(new CImiVarAscii(c.byline))), 1);
        }
        SaveInPlace(image);

        const std::string byline = !c.byline.empty() ? c.byline : Jose;
        EXPECT_EQ(StoredIptc(path, "Iptc.Envelope.CharacterSet"), Utf8Marker);
        EXPECT_EQ(ExiftoolValue(path, "IPTC:Caption-Abstract"), c.caption);
        EXPECT_EQ(ExiftoolValue(path, "IPTC:By-line"), byline);
        EXPECT_EQ(Exiv2Value(path, "Iptc.Application2.Caption"), c.caption);
        EXPECT_EQ(Exiv2Value(path, "Iptc.Application2.Byline"), byline);
        CImiAutoRef<CImiImage> reread = OpenAndRead(path);
        EXPECT_EQ(TextOf(reread->GetMetadata()->GetValue(Id("/Iptc/Application/Byline"))), byline);
    }
}

TEST_F(ForeignText, leavesALatin1RecordAsItIsWhenOnlyAsciiIsWritten)
{
    const std::string path = MakeLatin1Image("latin1.jpg");
    CImiAutoRef<CImiImage> image = OpenAndRead(path);
    ASSERT_EQ(image->GetMetadata()->SetValue(
                  Id("/Iptc/Application/Caption"), CImiVarRef(new CImiVarAscii("Still ASCII"))),
        1);
    SaveInPlace(image);
    EXPECT_EQ(StoredIptc(path, "Iptc.Envelope.CharacterSet"), "<none>");
    EXPECT_EQ(StoredIptc(path, "Iptc.Application2.Byline"), "Jos\xE9");
    EXPECT_EQ(ExiftoolValue(path, "IPTC:By-line"), Jose);
}

TEST_F(ForeignText, carriesALatin1RecordIntoUtf8BeforeACopyFromXmp)
{
    const std::string path = MakeLatin1Image("latin1.jpg");
    CImiAutoRef<CImiImage> image = OpenAndRead(path);
    ASSERT_EQ(image->CopyXmpToIptc(), S_IMI_OK);
    image->SetMetadata({}); // as the batch copy saves: the engine's data alone
    SaveInPlace(image);
    EXPECT_EQ(StoredIptc(path, "Iptc.Envelope.CharacterSet"), Utf8Marker);
    EXPECT_EQ(ExiftoolValue(path, "IPTC:Caption-Abstract"), Cafe);
    EXPECT_EQ(ExiftoolValue(path, "IPTC:By-line"), Jose);
}

TEST_F(ForeignText, writesAUserCommentBeyondAsciiAsUnicodeInTheFilesByteOrder)
{
    struct Case {
        const char* fixture;
        std::string comment;
        const char* code; // as exiv2 names it
    };
    const Case cases[] = {
        { "exif.jpg", Greeting, "Unicode" },                   // little-endian file
        { "usercomment-unicode-mm.jpg", Cafe, "Unicode" },     // big-endian file
        { "exif.jpg", "Plain words", "Ascii" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture + (" " + c.comment));
        const std::string path = folder.CopyFixture(c.fixture, "comment.jpg");
        CImiAutoRef<CImiImage> image = OpenAndRead(path);
        ASSERT_EQ(image->GetMetadata()->SetValue(
                      Id("/Exif/Photo/UserComment"), CImiVarRef(new CImiVarExifComment(c.comment))),
            1);
        SaveInPlace(image);
        EXPECT_EQ(ExiftoolValue(path, "EXIF:UserComment"), c.comment);
        EXPECT_EQ(Exiv2Value(path, "Exif.Photo.UserComment"), "charset=" + std::string(c.code) + " " + c.comment);
        CImiAutoRef<CImiImage> reread = OpenAndRead(path);
        EXPECT_EQ(TextOf(reread->GetMetadata()->GetValue(Id("/Exif/Photo/UserComment"))), c.comment);
    }
}

TEST_F(ForeignText, writesTheUserCommentACopyFromXmpMakes)
{
    // The engine's conversion encodes the comment itself: this guards it.
    for (const char* fixture : { "exif.jpg", "usercomment-unicode-mm.jpg" }) {
        SCOPED_TRACE(fixture);
        const std::string path = folder.CopyFixture(fixture, "copied.jpg");
        RunShell("exiftool -q -overwrite_original '-XMP-exif:UserComment=" + Greeting + "' " + Quote(path));
        CImiAutoRef<CImiImage> image = OpenAndRead(path);
        ASSERT_EQ(image->CopyXmpToExif(), S_IMI_OK);
        image->SetMetadata({}); // as the batch copy saves: the engine's data alone
        SaveInPlace(image);
        EXPECT_EQ(ExiftoolValue(path, "EXIF:UserComment"), Greeting);
        EXPECT_EQ(Exiv2Value(path, "Exif.Photo.UserComment"), "charset=Unicode " + Greeting);
    }
}
