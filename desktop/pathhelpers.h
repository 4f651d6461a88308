#pragma once

// Small helpers for folder paths. "/" is the only separator on this system;
// every helper works on growable strings.

#include <string>
#include <sys/types.h>
#include <vector>

//! Removes one trailing "/" when the text is not empty and ends with one.
void StripTrailingSlash(std::string& path);

//! StripTrailingSlash, then appends one "/" (so "/tmp/" and "/tmp" both give "/tmp/").
void AddTrailingSlash(std::string& path);

//! The text before the last "/" of path; "/" for a path directly under the
//! root, and an empty string when path holds no "/".
std::string ParentFolderOf(const std::string& path);

//! Each folder along path, outermost first: each prefix that ends before a
//! "/" (a "/" at position 0 starts the root and is not used), then the whole
//! path; nothing for an empty path.
std::vector<std::string> FoldersAlongPath(const std::string& path);

//! Creates every missing folder along path (FoldersAlongPath of path when it
//! names a folder, of the text before its last "/" when it names a file).
//! New folders get mode (less the umask).
//! Returns whether the folder exists afterwards: the whole path when it names
//! a folder, the text before its last "/" when it names a file (true for a
//! file name without any "/", which lies in the current folder).
bool CreateFolderPath(const std::string& path, bool namesFile, mode_t mode = 0777);
