#pragma once

// The file list: the main window's client area, one row per image of the
// current folder and one column per configured tag.

#include <QTreeView>
#include <QWidget>

#include <string>
#include <vector>

#include "desktop/filelistmodel.h"

namespace ZAVEzi {

//! The list control: a multi-selection tree view without branches that
//! sorts on a header click.
class CFileListViewCtrl : public QTreeView {
    Q_OBJECT

public:
    explicit CFileListViewCtrl(QWidget* parent = nullptr);
    //! The model rows of the selected rows, in row order.
    std::vector<int> GetSelectedRows() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

class CFileListView : public QWidget {
    Q_OBJECT

public:
    //! columns is the main window's ColumnInfo array: the list reads its
    //! columns from it and writes column widths back into it. sort (none:
    //! not kept) is the main window's record of the user's sort: the list
    //! writes the column the user sorts by into it and sorts by it again
    //! when its columns are built.
    explicit CFileListView(std::vector<ColumnInfo>* columns, FileListSort* sort = nullptr, QWidget* parent = nullptr);

    //! Sets how a row's image is opened (the main window's, with its 35 mm
    //! list); by default the library opens and reads it.
    void SetImageOpener(FileListImageOpener opener) { opener_ = std::move(opener); }

    //! Adds a row for the image at path at its place in the list's order;
    //! false when it cannot be opened. Until the user chooses a row, the
    //! list's first row is the current one.
    bool AddFile(const std::string& path);
    //! Deletes every row.
    void Clear();
    //! Rebuilds the columns from the ColumnInfo array (deleting every row)
    //! and sorts by the kept sort while its tag has a column.
    void InitColumns();

    const FileListItem& GetItemRecord(int row) const { return model_->GetItemRecord(row); }
    //! The row that has the focus, -1 when none has.
    int GetSelectedRecord() const;
    CFileListViewCtrl* GetListCtrl() const { return list_; }
    CFileListModel* GetModel() const { return model_; }

private:
    void storeColumnWidth(int column, int oldWidth, int newWidth);
    void storeSort(int column, Qt::SortOrder order);
    //! Makes the row the current and only selected one.
    void chooseRow(int row);

    std::vector<ColumnInfo>* columns_;
    FileListSort* sort_;
    CFileListModel* model_;
    CFileListViewCtrl* list_;
    FileListImageOpener opener_ = OpenImageForList;
    bool applyingWidths_ = false;
    bool restoringSort_ = false;
    //! The current row is the list's first, chosen by the list itself.
    bool firstRowChosen_ = false;
    bool choosing_ = false;
};

} // namespace ZAVEzi
