/*
 * Builds each icon kind once from Qt's file icon provider. The open-folder and home kinds use
 * theme icons, falling back to the plain folder icon when the theme has none.
 */
#include "platform/shell/imishellicons.h"

#include <QAbstractFileIconProvider>
#include <QHash>

namespace ZAVEzi {

namespace {

QIcon MakeIcon(ShellIconKind kind)
{
    QAbstractFileIconProvider provider;
    switch (kind) {
    case ShellIconKind::Folder:
        return provider.icon(QAbstractFileIconProvider::Folder);
    case ShellIconKind::OpenFolder:
        return QIcon::fromTheme("folder-open", provider.icon(QAbstractFileIconProvider::Folder));
    case ShellIconKind::Home:
        return QIcon::fromTheme("user-home", provider.icon(QAbstractFileIconProvider::Folder));
    case ShellIconKind::Drive:
        return provider.icon(QAbstractFileIconProvider::Drive);
    case ShellIconKind::File:
        return provider.icon(QAbstractFileIconProvider::File);
    }
    // Only a value outside the enum reaches this, and it gets a null icon.
    return {};
}

} // namespace

QIcon ShellIcon(ShellIconKind kind)
{
    // Filled on the first request for each kind; every later call returns the stored icon.
    static QHash<int, QIcon> cache;
    auto found = cache.find(int(kind));
    if (found == cache.end())
        found = cache.insert(int(kind), MakeIcon(kind));
    return *found;
}

} // namespace ZAVEzi
