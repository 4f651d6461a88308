#pragma once

// Encodes a workbook as a BIFF8 .xls file: a compound file whose "Workbook"
// stream holds the workbook globals (fonts, formats, shared strings, sheet
// directory) and one worksheet substream per sheet of text cells.

#include "platform/xlsdriver/xlsworkbook.h"

#include <string>
#include <vector>

namespace xlsdriver {

//! The workbook as the bytes of a BIFF8 .xls file. Returns false with a
//! message when it does not fit the format (too many rows, columns or text).
bool EncodeWorkbook(const XlsWorkbook& workbook, std::vector<unsigned char>& bytes, std::string& error);

//! The "Workbook" stream alone (BIFF8 records).
std::vector<unsigned char> EncodeWorkbookStream(const XlsWorkbook& workbook);

//! A compound file (version 3, 512-byte sectors) holding one stream named
//! "Workbook". Returns false when the stream is too large for the header's FAT list.
bool EncodeCompoundFile(const std::vector<unsigned char>& stream, std::vector<unsigned char>& file);

} // namespace xlsdriver
