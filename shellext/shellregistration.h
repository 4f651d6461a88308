#pragma once

// Registration of the extension: its class in the registry store (the keys a
// file manager looks up to find and trust it) and the entries that let the
// freedesktop.org file managers start the host program.

#include "platform/com/comtypes.h"

#include <optional>
#include <string>

namespace ZAVEzi {

//! The list of extensions the file manager may load.
inline constexpr const char* ShellApprovedKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Shell Extensions\\Approved";
//! The handler lists of every file type under the classes key.
inline constexpr const char* ContextMenuHandlersKey = "*\\ShellEx\\ContextMenuHandlers";
inline constexpr const char* PropertySheetHandlersKey = "*\\ShellEx\\PropertySheetHandlers";

//! Where the library and its host program are.
struct CShellRegistrationPaths {
    std::string modulePath;
    std::string hostPath;
};

//! Writes the class's keys, the Approved value and the file-manager entries.
//! E_FAIL with nothing written when a path cannot go into the entries safely
//! (failure says why); E_ACCESSDENIED (nothing written) when the store cannot
//! be written; E_FAIL when an entry cannot be installed or a user's file
//! cannot be used (failure says which; that file is left as it is). Running
//! it again replaces what it wrote before.
HRESULT RegisterShellExtension(const CShellRegistrationPaths& paths, std::string& failure);
//! Removes exactly what RegisterShellExtension wrote: the shared keys (the
//! classes' CLSID key, "*", ShellEx, the handler lists) stay unless the
//! registration made them and they hold nothing now, so the store is left as
//! registration found it; so are the folders it made, each removed when
//! nothing else is in it (a folder that was there before always stays).
//! E_FAIL when a file cannot be edited or removed, or a folder it made
//! cannot be removed for another cause than what it holds (failure says
//! which, one line for each; the file or folder is left as it is and the
//! record keeps what is still there, for a later run to finish);
//! E_ACCESSDENIED, nothing removed, when the store that holds the record
//! cannot be read whole or written; S_OK when nothing is registered. On
//! success failure may still tell, in one line, of what an earlier version
//! changed that cannot be undone.
HRESULT UnregisterShellExtension(std::string& failure);

} // namespace ZAVEzi
