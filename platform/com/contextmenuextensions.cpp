/*
 * Loads a registered file context-menu extension, initializes it with the selected files, and
 * merges its items into a Qt menu. Add gives each extension ids from one shared counter and
 * remembers the actions it inserted. Invoke finds the extension owning a chosen action and passes
 * it the verb relative to that extension's first id.
 */
#include "platform/com/contextmenuextensions.h"

#include "platform/com/comlibrary.h"

#include <QAction>
#include <QMenu>

#include <algorithm>

namespace ZAVEzi {

namespace {

//! The handler list of every file type in the user's classes.
constexpr const char* everyFileMenuHandlers = "*\\ShellEx\\ContextMenuHandlers";

//! The ids a menu may give out (an id fits the low word of a verb).
constexpr unsigned lastMenuId = 0x7FFF;

//! The actions of menu and of its sub-menus, at any depth.
void collectActions(const QMenu& menu, std::vector<const QAction*>& actions)
{
    for (const QAction* action : menu.actions()) {
        actions.push_back(action);
        if (const QMenu* submenu = action->menu())
            collectActions(*submenu, actions);
    }
}

} // namespace

HRESULT CreateFileExtension(const CComLibrary& library, const CLSID& clsid, const std::vector<std::string>& files,
                            CComPtr<IShellExtInit>& extension)
{
    const HRESULT created = library.CreateInstance(clsid, IID_IShellExtInit, extension);
    if (Failed(created))
        return created;
    // Attach takes over the returned reference; a null object counts as out of memory.
    const auto data = CComPtr<IDataObject>::Attach(CreateDroppedFilesDataObject(files));
    if (!data) {
        extension.Reset();
        return E_OUTOFMEMORY;
    }
    const HRESULT initialized = extension->Initialize(nullptr, data.Get());
    if (Failed(initialized))
        extension.Reset();
    return initialized;
}

CComPtr<IContextMenu> RegisteredFileContextMenu(const CLSID& clsid, const std::vector<std::string>& files)
{
    if (!ComIsRegisteredHandler(everyFileMenuHandlers, clsid))
        return {};
    std::string error;
    const auto library = CComLibrary::LoadRegistered(clsid, error);
    if (!library)
        return {};
    CComPtr<IShellExtInit> extension;
    if (Failed(CreateFileExtension(*library, clsid, files, extension)))
        return {};
    return extension.Query<IContextMenu>(IID_IContextMenu);
}

bool CContextMenuExtensions::Add(IContextMenu* extension, QMenu& menu)
{
    if (!extension || nextId_ > lastMenuId)
        return false;
    // Comparing the actions before and after, sub-menus included, keeps only what this extension
    // inserted.
    std::vector<const QAction*> before;
    collectActions(menu, before);
    const HRESULT used = extension->QueryContextMenu(&menu, unsigned(menu.actions().size()), nextId_, lastMenuId, CMF_NORMAL);
    std::vector<const QAction*> after;
    collectActions(menu, after);
    std::erase_if(after, [&](const QAction* action) { return std::ranges::find(before, action) != before.end(); });
    if (Failed(used) || after.empty())
        return false;
    // AddRef first, because Attach takes over a reference and the caller keeps its own.
    extension->AddRef();
    added_.push_back({CComPtr<IContextMenu>::Attach(extension), nextId_, std::move(after)});
    // The low word counts the ids used: with nextId_ 1 and a result of 3, ids 1 to 3 belong to
    // this extension and the next starts at 4.
    nextId_ += ResultCode(used);
    return true;
}

std::optional<HRESULT> CContextMenuExtensions::Invoke(const QAction* chosen, QWidget* owner) const
{
    if (!chosen || !chosen->data().isValid())
        return std::nullopt;
    for (const Added& added : added_) {
        if (std::ranges::find(added.actions, chosen) == added.actions.end())
            continue;
        CMInvokeCommandInfo info;
        info.owner = owner;
        // The action's data is read as its menu id, and subtracting firstId gives the extension
        // its own offset, e.g. id 5 in an extension starting at 4 gives verb 1.
        info.verb = chosen->data().toUInt() - added.firstId;
        return added.extension->InvokeCommand(info);
    }
    return std::nullopt;
}

} // namespace ZAVEzi
