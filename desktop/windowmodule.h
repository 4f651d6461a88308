#pragma once

// The window library (libtagsmithwindow.so) and its entry point, a C function
// without arguments that runs the window mode and returns its exit status.

inline constexpr const char* WindowModuleLibrary = "libtagsmithwindow.so";
inline constexpr const char* WindowModuleEntry = "TagsmithRunWindowMode";
