#pragma once

// The extension object: one per context menu or Properties window that the
// file manager builds for a selection of files.

#include "editing/settingsrecords.h"
#include "platform/com/shellinterfaces.h"

#include <QIcon>

#include <string>
#include <vector>

namespace ZAVEzi {

//! The extension's own interface: late binding only, no members.
class IOrreryShlExt : public IDispatch {
protected:
    ~IOrreryShlExt() = default;
};

class COrreryShlExt final : public IOrreryShlExt, public IShellExtInit, public IContextMenu, public IShellPropSheetExt {
public:
    //! A new object with no reference yet (the class factory adds the first).
    static IUnknown* CreateInstance();

    // IUnknown
    HRESULT QueryInterface(const IID& iid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;

    // IShellExtInit: keeps the image files of the selection (folders and
    // other files dropped); E_FAIL when none is left.
    HRESULT Initialize(const std::string* folder, IDataObject* dataObject) override;

    // IContextMenu
    HRESULT QueryContextMenu(QMenu* menu, unsigned index, unsigned firstId, unsigned lastId, unsigned flags) override;
    HRESULT InvokeCommand(const CMInvokeCommandInfo& info) override;
    HRESULT GetCommandString(unsigned offset, unsigned type, std::string& text) override;

    // IShellPropSheetExt
    HRESULT AddPages(AddPropSheetPageProc addPage, std::intptr_t param) override;
    HRESULT ReplacePage(unsigned pageId, AddPropSheetPageProc replacePage, std::intptr_t param) override;

    //! The image files of the last Initialize, in selection order. Kept per
    //! object: a host may use several objects on several threads.
    const std::vector<std::string>& SelectedFiles() const { return selectedFiles_; }

private:
    COrreryShlExt();
    ~COrreryShlExt();
    //! Takes the image types back from the Open With entry where it became
    //! their default application.
    static void takeBackDefaultApplication() noexcept;

    CComRefCount references_;
    std::vector<std::string> selectedFiles_;
    Settings settings_;
    QIcon menuIcon_;
};

//! The image files among paths, in order: regular files (or links to them)
//! whose names end with a supported image extension in any case.
std::vector<std::string> SelectImageFiles(const std::vector<std::string>& paths);

//! The 16 x 16 picture beside the extension's menu entries.
QIcon ShellMenuIcon();

} // namespace ZAVEzi
