#pragma once

// Whether a program can show windows: Qt ends the process when its
// application object finds no display, so the programs ask first and say so.

namespace ZAVEzi {

//! What a program that needs windows tells the user when there is no display.
inline constexpr const char* NoDisplayMessage
    = "The window needs a display, and none is available (DISPLAY is not set).";

//! True when Qt can reach a display: a platform chosen by the user
//! (QT_QPA_PLATFORM), a Wayland display, or an X display whose local socket
//! is there (a remote one is trusted).
bool DisplayAvailable();

} // namespace ZAVEzi
