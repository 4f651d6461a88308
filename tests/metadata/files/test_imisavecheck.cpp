// The check before replacing: a rewrite that would lose keys of the original
// (a maker note the engine cannot write back) is refused, and what the
// operation removed on purpose may go.

#include "imagetestsupport.h"
#include "metadata/files/imiimageengine.h"
#include "metadata/files/imipicturedata.h"
#include "metadata/files/imireplace.h"
#include "metadata/files/imisavecheck.h"
#include "metadata/files/imithumbnail.h"
#include "platform/fileops/imifileops.h"
#include "support/scopedenv.h"
#include "support/tempfolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <iterator>
#include <sstream>

#include <fcntl.h>

using namespace ZAVEzi;
using namespace ZAVEzi::imagetests;

namespace {

class ACImiSaveCheck : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server = new CImiServer(); }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    static TagId Id(const char* path) { return server->GetRegistry().FindTagId(path); }

    //! Sets Artist in the image at path and replaces the file.
    static CImiReplaceOutcome EditArtist(const std::string& path, const char* artist)
    {
        CImiAutoRef<CImiImage> image = OpenAndReadImage(path);
        if (!image)
            return {};
        const CImiAutoRef<CImiMetadata> block = image->GetMetadata();
        // SetValueFromText is expected to return 1 for this single-valued tag; a different count
        // fails the test here, and the edited image is still replaced afterwards.
        EXPECT_EQ(block->SetValueFromText(Id("/Exif/Image/Artist"), artist), 1);
        return ReplaceImage(ReplaceRequestForImage(image, false));
    }

    static inline CImiServer* server = nullptr;
    TempFolder folder;
    // Points XDG_DATA_HOME inside the temporary folder for each test, so a replaced original that
    // goes to the trash lands under data/Trash there. A refusal test can then check that nothing
    // was moved to the trash.
    testsupport::ScopedEnv dataHome { "XDG_DATA_HOME", folder.File("data") };
};

//! Makes the engine's write drop one key, as a faulty maker-note writer does.
detail::EngineWriteHookOverride DroppingKey(const std::string& key)
{
    // The lambda copies key, so the hook stays valid after this function returns. The caller binds
    // the returned override to a local, and it affects the edits made while that local lives.
    // findKey on an absent key returns end(), so a file without the key is left untouched.
    return detail::EngineWriteHookOverride([key](Exiv2::Image& image) {
        auto& exif = image.exifData();
        if (auto it = exif.findKey(Exiv2::ExifKey(key)); it != exif.end())
            exif.erase(it);
    });
}

} // namespace

// No file is involved: FindLostKeys compares only key sets. A key of the original that is missing
// from the saved set is lost, unless the intent names it exactly or it starts with a removed
// prefix.
TEST(ACImiSaveIntent, letsGoOnlyTheKeysAndFamiliesTheOperationRemoved)
{
    CImiSaveIntent intent;
    intent.removedKeys = { "Exif.Image.Artist" };
    intent.removedPrefixes = { "Iptc." };
    const CImiKeySet original = { "Exif.Image.Artist", "Exif.Image.Make", "Exif.Olympus.Quality",
        "Iptc.Application2.Keywords", "Xmp.dc.subject" };
    // Case two shows both kinds of removal at once: Artist matches removedKeys exactly and
    // Keywords falls under the Iptc. prefix, so nothing counts as lost. In case three the same two
    // are allowed, and only Exif.Olympus.Quality is reported.
    const struct {
        const char* what;
        CImiKeySet saved;
        std::vector<std::string> lost;
    } cases[] = {
        { "everything kept, one key added",
            { "Exif.Image.Artist", "Exif.Image.Make", "Exif.Olympus.Quality", "Iptc.Application2.Keywords",
                "Xmp.dc.subject", "Exif.GPSInfo.GPSVersionID" },
            {} },
        { "the deleted key and the cleared family gone",
            { "Exif.Image.Make", "Exif.Olympus.Quality", "Xmp.dc.subject" }, {} },
        { "a maker-note key lost", { "Exif.Image.Make", "Xmp.dc.subject" }, { "Exif.Olympus.Quality" } },
        { "nothing left", {}, { "Exif.Image.Make", "Exif.Olympus.Quality", "Xmp.dc.subject" } },
    };
    // A saved key that the original lacked (GPSVersionID in case one) is never reported, because
    // only keys of the original can be lost.
    for (const auto& c : cases)
        EXPECT_EQ(CImiSaveCheck::FindLostKeys(original, c.saved, intent), c.lost) << c.what;
    // Any Iptc key is allowed to go through the prefix, even one the original never held.
    EXPECT_TRUE(intent.AllowsRemoval("Iptc.Envelope.CharacterSet"));
    // removedKeys matches whole keys only: Exif.Image.Artist does not make the longer
    // Exif.Image.ArtistName removable.
    EXPECT_FALSE(intent.AllowsRemoval("Exif.Image.ArtistName"));
}

TEST_F(ACImiSaveCheck, keepsARealOlympusMakerNoteThroughAnEdit)
{
    const std::string path = folder.CopyFixture("olympus.jpg");
    const std::vector<Datum> before = ReadWithExiv2(path);
    // This guards the premise: without the maker-note key in the fixture, the later comparison
    // would pass trivially.
    ASSERT_EQ(ValuesOf(before, "Exif.Olympus.Quality").size(), 1u);

    const CImiReplaceOutcome outcome = EditArtist(path, "Someone Else");

    EXPECT_EQ(outcome.result, S_IMI_OK) << outcome.message;
    const std::vector<Datum> after = ReadWithExiv2(path);
    EXPECT_EQ(ValuesOf(after, "Exif.Image.Artist"), std::vector<std::string> { "Someone Else" });
    // Both the exact datum list of each maker-note key and its values must be unchanged by an edit
    // that touched only Artist.
    for (const char* key : { "Exif.Olympus.Quality", "Exif.Olympus.Macro" })
        EXPECT_EQ(WithKey(after, key), WithKey(before, key)) << key;
}

TEST_F(ACImiSaveCheck, refusesAWriteThatDropsAMakerNoteKeyAndNamesIt)
{
    const std::string path = folder.CopyFixture("olympus.jpg");
    const std::string original = ReadBytes(path);
    // The hook must outlive EditArtist, which is why it is bound to a local before the edit rather
    // than made inside it.
    const auto hook = DroppingKey("Exif.Olympus.Quality");

    const CImiReplaceOutcome outcome = EditArtist(path, "Someone Else");

    // The failure is reported at the Replace stage, after the engine wrote the temporary file and
    // the check compared it with the original.
    EXPECT_EQ(outcome.result, E_IMI_WRITE_FAILED);
    EXPECT_EQ(outcome.stage, ImiReplaceStage::Replace);
    EXPECT_NE(outcome.reason.find("Exif.Olympus.Quality"), std::string::npos) << outcome.reason;
    // Exif.Olympus.Macro survived the write, so listing it would mean the reason names keys that
    // were not lost.
    EXPECT_EQ(outcome.reason.find("Exif.Olympus.Macro"), std::string::npos) << "only the lost key";
    EXPECT_NE(outcome.message.find(path), std::string::npos) << outcome.message;
    EXPECT_EQ(ReadBytes(path), original) << "the image stays byte-identical";
    // No file starting with IMI may remain in the folder, so the refused temporary file has been
    // removed.
    EXPECT_TRUE(testsupport::NamesStartingWith(folder.Path(), "IMI").empty());
    // A refused replace must not have moved the original to the trash under the scoped data home.
    EXPECT_FALSE(std::filesystem::exists(folder.File("data/Trash/files/olympus.jpg")));
}

TEST_F(ACImiSaveCheck, refusesAWriteThatDropsAnIptcOrXmpKeyToo)
{
    for (const char* key : { "Iptc.Application2.Keywords", "Xmp.dc.subject" }) {
        SCOPED_TRACE(key);
        const std::string path = folder.CopyFixture("exif.jpg");
        const std::string original = ReadBytes(path);
        // The first four characters choose the family: "Iptc.Application2.Keywords" gives "Iptc",
        // while "Xmp.dc.subject" gives "Xmp.", which takes the else branch.
        const std::string family = std::string(key).substr(0, 4);
        // The hook clears the whole family, yet the expected reason must still name the particular
        // key, so the check reports keys, not families.
        const detail::EngineWriteHookOverride hook([&](Exiv2::Image& image) {
            if (family == "Iptc")
                image.iptcData().clear();
            else
                image.xmpData().clear();
        });
        const CImiReplaceOutcome outcome = EditArtist(path, "x");
        EXPECT_EQ(outcome.result, E_IMI_WRITE_FAILED);
        EXPECT_NE(outcome.reason.find(key), std::string::npos) << outcome.reason;
        EXPECT_EQ(ReadBytes(path), original);
    }
}

TEST_F(ACImiSaveCheck, refusesAWriteThatChangesTheXmpPacketByOneKey)
{
    // An edit of EXIF alone writes the XMP packet back as it was, and the
    // check then need not parse it again; a packet that differs is parsed.
    const std::string path = folder.CopyFixture("exif.jpg");
    const std::string original = ReadBytes(path);
    // Erasing one XMP key makes the written packet differ from the original. This forces the parse
    // path described above rather than the unchanged-packet shortcut.
    const detail::EngineWriteHookOverride hook([](Exiv2::Image& image) {
        auto& xmp = image.xmpData();
        if (auto it = xmp.findKey(Exiv2::XmpKey("Xmp.dc.subject")); it != xmp.end())
            xmp.erase(it);
    });
    const CImiReplaceOutcome outcome = EditArtist(path, "x");
    EXPECT_EQ(outcome.result, E_IMI_WRITE_FAILED);
    EXPECT_NE(outcome.reason.find("Xmp.dc.subject"), std::string::npos) << outcome.reason;
    // Xmp.tsx.Project is still in the rewritten packet, so it must not appear among the lost keys.
    EXPECT_EQ(outcome.reason.find("Xmp.tsx.Project"), std::string::npos) << "only the lost key";
    EXPECT_EQ(ReadBytes(path), original);
}

TEST_F(ACImiSaveCheck, keepsTheXmpThroughAnEditThatLeavesItsPacketAsItWas)
{
    const std::string path = folder.CopyFixture("exif.jpg");
    const std::vector<Datum> xmpBefore = FamilyOf(ReadWithExiv2(path), "Xmp.");
    // An empty XMP family would make the equality below hold without proving that anything was
    // kept.
    ASSERT_FALSE(xmpBefore.empty());
    const CImiReplaceOutcome outcome = EditArtist(path, "Someone Else");
    ASSERT_EQ(outcome.result, S_IMI_OK) << outcome.reason;
    EXPECT_EQ(FamilyOf(ReadWithExiv2(path), "Xmp."), xmpBefore);
    EXPECT_EQ(ValuesOf(ReadWithExiv2(path), "Exif.Image.Artist"), std::vector<std::string> { "Someone Else" });
}

TEST_F(ACImiSaveCheck, letsDeletionsClearsAndCopiesRemoveWhatTheyRemove)
{
    const struct {
        const char* what;
        // Each change is something the operation records as a removal, so the check must let
        // goneKey disappear and still report success.
        std::function<void(CImiImage&)> change;
        const char* goneKey;
    } cases[] = {
        { "a deleted item",
            [](CImiImage& image) { image.GetMetadata()->SetValue(Id("/Exif/Image/Artist"), nullptr); },
            "Exif.Image.Artist" },
        { "a cleared EXIF", [](CImiImage& image) { EXPECT_EQ(image.ClearExif(), S_IMI_OK); },
            "Exif.Olympus.Quality" },
        { "everything cleared", [](CImiImage& image) { EXPECT_EQ(image.ClearAllMetadata(), S_IMI_OK); },
            "Exif.Image.Make" },
        { "the thumbnail erased", [](CImiImage& image) { image.SetThumbnail({}); },
            "Exif.Thumbnail.Compression" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Only exif.jpg serves the thumbnail case; the other three use olympus.jpg. The assertion
        // below confirms the chosen fixture actually holds goneKey before the change.
        const std::string fixture
            = std::string(c.goneKey).find("Thumbnail") != std::string::npos ? "exif.jpg" : "olympus.jpg";
        const std::string path = folder.CopyFixture(fixture);
        ASSERT_FALSE(WithKey(ReadWithExiv2(path), c.goneKey).empty());
        CImiAutoRef<CImiImage> image = OpenAndReadImage(path);
        ASSERT_TRUE(image);
        c.change(*image);
        const CImiReplaceOutcome outcome = ReplaceImage(ReplaceRequestForImage(image, false));
        EXPECT_EQ(outcome.result, S_IMI_OK) << outcome.message;
        // Success alone is not enough: the key must truly be gone from the file as exiv2 reads it.
        EXPECT_TRUE(WithKey(ReadWithExiv2(path), c.goneKey).empty());
    }
}

// Every change the operation meant to make is in the saved file: values set
// read back as written, a cleared family is gone, the picture data of a TIFF
// stays the same bytes. Damaged and hostile files end refused, the image
// byte-identical, no temporary file left.

namespace {

//! The bytes the strip table of IFD0 names, read through the table as the
//! exiv2 tool reads it.
std::string StripBytes(const std::string& path)
{
    const auto numbers = [&](const char* key) {
        // The exiv2 tool prints the values of one key separated by whitespace. istream_iterator
        // collects every number until the stream ends, so several strips give several entries.
        std::istringstream in(RunShell("exiv2 -q -Pv -K " + std::string(key) + " " + Quote(path)));
        return std::vector<std::uint64_t>(std::istream_iterator<std::uint64_t>(in), {});
    };
    const std::vector<std::uint64_t> offsets = numbers("Exif.Image.StripOffsets");
    const std::vector<std::uint64_t> counts = numbers("Exif.Image.StripByteCounts");
    // A mismatch is flagged, and the loop still stops at the shorter list so substr never indexes
    // past either vector.
    EXPECT_EQ(offsets.size(), counts.size());
    const std::string file = ReadBytes(path);
    std::string bytes;
    for (std::size_t i = 0; i < offsets.size() && i < counts.size(); ++i)
        bytes += file.substr(offsets[i], counts[i]);
    return bytes;
}

// The fixture inherits the temporary folder, the scoped data home and the shared server, and adds
// helpers for running one change and checking a refusal.
class ADamagedFile : public ACImiSaveCheck {
protected:
    //! Runs the change on the image at path and replaces it.
    static CImiReplaceOutcome Replace(const std::string& path, const std::function<void(CImiImage&)>& change)
    {
        CImiAutoRef<CImiImage> image = OpenAndReadImage(path);
        // An image that cannot be opened yields a default outcome. The caller's result checks then
        // fail instead of the helper crashing.
        if (!image)
            return {};
        change(*image);
        return ReplaceImage(ReplaceRequestForImage(image, false));
    }
    static void SetText(CImiImage& image, const char* path, const std::string& text)
    {
        EXPECT_EQ(image.GetMetadata()->SetValueFromText(Id(path), text), 1) << path;
    }
    //! A refusal: the image byte-identical, no temporary file, the reason
    //! holding the part given.
    void ExpectRefused(const CImiReplaceOutcome& outcome, const std::string& path, const std::string& original,
        const std::string& reasonPart) const
    {
        // ImiFailed accepts any failure code, so each test pins the exact code separately where it
        // matters.
        EXPECT_TRUE(ImiFailed(outcome.result)) << outcome.message;
        EXPECT_NE(outcome.reason.find(reasonPart), std::string::npos) << outcome.reason;
        // The message must name the file that was refused, not only the cause.
        EXPECT_NE(outcome.message.find(path), std::string::npos) << outcome.message;
        EXPECT_TRUE(ReadBytes(path) == original) << "the image stays byte-identical";
        EXPECT_TRUE(testsupport::NamesStartingWith(folder.Path(), "IMI").empty());
    }
};

} // namespace

TEST_F(ADamagedFile, writeThatAltersAValueSetIsRefusedNamingTheKey)
{
    const struct {
        const char* what;
        std::function<void(Exiv2::Image&)> alter;
        const char* key;
    } cases[] = {
        { "EXIF text", [](Exiv2::Image& image) { image.exifData()["Exif.Image.Artist"] = std::string("Other"); },
            "Exif.Image.Artist (reads back as other data)" },
        { "EXIF type",
            [](Exiv2::Image& image) {
                // The datum is first given an undefined-typed value and then filled from text.
                // What reads back has a type other than the ASCII the operation set, even though
                // the key is still present.
                image.exifData()["Exif.Image.Artist"].setValue(Exiv2::Value::create(Exiv2::undefined).get());
                image.exifData()["Exif.Image.Artist"].setValue("65 66");
            },
            "Exif.Image.Artist (reads back as other data)" },
        { "IPTC list", [](Exiv2::Image& image) {
             // A plain loop finds every Keywords datum, because IPTC may hold the key more than
             // once and each copy is overwritten.
             for (auto& datum : image.iptcData())
                 if (datum.key() == "Iptc.Application2.Keywords")
                     datum.setValue("changed");
         },
            "Iptc.Application2.Keywords (reads back as other data)" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = folder.CopyFixture("exif.jpg");
        const std::string original = ReadBytes(path);
        const detail::EngineWriteHookOverride hook(c.alter);
        // Both Artist and Keywords are set in every case, so each hook alters a value the
        // operation itself wrote; that is what the read-back comparison covers.
        const CImiReplaceOutcome outcome = Replace(path, [](CImiImage& image) {
            SetText(image, "/Exif/Image/Artist", "Set Here");
            SetText(image, "/Iptc/Application/Keywords", "new");
        });
        ExpectRefused(outcome, path, original, c.key);
    }
}

TEST_F(ADamagedFile, valuesSetReadBackExactlyAfterASuccessfulReplace)
{
    // A JPEG, a TIFF, a PNG and a JPEG with a maker note each go through the same edit. The long
    // Artist grows its entry, so later data in each format has to move.
    for (const char* fixture : { "exif.jpg", "tagged.tif", "tagged.png", "olympus.jpg" }) {
        SCOPED_TRACE(fixture);
        const std::string path = folder.CopyFixture(fixture);
        const CImiReplaceOutcome outcome = Replace(path, [](CImiImage& image) {
            SetText(image, "/Exif/Image/Artist", "A much longer artist than before, to move things");
            // The rational is given as text and must read back in exactly the same form, not as a
            // reduced or decimal value.
            SetText(image, "/Exif/Photo/FNumber", "56/10");
            SetText(image, "/Iptc/Application/Caption", "A caption");
        });
        EXPECT_EQ(outcome.result, S_IMI_OK) << outcome.message;
        const std::vector<Datum> after = ReadWithExiv2(path);
        EXPECT_EQ(ValuesOf(after, "Exif.Image.Artist"),
            std::vector<std::string> { "A much longer artist than before, to move things" });
        EXPECT_EQ(ValuesOf(after, "Exif.Photo.FNumber"), std::vector<std::string> { "56/10" });
    }
}

TEST_F(ADamagedFile, valueLargerThanTheJpegSegmentIsRefusedBeforeWriting)
{
    const std::string path = folder.CopyFixture("exif.jpg");
    const std::string original = ReadBytes(path);
    const CImiReplaceOutcome outcome = Replace(path, [](CImiImage& image) {
        // A JPEG segment length is a 16-bit field, so at most 65535 bytes fit. A single 70000-byte
        // value cannot fit and is refused at the Save stage, before any file is written.
        SetText(image, "/Exif/Image/Artist", std::string(70000, 'a'));
    });
    EXPECT_EQ(outcome.result, E_IMI_TOO_LARGE);
    EXPECT_EQ(outcome.stage, ImiReplaceStage::Save);
    ExpectRefused(outcome, path, original, "/Exif/Image/Artist: a value of 70000 bytes does not fit");
    // The fixture's earlier Artist value is still there, showing the failed save touched nothing.
    EXPECT_EQ(ValuesOf(ReadWithExiv2(path), "Exif.Image.Artist"), std::vector<std::string> { "Jane Doe" });
}

TEST_F(ADamagedFile, valuesTheEngineDropsForWantOfRoomAreCaughtOnReadBack)
{
    // Each fits on its own; together they overflow the segment, and the
    // engine's writer leaves values out instead of failing.
    const std::string path = folder.CopyFixture("exif.jpg");
    const std::string original = ReadBytes(path);
    const CImiReplaceOutcome outcome = Replace(path, [](CImiImage& image) {
        SetText(image, "/Exif/Image/Software", std::string(40000, 's'));
        SetText(image, "/Exif/Image/Copyright", std::string(40000, 'c'));
    });
    // The reason lists both dropped values, in the order shown, each marked as not written, ahead
    // of any generic failure.
    ExpectRefused(outcome, path, original, "the rewritten file does not hold the values set: Exif.Image.Copyright (not written), Exif.Image.Software (not written)");
}

TEST_F(ADamagedFile, artistWhoseTypeSaysRationalIsRewrittenAsText)
{
    const std::string path = folder.CopyFixture("artist_rational.jpg");
    const CImiReplaceOutcome outcome
        = Replace(path, [](CImiImage& image) { SetText(image, "/Exif/Image/Artist", "Fuzz"); });
    ASSERT_EQ(outcome.result, S_IMI_OK) << outcome.message;
    const std::vector<Datum> after = ReadWithExiv2(path);
    // Each datum holds key, type, count and value. The count of 5 for the four letters of Fuzz
    // includes the terminating NUL of an Exif ASCII value.
    EXPECT_EQ(WithKey(after, "Exif.Image.Artist"), (std::vector<Datum> { { "Exif.Image.Artist", "Ascii", "5", "Fuzz" } }));
    EXPECT_TRUE(testsupport::NamesStartingWith(folder.Path(), "IMI").empty());
}

TEST_F(ADamagedFile, clearThatLeavesASecondExifSegmentIsRefused)
{
    const struct {
        const char* what;
        std::function<void(CImiImage&)> clear;
    } cases[] = {
        { "EXIF", [](CImiImage& image) { EXPECT_EQ(image.ClearExif(), S_IMI_OK); } },
        { "everything", [](CImiImage& image) { EXPECT_EQ(image.ClearAllMetadata(), S_IMI_OK); } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = folder.CopyFixture("exif_twice.jpg");
        const std::string original = ReadBytes(path);
        // Both ClearExif and ClearAllMetadata must be refused when the rewrite still holds EXIF
        // from a second segment of the same file.
        ExpectRefused(Replace(path, c.clear), path, original, "the cleared EXIF is still in the rewritten file");
    }
    // The same clear of a file with one segment goes through.
    const std::string path = folder.CopyFixture("exif.jpg");
    // cases[0] is the ClearExif case, reused to show that the refusal above comes from the second
    // segment and not from the clear itself.
    EXPECT_EQ(Replace(path, cases[0].clear).result, S_IMI_OK);
    EXPECT_FALSE(HasKeyStartingWith(ReadWithExiv2(path), "Exif."));
}

namespace {

//! File operations that cannot open one file for reading (a read error).
class UnreadableFile : public CImiFileOps {
public:
    explicit UnreadableFile(std::string path) : path_(std::move(path)) {}
    int Open(const char* path, int flags, mode_t mode) override
    {
        // O_ACCMODE masks out the access mode, so only a read-only open of that one path fails.
        // Opens for writing and opens of every other path go to the base class.
        if (path_ == path && (flags & O_ACCMODE) == O_RDONLY) {
            // errno is set before returning -1 so the caller can turn the cause into a result and
            // a readable reason.
            errno = EIO;
            return -1;
        }
        return CImiFileOps::Open(path, flags, mode);
    }

private:
    std::string path_;
};

} // namespace

TEST_F(ACImiSaveCheck, seesAnExtendedXmpSegmentLeftByAClearOfTheXmp)
{
    // The engine reads no extended segment of a large packet: the check
    // counts them in the bytes, of a small file and of one too large to be
    // read whole before the engine opens it (bytes after the end of the
    // image make it so). A file it cannot read is refused with the cause.
    // plain.jpg holds no metadata.
    const std::string original = folder.CopyFixture("plain.jpg");
    const std::string jpeg = ReadBytes(original);
    const std::string payload
        = std::string("http://ns.adobe.com/xmp/extension/\0", 35) + std::string(32, 'F') + "rest of a packet";
    // The length field counts itself: the payload is 35 + 32 + 16 = 83 bytes, so length is 85. It
    // is written big-endian as 0x00 and 0x55.
    const std::size_t length = payload.size() + 2;
    const std::string segment
        = std::string { char(0xFF), char(0xE1), char(length >> 8), char(length & 0xFF) } + payload;
    // 9 << 20 is 9437184 zero bytes appended after the image end. This gives the large variant,
    // which the check must scan without reading the file whole.
    for (const std::size_t padding : { std::size_t(0), std::size_t(9) << 20 }) {
        SCOPED_TRACE(padding ? "a large file" : "a small file");
        const std::string after(padding, '\0');
        const std::string withSegment = folder.File("left.jpg");
        // The segment goes right after the first two bytes of the file, the start marker, so it
        // comes before every existing segment.
        const std::string bytes = jpeg.substr(0, 2) + segment + jpeg.substr(2) + after;
        testsupport::WriteFile(withSegment, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
        const std::string without = folder.File("clean.jpg");
        const std::string clean = jpeg + after;
        testsupport::WriteFile(without, std::vector<std::uint8_t>(clean.begin(), clean.end()));

        CImiSaveIntent cleared;
        // NoteCleared with the "Xmp." prefix records that the whole XMP family was removed on
        // purpose. Any XMP segment still present then counts against the check.
        cleared.NoteCleared("Xmp.");
        std::string reason;
        // The arguments are the saved file, the original, what the operation intended, and where
        // the cause is written.
        EXPECT_EQ(CheckSavedImage(withSegment, original, cleared, &reason), E_IMI_WRITE_FAILED);
        EXPECT_EQ(reason, "the cleared XMP is still in the rewritten file: 1 XMP segment(s)");
        EXPECT_EQ(CheckSavedImage(without, original, cleared, &reason), S_IMI_OK) << reason;
        // An operation that leaves the XMP alone keeps what the file holds.
        EXPECT_EQ(CheckSavedImage(withSegment, original, {}, &reason), S_IMI_OK) << reason;

        UnreadableFile unreadable(without);
        // The override routes file operations through unreadable while it lives. The failing read
        // is therefore limited to this part of each loop pass.
        const CImiFileOpsOverride override(unreadable);
        // The errno of the failed open becomes the result, and its system text, Input/output
        // error, ends the reason.
        EXPECT_EQ(CheckSavedImage(without, original, cleared, &reason), ImiResultFromErrno(EIO));
        EXPECT_EQ(reason, "the rewritten file cannot be read: Input/output error");
    }
}

TEST_F(ADamagedFile, tiffEditKeepsThePictureDataAndATiffWithoutByteCountsIsRefused)
{
    const std::string good = folder.CopyFixture("tagged.tif");
    const std::string pixels = StripBytes(good);
    // The fixture's strips hold 2304 bytes in total. An empty result would make the comparison
    // after the edit meaningless.
    ASSERT_EQ(pixels.size(), 2304u);
    const CImiReplaceOutcome edited = Replace(good, [](CImiImage& image) {
        // A 300-byte Artist forces the IFD to grow. The strips must keep their bytes even if their
        // offsets move.
        SetText(image, "/Exif/Image/Artist", std::string(300, 'x'));
    });
    EXPECT_EQ(edited.result, S_IMI_OK) << edited.message;
    EXPECT_EQ(StripBytes(good), pixels);

    const std::string damaged = folder.CopyFixture("strip_counts_as_artist.tif");
    const std::string original = ReadBytes(damaged);
    // The damaged fixture has its byte-count table missing, so the check cannot know which bytes
    // make the picture and must refuse.
    ExpectRefused(Replace(damaged, [](CImiImage& image) { SetText(image, "/Exif/Image/Make", "Fuzz"); }), damaged,
        original, "the strip table of Exif.Image has no StripByteCounts");
}

TEST_F(ADamagedFile, clearOfATiffKeepsItsPicture)
{
    const std::string path = folder.CopyFixture("tagged.tif");
    // In a TIFF the strip tables live in the same directory as EXIF tags. A clear must keep them,
    // or the picture would be lost.
    EXPECT_EQ(Replace(path, [](CImiImage& image) { EXPECT_EQ(image.ClearExif(), S_IMI_OK); }).result, S_IMI_OK);
    const std::vector<Datum> after = ReadWithExiv2(path);
    EXPECT_TRUE(WithKey(after, "Exif.Image.Artist").empty());
    // The strip byte count is still present with the fixture's value of 2304.
    EXPECT_EQ(ValuesOf(after, "Exif.Image.StripByteCounts"), std::vector<std::string> { "2304" });
}

TEST(APictureTable, comparesTheBytesItNamesAndTellsDamage)
{
    const std::vector<std::uint8_t> one { 'x', 'a', 'b', 'c', 'd', 'y' };
    const std::vector<std::uint8_t> two { 'c', 'd', 'z', 'a', 'b' };
    const CImiFileBytes first(one);
    const CImiFileBytes second(two);
    // Every table made here has both lists present and group Image. Only the offsets and counts
    // vary.
    const auto table = [](std::vector<std::uint64_t> offsets, std::vector<std::uint64_t> counts) {
        CImiPictureTable t;
        t.group = "Image";
        t.hasOffsets = t.hasByteCounts = true;
        t.offsets = std::move(offsets);
        t.byteCounts = std::move(counts);
        return t;
    };
    const CImiPictureTable abcd = table({ 1 }, { 4 });
    // The first table names "abcd" at offset 1 of one. The second names "ab" at offset 3, then
    // "cd" at offset 0 of two, so the joined bytes match.
    EXPECT_TRUE(SamePictureData(abcd, first, table({ 3, 0 }, { 2, 2 }), second)) << "the same bytes in two strips";
    // Offsets 3 and 1 give "ab" then "dz", which differ from "abcd".
    EXPECT_FALSE(SamePictureData(abcd, first, table({ 3, 1 }, { 2, 2 }), second));
    // Only "ab" is named, so the shorter data counts as different.
    EXPECT_FALSE(SamePictureData(abcd, first, table({ 3 }, { 2 }), second)) << "fewer bytes";

    CImiPictureTable noCounts = abcd;
    noCounts.hasByteCounts = false;
    noCounts.byteCounts.clear();
    const struct {
        CImiPictureTable table;
        const char* damage;
    } cases[] = {
        { abcd, "" },
        { noCounts, "has no StripByteCounts" },
        { table({ 1, 2 }, { 1 }), "has 2 StripOffsets but 1 StripByteCounts" },
        { table({ 4 }, { 3 }), "names bytes beyond the end of the file" },
        { table({ UINT64_MAX }, { 2 }), "names bytes beyond the end of the file" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(PictureTableDamage(c.table, one.size()), c.damage);
}

TEST_F(ADamagedFile, clearOfAJpegOrPngThatLeavesAPictureDirectoryKeyIsRefused)
{
    // Only a TIFF-based file keeps its picture directories through a clear;
    // in a JPEG or PNG every Exif.Image key is EXIF like any other.
    for (const char* fixture : { "exif.jpg", "tagged.png" }) {
        SCOPED_TRACE(fixture);
        const std::string path = folder.CopyFixture(fixture);
        const std::string original = ReadBytes(path);
        // The hook puts Make back after the clear, imitating a writer that leaves one
        // picture-directory key behind.
        const detail::EngineWriteHookOverride leftBehind(
            [](Exiv2::Image& image) { image.exifData()["Exif.Image.Make"] = std::string("Left Behind"); });
        ExpectRefused(Replace(path, [](CImiImage& image) { EXPECT_EQ(image.ClearExif(), S_IMI_OK); }), path,
            original, "the cleared EXIF is still in the rewritten file: Exif.Image.Make");
    }
}

TEST_F(ADamagedFile, tiffWhosePictureBytesChangeUnderTheSameTablesIsRefused)
{
    const std::string path = folder.CopyFixture("tagged.tif");
    const std::string original = ReadBytes(path);
    // The tool prints the strip offset of the fixture. stoull reads the first number, so a
    // multi-strip file would use its first strip.
    const std::uint64_t strip
        = std::stoull(RunShell("exiv2 -q -Pv -K Exif.Image.StripOffsets " + Quote(path)));
    // This makes sure strip + 10 lies inside the file before the lambda indexes it.
    ASSERT_LT(strip + 10, original.size());
    // The same file with one picture byte changed: every table and key as
    // before, only the bytes a strip table names differ.
    const ImiSaveToFile damagedPicture = [&](const std::string& target) {
        std::string bytes = original;
        // XOR with a nonzero mask always changes the byte, so exactly one picture byte differs
        // while every table stays as it was.
        bytes[strip + 10] = static_cast<char>(bytes[strip + 10] ^ 0x5A);
        testsupport::WriteFile(target, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
        return S_IMI_OK;
    };
    // The saver writes the damaged copy directly instead of going through the engine, so only the
    // check after saving can refuse it.
    ExpectRefused(ReplaceImage({ path, damagedPicture, {}, false }), path, original,
        "the picture data of the strip table of Exif.Image would change in the rewritten file");
}
