/*
 * Reads the first worksheet of a workbook through FreeXL, loaded at run time with dlopen so the
 * tests neither link nor need it. Each call looks up five entry points by name, then opens,
 * selects and measures the sheet. Every cell is copied as its text, or "" for non-text cells, row
 * by row, and the handle is closed at the end.
 */
#pragma once

// FreeXL, loaded at run time, as an independent reader of the workbooks our
// spreadsheet driver writes.

#include <dlfcn.h>
#include <freexl.h>

#include <optional>
#include <string>
#include <vector>

namespace odbctest {

using CellTable = std::vector<std::vector<std::string>>;

//! The first worksheet's cells as FreeXL reads them (empty cells as ""); none
//! when FreeXL cannot open the workbook.
inline std::optional<CellTable> ReadWithFreeXl(const std::string& path)
{
    // The static opens the library once per process and never closes it. A missing library gives
    // nullopt, just as an unreadable workbook does.
    static void* library = ::dlopen("libfreexl.so.1", RTLD_NOW);
    if (!library)
        return std::nullopt;
    auto open = reinterpret_cast<int (*)(const char*, const void**)>(::dlsym(library, "freexl_open"));
    auto close = reinterpret_cast<int (*)(const void*)>(::dlsym(library, "freexl_close"));
    auto select = reinterpret_cast<int (*)(const void*, unsigned short)>(
        ::dlsym(library, "freexl_select_active_worksheet"));
    auto dimensions = reinterpret_cast<int (*)(const void*, unsigned int*, unsigned short*)>(
        ::dlsym(library, "freexl_worksheet_dimensions"));
    auto cell = reinterpret_cast<int (*)(const void*, unsigned int, unsigned short, FreeXL_CellValue*)>(
        ::dlsym(library, "freexl_get_cell_value"));
    if (!open || !close || !select || !dimensions || !cell)
        return std::nullopt;

    const void* handle = nullptr;
    std::optional<CellTable> table;
    unsigned int rows = 0;
    unsigned short columns = 0;
    // The chain stops at the first step that fails, leaving table as nullopt; open may still have
    // set handle, which the code below closes.
    if (open(path.c_str(), &handle) == FREEXL_OK && select(handle, 0) == FREEXL_OK
        && dimensions(handle, &rows, &columns) == FREEXL_OK) {
        table.emplace();
        for (unsigned int r = 0; r < rows; ++r) {
            std::vector<std::string> line;
            for (unsigned short c = 0; c < columns; ++c) {
                FreeXL_CellValue value {};
                // Only the two text types are copied, so numbers, dates and failed reads all
                // become "".
                const bool text = cell(handle, r, c, &value) == FREEXL_OK
                    && (value.type == FREEXL_CELL_TEXT || value.type == FREEXL_CELL_SST_TEXT);
                line.push_back(text ? value.value.text_value : "");
            }
            table->push_back(line);
        }
    }
    // close runs only when open produced a handle.
    if (handle)
        close(handle);
    return table;
}

} // namespace odbctest
