#pragma once

// The records the desktop program keeps in the registry store and the Options
// dialog edits, with their stored byte layouts (little-endian, no header).
// The file-manager extension reads the same Settings record.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "metadata/registry/tagid.h"

namespace ZAVEzi {

//! One column of the file list: its tag and width in pixels. Stored as 8 bytes.
struct ColumnInfo {
    TagId tagId = 0;
    std::int32_t width = 100;
    bool operator==(const ColumnInfo&) const = default;
};

//! The program's options: nine 32-bit integers, stored as exactly 36 bytes.
struct Settings {
    std::int32_t MoveToRecycleBin = 1;
    std::int32_t FitThumbnail = 0;
    std::int32_t ShowNonExifThumbnail = 1;
    std::int32_t CreateExifThumbnail = 1;
    std::int32_t ShowSystemTags = 0;
    std::int32_t SingleFileTransfer = 0;
    std::int32_t ExcelColumnsLayout = 0;
    std::int32_t CustomView = 0;
    std::int32_t LastCategory = 1;
    bool operator==(const Settings&) const = default;
};

//! Whether the user collapsed one category (sub-group) of the property view.
//! Stored as 8 bytes: the key (group << 8) | subgroup, then collapsed.
struct CategoryState {
    std::uint32_t key = 0;
    std::int32_t collapsed = 0;
    bool operator==(const CategoryState&) const = default;
};

//! The tags a template export writes, a comment, and whether exports use it.
struct ExportTemplate {
    std::vector<TagId> tagIds;
    std::string comment;
    std::uint8_t useTemplate = 0;
    bool operator==(const ExportTemplate&) const = default;
};

//! The column the user sorted the file list by: its tag (0: none, the list
//! is in file-name order) and the direction. Stored as 8 bytes.
struct FileListSort {
    TagId tagId = 0;
    std::int32_t descending = 0;
    bool operator==(const FileListSort&) const = default;
};

//! Every record the desktop program keeps in the registry store, as its main
//! window holds them: the defaults until the stored values are loaded.
struct SettingsBundle {
    std::vector<ColumnInfo> columns;            //!< "Set0"
    Settings settings;                          //!< "Set1"
    std::vector<CategoryState> categoryStates;  //!< "Set2"
    ExportTemplate exportTemplate;              //!< "Set3", "Set4", "Set5"
    std::string currentFolder;                  //!< "cwd"
    FileListSort fileListSort;                  //!< "Set6"
    bool operator==(const SettingsBundle&) const = default;
};

class CTagsRegistryServer;

//! The tags of the five columns a first start shows (and the Customize
//! Columns page's "Default"): FileName, FocalLength, ExposureTime, Aperture
//! and Flash.
std::vector<TagId> DefaultColumnIds(const CTagsRegistryServer& registry);

//! The version of the stored layouts ("ver").
inline constexpr std::uint32_t SettingsLayoutVersion = 1027;

// Stored forms. A decoder returns none when the stored size does not fit the
// layout (a "Set1" of 32 bytes, an array whose size is not a multiple of its
// element's), so that the caller keeps its defaults.
std::vector<std::uint8_t> EncodeSettings(const Settings& settings);
std::optional<Settings> DecodeSettings(std::span<const std::uint8_t> bytes);
std::vector<std::uint8_t> EncodeColumns(const std::vector<ColumnInfo>& columns);
std::optional<std::vector<ColumnInfo>> DecodeColumns(std::span<const std::uint8_t> bytes);
std::vector<std::uint8_t> EncodeCategoryStates(const std::vector<CategoryState>& states);
std::optional<std::vector<CategoryState>> DecodeCategoryStates(std::span<const std::uint8_t> bytes);
std::vector<std::uint8_t> EncodeFileListSort(const FileListSort& sort);
std::optional<FileListSort> DecodeFileListSort(std::span<const std::uint8_t> bytes);
std::vector<std::uint8_t> EncodeTagIds(const std::vector<TagId>& ids);
std::optional<std::vector<TagId>> DecodeTagIds(std::span<const std::uint8_t> bytes);

//! The desktop program's stored Settings ("Set1" under the program's key of the
//! current user when "ver" is the expected version), else the defaults. Used
//! where only the options are needed (the file-manager extension).
Settings ReadStoredSettings();

} // namespace ZAVEzi
