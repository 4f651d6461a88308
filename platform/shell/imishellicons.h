#pragma once

// Icons of the namespace's items, from the icon theme through Qt, cached by
// kind. UI thread only.

#include <QIcon>

namespace ZAVEzi {

enum class ShellIconKind { Folder, OpenFolder, Home, Drive, File };

//! The icon of one kind (cached).
QIcon ShellIcon(ShellIconKind kind);

} // namespace ZAVEzi
