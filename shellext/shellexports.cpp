#include "shellext/shellexports.h"

#include "shellext/orreryshlext.h"
#include "shellext/shellmodule.h"
#include "shellext/shellinstalllayout.h"
#include "shellext/shellregistration.h"

#include <cstdio>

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
    const std::string host = ShellCompanionPath(module, ShellHostProgramName, TAGSMITH_SHELL_HOST_FROM_LIBRARY);
    std::string failure;
    const HRESULT result = RegisterShellExtension({module, host}, failure);
    if (!failure.empty())
        std::fprintf(stderr, "%s\n", failure.c_str());
    return result;
}

HRESULT DllUnregisterServer()
{
    std::string failure;
    const HRESULT result = UnregisterShellExtension(failure);
    if (!failure.empty())
        std::fprintf(stderr, "%s\n", failure.c_str());
    return result;
}

} // extern "C"
