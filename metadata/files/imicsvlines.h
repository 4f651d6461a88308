#pragma once

// The lines of the metadata CSV form: "path", "value" and CR LF.
//
// Values are quoted as in RFC 4180: a double quote inside is doubled, and a
// line break inside stays inside the quotes. Older files wrote the value as it
// was between the quotes; such lines still read (see SplitCsvPairs).

#include <cstddef>
#include <cstdint>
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
//! around the fields) gives the name (trimmed when unquoted; a quoted one
//! exactly as quoted, blanks included) and the value exactly as quoted, line
//! breaks included. Any other line is read by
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

//! Why a CSV form that ends inside the quoted value of the record that
//! begins on line (counted from 1) is refused: the file was cut short.
std::string CsvCutShortProblem(std::uint64_t line);

//! Takes one record's name and value; false stops the split.
using CsvFieldTake = std::function<bool(std::string_view name, std::string_view value)>;

//! The same records, split without copying the text: each name and value
//! handed to take is a view into text, in which the doubled quotes of every
//! record read by the quoting rule are undone in place (so text changes; its
//! line breaks stay where they were). The views stay valid while text lives
//! and is not changed otherwise.
//! Returns where in text the record begins whose value quote never closes,
//! so that the text ends inside that value (a file cut short); npos when
//! every quoted value closes, or take stopped the split before the end.
std::size_t ForEachCsvField(std::string& text, const CsvFieldTake& take);

//! ForEachCsvField over a text that comes a part at a time: takes the
//! records that end inside text (every one when last is set: text then ends
//! the whole) and returns the length of text they took. The rest begins a
//! record that may read otherwise with what follows: give it again, with the
//! next part appended. unclosed carries from one part to the next whether a
//! value quote never closed (false before the first part). The records taken
//! over all the parts are those of the whole text. When unclosed turns true,
//! unclosedAt (when given) is set to where in text the record of that value
//! begins (it does so only in the last part).
std::size_t ForEachCsvFieldOfPart(std::string& text, bool last, bool& unclosed, const CsvFieldTake& take,
    std::size_t* unclosedAt = nullptr);

} // namespace ZAVEzi
