#include "shellext/shellexports.h"

#include "shellext/orreryshlext.h"
#include "shellext/shellmodule.h"
#include "shellext/shellregistration.h"

#include <cstdio>
#include <filesystem>

using namespace ZAVEzi;

extern "C" {

HRESULT DllGetClassObject(const CLSID* clsid, const IID* iid, void** object)
{
    if (!clsid || !iid || !object)
        return E_POINTER;
    *object = nullptr;
    if (!(*clsid == CLSID_OrreryShlExt))
        return CLASS_E_CLASSNOTAVAILABLE;
    IClassFactory* factory = CComClassFactory::Create(CShellModule::Instance(), &COrreryShlExt::CreateInstance);
    if (!factory)
        return E_OUTOFMEMORY;
    const HRESULT result = factory->QueryInterface(*iid, object);
    factory->Release();
    return result;
}

HRESULT DllCanUnloadNow() { return CShellModule::Instance().GetLockCount() == 0 ? S_OK : S_FALSE; }

HRESULT DllRegisterServer()
{
    const std::string module = CShellModule::ModulePath();
    const std::string host = (std::filesystem::path(module).parent_path() / ShellHostProgramName).string();
    std::string failure;
    const HRESULT result = RegisterShellExtension({module, host}, failure);
    if (!failure.empty())
        std::fprintf(stderr, "%s\n", failure.c_str());
    return result;
}

HRESULT DllUnregisterServer() { return UnregisterShellExtension(); }

} // extern "C"
