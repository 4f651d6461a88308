#pragma once

// The Open With entry's place in the user's MIME associations: the entry is
// listed for the image types in [Added Associations] of the user's
// mimeapps.list and in the MIME cache of the applications folder that holds
// it, and never made the default application. The freedesktop.org MIME
// applications rules let the first associated application of the most
// important folder open a file when the user set no default, and they have
// no way to mark an application as never the default one (GLib picks an
// application with NoDisplay too). So the entry is associated only with the
// types that another application opens now, and a type the user has no
// association line for gets one that names that application first; a type
// nothing opens gets no association, and a user's [Default Applications]
// are never touched.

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

//! The types an Open With entry may be associated with, and the application
//! that opens each now (it stays first).
struct COpenWithTypes {
    std::vector<std::string> types;
    std::vector<std::string> openers;
};

//! The types among types that an application other than desktopId opens now
//! (where desktopId is their default, the one GLib recommends after it).
COpenWithTypes OpenedTypes(const std::vector<std::string>& types, const std::string& desktopId);

//! The list's new text with desktopId added for the types, each after the
//! application that opens it now (record says what was made). What an
//! earlier registration added (as earlier says) goes first, so that a type
//! no other application opens any more loses the association. Returns an
//! empty text or why the list cannot be edited.
std::string AddOpenWithAssociations(const CUserFile& list, const COpenWithTypes& types, const std::string& desktopId,
                                    const CKeyFileListRecord& earlier, std::string& edited, CKeyFileListRecord& record);

//! Takes back from the list's text what AddOpenWithAssociations recorded
//! adding, and desktopId from every association line of the list, whoever
//! wrote it. Returns an empty text or why the text cannot be edited (the
//! text then unchanged).
std::string RemoveOpenWithAssociations(std::string& text, const std::string& desktopId, const CKeyFileListRecord& record);

//! Makes desktopId nobody's default in the list's text: it leaves every
//! [Default Applications] line and goes behind the other applications of
//! each [Added Associations] line (GLib's launchers put the application
//! last used first there, which makes it the default); a line that names
//! it alone goes. False (text unchanged) when the text is not a key file.
bool TakeBackDefaultAssociations(std::string& text, const std::string& desktopId, std::string& failure);

//! TakeBackDefaultAssociations on the user's mimeapps.list, written only
//! when that changes it. Returns an empty text or why the list was left as it is.
std::string TakeBackOpenWithDefaults(const std::string& desktopId);

//! The applications folder's mimeinfo.cache.
std::string MimeCachePath();

//! The cache's new text with desktopId listed for the types (what an earlier
//! registration added, and desktopId from every other line, taken back first). The cache is edited as text, never
//! rebuilt from the folder's entries: a cache the user's tools left as it is
//! (stale, or missing while the folder holds entries) stays so, apart from
//! the entry's own lines. Returns an empty text or why it cannot be edited.
std::string AddMimeCacheEntries(const CUserFile& cache, const std::vector<std::string>& types, const std::string& desktopId,
                                const CKeyFileListRecord& earlier, std::string& edited, CKeyFileListRecord& record);
//! Takes back what AddMimeCacheEntries recorded adding, and desktopId from
//! every line of the cache (an earlier version's lines were not recorded).
std::string RemoveMimeCacheEntries(std::string& text, const std::string& desktopId, const CKeyFileListRecord& record);

} // namespace ZAVEzi
