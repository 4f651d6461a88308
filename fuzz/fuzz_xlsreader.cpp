// The spreadsheet driver's workbook reader over arbitrary bytes.

#include "platform/xlsdriver/biffreader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    xlsdriver::XlsWorkbook workbook;
    std::string error;
    xlsdriver::DecodeWorkbook(data, size, workbook, error);
    return 0;
}
