#include "metadata/files/imicsvlines.h"

#include <algorithm>
#include <functional>

namespace ZAVEzi {

namespace {

constexpr std::string_view LineBreaks = "\r\n";
constexpr std::string_view WhiteSpace = " \t\r\n\v\f";

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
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

std::string_view TrimAndStrip(std::string_view text)
{
    return Trim(StripQuotes(Trim(text)));
}

//! Reads a quoted field starting at the opening quote text[pos]: the
//! content with doubled quotes undone into out, pos after the closing quote.
//! False when the field has no closing quote or, with singleLine, holds a
//! line break.
bool ReadQuoted(std::string_view text, std::size_t& pos, std::string& out, bool singleLine)
{
    out.clear();
    for (std::size_t i = pos + 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            if (i + 1 < text.size() && text[i + 1] == '"') {
                out += '"';
                ++i;
                continue;
            }
            pos = i + 1;
            return true;
        }
        if (singleLine && (c == '\r' || c == '\n'))
            return false;
        out += c;
    }
    return false;
}

void SkipBlanks(std::string_view text, std::size_t& pos)
{
    while (pos < text.size() && IsBlank(text[pos]))
        ++pos;
}

bool AtRecordEnd(std::string_view text, std::size_t pos)
{
    return pos >= text.size() || text[pos] == '\r' || text[pos] == '\n';
}

//! The record at pos by the quoting rule; end is set to where it stops (at
//! its line break or the end). False when the value is not a quoted field
//! followed by the end of the record.
bool ReadQuotedRecord(
    std::string_view text, std::size_t pos, CImiCsvPair& pair, std::size_t& end, bool& unclosed)
{
    SkipBlanks(text, pos);
    if (pos < text.size() && text[pos] == '"') {
        if (!ReadQuoted(text, pos, pair.name, true))
            return false;
        SkipBlanks(text, pos);
        if (pos >= text.size() || text[pos] != ',')
            return false;
        pair.name = std::string(Trim(pair.name));
    } else {
        const std::size_t comma = text.find_first_of(",\"\r\n", pos);
        if (comma == std::string_view::npos || text[comma] != ',')
            return false;
        pair.name = std::string(Trim(text.substr(pos, comma - pos)));
        pos = comma;
    }
    ++pos; // the comma
    SkipBlanks(text, pos);
    if (pos >= text.size() || text[pos] != '"')
        return false;
    // A value quote that never closes was read to the end of the text: from
    // then on a quoted value must close on its own line, so that each line
    // is read once and the time stays linear in the text.
    if (!ReadQuoted(text, pos, pair.value, unclosed)) {
        unclosed = true;
        return false;
    }
    SkipBlanks(text, pos);
    if (!AtRecordEnd(text, pos))
        return false;
    end = pos;
    return true;
}

//! A line by the rule of older files.
CImiCsvPair ReadOldLine(std::string_view line)
{
    std::size_t start = 0;
    while (start < line.size() && line[start] == ',')
        ++start;
    const std::size_t comma = line.find(',', start);
    CImiCsvPair pair;
    pair.name = std::string(
        TrimAndStrip(line.substr(start, comma == std::string_view::npos ? line.npos : comma - start)));
    if (comma != std::string_view::npos)
        pair.value = std::string(TrimAndStrip(line.substr(comma + 1)));
    return pair;
}

} // namespace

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

void ForEachCsvPair(std::string_view text, const std::function<bool(CImiCsvPair&&)>& take)
{
    std::size_t pos = 0;
    bool unclosed = false;
    for (;;) {
        pos = text.find_first_not_of(LineBreaks, pos);
        if (pos == std::string_view::npos)
            break;
        CImiCsvPair pair;
        std::size_t end = 0;
        if (!ReadQuotedRecord(text, pos, pair, end, unclosed)) {
            end = std::min(text.find_first_of(LineBreaks, pos), text.size());
            pair = ReadOldLine(text.substr(pos, end - pos));
        }
        if (!take(std::move(pair)))
            return;
        pos = end;
    }
}

std::vector<CImiCsvPair> SplitCsvPairs(std::string_view text)
{
    std::vector<CImiCsvPair> pairs;
    ForEachCsvPair(text, [&](CImiCsvPair&& pair) {
        pairs.push_back(std::move(pair));
        return true;
    });
    return pairs;
}

} // namespace ZAVEzi
