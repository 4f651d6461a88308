#include "desktop/filelistview.h"

#include <QHeaderView>
#include <QVBoxLayout>

#include <algorithm>

#include "metadata/files/imiimage.h"

namespace ZAVEzi {

CFileListViewCtrl::CFileListViewCtrl(QWidget* parent)
    : QTreeView(parent)
{
    setObjectName("CFileListViewCtrl");
    setAccessibleName(tr("Files"));
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setContextMenuPolicy(Qt::CustomContextMenu);
    header()->setSectionsMovable(true);
    header()->setStretchLastSection(false);
    header()->setSortIndicator(-1, Qt::AscendingOrder);
}

std::vector<int> CFileListViewCtrl::GetSelectedRows() const
{
    std::vector<int> rows;
    if (!selectionModel())
        return rows;
    for (const QModelIndex& index : selectionModel()->selectedRows())
        rows.push_back(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

CFileListView::CFileListView(std::vector<ColumnInfo>* columns, QWidget* parent)
    : QWidget(parent)
    , columns_(columns)
    , model_(new CFileListModel(columns, this))
    , list_(new CFileListViewCtrl(this))
{
    setObjectName("CFileListView");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(list_);
    setFocusProxy(list_);

    list_->setModel(model_);
    list_->setSortingEnabled(true);
    connect(list_->header(), &QHeaderView::sectionResized, this, &CFileListView::storeColumnWidth);
}

void CFileListView::InitColumns()
{
    list_->header()->setSortIndicator(-1, Qt::AscendingOrder);
    model_->InitColumns();
    applyingWidths_ = true;
    for (int column = 0; column < model_->columnCount(); ++column)
        list_->setColumnWidth(column, (*columns_)[std::size_t(model_->GetColumnInfoIndex(column))].width);
    applyingWidths_ = false;
}

void CFileListView::Clear()
{
    model_->Clear();
}

bool CFileListView::AddFile(const std::string& path)
{
    // The list is no longer in sorted order once a row is appended.
    list_->header()->setSortIndicator(-1, Qt::AscendingOrder);
    CImiAutoRef<CImiImage> image = opener_ ? opener_(path) : CImiAutoRef<CImiImage>();
    if (!image)
        return false;
    FileListItem item = model_->MakeRecord(path, image.Get());
    image.Release();
    const int row = model_->AppendRow(std::move(item));

    QItemSelectionModel* selection = list_->selectionModel();
    if (model_->rowCount() == 1 && !selection->currentIndex().isValid()) {
        selection->setCurrentIndex(
            model_->index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    return true;
}

int CFileListView::GetSelectedRecord() const
{
    const QModelIndex current = list_->selectionModel()->currentIndex();
    return current.isValid() ? current.row() : -1;
}

// A column hidden by the view reports a width of 0: that is not the user's width.
void CFileListView::storeColumnWidth(int column, int, int newWidth)
{
    if (applyingWidths_ || newWidth <= 0 || list_->header()->isSectionHidden(column))
        return;
    const int info = model_->GetColumnInfoIndex(column);
    if (info >= 0 && std::size_t(info) < columns_->size())
        (*columns_)[std::size_t(info)].width = newWidth;
}

} // namespace ZAVEzi
