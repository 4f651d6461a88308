/*
 * Checks LoadSettings and SaveSettings against a per-user settings store kept inside a temporary
 * folder. Loading falls back to defaults for a missing store, another version or values of the
 * wrong size or type, keeping only the plain-text cwd. Saving writes every value in the current
 * layout. The 35 mm equivalent list lives in its own file and is kept whatever the version.
 * Damaged files are reported, left in place or set aside. The ASettingsStore fixture's members are
 * built in declaration order, so both XDG redirections are in place before the CImiServer is made.
 */
#include "desktop/settingspersistence.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "editing/efllist.h"
#include "metadata/registry/imiserver.h"
#include "metadata/registry/tagsregistryserver.h"
#include "platform/registry/imiregistrykey.h"
#include "support/scopedenv.h"
#include "support/tempfolder.h"

using namespace ZAVEzi;
using testsupport::ScopedEnv;
using testsupport::TempFolder;

namespace {

//! A user profile of its own: configuration and data folders in a temporary folder.
class ASettingsStore : public ::testing::Test {
protected:
    // Create, not Open, so the key exists even in an empty store; EXPECT is used because a gtest
    // ASSERT cannot appear in a function that returns a value.
    CImiRegistryKey Key()
    {
        auto key = CImiRegistryKey::Create(ImiRegistryRoot::CurrentUser, TagsmithKeyPath);
        EXPECT_TRUE(key);
        return *key;
    }
    // LoadSettings also fills the fixture's efl, so calling Loaded reloads the 35 mm list as a
    // side effect.
    SettingsBundle Loaded()
    {
        SettingsBundle records;
        LoadSettings(records, efl, server.GetRegistry());
        return records;
    }
    std::vector<ColumnInfo> Defaults() { return DefaultColumns(server.GetRegistry()); }

    TempFolder home;
    ScopedEnv config{"XDG_CONFIG_HOME", (home.Path() / "config").string()};
    ScopedEnv data{"XDG_DATA_HOME", (home.Path() / "data").string()};
    CImiServer server;
    CEflList efl;
};

// Every field is set away from its default, so a save-and-load round trip that compares equal
// exercises the whole bundle.
SettingsBundle SampleRecords()
{
    SettingsBundle records;
    records.columns = {{0x02010110u, 80}, {0x01010001u, -1}};
    records.settings.MoveToRecycleBin = 0;
    records.settings.LastCategory = 3;
    records.categoryStates = {{0x0201u, 1}};
    records.exportTemplate = {{0x02010110u, 0x03020005u}, "my template", 1};
    // 5000 characters, so the folder value must be stored and read back at full length.
    records.currentFolder = std::string(5000, 'p'); // longer than any fixed buffer
    records.fileListSort = {0x02010110u, 1};
    return records;
}

} // namespace

TEST_F(ASettingsStore, givesTheDefaultsForEachStoredForm)
{
    // The expected result when nothing usable is stored: the registry's default columns and
    // default values in every other field.
    const SettingsBundle defaults{Defaults(), Settings{}, {}, ExportTemplate{}, "", FileListSort{}};
    ASSERT_EQ(defaults.columns.size(), 5u);
    EXPECT_NE(defaults.columns[0].tagId, 0u);
    EXPECT_EQ(defaults.columns[4].width, 100);

    struct Case {
        const char* name;
        std::function<void(CImiRegistryKey&)> store;
        std::function<void(SettingsBundle&)> expect; // changes to the defaults
    };
    const std::vector<std::uint8_t> settings32(32, 0);
    const std::vector<Case> cases{
        {"no key", nullptr, [](SettingsBundle&) {}},
        {"other version",
            [](CImiRegistryKey& k) {
                // The version differs from the one written back on save, so every record falls
                // back to its default; only the plain-text cwd survives.
                k.SetDword("ver", 1026);
                k.SetString("cwd", "/pictures");
            },
            [](SettingsBundle& r) { r.currentFolder = "/pictures"; }},
        {"only the folder StartUpFolder stored", [](CImiRegistryKey& k) { k.SetString("cwd", "/pictures"); },
            [](SettingsBundle& r) { r.currentFolder = "/pictures"; }},
        {"Set1 of 32 bytes",
            [&](CImiRegistryKey& k) {
                // The version matches, but Set1 has 32 bytes, which is not a size the loader
                // takes, so the settings stay at their defaults.
                k.SetDword("ver", 1027);
                k.SetBinary("Set1", settings32);
                k.SetString("cwd", "/pictures");
            },
            [](SettingsBundle& r) { r.currentFolder = "/pictures"; }},
        {"Set0 of 0 bytes",
            [](CImiRegistryKey& k) {
                k.SetDword("ver", 1027);
                k.SetBinary("Set0", {});
            },
            [](SettingsBundle&) {}},
        {"sizes that do not fit",
            [](CImiRegistryKey& k) {
                k.SetDword("ver", 1027);
                const std::vector<std::uint8_t> odd(7, 1);
                k.SetBinary("Set0", odd);
                k.SetBinary("Set2", odd);
                k.SetBinary("Set3", odd);
                k.SetBinary("Set5", std::vector<std::uint8_t>(2, 1));
                k.SetBinary("Set6", odd);
                k.SetDword("Set4", 5);
            },
            [](SettingsBundle&) {}},
        {"ver as a string", [](CImiRegistryKey& k) { k.SetString("ver", "1027"); }, [](SettingsBundle&) {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The store is removed before each case, so no case inherits values from the one before.
        std::filesystem::remove_all(home.Path() / "config");
        if (c.store) {
            CImiRegistryKey key = Key();
            c.store(key);
        }
        SettingsBundle expected = defaults;
        c.expect(expected);
        EXPECT_EQ(Loaded(), expected);
    }
}

TEST_F(ASettingsStore, writesAnOlderVersionBackAsTheCurrentOneInEveryLayout)
{
    // Old-version records load as defaults, and saving them writes the current version together
    // with every value.
    Key().SetDword("ver", 1026);
    SettingsBundle records = Loaded();
    EXPECT_EQ(records.columns, Defaults());
    ASSERT_EQ(SaveSettings(records, efl, server.GetRegistry()), S_IMI_OK);

    CImiRegistryKey key = Key();
    EXPECT_EQ(key.QueryDword("ver"), 1027u);
    EXPECT_EQ(key.QueryBinary("Set0")->size(), 40u);
    EXPECT_EQ(key.QueryBinary("Set1"), EncodeSettings(Settings{}));
    // Empty bundle fields are still written, as empty values rather than missing ones.
    EXPECT_EQ(key.QueryBinary("Set2"), std::vector<std::uint8_t>{});
    EXPECT_EQ(key.QueryBinary("Set3"), std::vector<std::uint8_t>{});
    EXPECT_EQ(key.QueryString("Set4"), "");
    EXPECT_EQ(key.QueryBinary("Set5"), std::vector<std::uint8_t>{0});
    EXPECT_EQ(key.QueryString("cwd"), "");
    EXPECT_EQ(key.QueryBinary("Set6"), std::vector<std::uint8_t>(8, 0)) << "the file names' order";

    const SettingsBundle sample = SampleRecords();
    ASSERT_EQ(SaveSettings(sample, efl, server.GetRegistry()), S_IMI_OK);
    // Set3 grows with the category states, and Set5 changes from 0 to 1.
    EXPECT_EQ(Key().QueryBinary("Set3")->size(), 8u);
    EXPECT_EQ(Key().QueryBinary("Set5"), std::vector<std::uint8_t>{1});
    EXPECT_EQ(Loaded(), sample);
}

TEST_F(ASettingsStore, keepsThe35mmListWhateverTheVersion)
{
    // Saving writes the list to its own file at EflListPath, beside the registry store.
    efl.Add("Nikon", "D70", 1.5);
    ASSERT_EQ(SaveSettings(SampleRecords(), efl, server.GetRegistry()), S_IMI_OK);
    EXPECT_TRUE(std::filesystem::is_regular_file(EflListPath()));

    // Another version's settings: the records fall back (the folder, plain
    // text in every version, stays), the list stays.
    Key().SetDword("ver", 1026);
    // The list is cleared, so the one that appears after loading must have come from its file.
    efl = CEflList{};
    SettingsBundle records = Loaded();
    EXPECT_EQ(records.columns, Defaults());
    EXPECT_EQ(records.currentFolder, SampleRecords().currentFolder);
    ASSERT_EQ(efl.items.size(), 1u);
    EXPECT_EQ(efl.items[0].model, "D70");
    // Saving the fallback records and loading again still yields the single saved list entry.
    ASSERT_EQ(SaveSettings(records, efl, server.GetRegistry()), S_IMI_OK);
    efl = CEflList{};
    Loaded();
    EXPECT_EQ(efl.items.size(), 1u);
}

TEST_F(ASettingsStore, writesNothingWhenTheKeyCannotBeMade)
{
    // XDG_CONFIG_HOME now names a regular file, so no folder can be made under it and the key
    // cannot be created.
    testsupport::WriteFile(home / "file", {});
    ScopedEnv blocked("XDG_CONFIG_HOME", home / "file");
    efl.Add("A", "B", 1);
    EXPECT_NE(SaveSettings(SampleRecords(), efl, server.GetRegistry()), S_IMI_OK);
    // The list is not written either; not even the data folder appears.
    EXPECT_FALSE(std::filesystem::exists(home.Path() / "data"));
}

TEST_F(ASettingsStore, keepsADamagedListAndStoreThroughAStartAndACloseAndTellsOfEach)
{
    // Writes a valid store first, so its path exists and holds real content before the damage is
    // appended.
    ASSERT_TRUE(Key().SetDword("ver", 1027));
    const std::string store = RegistryFile(ImiRegistryRoot::CurrentUser);
    const std::string list = EflListPath();
    std::filesystem::create_directories(std::filesystem::path(list).parent_path());
    const auto write = [](const std::string& path, const std::string& text) {
        testsupport::WriteFile(path, std::vector<std::uint8_t>(text.begin(), text.end()));
    };
    const auto read = [](const std::string& path) {
        const std::vector<std::uint8_t> bytes = testsupport::ReadFile(path);
        return std::string(bytes.begin(), bytes.end());
    };
    // The appended value is cut off partway, and a further line "broken" follows it, so the store
    // cannot be read whole.
    const std::string damagedStore = read(store) + "Fernwick\\Tagsmith\\Set1=hex:01,00,0";
    const std::string damagedList = "<efls><eflitem><maker>Canon</maker><model>EOS</model><factor>1.";
    write(store, damagedStore + "\nbroken");
    const std::string storeBefore = read(store);
    write(list, damagedList);

    std::vector<std::string> problems;
    SettingsBundle records;
    LoadSettings(records, efl, server.GetRegistry(), &problems);
    // One problem per damaged file, the store reported before the list.
    ASSERT_EQ(problems.size(), 2u);
    EXPECT_EQ(problems[0].rfind("The settings file " + store + " cannot be read whole", 0), 0u) << problems[0];
    EXPECT_EQ(problems[1].rfind("The 35 mm equivalent list " + list + " cannot be read whole", 0), 0u) << problems[1];
    EXPECT_EQ(records.columns, Defaults());
    efl.Add("Nikon", "D70", 1.5);
    // Saving is refused while the store is damaged; the store keeps its bytes, and the damaged
    // list is set aside with a ".bad" suffix.
    EXPECT_NE(SaveSettings(records, efl, server.GetRegistry()), S_IMI_OK);
    EXPECT_EQ(read(store), storeBefore);
    EXPECT_EQ(read(list + ".bad"), damagedList);

    // Once the store is mended, the next start tells nothing and the close
    // writes the list anew beside the one kept aside.
    std::filesystem::remove(store);
    problems.clear();
    LoadSettings(records, efl, server.GetRegistry(), &problems);
    // With the store gone and the list already set aside, loading finds nothing damaged.
    EXPECT_TRUE(problems.empty());
    EXPECT_EQ(SaveSettings(records, efl, server.GetRegistry()), S_IMI_OK);
    // The later successful save leaves the set-aside copy alone, and the new list file loads
    // cleanly.
    EXPECT_EQ(read(list + ".bad"), damagedList);
    CEflList again;
    EXPECT_EQ(again.Load(list), S_IMI_OK);
}
