// The check before replacing: a rewrite that would lose keys of the original
// (a maker note the engine cannot write back) is refused, and what the
// operation removed on purpose may go.

#include "imagetestsupport.h"
#include "metadata/files/imiimageengine.h"
#include "metadata/files/imireplace.h"
#include "metadata/files/imisavecheck.h"
#include "metadata/files/imithumbnail.h"
#include "support/scopedenv.h"
#include "support/tempfolder.h"

#include <gtest/gtest.h>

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
        EXPECT_EQ(block->SetValueFromText(Id("/Exif/Image/Artist"), artist), 1);
        return ReplaceImage(ReplaceRequestForImage(image, false));
    }

    static inline CImiServer* server = nullptr;
    TempFolder folder;
    testsupport::ScopedEnv dataHome { "XDG_DATA_HOME", folder.File("data") };
};

//! Makes the engine's write drop one key, as a faulty maker-note writer does.
detail::EngineWriteHookOverride DroppingKey(const std::string& key)
{
    return detail::EngineWriteHookOverride([key](Exiv2::Image& image) {
        auto& exif = image.exifData();
        if (auto it = exif.findKey(Exiv2::ExifKey(key)); it != exif.end())
            exif.erase(it);
    });
}

} // namespace

TEST(ACImiSaveIntent, letsGoOnlyTheKeysAndFamiliesTheOperationRemoved)
{
    CImiSaveIntent intent;
    intent.removedKeys = { "Exif.Image.Artist" };
    intent.removedPrefixes = { "Iptc." };
    const CImiKeySet original = { "Exif.Image.Artist", "Exif.Image.Make", "Exif.Olympus.Quality",
        "Iptc.Application2.Keywords", "Xmp.dc.subject" };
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
    for (const auto& c : cases)
        EXPECT_EQ(CImiSaveCheck::FindLostKeys(original, c.saved, intent), c.lost) << c.what;
    EXPECT_TRUE(intent.AllowsRemoval("Iptc.Envelope.CharacterSet"));
    EXPECT_FALSE(intent.AllowsRemoval("Exif.Image.ArtistName"));
}

TEST_F(ACImiSaveCheck, keepsARealOlympusMakerNoteThroughAnEdit)
{
    const std::string path = folder.CopyFixture("olympus.jpg");
    const std::vector<Datum> before = ReadWithExiv2(path);
    ASSERT_EQ(ValuesOf(before, "Exif.Olympus.Quality").size(), 1u);

    const CImiReplaceOutcome outcome = EditArtist(path, "Someone Else");

    EXPECT_EQ(outcome.result, S_IMI_OK) << outcome.message;
    const std::vector<Datum> after = ReadWithExiv2(path);
    EXPECT_EQ(ValuesOf(after, "Exif.Image.Artist"), std::vector<std::string> { "Someone Else" });
    for (const char* key : { "Exif.Olympus.Quality", "Exif.Olympus.Macro" })
        EXPECT_EQ(WithKey(after, key), WithKey(before, key)) << key;
}

TEST_F(ACImiSaveCheck, refusesAWriteThatDropsAMakerNoteKeyAndNamesIt)
{
    const std::string path = folder.CopyFixture("olympus.jpg");
    const std::string original = ReadBytes(path);
    const auto hook = DroppingKey("Exif.Olympus.Quality");

    const CImiReplaceOutcome outcome = EditArtist(path, "Someone Else");

    EXPECT_EQ(outcome.result, E_IMI_WRITE_FAILED);
    EXPECT_EQ(outcome.stage, ImiReplaceStage::Replace);
    EXPECT_NE(outcome.reason.find("Exif.Olympus.Quality"), std::string::npos) << outcome.reason;
    EXPECT_EQ(outcome.reason.find("Exif.Olympus.Macro"), std::string::npos) << "only the lost key";
    EXPECT_NE(outcome.message.find(path), std::string::npos) << outcome.message;
    EXPECT_EQ(ReadBytes(path), original) << "the image stays byte-identical";
    EXPECT_TRUE(testsupport::NamesStartingWith(folder.Path(), "IMI").empty());
    EXPECT_FALSE(std::filesystem::exists(folder.File("data/Trash/files/olympus.jpg")));
}

TEST_F(ACImiSaveCheck, refusesAWriteThatDropsAnIptcOrXmpKeyToo)
{
    for (const char* key : { "Iptc.Application2.Keywords", "Xmp.dc.subject" }) {
        SCOPED_TRACE(key);
        const std::string path = folder.CopyFixture("exif.jpg");
        const std::string original = ReadBytes(path);
        const std::string family = std::string(key).substr(0, 4);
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

TEST_F(ACImiSaveCheck, letsDeletionsClearsAndCopiesRemoveWhatTheyRemove)
{
    const struct {
        const char* what;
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
        const std::string fixture
            = std::string(c.goneKey).find("Thumbnail") != std::string::npos ? "exif.jpg" : "olympus.jpg";
        const std::string path = folder.CopyFixture(fixture);
        ASSERT_FALSE(WithKey(ReadWithExiv2(path), c.goneKey).empty());
        CImiAutoRef<CImiImage> image = OpenAndReadImage(path);
        ASSERT_TRUE(image);
        c.change(*image);
        const CImiReplaceOutcome outcome = ReplaceImage(ReplaceRequestForImage(image, false));
        EXPECT_EQ(outcome.result, S_IMI_OK) << outcome.message;
        EXPECT_TRUE(WithKey(ReadWithExiv2(path), c.goneKey).empty());
    }
}
