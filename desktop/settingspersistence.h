#pragma once

// Reading and writing the desktop program's settings: the records under the
// program's registry key of the current user ("ver", "Set0" to "Set5",
// "cwd", and "Set6" for the file list's sort), the 35 mm equivalent list
// (efl.xml) and the tag texts file.

#include "editing/settingsrecords.h"
#include "metadata/files/imiresult.h"

namespace ZAVEzi {

class CEflList;
class CTagsRegistryServer;

//! Loads everything once, while the main window is made: the tag texts into
//! the registry; the stored records when "ver" is 1027 (a value whose size
//! does not fit its layout is ignored and its record keeps the default); the
//! 35 mm list from efl.xml whatever the version (a missing file keeps the
//! list; one that cannot be read whole is kept aside or left alone:
//! LoadEflListKeepingDamaged); the five default columns when no columns are
//! stored. A settings store or list file that cannot be read whole is never
//! written over; what the user is to be told about them, and about a store
//! that cannot be written (the settings would be lost at the close), is
//! appended to problems (when given). Returns 0.
ImiResult LoadSettings(SettingsBundle& records, CEflList& eflList, CTagsRegistryServer& registry,
    std::vector<std::string>* problems = nullptr);

//! Saves everything once, when the main window closes: "ver" = 1027 and every
//! record in its layout, efl.xml (its folders made first; a list file that
//! cannot be read whole is left alone) and the tag texts.
//! When the key cannot be made nothing is written. Returns 0, or the first
//! failure (E_IMI_WRITE_FAILED for the registry, the list's or the texts'
//! failure otherwise); the steps after a failure still run.
ImiResult SaveSettings(const SettingsBundle& records, const CEflList& eflList, const CTagsRegistryServer& registry);

//! The width of a file name column when it is new: a camera's names
//! ("IMG_20240612_183045.jpg") show whole beside the file's icon.
inline constexpr std::int32_t FileNameColumnWidth = 220;

//! A new column of the tag: FileNameColumnWidth wide for the file name, 100
//! for any other tag.
ColumnInfo NewColumn(TagId id, const CTagsRegistryServer& registry);

//! The five columns a first start shows, each new (NewColumn): FileName,
//! FocalLength, ExposureTime, Aperture and Flash.
std::vector<ColumnInfo> DefaultColumns(const CTagsRegistryServer& registry);

} // namespace ZAVEzi
