#pragma once

// Editing the lists of a freedesktop key file (mimeapps.list, mimeinfo.cache)
// as text: one item is added to or removed from the "type=a;b;" lines of one
// group, and every other byte of the file stays as it was, so that removing
// what an addition made gives back the user's file byte for byte.

#include <string>
#include <vector>

namespace ZAVEzi {

//! What an addition changed, for undoing exactly that.
struct CKeyFileListRecord {
    bool createdGroup = false;
    std::string groupSeparator;    //!< the text put before a created group's header
    std::vector<std::string> createdLines; //!< the lines the addition made, without their line break
    std::vector<std::string> extendedKeys; //!< keys whose existing (last) line got the item
};

//! The text's lines are blank, comments, group headers or "key=value";
//! false (failure says why) for anything else, or a group that appears twice.
bool CheckKeyFileText(const std::string& text, std::string& failure);

//! Whether the text holds nothing but blank lines (an empty text too): no
//! group, no key and no comment.
bool KeyFileHoldsNothing(const std::string& text);

//! Adds item to the list of each key in group: appended to the key's last
//! line (the one a key-file reader keeps; the line's own items, their order
//! and its line break kept; nothing when it lists item already), else a new
//! line holding first (when not empty) and item, ended as the file's lines
//! are. The group is made at the end when missing. record gets what was made.
//! False (text unchanged) when the text is not a key file.
bool AddKeyFileListItem(std::string& text, const std::string& group, const std::vector<std::string>& keys,
                        const std::string& item, const std::vector<std::string>& firstOfKey,
                        CKeyFileListRecord& record, std::string& failure);

//! Removes what an addition recorded in record: the lines it made, removed
//! whole while they hold what it wrote (item may have moved or gone, as
//! when GLib puts the application last used first), and item from the lines
//! it extended; a line of the user's that lists item otherwise keeps it.
//! The group stays (RemoveMadeKeyFileGroup takes it). False (text
//! unchanged) when the text is not a key file.
bool RemoveKeyFileListItem(std::string& text, const std::string& group, const std::string& item,
                           const CKeyFileListRecord& record, std::string& failure);

//! Removes group when the addition made it (as record says) and it holds
//! nothing but blank lines now: its header with those lines, and the
//! separator put before it when nothing follows. A group with a key or a
//! comment stays, and so does one the addition found. False (text
//! unchanged) when the text is not a key file.
bool RemoveMadeKeyFileGroup(std::string& text, const std::string& group, const CKeyFileListRecord& record,
                            std::string& failure);

//! Removes item from every line of group, whoever wrote it; a line that
//! listed nothing else goes. False (text unchanged) when the text is not a
//! key file.
bool RemoveKeyFileListItemEverywhere(std::string& text, const std::string& group, const std::string& item,
                                     std::string& failure);

//! Puts item behind the other items of every line of group that lists it,
//! so that it is never the first choice; a line that lists nothing else
//! goes. False (text unchanged) when the text is not a key file.
bool MoveKeyFileListItemLast(std::string& text, const std::string& group, const std::string& item, std::string& failure);

//! The items of a list value ("a;b;" -> a, b).
std::vector<std::string> KeyFileListItems(const std::string& value);

} // namespace ZAVEzi
