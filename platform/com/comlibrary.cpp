/*
 * Finds an in-process server through the current user's classes in the registry store and loads it
 * with dlopen, resolving its four exported entry points. LoadRegistered chains ComInprocServerPath
 * into Load, and the resulting CComLibrary forwards each call to the stored function pointers
 * without keeping the library handle.
 */
#include "platform/com/comlibrary.h"

#include "platform/registry/imiregistrykey.h"

#include <dlfcn.h>

namespace ZAVEzi {

std::string ComClassesPath(const std::string& below) { return std::string(ComClassesKey) + "\\" + below; }

std::string ComClassKeyPath(const CLSID& clsid) { return ComClassesPath("CLSID\\" + GuidToString(clsid)); }

std::optional<std::string> ComInprocServerPath(const CLSID& clsid)
{
    const auto key = CImiRegistryKey::Open(ImiRegistryRoot::CurrentUser, ComClassKeyPath(clsid) + "\\InprocServer32");
    // A missing key, a missing default value and an empty one (checked below) all give none, so
    // LoadRegistered never passes an empty path to dlopen.
    auto path = key ? key->QueryString("") : std::nullopt;
    if (path && path->empty())
        return std::nullopt;
    return path;
}

bool ComIsRegisteredHandler(const std::string& handlerList, const CLSID& clsid)
{
    // Only the key's existence counts, e.g. Software\Classes\*\ShellEx\ContextMenuHandlers\{...};
    // no value under it is read.
    return CImiRegistryKey::Open(ImiRegistryRoot::CurrentUser, ComClassesPath(handlerList) + "\\" + GuidToString(clsid))
        .has_value();
}

std::optional<CComLibrary> CComLibrary::Load(const std::string& path, std::string& error)
{
    // RTLD_NOW makes an unresolved dependency fail here rather than at the first call into the
    // library.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* text = dlerror();
        error = text ? text : path + ": cannot be loaded";
        return std::nullopt;
    }
    CComLibrary library;
    library.getClassObject_ = reinterpret_cast<GetClassObjectProc>(dlsym(handle, "DllGetClassObject"));
    library.canUnloadNow_ = reinterpret_cast<PlainProc>(dlsym(handle, "DllCanUnloadNow"));
    library.registerServer_ = reinterpret_cast<PlainProc>(dlsym(handle, "DllRegisterServer"));
    library.unregisterServer_ = reinterpret_cast<PlainProc>(dlsym(handle, "DllUnregisterServer"));
    // The handle is closed only when an entry point is missing; on success it is dropped, which
    // leaves the library loaded.
    if (!library.getClassObject_ || !library.canUnloadNow_ || !library.registerServer_ || !library.unregisterServer_) {
        error = path + ": not an in-process server (an entry point is missing)";
        dlclose(handle);
        return std::nullopt;
    }
    return library;
}

std::optional<CComLibrary> CComLibrary::LoadRegistered(const CLSID& clsid, std::string& error)
{
    const auto path = ComInprocServerPath(clsid);
    if (!path) {
        error = "The class " + GuidToString(clsid) + " is not registered.";
        return std::nullopt;
    }
    return Load(*path, error);
}

HRESULT CComLibrary::GetClassObject(const CLSID& clsid, const IID& iid, void** object) const
{
    return getClassObject_(&clsid, &iid, object);
}

HRESULT CComLibrary::CanUnloadNow() const { return canUnloadNow_(); }

HRESULT CComLibrary::RegisterServer() const { return registerServer_(); }

HRESULT CComLibrary::UnregisterServer() const { return unregisterServer_(); }

} // namespace ZAVEzi
