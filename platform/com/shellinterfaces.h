#pragma once

// The interfaces by which a file manager (here: the host program) extends its
// context menu and its Properties window with an extension's object: the
// selection handed over as a data object, the menu, and property pages.
// Menus and pages are Qt widgets; this header only names them.

#include "platform/com/comunknown.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QMenu;
class QWidget;

namespace ZAVEzi {

inline constexpr IID IID_IDataObject {0x0000010E, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IShellExtInit {0x000214E8, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IContextMenu {0x000214E4, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IShellPropSheetExt {0x000214E9, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

//! The selection as the file manager hands it over: the dropped-files format
//! only (paths in selection order).
class IDataObject : public IUnknown {
public:
    //! The selected paths; DV_E_FORMATETC when the object holds no files.
    virtual HRESULT GetDroppedFiles(std::vector<std::string>& paths) = 0;

protected:
    ~IDataObject() = default;
};

//! A data object over a list of paths, with one reference for the caller.
//! An empty optional list makes an object without the dropped-files format.
IDataObject* CreateDroppedFilesDataObject(std::optional<std::vector<std::string>> paths);

//! Gives an extension the selection it works on.
class IShellExtInit : public IUnknown {
public:
    //! folder: the folder of a background menu (none for a selection).
    virtual HRESULT Initialize(const std::string* folder, IDataObject* dataObject) = 0;

protected:
    ~IShellExtInit() = default;
};

//! QueryContextMenu flags.
inline constexpr unsigned CMF_NORMAL = 0x0;
inline constexpr unsigned CMF_DEFAULTONLY = 0x1;

//! What InvokeCommand is asked to do.
struct CMInvokeCommandInfo {
    //! The window that owns any message the command shows (may be none).
    QWidget* owner = nullptr;
    //! A verb given as a string; the extension offers none.
    std::optional<std::string> verbText;
    //! The command offset (chosen id minus the first id given to QueryContextMenu).
    unsigned verb = 0;
};

//! Adds entries to a file manager's context menu and runs them.
class IContextMenu : public IUnknown {
public:
    //! Inserts entries at position index of menu, numbered from firstId (each
    //! QAction carries its id as data). Returns a success code holding the
    //! number of ids used (the largest offset plus one).
    virtual HRESULT QueryContextMenu(QMenu* menu, unsigned index, unsigned firstId, unsigned lastId, unsigned flags) = 0;
    virtual HRESULT InvokeCommand(const CMInvokeCommandInfo& info) = 0;
    virtual HRESULT GetCommandString(unsigned offset, unsigned type, std::string& text) = 0;

protected:
    ~IContextMenu() = default;
};

//! One page for a Properties window.
struct CPropSheetPage {
    std::string title;
    //! Builds the page's content into page (an empty widget the sheet made)
    //! when the sheet first shows it.
    std::function<void(QWidget* page)> initialize;
    //! The sheet's OK or Apply: true to let it close.
    std::function<bool()> apply;
    //! The sheet's Help button; none when the page has no help.
    std::function<void()> help;
    //! Whether something the user asked of the page failed (a file it could
    //! not read or write), once the sheet has closed: a host's exit status.
    //! None when the page cannot fail.
    std::function<bool()> failed;
};

//! The sheet's callback: takes the page (moves it out) and returns true, or
//! refuses it (returns false and leaves it to the caller, which drops it).
using AddPropSheetPageProc = bool (*)(std::unique_ptr<CPropSheetPage>& page, std::intptr_t param);

//! Adds pages to a file manager's Properties window.
class IShellPropSheetExt : public IUnknown {
public:
    virtual HRESULT AddPages(AddPropSheetPageProc addPage, std::intptr_t param) = 0;
    virtual HRESULT ReplacePage(unsigned pageId, AddPropSheetPageProc replacePage, std::intptr_t param) = 0;

protected:
    ~IShellPropSheetExt() = default;
};

} // namespace ZAVEzi
