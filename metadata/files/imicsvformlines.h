#pragma once

// The lines of a CSV file of many images' records ("path", "value" lines,
// each image's record closed by an empty line), read a part at a time.

#include "metadata/files/imiformlines.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace ZAVEzi {

//! Every line of the file as the CSV form reads it (ForEachCsvField: quoted
//! values, line breaks inside them, lines of older files), in file order.
//! The lines read are those of the whole file read at once; a line (a
//! quoted value with its line breaks) longer than ImiFormRecordLimit refuses
//! the file, and so does a file that ends inside a quoted value (cut short:
//! E_IMI_BAD_FORMAT, naming the line where that value's record begins).
class CImiCsvFormLines final : public CImiFormLines {
public:
    explicit CImiCsvFormLines(
        std::size_t partSize = DefaultPartSize, std::size_t recordLimit = ImiFormRecordLimit)
        : CImiFormLines(partSize, recordLimit)
    {
    }

protected:
    void ReadOn() override;
    void Restart() override;

private:
    std::string buffer_; //!< read, not yet taken: the start of a line
    std::uint64_t bufferOffset_ = 0; //!< of buffer_'s first byte in the file
    bool unclosed_ = false; //!< a value quote never closed before
};

} // namespace ZAVEzi
