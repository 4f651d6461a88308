#pragma once

// The Open With entry's place in the user's MIME associations: the entry is
// listed for the image types in [Added Associations] of the user's
// mimeapps.list and in the MIME cache of the applications folder that holds
// it, and never made the default application. The freedesktop.org MIME
// applications rules let the first associated application of the most
// important folder open a file when the user set no default, so a type the
// user has no association line for gets one that names the application that
// opens it now first; a user's [Default Applications] are never touched.

#include "shellext/keyfilelists.h"
#include "shellext/userfile.h"

#include <string>
#include <vector>

namespace ZAVEzi {

//! $XDG_CONFIG_HOME/mimeapps.list.
std::string MimeAppsListPath();
//! $XDG_DATA_HOME/applications, which holds the Open With entry.
std::string ApplicationsFolder();

//! The application that opens files of each type now (GLib's choice, asked
//! of the gio tool); empty where there is none or the tool is missing.
std::vector<std::string> CurrentDefaultApplications(const std::vector<std::string>& types);

//! The list's new text with desktopId added for types (record says what
//! was made). Returns an empty text or why the list cannot be edited.
std::string AddOpenWithAssociations(const CUserFile& list, const std::vector<std::string>& types,
                                    const std::string& desktopId, std::string& edited, CKeyFileListRecord& record);

//! Brings the applications folder's mimeinfo.cache up to date after the entry
//! was written or removed: through update-desktop-database when installed,
//! else by adding or removing the entry's lines. createdCache: set when
//! adding made the cache; when removing, a cache the adding made and that
//! lists nothing goes. Returns an empty text or what failed.
std::string RefreshMimeCache(bool adding, const std::vector<std::string>& types, const std::string& desktopId,
                             bool& createdCache);

} // namespace ZAVEzi
