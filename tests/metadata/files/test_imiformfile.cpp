#include "metadata/files/imiformfile.h"

#include "metadata/registry/exiv2groups.h"
#include "metadata/registry/imiserver.h"
#include "metadata/registry/tagsregistryserver.h"
#include "metadata/registry/tagsregnode.h"

#include "imagetestsupport.h"
#include "platform/cleanup/imitempcleanup.h"
#include "platform/fileops/imibackgroundremoval.h"
#include "platform/fileops/imifileops.h"
#include "support/eventwait.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>

#include <filesystem>
#include <future>
#include <set>

using namespace ZAVEzi;
using namespace ZAVEzi::imagetests;
namespace fs = std::filesystem;

namespace {

std::vector<std::string> Names(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

void Write(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

} // namespace

TEST(AFormFileWrite, replacesTheTargetAndKeepsItsPermissions)
{
    TempFolder folder;
    const std::string target = folder.File("out.txt");
    ASSERT_EQ(WriteFileReplacing(target, "first"), S_IMI_OK);
    EXPECT_EQ(ReadBytes(target), "first");
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    ASSERT_EQ(WriteFileReplacing(target, "second"), S_IMI_OK);
    EXPECT_EQ(ReadBytes(target), "second");
    EXPECT_EQ(fs::status(target).permissions(), fs::perms(0640));
    EXPECT_EQ(Names(folder.Path()), std::vector<std::string> { "out.txt" });
}

namespace {

//! Counts the name swaps; with refuse set, answers as a file system that
//! cannot swap names.
class SwapCounter : public CImiFileOps {
public:
    int Exchange(const char* from, const char* to) override
    {
        ++swaps;
        if (refuse) {
            errno = EINVAL;
            return -1;
        }
        return CImiFileOps::Exchange(from, to);
    }
    bool refuse = false;
    int swaps = 0;
};

} // namespace

TEST(AFormFileWrite, replacesAnExistingFileBySwappingNamesOrElseByARename)
{
    // A rename over a file makes ext4 write the new file back at once; the
    // exports swap the names instead (the path is never without a file).
    for (const bool refuse : { false, true }) {
        TempFolder folder;
        const std::string target = folder.File("a.jpg.xml");
        ASSERT_EQ(WriteFileReplacing(target, "first"), S_IMI_OK);
        SwapCounter counter;
        counter.refuse = refuse;
        {
            CImiFileOpsOverride override(counter);
            ASSERT_EQ(WriteFileReplacing(target, "second"), S_IMI_OK) << refuse;
        }
        EXPECT_EQ(counter.swaps, 1);
        EXPECT_EQ(ReadBytes(target), "second");
        EXPECT_EQ(Names(folder.Path()), std::vector<std::string> { "a.jpg.xml" }) << "no temporary file left";
    }
}

namespace {

//! Holds every unlink until released (they come from the removal's worker).
class HeldUnlinks : public CImiFileOps {
public:
    int Unlink(const char* path) override
    {
        release.wait();
        return CImiFileOps::Unlink(path);
    }
    std::shared_future<void> release;
};

std::string NumberedName(int i) { return "img" + std::to_string(i) + ".jpg.xml"; }

} // namespace

TEST(AFormFileWrite, handsSwappedOutFilesToABackgroundRemovalThatStaysRegisteredUntilDone)
{
    // More re-exports than the removal lets wait, so the writer also waits
    // for it once; each target holds its new export as soon as the write returns.
    constexpr int Files = 40;
    TempFolder folder;
    for (int i = 0; i < Files; ++i)
        ASSERT_EQ(WriteFileReplacing(folder.File(NumberedName(i)), "first"), S_IMI_OK);
    const int registeredBefore = CountRegisteredTempFiles();
    std::promise<void> release;
    HeldUnlinks held;
    held.release = release.get_future().share();
    {
        CImiFileOpsOverride override(held);
        CImiBackgroundRemoval removal;
        // The writer blocks once the removal is full: it runs on its own thread.
        auto writer = std::async(std::launch::async, [&] {
            for (int i = 0; i < Files; ++i)
                if (WriteFileReplacing(folder.File(NumberedName(i)), "second") != S_IMI_OK)
                    return false;
            return true;
        });
        // Held back: once the second write has made its temporary file, the
        // first previous version still waits under its own temporary name,
        // registered, so a terminating signal would still remove it.
        EXPECT_TRUE(testsupport::PollUntil([&] { return CountRegisteredTempFiles() >= registeredBefore + 2; }, 1));
        EXPECT_EQ(ReadBytes(folder.File(NumberedName(0))), "second");
        release.set_value();
        EXPECT_TRUE(writer.get());
    }
    for (int i = 0; i < Files; ++i)
        EXPECT_EQ(ReadBytes(folder.File(NumberedName(i))), "second") << i;
    EXPECT_EQ(Names(folder.Path()).size(), std::size_t(Files)) << "no previous version left";
    EXPECT_EQ(CountRegisteredTempFiles(), registeredBefore);
}

TEST(AFormFileWrite, writesThroughASymlinkAtTheTargetAndKeepsTheLink)
{
    TempFolder folder;
    const std::string elsewhere = folder.File("elsewhere.txt");
    Write(elsewhere, "previous export");
    const std::string target = folder.File("out.txt");
    fs::create_symlink(elsewhere, target);
    ASSERT_EQ(WriteFileReplacing(target, "export"), S_IMI_OK);
    EXPECT_TRUE(fs::is_symlink(target));
    EXPECT_EQ(ReadBytes(elsewhere), "export");
}

TEST(AFormFileWrite, reportsATargetItCannotWriteAndLeavesNothingBehind)
{
    TempFolder folder;
    EXPECT_EQ(WriteFileReplacing(folder.File("missing/out.txt"), "x"), E_IMI_CANNOT_OPEN);
    EXPECT_EQ(WriteFileReplacing("", "x"), E_IMI_CANNOT_OPEN);
    fs::create_directory(folder.File("folder"));
    Write(folder.File("folder/keep"), "k");
    // A folder is no file to replace: refused before anything is made.
    EXPECT_EQ(WriteFileReplacing(folder.File("folder"), "x"), E_IMI_CANNOT_OPEN);
    EXPECT_EQ(ReadBytes(folder.File("folder/keep")), "k");
    EXPECT_EQ(Names(folder.Path()), std::vector<std::string> { "folder" });
}

TEST(AFormFileRead, readsRegularFilesUpToTheLimitOnly)
{
    TempFolder folder;
    const std::string path = folder.File("in.txt");
    Write(path, std::string(5000, 'a'));
    std::string bytes = "untouched";
    EXPECT_EQ(ReadImportFile(path, bytes), S_IMI_OK);
    EXPECT_EQ(bytes, std::string(5000, 'a'));

    bytes = "untouched";
    EXPECT_EQ(ReadImportFile(path, bytes, 4999), E_IMI_CANNOT_OPEN);
    EXPECT_EQ(ReadImportFile(folder.File("missing"), bytes), E_IMI_CANNOT_OPEN);
    EXPECT_EQ(ReadImportFile(folder.Path().string(), bytes), E_IMI_CANNOT_OPEN);
    const std::string fifo = folder.File("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(ReadImportFile(fifo, bytes), E_IMI_CANNOT_OPEN);
    EXPECT_EQ(ReadImportFile("/dev/zero", bytes), E_IMI_CANNOT_OPEN);
    EXPECT_EQ(bytes, "untouched");
}

TEST(TheFileStructureTags, nameEachRowAsTheRegistryNamesItsTag)
{
    CImiServer server;
    const CTagsRegistryServer& registry = server.GetRegistry();
    for (const CImiStructureTag& row : FileStructureTags()) {
        SCOPED_TRACE(std::string(row.group) + " " + std::string(row.name));
        const int subgroup = SubgroupFromExiv2Group(row.group);
        const auto* node = ImiCast<CTagsRegNodeTag>(registry.FindNodeById({ TagGroupExif, subgroup, row.tag }));
        ASSERT_NE(node, nullptr) << "a row no import can ever name";
        EXPECT_EQ(node->GetName(), row.name);
        EXPECT_TRUE(IsFileStructureTag(MakeTagId(TagGroupExif, subgroup, row.tag)));
    }
}

TEST(ThePictureTagsOfAKindOfFile, nameEachRowAsTheRegistryNamesItsTagAndNoStructureTag)
{
    CImiServer server;
    const CTagsRegistryServer& registry = server.GetRegistry();
    using enum ImiPictureTagsRule;
    for (const ImiPictureTagsRule rule : { ProfileKept, ImageTagsKept, ImageTagsAndProfileKept, LeftOut }) {
        ASSERT_FALSE(PictureTagsOf(rule).empty());
        for (const CImiStructureTag& row : PictureTagsOf(rule)) {
            SCOPED_TRACE(std::string(row.group) + " " + std::string(row.name));
            const int subgroup = SubgroupFromExiv2Group(row.group);
            const auto* node
                = ImiCast<CTagsRegNodeTag>(registry.FindNodeById({ TagGroupExif, subgroup, row.tag }));
            ASSERT_NE(node, nullptr) << "a row no import can ever name";
            EXPECT_EQ(node->GetName(), row.name);
            const TagId id = MakeTagId(TagGroupExif, subgroup, row.tag);
            EXPECT_TRUE(IsOwnPictureTag(id, rule));
            EXPECT_FALSE(IsFileStructureTag(id)) << "passed over for every file already";
        }
    }
    EXPECT_TRUE(PictureTagsOf(Written).empty());
    // What a TIFF whose IFD0 holds its main picture keeps is what a CR2
    // keeps and what any TIFF keeps.
    const auto names = [](ImiPictureTagsRule rule) {
        std::set<std::string_view> names;
        for (const CImiStructureTag& row : PictureTagsOf(rule))
            names.insert(row.name);
        return names;
    };
    std::set<std::string_view> both = names(ImageTagsKept);
    both.merge(names(ProfileKept));
    EXPECT_EQ(names(ImageTagsAndProfileKept), both);
}

// As writing each tag into each kind of file with the engine shows: a
// TIFF's writer puts back the file's own colour profile wherever its main
// picture is, a CR2's writes the profile set.
TEST(ThePictureTagsOfAKindOfFile, areThoseItsWriterTakesFromThePictureOrLeavesOut)
{
    CImiServer server;
    const CTagsRegistryServer& registry = server.GetRegistry();
    using enum ImiPictureTagsRule;
    const struct {
        const char* path;
        bool tiff; // kept by a TIFF whose IFD0 holds the main picture
        bool profile; // by a TIFF whose main picture is elsewhere
        bool cr2; // by a CR2
        bool leftOut; // by a JPEG, PNG ...
        bool written; // by any other kind
    } cases[] = {
        { "/Exif/Image/XResolution", true, false, true, false, false },
        { "/Exif/Image/YCbCrPositioning", true, false, true, false, false },
        { "/Exif/Image/NewSubfileType", true, false, true, false, false },
        { "/Exif/Image/ImageWidth", true, false, true, true, false },
        { "/Exif/Image/Compression", true, false, true, true, false },
        { "/Exif/Image/YCbCrSubSampling", true, false, true, true, false },
        { "/Exif/Image/WhitePoint", true, false, true, false, false },
        { "/Exif/Image/PhotometricInterpretation", true, false, true, true, false },
        { "/Exif/Image/RowsPerStrip", true, false, true, true, false },
        { "/Exif/Image/SamplesPerPixel", true, false, true, true, false },
        { "/Exif/Image/InterColorProfile", true, true, false, false, false },
        { "/Exif/Image/Orientation", false, false, false, false, false },
        { "/Exif/Image/Artist", false, false, false, false, false },
        { "/Exif/Photo/DateTimeOriginal", false, false, false, false, false },
        { "/Exif/Photo/PixelXDimension", false, false, false, false, false },
        // Only a Panasonic raw file holds it, and none is written.
        { "/Exif/PanasonicRawMN/RedBalance", true, true, true, true, true },
        { "/Iptc/Application/Caption", false, false, false, false, false },
    };
    for (const auto& c : cases) {
        const TagId id = registry.FindTagId(c.path);
        ASSERT_TRUE(IsTagId(id)) << c.path;
        EXPECT_EQ(IsOwnPictureTag(id, ImageTagsAndProfileKept), c.tiff) << c.path;
        EXPECT_EQ(IsOwnPictureTag(id, ProfileKept), c.profile) << c.path;
        EXPECT_EQ(IsOwnPictureTag(id, ImageTagsKept), c.cr2) << c.path;
        EXPECT_EQ(IsOwnPictureTag(id, LeftOut), c.leftOut) << c.path;
        EXPECT_EQ(IsOwnPictureTag(id, Written), c.written) << c.path;
    }
}

// The tags that say how a picture is stored and coded, in every directory
// that holds a picture of a TIFF-based file and in the thumbnail's; not the
// resolution, the colorimetry or the profile, nor the same numbers in a
// maker note or the EXIF directory, where they mean other tags.
TEST(TheTagsThatDescribeAPicture, areItsCodingInEveryPictureDirectory)
{
    const struct {
        const char* group;
        std::uint16_t tag;
        bool describes;
    } cases[] = {
        { "Image", 0x0100, true }, // ImageWidth
        { "Image", 0x0116, true }, // RowsPerStrip
        { "Image", 0x0213, true }, // YCbCrPositioning
        { "Image", 0xC61A, true }, // BlackLevel
        { "SubImage1", 0x0102, true }, // BitsPerSample
        { "SubImage2", 0x828E, true }, // CFAPattern
        { "Image2", 0x0103, true }, // Compression
        { "Thumbnail", 0x0106, true }, // PhotometricInterpretation
        { "Image", 0x011A, false }, // XResolution
        { "Image", 0x013E, false }, // WhitePoint
        { "Image", 0x8773, false }, // InterColorProfile
        { "Image", 0x0111, false }, // StripOffsets: structure
        { "Image", 0x013B, false }, // Artist
        { "Photo", 0x0100, false },
        { "Canon", 0x0102, false },
        { "Nikon3", 0x0103, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(DescribesPicture(c.group, c.tag), c.describes) << c.group << " " << c.tag;

    CImiServer server;
    const CTagsRegistryServer& registry = server.GetRegistry();
    for (const auto& [path, describes] :
        { std::pair { "/Exif/Image/ImageLength", true }, std::pair { "/Exif/Image/SamplesPerPixel", true },
            std::pair { "/Exif/Image/ResolutionUnit", false },
            std::pair { "/Exif/Photo/PixelXDimension", false },
            std::pair { "/Iptc/Application/Caption", false } }) {
        const TagId id = registry.FindTagId(path);
        ASSERT_TRUE(IsTagId(id)) << path;
        EXPECT_EQ(DescribesPicture(id), describes) << path;
    }
}

TEST(TheFileStructureTags, holdTheOffsetsAndPointersOfEveryMakerNoteAndRawFile)
{
    CImiServer server;
    const CTagsRegistryServer& registry = server.GetRegistry();
    const struct {
        const char* path;
        bool structure;
    } cases[] = {
        { "/Exif/OlympusMN/ThumbnailOffset", true },
        { "/Exif/OlympusMN/ThumbnailLength", true },
        { "/Exif/OlympusMN/RawInfo", true },
        { "/Exif/OlympusMN/Equipment", true },
        { "/Exif/MinoltaMN/ThumbnailOffset", true },
        { "/Exif/PanasonicRawMN/RawDataOffset", true },
        { "/Exif/PanasonicRawMN/StripOffsets", true },
        { "/Exif/Image/StripOffsets", true },
        { "/Exif/Image/Artist", false },
        { "/Exif/OlympusMN/Quality", false },
        { "/Exif/PanasonicRawMN/RedBalance", false },
    };
    for (const auto& c : cases) {
        const TagId id = registry.FindTagId(c.path);
        ASSERT_TRUE(IsTagId(id)) << c.path;
        EXPECT_EQ(IsFileStructureTag(id), c.structure) << c.path;
    }
}
