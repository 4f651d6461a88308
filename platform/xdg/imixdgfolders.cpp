/*
 * Resolves the user's data and config base folders from the XDG variables, falling back to fixed
 * subfolders of HOME.
 */
#include "platform/xdg/imixdgfolders.h"

#include <cstdlib>

namespace ZAVEzi {

namespace {

// A relative value of either variable is passed over, so when HOME is unset or relative the result
// is empty.
std::string userFolder(const char* variable, const char* belowHome)
{
    const char* value = std::getenv(variable);
    if (value && value[0] == '/')
        return value;
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return std::string(home) + belowHome;
    return {};
}

} // namespace

std::string XdgDataHome() { return userFolder("XDG_DATA_HOME", "/.local/share"); }

std::string XdgConfigHome() { return userFolder("XDG_CONFIG_HOME", "/.config"); }

} // namespace ZAVEzi
