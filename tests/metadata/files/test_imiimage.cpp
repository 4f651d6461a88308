/*
 * Exercises the image object end to end on fixture files: opening and reading into a metadata
 * block of items keyed by tag id, editing that block, saving into a new file, and checking the
 * result with exiftool and exiv2 run through the shell. Each test copies its fixtures into its own
 * TempFolder, so no test changes another's files, and one CImiServer created for the whole suite
 * supplies the registry that turns tag paths into ids. Besides the plain read, edit and save
 * cycle, the tests cover derived values such as the aperture and the 35mm focal length, and the
 * operations that clear or copy a whole family. They also cover files cut short while open or
 * while being written, and the opening modes that leave the XMP packet out, which refuse a save
 * until everything is cleared.
 */
#include "metadata/files/imiimage.h"

#include "imagetestsupport.h"
#include "metadata/files/imiformfile.h"
#include "metadata/files/imithumbnail.h"
#include "metadata/registry/imiserver.h"
#include "metadata/values/imivardatetime.h"
#include "metadata/values/imivarinteger.h"
#include "metadata/values/imivarrational.h"
#include "metadata/values/imivartext.h"
#include "platform/fileops/imifileops.h"
#include "platform/imaging/imipicture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

using namespace ZAVEzi;
using namespace ZAVEzi::imagetests;

namespace {

constexpr TagId FNumberId = 0x0202829D;
constexpr TagId KeywordsId = 0x03020019;

// Fixture shared by the image tests: a suite-wide server for tag-path lookups and a fresh
// temporary folder for each test.
class ACImiImage : public ::testing::Test {
protected:
    // The server lives for the whole suite because Id() needs its registry in every test; once all
    // tests have run it is deleted and the pointer reset to null.
    static void SetUpTestSuite() { server = new CImiServer(); }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    // Turns a registry path such as "/Exif/Image/Artist" into its tag id; usable only between
    // SetUpTestSuite and TearDownTestSuite, since it dereferences the static server.
    static TagId Id(const char* path) { return server->GetRegistry().FindTagId(path); }

    //! Opens and reads an image, failing the test when either fails.
    CImiAutoRef<CImiImage> OpenAndRead(const std::string& path) { return OpenAndReadImage(path); }

    //! Saves the image into a new file of the folder and returns its path.
    std::string Save(CImiImage& image, const std::string& name = "saved")
    {
        // Uses the extension the image's file I/O reports, so the saved file keeps the kind of its
        // source: "saved" becomes saved.jpg for a JPEG and saved.tif for a TIFF.
        const std::string target = folder.File(name + "." + image.GetFileIo().GetExtension());
        // EXPECT rather than ASSERT: a failed save is reported, but the path is still returned, so
        // the caller's checks run on whatever was written.
        EXPECT_EQ(image.SaveMetadata(target), S_IMI_OK);
        return target;
    }

    // An inline static member, so the pointer needs no definition outside the class.
    static inline CImiServer* server = nullptr;
    // Fixtures are copied into this folder before they are opened, so the files a test edits or
    // cuts short are its own copies.
    TempFolder folder;
};

} // namespace

TEST_F(ACImiImage, readsExactlyTheEightFileItemsOfAJpegWithoutMetadata)
{
    // Copied under an upper-case extension to show that the extension item keeps the name's case
    // ("JPG").
    const std::string path = folder.CopyFixture("plain.jpg", "photo.JPG");
    CImiAutoRef<CImiImage> image = OpenAndRead(path);
    ASSERT_TRUE(image);
    CImiAutoRef<CImiMetadata> block = image->GetMetadata();
    ASSERT_TRUE(block);

    // Order matters: the whole vector is compared, so the block must list the file items in
    // exactly this order.
    const std::vector<TagId> expected { Id("/File/Main/FilePath"), Id("/File/Main/FileName"),
        Id("/File/Main/FileLocation"), Id("/File/Main/FileExtension"), Id("/File/Main/FileSize"),
        Id("/File/Main/DateCreation"), Id("/File/Main/DateLastAccess"), Id("/File/Main/DateLastWrite") };
    std::vector<TagId> ids;
    for (const CImiMetadataItem& item : block->Items()) {
        ids.push_back(item.GetTagId());
        // Every file item is marked modified (1) straight after the read, unlike the EXIF items
        // read from the file, which start at 0.
        EXPECT_EQ(item.GetModified(), 1);
        EXPECT_TRUE(item.HasValue());
    }
    EXPECT_EQ(ids, expected);
    EXPECT_EQ(TextOf(block->GetValue(Id("/File/Main/FilePath"))), path);
    EXPECT_EQ(TextOf(block->GetValue(Id("/File/Main/FileName"))), "photo.JPG");
    // The location is the folder with a trailing slash, so location plus name rebuilds the path.
    EXPECT_EQ(TextOf(block->GetValue(Id("/File/Main/FileLocation"))), folder.Path().string() + "/");
    EXPECT_EQ(TextOf(block->GetValue(Id("/File/Main/FileExtension"))), "JPG");
    EXPECT_EQ(
        TextOf(block->GetValue(Id("/File/Main/FileSize"))), std::to_string(std::filesystem::file_size(path)));
    // The last-write date is held as a system date-time value, not as text.
    const auto* written = ImiCast<CImiVarSysDateTime>(block->GetValue(Id("/File/Main/DateLastWrite")).Get());
    ASSERT_NE(written, nullptr);
    // A JPEG without metadata has no thumbnail.
    EXPECT_FALSE(image->GetThumbnail());
}

TEST_F(ACImiImage, readsExifIptcAndXmpWithTheirIds)
{
    CImiAutoRef<CImiImage> image = OpenAndRead(folder.CopyFixture("exif.jpg"));
    ASSERT_TRUE(image);
    CImiMetadata& block = *image->GetMetadata();

    ImiItemPosition fnumber = block.FindItem(FNumberId);
    ASSERT_TRUE(fnumber);
    // The text of a rational is reduced: the file's 28/10 reads back as "14/5".
    EXPECT_EQ(TextOf(block.GetItemAt(fnumber).GetValue()), "14/5");
    // Read from the file and not edited, so it is not marked modified.
    EXPECT_EQ(block.GetItemAt(fnumber).GetModified(), 0);
    EXPECT_EQ(TextOf(block.GetValue(Id("/Exif/Image/Make"))), "Nikon");
    EXPECT_EQ(TextOf(block.GetValue(Id("/Exif/Gps/LatitudeRef"))), "N");
    EXPECT_TRUE(block.GetValue(MakeTagId(2, 3, 2))); // GPS latitude, read from "GPSInfo"

    // Derived from FNumber 28/10: 2 x log2(2.8) = 2.97, one decimal.
    ImiItemPosition aperture = block.FindItem(Id("/Exif/Photo/Aperture"));
    ASSERT_TRUE(aperture);
    const auto* apex = ImiCast<CImiVarRational>(block.GetItemAt(aperture).GetValue().Get());
    ASSERT_NE(apex, nullptr);
    // The derived value is rounded to one decimal and stored in tenths: 2.97 becomes 30/10.
    EXPECT_EQ(apex->GetAt(0), (CImiURational { 30, 10 }));
    // Shown, but written only with an FNumber being written.
    EXPECT_EQ(block.GetItemAt(aperture).GetModified(), 0);

    // The keywords are three separate items of one id, kept in the file's order.
    EXPECT_EQ(TextsOf(block, KeywordsId), (std::vector<std::string> { "k1", "k2", "k3" }));
    EXPECT_EQ(TextOf(block.GetValue(Id("/Iptc/Application/Caption"))), "Caption by O'Brien");

    const TagId subjectId = CImiImage::MakeXmpTagId(1, "subject");
    // The upper 16 bits of an XMP id hold 0x04 followed by the schema number (1 here), as the
    // MicrosoftPhoto test also shows for schema 16.
    EXPECT_EQ(subjectId, 0x0401000Cu);
    ImiItemPosition subject = block.FindItem(subjectId);
    ASSERT_TRUE(subject);
    // The item keeps the property's name as its text.
    EXPECT_EQ(block.GetItemAt(subject).GetText(), "subject");
    // An XMP bag reads as one item whose text joins its members with "; ".
    EXPECT_EQ(TextOf(block.GetItemAt(subject).GetValue()), "s1; s2");
    // A property of a namespace outside the supported schemas: id 0, kept.
    ImiItemPosition project = block.FindItem(0);
    // Every such property shares id 0, so only the name held in the item's text tells them apart.
    ASSERT_TRUE(project);
    EXPECT_EQ(block.GetItemAt(project).GetText(), "Project");
    EXPECT_EQ(TextOf(block.GetItemAt(project).GetValue()), "Alpha");

    ASSERT_TRUE(image->GetThumbnail());
    EXPECT_TRUE(image->GetThumbnail()->IsA(CImiThumbnailCompressed::classInfo));
    // Reading decodes no pixels: the thumbnail decodes when first asked.
    EXPECT_TRUE(image->GetThumbnail()->IsDecodePending());
    // Asking for the width runs the decode, which clears the pending flag.
    EXPECT_EQ(image->GetThumbnail()->GetWidth(), 32);
    EXPECT_FALSE(image->GetThumbnail()->IsDecodePending());
}

TEST_F(ACImiImage, derivesNoApertureFromAnFNumberOfZeroOverZero)
{
    CImiAutoRef<CImiImage> image = OpenAndRead(folder.CopyFixture("fnumber_zero.jpg"));
    ASSERT_TRUE(image);
    // The FNumber item itself is still read; only the derivation is skipped, since 0/0 has no
    // logarithm.
    EXPECT_TRUE(image->GetMetadata()->FindItem(FNumberId));
    EXPECT_FALSE(image->GetMetadata()->FindItem(Id("/Exif/Photo/Aperture")));
    // And the save writes none.
    const std::vector<Datum> saved = ReadWithExiv2(Save(*image));
    // The saved file is checked as well: no ApertureValue is written when none was derived.
    EXPECT_TRUE(WithKey(saved, "Exif.Photo.ApertureValue").empty());
}

TEST_F(ACImiImage, writesTheDerivedApertureOnlyAsTheFNumberBeingWrittenGivesIt)
{
    // exif.jpg has FNumber 28/10 and no ApertureValue: the read derives 30/10.
    const TagId apertureId = Id("/Exif/Photo/Aperture");
    // An FNumber of tenths/10 as a one-element rational: fNumber(40) is 40/10, that is f/4.
    auto fNumber = [](std::uint32_t tenths) { return CImiVarRef(new CImiVarRational(1, { tenths, 10 })); };
    struct Case {
        const char* name;
        CImiVarRef fnumber;  // the FNumber set (none: deleted)
        CImiVarRef aperture; // an Aperture a caller sets (none: left alone)
        // What exiftool prints for the saved ApertureValue, "" for none.
        const char* exiftoolAperture;
        const char* exiv2Aperture; // "" for none
    };
    // Both tools print the APEX value converted back to an f-number: the derived 2 x log2(4) = 4.0
    // prints as 4.0 and F4, while a caller's 50/10 APEX prints as 2^(5.0/2) = 5.66, that is 5.7.
    const Case cases[] = {
        { "FNumber edited to 4", fNumber(40), {}, "4.0", "F4" },
        { "FNumber edited to 8", fNumber(80), {}, "8.0", "F8" },
        { "FNumber deleted", {}, {}, "", "" },
        { "Aperture set by a caller", fNumber(40), CImiVarRef(new CImiVarRational(1, { 50, 10 })), "5.7",
            "F5.7" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CImiAutoRef<CImiImage> image = OpenAndRead(folder.CopyFixture("exif.jpg"));
        ASSERT_TRUE(image);
        CImiMetadata& block = *image->GetMetadata();
        ASSERT_TRUE(block.GetValue(apertureId));
        // An empty CImiVarRef is how the "FNumber deleted" case removes the value; SetValue still
        // reports one item changed.
        ASSERT_EQ(block.SetValue(FNumberId, c.fnumber), 1);
        if (c.aperture) {
            ASSERT_EQ(block.SetValue(apertureId, c.aperture), 1);
        }
        const std::string saved = Save(*image, c.name);
        // Both tools print nothing at all for an absent tag, so the expectation for "" is an empty
        // string without a newline.
        EXPECT_EQ(RunShell("exiftool -s3 -EXIF:ApertureValue " + Quote(saved)),
            *c.exiftoolAperture ? std::string(c.exiftoolAperture) + "\n" : "");
        EXPECT_EQ(RunShell("exiv2 -q -Pt -K Exif.Photo.ApertureValue " + Quote(saved) + " 2>/dev/null"),
            *c.exiv2Aperture ? std::string(c.exiv2Aperture) + "\n" : "");
    }

    // A file's own ApertureValue follows the FNumber written, unless the
    // caller sets it too; left alone when the FNumber is not written.
    const std::string own = folder.CopyFixture("exif.jpg", "own.jpg");
    // Gives this copy its own ApertureValue of 30/10, so the second loop tests a value read from
    // the file rather than one derived.
    RunShell("exiv2 -q -M'set Exif.Photo.ApertureValue Rational 30/10' mo " + Quote(own));
    struct OwnCase {
        const char* name;
        CImiVarRef fnumber;  // none: not written
        CImiVarRef aperture; // none: left alone
        const char* apertureSaved;
    };
    // The third case edits only the Artist, so no FNumber is written and the file's own 30/10 must
    // come through unchanged.
    const OwnCase ownCases[] = {
        { "FNumber 4", fNumber(40), {}, "40/10" },
        { "FNumber 4 and Aperture 5", fNumber(40), CImiVarRef(new CImiVarRational(1, { 50, 10 })), "50/10" },
        { "Artist only", {}, {}, "30/10" },
    };
    for (const OwnCase& c : ownCases) {
        SCOPED_TRACE(c.name);
        CImiAutoRef<CImiImage> image = OpenAndRead(own);
        ASSERT_TRUE(image);
        CImiMetadata& block = *image->GetMetadata();
        // Every case edits the Artist, so each save has a change to write even when the FNumber is
        // left alone.
        ASSERT_EQ(block.SetValue(Id("/Exif/Image/Artist"), CImiVarRef(new CImiVarAscii("Ann"))), 1);
        if (c.fnumber) {
            ASSERT_EQ(block.SetValue(FNumberId, c.fnumber), 1);
        }
        if (c.aperture) {
            ASSERT_EQ(block.SetValue(apertureId, c.aperture), 1);
        }
        const std::vector<Datum> saved = ReadWithExiv2(Save(*image, std::string("own-") + c.name));
        EXPECT_EQ(ValuesOf(saved, "Exif.Photo.ApertureValue"), std::vector<std::string> { c.apertureSaved });
    }
}

TEST_F(ACImiImage, recognisesTheMicrosoftPhotoSchemaByTheEnginesPrefix)
{
    const std::string path = folder.CopyFixture("plain.jpg");
    // Writes two MicrosoftPhoto properties with exiv2: Rating, which has a registry node, and
    // Unlisted, which has none.
    RunShell("exiv2 -q -M'set Xmp.MicrosoftPhoto.Rating 50' -M'set Xmp.MicrosoftPhoto.Unlisted x' mo "
        + Quote(path));
    // The prefix matches with or without the engine's "_1_" suffix but is case-sensitive: the
    // lower-case spelling gives 0.
    EXPECT_EQ(XmpSchemaFromPrefix("MicrosoftPhoto"), 16);
    EXPECT_EQ(XmpSchemaFromPrefix("MicrosoftPhoto_1_"), 16);
    EXPECT_EQ(XmpSchemaFromPrefix("microsoftphoto"), 0);

    CImiAutoRef<CImiImage> image = OpenAndRead(path);
    ASSERT_TRUE(image);
    CImiMetadata& block = *image->GetMetadata();
    // Looked up by its literal id, with schema 16 in the upper half.
    ImiItemPosition rating = block.FindItem(0x04100008);
    ASSERT_TRUE(rating);
    EXPECT_EQ(TextOf(block.GetItemAt(rating).GetValue()), "50");
    // A property the schema's map lacks: an id of the schema without a node.
    const TagId unlisted = CImiImage::MakeXmpTagId(16, "Unlisted");
    // The schema still shows in the upper 16 bits although the registry has no node for this id.
    EXPECT_EQ(unlisted >> 16, 0x0410u);
    EXPECT_FALSE(CImiServer::FindNode(unlisted));
    ASSERT_TRUE(block.FindItem(unlisted));
    EXPECT_EQ(block.GetItemAt(block.FindItem(unlisted)).GetText(), "Unlisted");
}

TEST_F(ACImiImage, savesAChangedArtistAndLeavesEveryOtherTagAsItWas)
{
    // Offsets move when a file is rewritten; nothing else changes (no
    // derived Aperture, no GPS default is added).
    const std::set<std::string> moving { "Exif.Image.ExifTag", "Exif.Image.GPSTag",
        "Exif.Thumbnail.JPEGInterchangeFormat", "Exif.Image.StripOffsets" };
    // A JPEG, a TIFF and a PNG, so the writer of each kind is checked.
    for (const char* fixture : { "exif.jpg", "tagged.tif", "tagged.png" }) {
        SCOPED_TRACE(fixture);
        const std::string path = folder.CopyFixture(fixture);
        const std::string before = ReadBytes(path);
        CImiAutoRef<CImiImage> image = OpenAndRead(path);
        ASSERT_TRUE(image);
        ASSERT_EQ(image->GetMetadata()->SetValue(
                      Id("/Exif/Image/Artist"), CImiVarRef(new CImiVarAscii("New Artist"))),
            1);
        const std::string saved = Save(*image);

        // The save goes to a new path, and the source's bytes are compared whole against those
        // taken before the read.
        EXPECT_EQ(ReadBytes(path), before); // the source is never touched
        const std::vector<Datum> original = ReadWithExiv2(path);
        const std::vector<Datum> written = ReadWithExiv2(saved);
        EXPECT_EQ(WithKey(written, "Exif.Image.Artist"),
            (std::vector<Datum> { { "Exif.Image.Artist", "Ascii", "11", "New Artist" } }));
        std::vector<Datum> expected, actual;
        for (const Datum& datum : original)
            if (!moving.count(datum.key) && datum.key != "Exif.Image.Artist")
                expected.push_back(datum);
        for (const Datum& datum : written)
            if (!moving.count(datum.key) && datum.key != "Exif.Image.Artist")
                actual.push_back(datum);
        // The whole vectors are compared, so any tag that is added, dropped or reordered fails the
        // test.
        EXPECT_EQ(actual, expected);
    }
}

TEST_F(ACImiImage, addsTheGpsDefaultsOnlyWithGpsValuesBeingWritten)
{
    // exif.jpg has GPS data without a map datum.
    for (const bool gpsWritten : { true, false }) {
        SCOPED_TRACE(gpsWritten ? "GPS latitude set" : "Artist set");
        CImiAutoRef<CImiImage> image = OpenAndRead(folder.CopyFixture("exif.jpg"));
        ASSERT_TRUE(image);
        CImiMetadata& block = *image->GetMetadata();
        if (gpsWritten) {
            // Editing any GPS value makes the save add the GPS defaults.
            ASSERT_EQ(block.SetValue(Id("/Exif/Gps/LatitudeRef"), CImiVarRef(new CImiVarAscii("S"))), 1);
        } else {
            ASSERT_EQ(block.SetValue(Id("/Exif/Image/Artist"), CImiVarRef(new CImiVarAscii("Ann"))), 1);
        }
        const std::vector<Datum> saved = ReadWithExiv2(Save(*image, gpsWritten ? "gps" : "artist"));
        // WGS-84 appears only when a GPS value was written; an Artist edit leaves the file's GPS
        // block as it was.
        EXPECT_EQ(ValuesOf(saved, "Exif.GPSInfo.GPSMapDatum"),
            gpsWritten ? std::vector<std::string> { "WGS-84" } : std::vector<std::string> {});
    }
}

TEST_F(ACImiImage, writesExifTextWithItsTerminatingZeroAndIptcTextWithout)
{
    CImiAutoRef<CImiImage> image = OpenAndRead(folder.CopyFixture("exif.jpg"));
    ASSERT_TRUE(image);
    CImiMetadata& block = *image->GetMetadata();
    block.SetValue(Id("/Exif/Image/Make"), CImiVarRef(new CImiVarAscii("Canon")));
    block.SetValue(Id("/Iptc/Application/Caption"), CImiVarRef(new CImiVarAscii("Hello")));
    const std::vector<Datum> written = ReadWithExiv2(Save(*image));
    // EXIF Ascii counts the terminating zero, so "Canon" has a count of 6; IPTC String counts only
    // the characters, so "Hello" has 5.
    EXPECT_EQ(WithKey(written, "Exif.Image.Make"),
        (std::vector<Datum> { { "Exif.Image.Make", "Ascii", "6", "Canon" } }));
    EXPECT_EQ(WithKey(written, "Iptc.Application2.Caption"),
        (std::vector<Datum> { { "Iptc.Application2.Caption", "String", "5", "Hello" } }));
}

TEST_F(ACImiImage, keepsTheKeywordOrderThroughAChangeOfTheFirst)
{
    CImiAutoRef<CImiImage> image = OpenAndRead(folder.CopyFixture("exif.jpg"));
    ASSERT_TRUE(image);
    // The edit-buffer cycle: copy, reset the flags, change, apply.
    CImiMetadata buffer(*image->GetMetadata());
    buffer.SetModifiedFlags(0);
    // FindItem without a start finds the first keyword item, so "k1" becomes "first" in place.
    buffer.GetItemAt(buffer.FindItem(KeywordsId)).AssignValue(CImiVarAscii("first").Clone().Get());
    image->GetMetadata()->Apply(buffer);
    const std::vector<Datum> written = ReadWithExiv2(Save(*image, "edited"));
    EXPECT_EQ(
        ValuesOf(written, "Iptc.Application2.Keywords"), (std::vector<std::string> { "first", "k2", "k3" }));
    EXPECT_EQ(
        ValuesOf(written, "Iptc.Application2.Caption"), std::vector<std::string> { "Caption by O'Brien" });

    // An imported list replaces the whole list.
    CImiMetadata imported(*image->GetMetadata());
    imported.SetValueList(
        KeywordsId, { CImiVarRef(new CImiVarAscii("a")), CImiVarRef(new CImiVarAscii("b")) });
    image->GetMetadata()->Apply(imported);
    const std::vector<Datum> replaced = ReadWithExiv2(Save(*image, "imported"));
    // The list is replaced, not merged: k1, k2 and k3 are all gone.
    EXPECT_EQ(ValuesOf(replaced, "Iptc.Application2.Keywords"), (std::vector<std::string> { "a", "b" }));
}

TEST_F(ACImiImage, skipsAnIptcValueItCannotWriteAndKeepsTheDatumsOfItsTag)
{
    // An empty text is no value that can be written: as with EXIF, the file's
    // datum stays (a deletion is what removes a tag).
    CImiAutoRef<CImiImage> image = OpenAndRead(folder.CopyFixture("exif.jpg"));
    ASSERT_TRUE(image);
    CImiMetadata& block = *image->GetMetadata();
    // Empty texts for an EXIF tag and an IPTC tag, set directly on the block.
    block.SetValue(Id("/Exif/Image/Artist"), CImiVarRef(new CImiVarAscii("")));
    block.SetValue(Id("/Iptc/Application/Caption"), CImiVarRef(new CImiVarAscii("")));
    CImiMetadata buffer(block);
    buffer.SetModifiedFlags(0);
    // FindItem given a start position finds the next item of that id, so this is the second
    // keyword, k2.
    ImiItemPosition second = buffer.FindItem(KeywordsId, buffer.FindItem(KeywordsId));
    buffer.GetItemAt(second).AssignValue(CImiVarAscii("").Clone().Get());
    block.Apply(buffer);
    const std::vector<Datum> written = ReadWithExiv2(Save(*image));
    // The file's own Artist is kept, because the empty text could not be written.
    EXPECT_EQ(ValuesOf(written, "Exif.Image.Artist"), std::vector<std::string> { "Jane Doe" });
    EXPECT_EQ(
        ValuesOf(written, "Iptc.Application2.Caption"), std::vector<std::string> { "Caption by O'Brien" });
    // All three keywords remain: k2's datum stays as the file had it.
    EXPECT_EQ(
        ValuesOf(written, "Iptc.Application2.Keywords"), (std::vector<std::string> { "k1", "k2", "k3" }));
}

TEST_F(ACImiImage, keepsAFamilyOfWhichTheBlockHoldsNoItem)
{
    CImiAutoRef<CImiImage> image = OpenAndRead(folder.CopyFixture("exif.jpg"));
    ASSERT_TRUE(image);
    CImiAutoRef<CImiMetadata> block;
    // A fresh block that holds one EXIF item and nothing of IPTC or XMP replaces the image's
    // block.
    block.CreateInstance();
    block->SetValue(Id("/Exif/Image/Artist"), CImiVarRef(new CImiVarAscii("Only")));
    image->SetMetadata(block);
    const std::vector<Datum> written = ReadWithExiv2(Save(*image));
    EXPECT_EQ(ValuesOf(written, "Exif.Image.Artist"), std::vector<std::string> { "Only" });
    // The IPTC keywords survive, although the block has no IPTC item at all.
    EXPECT_EQ(
        ValuesOf(written, "Iptc.Application2.Keywords"), (std::vector<std::string> { "k1", "k2", "k3" }));

    // And a block without any EXIF item keeps the file's EXIF.
    block->Clear();
    block->SetValue(Id("/Iptc/Application/Caption"), CImiVarRef(new CImiVarAscii("c")));
    const std::vector<Datum> again = ReadWithExiv2(Save(*image, "again"));
    EXPECT_EQ(ValuesOf(again, "Exif.Image.Make"), std::vector<std::string> { "Nikon" });
    // The thumbnail belongs to the kept EXIF: its length tag is still there, once.
    EXPECT_EQ(WithKey(again, "Exif.Thumbnail.JPEGInterchangeFormatLength").size(), 1u);
}

TEST_F(ACImiImage, clearsExifWithItsThumbnailAndItsItems)
{
    CImiAutoRef<CImiImage> image = OpenAndRead(folder.CopyFixture("exif.jpg"));
    ASSERT_TRUE(image);
    // Drops the EXIF items and the thumbnail together; the IPTC and XMP items stay.
    ASSERT_EQ(image->ClearExif(), S_IMI_OK);
    EXPECT_EQ(image->GetMetadata()->CountItems(TagGroupExif), 0);
    EXPECT_FALSE(image->GetThumbnail());
    const std::string saved = Save(*image);
    const std::vector<Datum> written = ReadWithExiv2(saved);
    EXPECT_FALSE(HasKeyStartingWith(written, "Exif."));
    EXPECT_EQ(
        ValuesOf(written, "Iptc.Application2.Keywords"), (std::vector<std::string> { "k1", "k2", "k3" }));
    EXPECT_EQ(ValuesOf(written, "Xmp.tsx.Project"), std::vector<std::string> { "Alpha" });
    // Counts the lines of exiv2's tag listing that mention Thumbnail; "0\n" is grep -c's output
    // for no match, so no thumbnail tag of any kind remains.
    EXPECT_EQ(RunShell("exiv2 -q -pt " + Quote(saved) + " 2>/dev/null | grep -c Thumbnail"), "0\n");
}

TEST_F(ACImiImage, clearsEveryFamilyAndDropsTheBlock)
{
    CImiAutoRef<CImiImage> image = OpenAndRead(folder.CopyFixture("exif.jpg"));
    ASSERT_TRUE(image);
    // Clearing everything leaves the image with no block at all, not with an empty one.
    ASSERT_EQ(image->ClearAllMetadata(), S_IMI_OK);
    EXPECT_FALSE(image->GetMetadata());
    // Exiv2 finds no datum of any family in the saved file.
    EXPECT_TRUE(ReadWithExiv2(Save(*image)).empty());
}

TEST_F(ACImiImage, writesOrErasesTheThumbnailOnlyWhenACallerChangedIt)
{
    CImiAutoRef<CImiImage> image = OpenAndRead(folder.CopyFixture("exif.jpg"));
    ASSERT_TRUE(image);
    // An empty thumbnail set by a caller counts as a change, so the save erases the file's
    // thumbnail.
    image->SetThumbnail({});
    EXPECT_FALSE(HasKeyStartingWith(ReadWithExiv2(Save(*image, "erased")), "Exif.Thumbnail."));

    CImiAutoRef<CImiImage> plain = OpenAndRead(folder.CopyFixture("plain.jpg"));
    ASSERT_TRUE(plain);
    CImiPicture picture;
    // Decodes the main picture so that a thumbnail can be made from it.
    ASSERT_EQ(plain->DecodePicture(picture), S_IMI_OK);
    CImiAutoRef<CImiThumbnail> thumbnail(new CImiThumbnailCompressed());
    // Resamples to an 8x8 compressed thumbnail; the JPEG had none, so its save must add one.
    ASSERT_TRUE(thumbnail->ResampleFrom(picture, 8, 8));
    plain->SetThumbnail(thumbnail);
    const std::vector<Datum> written = ReadWithExiv2(Save(*plain, "made"));
    EXPECT_EQ(WithKey(written, "Exif.Thumbnail.JPEGInterchangeFormatLength").size(), 1u);
}

TEST_F(ACImiImage, convertsIntoTheExistingTargetFamilyKeepingTheRest)
{
    const std::string source = folder.CopyFixture("exif.jpg");
    // Adds an XMP tiff:Software that the EXIF lacks, so XmpToExif has something new to write and
    // the other copies can be seen to keep it.
    RunShell("exiv2 -q -M'set Xmp.tiff.Software XmpSoft' mo " + Quote(source));
    struct Case {
        const char* name;
        // Pointer to the member function under test, called on a freshly read image in each case.
        ImiResult (CImiImage::*copy)();
        std::vector<std::pair<std::string, std::string>> expected; // key, value
    };
    // Only the first value of each expected key is checked; each list also holds keys that the
    // copy must leave in place.
    const Case cases[] = {
        { "ExifToXmp", &CImiImage::CopyExifToXmp,
            { { "Xmp.tiff.Make", "Nikon" }, { "Xmp.exif.FNumber", "28/10" }, { "Xmp.dc.subject", "s1, s2" },
                { "Xmp.tsx.Project", "Alpha" }, { "Exif.Image.Make", "Nikon" } } },
        { "XmpToExif", &CImiImage::CopyXmpToExif,
            { { "Exif.Image.Software", "XmpSoft" }, { "Exif.Image.Make", "Nikon" },
                { "Exif.Photo.FNumber", "28/10" },
                { "Exif.Thumbnail.JPEGInterchangeFormatLength", "345" } } },
        { "IptcToXmp", &CImiImage::CopyIptcToXmp,
            { { "Xmp.dc.subject", "k1, k2, k3" }, { "Xmp.tsx.Project", "Alpha" },
                { "Xmp.tiff.Software", "XmpSoft" } } },
        { "XmpToIptc", &CImiImage::CopyXmpToIptc,
            { { "Iptc.Application2.Keywords", "s1" }, { "Iptc.Application2.Caption", "Caption by O'Brien" },
                { "Iptc.Application2.DateCreated", "2021-06-15" } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CImiAutoRef<CImiImage> image = OpenAndRead(source);
        ASSERT_TRUE(image);
        ASSERT_EQ(((*image).*c.copy)(), S_IMI_OK);
        const std::vector<Datum> written = ReadWithExiv2(Save(*image, c.name));
        for (const auto& [key, value] : c.expected) {
            const std::vector<std::string> values = ValuesOf(written, key);
            EXPECT_FALSE(values.empty()) << key;
            // Compared only when present, so a missing key is reported once instead of calling
            // front() on an empty vector.
            if (!values.empty()) {
                EXPECT_EQ(values.front(), value) << key;
            }
        }
    }
}

TEST_F(ACImiImage, reportsFormatsTheEngineCannotWrite)
{
    const std::string bmp = folder.File("picture.bmp");
    // ImageMagick makes an 8x8 BMP on the fly.
    RunShell("convert -size 8x8 xc:red " + Quote(bmp));
    // A JPEG copied under a .raf name; it still opens and reads, but it cannot be saved.
    const std::string raf = folder.CopyFixture("exif.jpg", "camera.raf");
    for (const std::string& path : { bmp, raf }) {
        SCOPED_TRACE(path);
        CImiAutoRef<CImiImage> image = OpenAndRead(path);
        ASSERT_TRUE(image);
        // The refusal is its own result, E_IMI_NOT_SUPPORTED, and not a write failure.
        EXPECT_EQ(image->SaveMetadata(folder.File("out")), E_IMI_NOT_SUPPORTED);
    }
}

TEST_F(ACImiImage, reportsFilesThatAreNotImagesOrAreCutShort)
{
    CImiAutoRef<CImiImage> text;
    text.CreateInstance();
    // A text file with a .jpg name fails to open; the server's OpenImage returns a null ref for
    // it, for a missing file and for a folder alike.
    EXPECT_EQ(text->Open(folder.CopyFixture("text.jpg")), E_IMI_OPEN_FAILED);
    EXPECT_FALSE(CImiServer::OpenImage(folder.File("text.jpg")));
    EXPECT_FALSE(CImiServer::OpenImage(folder.File("missing.jpg")));
    EXPECT_FALSE(CImiServer::OpenImage(folder.Path().string()));

    // Cut inside its picture data: the metadata reads, the picture does not.
    CImiAutoRef<CImiImage> cut = OpenAndRead(folder.CopyFixture("truncated.jpg"));
    ASSERT_TRUE(cut);
    EXPECT_EQ(TextsOf(*cut->GetMetadata(), KeywordsId), (std::vector<std::string> { "k1", "k2", "k3" }));

    // Cut inside its metadata.
    const std::string early = folder.File("early.jpg");
    const std::string bytes = ReadBytes(folder.File("truncated.jpg"));
    {
        std::ofstream out(early, std::ios::binary);
        // Only the first 300 bytes are copied into early.jpg.
        out.write(bytes.data(), 300);
    }
    CImiAutoRef<CImiImage> image;
    image.CreateInstance();
    // The open still succeeds; the damage is found only by the read.
    ASSERT_EQ(image->Open(early), S_IMI_OK);
    // The read fails but still leaves a block holding exactly the eight file items, all of them in
    // the File group.
    EXPECT_EQ(image->ReadMetadata(), E_IMI_NO_METADATA);
    EXPECT_EQ(image->GetMetadata()->CountItems(), image->GetMetadata()->CountItems(TagGroupFile));
    EXPECT_EQ(image->GetMetadata()->CountItems(), 8);
    CImiPicture picture;
    // Nor can its picture be decoded.
    EXPECT_EQ(image->DecodePicture(picture), E_IMI_DECODE_FAILED);
}

TEST_F(ACImiImage, failsCleanlyWhenTheFileIsTruncatedWhileMapped)
{
    // Copied with CopyFixtureMapped so that the image works on the file's mapped pages, which the
    // truncation below empties.
    const std::string path = folder.CopyFixtureMapped("exif.jpg");
    CImiAutoRef<CImiImage> image = CImiServer::OpenImage(path);
    ASSERT_TRUE(image);
    // Cut to zero bytes after the open and before the read.
    ASSERT_EQ(::truncate(path.c_str(), 0), 0);
    // Each call after the cut reports its own failure: the read falls back to the file items, the
    // save gives a write failure and ClearExif an open failure.
    EXPECT_EQ(image->ReadMetadata(), E_IMI_NO_METADATA);
    EXPECT_EQ(image->GetMetadata()->CountItems(), image->GetMetadata()->CountItems(TagGroupFile));
    EXPECT_EQ(image->SaveMetadata(folder.File("out.jpg")), E_IMI_WRITE_FAILED);
    EXPECT_EQ(image->ClearExif(), E_IMI_OPEN_FAILED);
}

namespace {

//! File operations whose first write finds the source image cut to nothing by
//! another program, and reads its buffer before writing it (as a buffered
//! writer does).
class TruncateSourceOnFirstWrite : public CImiFileOps {
public:
    // Remembers which file to cut when the first write comes.
    explicit TruncateSourceOnFirstWrite(std::string source) : source_(std::move(source)) {}
    // Truncates the source on the first call only; every later write goes on normally against the
    // cut file.
    ssize_t Write(int fd, const void* data, std::size_t size) override
    {
        if (!truncated_) {
            truncated_ = true;
            // A failed truncate makes the write itself fail with -1.
            if (::truncate(source_.c_str(), 0) != 0)
                return -1;
        }
        // Reads the caller's buffer byte by byte through a volatile pointer, so each byte is
        // really loaded; from the mapped pages of a cut file those loads see zeros.
        const auto* bytes = static_cast<const volatile std::uint8_t*>(data);
        std::vector<std::uint8_t> copy(size);
        for (std::size_t i = 0; i < size; ++i)
            copy[i] = bytes[i];
        // Writes the copy, not the caller's buffer.
        return CImiFileOps::Write(fd, copy.data(), copy.size());
    }

private:
    std::string source_;
    bool truncated_ = false;
};

} // namespace

TEST_F(ACImiImage, failsASaveWhoseSourceIsTruncatedWhileItIsWritten)
{
    // An unchanged TIFF is written back from the mapped pages themselves,
    // which read as zeros once the file is cut short.
    const std::string path = folder.CopyFixtureMapped("tagged.tif");
    CImiAutoRef<CImiImage> image = OpenAndRead(path);
    ASSERT_TRUE(image);
    const std::string target = folder.File("out.tif");
    {
        // The override lasts only for this block, so the truncation happens during this one save.
        TruncateSourceOnFirstWrite truncating(path);
        CImiFileOpsOverride override(truncating);
        // The save must notice that its mapped source changed under it and report a write failure.
        EXPECT_EQ(image->SaveMetadata(target), E_IMI_WRITE_FAILED);
    }
}

TEST_F(ACImiImage, opensWithoutXmpForAReaderOfTheOtherFamilies)
{
    const std::string path = folder.CopyFixture("exif.jpg");
    const std::string before = ReadBytes(path);
    // Opened and read the normal way, as the reference for the item counts.
    CImiAutoRef<CImiImage> whole = OpenAndReadImage(path);
    ASSERT_TRUE(whole);
    ASSERT_GT(whole->GetMetadata()->CountItems(TagGroupXmp), 0);

    CImiAutoRef<CImiImage> image;
    image.CreateInstance();
    // Opens without the XMP packet; every other family reads as before.
    ASSERT_EQ(image->OpenWithoutXmp(path), S_IMI_OK);
    ASSERT_EQ(image->ReadMetadata(), S_IMI_OK);
    EXPECT_EQ(image->GetMetadata()->CountItems(TagGroupXmp), 0);
    for (const TagGroup group : { TagGroupFile, TagGroupExif, TagGroupIptc })
        EXPECT_EQ(image->GetMetadata()->CountItems(group), whole->GetMetadata()->CountItems(group)) << group;
    EXPECT_TRUE(image->GetThumbnail());
    // Its engine data lacks the file's XMP: it is never written anywhere.
    EXPECT_EQ(image->SaveMetadata(folder.File("out.jpg")), E_IMI_WRITE_FAILED);
    // The source is compared after the image is released: neither the open nor the refused save
    // changed it.
    image.Release();
    EXPECT_EQ(ReadBytes(path), before);
}

TEST_F(ACImiImage, opensForClearingWithoutTheXmpAndSavesTheSameBytesOnceAllIsCleared)
{
    // The XMP packet is left out of the engine's bytes; once everything is
    // cleared the save must be the one an image that parsed it writes.
    // plain.jpg has no XMP segment, exif_twice.jpg two EXIF segments.
    for (const char* fixture : { "exif.jpg", "artist_rational.jpg", "exif_twice.jpg", "plain.jpg" }) {
        const std::string path = folder.CopyFixture(fixture);
        const std::string before = ReadBytes(path);
        CImiAutoRef<CImiImage> whole = OpenAndReadImage(path);
        ASSERT_TRUE(whole) << fixture;
        // The reference: a normally opened image with everything cleared, then saved.
        ASSERT_EQ(whole->ClearAllMetadata(), S_IMI_OK);
        const std::string expected = folder.File(std::string("expected-") + fixture);
        ASSERT_EQ(whole->SaveMetadata(expected), S_IMI_OK) << fixture;

        CImiAutoRef<CImiImage> image;
        image.CreateInstance();
        // The same file opened for clearing, so the engine's bytes lack the XMP packet.
        ASSERT_EQ(image->OpenForClearing(path), S_IMI_OK) << fixture;
        ASSERT_EQ(image->ReadMetadata(), S_IMI_OK) << fixture;
        EXPECT_EQ(image->GetMetadata()->CountItems(TagGroupXmp), 0) << fixture;
        // Not cleared yet (or only EXIF): a save would drop the XMP unasked.
        const std::string saved = folder.File(std::string("cleared-") + fixture);
        EXPECT_EQ(image->SaveMetadata(saved), E_IMI_WRITE_FAILED) << fixture;
        ASSERT_EQ(image->ClearExif(), S_IMI_OK);
        // Clearing EXIF alone is still not enough, because IPTC and XMP remain.
        EXPECT_EQ(image->SaveMetadata(saved), E_IMI_WRITE_FAILED) << fixture;
        ASSERT_EQ(image->ClearAllMetadata(), S_IMI_OK);
        ASSERT_EQ(image->SaveMetadata(saved), S_IMI_OK) << fixture;
        // Byte for byte equal to the reference save, for each of the four fixtures.
        EXPECT_TRUE(ReadBytes(saved) == ReadBytes(expected)) << fixture;
        EXPECT_FALSE(HasKeyStartingWith(ReadWithExiv2(saved), "Xmp.")) << fixture;
        image.Release();
        whole.Release();
        EXPECT_TRUE(ReadBytes(path) == before) << fixture;
    }
}

TEST_F(ACImiImage, keepsWhatItReadOfASmallFileCutShortLater)
{
    // A small file is read whole when it is opened: the image works on its
    // own copy, which another program cannot change.
    const std::string path = folder.CopyFixture("exif.jpg");
    CImiAutoRef<CImiImage> image = CImiServer::OpenImage(path);
    ASSERT_TRUE(image);
    // Cut after the open: the read still succeeds, working on the copy taken when the file was
    // opened.
    ASSERT_EQ(::truncate(path.c_str(), 0), 0);
    ASSERT_EQ(image->ReadMetadata(), S_IMI_OK);
    EXPECT_GT(image->GetMetadata()->CountItems(TagGroupExif), 0);
    EXPECT_EQ(image->SaveMetadata(folder.File("out.jpg")), S_IMI_OK);
    // The saved file reads back with as many EXIF items as the image held.
    EXPECT_EQ(OpenAndReadImage(folder.File("out.jpg"))->GetMetadata()->CountItems(TagGroupExif),
        image->GetMetadata()->CountItems(TagGroupExif));
}

// The rule the engine's writer follows for the tags of each kind of file's
// own picture: a TIFF keeps IFD0's when IFD0 holds its main picture, and its
// own colour profile wherever the main picture is; a CR2 keeps IFD0's image
// tags but not the profile; a file with its EXIF in a block beside the
// picture leaves out those only an uncompressed picture has.
TEST_F(ACImiImage, tellsHowItsKindOfFileWritesTheTagsOfItsPicture)
{
    const struct {
        const char* fixture;
        ImiPictureTagsRule rule;
    } cases[] = {
        { "exif.jpg", ImiPictureTagsRule::LeftOut },
        { "tagged.png", ImiPictureTagsRule::LeftOut },
        { "tagged.tif", ImiPictureTagsRule::ImageTagsAndProfileKept },
        { "scan.tif", ImiPictureTagsRule::ImageTagsAndProfileKept },
        { "scan_icc.tif", ImiPictureTagsRule::ImageTagsAndProfileKept },
        { "subifd_main.tif", ImiPictureTagsRule::ProfileKept },
        { "raw.cr2", ImiPictureTagsRule::ImageTagsKept },
    };
    for (const auto& c : cases) {
        CImiAutoRef<CImiImage> image = OpenAndRead(folder.CopyFixture(c.fixture));
        ASSERT_TRUE(image) << c.fixture;
        EXPECT_EQ(image->GetPictureTagsRule(), c.rule) << c.fixture;
    }
    // An image that was never opened has no kind of file, so it answers Written, the rule with no
    // picture tags of its own.
    CImiAutoRef<CImiImage> closed;
    closed.CreateInstance();
    EXPECT_EQ(closed->GetPictureTagsRule(), ImiPictureTagsRule::Written);
}

TEST_F(ACImiImage, setsThe35mmFocalLengthOnlyFromAUsableProduct)
{
    CImiAutoRef<CImiImage> image = OpenAndRead(folder.CopyFixture("exif.jpg"));
    ASSERT_TRUE(image);
    CImiMetadata& block = *image->GetMetadata();
    const TagId focal = Id("/Exif/Photo/FocalLength");
    const TagId equivalent = Id("/Exif/Photo/FocalLengthIn35mmFilm");
    EXPECT_EQ(image->Set35mmFocalLength(1.5), 0); // no focal length yet
    struct Case {
        CImiURational focal;
        double factor;
        int result;
        const char* text;
    };
    // 50 x 1.5 gives 75; 35/2 = 17.5 x 1.5 = 26.25 gives 26; a factor of 0, a focal length of 1/0
    // and 50 x 2000 are all refused and leave no item.
    for (const Case& c :
        { Case { { 50, 1 }, 1.5, 1, "75" }, Case { { 35, 2 }, 1.5, 1, "26" }, Case { { 50, 1 }, 0.0, 0, "" },
            Case { { 1, 0 }, 1.5, 0, "" }, Case { { 50, 1 }, 2000.0, 0, "" } }) {
        // Removed before each case, so a refused case shows as a missing item and not as the
        // previous case's value.
        block.RemoveItemsWithId(equivalent);
        block.SetValue(focal, CImiVarRef(new CImiVarRational(1, c.focal)));
        EXPECT_EQ(image->Set35mmFocalLength(c.factor), c.result) << c.factor;
        if (c.result) {
            EXPECT_EQ(TextOf(block.GetValue(equivalent)), c.text);
            // A value that was set is marked modified, so the save writes it.
            EXPECT_EQ(block.GetItemAt(block.FindItem(equivalent)).GetModified(), 1);
        } else {
            EXPECT_FALSE(block.FindItem(equivalent));
        }
    }
}

TEST_F(ACImiImage, decodesNothingWhenClosed)
{
    CImiAutoRef<CImiImage> image;
    image.CreateInstance();
    CImiPicture picture;
    // A closed image answers every operation with an open failure and leaves the picture invalid.
    EXPECT_EQ(image->DecodePicture(picture), E_IMI_OPEN_FAILED);
    EXPECT_EQ(image->ReadMetadata(), E_IMI_OPEN_FAILED);
    EXPECT_EQ(image->SaveMetadata(folder.File("x.jpg")), E_IMI_OPEN_FAILED);
    EXPECT_FALSE(picture.IsValid());
}
