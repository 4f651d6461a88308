/*
 * Tests CEflList, a list of maker, model and focal-length factor entries. The tests cover lookup,
 * XML save and load, behaviour on unreadable or damaged files, the helpers that move a damaged
 * list aside and then refuse to overwrite it, the list's path and applying the list to an opened
 * image. Some tests call the xmllint and exiv2 command-line tools and stop early when they are
 * missing. File operations can be replaced through CImiFileOpsOverride, which the damaged-file
 * test uses to make linking fail.
 */
#include "editing/efllist.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "metadata/files/imiimage.h"
#include "metadata/files/imimetadata.h"
#include "metadata/registry/imiserver.h"
#include "metadata/registry/tagsregistryserver.h"
#include "platform/fileops/imifileops.h"
#include "support/scopedenv.h"
#include "support/tempfolder.h"

using namespace ZAVEzi;
using testsupport::ScopedEnv;
using testsupport::TempFolder;

namespace {

std::string TextOfFile(const std::string& path)
{
    const auto bytes = testsupport::ReadFile(path);
    return std::string(bytes.begin(), bytes.end());
}

void WriteText(const std::string& path, const std::string& text)
{
    testsupport::WriteFile(path, std::vector<std::uint8_t>(text.begin(), text.end()));
}

//! Runs a command line; fails the test loudly when the tool is missing.
int RunCommand(const std::string& command)
{
    // Output is discarded; the std::system status is 0 when the command succeeded.
    return std::system((command + " >/dev/null 2>&1").c_str());
}

void RequireTool(const char* tool)
{
    // command -v succeeds only when the tool can be found on PATH.
    ASSERT_EQ(RunCommand(std::string("command -v ") + tool), 0) << tool << " is needed by this test";
}

} // namespace

TEST(ACEflList, findsOnlyTheFirstItemEqualWithCase)
{
    // Add does not merge duplicates: the repeated pair sits at 0 and 1 and the appended item at 2.
    // Find returns the first index whose maker and model match exactly, so case or a trailing
    // space gives -1.
    CEflList list;
    list.Add("Canon", "Canon EOS", 1.6);
    list.Add("Canon", "Canon EOS", 1.3);
    list.Append(EflItem{"Nikon", "D70", 1.5});
    EXPECT_EQ(list.Find("Canon", "Canon EOS"), 0);
    EXPECT_EQ(list.Find("CANON", "Canon EOS"), -1);
    EXPECT_EQ(list.Find("Canon", "Canon EOS "), -1);
    EXPECT_EQ(list.Find("Nikon", "D70"), 2);

    CEflList copy;
    copy.Add("old", "item", 2);
    list.currentMaker = "Nikon";
    list.currentModel = "D70";
    // CopyFrom replaces the old item and also copies the current maker and model.
    copy.CopyFrom(list);
    EXPECT_EQ(copy.items, list.items);
    EXPECT_EQ(copy.currentModel, "D70");
}

TEST(ACEflList, roundTripsAsValidUtf8WithSixDecimals)
{
    RequireTool("xmllint");
    TempFolder folder;
    const std::string path = folder / "efl.xml";
    CEflList list;
    // The maker contains a byte that is not valid UTF-8 and the second maker a control byte. After
    // saving and loading, each comes back as the UTF-8 sequence the test checks.
    list.Add("Fabrikant \xD6sterreich", "Model <1> & \"2\"", 1.6); // Latin-1 maker
    list.Add("Ctrl\x01Maker", "M", 0);
    ASSERT_EQ(list.Save(path), S_IMI_OK);

    const std::string text = TextOfFile(path);
    EXPECT_NE(text.find("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"), std::string::npos);
    // Factors are written with six decimals: 1.6 becomes "1.600000".
    EXPECT_NE(text.find("<factor>1.600000</factor>"), std::string::npos);
    EXPECT_NE(text.find("Fabrikant \xC3\x96sterreich"), std::string::npos);
    // xmllint accepting the file shows that the <, & and quotes in the model were escaped.
    EXPECT_EQ(RunCommand("xmllint --noout '" + path + "'"), 0) << text;

    CEflList read;
    ASSERT_EQ(read.Load(path), S_IMI_OK);
    ASSERT_EQ(read.items.size(), 2u);
    EXPECT_EQ(read.items[0].maker, "Fabrikant \xC3\x96sterreich");
    EXPECT_EQ(read.items[0].model, "Model <1> & \"2\"");
    EXPECT_DOUBLE_EQ(read.items[0].factor, 1.6);
    EXPECT_EQ(read.items[1].maker, "Ctrl\xEF\xBF\xBDMaker");
}

TEST(ACEflList, readsItemsAsTheFileGivesThem)
{
    TempFolder folder;
    const std::string path = folder / "efl.xml";
    // Load rules traced by the expected list. Unknown elements are skipped. Any element holding
    // maker and model becomes an item, and a later maker replaces an earlier one (M2). Items with
    // a missing or empty model are dropped. A factor that is not a number gives 0, "2.5x" reads as
    // 2.5, and " +1.25" reads as 1.25.
    WriteText(path,
        "<?xml version=\"1.0\"?>\n<cameras><note>skipped</note>"
        "<eflitem><maker>A</maker><model>B</model><factor>1.6</factor></eflitem>"
        "<other><model>N</model><maker>M</maker><maker>M2</maker><unknown/></other>"
        "<eflitem><maker>NoModel</maker><factor>2</factor></eflitem>"
        "<eflitem><maker>E</maker><model></model></eflitem>"
        "<eflitem><maker>F</maker><model>G</model><factor>abc</factor></eflitem>"
        "<eflitem><maker>A</maker><model>B</model><factor>2.5x</factor></eflitem>"
        "<eflitem><maker>P</maker><model>Q</model><factor> +1.25</factor></eflitem>"
        "</cameras>");
    CEflList list;
    ASSERT_EQ(list.Load(path), S_IMI_OK);
    const std::vector<EflItem> expected{{"A", "B", 1.6}, {"M2", "N", 0}, {"F", "G", 0}, {"A", "B", 2.5}, {"P", "Q", 1.25}};
    EXPECT_EQ(list.items, expected);
    // The duplicate A/B items are both kept, and Find returns the first.
    EXPECT_EQ(list.Find("A", "B"), 0);
}

TEST(ACEflList, keepsItsItemsWhenAFileCannotBeRead)
{
    TempFolder folder;
    CEflList list;
    list.Add("Keep", "Me", 1.5);
    const std::vector<EflItem> before = list.items;

    // A truncated file gives E_IMI_BAD_FORMAT. A missing file, a directory and a FIFO give
    // E_IMI_CANNOT_OPEN. In every case the items stay as they were.
    WriteText(folder / "broken.xml", "<efls><eflitem><maker>x");
    EXPECT_EQ(list.Load(folder / "broken.xml"), E_IMI_BAD_FORMAT);
    EXPECT_EQ(list.Load(folder / "missing.xml"), E_IMI_CANNOT_OPEN);
    std::filesystem::create_directory(folder / "folder.xml");
    EXPECT_EQ(list.Load(folder / "folder.xml"), E_IMI_CANNOT_OPEN);
    ASSERT_EQ(::mkfifo((folder / "fifo.xml").c_str(), 0600), 0);
    EXPECT_EQ(list.Load(folder / "fifo.xml"), E_IMI_CANNOT_OPEN);
    // The unreadable-file case runs only when not root, since root can read a file whose mode is
    // 0.
    if (::geteuid() != 0) {
        WriteText(folder / "locked.xml", "<efls/>");
        ::chmod((folder / "locked.xml").c_str(), 0);
        EXPECT_NE(list.Load(folder / "locked.xml"), S_IMI_OK);
    }
    EXPECT_EQ(list.items, before);
}

namespace {

//! The list files that exist but cannot be read whole.
std::vector<std::pair<const char*, std::string>> DamagedListFiles()
{
    // Each damaged file starts with one valid item, so an empty list afterwards shows that nothing
    // partial was kept.
    const std::string item = "<eflitem><maker>Canon</maker><model>EOS</model><factor>1.6</factor></eflitem>";
    std::string deep;
    // 150 unclosed nested elements.
    for (int i = 0; i < 150; ++i)
        deep += "<a>";
    // Well-formed, only too large.
    const std::string big = "<efls>" + item + std::string(EflFileLimit, ' ') + "</efls>";
    return {
        {"cut short", "<efls>" + item + "<eflitem><maker>Ni"},
        {"a NUL byte", "<efls>" + item + "</efls>" + std::string(1, '\0') + "<eflitem>"},
        {"nested too deep", "<efls>" + item + deep},
        {"too big", big},
        {"empty", ""},
    };
}

// A file-ops override whose Link always fails with EPERM, so a damaged list cannot be moved aside.
class RefusedLink : public CImiFileOps {
public:
    int Link(const char*, const char*) override
    {
        errno = EPERM;
        return -1;
    }
};

} // namespace

TEST(TheMainWindowsEflList, keepsAFileItCannotReadWholeAsideAndTellsWhy)
{
    for (const auto& [kind, content] : DamagedListFiles()) {
        SCOPED_TRACE(kind);
        TempFolder folder;
        const std::string path = folder / "efl.xml";
        WriteText(path, content);
        // path.bad already exists, so the damaged file must go to path.bad.1 and leave the older
        // one untouched.
        WriteText(path + ".bad", "an older damaged list");
        CEflList list;
        const std::string told = LoadEflListKeepingDamaged(list, path);
        EXPECT_NE(told.find("The 35 mm equivalent list " + path + " cannot be read whole: it "), std::string::npos)
            << told;
        EXPECT_NE(told.find("It was kept as " + path + ".bad.1"), std::string::npos) << told;
        EXPECT_TRUE(list.items.empty());
        // The damaged file has been moved away from path, and its bytes now sit in path.bad.1.
        EXPECT_FALSE(std::filesystem::exists(path));
        EXPECT_EQ(TextOfFile(path + ".bad.1"), content);
        EXPECT_EQ(TextOfFile(path + ".bad"), "an older damaged list");

        list.Add("Nikon", "D70", 1.5);
        // Once the damaged file is moved aside, saving works and a later load reports nothing.
        EXPECT_EQ(SaveEflListUnlessDamaged(list, path), S_IMI_OK);
        EXPECT_EQ(LoadEflListKeepingDamaged(list, path), "");
        EXPECT_EQ(list.items.size(), 1u);
    }
}

TEST(TheMainWindowsEflList, leavesADamagedFileThatCannotBeMovedAndNeverWritesIt)
{
    TempFolder folder;
    const std::string path = folder / "efl.xml";
    const std::string content = DamagedListFiles().front().second;
    WriteText(path, content);
    CEflList list;
    {
        RefusedLink refused;
        CImiFileOpsOverride use(refused);
        const std::string told = LoadEflListKeepingDamaged(list, path);
        // With linking refused, the file stays where it is and the message says it will not be
        // written.
        EXPECT_NE(told.find("It is left as it is and will not be written."), std::string::npos) << told;
    }
    list.Add("Nikon", "D70", 1.5);
    // A damaged list that could not be moved is never overwritten: saving fails with
    // E_IMI_WRITE_FAILED and the bytes stay the same.
    EXPECT_EQ(SaveEflListUnlessDamaged(list, path), E_IMI_WRITE_FAILED);
    EXPECT_EQ(TextOfFile(path), content);
    EXPECT_EQ(LoadEflListKeepingDamaged(list, folder / "missing.xml"), "") << "a missing list is no damage";
}

TEST(ACEflList, reportsASaveThatFailsAndKeepsTheOldFile)
{
    TempFolder folder;
    CEflList list;
    list.Add("A", "B", 1);
    // Saving into a missing folder, or onto a directory, fails. The directory survives, and no
    // file whose name starts with IMI is left in the folder.
    EXPECT_NE(list.Save(folder / "missing/efl.xml"), S_IMI_OK);
    std::filesystem::create_directory(folder / "taken");
    EXPECT_NE(list.Save(folder / "taken"), S_IMI_OK);
    EXPECT_TRUE(std::filesystem::is_directory(folder / "taken"));
    EXPECT_EQ(testsupport::NamesStartingWith(folder.Path(), "IMI"), std::vector<std::string>{});
}

TEST(TheEflListPath, liesInTheUserConfigurationFolder)
{
    ScopedEnv config("XDG_CONFIG_HOME", "/cfg");
    EXPECT_EQ(EflListPath(), "/cfg/Fernwick/Tagsmith/efl.xml");
    // A relative XDG_CONFIG_HOME is ignored, and the path falls back to HOME plus .config.
    ScopedEnv relative("XDG_CONFIG_HOME", "cfg");
    ScopedEnv home("HOME", "/home/ann");
    EXPECT_EQ(EflListPath(), "/home/ann/.config/Fernwick/Tagsmith/efl.xml");
}

TEST(OpeningAnImage, addsAnUnknownCameraOnceAndAppliesAKnownFactor)
{
    RequireTool("exiv2");
    CImiServer server;
    TempFolder folder;
    const std::string path = folder / "photo.jpg";
    std::filesystem::copy_file(testsupport::Fixture("exif.jpg"), path);
    // Gives a copy of the fixture a focal length of 50.
    ASSERT_EQ(RunCommand("exiv2 -M'set Exif.Photo.FocalLength Rational 50/1' '" + path + "'"), 0);

    auto open = [&] {
        CImiAutoRef<CImiImage> image = CImiServer::OpenImage(path);
        EXPECT_TRUE(image.IsValid());
        EXPECT_EQ(image->ReadMetadata(), S_IMI_OK);
        return image;
    };
    CEflList list;
    // The first opening adds the unknown camera with factor 0 and makes it current; the second
    // finds it and adds nothing.
    ApplyEflListToImage(list, *open());
    ApplyEflListToImage(list, *open());
    EXPECT_EQ(list.items, (std::vector<EflItem>{{"Nikon", "D70", 0}}));
    EXPECT_EQ(list.currentMaker, "Nikon");

    list.items[0].factor = 1.5;
    CImiAutoRef<CImiImage> image = open();
    // With factor 1.5 the 35 mm focal length is written as 50 × 1.5 = 75.
    ApplyEflListToImage(list, *image);
    const TagId id35 = server.GetRegistry().FindTagId("/Exif/Photo/FocalLengthIn35mmFilm");
    const CImiVarRef value = image->GetMetadata()->GetValue(id35);
    ASSERT_TRUE(value.IsValid());
    std::string text;
    ASSERT_TRUE(value->ToText(text));
    EXPECT_EQ(text, "75");
}
