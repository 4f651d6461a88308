#pragma once

// Libraries of the program that are loaded only when needed (the window, the
// imaging library): found beside the program (the build tree) or in the
// program's library folder relative to it (an installed program: lib/tagsmith
// beside bin), never through the system's search path. A program that lies
// elsewhere in the build tree (the extension's host, the tools) finds them
// where the build puts them, beside the desktop program.

#include <string>

namespace ZAVEzi {

//! The path of the program's library fileName beside the program or in its
//! library folder (the first that exists); empty when neither holds it or
//! the program's own path is unknown (error then says which folders were
//! looked at, when given).
std::string FindProgramModule(const std::string& fileName, std::string* error = nullptr);

//! dlopen of the program's library fileName with flags; none (with the
//! loader's message in error, when given) when no folder holds a loadable one.
void* OpenProgramModule(const std::string& fileName, int flags, std::string* error = nullptr);

} // namespace ZAVEzi
