#pragma once

// Finding and loading an in-process server as a host does: the class's
// InprocServer32 path in the user's classes of the registry store, the
// library loaded from there, and its exported functions.

#include "platform/com/comunknown.h"

#include <optional>
#include <string>

namespace ZAVEzi {

//! The user's classes in the registry store (what the system merges into its classes root).
inline constexpr const char* ComClassesKey = "Software\\Classes";

//! "Software\Classes\" + below.
std::string ComClassesPath(const std::string& below);
//! "Software\Classes\CLSID\{...}".
std::string ComClassKeyPath(const CLSID& clsid);

//! The library registered for a class (the default value of its
//! InprocServer32 key); none when the class is not registered.
std::optional<std::string> ComInprocServerPath(const CLSID& clsid);
//! True when the class is listed under a handler list of the classes key
//! ("*\ShellEx\ContextMenuHandlers").
bool ComIsRegisteredHandler(const std::string& handlerList, const CLSID& clsid);

//! A loaded in-process server. The library stays loaded until the process
//! ends: widgets it made may outlive every object of it.
class CComLibrary {
public:
    //! Loads the library at path; none, with error set, when it cannot be
    //! loaded or lacks an entry point.
    static std::optional<CComLibrary> Load(const std::string& path, std::string& error);
    //! Loads the library registered for clsid.
    static std::optional<CComLibrary> LoadRegistered(const CLSID& clsid, std::string& error);

    HRESULT GetClassObject(const CLSID& clsid, const IID& iid, void** object) const;
    HRESULT CanUnloadNow() const;
    HRESULT RegisterServer() const;
    HRESULT UnregisterServer() const;

    //! A new object of the class through its class factory, as interface iid.
    template <class T>
    HRESULT CreateInstance(const CLSID& clsid, const IID& iid, CComPtr<T>& object) const
    {
        CComPtr<IClassFactory> factory;
        const HRESULT result = GetClassObject(clsid, IID_IClassFactory, factory.Out());
        if (Failed(result))
            return result;
        return factory->CreateInstance(nullptr, iid, object.Out());
    }

private:
    using GetClassObjectProc = HRESULT (*)(const CLSID*, const IID*, void**);
    using PlainProc = HRESULT (*)();

    GetClassObjectProc getClassObject_ = nullptr;
    PlainProc canUnloadNow_ = nullptr;
    PlainProc registerServer_ = nullptr;
    PlainProc unregisterServer_ = nullptr;
};

} // namespace ZAVEzi
