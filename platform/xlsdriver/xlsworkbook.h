#pragma once

// The spreadsheet driver's workbook: sheets of text cells, read from a BIFF8
// workbook by our own bounds-checked reader and written as a BIFF8 workbook.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace xlsdriver {

//! One data row. Only cells that hold a value are stored (a missing cell is
//! NULL), so a sheet costs memory in proportion to its cells, not its extent.
struct XlsRow {
    //! (column, text) in ascending column order.
    std::vector<std::pair<std::uint16_t, std::string>> cells;

    //! The cell's text, or null for a NULL cell.
    const std::string* Find(std::size_t column) const;
    //! Sets (or replaces) the text of a cell.
    void Set(std::size_t column, std::string text);
};

//! One worksheet as a table: the first row holds the column names.
struct XlsSheet {
    std::string name;
    std::vector<std::string> columns;
    //! Data rows; cells beyond the columns are never read.
    std::vector<XlsRow> rows;
};

//! Limits of the BIFF8 format.
inline constexpr std::size_t XlsMaxColumns = 256;
inline constexpr std::size_t XlsMaxRows = 65536;
inline constexpr std::size_t XlsMaxCellChars = 32767;
inline constexpr std::size_t XlsMaxSheetName = 31;
//! The largest workbook file the driver reads (as the imports' 64 MB).
inline constexpr std::uint64_t XlsMaxFileSize = 64ull * 1024 * 1024;

struct XlsWorkbook {
    std::vector<XlsSheet> sheets;

    //! The sheet of this name (compared without regard to ASCII case), or none.
    XlsSheet* Find(const std::string& name);
};

//! Reads every worksheet of the workbook file. Cells that hold numbers are read
//! as their text. Returns false with a message when the file is no BIFF8
//! workbook or is damaged.
bool LoadWorkbook(const std::string& path, XlsWorkbook& workbook, std::string& error);

//! Writes the workbook to path (to the file a link there leads to, the link
//! kept) through a temporary file in that file's folder and a rename, so the
//! previous file stays whole when anything fails.
bool SaveWorkbook(const std::string& path, const XlsWorkbook& workbook, std::string& error);

//! Checks, before anything changes, that SaveWorkbook could put a workbook at
//! path: a link there leads somewhere a file can be written, the folder of
//! the file written takes a new file and that file may be replaced (see
//! ProbeWriteFileAtomically). Returns 0, or the system's error number of the
//! cause with the message SaveWorkbook would give, which names the place.
int CheckWorkbookCanBeSaved(const std::string& path, std::string& error);

//! UTF-8 to UTF-16; malformed bytes become U+FFFD.
std::u16string Utf8ToUtf16(const std::string& text);
//! The number of UTF-16 units of a UTF-8 text.
std::size_t Utf16Length(const std::string& text);

} // namespace xlsdriver
