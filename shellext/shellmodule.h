#pragma once

// The extension library's module: its class, interface and library ids, the
// count of its live objects and locks, and the one library owner (tag
// registry) that every object of the module shares.

#include "platform/com/comunknown.h"

#include <string>

namespace ZAVEzi {

class CImiServer;

//! The class of the extension object.
inline constexpr CLSID CLSID_OrreryShlExt {0xCB3DC618, 0xD961, 0x43C5, {0xAB, 0x80, 0x0C, 0xAA, 0xFB, 0x93, 0x1C, 0x6C}};
//! The extension object's own interface (IDispatch, no members of its own).
inline constexpr IID IID_IOrreryShlExt {0x9B277ACA, 0xC994, 0x435B, {0xBF, 0x74, 0x33, 0xD5, 0x43, 0xDE, 0xF8, 0xF9}};
//! The type library the class names in its registration.
inline constexpr GUID LIBID_OrreryLib {0x6EDB7215, 0xA971, 0x4670, {0x97, 0xD8, 0x4D, 0x85, 0x4E, 0x45, 0xA1, 0x61}};

//! The product name: the Approved value's data, message captions, the page title.
inline constexpr const char* ShellProductName = "Tagsmith";

class CShellModule : public CComModule {
public:
    //! The module of this library (one per loaded library).
    static CShellModule& Instance();

    //! The library owner, built by the first caller and kept until the module
    //! is unloaded. Call on the thread that uses the objects.
    CImiServer& Server();

    //! The full path of the loaded file that holds the module.
    static std::string ModulePath();

private:
    CShellModule() = default;
};

} // namespace ZAVEzi
