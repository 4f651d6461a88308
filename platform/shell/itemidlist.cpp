/*
 * Encodes a list as a run of items, each a 2-byte little-endian byte count that includes the count
 * itself, followed by the name bytes, with a zero count at the end. Every walk steps with
 * ItemSize, so a count below 2 stops it. FromNames builds lists, GetItem and Names read them, and
 * ConcatItemIDLists joins two by dropping the first list's terminator.
 */
#include "platform/shell/itemidlist.h"

#include <algorithm>

namespace ZAVEzi {

namespace {

std::uint16_t ReadCount(ItemIdRaw at)
{
    // Little-endian: the bytes 0x05, 0x00 give 5.
    return std::uint16_t(at[0] | at[1] << 8);
}

//! The byte count of the item at at; 0 at the end. A count of 1 (which no
//! item can have) also ends the list, so a broken list cannot loop.
std::size_t ItemSize(ItemIdRaw at)
{
    const std::size_t size = ReadCount(at);
    return size < 2 ? 0 : size;
}

void AppendItem(std::vector<std::uint8_t>& out, std::string_view name)
{
    // The name "etc" gives a count of 5 and the bytes 05 00 'e' 't' 'c'. FromNames bounds each
    // name by MaxItemNameSize before calling this.
    const std::size_t size = name.size() + 2;
    out.push_back(std::uint8_t(size));
    out.push_back(std::uint8_t(size >> 8));
    out.insert(out.end(), name.begin(), name.end());
}

void AppendEnd(std::vector<std::uint8_t>& out)
{
    out.push_back(0);
    out.push_back(0);
}

} // namespace

std::size_t GetItemIDListSize(ItemIdRaw list)
{
    if (!list)
        return 0;
    std::size_t total = 0;
    while (const std::size_t size = ItemSize(list + total))
        total += size;
    // The total includes the 2-byte terminator, so a list with no items has size 2, while a null
    // pointer gives 0.
    return total + 2;
}

int CountItemIDs(ItemIdRaw list)
{
    if (!list)
        return 0;
    int count = 0;
    for (std::size_t at = 0; const std::size_t size = ItemSize(list + at); at += size)
        ++count;
    return count;
}

CItemIDList CItemIDList::FromNames(const std::vector<std::string>& names)
{
    CItemIDList list;
    if (names.empty())
        return list;
    // An empty or over-long name makes the whole result empty, never a partial list. An empty
    // vector also gives the empty list, with no terminator.
    for (const std::string& name : names)
        if (name.empty() || name.size() > MaxItemNameSize)
            return list;
    for (const std::string& name : names)
        AppendItem(list.bytes_, name);
    AppendEnd(list.bytes_);
    return list;
}

void CItemIDList::Assign(ItemIdRaw raw)
{
    if (!raw) {
        bytes_.clear();
        return;
    }
    // A copy first: raw may point into this list.
    std::vector<std::uint8_t> copy(raw, raw + GetItemIDListSize(raw));
    bytes_ = std::move(copy);
}

CItemIDList CItemIDList::GetItem(int index) const
{
    CItemIDList item;
    // A negative or out-of-range index gives the empty list. Otherwise the result is a one-item
    // list with its own terminator.
    if (index < 0)
        return item;
    ItemIdRaw at = Get();
    for (int i = 0; at && ItemSize(at); ++i, at += ItemSize(at)) {
        if (i == index) {
            item.bytes_.assign(at, at + ItemSize(at));
            AppendEnd(item.bytes_);
            return item;
        }
    }
    return item;
}

std::vector<std::string> CItemIDList::Names() const
{
    std::vector<std::string> names;
    for (ItemIdRaw at = Get(); at && ItemSize(at); at += ItemSize(at))
        names.emplace_back(reinterpret_cast<const char*>(at + 2), ItemSize(at) - 2);
    return names;
}

std::string CItemIDList::LastName() const
{
    std::vector<std::string> names = Names();
    return names.empty() ? std::string() : std::move(names.back());
}

CItemIDList CopyItemIDList(ItemIdRaw list)
{
    return CItemIDList(list);
}

CItemIDList ConcatItemIDLists(ItemIdRaw first, ItemIdRaw second)
{
    const std::size_t firstSize = GetItemIDListSize(first);
    const std::size_t secondSize = GetItemIDListSize(second);
    std::vector<std::uint8_t> joined;
    joined.reserve(firstSize + secondSize);
    // The first list is copied without its 2-byte terminator, and the second brings its own, so
    // [a][end] joined with [b][end] gives [a][b][end]. When both are null, joined stays empty and
    // the result is the empty list.
    if (first)
        joined.insert(joined.end(), first, first + firstSize - 2);
    if (second)
        joined.insert(joined.end(), second, second + secondSize);
    else if (!joined.empty())
        AppendEnd(joined);
    return CItemIDList(joined.empty() ? nullptr : joined.data());
}

} // namespace ZAVEzi
