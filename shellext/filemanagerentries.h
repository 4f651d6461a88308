#pragma once

// The entries through which the freedesktop.org file managers start the host
// program with the selected files: an application entry (Open With), a
// Dolphin service menu, Nemo actions, Thunar custom actions and Nautilus
// scripts. Every entry passes the files as separate arguments; none goes
// through a shell command string built from file names.

#include <string>
#include <vector>

namespace ZAVEzi {

//! One file the extension owns, with its content.
struct CFileManagerFile {
    std::string path;
    std::string content;
    bool executable = false;
};

//! The MIME types of the supported image files.
const std::vector<std::string>& ShellImageMimeTypes();

//! An argument for the Exec key of a desktop entry, quoted as the desktop
//! entry rules ask (and escaped for the key's string value).
std::string DesktopExecArgument(const std::string& argument);
//! An argument in the quoting GLib's shell parser reads back unchanged.
std::string ShellQuote(const std::string& argument);

//! The files the extension installs for the host at hostPath, under the
//! user's data folder (XDG_DATA_HOME). Thunar's actions are not among them:
//! they are merged into the user's own file.
std::vector<CFileManagerFile> FileManagerFiles(const std::string& hostPath);
//! Paths of those files, for removing them.
std::vector<std::string> FileManagerFilePaths();
//! The folder of the Nautilus scripts (removed when left empty).
std::string NautilusScriptsFolder();

//! The user's Thunar actions file ($XDG_CONFIG_HOME/Thunar/uca.xml).
std::string ThunarActionsPath();
//! The actions file's text with the extension's actions for hostPath (any
//! earlier ones replaced) and every other action kept; existing empty for a
//! new file. False when existing is not well-formed.
bool MergeThunarActions(const std::string& existing, const std::string& hostPath, std::string& merged);
//! The text without the extension's actions; remaining counts the actions
//! left. False when existing is not well-formed.
bool RemoveThunarActions(const std::string& existing, std::string& result, int& remaining);

//! Writes the files and merges the Thunar actions. createdThunarFile tells
//! whether the actions file was made new. Returns an empty text, or what failed.
std::string InstallFileManagerEntries(const std::string& hostPath, bool& createdThunarFile);
//! Removes what InstallFileManagerEntries added; the actions file goes only
//! when it was made by the install and holds no other action.
void RemoveFileManagerEntries(bool removeEmptyThunarFile);

} // namespace ZAVEzi
