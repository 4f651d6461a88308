/*
 * Reads a workbook file into memory under a size cap and passes its bytes to the BIFF decoder, and
 * saves by encoding the workbook and writing it atomically. Saving and the pre-save probe use one
 * write policy, so the probe checks what a save needs and reports the same message. Row cells stay
 * sorted by column: lookups are binary searches and in-order writes are appends. Sheet lookup
 * ignores ASCII case, and UTF-8 is converted to UTF-16 with U+FFFD for malformed bytes.
 */
#include "platform/xlsdriver/xlsworkbook.h"

#include "platform/fileops/imiatomicwrite.h"
#include "platform/xlsdriver/biffreader.h"
#include "platform/xlsdriver/biffwriter.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>


namespace xlsdriver {

namespace {

// Only ASCII letters fold, so the bytes of a multibyte UTF-8 letter must match exactly ("É" and
// "é" differ).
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

std::string SystemError(const std::string& what)
{
    // Must run straight after the failing call, before anything else can change errno.
    return what + ": " + ZAVEzi::SystemErrorText(errno);
}

//! Reads a whole regular file of at most XlsMaxFileSize bytes.
bool ReadWorkbookFile(const std::string& path, std::vector<unsigned char>& bytes, std::string& error)
{
    // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO; the S_ISREG
    // check below then rejects it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = SystemError("Cannot open the workbook");
        return false;
    }
    struct stat info{};
    // fstat on the open descriptor checks the very file that is read, not whatever the path names
    // later.
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    if (!ok)
        error = "The workbook is not a regular file.";
    else if (static_cast<std::uint64_t>(info.st_size) > XlsMaxFileSize) {
        ok = false;
        error = "The workbook is too large.";
    }
    if (ok)
        bytes.reserve(static_cast<std::size_t>(info.st_size));
    unsigned char buffer[65536];
    while (ok) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ok = false;
            error = SystemError("Cannot read the workbook");
        } else if (n == 0) {
            break;
        } else if (bytes.size() + static_cast<std::size_t>(n) > XlsMaxFileSize) {
            ok = false;
            error = "The workbook is too large.";
        } else {
            bytes.insert(bytes.end(), buffer, buffer + n);
        }
    }
    ::close(fd);
    return ok;
}

} // namespace

XlsSheet* XlsWorkbook::Find(const std::string& name)
{
    for (XlsSheet& sheet : sheets)
        if (SameName(sheet.name, name))
            return &sheet;
    return nullptr;
}

const std::string* XlsRow::Find(std::size_t column) const
{
    // Binary search, valid only because Set keeps cells in ascending column order.
    const auto at = std::lower_bound(cells.begin(), cells.end(), column,
                                     [](const auto& cell, std::size_t c) { return cell.first < c; });
    return at != cells.end() && at->first == column ? &at->second : nullptr;
}

void XlsRow::Set(std::size_t column, std::string text)
{
    const auto key = static_cast<std::uint16_t>(column);
    // Appending in column order needs no search: with cells at 0 and 2, setting column 5 just
    // appends.
    if (cells.empty() || cells.back().first < key) {
        cells.emplace_back(key, std::move(text));
        return;
    }
    const auto at = std::lower_bound(cells.begin(), cells.end(), key,
                                     [](const auto& cell, std::uint16_t c) { return cell.first < c; });
    // An existing cell is replaced; otherwise inserting at the bound keeps order (cells 0 and 5,
    // set 2, gives 0, 2, 5).
    if (at != cells.end() && at->first == key)
        at->second = std::move(text);
    else
        cells.emplace(at, key, std::move(text));
}

bool LoadWorkbook(const std::string& path, XlsWorkbook& workbook, std::string& error)
{
    // Cleared first, so a failed read leaves no sheets from an earlier load.
    workbook.sheets.clear();
    std::vector<unsigned char> bytes;
    if (!ReadWorkbookFile(path, bytes, error))
        return false;
    return DecodeWorkbook(bytes.data(), bytes.size(), workbook, error);
}

namespace {

ZAVEzi::CImiWritePolicy WorkbookWritePolicy()
{
    ZAVEzi::CImiWritePolicy policy;
    policy.flush = true;
    policy.keepModeAndGroup = true;
    return policy;
}

//! Whether the workbook at path was saved; else error names the place that
//! failed (the folder, the file, where a link leads) and the cause.
bool Saved(const ZAVEzi::CImiWriteResult& result, const std::string& path, std::string& error)
{
    // error is only written on failure and is left untouched on success.
    if (!result)
        error = "Cannot save the workbook: " + ZAVEzi::DescribeWriteFailure(result, path);
    return bool(result);
}

} // namespace

bool SaveWorkbook(const std::string& path, const XlsWorkbook& workbook, std::string& error)
{
    std::vector<unsigned char> bytes;
    if (!EncodeWorkbook(workbook, bytes, error))
        return false;
    return Saved(ZAVEzi::WriteFileAtomically(path,
                     std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                     WorkbookWritePolicy()),
        path, error);
}

int CheckWorkbookCanBeSaved(const std::string& path, std::string& error)
{
    const ZAVEzi::CImiWriteResult result = ZAVEzi::ProbeWriteFileAtomically(path, WorkbookWritePolicy());
    // The result is ignored here; the call only fills error with the message SaveWorkbook would
    // give.
    Saved(result, path, error);
    return result.error;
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
        // A lead byte that starts no valid sequence leaves len at 1, so only that byte is replaced
        // and decoding resumes at the next one.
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
            // need stays 0 for a stray continuation byte or a lead byte of 0xF8 and above.
            bool valid = need > 0;
            for (std::size_t k = 1; valid && k <= need; ++k) {
                // A sequence cut short by the end of the text is invalid too.
                if (i + k >= n || (p[i + k] & 0xC0) != 0x80)
                    valid = false;
                else
                    cp = (cp << 6) | (p[i + k] & 0x3F);
            }
            // Rejects overlong forms (C0 80 decodes to 0, below 0x80), values past U+10FFFF and
            // surrogate code points.
            if (valid && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)))
                valid = false;
            if (valid)
                len = need + 1;
            else
                cp = 0xFFFD;
        }
        // Surrogate pair: U+1F600 minus 0x10000 is 0xF600, giving high 0xD800+0x3D = 0xD83D and
        // low 0xDC00+0x200 = 0xDE00.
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

// Counts by converting the whole text, so each replaced malformed byte counts as one unit.
std::size_t Utf16Length(const std::string& text) { return Utf8ToUtf16(text).size(); }

} // namespace xlsdriver
