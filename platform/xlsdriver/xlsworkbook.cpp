#include "platform/xlsdriver/xlsworkbook.h"

#include "platform/fileops/imiatomicwrite.h"
#include "platform/xlsdriver/biffwriter.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <freexl.h>

namespace xlsdriver {

namespace {

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i]))
            return false;
    return true;
}

std::string NumberText(double value)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

struct FreeXlCloser {
    void operator()(const void* handle) const { freexl_close(handle); }
};

std::optional<std::string> CellText(const void* handle, unsigned row, unsigned short column)
{
    FreeXL_CellValue cell{};
    if (freexl_get_cell_value(handle, row, column, &cell) != FREEXL_OK)
        return std::nullopt;
    switch (cell.type) {
    case FREEXL_CELL_INT:
        return std::to_string(cell.value.int_value);
    case FREEXL_CELL_DOUBLE:
        return NumberText(cell.value.double_value);
    case FREEXL_CELL_TEXT:
    case FREEXL_CELL_SST_TEXT:
    case FREEXL_CELL_DATE:
    case FREEXL_CELL_DATETIME:
    case FREEXL_CELL_TIME:
        return cell.value.text_value ? std::optional<std::string>(cell.value.text_value) : std::nullopt;
    default:
        return std::nullopt;
    }
}

} // namespace

XlsSheet* XlsWorkbook::Find(const std::string& name)
{
    for (XlsSheet& sheet : sheets)
        if (SameName(sheet.name, name))
            return &sheet;
    return nullptr;
}

bool LoadWorkbook(const std::string& path, XlsWorkbook& workbook, std::string& error)
{
    workbook.sheets.clear();
    const void* raw = nullptr;
    if (freexl_open(path.c_str(), &raw) != FREEXL_OK) {
        if (raw)
            freexl_close(raw);
        error = "External table is not in the expected format.";
        return false;
    }
    std::unique_ptr<const void, FreeXlCloser> handle(raw);
    unsigned int sheetCount = 0;
    if (freexl_get_info(raw, FREEXL_BIFF_SHEET_COUNT, &sheetCount) != FREEXL_OK) {
        error = "External table is not in the expected format.";
        return false;
    }
    for (unsigned short s = 0; s < sheetCount; ++s) {
        XlsSheet sheet;
        const char* name = nullptr;
        if (freexl_get_worksheet_name(raw, s, &name) != FREEXL_OK || !name)
            continue;
        sheet.name = name;
        unsigned int rows = 0;
        unsigned short columns = 0;
        if (freexl_select_active_worksheet(raw, s) != FREEXL_OK
            || freexl_worksheet_dimensions(raw, &rows, &columns) != FREEXL_OK) {
            error = "Cannot read sheet '" + sheet.name + "'.";
            return false;
        }
        if (rows > 0) {
            // Columns without a heading are named as the Excel driver names them: F1, F2, ...
            for (unsigned short c = 0; c < columns; ++c) {
                auto heading = CellText(raw, 0, c);
                sheet.columns.push_back(heading && !heading->empty() ? *heading : "F" + std::to_string(c + 1));
            }
            for (unsigned int r = 1; r < rows; ++r) {
                std::vector<std::optional<std::string>> row;
                for (unsigned short c = 0; c < columns; ++c)
                    row.push_back(CellText(raw, r, c));
                sheet.rows.push_back(std::move(row));
            }
        }
        workbook.sheets.push_back(std::move(sheet));
    }
    return true;
}

bool SaveWorkbook(const std::string& path, const XlsWorkbook& workbook, std::string& error)
{
    std::vector<unsigned char> bytes;
    if (!EncodeWorkbook(workbook, bytes, error))
        return false;
    ZAVEzi::CImiWritePolicy policy;
    policy.flush = true;
    policy.keepModeAndGroup = true;
    const ZAVEzi::CImiWriteResult written = ZAVEzi::WriteFileAtomically(
        path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), policy);
    if (!written)
        error = "Cannot save the workbook: " + ZAVEzi::DescribeWriteFailure(written);
    return bool(written);
}

std::u16string Utf8ToUtf16(const std::string& text)
{
    std::u16string out;
    out.reserve(text.size());
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char b = p[i];
        char32_t cp = 0xFFFD;
        std::size_t len = 1;
        if (b < 0x80) {
            cp = b;
        } else {
            std::size_t need = 0;
            char32_t min = 0;
            if ((b & 0xE0) == 0xC0) {
                need = 1;
                cp = b & 0x1F;
                min = 0x80;
            } else if ((b & 0xF0) == 0xE0) {
                need = 2;
                cp = b & 0x0F;
                min = 0x800;
            } else if ((b & 0xF8) == 0xF0) {
                need = 3;
                cp = b & 0x07;
                min = 0x10000;
            }
            bool valid = need > 0;
            for (std::size_t k = 1; valid && k <= need; ++k) {
                if (i + k >= n || (p[i + k] & 0xC0) != 0x80)
                    valid = false;
                else
                    cp = (cp << 6) | (p[i + k] & 0x3F);
            }
            if (valid && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)))
                valid = false;
            if (valid)
                len = need + 1;
            else
                cp = 0xFFFD;
        }
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
        i += len;
    }
    return out;
}

std::size_t Utf16Length(const std::string& text) { return Utf8ToUtf16(text).size(); }

} // namespace xlsdriver
