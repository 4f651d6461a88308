/*
 * Checks RegistryKey, a registry kept in configuration files. CurrentUser maps to a file under
 * XDG_CONFIG_HOME, and LocalMachine to a file under the first absolute folder in XDG_CONFIG_DIRS.
 * Keys are created or opened by backslash paths, and values are written and read back by type. A
 * query of the wrong type, or for a missing name, gives nothing. Machine values are only read,
 * never written, and each test points the environment at a temporary folder.
 */
#include "platform/registry/registrykey.h"
#include "tests/desktop/tempfolder.h"

#include <gtest/gtest.h>

using Platform::RegistryKey;
using Platform::RegistryRoot;
using Platform::RegistryType;

namespace {

const std::string tagsmithKey = "SOFTWARE\\Fernwick\\Tagsmith";

} // namespace

TEST(ARegistryKey, roundTripsDwordBinaryAndStringValues)
{
    TempFolder config;
    ScopedEnvironment redirect("XDG_CONFIG_HOME", config.Path());
    EXPECT_EQ(Platform::RegistryFile(RegistryRoot::CurrentUser), config.Path() + "/Fernwick/Tagsmith.conf");

    // The bytes run i*7+1 wrapped to 8 bits: 1, 8, 15, and so on.
    std::vector<std::uint8_t> settings(36);
    for (std::size_t i = 0; i < settings.size(); ++i)
        settings[i] = std::uint8_t(i * 7 + 1);
    settings[4] = 0; // zero bytes inside a binary value stay
    // Commas, quotes, a semicolon, an equals sign, a backslash, a non-ASCII letter and a trailing
    // space must all survive the configuration file unchanged.
    const std::string text = "/home/ann/My Pictures, \"2024\"; a=b \\ é ";

    {
        // The writing key goes out of scope before Open, so the values are read back through a
        // separate key object.
        auto key = RegistryKey::Create(RegistryRoot::CurrentUser, tagsmithKey);
        ASSERT_TRUE(key);
        EXPECT_TRUE(key->SetDword("ver", 1027));
        EXPECT_TRUE(key->SetBinary("Set1", settings));
        // An empty binary value and an empty string are stored, and read back as empty rather than
        // missing.
        EXPECT_TRUE(key->SetBinary("Set0", {}));
        EXPECT_TRUE(key->SetString("cwd", text));
        EXPECT_TRUE(key->SetString("Set4", ""));
    }

    const auto key = RegistryKey::Open(RegistryRoot::CurrentUser, tagsmithKey);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->QueryDword("ver"), 1027u);
    EXPECT_EQ(key->QueryBinary("Set1"), settings);
    EXPECT_EQ(key->QueryBinary("Set0"), std::vector<std::uint8_t>());
    EXPECT_EQ(key->QueryString("cwd"), text);
    EXPECT_EQ(key->QueryString("Set4"), "");

    // Sizes and bytes as the classic registry reports them.
    EXPECT_EQ(key->QueryValueInfo("ver")->type, RegistryType::Dword);
    // A DWORD takes 4 bytes, little-endian: 1027 is 0x0403, stored as 03 04 00 00.
    EXPECT_EQ(key->QueryValueInfo("ver")->size, 4u);
    EXPECT_EQ(key->QueryBytes("ver"), (std::vector<std::uint8_t> { 0x03, 0x04, 0, 0 }));
    EXPECT_EQ(key->QueryValueInfo("Set1")->size, 36u);
    EXPECT_EQ(key->QueryValueInfo("Set0")->size, 0u);
    EXPECT_EQ(key->QueryValueInfo("cwd")->type, RegistryType::String);
    // A string's size counts a terminating zero, hence text.size() + 1.
    EXPECT_EQ(key->QueryValueInfo("cwd")->size, text.size() + 1);
}

TEST(ARegistryKey, answersNoneForMissingValuesAndOtherTypes)
{
    TempFolder config;
    ScopedEnvironment redirect("XDG_CONFIG_HOME", config.Path());
    // Open does not create the key, so before Create it is absent.
    EXPECT_FALSE(RegistryKey::Open(RegistryRoot::CurrentUser, tagsmithKey));

    auto key = RegistryKey::Create(RegistryRoot::CurrentUser, tagsmithKey);
    ASSERT_TRUE(key);
    ASSERT_TRUE(key->SetString("ver", "1027"));
    // A value stored as a string is not read as a DWORD or as binary, even when its text is a
    // number.
    EXPECT_FALSE(key->QueryDword("ver"));
    EXPECT_FALSE(key->QueryBinary("ver"));
    EXPECT_FALSE(key->QueryDword("missing"));
    EXPECT_FALSE(key->QueryValueInfo("missing"));

    // A value written again takes its new type.
    ASSERT_TRUE(key->SetDword("ver", 0xFFFFFFFFu));
    EXPECT_EQ(key->QueryDword("ver"), 0xFFFFFFFFu);
    EXPECT_TRUE(key->DeleteValue("ver"));
    EXPECT_FALSE(key->QueryValueInfo("ver"));
    // Deleting a value that is already gone reports false.
    EXPECT_FALSE(key->DeleteValue("ver"));
}

TEST(ARegistryKey, keepsKeysApart)
{
    TempFolder config;
    ScopedEnvironment redirect("XDG_CONFIG_HOME", config.Path());
    auto first = RegistryKey::Create(RegistryRoot::CurrentUser, tagsmithKey);
    // A subkey is a key of its own, so its value of the same name leaves the parent's untouched.
    auto other = RegistryKey::Create(RegistryRoot::CurrentUser, tagsmithKey + "\\Other");
    ASSERT_TRUE(first && other);
    ASSERT_TRUE(first->SetDword("ver", 1));
    ASSERT_TRUE(other->SetDword("ver", 2));
    EXPECT_EQ(first->QueryDword("ver"), 1u);
    EXPECT_EQ(other->QueryDword("ver"), 2u);
    EXPECT_FALSE(RegistryKey::Open(RegistryRoot::CurrentUser, "SOFTWARE\\Someone"));
}

TEST(ARegistryKey, readsMachineValuesTheInstallerWroteAndNeverWritesThem)
{
    TempFolder machine;
    // The relative entry is skipped, and the temporary folder, listed before /etc/xdg, is the one
    // chosen.
    ScopedEnvironment redirect("XDG_CONFIG_DIRS", "relative:" + machine.Path() + ":/etc/xdg");
    ASSERT_EQ(Platform::RegistryFile(RegistryRoot::LocalMachine), machine.Path() + "/Fernwick/Tagsmith.conf");
    ASSERT_TRUE(std::filesystem::create_directories(machine / "Fernwick"));
    // The file groups key paths under a [SOFTWARE] section with backslashes. A value may carry an
    // sz: prefix or none, and both read back as strings.
    machine.Write("Fernwick/Tagsmith.conf",
        "[SOFTWARE]\nFernwick\\Tagsmith\\PathToInstallFolder=sz:/opt/tagsmith\nFernwick\\Tagsmith\\Plain=/usr\n");

    auto key = RegistryKey::Open(RegistryRoot::LocalMachine, tagsmithKey);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->QueryString("PathToInstallFolder"), "/opt/tagsmith");
    EXPECT_EQ(key->QueryString("Plain"), "/usr");
    // Writing under LocalMachine fails and leaves the stored value, and Create there fails too.
    EXPECT_FALSE(key->SetString("PathToInstallFolder", "/tmp"));
    EXPECT_EQ(key->QueryString("PathToInstallFolder"), "/opt/tagsmith");
    EXPECT_FALSE(RegistryKey::Create(RegistryRoot::LocalMachine, tagsmithKey));
}
