/*
 * Holds the library's single module object, the one tag registry its objects share, built on first
 * use, and the path of the loaded library file. ModulePath asks the dynamic loader which file
 * holds this code.
 */
#include "shellext/shellmodule.h"

#include "metadata/registry/imiserver.h"

#include <dlfcn.h>

#include <filesystem>
#include <memory>
#include <mutex>

namespace ZAVEzi {

CShellModule& CShellModule::Instance()
{
    static CShellModule module;
    return module;
}

CImiServer& CShellModule::Server()
{
    // Objects may be made on several threads; the registry is built once.
    static std::once_flag built;
    static std::unique_ptr<CImiServer> server;
    std::call_once(built, [] { server = std::make_unique<CImiServer>(); });
    return *server;
}

std::string CShellModule::ModulePath()
{
    Dl_info info {};
    // An address inside this library tells dladdr which file it came from; no answer gives an
    // empty path, and a path that cannot be resolved is returned as the loader gave it.
    if (dladdr(reinterpret_cast<void*>(&CShellModule::ModulePath), &info) == 0 || !info.dli_fname)
        return {};
    std::error_code error;
    const auto resolved = std::filesystem::canonical(info.dli_fname, error);
    return error ? std::string(info.dli_fname) : resolved.string();
}

} // namespace ZAVEzi
