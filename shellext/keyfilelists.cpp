#include "shellext/keyfilelists.h"

#include <algorithm>
#include <optional>

namespace ZAVEzi {

namespace {

//! One line of the text, without its line break ("\n" or "\r\n").
struct Line {
    enum class Kind { Blank, Comment, Group, Entry };
    std::size_t begin = 0;
    std::size_t end = 0;  //!< before the line break
    std::size_t next = 0; //!< after the line break
    bool newline = false;
    bool crlf = false;
    Kind kind = Kind::Blank;
    std::string name; //!< the group's name or the entry's key
    std::size_t valueBegin = 0;
};

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

bool parseLines(const std::string& text, std::vector<Line>& lines, std::string& failure)
{
    lines.clear();
    std::vector<std::string> groups;
    for (std::size_t begin = 0; begin < text.size();) {
        Line line;
        line.begin = begin;
        const std::size_t feed = text.find('\n', begin);
        line.end = feed == std::string::npos ? text.size() : feed;
        line.newline = feed != std::string::npos;
        line.crlf = line.newline && line.end > line.begin && text[line.end - 1] == '\r';
        if (line.crlf)
            --line.end;
        begin = line.next = line.newline ? feed + 1 : text.size();
        std::size_t first = line.begin;
        while (first < line.end && isBlank(text[first]))
            ++first;
        std::size_t last = line.end;
        while (last > first && isBlank(text[last - 1]))
            --last;
        if (first == line.end) {
            line.kind = Line::Kind::Blank;
        } else if (text[first] == '#') {
            line.kind = Line::Kind::Comment;
        } else if (text[first] == '[' && text[last - 1] == ']') {
            line.kind = Line::Kind::Group;
            line.name = text.substr(first + 1, last - first - 2);
            if (std::find(groups.begin(), groups.end(), line.name) != groups.end()) {
                failure = "the group [" + line.name + "] appears twice";
                return false;
            }
            groups.push_back(line.name);
        } else if (const std::size_t equals = text.find('=', first); equals < line.end && !groups.empty()) {
            line.kind = Line::Kind::Entry;
            std::size_t keyEnd = equals;
            while (keyEnd > first && isBlank(text[keyEnd - 1]))
                --keyEnd;
            line.name = text.substr(first, keyEnd - first);
            line.valueBegin = equals + 1;
            while (line.valueBegin < line.end && text[line.valueBegin] == ' ')
                ++line.valueBegin;
        } else {
            failure = "line " + std::to_string(lines.size() + 1) + " is neither a group, a key nor a comment";
            return false;
        }
        lines.push_back(std::move(line));
    }
    return true;
}

//! The lines of group: [first, last) indexes after its header; none when missing.
std::optional<std::pair<std::size_t, std::size_t>> groupLines(const std::vector<Line>& lines, const std::string& group)
{
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].kind != Line::Kind::Group || lines[i].name != group)
            continue;
        std::size_t end = i + 1;
        while (end < lines.size() && lines[end].kind != Line::Kind::Group)
            ++end;
        return std::pair {i + 1, end};
    }
    return std::nullopt;
}

std::string valueText(const std::string& text, const Line& line)
{
    return text.substr(line.valueBegin, line.end - line.valueBegin);
}

//! Removes a whole line with one line break (its own, or the one before it
//! when it is the last line of the text as it is now and has none: a later
//! line removed before may have taken its break).
void eraseLine(std::string& text, const Line& line)
{
    if (line.newline && line.next <= text.size()) {
        text.erase(line.begin, line.next - line.begin);
    } else if (line.begin > 0) {
        const std::size_t breakSize = line.begin >= 2 && text[line.begin - 2] == '\r' ? 2 : 1;
        text.erase(line.begin - breakSize, line.end - line.begin + breakSize);
    } else {
        text.erase(line.begin, line.end - line.begin);
    }
}

//! The line break the text uses: that of its first line ("\n" when none).
std::string lineBreakOf(const std::vector<Line>& lines)
{
    return !lines.empty() && lines.front().crlf ? "\r\n" : "\n";
}

//! The last entry of key among the lines [first, last): the one a key-file
//! reader keeps when a key appears twice.
std::ptrdiff_t lastEntry(const std::vector<Line>& lines, std::size_t first, std::size_t last, const std::string& key)
{
    for (std::size_t i = last; i-- > first;)
        if (lines[i].kind == Line::Kind::Entry && lines[i].name == key)
            return std::ptrdiff_t(i);
    return -1;
}

//! Removes item from the line's list with the one separator it brought.
void eraseItem(std::string& text, const Line& line, const std::string& item)
{
    std::size_t start = line.valueBegin;
    while (start <= line.end) {
        std::size_t stop = text.find(';', start);
        if (stop == std::string::npos || stop > line.end)
            stop = line.end;
        if (text.compare(start, stop - start, item) == 0 && stop - start == item.size()) {
            if (stop < line.end)
                text.erase(start, item.size() + 1);
            else if (start > line.valueBegin)
                text.erase(start - 1, item.size() + 1);
            else
                text.erase(start, item.size());
            return;
        }
        start = stop + 1;
    }
}

bool lists(const std::string& value, const std::string& item)
{
    const auto items = KeyFileListItems(value);
    return std::find(items.begin(), items.end(), item) != items.end();
}

//! The items of a list value other than item, in their order.
std::vector<std::string> itemsBut(const std::string& value, const std::string& item)
{
    std::vector<std::string> items = KeyFileListItems(value);
    items.erase(std::remove(items.begin(), items.end(), item), items.end());
    return items;
}

//! The recorded line (of those not yet matched) that the line is, once
//! item is set aside: a line the addition made, which GLib may have
//! rewritten with item in another place, or which lost item.
std::optional<std::size_t> madeLine(const std::string& text, const Line& line, const std::string& item,
                                    const std::vector<std::string>& made, const std::vector<bool>& matched)
{
    for (std::size_t i = 0; i < made.size(); ++i) {
        const std::size_t equals = made[i].find('=');
        if (matched[i] || equals == std::string::npos || made[i].substr(0, equals) != line.name)
            continue;
        if (itemsBut(made[i].substr(equals + 1), item) == itemsBut(valueText(text, line), item))
            return i;
    }
    return std::nullopt;
}

//! Edits each key line of group, from the last one up (so that the earlier
//! lines keep their positions). False (text unchanged) when the text is not
//! a key file.
template <typename Edit>
bool editGroupLines(std::string& text, const std::string& group, std::string& failure, Edit edit)
{
    std::vector<Line> lines;
    if (!parseLines(text, lines, failure))
        return false;
    const auto span = groupLines(lines, group);
    if (!span)
        return true;
    std::string edited = text;
    for (std::size_t i = span->second; i-- > span->first;)
        if (lines[i].kind == Line::Kind::Entry)
            edit(edited, lines[i]);
    text = std::move(edited);
    return true;
}

//! The line's list rewritten as items, its last separator kept as it was.
void setItems(std::string& text, const Line& line, const std::vector<std::string>& items)
{
    const std::string value = valueText(text, line);
    std::string list;
    for (const std::string& item : items)
        list += (list.empty() ? "" : ";") + item;
    if (!value.empty() && value.back() == ';')
        list += ";";
    text.replace(line.valueBegin, line.end - line.valueBegin, list);
}

//! Removes every listing of item from the line; the line goes when it
//! lists nothing else.
void eraseEveryItem(std::string& text, const Line& line, const std::string& item)
{
    const std::vector<std::string> others = itemsBut(valueText(text, line), item);
    if (others.empty())
        eraseLine(text, line);
    else
        setItems(text, line, others);
}

} // namespace

std::vector<std::string> KeyFileListItems(const std::string& value)
{
    std::vector<std::string> items;
    std::size_t start = 0;
    while (start < value.size()) {
        std::size_t stop = value.find(';', start);
        if (stop == std::string::npos)
            stop = value.size();
        if (stop > start)
            items.push_back(value.substr(start, stop - start));
        start = stop + 1;
    }
    return items;
}

bool CheckKeyFileText(const std::string& text, std::string& failure)
{
    std::vector<Line> lines;
    return parseLines(text, lines, failure);
}

bool KeyFileHoldsNothing(const std::string& text)
{
    std::vector<Line> lines;
    std::string failure;
    return parseLines(text, lines, failure)
        && std::all_of(lines.begin(), lines.end(), [](const Line& line) { return line.kind == Line::Kind::Blank; });
}

bool AddKeyFileListItem(std::string& text, const std::string& group, const std::vector<std::string>& keys,
                        const std::string& item, const std::vector<std::string>& firstOfKey,
                        CKeyFileListRecord& record, std::string& failure)
{
    std::vector<Line> lines;
    if (!parseLines(text, lines, failure))
        return false;
    if (keys.empty())
        return true;
    const std::string lineBreak = lineBreakOf(lines);
    std::string edited = text;
    if (!groupLines(lines, group)) {
        record.createdGroup = true;
        record.groupSeparator = edited.empty() ? "" : edited.back() == '\n' ? lineBreak : lineBreak + lineBreak;
        edited += record.groupSeparator + "[" + group + "]" + lineBreak;
    }
    for (std::size_t k = 0; k < keys.size(); ++k) {
        parseLines(edited, lines, failure);
        const auto [first, last] = *groupLines(lines, group);
        if (const std::ptrdiff_t entry = lastEntry(lines, first, last, keys[k]); entry >= 0) {
            const Line& line = lines[std::size_t(entry)];
            const std::string value = valueText(edited, line);
            if (!lists(value, item)) {
                edited.insert(line.end, value.empty() || value.back() == ';' ? item + ";" : ";" + item);
                record.extendedKeys.push_back(keys[k]);
            }
            continue;
        }
        const std::string first_ = k < firstOfKey.size() && !firstOfKey[k].empty() && firstOfKey[k] != item
                                       ? firstOfKey[k] + ";" : std::string();
        const std::string newLine = keys[k] + "=" + first_ + item + ";";
        // After the group's last key or comment, before the blank lines that
        // part it from the next group.
        std::size_t after = first - 1;
        for (std::size_t i = first; i < last; ++i)
            if (lines[i].kind != Line::Kind::Blank)
                after = i;
        const Line& previous = lines[after];
        if (previous.newline)
            edited.insert(previous.next, newLine + (previous.crlf ? "\r\n" : "\n"));
        else
            edited.insert(previous.end, lineBreak + newLine);
        record.createdLines.push_back(newLine);
    }
    text = std::move(edited);
    return true;
}

bool RemoveKeyFileListItem(std::string& text, const std::string& group, const std::string& item,
                           const CKeyFileListRecord& record, std::string& failure)
{
    std::vector<std::string> extended = record.extendedKeys;
    std::vector<bool> matched(record.createdLines.size(), false);
    std::string edited = text;
    const bool parsed = editGroupLines(edited, group, failure, [&](std::string& at, const Line& line) {
        if (const auto made = madeLine(at, line, item, record.createdLines, matched)) {
            matched[*made] = true;
            eraseLine(at, line);
            return;
        }
        // The item goes only from the line the addition extended: the last
        // one of its key.
        const auto key = std::find(extended.begin(), extended.end(), line.name);
        if (!lists(valueText(at, line), item) || key == extended.end())
            return;
        extended.erase(key);
        eraseItem(at, line, item);
    });
    if (!parsed)
        return false;
    text = std::move(edited);
    return true;
}

bool RemoveMadeKeyFileGroup(std::string& text, const std::string& group, const CKeyFileListRecord& record,
                            std::string& failure)
{
    std::vector<Line> lines;
    if (!parseLines(text, lines, failure))
        return false;
    const auto span = groupLines(lines, group);
    if (!record.createdGroup || !span
        || !std::all_of(lines.begin() + std::ptrdiff_t(span->first), lines.begin() + std::ptrdiff_t(span->second),
                        [](const Line& line) { return line.kind == Line::Kind::Blank; }))
        return true;
    // The blank lines go with the header: a group written after it (by
    // GLib, which parts groups by a blank line) takes its place.
    const std::size_t at = lines[span->first - 1].begin;
    text.erase(at, lines[span->second - 1].next - at);
    const std::string& separator = record.groupSeparator;
    if (at >= separator.size() && at == text.size() && text.compare(at - separator.size(), separator.size(), separator) == 0)
        text.erase(at - separator.size());
    return true;
}

bool RemoveKeyFileListItemEverywhere(std::string& text, const std::string& group, const std::string& item,
                                     std::string& failure)
{
    return editGroupLines(text, group, failure, [&](std::string& edited, const Line& line) {
        if (lists(valueText(edited, line), item))
            eraseEveryItem(edited, line, item);
    });
}

bool MoveKeyFileListItemLast(std::string& text, const std::string& group, const std::string& item, std::string& failure)
{
    return editGroupLines(text, group, failure, [&](std::string& edited, const Line& line) {
        if (!lists(valueText(edited, line), item))
            return;
        std::vector<std::string> items = itemsBut(valueText(edited, line), item);
        if (items.empty()) {
            eraseLine(edited, line);
            return;
        }
        items.push_back(item);
        if (items != KeyFileListItems(valueText(edited, line)))
            setItems(edited, line, items);
    });
}

} // namespace ZAVEzi
