/*
 * Converts the stored records to and from flat byte arrays of 32-bit words, and reads the Settings
 * record from the current user's registry key. Every field takes four bytes, low byte first, and
 * each decoder refuses a size that does not fit its layout, so callers keep their defaults.
 * Settings go through one list of nine member pointers that fixes their stored order; arrays go
 * through DecodeArray with a reader for one element.
 */
#include "editing/settingsrecords.h"

#include <cstring>

#include "metadata/registry/tagsregistryserver.h"
#include "platform/registry/imiregistrykey.h"

namespace ZAVEzi {

namespace {

void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    // Low byte first: 1027 becomes the bytes 03 04 00 00.
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(std::uint8_t(v >> shift));
}

std::uint32_t GetU32(std::span<const std::uint8_t> bytes, std::size_t at)
{
    // The caller must ensure that at + 3 lies inside bytes; the size checks in DecodeArray and
    // DecodeSettings provide that.
    return std::uint32_t(bytes[at]) | std::uint32_t(bytes[at + 1]) << 8 | std::uint32_t(bytes[at + 2]) << 16
        | std::uint32_t(bytes[at + 3]) << 24;
}

//! The nine members in their stored order.
auto SettingsMembers(Settings& s)
{
    return std::array<std::int32_t*, 9>{&s.MoveToRecycleBin, &s.FitThumbnail, &s.ShowNonExifThumbnail,
        &s.CreateExifThumbnail, &s.ShowSystemTags, &s.SingleFileTransfer, &s.ExcelColumnsLayout, &s.CustomView,
        &s.LastCategory};
}

// Nine members of four bytes each.
constexpr std::size_t SettingsSize = 36;

//! Decodes an array of fixed-size elements; none when the size is not a multiple.
template <typename T, std::size_t ElementSize, typename ReadOne>
std::optional<std::vector<T>> DecodeArray(std::span<const std::uint8_t> bytes, ReadOne readOne)
{
    // Checked first so the loop below never reads past the end; an empty span yields an empty
    // vector, not none.
    if (bytes.size() % ElementSize != 0)
        return std::nullopt;
    std::vector<T> result;
    result.reserve(bytes.size() / ElementSize);
    for (std::size_t at = 0; at < bytes.size(); at += ElementSize)
        result.push_back(readOne(bytes, at));
    return result;
}

} // namespace

std::vector<std::uint8_t> EncodeSettings(const Settings& settings)
{
    // SettingsMembers takes a non-const record, so the members are read through a copy.
    Settings copy = settings;
    std::vector<std::uint8_t> out;
    out.reserve(SettingsSize);
    for (const std::int32_t* member : SettingsMembers(copy))
        PutU32(out, std::uint32_t(*member));
    return out;
}

std::optional<Settings> DecodeSettings(std::span<const std::uint8_t> bytes)
{
    // Exactly 36 bytes are required; a shorter or longer stored value falls back to the caller's
    // defaults.
    if (bytes.size() != SettingsSize)
        return std::nullopt;
    Settings settings;
    std::size_t at = 0;
    for (std::int32_t* member : SettingsMembers(settings)) {
        *member = std::int32_t(GetU32(bytes, at));
        at += 4;
    }
    return settings;
}

std::vector<std::uint8_t> EncodeColumns(const std::vector<ColumnInfo>& columns)
{
    std::vector<std::uint8_t> out;
    out.reserve(columns.size() * 8);
    for (const ColumnInfo& column : columns) {
        PutU32(out, column.tagId);
        PutU32(out, std::uint32_t(column.width));
    }
    return out;
}

std::optional<std::vector<ColumnInfo>> DecodeColumns(std::span<const std::uint8_t> bytes)
{
    return DecodeArray<ColumnInfo, 8>(bytes, [](std::span<const std::uint8_t> b, std::size_t at) {
        // The width is read back as signed, so a stored negative width survives the round trip.
        return ColumnInfo{GetU32(b, at), std::int32_t(GetU32(b, at + 4))};
    });
}

std::vector<std::uint8_t> EncodeCategoryStates(const std::vector<CategoryState>& states)
{
    std::vector<std::uint8_t> out;
    out.reserve(states.size() * 8);
    for (const CategoryState& state : states) {
        PutU32(out, state.key);
        PutU32(out, std::uint32_t(state.collapsed));
    }
    return out;
}

std::optional<std::vector<CategoryState>> DecodeCategoryStates(std::span<const std::uint8_t> bytes)
{
    return DecodeArray<CategoryState, 8>(bytes, [](std::span<const std::uint8_t> b, std::size_t at) {
        return CategoryState{GetU32(b, at), std::int32_t(GetU32(b, at + 4))};
    });
}

std::vector<std::uint8_t> EncodeFileListSort(const FileListSort& sort)
{
    std::vector<std::uint8_t> out;
    PutU32(out, sort.tagId);
    PutU32(out, std::uint32_t(sort.descending));
    return out;
}

std::optional<FileListSort> DecodeFileListSort(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() != 8)
        return std::nullopt;
    // Any non-zero stored direction becomes 1.
    return FileListSort{GetU32(bytes, 0), GetU32(bytes, 4) != 0 ? 1 : 0};
}

std::vector<std::uint8_t> EncodeTagIds(const std::vector<TagId>& ids)
{
    std::vector<std::uint8_t> out;
    out.reserve(ids.size() * 4);
    for (TagId id : ids)
        PutU32(out, id);
    return out;
}

std::optional<std::vector<TagId>> DecodeTagIds(std::span<const std::uint8_t> bytes)
{
    return DecodeArray<TagId, 4>(bytes, [](std::span<const std::uint8_t> b, std::size_t at) { return GetU32(b, at); });
}

std::vector<TagId> DefaultColumnIds(const CTagsRegistryServer& registry)
{
    std::vector<TagId> ids;
    // One id per path, in this order, whatever the lookup returns for a path it lacks.
    for (const char* path : {"/File/Main/FileName", "/Exif/Photo/FocalLength", "/Exif/Photo/ExposureTime",
             "/Exif/Photo/Aperture", "/Exif/Photo/Flash"})
        ids.push_back(registry.FindTagId(path));
    return ids;
}

Settings ReadStoredSettings()
{
    const auto key = CImiRegistryKey::Open(ImiRegistryRoot::CurrentUser, TagsmithKeyPath);
    // A missing key or a different layout version gives the defaults rather than reading bytes of
    // another layout.
    if (!key || key->QueryDword("ver") != SettingsLayoutVersion)
        return {};
    const auto bytes = key->QueryBinary("Set1");
    if (!bytes)
        return {};
    // A Set1 of the wrong size also falls back to the defaults.
    return DecodeSettings(*bytes).value_or(Settings{});
}

} // namespace ZAVEzi
