/*
 * Tests for CImiRegistryKey, which keeps registry-style keys with DWORD, binary and string values
 * in a text settings file, per user or machine-wide, located through XDG variables. Each test
 * points XDG_CONFIG_HOME or XDG_CONFIG_DIRS at a temporary folder. Create makes a key, Open finds
 * only an existing one, Set* writes values, and Query* answers none for missing or mistyped
 * values. The machine store is only read. A store that cannot be read whole is never written, and
 * RegistryFileDamage names the cause.
 */
#include "platform/registry/imiregistrykey.h"
#include "tests/desktop/textfiles.h"
#include "tests/support/plainuser.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include <sys/stat.h>

using ZAVEzi::CImiRegistryKey;
using ZAVEzi::ImiRegistryRoot;
using ZAVEzi::ImiRegistryType;

namespace {

namespace fs = std::filesystem;

const std::string tagsmithKey = "SOFTWARE\\Fernwick\\Tagsmith";

} // namespace

TEST(ACImiRegistryKey, roundTripsDwordBinaryAndStringValues)
{
    TempFolder config;
    ScopedEnv redirect("XDG_CONFIG_HOME", config.Path().string());
    // RegistryFile resolves the user store to a .conf file beneath XDG_CONFIG_HOME, so the
    // redirect keeps the tester's own settings out of reach.
    EXPECT_EQ(ZAVEzi::RegistryFile(ImiRegistryRoot::CurrentUser), config.Path().string() + "/Fernwick/Tagsmith.conf");

    std::vector<std::uint8_t> settings(36);
    // i * 7 + 1 gives distinct bytes 1, 8, 15 and so on up to 246 at i = 35, which still fits in a
    // byte.
    for (std::size_t i = 0; i < settings.size(); ++i)
        settings[i] = std::uint8_t(i * 7 + 1);
    settings[4] = 0; // zero bytes inside a binary value stay
    // The string holds commas, quotes, a semicolon, '=', a backslash, a non-ASCII letter and a
    // trailing space, to show that none of them is changed by the store's text format.
    const std::string text = "/home/ann/My Pictures, \"2024\"; a=b \\ é ";

    {
        auto key = CImiRegistryKey::Create(ImiRegistryRoot::CurrentUser, tagsmithKey);
        ASSERT_TRUE(key);
        EXPECT_TRUE(key->SetDword("ver", 1027));
        EXPECT_TRUE(key->SetBinary("Set1", settings));
        EXPECT_TRUE(key->SetBinary("Set0", {}));
        EXPECT_TRUE(key->SetString("cwd", text));
        // An empty string is stored as a value of its own, distinct from a missing one.
        EXPECT_TRUE(key->SetString("Set4", ""));
    }

    // The values are read back through a key opened afresh, not through the key object that wrote
    // them.
    const auto key = CImiRegistryKey::Open(ImiRegistryRoot::CurrentUser, tagsmithKey);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->QueryDword("ver"), 1027u);
    EXPECT_EQ(key->QueryBinary("Set1"), settings);
    EXPECT_EQ(key->QueryBinary("Set0"), std::vector<std::uint8_t>());
    EXPECT_EQ(key->QueryString("cwd"), text);
    EXPECT_EQ(key->QueryString("Set4"), "");

    // Sizes and bytes as the classic registry reports them.
    EXPECT_EQ(key->QueryValueInfo("ver")->type, ImiRegistryType::Dword);
    EXPECT_EQ(key->QueryValueInfo("ver")->size, 4u);
    // A DWORD's bytes are little-endian: 1027 is 0x0403, which gives 03 04 00 00.
    EXPECT_EQ(key->QueryBytes("ver"), (std::vector<std::uint8_t> { 0x03, 0x04, 0, 0 }));
    EXPECT_EQ(key->QueryValueInfo("Set1")->size, 36u);
    EXPECT_EQ(key->QueryValueInfo("Set0")->size, 0u);
    EXPECT_EQ(key->QueryValueInfo("cwd")->type, ImiRegistryType::String);
    // A string's reported size counts its terminating NUL, hence text.size() + 1.
    EXPECT_EQ(key->QueryValueInfo("cwd")->size, text.size() + 1);
}

TEST(ACImiRegistryKey, answersNoneForMissingValuesAndOtherTypes)
{
    TempFolder config;
    ScopedEnv redirect("XDG_CONFIG_HOME", config.Path().string());
    // Open never creates a key, so it fails on a fresh store.
    EXPECT_FALSE(CImiRegistryKey::Open(ImiRegistryRoot::CurrentUser, tagsmithKey));

    auto key = CImiRegistryKey::Create(ImiRegistryRoot::CurrentUser, tagsmithKey);
    ASSERT_TRUE(key);
    ASSERT_TRUE(key->SetString("ver", "1027"));
    // A value of another type answers none; the string "1027" is not converted.
    EXPECT_FALSE(key->QueryDword("ver"));
    EXPECT_FALSE(key->QueryBinary("ver"));
    EXPECT_FALSE(key->QueryDword("missing"));
    EXPECT_FALSE(key->QueryValueInfo("missing"));

    // A value written again takes its new type.
    ASSERT_TRUE(key->SetDword("ver", 0xFFFFFFFFu));
    EXPECT_EQ(key->QueryDword("ver"), 0xFFFFFFFFu);
    EXPECT_TRUE(key->DeleteValue("ver"));
    EXPECT_FALSE(key->QueryValueInfo("ver"));
    // Deleting a value that is already gone returns false.
    EXPECT_FALSE(key->DeleteValue("ver"));
}

TEST(ACImiRegistryKey, keepsKeysApart)
{
    TempFolder config;
    ScopedEnv redirect("XDG_CONFIG_HOME", config.Path().string());
    auto first = CImiRegistryKey::Create(ImiRegistryRoot::CurrentUser, tagsmithKey);
    auto other = CImiRegistryKey::Create(ImiRegistryRoot::CurrentUser, tagsmithKey + "\\Other");
    ASSERT_TRUE(first && other);
    ASSERT_TRUE(first->SetDword("ver", 1));
    ASSERT_TRUE(other->SetDword("ver", 2));
    EXPECT_EQ(first->QueryDword("ver"), 1u);
    EXPECT_EQ(other->QueryDword("ver"), 2u);
    // A key that was never created does not open.
    EXPECT_FALSE(CImiRegistryKey::Open(ImiRegistryRoot::CurrentUser, "SOFTWARE\\Someone"));
}

TEST(ACImiRegistryKey, readsMachineValuesTheInstallerWroteAndNeverWritesThem)
{
    TempFolder machine;
    // The relative entry in XDG_CONFIG_DIRS is skipped, and the first absolute folder becomes the
    // machine store.
    ScopedEnv redirect("XDG_CONFIG_DIRS", "relative:" + machine.Path().string() + ":/etc/xdg");
    ASSERT_EQ(ZAVEzi::RegistryFile(ImiRegistryRoot::LocalMachine), machine.Path().string() + "/Fernwick/Tagsmith.conf");
    ASSERT_TRUE(std::filesystem::create_directories(machine / "Fernwick"));
    // Entries sit under [SOFTWARE], named by the rest of the key path with backslashes. sz: marks
    // a string, and a value without a type prefix is also read as a string.
    WriteText(machine, "Fernwick/Tagsmith.conf",
        "[SOFTWARE]\nFernwick\\Tagsmith\\PathToInstallFolder=sz:/opt/tagsmith\nFernwick\\Tagsmith\\Plain=/usr\n");

    auto key = CImiRegistryKey::Open(ImiRegistryRoot::LocalMachine, tagsmithKey);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->QueryString("PathToInstallFolder"), "/opt/tagsmith");
    EXPECT_EQ(key->QueryString("Plain"), "/usr");
    // Writes to a machine key fail and leave the stored value as it was; Create for the machine
    // root fails too.
    EXPECT_FALSE(key->SetString("PathToInstallFolder", "/tmp"));
    EXPECT_EQ(key->QueryString("PathToInstallFolder"), "/opt/tagsmith");
    EXPECT_FALSE(CImiRegistryKey::Create(ImiRegistryRoot::LocalMachine, tagsmithKey));
}

// A store that cannot be opened is named with one cause: the system's reason,
// or that its path is a folder; it is never written then.
TEST(ACImiRegistryKey, namesTheOneCauseOfAStoreItCannotOpen)
{
    TempFolder config;
    ScopedEnv redirect("XDG_CONFIG_HOME", config.Path().string());
    const std::string store = ZAVEzi::RegistryFile(ImiRegistryRoot::CurrentUser);
    // A folder at the store's path makes the store unreadable as a file.
    fs::create_directories(store);
    EXPECT_EQ(ZAVEzi::RegistryFileDamage(ImiRegistryRoot::CurrentUser), "it is a folder");
    EXPECT_EQ(ZAVEzi::SettingsStoreProblem(),
        "The settings file " + store + " cannot be read whole: it is a folder. It is left as it is: nothing is "
        "written to it, and the program works with its default settings.");
    // Create refuses, and the folder is left in place.
    EXPECT_FALSE(CImiRegistryKey::Create(ImiRegistryRoot::CurrentUser, tagsmithKey));
    EXPECT_TRUE(fs::is_directory(store));
    fs::remove(store);

    WriteText(config, "Fernwick/Tagsmith.conf", "[SOFTWARE]\nFernwick\\Tagsmith\\ver=dword:00000403\n");
    // Mode 0 denies reading the store.
    ASSERT_EQ(::chmod(store.c_str(), 0), 0);
    // Read as a plain user: root reads any file.
    EXPECT_EQ(testsupport::InChildAsPlainUser([] { return ZAVEzi::RegistryFileDamage(ImiRegistryRoot::CurrentUser); }),
        strerrordesc_np(EACCES));
}

TEST(ACImiRegistryKey, neverWritesOverAStoreItCannotReadWhole)
{
    struct Case {
        const char* name;
        std::string content;
        const char* reason;
    };
    const std::string good = "[SOFTWARE]\nFernwick\\Tagsmith\\ver=dword:00000403\nFernwick\\Tagsmith\\cwd=sz:/pics\n";
    // The damaged stores are: an entry cut off mid-name, a section header never closed, and a NUL
    // byte. The string is built with an explicit length of 9 so that the NUL stays in it.
    const Case cases[] = {
        {"a line cut short", good + "Fernwick\\Tagsmith\\Se", "neither a [section] nor a name=value entry"},
        {"a section never closed", good + "[SOFTWARE\n", "neither a [section] nor a name=value entry"},
        {"a NUL byte", good + std::string("x=sz:a\0b\n", 9), "a NUL byte"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder config;
        ScopedEnv redirect("XDG_CONFIG_HOME", config.Path().string());
        // The key is created while the store is still good, so its later writes test a key object
        // that is held across the damage.
        auto before = CImiRegistryKey::Create(ImiRegistryRoot::CurrentUser, tagsmithKey);
        ASSERT_TRUE(before);
        ASSERT_TRUE(before->SetDword("ver", 1027));
        const std::string store = WriteText(config, "Fernwick/Tagsmith.conf", c.content);

        // The reason only needs to appear within the damage text.
        EXPECT_NE(ZAVEzi::RegistryFileDamage(ImiRegistryRoot::CurrentUser).find(c.reason), std::string::npos);
        EXPECT_FALSE(CImiRegistryKey::Create(ImiRegistryRoot::CurrentUser, tagsmithKey));
        EXPECT_FALSE(CImiRegistryKey::Open(ImiRegistryRoot::CurrentUser, tagsmithKey));
        EXPECT_FALSE(before->SetString("cwd", "/other"));
        EXPECT_FALSE(before->SetBinary("Set1", std::vector<std::uint8_t>(36)));
        EXPECT_FALSE(before->DeleteValue("cwd"));
        EXPECT_FALSE(before->KeepEmpty());
        EXPECT_FALSE(CImiRegistryKey::DeleteKey(ImiRegistryRoot::CurrentUser, tagsmithKey));
        // With every write path refused, the damaged file stays byte-for-byte as written.
        EXPECT_EQ(ReadWholeFile(store), c.content);
    }
    TempFolder config;
    ScopedEnv redirect("XDG_CONFIG_HOME", config.Path().string());
    // A missing store yields an empty damage text.
    EXPECT_EQ(ZAVEzi::RegistryFileDamage(ImiRegistryRoot::CurrentUser), "") << "a missing store is no damage";
}
