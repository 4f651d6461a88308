#pragma once

// Whether a program can show windows: Qt ends the process when its
// application object cannot reach a display, so the programs ask first, as
// the platform Qt will use would, and say so.

#include <string>

namespace ZAVEzi {

//! What a program that needs windows tells the user when there is no display.
inline constexpr const char* NoDisplayMessage
    = "The window needs a display, and none is available (DISPLAY is not set).";

//! The display a program can use.
struct CImiDisplayChoice {
    //! Empty when a display takes the program; else the sentence that tells
    //! the user which variables were tried and what each gave.
    std::string problem;
    //! The Qt platform to ask for ("xcb" or "wayland") when only one of the
    //! two displays named takes the program; empty to leave the choice to Qt.
    std::string platform;
};

//! Tries the platforms Qt will: those QT_QPA_PLATFORM lists (in its order,
//! "name:options" entries separated by ";"), else the X display (DISPLAY)
//! and the Wayland compositor (WAYLAND_DISPLAY). An X display must take a
//! client as Qt's connects (its authorisation, XAUTHORITY, and the screen
//! the name asks for); a compositor must accept a connection on its socket;
//! Qt's plugin for the platform must be installed. Platforms that are no
//! display server's client (offscreen, minimal, vnc, the frame buffers) are
//! taken once their plugin is installed.
CImiDisplayChoice ChooseDisplay();

//! Asks Qt for the chosen platform while the application object is made:
//! QT_QPA_PLATFORM holds it from construction to End (or destruction), so
//! that the programs started later choose their own.
class CImiPlatformRequest {
public:
    explicit CImiPlatformRequest(const CImiDisplayChoice& choice);
    ~CImiPlatformRequest() { End(); }
    CImiPlatformRequest(const CImiPlatformRequest&) = delete;
    CImiPlatformRequest& operator=(const CImiPlatformRequest&) = delete;
    void End();

private:
    bool set_ = false;
};

} // namespace ZAVEzi
