/*
 * Implements the object the file manager creates for each selection. Initialize keeps the
 * selection's image files. QueryContextMenu inserts three submenus whose actions carry firstId
 * plus a command value, and InvokeCommand runs the command chosen by verb on the kept files and
 * reports the outcome in a message. AddPages hands over a property page built from the same files
 * and from the settings read at construction. The constructor locks the shell module and the
 * destructor unlocks it; both also take the Open With entry back from being a default application,
 * and any exception from that is swallowed.
 */
#include "shellext/orreryshlext.h"

#include "metadata/files/imiextensions.h"
#include "shellext/filemanagerentries.h"
#include "shellext/openwithassociations.h"
#include "shellext/shellcommands.h"
#include "shellext/shellmodule.h"
#include "shellext/shellpropertypage.h"
#include "shellext/shellui.h"

#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <QPixmap>

#include <filesystem>
#include <new>

namespace ZAVEzi {

namespace {

struct MenuEntry {
    const char* text;
    ShellMenuCommand command;
};

struct MenuPopup {
    const char* text;
    std::array<MenuEntry, 3> entries;
};

// Three popups of three entries each. An entry's command, as an unsigned value, is its offset from
// firstId, and InvokeCommand casts the verb back to the same enum.
constexpr std::array<MenuPopup, 3> menuPopups = {{
    {"Export EXIF/IPTC Info",
     {{{"XML", ShellMenuCommand::ExportXml}, {"CSV", ShellMenuCommand::ExportCsv}, {"MS Excel", ShellMenuCommand::ExportExcel}}}},
    {"Import EXIF/IPTC Info",
     {{{"XML", ShellMenuCommand::ImportXml}, {"CSV", ShellMenuCommand::ImportCsv}, {"MS Excel", ShellMenuCommand::ImportExcel}}}},
    {"Clear Info",
     {{{"EXIF", ShellMenuCommand::ClearExif}, {"IPTC", ShellMenuCommand::ClearIptc}, {"XMP", ShellMenuCommand::ClearXmp}}}},
}};

//! The largest offset the menu uses, plus one.
constexpr unsigned menuIdsUsed = 9;

//! Inserts action before the entry at position (at the end past the last one).
void insertAt(QMenu* menu, int position, QAction* action)
{
    const QList<QAction*> actions = menu->actions();
    // When position is at or past the count, insertAction gets nullptr, and Qt then appends the
    // action at the end.
    menu->insertAction(position < actions.size() ? actions[position] : nullptr, action);
}

QAction* insertSeparatorAt(QMenu* menu, int position)
{
    // The menu is the QObject parent, so it owns the separator and deletes it with itself.
    auto* separator = new QAction(menu);
    separator->setSeparator(true);
    insertAt(menu, position, separator);
    return separator;
}

} // namespace

QIcon ShellMenuIcon()
{
    // A small luggage tag: the product's mark beside each entry.
    QPixmap pixmap(16, 16);
    // The pixmap is filled transparent first because a new QPixmap's contents are undefined, and
    // the tag leaves its corners uncovered.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0x2b, 0x4f, 0x81), 1));
    painter.setBrush(QColor(0xf2, 0xc1, 0x4e));
    const QPointF outline[] = {{1.5, 8}, {6, 2.5}, {14.5, 2.5}, {14.5, 13.5}, {6, 13.5}};
    painter.drawPolygon(outline, 5);
    painter.setBrush(Qt::white);
    painter.drawEllipse(QPointF(6, 8), 1.6, 1.6);
    return QIcon(pixmap);
}

std::vector<std::string> SelectImageFiles(const std::vector<std::string>& paths)
{
    std::vector<std::string> files;
    for (const std::string& path : paths) {
        std::error_code error;
        // The error_code form does not throw. A path that cannot be examined counts as no
        // directory and is judged by its extension alone.
        if (std::filesystem::is_directory(path, error))
            continue;
        if (HasSupportedImageExtension(path))
            files.push_back(path);
    }
    return files;
}

IUnknown* COrreryShlExt::CreateInstance()
{
    // With nothrow new, a failed allocation returns null instead of throwing an exception out to
    // the host.
    return static_cast<IOrreryShlExt*>(new (std::nothrow) COrreryShlExt());
}

COrreryShlExt::COrreryShlExt() : settings_(ReadStoredSettings())
{
    // Paired with Unlock in the destructor, so the module stays locked for as long as any object
    // lives.
    CShellModule::Instance().Lock();
    CShellModule::Instance().Server(); // the tag registry every command reads with
    takeBackDefaultApplication();
}

COrreryShlExt::~COrreryShlExt()
{
    // A file manager that started the Open With entry may have made it the
    // default meanwhile (it records the application last used).
    takeBackDefaultApplication();
    CShellModule::Instance().Unlock();
}

void COrreryShlExt::takeBackDefaultApplication() noexcept
{
    // The entry is offered, never the default application: GLib's launchers
    // make the application last used the default for the file's type.
    try {
        TakeBackOpenWithDefaults(OpenWithDesktopId); // a list it cannot edit stays as the user has it
    } catch (...) {
    }
}

HRESULT COrreryShlExt::QueryInterface(const IID& iid, void** object)
{
    if (!object)
        return E_POINTER;
    // IUnknown and IDispatch both get the IOrreryShlExt pointer, so queries for either one always
    // give the same address.
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IID_IOrreryShlExt)
        *object = static_cast<IOrreryShlExt*>(this);
    else if (iid == IID_IShellExtInit)
        *object = static_cast<IShellExtInit*>(this);
    else if (iid == IID_IContextMenu)
        *object = static_cast<IContextMenu*>(this);
    else if (iid == IID_IShellPropSheetExt)
        *object = static_cast<IShellPropSheetExt*>(this);
    else {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // AddRef runs only on success, so the caller owns exactly one reference to what it received.
    AddRef();
    return S_OK;
}

ULONG COrreryShlExt::AddRef() { return references_.Increment(); }

ULONG COrreryShlExt::Release()
{
    // The count comes from Decrement's return value, not from the member, because after delete
    // this the member no longer exists.
    const ULONG count = references_.Decrement();
    if (count == 0)
        delete this;
    return count;
}

HRESULT COrreryShlExt::Initialize(const std::string* folder, IDataObject* dataObject)
{
    // Cleared first so that a failed Initialize leaves no files from an earlier selection for
    // InvokeCommand or AddPages.
    selectedFiles_.clear();
    std::vector<std::string> dropped;
    if (!dataObject || Failed(dataObject->GetDroppedFiles(dropped)))
        return E_INVALIDARG;
    selectedFiles_ = SelectImageFiles(dropped);
    return selectedFiles_.empty() ? E_FAIL : S_OK;
}

HRESULT COrreryShlExt::QueryContextMenu(QMenu* menu, unsigned index, unsigned firstId, unsigned lastId, unsigned flags)
{
    // A default-only request adds nothing and reports success with zero ids used.
    if (flags & CMF_DEFAULTONLY)
        return MakeSuccessCode(0);
    // The range must hold all nine offsets. lastId < firstId is checked first so the unsigned
    // subtraction cannot wrap. For example, firstId 100 with lastId 108 gives 9 and passes, while
    // lastId 107 gives 8 and is refused.
    if (!menu || lastId < firstId || lastId - firstId + 1 < menuIdsUsed)
        return E_INVALIDARG;
    if (menuIcon_.isNull())
        menuIcon_ = ShellMenuIcon();
    int position = int(index);
    insertSeparatorAt(menu, position++);
    for (std::size_t p = 0; p < menuPopups.size(); ++p) {
        const MenuPopup& popup = menuPopups[p];
        // A separator sets the third popup (Clear Info) apart from the export and import popups.
        if (p == 2)
            insertSeparatorAt(menu, position++);
        auto* submenu = new QMenu(QString::fromLatin1(popup.text), menu);
        submenu->setIcon(menuIcon_);
        for (std::size_t e = 0; e < popup.entries.size(); ++e) {
            if (e)
                submenu->addSeparator();
            QAction* action = submenu->addAction(menuIcon_, QString::fromLatin1(popup.entries[e].text));
            // The host reads this id back to find the verb; subtracting firstId gives the command
            // value that InvokeCommand expects.
            action->setData(firstId + static_cast<unsigned>(popup.entries[e].command));
        }
        insertAt(menu, position++, submenu->menuAction());
    }
    insertSeparatorAt(menu, position);
    // Reports all nine reserved ids as used.
    return MakeSuccessCode(menuIdsUsed);
}

HRESULT COrreryShlExt::InvokeCommand(const CMInvokeCommandInfo& info)
{
    // Only numeric verbs below the command count are accepted; a verb given as text is refused.
    if (info.verbText || info.verb >= ShellMenuCommandCount)
        return E_INVALIDARG;
    const auto command = static_cast<ShellMenuCommand>(info.verb);
    // settings_ was read once at construction, so a setting changed afterwards reaches only
    // objects created later.
    const CShellCommandRun run = RunShellCommand(command, selectedFiles_, settings_.MoveToRecycleBin != 0, info.owner);
    const CShellMessage message = CompletionMessage(command, run);
    if (!message.text.empty())
        CShellUi::Current().ShowMessage(info.owner, ShellProductName, message);
    // Still a success for the file manager; S_FALSE lets a host that cares
    // (the host program's exit status) tell that some file failed.
    return run.failures.empty() ? S_OK : S_FALSE;
}

HRESULT COrreryShlExt::GetCommandString(unsigned, unsigned, std::string&) { return E_NOTIMPL; }

HRESULT COrreryShlExt::AddPages(AddPropSheetPageProc addPage, std::intptr_t param)
{
    if (!addPage || selectedFiles_.empty())
        return E_INVALIDARG;
    // The page gets the same image files that the menu commands act on.
    std::unique_ptr<CPropSheetPage> page = CreateShellPropertyPage(selectedFiles_, settings_);
    if (!page)
        return E_OUTOFMEMORY;
    addPage(page, param); // a refused page is dropped here
    return S_OK;
}

HRESULT COrreryShlExt::ReplacePage(unsigned, AddPropSheetPageProc, std::intptr_t) { return E_NOTIMPL; }

} // namespace ZAVEzi
