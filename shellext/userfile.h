#pragma once

// The user's own files that registration edits (Thunar's uca.xml, the
// mimeapps.list): read whole or not at all, written through a symbolic link
// (dotfiles kept elsewhere) and always through the atomic writer.

#include <string>

namespace ZAVEzi {

//! The largest user file registration edits.
inline constexpr std::size_t UserFileLimit = 4 * 1024 * 1024;

//! A user file as registration found it.
struct CUserFile {
    std::string path;   //!< where the programs look for it
    std::string target; //!< the file written: path, or the file its symbolic link leads to
    bool exists = false;
    std::string text;   //!< the whole content; empty when the file is absent
};

//! Reads the file at path. Returns an empty text, or (the file then left
//! alone) why it cannot be used: it exists but cannot be read whole (no
//! permission, not a regular file, larger than UserFileLimit, not UTF-8
//! text), or it is a symbolic link that leads nowhere, or a link on its way
//! is one the system would not let this user follow (another user's, in a
//! folder anyone may write).
std::string ReadUserFile(const std::string& path, CUserFile& file);

//! Makes folder and the folders above it that are missing (through the
//! file operations in use). Returns an empty text or which folder cannot be
//! made and why.
std::string MakeFolders(const std::string& folder);

//! Writes text as the file's whole new content (its link's target when it is
//! a link), keeping its mode. Returns an empty text or what failed.
std::string WriteUserFile(const CUserFile& file, const std::string& text);

} // namespace ZAVEzi
