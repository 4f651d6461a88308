#pragma once

// A file manager's side of context-menu extensions: making an extension for
// a selection, giving each extension its own ids in a menu, and handing the
// entry the user chose back to the extension that added it. The host
// program and the desktop program's own context menu both show extensions
// through it.

#include "platform/com/shellinterfaces.h"

#include <optional>
#include <string>
#include <vector>

class QAction;
class QMenu;
class QWidget;

namespace ZAVEzi {

class CComLibrary;

//! An object of the class clsid from library, initialised with files: its
//! IShellExtInit. Fails with the object's result (E_FAIL when it has nothing
//! to offer for these files); extension is empty then.
HRESULT CreateFileExtension(const CComLibrary& library, const CLSID& clsid, const std::vector<std::string>& files,
                            CComPtr<IShellExtInit>& extension);

//! The context menu of the class clsid for files when the class is
//! registered as a context-menu handler of every file ("*"); empty when it
//! is not, when its library cannot be loaded or when it declines the files.
CComPtr<IContextMenu> RegisteredFileContextMenu(const CLSID& clsid, const std::vector<std::string>& files);

//! The extensions whose entries one menu shows.
class CContextMenuExtensions {
public:
    //! Appends the extension's entries to menu, numbered after those of the
    //! extensions added before. False when it added none.
    bool Add(IContextMenu* extension, QMenu& menu);
    //! Runs chosen when one of the extensions added it (owner owns the
    //! messages it shows): that extension's result. None for any other
    //! action, and for none.
    std::optional<HRESULT> Invoke(const QAction* chosen, QWidget* owner) const;

private:
    struct Added {
        CComPtr<IContextMenu> extension;
        unsigned firstId;
        std::vector<const QAction*> actions;
    };
    std::vector<Added> added_;
    unsigned nextId_ = 1;
};

} // namespace ZAVEzi
