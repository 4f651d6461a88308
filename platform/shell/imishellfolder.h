#pragma once

// The shell namespace over the file system. The desktop folder is its root:
// its items are the user's home folder, the root folder "/" and the file
// systems mounted below /media, /mnt and /run/media, each an item that holds
// its absolute path. Below them every item names one path component.
//
// Folder objects are immutable and shared (std::shared_ptr): the folder
// reader makes them on its thread and hands them to the UI thread. Hidden
// entries (names beginning with ".") are never enumerated.

#include <dirent.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "metadata/files/imiresult.h"
#include "platform/shell/itemidlist.h"

namespace ZAVEzi {

//! What an enumeration returns (bits as the classic shell numbers them).
enum ShellEnumFlag : unsigned {
    ShellEnumFolders = 0x20,    //!< folders (directories, also through links)
    ShellEnumNonFolders = 0x40, //!< regular files only (no FIFOs, devices or sockets)
};

//! Attributes of an item (bits as the classic shell numbers them).
enum ShellAttribute : std::uint32_t {
    ShellAttrStream = 0x00400000,
    ShellAttrFolder = 0x20000000,
    ShellAttrFileSystem = 0x40000000,
    ShellAttrHasSubFolder = 0x80000000,
};

//! The kinds of display names.
enum class ShellName {
    Normal,     //!< for display: the folder or file name ("Home", "File System" at the top)
    InFolder,   //!< the name in its folder
    ForParsing, //!< the absolute path
};

//! Result code of a shell call that fails without a system error.
inline constexpr ImiResult E_SHELL_FAIL = ImiResult(0x80004005u);

//! Enumerates one folder's items, one at a time.
class CImiShellEnum {
public:
    ~CImiShellEnum();
    CImiShellEnum(const CImiShellEnum&) = delete;
    CImiShellEnum& operator=(const CImiShellEnum&) = delete;

    //! The next item (relative to the folder); false at the end.
    bool Next(CItemIDList& item);

private:
    friend class CImiShellFolder;
    CImiShellEnum(std::string path, unsigned flags, DIR* dir, std::vector<std::string> fixed);

    std::string path_;
    unsigned flags_;
    DIR* dir_ = nullptr;
    std::vector<std::string> fixed_; //!< the desktop's items
    std::size_t next_ = 0;
};

class CImiShellFolder;
using CImiShellFolderRef = std::shared_ptr<const CImiShellFolder>;

//! One folder of the namespace: the desktop or a file-system folder.
class CImiShellFolder {
public:
    //! The desktop folder.
    static CImiShellFolderRef Desktop();

    bool IsDesktop() const { return path_.empty(); }
    //! The folder's absolute path; empty for the desktop.
    const std::string& Path() const { return path_; }

    //! The list of a name relative to this folder ("a/b"; for the desktop an
    //! absolute path). Returns 0 with the list set, or an error: the
    //! system's (in HRESULT form) when the path does not exist, E_SHELL_FAIL
    //! when the name is not one this folder can parse.
    ImiResult ParseDisplayName(const std::string& name, CItemIDList& out) const;
    //! An enumerator of the folders and/or regular files (flags); null when
    //! the folder cannot be read.
    std::unique_ptr<CImiShellEnum> EnumObjects(unsigned flags) const;
    //! Those attributes of mask the item has; 0 for an item that does not exist.
    std::uint32_t GetAttributesOf(const CItemIDList& relative, std::uint32_t mask) const;
    //! The folder the relative list names; null when it is not a folder.
    CImiShellFolderRef BindToObject(const CItemIDList& relative) const;
    //! A display name of the item; none for the empty list or an unknown
    //! top-level item.
    std::optional<std::string> GetDisplayNameOf(const CItemIDList& relative, ShellName kind) const;
    //! Orders two relative lists as a file manager sorts names: item by item,
    //! digit runs by their number, other characters without case; lists
    //! that differ only in case or leading zeros order by their bytes, so 0
    //! means equal. Returns a negative, zero or positive number.
    int CompareIDs(const CItemIDList& first, const CItemIDList& second) const;

    //! The absolute path of a relative list; empty when it names nothing.
    std::string PathOf(const CItemIDList& relative) const;

    //! The desktop's items, in their order: home, "/", then the mounts.
    static std::vector<std::string> TopLevelPaths();

private:
    explicit CImiShellFolder(std::string path) : path_(std::move(path)) {}
    std::string path_;
};

//! Orders two names as CompareIDs orders items (exposed for the file list).
int CompareShellNames(const std::string& first, const std::string& second);

//! The display name of a relative item in folder. True with name set, false
//! when the item has no such name.
bool GetItemDisplayName(const CImiShellFolder& folder, const CItemIDList& relative, ShellName kind, std::string& name);
//! The item's absolute list (its path parsed again by the desktop); none when
//! it cannot be named or parsed.
std::optional<CItemIDList> GetAbsoluteItemIDList(const CImiShellFolder& folder, const CItemIDList& relative);
//! Parses an absolute path by the desktop folder. Returns its result code.
ImiResult ParsePathToItemIDList(const std::string& path, CItemIDList& out);

} // namespace ZAVEzi
