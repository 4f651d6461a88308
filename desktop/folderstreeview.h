#pragma once

// The inside of the "Folders" pane: the shell namespace as a tree, starting
// with the desktop's items. Children are read when a folder is expanded (and
// read again at every expansion, so they always show what the folder holds);
// an expander shows only where a sub-folder exists.

#include <QWidget>

#include "desktop/foldertreeitem.h"
#include "metadata/files/imiresult.h"

class QTreeWidget;
class QTreeWidgetItem;

namespace ZAVEzi {

class CFoldersTreeDockView : public QWidget {
public:
    explicit CFoldersTreeDockView(QWidget* parent = nullptr);

    //! Inserts one tree item per sub-folder of folder (not hidden) under
    //! parent (null: the top level), in the folder's order. Returns 0;
    //! E_SHELL_FAIL when the folder cannot be read or a name cannot be read
    //! (the items inserted before it stay).
    ImiResult InsertChildren(const CImiShellFolderRef& folder, const CItemIDList& parentAbsolute,
                             QTreeWidgetItem* parent);
    //! Fills the top level from the desktop folder.
    ImiResult FillTopLevel();
    //! Expands the tree along an absolute list and selects the deepest item
    //! found; the first top-level item when the last folder is not found.
    //! Hidden folders on the way, which the tree does not list, are added
    //! under their parent so that the folder itself is selected; they stay
    //! when their parent is read again, for as long as the chosen folder
    //! lies below them.
    void ExpandToPath(const CItemIDList& absolute);

    QTreeWidget* Tree() const { return tree_; }
    //! The record of a tree item; null for none.
    static const FolderTreeItem* RecordOf(const QTreeWidgetItem* item);

private:
    //! One item for a sub-folder of folder; null when its name cannot be read.
    QTreeWidgetItem* InsertFolderItem(const CImiShellFolderRef& folder, const CItemIDList& parentAbsolute,
        const CItemIDList& relative, QTreeWidgetItem* parent);
    //! An item under parent for its sub-folder level that the listing left
    //! out; null when there is no such folder.
    QTreeWidgetItem* InsertUnlistedFolder(QTreeWidgetItem* parent, const CItemIDList& level);
    //! Reads the item's children again; refuses the expansion (collapses it
    //! and drops its expander) when the folder cannot be bound.
    void OnItemExpanded(QTreeWidgetItem* item);
    static void SortChildren(QTreeWidgetItem* item);
    //! The child of parent (null: the top level) for one level; null when
    //! there is none.
    QTreeWidgetItem* FindChild(QTreeWidgetItem* parent, const CItemIDList& level) const;

    QTreeWidget* tree_;
    //! The absolute list of the chosen folder (or the one being expanded to).
    CItemIDList chosenPath_;
};

} // namespace ZAVEzi
