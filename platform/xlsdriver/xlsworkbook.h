#pragma once

// The spreadsheet driver's workbook: sheets of text cells, read from any BIFF
// workbook through FreeXL and written as a BIFF8 workbook of our own.

#include <optional>
#include <string>
#include <vector>

namespace xlsdriver {

//! One worksheet as a table: the first row holds the column names.
struct XlsSheet {
    std::string name;
    std::vector<std::string> columns;
    //! Data rows; a missing (NULL) cell is none. Each row has one entry per column.
    std::vector<std::vector<std::optional<std::string>>> rows;
};

//! Limits of the BIFF8 format.
inline constexpr std::size_t XlsMaxColumns = 256;
inline constexpr std::size_t XlsMaxRows = 65536;
inline constexpr std::size_t XlsMaxCellChars = 32767;
inline constexpr std::size_t XlsMaxSheetName = 31;

struct XlsWorkbook {
    std::vector<XlsSheet> sheets;

    //! The sheet of this name (compared without regard to ASCII case), or none.
    XlsSheet* Find(const std::string& name);
};

//! Reads every worksheet of the workbook file. Cells that hold numbers or dates
//! are read as their text. Returns false with a message when FreeXL cannot open it.
bool LoadWorkbook(const std::string& path, XlsWorkbook& workbook, std::string& error);

//! Writes the workbook to path through a temporary file in the same folder
//! and a rename, so the previous file stays whole when anything fails.
bool SaveWorkbook(const std::string& path, const XlsWorkbook& workbook, std::string& error);

//! UTF-8 to UTF-16; malformed bytes become U+FFFD.
std::u16string Utf8ToUtf16(const std::string& text);
//! The number of UTF-16 units of a UTF-8 text.
std::size_t Utf16Length(const std::string& text);

} // namespace xlsdriver
