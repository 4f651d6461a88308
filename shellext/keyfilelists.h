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
    std::vector<std::string> createdLines; //!< keys whose line the addition made
};

//! The text's lines are blank, comments, group headers or "key=value";
//! false (failure says why) for anything else, or a group that appears twice.
bool CheckKeyFileText(const std::string& text, std::string& failure);

//! Adds item to the list of each key in group: appended to an existing line
//! (the line's own items and their order kept; nothing when it lists item
//! already), else a new line holding first (when not empty) and item. The
//! group is made at the end when missing. record gets what was made.
//! False (text unchanged) when the text is not a key file.
bool AddKeyFileListItem(std::string& text, const std::string& group, const std::vector<std::string>& keys,
                        const std::string& item, const std::vector<std::string>& firstOfKey,
                        CKeyFileListRecord& record, std::string& failure);

//! Removes item from the lists of group: the lines record names as made are
//! removed whole while they hold only what the addition wrote; a line left
//! empty that no user wrote goes too (removeEmptyLines); a group the addition
//! made goes when it holds no key. False (text unchanged) when the text is
//! not a key file.
bool RemoveKeyFileListItem(std::string& text, const std::string& group, const std::string& item,
                           const CKeyFileListRecord& record, bool removeEmptyLines, std::string& failure);

//! The items of a list value ("a;b;" -> a, b).
std::vector<std::string> KeyFileListItems(const std::string& value);

} // namespace ZAVEzi
