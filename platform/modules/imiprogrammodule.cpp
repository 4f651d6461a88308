/*
 * Finds the program's own shared libraries by paths relative to the running executable and loads
 * them. FindProgramModule tries beside the program, then the relative library folder, then (in a
 * build with a build tree, for a program inside it) the build's library folder, returning the
 * first that exists. OpenProgramModule dlopens that path and reports failures through error.
 */
#include "platform/modules/imiprogrammodule.h"

#include <dlfcn.h>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#ifndef TAGSMITH_MODULE_DIR_FROM_BIN
// Taken from the program's folder: a program in /usr/bin looks in /usr/lib/tagsmith once the path
// is normalised.
#define TAGSMITH_MODULE_DIR_FROM_BIN "../lib/tagsmith"
#endif

namespace ZAVEzi {

namespace {

//! The folder where the build puts the program's libraries, for a program
//! that lies in that build's tree (the extension's host, the tools, the
//! tests); empty for any other program.
std::filesystem::path buildModuleFolder([[maybe_unused]] const std::filesystem::path& program)
{
#ifdef TAGSMITH_BUILD_TREE
    std::error_code failure;
    const std::filesystem::path tree = std::filesystem::weakly_canonical(TAGSMITH_BUILD_TREE, failure);
    if (failure || tree.empty())
        return {};
    // The program lies inside the tree when every component of the tree is a leading component of
    // the program, e.g. /src/build against /src/build/tools/x.
    const auto inside = std::mismatch(tree.begin(), tree.end(), program.begin(), program.end());
    if (inside.first == tree.end())
        return TAGSMITH_BUILD_MODULE_DIR;
#endif
    return {};
}

} // namespace

std::string FindProgramModule(const std::string& fileName, std::string* error)
{
    std::error_code failure;
    // On Linux this link names the running binary.
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", failure);
    if (failure) {
        if (error)
            *error = "the program's own path is unknown: " + failure.message();
        return {};
    }
    const std::filesystem::path folder = program.parent_path();
    std::vector<std::filesystem::path> candidates
        = { folder / fileName, (folder / TAGSMITH_MODULE_DIR_FROM_BIN / fileName).lexically_normal() };
    if (const std::filesystem::path modules = buildModuleFolder(program); !modules.empty())
        candidates.push_back(modules / fileName);
    for (const std::filesystem::path& candidate : candidates) {
        // An error while checking counts as the candidate being missing.
        if (std::filesystem::exists(candidate, failure))
            return candidate.string();
    }
    if (error)
        *error = fileName + " is neither beside the program nor in " + (folder / TAGSMITH_MODULE_DIR_FROM_BIN).string();
    return {};
}

void* OpenProgramModule(const std::string& fileName, int flags, std::string* error)
{
    const std::string path = FindProgramModule(fileName, error);
    if (path.empty())
        return nullptr;
    if (void* handle = dlopen(path.c_str(), flags))
        return handle;
    if (error) {
        // The loader keeps the message of its last failure.
        const char* message = dlerror();
        *error = message ? message : path + " cannot be loaded";
    }
    return nullptr;
}

} // namespace ZAVEzi
