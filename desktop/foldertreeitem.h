#pragma once

#include "platform/shell/imishellfolder.h"

namespace ZAVEzi {

//! What the folders pane keeps for one folder of its tree: the folder it lives
//! in, its list relative to that folder (one item), and its list from the desktop.
struct FolderTreeItem {
    CImiShellFolderRef folder;
    CItemIDList relative;
    CItemIDList absolute;
};

} // namespace ZAVEzi
