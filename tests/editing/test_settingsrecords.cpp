/*
 * Tests the binary records behind the stored settings. Settings encodes to exactly 36 bytes and
 * decodes back to an equal value. Each decoder refuses a byte length that does not match its
 * record, and column, category-state and tag-id arrays round-trip with order and sign kept.
 * ReadStoredSettings takes the "Set1" record only when the key's "ver" value equals
 * SettingsLayoutVersion, and otherwise gives defaults.
 */
#include "editing/settingsrecords.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/registry/imiregistrykey.h"
#include "support/scopedenv.h"
#include "support/tempfolder.h"

using namespace ZAVEzi;
using testsupport::ScopedEnv;
using testsupport::TempFolder;

TEST(ASettingsRecord, roundTripsThroughItsThirtySixBytes)
{
    Settings settings;
    settings.FitThumbnail = 1;
    settings.LastCategory = 3;
    settings.ExcelColumnsLayout = -1;
    const auto bytes = EncodeSettings(settings);
    // The nine members fill 36 bytes, four each; the asserts place FitThumbnail's 1 in byte 4 and
    // LastCategory's 3 in byte 32.
    ASSERT_EQ(bytes.size(), 36u);
    EXPECT_EQ(bytes[4], 1);
    EXPECT_EQ(bytes[32], 3);
    EXPECT_EQ(DecodeSettings(bytes), settings);
}

TEST(AStoredRecord, whoseSizeDoesNotFitIsRefused)
{
    // Lengths of 32, 12, 4 and 6 bytes do not make whole records and decode to nothing. An empty
    // span, by contrast, gives an empty column list rather than a refusal.
    const std::vector<std::uint8_t> bytes(32, 0);
    EXPECT_FALSE(DecodeSettings(bytes));
    EXPECT_FALSE(DecodeSettings({}));
    EXPECT_FALSE(DecodeColumns(std::span(bytes).first(12)));
    EXPECT_FALSE(DecodeCategoryStates(std::span(bytes).first(4)));
    EXPECT_FALSE(DecodeTagIds(std::span(bytes).first(6)));
    EXPECT_EQ(DecodeColumns({}), std::vector<ColumnInfo>{});
}

TEST(AStoredArray, keepsItsOrderAndSignedValues)
{
    const std::vector<ColumnInfo> columns{{0x01010001u, 100}, {0x02050829u, -5}};
    EXPECT_EQ(DecodeColumns(EncodeColumns(columns)), columns);
    const std::vector<CategoryState> states{{0x0201u, 1}, {0x0301u, 0}};
    EXPECT_EQ(DecodeCategoryStates(EncodeCategoryStates(states)), states);
    const std::vector<TagId> ids{0x02010110u, 0xFFFFFFFFu};
    EXPECT_EQ(DecodeTagIds(EncodeTagIds(ids)), ids);
}

TEST(TheStoredSettings, areReadOnlyUnderTheExpectedVersion)
{
    TempFolder home;
    // An empty temporary config home means the key starts absent, so the first read falls back to
    // defaults.
    ScopedEnv config("XDG_CONFIG_HOME", home.Path().string());
    EXPECT_EQ(ReadStoredSettings(), Settings{});

    Settings stored;
    stored.MoveToRecycleBin = 0;
    auto key = CImiRegistryKey::Create(ImiRegistryRoot::CurrentUser, TagsmithKeyPath);
    ASSERT_TRUE(key);
    key->SetBinary("Set1", EncodeSettings(stored));
    EXPECT_EQ(ReadStoredSettings(), Settings{}) << "no version: defaults";
    key->SetDword("ver", 1026);
    EXPECT_EQ(ReadStoredSettings(), Settings{});
    key->SetDword("ver", SettingsLayoutVersion);
    EXPECT_EQ(ReadStoredSettings(), stored);
    // A right version with a record four bytes short still yields defaults rather than a partial
    // decode.
    key->SetBinary("Set1", std::vector<std::uint8_t>(32, 0));
    EXPECT_EQ(ReadStoredSettings(), Settings{});
}
