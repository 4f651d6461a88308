/*
 * Builds and shows the context menu of one file or folder, and opens files with the desktop's
 * handler. The constructor adds Open and the containing-folder entry, then the caller's commands
 * after a separator, then the file-manager extension's entries. ShowShellContextMenu makes the
 * menu, sets openFolderInPane, runs it and passes the chosen entry to RunExtensionCommand. Open on
 * a folder goes to openFolderInPane, never to the desktop; every URL goes through the replaceable
 * openUrl.
 */
#include "desktop/shellcontextmenu.h"

#include "shellext/shellmodule.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

#include <filesystem>

namespace ZAVEzi {

namespace {

QUrl fileUrl(const std::string& path) { return QUrl::fromLocalFile(QString::fromStdString(path)); }

// For "/a/b.jpg" this gives "/a".
std::string containingFolder(const std::string& path)
{
    return std::filesystem::path(path).parent_path().string();
}

} // namespace

bool OpenWithDesktop(const std::string& path)
{
    // A path that does not exist is no folder and still goes to the desktop, which returns false
    // when it cannot open it.
    if (path.empty() || QFileInfo(QString::fromStdString(path)).isDir())
        return false;
    return QDesktopServices::openUrl(fileUrl(path));
}

CShellContextMenu::CShellContextMenu(const std::string& path, bool isFolder, const QList<QAction*>& commands,
                                     QWidget* parent)
    : QMenu(parent)
    , openUrl([](const QUrl& url) { return QDesktopServices::openUrl(url); })
    , path_(path)
    , isFolder_(isFolder)
    , open_(addAction(tr("Open")))
    , containing_(addAction(isFolder ? tr("Open in file manager") : tr("Open containing folder")))
{
    open_->setObjectName(QStringLiteral("shellOpen"));
    containing_->setObjectName(QStringLiteral("shellOpenContaining"));
    setDefaultAction(open_);
    connect(open_, &QAction::triggered, this, &CShellContextMenu::onOpen);
    connect(containing_, &QAction::triggered, this, &CShellContextMenu::onOpenContaining);
    if (!commands.isEmpty()) {
        addSeparator();
        addActions(commands);
    }
    // The extension declines folders and files that are not images.
    extensions_.Add(RegisteredFileContextMenu(CLSID_OrreryShlExt, {path}).Get(), *this);
}

bool CShellContextMenu::RunExtensionCommand(const QAction* chosen, QWidget* owner) const
{
    return extensions_.Invoke(chosen, owner).has_value();
}

void CShellContextMenu::onOpen()
{
    if (isFolder_) {
        // With no openFolderInPane set, Open on a folder does nothing.
        if (openFolderInPane)
            openFolderInPane(path_);
        return;
    }
    openUrl(fileUrl(path_));
}

void CShellContextMenu::onOpenContaining()
{
    // A folder opens itself in the file manager; a file, the folder it is in.
    openUrl(fileUrl(isFolder_ ? path_ : containingFolder(path_)));
}

int ShowShellContextMenu(QWidget* owner, const std::string& path, bool isFolder, const QList<QAction*>& commands,
                         const QPoint& globalPos, const std::function<void(const std::string&)>& openFolderInPane,
                         const std::function<void()>& extensionCommandRan)
{
    if (path.empty())
        return 0;
    CShellContextMenu menu(path, isFolder, commands, owner);
    menu.openFolderInPane = openFolderInPane;
    // exec returns the chosen entry, or null when nothing was chosen. The menu's own entries have
    // already run through their triggered slots, so only an extension entry makes this true.
    if (menu.RunExtensionCommand(menu.exec(globalPos), owner) && extensionCommandRan)
        extensionCommandRan();
    // Returns 1 whether or not an entry was chosen.
    return 1;
}

} // namespace ZAVEzi
