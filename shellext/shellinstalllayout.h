#pragma once

// Where the extension library and its host program find each other. In a
// build tree they lie in one folder; under an install prefix the host is in
// bin/ and the library in lib/tagsmith/ (the install rules' folders, whose
// relative paths the build passes in), so a registration made from either
// records the paths of that tree only.

#include <filesystem>
#include <string>

#ifndef TAGSMITH_SHELL_LIBRARY_FROM_HOST
#define TAGSMITH_SHELL_LIBRARY_FROM_HOST "../lib/tagsmith"
#endif
#ifndef TAGSMITH_SHELL_HOST_FROM_LIBRARY
#define TAGSMITH_SHELL_HOST_FROM_LIBRARY "../../bin"
#endif

namespace ZAVEzi {

//! The file name in the folder of near when it exists there; otherwise the
//! file name in the installed folder given relative to near's folder
//! (whether or not it exists).
inline std::string ShellCompanionPath(const std::string& near, const char* fileName, const char* installedRelative)
{
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(near).parent_path();
    std::error_code error;
    if (fs::exists(folder / fileName, error))
        return (folder / fileName).string();
    const fs::path installed = (folder / installedRelative / fileName).lexically_normal();
    const fs::path resolved = fs::weakly_canonical(installed, error);
    return (error ? installed : resolved).string();
}

} // namespace ZAVEzi
