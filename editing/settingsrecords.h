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

} // namespace ZAVEzi
