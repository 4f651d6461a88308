#pragma once

// The user's base folders of the freedesktop.org base-directory rules.

#include <string>

namespace ZAVEzi {

//! $XDG_DATA_HOME when absolute, else "$HOME/.local/share"; empty when
//! neither variable is an absolute path.
std::string XdgDataHome();
//! $XDG_CONFIG_HOME when absolute, else "$HOME/.config"; empty as above.
std::string XdgConfigHome();

} // namespace ZAVEzi
