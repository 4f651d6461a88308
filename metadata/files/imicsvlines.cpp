#include "metadata/files/imicsvlines.h"

#include <algorithm>
#include <functional>
#include <tuple>
#include <utility>

namespace ZAVEzi {

namespace {

constexpr std::string_view LineBreaks = "\r\n";
constexpr std::string_view WhiteSpace = " \t\r\n\v\f";

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool IsLineBreak(char c)
{
    return c == '\r' || c == '\n';
}

//! The first position from pos whose character stop accepts; the text's
//! size when there is none. (A plain loop: the standard find_first_of looks
//! each character up in the set, several times slower over a long value.)
template <class Stop> std::size_t FindFrom(std::string_view text, std::size_t pos, Stop stop)
{
    while (pos < text.size() && !stop(text[pos]))
        ++pos;
    return pos;
}

std::string_view Trim(std::string_view text)
{
    const std::size_t first = text.find_first_not_of(WhiteSpace);
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(WhiteSpace) - first + 1);
}

std::string_view StripQuotes(std::string_view text)
{
    while (!text.empty() && text.front() == '"')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == '"')
        text.remove_suffix(1);
    return text;
}

//! Finds the end of the quoted field whose opening quote is text[pos]: inner
//! is set to its content between the quotes (doubled quotes still doubled),
//! pos to after the closing quote. False when the field has no closing quote
//! or, with singleLine, holds a line break.
bool FindQuoted(std::string_view text, std::size_t& pos, std::string_view& inner, bool singleLine)
{
    for (std::size_t i = pos + 1;; i += 2) {
        i = singleLine ? FindFrom(text, i, [](char c) { return c == '"' || IsLineBreak(c); })
                       : std::min(text.find('"', i), text.size());
        if (i == text.size() || text[i] != '"')
            return false;
        if (i + 1 < text.size() && text[i + 1] == '"')
            continue; // a doubled quote
        inner = text.substr(pos + 1, i - pos - 1);
        pos = i + 1;
        return true;
    }
}

//! Undoes the doubled quotes of a quoted field's content in place, in the
//! text that holds it; the content without them.
std::string_view UndoubleQuotes(std::string& text, std::string_view inner)
{
    std::size_t quote = inner.find('"');
    if (quote == std::string_view::npos)
        return inner;
    char* const first = text.data() + (inner.data() - text.data());
    std::size_t out = quote + 1;
    for (std::size_t i = quote + 2; i < inner.size(); ++i) {
        first[out++] = first[i];
        if (first[i] == '"')
            ++i;
    }
    // The bytes freed at the end held copies of the content's last ones,
    // line breaks among them: quotes in their place keep the text's line
    // breaks where the file has them, for a line number counted in it.
    std::fill(first + out, first + inner.size(), '"');
    return { first, out };
}

void SkipBlanks(std::string_view text, std::size_t& pos)
{
    while (pos < text.size() && IsBlank(text[pos]))
        ++pos;
}

bool AtRecordEnd(std::string_view text, std::size_t pos)
{
    return pos >= text.size() || IsLineBreak(text[pos]);
}

//! Where a record read by the quoting rule lies in the text.
struct QuotedRecord {
    std::string_view name; // as quoted when nameQuoted, else trimmed
    bool nameQuoted = false;
    std::string_view value; // as quoted
    std::size_t end = 0; // at the record's line break or the end
};

//! The record at pos by the quoting rule. False when the value is not a
//! quoted field followed by the end of the record.
bool FindQuotedRecord(std::string_view text, std::size_t pos, QuotedRecord& record, bool& unclosed)
{
    SkipBlanks(text, pos);
    if (pos < text.size() && text[pos] == '"') {
        if (!FindQuoted(text, pos, record.name, true))
            return false;
        record.nameQuoted = true;
        SkipBlanks(text, pos);
        if (pos >= text.size() || text[pos] != ',')
            return false;
    } else {
        const std::size_t comma = FindFrom(text, pos, [](char c) { return c == ',' || c == '"' || IsLineBreak(c); });
        if (comma == text.size() || text[comma] != ',')
            return false;
        record.name = Trim(text.substr(pos, comma - pos));
        pos = comma;
    }
    ++pos; // the comma
    SkipBlanks(text, pos);
    if (pos >= text.size() || text[pos] != '"')
        return false;
    // A value quote that never closes was read to the end of the text: from
    // then on a quoted value must close on its own line, so that each line
    // is read once and the time stays linear in the text.
    if (!FindQuoted(text, pos, record.value, unclosed)) {
        unclosed = true;
        return false;
    }
    SkipBlanks(text, pos);
    if (!AtRecordEnd(text, pos))
        return false;
    record.end = pos;
    return true;
}

//! A line by the rule of older files: name and value.
std::pair<std::string_view, std::string_view> ReadOldLine(std::string_view line)
{
    std::size_t start = 0;
    while (start < line.size() && line[start] == ',')
        ++start;
    const std::size_t comma = line.find(',', start);
    if (comma == std::string_view::npos)
        return { TrimCsvField(line.substr(start)), {} };
    return { TrimCsvField(line.substr(start, comma - start)), TrimCsvField(line.substr(comma + 1)) };
}

} // namespace

std::string_view TrimCsvField(std::string_view text)
{
    return Trim(StripQuotes(Trim(text)));
}

std::string CsvCutShortProblem(std::uint64_t line)
{
    return "the file ends inside the quoted value that begins on line " + std::to_string(line)
        + ": its closing quote is missing";
}

std::string MakeCsvLine(std::string_view path, std::string_view value)
{
    std::string line;
    line.reserve(path.size() + value.size() + 8);
    line += '"';
    line += path;
    line += "\", \"";
    for (char c : value) {
        if (c == '"')
            line += '"';
        line += c;
    }
    line += "\"\r\n";
    return line;
}

std::size_t ForEachCsvFieldOfPart(
    std::string& text, bool last, bool& unclosed, const CsvFieldTake& take, std::size_t* unclosedAt)
{
    const std::string_view all(text);
    std::size_t pos = 0;
    for (;;) {
        pos = all.find_first_not_of(LineBreaks, pos);
        if (pos == std::string_view::npos)
            return all.size();
        QuotedRecord record;
        std::string_view name, value;
        // A record that reaches the end of a part that is not the last may
        // read otherwise with what follows: it waits for it.
        bool valueUnclosed = unclosed;
        if (FindQuotedRecord(all, pos, record, valueUnclosed)) {
            if (!last && record.end == all.size())
                return pos;
            // The record is whole: only now are its quotes undone in place
            // (a line read by the older rule needs its text as it is).
            // A quoted name keeps its blanks: a registry name may end in one.
            name = record.nameQuoted ? UndoubleQuotes(text, record.name) : record.name;
            value = UndoubleQuotes(text, record.value);
            pos = record.end;
        } else {
            const std::size_t end = FindFrom(all, pos, IsLineBreak);
            if (!last && (end == all.size() || valueUnclosed != unclosed))
                return pos;
            if (unclosedAt && valueUnclosed && !unclosed)
                *unclosedAt = pos;
            unclosed = valueUnclosed;
            std::tie(name, value) = ReadOldLine(all.substr(pos, end - pos));
            pos = end;
        }
        if (!take(name, value))
            return pos;
    }
}

std::size_t ForEachCsvField(std::string& text, const CsvFieldTake& take)
{
    bool unclosed = false;
    std::size_t unclosedAt = std::string::npos;
    ForEachCsvFieldOfPart(text, true, unclosed, take, &unclosedAt);
    return unclosedAt;
}

std::vector<CImiCsvPair> SplitCsvPairs(std::string_view text)
{
    std::string copy(text);
    std::vector<CImiCsvPair> pairs;
    ForEachCsvField(copy, [&](std::string_view name, std::string_view value) {
        pairs.push_back({ std::string(name), std::string(value) });
        return true;
    });
    return pairs;
}

} // namespace ZAVEzi
