/*
 * Shows the shell's folder hierarchy as a tree filled lazily: the desktop's children form the top
 * level, and an item's children are listed anew at each expansion. Every item carries its parent
 * shell folder, its relative id and its absolute id, which RecordOf recovers. ExpandToPath walks
 * an absolute id level by level and keeps it in chosenPath_, as does any change of the current
 * item. Expansion uses chosenPath_ to add back a hidden folder on that way.
 */
#include "desktop/folderstreeview.h"

#include <QApplication>
#include <QFile>
#include <QHeaderView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "platform/shell/imishellicons.h"

namespace ZAVEzi {

namespace {

//! A tree item that owns the record of its folder.
class FolderWidgetItem : public QTreeWidgetItem {
public:
    explicit FolderWidgetItem(FolderTreeItem record) : record_(std::move(record)) {}
    const FolderTreeItem& Record() const { return record_; }

private:
    FolderTreeItem record_;
};

//! A wait cursor for its lifetime.
class WaitCursor {
public:
    // Qt stacks override cursors, so each destructor undoes only its own push, and nested
    // WaitCursors unwind in order.
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

QIcon FolderIcon(const CImiShellFolder& folder, const CItemIDList& relative)
{
    // Below the desktop every entry gets the plain folder icon.
    if (!folder.IsDesktop())
        return ShellIcon(ShellIconKind::Folder);
    const std::string path = folder.PathOf(relative);
    const auto top = CImiShellFolder::TopLevelPaths();
    // The first top-level path counts as home unless it is "/"; every other entry gets the drive
    // icon.
    return ShellIcon(!top.empty() && path == top.front() && path != "/" ? ShellIconKind::Home : ShellIconKind::Drive);
}

//! The level below folder on the way to path; empty when path does not lie
//! below folder.
CItemIDList NextLevelOnPath(const CItemIDList& folder, const CItemIDList& path)
{
    const std::vector<std::string> above = folder.Names();
    const std::vector<std::string> names = path.Names();
    // path must lie strictly deeper than folder, with folder's names as its prefix. For example,
    // folder [home,u] and path [home,u,.cfg,x] give level 2, ".cfg".
    if (above.empty() || names.size() <= above.size() || !std::equal(above.begin(), above.end(), names.begin()))
        return {};
    return path.GetItem(int(above.size()));
}

} // namespace

CFoldersTreeDockView::CFoldersTreeDockView(QWidget* parent) : QWidget(parent), tree_(new QTreeWidget(this))
{
    tree_->setObjectName("folderTree");
    tree_->setAccessibleName(tr("Folders"));
    tree_->setHeaderHidden(true);
    tree_->setColumnCount(1);
    tree_->setRootIsDecorated(true);
    tree_->setSelectionMode(QAbstractItemView::SingleSelection);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(tree_);
    setFocusProxy(tree_);
    connect(tree_, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) { OnItemExpanded(item); });
    connect(tree_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* current) {
        // Every change of the current item, by the user or by code, becomes the path kept visible.
        // Items without a record leave it as it is.
        if (const FolderTreeItem* record = RecordOf(current))
            chosenPath_ = record->absolute;
    });
}

const FolderTreeItem* CFoldersTreeDockView::RecordOf(const QTreeWidgetItem* item)
{
    // dynamic_cast turns null and foreign items into nullptr.
    const auto* folderItem = dynamic_cast<const FolderWidgetItem*>(item);
    return folderItem ? &folderItem->Record() : nullptr;
}

ImiResult CFoldersTreeDockView::FillTopLevel()
{
    return InsertChildren(CImiShellFolder::Desktop(), CItemIDList(), nullptr);
}

ImiResult CFoldersTreeDockView::InsertChildren(
    const CImiShellFolderRef& folder, const CItemIDList& parentAbsolute, QTreeWidgetItem* parent)
{
    // A null folder and a failed enumeration both fail before anything is inserted.
    const auto items = folder ? folder->EnumObjects(ShellEnumFolders) : nullptr;
    if (!items)
        return E_SHELL_FAIL;
    WaitCursor wait;
    CItemIDList relative;
    while (items->Next(relative)) {
        if (!(folder->GetAttributesOf(relative, ShellAttrFolder) & ShellAttrFolder))
            continue;
        if (!InsertFolderItem(folder, parentAbsolute, relative, parent))
            return E_SHELL_FAIL;
    }
    return S_IMI_OK;
}

QTreeWidgetItem* CFoldersTreeDockView::InsertFolderItem(const CImiShellFolderRef& folder,
    const CItemIDList& parentAbsolute, const CItemIDList& relative, QTreeWidgetItem* parent)
{
    std::string name;
    if (!GetItemDisplayName(*folder, relative, ShellName::Normal, name))
        return nullptr;
    // The expander comes from the attribute, without listing the children now; OnItemExpanded
    // corrects it later.
    const bool hasSubFolder = folder->GetAttributesOf(relative, ShellAttrHasSubFolder) & ShellAttrHasSubFolder;
    // The absolute id is the parent's absolute id with relative appended.
    auto* item = new FolderWidgetItem(
        FolderTreeItem{folder, relative, ConcatItemIDLists(parentAbsolute.Get(), relative.Get())});
    // File names are bytes; show them as the system decodes them.
    item->setText(0, QFile::decodeName(QByteArray::fromStdString(name)));
    item->setIcon(0, FolderIcon(*folder, relative));
    item->setChildIndicatorPolicy(
        hasSubFolder ? QTreeWidgetItem::ShowIndicator : QTreeWidgetItem::DontShowIndicator);
    if (parent)
        parent->addChild(item);
    else
        tree_->addTopLevelItem(item);
    return item;
}

QTreeWidgetItem* CFoldersTreeDockView::InsertUnlistedFolder(QTreeWidgetItem* parent, const CItemIDList& level)
{
    // Hidden folders are not listed; one on the way to a folder the user
    // asked for is shown all the same, so that the tree selects that folder.
    const FolderTreeItem* record = RecordOf(parent);
    // record->folder holds parent, so binding its relative id opens parent itself, where level is
    // looked up.
    const CImiShellFolderRef folder = record ? record->folder->BindToObject(record->relative) : nullptr;
    if (!folder || !(folder->GetAttributesOf(level, ShellAttrFolder) & ShellAttrFolder))
        return nullptr;
    return InsertFolderItem(folder, record->absolute, level, parent);
}

void CFoldersTreeDockView::SortChildren(QTreeWidgetItem* item)
{
    QList<QTreeWidgetItem*> children = item->takeChildren();
    std::stable_sort(children.begin(), children.end(), [](QTreeWidgetItem* a, QTreeWidgetItem* b) {
        const FolderTreeItem* first = RecordOf(a);
        const FolderTreeItem* second = RecordOf(b);
        // Items are put in the shell's order through CompareIDs. Items without a record never
        // compare as less, so stable_sort keeps their order among themselves.
        return first && second && first->folder->CompareIDs(first->relative, second->relative) < 0;
    });
    item->addChildren(children);
}

void CFoldersTreeDockView::OnItemExpanded(QTreeWidgetItem* item)
{
    const FolderTreeItem* record = RecordOf(item);
    if (!record)
        return;
    WaitCursor wait;
    // Taken before the children go: the chosen one may be among them.
    const CItemIDList hiddenOnTheWay = NextLevelOnPath(record->absolute, chosenPath_);
    // Old children are deleted, so each expansion shows the folder as it is now.
    qDeleteAll(item->takeChildren());
    const CImiShellFolderRef folder = record->folder->BindToObject(record->relative);
    // A folder that cannot be opened loses its expander and collapses.
    if (!folder) {
        item->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicator);
        item->setExpanded(false);
        return;
    }
    InsertChildren(folder, record->absolute, item);
    // A hidden folder the listing leaves out stays while the chosen folder
    // lies below it: the tree keeps showing where the list's folder is.
    if (!hiddenOnTheWay.IsEmpty() && !FindChild(item, hiddenOnTheWay))
        InsertUnlistedFolder(item, hiddenOnTheWay);
    // Sorting after the insertion puts the hidden folder at its place among its siblings.
    SortChildren(item);
    // The expander follows the real count, so a folder that claimed sub-folders but listed none
    // loses it.
    item->setChildIndicatorPolicy(
        item->childCount() > 0 ? QTreeWidgetItem::ShowIndicator : QTreeWidgetItem::DontShowIndicator);
}

QTreeWidgetItem* CFoldersTreeDockView::FindChild(QTreeWidgetItem* parent, const CItemIDList& level) const
{
    // A null parent searches the top level.
    const int children = parent ? parent->childCount() : tree_->topLevelItemCount();
    for (int i = 0; i < children; ++i) {
        QTreeWidgetItem* child = parent ? parent->child(i) : tree_->topLevelItem(i);
        const FolderTreeItem* record = RecordOf(child);
        // Matches by the shell's comparison of relative ids, not by display text.
        if (record && record->folder->CompareIDs(record->relative, level) == 0)
            return child;
    }
    return nullptr;
}

void CFoldersTreeDockView::ExpandToPath(const CItemIDList& absolute)
{
    chosenPath_ = absolute;
    QTreeWidgetItem* parent = nullptr;
    const int count = absolute.GetCount();
    for (int index = 0; index < count; ++index) {
        const CItemIDList level = absolute.GetItem(index);
        QTreeWidgetItem* found = FindChild(parent, level);
        if (!found && parent)
            found = InsertUnlistedFolder(parent, level);
        if (!found) {
            // A level that can be neither found nor inserted stops the walk, and the first
            // top-level item is selected instead.
            parent = nullptr;
            break;
        }
        // A folder whose only sub-folders are hidden has no expander, and
        // the view would take it for one without children.
        if (index + 1 < count)
            found->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
        // setExpanded emits itemExpanded, whose handler lists the children of found before the
        // next level is searched.
        found->setExpanded(true);
        parent = found;
    }
    QTreeWidgetItem* selected = parent ? parent : tree_->topLevelItem(0);
    // Selecting emits currentItemChanged, which sets chosenPath_ to the selected item's path; that
    // path may be shorter than the one asked for.
    if (selected)
        tree_->setCurrentItem(selected);
}

} // namespace ZAVEzi
