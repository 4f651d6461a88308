#pragma once

// Stand-in for the system registry: keys holding typed values (DWORD, binary,
// string) with the names and byte layouts the program has always used.
//
// The current user's keys live in $XDG_CONFIG_HOME/Fernwick/Tagsmith.conf
// (~/.config when XDG_CONFIG_HOME is unset or not absolute); the machine's
// keys in Fernwick/Tagsmith.conf under the first folder of $XDG_CONFIG_DIRS
// (/etc/xdg by default), which the installer writes and the program only reads.
// Both are QSettings INI files; a key path such as "SOFTWARE\Fernwick\Tagsmith"
// is an INI group, and each value is stored with its type, so that a value
// reads back with exactly the type and bytes it was written with:
//
//   ver=dword:00000403
//   Set1=hex:01,00,00,00,...
//   cwd=sz:/home/ann/Pictures
//
// A key's default (unnamed) value is stored as "@"; a key that holds no value
// but must exist (as the registry's empty keys do) carries the entry "@key",
// which no value query sees.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace ZAVEzi {

enum class ImiRegistryRoot {
    CurrentUser,
    LocalMachine,
};

//! The value types, numbered as the classic registry numbers them.
enum class ImiRegistryType : std::uint32_t {
    None = 0,
    String = 1, //!< text (UTF-8); its size counts a terminating zero byte
    Binary = 3, //!< raw bytes
    Dword = 4,  //!< 32-bit unsigned, 4 bytes little-endian
};

//! The key of the program's own values under the current user.
inline constexpr const char* TagsmithKeyPath = "SOFTWARE\\Fernwick\\Tagsmith";

//! The current user's configuration folder: $XDG_CONFIG_HOME when it is an
//! absolute path, else ~/.config.
std::string UserConfigFolder();

//! The file that holds the keys of root.
std::string RegistryFile(ImiRegistryRoot root);

//! Why the file of root's keys cannot be read whole, in one cause: "it is a
//! folder", the system's reason it cannot be opened or read ("Permission
//! denied"), "it holds a NUL byte", or a line QSettings cannot parse (its
//! FormatError); empty when it reads whole or does not exist. Such a file is never written:
//! QSettings would write back only what it parsed and drop the rest, so keys
//! cannot be made (Create) and every write fails while it lasts; Open finds
//! no key in it.
std::string RegistryFileDamage(ImiRegistryRoot root);

//! What the user is to be told about the current user's store when it cannot
//! be read whole (nothing is written to it then); empty when it reads whole.
std::string SettingsStoreProblem();

//! Why the current user's store cannot take a write now, as "<store>: cannot
//! be written (<cause>)": the system's reason the store cannot be opened for
//! writing (its writer asks that of an existing store), a folder in its
//! place ("Is a directory"), the reason no file can be made in its folder
//! (its writer makes its lock and its new copy there; a missing folder is
//! checked in the nearest one there is, which would hold it), or its damage
//! (RegistryFileDamage). Empty when nothing is known to stop a write.
std::string SettingsStoreWriteProblem();

//! One opened key. Cheap to copy; every call reads or writes the file anew,
//! so two keys on the same path see each other's values.
class CImiRegistryKey {
public:
    //! Opens an existing key (one that holds at least one value or sub-key).
    //! Returns none when the key does not exist.
    static std::optional<CImiRegistryKey> Open(ImiRegistryRoot root, const std::string& path);
    //! Opens the key, making it when needed (it is stored with its first
    //! value). Only the current user's keys can be made; returns none for the
    //! machine or when the file's folder cannot be made.
    static std::optional<CImiRegistryKey> Create(ImiRegistryRoot root, const std::string& path);
    //! Removes a key of the current user with its values and every key below
    //! it. Returns false for the machine, or when the file cannot be written;
    //! a missing key is removed already (true).
    static bool DeleteKey(ImiRegistryRoot root, const std::string& path);
    //! Removes a key of the current user that holds nothing (no value, no
    //! sub-key) but is kept as an empty key. Returns whether it was removed.
    static bool DeleteKeyIfEmpty(ImiRegistryRoot root, const std::string& path);

    //! Keeps the key in the store even while it holds no value. Returns false
    //! when it cannot be written.
    bool KeepEmpty();

    //! Type and size in bytes of a value; none when the value does not exist.
    struct ValueInfo {
        ImiRegistryType type = ImiRegistryType::None;
        std::size_t size = 0;
    };
    std::optional<ValueInfo> QueryValueInfo(const std::string& name) const;

    //! The value's bytes as the classic registry stores them: a DWORD as its 4
    //! little-endian bytes, a string as its UTF-8 bytes and a zero byte.
    //! Returns none when the value does not exist.
    std::optional<std::vector<std::uint8_t>> QueryBytes(const std::string& name) const;
    //! A DWORD value; none when the value is missing or of another type.
    std::optional<std::uint32_t> QueryDword(const std::string& name) const;
    //! A binary value; none when the value is missing or of another type.
    std::optional<std::vector<std::uint8_t>> QueryBinary(const std::string& name) const;
    //! A string value; none when the value is missing or of another type.
    std::optional<std::string> QueryString(const std::string& name) const;

    // Value names: the empty name is the key's default value.

    //! Writes a value, replacing any value of that name whatever its type.
    //! Returns false when the key is read-only (machine) or the file cannot be written.
    bool SetDword(const std::string& name, std::uint32_t value);
    bool SetBinary(const std::string& name, std::span<const std::uint8_t> bytes);
    bool SetString(const std::string& name, const std::string& text);
    //! Removes a value; returns false when it did not exist or cannot be removed.
    bool DeleteValue(const std::string& name);

    ImiRegistryRoot Root() const { return root_; }
    const std::string& Path() const { return group_; }

private:
    CImiRegistryKey(ImiRegistryRoot root, std::string group) : root_(root), group_(std::move(group)) {}
    bool writeRaw(const std::string& name, const std::string& stored);
    std::optional<std::string> readRaw(const std::string& name) const;

    ImiRegistryRoot root_;
    std::string group_; //!< the key path with "/" separators, as QSettings groups it
};

} // namespace ZAVEzi
