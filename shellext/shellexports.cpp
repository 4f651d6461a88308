/*
 * Implements the four functions the library exports. DllGetClassObject hands out a class factory
 * only for the extension's own class, built over the module and COrreryShlExt::CreateInstance.
 * DllCanUnloadNow lets the library go once the module counts no locks. The two registration
 * functions pass to the registration code and print its failure text on standard error through
 * tell.
 */
#include "shellext/shellexports.h"

#include "shellext/orreryshlext.h"
#include "shellext/shellmodule.h"
#include "shellext/shellinstalllayout.h"
#include "shellext/shellregistration.h"

#include <cstdio>
#include <string>

using namespace ZAVEzi;

namespace {

//! Tells on standard error what registration said (each failed file in a
//! sentence of its own), or, for a failure it gave no cause for, the code:
//! the host adds nothing.
void tell(const std::string& failure, HRESULT result, const char* action)
{
    // Each newline-separated line of failure gets a closing period when it lacks one, so "a:
    // denied\nb." prints as "a: denied.\nb.\n"; a trailing newline adds no empty line.
    std::string text;
    for (std::size_t start = 0; start < failure.size();) {
        std::size_t end = failure.find('\n', start);
        if (end == std::string::npos)
            end = failure.size();
        std::string line = failure.substr(start, end - start);
        if (!line.empty() && line.back() != '.')
            line += '.';
        text += line + '\n';
        start = end + 1;
    }
    // The fallback sentence with the result code appears only when registration left failure empty
    // yet returned a failed result.
    if (text.empty() && Failed(result))
        text = std::string(action) + " the file-manager extension failed (" + ResultToString(result) + ").\n";
    std::fputs(text.c_str(), stderr);
}

} // namespace

extern "C" {

HRESULT DllGetClassObject(const CLSID* clsid, const IID* iid, void** object)
{
    // Null arguments are refused before *object is touched; past this check *object is null on
    // every failure.
    if (!clsid || !iid || !object)
        return E_POINTER;
    *object = nullptr;
    if (!(*clsid == CLSID_OrreryShlExt))
        return CLASS_E_CLASSNOTAVAILABLE;
    IClassFactory* factory = CComClassFactory::Create(CShellModule::Instance(), &COrreryShlExt::CreateInstance);
    if (!factory)
        return E_OUTOFMEMORY;
    // QueryInterface takes the caller's reference; the Release below drops the one Create
    // returned.
    const HRESULT result = factory->QueryInterface(*iid, object);
    factory->Release();
    return result;
}

// S_FALSE while any lock is held keeps the library loaded.
HRESULT DllCanUnloadNow() { return CShellModule::Instance().GetLockCount() == 0 ? S_OK : S_FALSE; }

HRESULT DllRegisterServer()
{
    const std::string module = CShellModule::ModulePath();
    // The host beside the library in a build tree, else the install's bin folder reached from the
    // library's folder.
    const std::string host = ShellCompanionPath(module, ShellHostProgramName, TAGSMITH_SHELL_HOST_FROM_LIBRARY);
    std::string failure;
    const HRESULT result = RegisterShellExtension({module, host}, failure);
    tell(failure, result, "Registering");
    return result;
}

HRESULT DllUnregisterServer()
{
    std::string failure;
    const HRESULT result = UnregisterShellExtension(failure);
    tell(failure, result, "Unregistering");
    return result;
}

} // extern "C"
