#pragma once

// The four functions the extension library exports, as its host calls them.

#include "platform/com/comtypes.h"

extern "C" {
ZAVEzi::HRESULT DllGetClassObject(const ZAVEzi::CLSID* clsid, const ZAVEzi::IID* iid, void** object);
ZAVEzi::HRESULT DllCanUnloadNow();
//! Both say on standard error why they failed, one sentence for each cause.
ZAVEzi::HRESULT DllRegisterServer();
ZAVEzi::HRESULT DllUnregisterServer();
}

namespace ZAVEzi {

using DllGetClassObjectProc = HRESULT (*)(const CLSID*, const IID*, void**);
using DllCanUnloadNowProc = HRESULT (*)();
using DllRegisterServerProc = HRESULT (*)();

//! The host program's file name, beside the library.
inline constexpr const char* ShellHostProgramName = "tagsmith-shell";
//! The library's file name.
inline constexpr const char* ShellLibraryName = "libtagsmithshell.so";

} // namespace ZAVEzi
