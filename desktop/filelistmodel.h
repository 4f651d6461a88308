#pragma once

// The rows of the file list: one record per image with the values of the
// configured columns, read once when the row is added.

#include <QAbstractTableModel>

#include <functional>
#include <string>
#include <vector>

#include "editing/settingsrecords.h"
#include "metadata/files/imiimage.h"
#include "metadata/values/imivar.h"

namespace ZAVEzi {

//! One row of the file list.
struct FileListItem {
    //! The file's full path.
    std::string path;
    //! One value per ColumnInfo entry, by the same index; empty where the
    //! file has no such tag.
    std::vector<CImiVarRef> values;
};

//! Opens and reads an image for its row values; empty when it cannot be opened.
using FileListImageOpener = std::function<CImiAutoRef<CImiImage>(const std::string& path)>;

//! The image opened through the library and its metadata read (no 35 mm
//! factor); empty when the file cannot be opened.
CImiAutoRef<CImiImage> OpenImageForList(const std::string& path);

//! The orders of the file list's rows. Rows without a value come first in
//! ascending order; values are compared by CImiVar::Compare, which ranks
//! values of different kinds by their kind, so the order is a strict weak
//! ordering on any mix of values.
int CompareFileListValues(const CImiVarRef& a, const CImiVarRef& b);

//! The file list's model. Its columns are the ColumnInfo entries whose tags
//! the registry knows, in array order; a view column is mapped to its entry
//! by GetColumnInfoIndex, never by position. The rows are kept in order: by
//! file name as the folders pane orders names (CompareShellNames: case
//! folded, digit runs by their number) until sorted by a column, then by that
//! column's values, equal values by file name; a row added goes to its place
//! in that order.
class CFileListModel : public QAbstractTableModel {
    Q_OBJECT

public:
    //! columns is the main window's array; it must outlive the model.
    explicit CFileListModel(std::vector<ColumnInfo>* columns, QObject* parent = nullptr);

    //! Rebuilds the columns from the ColumnInfo array; removes every row.
    void InitColumns();
    //! Removes every row.
    void Clear();
    //! Adds a row at its place in the list's order; returns its index.
    int AddRow(FileListItem item);
    //! Reads the values of every configured column from the image's metadata
    //! into a new record for path.
    FileListItem MakeRecord(const std::string& path, CImiImage* image) const;
    //! Replaces a row's column values by the block's (none without a block),
    //! after its file was rewritten.
    void SetRowValues(int row, const CImiMetadata* block);

    const FileListItem& GetItemRecord(int row) const { return rows_[std::size_t(row)]; }
    std::vector<ColumnInfo>& GetColumnInfos() { return *columns_; }
    //! The ColumnInfo index shown in a model column; -1 for none.
    int GetColumnInfoIndex(int column) const;
    //! The model column of a ColumnInfo entry; -1 when it has none.
    int GetColumnOfInfo(int infoIndex) const;
    //! The model column of the first entry with that tag; -1 when none.
    int GetColumnOfTag(TagId tagId) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    //! Sorts by the column's values (equal values by file name); a column
    //! without an entry (-1) goes back to the file names' order.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

private:
    const CImiVarRef* valueAt(int row, int column) const;
    //! Whether row a comes before row b in the list's order.
    bool comesBefore(const FileListItem& a, const FileListItem& b) const;
    //! The block's value of every ColumnInfo entry (none without a block).
    std::vector<CImiVarRef> valuesOf(const CImiMetadata* block) const;

    std::vector<ColumnInfo>* columns_;
    //! For each model column, its ColumnInfo index.
    std::vector<int> shown_;
    std::vector<Qt::Alignment> alignments_;
    std::vector<FileListItem> rows_;
    //! The ColumnInfo entry the rows are sorted by; -1: by file name.
    int sortInfo_ = -1;
    Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
    //! Whether that entry is the file name, which sorts as the names do.
    bool sortByName_ = false;
};

} // namespace ZAVEzi
