/*
 * Wraps the file model in a tree view set up as a flat multi-selection table, and ties both to the
 * main window's records. Column widths the user drags go back into the ColumnInfo array, and
 * header sort clicks go into the FileListSort record. Flags mute those writes while the code
 * applies widths or restores the sort itself. AddFile opens each image through the opener and adds
 * its record in order. It keeps the list's top row current until the user moves the current row.
 */
#include "desktop/filelistview.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QVBoxLayout>

#include <algorithm>

#include "desktop/emptyviewfocus.h"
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
    // Columns can be dragged to new places. An indicator of -1 starts with no sort column, which
    // is the file-name order.
    header()->setSectionsMovable(true);
    header()->setStretchLastSection(false);
    header()->setSortIndicator(-1, Qt::AscendingOrder);
}

void CFileListViewCtrl::paintEvent(QPaintEvent* event)
{
    QTreeView::paintEvent(event);
    // An empty folder's list still shows that it has the keys.
    PaintEmptyViewFocus(*this);
}

std::vector<int> CFileListViewCtrl::GetSelectedRows() const
{
    std::vector<int> rows;
    if (!selectionModel())
        return rows;
    // selectedRows gives one index per fully selected row, in selection order, so the rows are
    // sorted here.
    for (const QModelIndex& index : selectionModel()->selectedRows())
        rows.push_back(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

CFileListView::CFileListView(std::vector<ColumnInfo>* columns, FileListSort* sort, QWidget* parent)
    : QWidget(parent)
    , columns_(columns)
    , sort_(sort)
    , model_(new CFileListModel(columns, this))
    , list_(new CFileListViewCtrl(this))
{
    setObjectName("CFileListView");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(list_);
    // Focus given to the wrapper goes straight to the list.
    setFocusProxy(list_);

    list_->setModel(model_);
    list_->setSortingEnabled(true);
    connect(list_->header(), &QHeaderView::sectionResized, this, &CFileListView::storeColumnWidth);
    connect(list_->header(), &QHeaderView::sortIndicatorChanged, this, &CFileListView::storeSort);
    // Any change of the current row that chooseRow did not make ends the list's own choice of its
    // first row.
    connect(list_->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] {
        if (!choosing_)
            firstRowChosen_ = false;
    });
}

void CFileListView::chooseRow(int row)
{
    choosing_ = true;
    // currentChanged is emitted during this call, so choosing_ must be set around it for the
    // lambda to tell this change apart.
    list_->selectionModel()->setCurrentIndex(
        model_->index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    choosing_ = false;
}

void CFileListView::InitColumns()
{
    model_->InitColumns();
    // While the stored widths are applied, the resizes they cause are not written back.
    applyingWidths_ = true;
    for (int column = 0; column < model_->columnCount(); ++column)
        list_->setColumnWidth(column, (*columns_)[std::size_t(model_->GetColumnInfoIndex(column))].width);
    applyingWidths_ = false;
    // The user's sort stays while its tag has a column; without one the
    // list goes back to the file names' order (the stored sort is kept).
    const int column = sort_ && sort_->tagId ? model_->GetColumnOfTag(sort_->tagId) : -1;
    const Qt::SortOrder order = sort_ && sort_->descending ? Qt::DescendingOrder : Qt::AscendingOrder;
    // Setting the indicator emits sortIndicatorChanged. restoringSort_ keeps storeSort from
    // rewriting the record, for example clearing tagId when its column is gone.
    restoringSort_ = true;
    list_->header()->setSortIndicator(column, order);
    // Sorted directly because the model's InitColumns cleared its sort state, and the header emits
    // nothing when the indicator already stands at that column.
    model_->sort(column, order);
    restoringSort_ = false;
}

void CFileListView::storeSort(int column, Qt::SortOrder order)
{
    if (restoringSort_ || !sort_)
        return;
    const int info = model_->GetColumnInfoIndex(column);
    // A column without an entry stores tag 0, which InitColumns reads as no sort.
    sort_->tagId = info >= 0 ? (*columns_)[std::size_t(info)].tagId : 0;
    sort_->descending = order == Qt::DescendingOrder ? 1 : 0;
}

void CFileListView::Clear()
{
    model_->Clear();
    firstRowChosen_ = false;
}

bool CFileListView::AddFile(const std::string& path)
{
    CImiAutoRef<CImiImage> image = opener_ ? opener_(path) : CImiAutoRef<CImiImage>();
    if (!image)
        return false;
    FileListItem item = model_->MakeRecord(path, image.Get());
    image.Release();
    const int row = model_->AddRow(std::move(item));

    // The list's first row is chosen, as the rows arrive, until the user
    // chooses one: a file the folder lists later may go above it.
    if (model_->rowCount() == 1 && !list_->selectionModel()->currentIndex().isValid()) {
        chooseRow(row);
        firstRowChosen_ = true;
    } else if (firstRowChosen_ && row == 0) {
        chooseRow(row);
    }
    return true;
}

int CFileListView::GetSelectedRecord() const
{
    // The current index, not the selection: with several rows selected, only the focused one is
    // returned.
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
