#include "platform/modules/imiprogrammodule.h"

#include <dlfcn.h>
#include <filesystem>
#include <system_error>

#ifndef TAGSMITH_MODULE_DIR_FROM_BIN
#define TAGSMITH_MODULE_DIR_FROM_BIN "../lib/tagsmith"
#endif

namespace ZAVEzi {

std::string FindProgramModule(const std::string& fileName, std::string* error)
{
    std::error_code failure;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", failure);
    if (failure) {
        if (error)
            *error = "the program's own path is unknown: " + failure.message();
        return {};
    }
    const std::filesystem::path folder = program.parent_path();
    for (const std::filesystem::path& candidate :
         { folder / fileName, (folder / TAGSMITH_MODULE_DIR_FROM_BIN / fileName).lexically_normal() }) {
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
        const char* message = dlerror();
        *error = message ? message : path + " cannot be loaded";
    }
    return nullptr;
}

} // namespace ZAVEzi
