#pragma once

// The tag texts file: titles and descriptions of the registry's nodes, kept
// as XML so users and translators can give tags texts of their own.

#include <string>

namespace ZAVEzi {

class CTagsRegistryServer;

//! Reads and writes the tag texts file and finds where it lives.
//!
//! Format (UTF-8):
//!   <?xml version="1.0" encoding="UTF-8"?>
//!   <tags>
//!     <tag id="0x02010132"><name>/Exif/Image/DateTime</name><title/>
//!       <description>...</description><flag/></tag>
//!   </tags>
//! one `tag` per node in pre-order; `flag` ("|ReadOnly|System") only for
//! plain tag nodes. Files declared "UTF-16" by older versions hold 8-bit
//! text and are read as UTF-8 too.
class CTagTextsFile {
public:
    //! Applies the file's titles and descriptions to the registry's tag
    //! nodes (an element without a title changes nothing). False, the
    //! registry unchanged, when the file is missing or not XML.
    static bool Load(CTagsRegistryServer& registry, const std::string& filePath);
    //! Writes the whole registry through a temporary file beside filePath
    //! and a rename (a symlink at filePath is written through, and kept).
    //! False, any old file intact, on failure.
    static bool Save(const CTagsRegistryServer& registry, const std::string& filePath);

    //! The program's file name with ".tags" for extension ("tagsmith.tags").
    static std::string FileName(const std::string& programPath);
    //! The per-user copy: $XDG_DATA_HOME (else ~/.local/share) +
    //! "/Fernwick/Tagsmith/" + FileName. Empty when neither is set.
    static std::string UserPath(const std::string& programPath);
    //! The file to read: the per-user copy when it exists, else the copy
    //! beside the program, else the one under the install's share folder
    //! (<prefix>/share/Fernwick/Tagsmith/); empty when none exists.
    static std::string ReadPath(const std::string& programPath);
    //! The running program's path (from /proc/self/exe); empty if unknown.
    static std::string ProgramPath();
};

} // namespace ZAVEzi
