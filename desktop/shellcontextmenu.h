#pragma once

// The context menu of a file or folder of the file list and the folder tree,
// and opening a file with the desktop's handler. Linux has no file manager's
// menu to borrow, so the program shows its own: Open, Open containing
// folder, and the program's own commands for the selection.

#include "platform/com/contextmenuextensions.h"

#include <QMenu>

#include <functional>
#include <string>

class QUrl;

namespace ZAVEzi {

//! Opens the file with the handler the desktop has for its type
//! (QDesktopServices with a file URL: the path is never part of a command
//! line). Returns false for an empty path, a folder or when the desktop has
//! no handler.
bool OpenWithDesktop(const std::string& path);

//! The menu of one item. For a file: "Open" (the default entry, the
//! desktop's handler), "Open containing folder", then the program's commands.
//! For a folder: "Open" (in the Folders pane) and "Open in file manager",
//! then the program's commands. Like a file manager's menu, it ends with the
//! entries of the file-manager extension when that is registered for every
//! file: its export, import and clear commands for an image.
class CShellContextMenu : public QMenu {
    Q_OBJECT

public:
    //! commands: the program's own actions for the selection (not owned;
    //! none are left out, disabled ones stay disabled).
    CShellContextMenu(const std::string& path, bool isFolder, const QList<QAction*>& commands,
                      QWidget* parent = nullptr);

    //! Opens a URL with the desktop; replaceable for tests.
    std::function<bool(const QUrl& url)> openUrl;
    //! Shows a folder in the Folders pane; nothing when empty.
    std::function<void(const std::string& folder)> openFolderInPane;

    QAction* OpenAction() const { return open_; }
    QAction* OpenContainingFolderAction() const { return containing_; }

    //! Runs chosen through the extension when the extension added it (owner
    //! owns the messages it shows); false for any other entry.
    bool RunExtensionCommand(const QAction* chosen, QWidget* owner) const;

private:
    void onOpen();
    void onOpenContaining();

    std::string path_;
    bool isFolder_;
    QAction* open_;
    QAction* containing_;
    CContextMenuExtensions extensions_;
};

//! Shows the menu of the item at the global point, owned by owner, and runs
//! the chosen entry; extensionCommandRan is called after an entry of the
//! file-manager extension ran. Returns 1 when the menu was shown, 0 for an
//! empty path.
int ShowShellContextMenu(QWidget* owner, const std::string& path, bool isFolder, const QList<QAction*>& commands,
                         const QPoint& globalPos, const std::function<void(const std::string&)>& openFolderInPane,
                         const std::function<void()>& extensionCommandRan = {});

} // namespace ZAVEzi
