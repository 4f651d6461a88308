#pragma once

// Reads BIFF8 .xls workbooks: the "Workbook" stream of a compound file and
// its worksheets' cells. Every length and offset in the file is checked
// against the bytes that are there before it is used, and memory is spent
// only on what the file holds (a DIMENSIONS record or a string count that
// claims more reserves nothing), so a damaged or hostile file gives an error
// instead of a read out of bounds or an allocation out of proportion.

#include "platform/xlsdriver/xlsworkbook.h"

#include <cstddef>
#include <string>
#include <vector>

namespace xlsdriver {

//! The "Workbook" stream of a compound file. False with a message when the
//! bytes are no compound file, hold no such stream, or are damaged.
bool ReadCompoundStream(const unsigned char* data, std::size_t size, std::vector<unsigned char>& stream,
                        std::string& error);

//! The worksheets of a BIFF8 workbook stream (text, number and boolean cells
//! as text; blank and error cells as NULL). False with a message when the
//! stream is no BIFF8 workbook or is damaged.
bool DecodeWorkbookStream(const std::vector<unsigned char>& stream, XlsWorkbook& workbook, std::string& error);

//! Both steps over the bytes of a .xls file.
bool DecodeWorkbook(const unsigned char* data, std::size_t size, XlsWorkbook& workbook, std::string& error);

} // namespace xlsdriver
