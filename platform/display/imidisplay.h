#pragma once

// Whether a program can show windows: Qt ends the process when its
// application object cannot reach a display, so the programs ask first and say so.

#include <string>

namespace ZAVEzi {

//! What a program that needs windows tells the user when there is no display.
inline constexpr const char* NoDisplayMessage
    = "The window needs a display, and none is available (DISPLAY is not set).";

//! The display a program can use.
struct CImiDisplayChoice {
    //! Empty when a display answers; else the sentence that tells the user
    //! which variable was tried.
    std::string problem;
    //! The Qt platform to ask for ("xcb" or "wayland") when only one of the
    //! two displays named answers; empty to leave the choice to Qt.
    std::string platform;
};

//! Tries the displays the environment names: a platform chosen by the user
//! (QT_QPA_PLATFORM) is trusted; an X display (DISPLAY) and a Wayland
//! compositor (WAYLAND_DISPLAY) must accept a connection on their socket.
CImiDisplayChoice ChooseDisplay();

} // namespace ZAVEzi
