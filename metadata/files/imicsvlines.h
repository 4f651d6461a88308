#pragma once

// The lines of the metadata CSV form: "path", "value" and CR LF.
//
// Values are quoted as in RFC 4180: a double quote inside is doubled, and a
// line break inside stays inside the quotes. Older files wrote the value as it
// was between the quotes; such lines still read (see SplitCsvPairs).

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ZAVEzi {

//! One line's tag path and value text.
struct CImiCsvPair {
    std::string name;
    std::string value;
    bool operator==(const CImiCsvPair&) const = default;
};

//! The line for a path and a value: "path", "value" followed by CR LF, with
//! every double quote inside the value doubled.
std::string MakeCsvLine(std::string_view path, std::string_view value);

//! Splits text into one pair per record, in order. Records end at CR LF, LF
//! or CR; empty lines are skipped.
//!
//! A record whose value field is quoted by the RFC 4180 rule (blanks allowed
//! around the fields) gives the name (trimmed, its quotes removed) and the
//! value exactly as quoted, line breaks included. Any other line is read by
//! the rule of older files: the name is the text before the line's first
//! comma (after any commas that start the line), the value everything after
//! it (empty without comma); both are trimmed, lose every leading and
//! trailing double quote and are trimmed again.
//! A value quote that never closes makes the rest of the text read with
//! quoted values confined to their line.
std::vector<CImiCsvPair> SplitCsvPairs(std::string_view text);

//! The text trimmed of white space, then of every double quote at its
//! ends, and trimmed again: how a line by the rule of older files gives its
//! name and value.
std::string_view TrimCsvField(std::string_view text);

//! Takes one record's name and value; false stops the split.
using CsvFieldTake = std::function<bool(std::string_view name, std::string_view value)>;

//! The same records, split without copying the text: each name and value
//! handed to take is a view into text, in which the doubled quotes of every
//! record read by the quoting rule are undone in place (so text changes).
//! The views stay valid while text lives and is not changed otherwise.
void ForEachCsvField(std::string& text, const CsvFieldTake& take);

//! ForEachCsvField over a text that comes a part at a time: takes the
//! records that end inside text (every one when last is set: text then ends
//! the whole) and returns the length of text they took. The rest begins a
//! record that may read otherwise with what follows: give it again, with the
//! next part appended. unclosed carries from one part to the next whether a
//! value quote never closed (false before the first part). The records taken
//! over all the parts are those of the whole text.
std::size_t ForEachCsvFieldOfPart(std::string& text, bool last, bool& unclosed, const CsvFieldTake& take);

} // namespace ZAVEzi
