#include "platform/display/imidisplay.h"

#include <cstdlib>
#include <string>

#include <unistd.h>

namespace ZAVEzi {

bool DisplayAvailable()
{
    const auto set = [](const char* name) {
        const char* value = std::getenv(name);
        return value && *value;
    };
    if (set("QT_QPA_PLATFORM") || set("WAYLAND_DISPLAY"))
        return true;
    if (!set("DISPLAY"))
        return false;
    const std::string display = std::getenv("DISPLAY");
    if (display.front() != ':')
        return true;
    const std::string number = display.substr(1, display.find('.') - 1);
    return ::access(("/tmp/.X11-unix/X" + number).c_str(), F_OK) == 0;
}

} // namespace ZAVEzi
