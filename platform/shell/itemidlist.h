#pragma once

// Item-id lists: the encoded paths through which the desktop program names
// folders and files. A list is a run of items, each a 16-bit little-endian
// byte count (counting itself) followed by the bytes of one path component,
// ended by a 16-bit zero. The empty list (no bytes at all) is the desktop.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ZAVEzi {

//! A list as shell calls take it: its first byte, or null for the empty list.
using ItemIdRaw = const std::uint8_t*;

//! The longest name one item can hold.
inline constexpr std::size_t MaxItemNameSize = 0xFFFF - 2;

//! Bytes of the list including its 2-byte end; 0 for null.
std::size_t GetItemIDListSize(ItemIdRaw list);
//! Number of items; 0 for null.
int CountItemIDs(ItemIdRaw list);

//! Owns one list (a deep copy of whatever it is made from). Copies are deep
//! and never touch the source.
class CItemIDList {
public:
    CItemIDList() = default;
    //! A copy of the raw list; null gives the empty list.
    explicit CItemIDList(ItemIdRaw raw) { Assign(raw); }

    //! A list of one item per name; names longer than MaxItemNameSize or
    //! empty give the empty list.
    static CItemIDList FromNames(const std::vector<std::string>& names);

    //! Drops the list.
    void Free() { bytes_.clear(); }
    //! Holds a copy of raw instead (null empties it).
    void Assign(ItemIdRaw raw);
    bool IsEmpty() const { return bytes_.empty(); }
    int GetCount() const { return CountItemIDs(Get()); }
    //! The item at index alone; empty when index is outside 0..count-1.
    CItemIDList GetItem(int index) const;
    //! The names of the items in order.
    std::vector<std::string> Names() const;
    //! The name of the last item; empty for the empty list.
    std::string LastName() const;

    //! The raw list for shell calls (null when empty); ownership stays here.
    ItemIdRaw Get() const { return bytes_.empty() ? nullptr : bytes_.data(); }
    std::size_t Size() const { return bytes_.size(); }

    bool operator==(const CItemIDList&) const = default;

private:
    std::vector<std::uint8_t> bytes_;
};

//! A copy of list (empty for null).
CItemIDList CopyItemIDList(ItemIdRaw list);
//! The items of first (none when null) followed by those of second.
CItemIDList ConcatItemIDLists(ItemIdRaw first, ItemIdRaw second);

} // namespace ZAVEzi
