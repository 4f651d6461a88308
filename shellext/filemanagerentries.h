#pragma once

// The entries through which the freedesktop.org file managers start the host
// program with the selected files: an application entry (Open With), a
// Dolphin service menu, Nemo actions, Thunar custom actions and Nautilus
// scripts. Every entry passes the files as separate arguments; none goes
// through a shell command string built from file names. Every value is
// quoted for the command parser first and then escaped for its file's format
// (key-file escapes, doubled '%' of the field codes, XML text).

#include "shellext/keyfilelists.h"
#include "shellext/openwithassociations.h"
#include "shellext/userfile.h"

#include <string>
#include <vector>

namespace ZAVEzi {

//! One file the extension owns, with its content.
struct CFileManagerFile {
    std::string path;
    std::string content;
    bool executable = false;
};

//! What registration made or added in the user's own files, so that
//! unregistration removes exactly that.
struct CFileManagerRecord {
    bool createdThunarFile = false;
    bool createdMimeApps = false;
    bool createdMimeCache = false;
    CKeyFileListRecord mimeApps; //!< the Open With entry's lines in mimeapps.list
    CKeyFileListRecord mimeCache; //!< its lines in the applications folder's mimeinfo.cache

    //! This record joined with an earlier one (a second registration keeps
    //! what the first made).
    void Join(const CFileManagerRecord& earlier);
};

//! The MIME types of the supported image files.
const std::vector<std::string>& ShellImageMimeTypes();

//! Why path cannot be written into the entries safely (a control character
//! such as a tab or a line feed, or bytes that are not UTF-8); empty when it can.
std::string UnsafeEntryPathReason(const std::string& path);

//! An argument for the Exec key of a desktop entry, quoted as the desktop
//! entry rules ask (and escaped for the key's string value).
std::string DesktopExecArgument(const std::string& argument);
//! An argument in the quoting GLib's shell parser reads back unchanged.
std::string ShellQuote(const std::string& argument);
//! A string value of a key file: '\' and the control characters escaped, a
//! leading blank as "\s".
std::string KeyFileEscape(const std::string& value);
//! Text for an XML element or attribute.
std::string XmlTextEscape(const std::string& text);

//! The desktop id of the Open With entry.
inline constexpr const char* OpenWithDesktopId = "tagsmith-shell-properties.desktop";

//! The files the extension installs for the host at hostPath, under the
//! user's data folder (XDG_DATA_HOME), the Open With entry for openWithTypes.
//! Thunar's actions are not among them: they are merged into the user's own file.
std::vector<CFileManagerFile> FileManagerFiles(const std::string& hostPath,
                                               const std::vector<std::string>& openWithTypes);
//! Paths of those files, for removing them.
std::vector<std::string> FileManagerFilePaths();
//! Files of the extension's that earlier versions installed under other
//! names (taken away once a registration has succeeded, and by unregistration).
std::vector<std::string> EarlierFileManagerFilePaths();
//! The folder of the Nautilus scripts.
std::string NautilusScriptsFolder();

//! The user's Thunar actions file ($XDG_CONFIG_HOME/Thunar/uca.xml).
std::string ThunarActionsPath();
//! The actions file's text with the extension's actions for hostPath (any
//! earlier ones replaced); every byte outside them stays as it was. existing
//! is empty for a new file. False (failure says why) when existing is not a
//! well-formed actions file or holds a document type declaration, which the
//! text edit could not keep safely.
bool MergeThunarActions(const std::string& existing, const std::string& hostPath, std::string& merged,
                        std::string& failure);
//! The text without the extension's actions; remaining counts the actions
//! left. False as for MergeThunarActions.
bool RemoveThunarActions(const std::string& existing, std::string& result, int& remaining, std::string& failure);
//! The text of an actions file that holds only the extension's actions.
std::string NewThunarActionsFile(const std::string& hostPath);

//! The user's files as found, and their new texts for the host at hostPath.
struct CFileManagerEdits {
    std::string hostPath;
    CUserFile actions;
    std::string mergedActions;
    CUserFile mimeApps;
    COpenWithTypes openWith; //!< the types another application opens now
    std::string editedMimeApps;
    CKeyFileListRecord mimeAppsRecord;
    CUserFile mimeCache;
    std::string editedMimeCache;
    CKeyFileListRecord mimeCacheRecord;
};

//! Reads and checks the user's files and works out their edits (replacing
//! what an earlier registration added, as earlier says), writing nothing.
//! Returns an empty text, or why registration cannot go on (an unsafe host
//! path, a user's file that cannot be used).
std::string PrepareFileManagerEntries(const std::string& hostPath, const CFileManagerRecord& earlier,
                                      CFileManagerEdits& edits);
//! Narrows the Open With entry of edits to the types it keeps (those not in
//! dropped), working its edits out again from the user's files as found.
std::string NarrowOpenWithTypes(CFileManagerEdits& edits, const CFileManagerRecord& earlier,
                                const std::vector<std::string>& dropped);
//! The files InstallFileManagerEntries may write: the extension's own and
//! the user's files it edits (the files their links lead to).
std::vector<std::string> FileManagerWrittenPaths(const CFileManagerEdits& edits);
//! Writes the files, the merged Thunar actions and the Open With
//! associations that edits hold. record tells what was made. Returns an
//! empty text, or what failed.
std::string InstallFileManagerEntries(const CFileManagerEdits& edits, CFileManagerRecord& record);
//! Removes what InstallFileManagerEntries added, as record says, and leaves
//! record telling what is still there (for a later run to finish). The Open
//! With entry never opens a type on the way: its lines leave the MIME cache
//! first, and the user's mimeapps.list (whose lines put another application
//! before it) only once the entry file is gone (a cache rebuilt from its
//! folder would list it again).
//! Returns an empty text, or one line for each file that could not be
//! edited or removed (that file left as it is).
std::string RemoveFileManagerEntries(CFileManagerRecord& record);

} // namespace ZAVEzi
