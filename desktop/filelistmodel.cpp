/*
 * Serves the file list as a flat table. Each row is a FileListItem holding a path and one value
 * per ColumnInfo entry, and shown_ maps each visible column to an entry whose tag the registry
 * knows. InitColumns builds that mapping and the alignments. MakeRecord reads a file's values, and
 * AddRow places the record by binary search at the spot comesBefore gives. sort stores the chosen
 * entry and order, reorders the rows through a permutation and moves persistent indexes along, so
 * the selection follows its files.
 */
#include "desktop/filelistmodel.h"

#include <QFileIconProvider>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <numeric>

#include "metadata/files/imiimage.h"
#include "metadata/files/imimetadata.h"
#include "metadata/registry/imiserver.h"
#include "metadata/registry/tagsregistryserver.h"
#include "platform/shell/imishellfolder.h"

namespace ZAVEzi {

namespace {

//! Numbers read right-aligned, unless the tag shows labels for its values.
Qt::Alignment ColumnAlignment(const CTagsRegNode& node)
{
    // Enum nodes, and nodes that are not tags, align left; only a tag whose type is one of the
    // listed values aligns right.
    if (node.IsKindOf(CTagsRegNodeEnum::classInfo) || !node.IsKindOf(CTagsRegNodeTag::classInfo))
        return Qt::AlignLeft | Qt::AlignVCenter;
    switch (static_cast<const CTagsRegNodeTag&>(node).GetType()) {
    case 3:
    case 4:
    case 5:
    case 9:
    case 10:
        return Qt::AlignRight | Qt::AlignVCenter;
    default:
        return Qt::AlignLeft | Qt::AlignVCenter;
    }
}

// Files of one ending share their icon. The provider looks each file up (its
// type, the icon theme) at every call, and the list asks at every paint of a
// row: cached by ending, painting a long list stays cheap.
QIcon FileIcon(const std::string& path)
{
    // One provider and one cache serve every model for the whole process. The key is the
    // lower-cased suffix, so "A.JPG" and "b.jpg" share one entry.
    static QFileIconProvider provider;
    static QHash<QString, QIcon> byEnding;
    const QFileInfo file(QString::fromStdString(path));
    const QString ending = file.suffix().toLower();
    const auto known = byEnding.constFind(ending);
    if (known != byEnding.constEnd())
        return *known;
    const QIcon icon = provider.icon(file);
    byEnding.insert(ending, icon);
    return icon;
}

std::string fileNameOf(const std::string& path)
{
    // Only the part after the last '/' counts: "/a/b.jpg" gives "b.jpg", and a path without '/' is
    // its own name.
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool isFileNameTag(TagId id)
{
    const CTagsRegistryServer* registry = CTagsRegistryServer::GetInstance();
    // Id 0 never matches, and without a registry no tag is the file name, so the sort falls back
    // to comparing values.
    return id != 0 && registry && id == registry->FindTagId("/File/Main/FileName");
}

} // namespace

CImiAutoRef<CImiImage> OpenImageForList(const std::string& path)
{
    // Metadata is read only when the image opened; an empty reference goes back to the caller
    // unchanged.
    CImiAutoRef<CImiImage> image = CImiServer::OpenImage(path);
    if (image)
        image->ReadMetadata();
    return image;
}

int CompareFileListValues(const CImiVarRef& a, const CImiVarRef& b)
{
    // When exactly one value is missing, it ranks first: a empty and b set gives 0 - 1 = -1. When
    // both are missing the result is 0, and the names decide.
    if (!a || !b)
        return int(bool(a)) - int(bool(b));
    return ImiSign(a->Compare(*b), 0);
}

CFileListModel::CFileListModel(std::vector<ColumnInfo>* columns, QObject* parent)
    : QAbstractTableModel(parent)
    , columns_(columns)
{
}

void CFileListModel::InitColumns()
{
    // A reset rather than row removals, because the column count changes too and views must
    // re-read the header.
    beginResetModel();
    rows_.clear();
    shown_.clear();
    alignments_.clear();
    // The sort goes back to file-name order, because the entry it named may no longer have a
    // column.
    sortInfo_ = -1;
    sortByName_ = false;
    for (std::size_t i = 0; i < columns_->size(); ++i) {
        const CTagsRegNode* node = CImiServer::FindNode((*columns_)[i].tagId);
        // An entry the registry cannot find gets no column, so model column 2 may show ColumnInfo
        // entry 5.
        if (!node)
            continue;
        shown_.push_back(int(i));
        alignments_.push_back(ColumnAlignment(*node));
    }
    endResetModel();
}

void CFileListModel::Clear()
{
    if (rows_.empty())
        return;
    // Skipped when empty, because a range from 0 to -1 is not a valid removal.
    beginRemoveRows({}, 0, int(rows_.size()) - 1);
    rows_.clear();
    endRemoveRows();
}

int CFileListModel::AddRow(FileListItem item)
{
    // upper_bound needs rows_ already in comesBefore order, and it puts the new row after every
    // row equal to it.
    const auto place = std::upper_bound(rows_.begin(), rows_.end(), item,
                                        [this](const FileListItem& a, const FileListItem& b) { return comesBefore(a, b); });
    const int row = int(place - rows_.begin());
    beginInsertRows({}, row, row);
    rows_.insert(place, std::move(item));
    endInsertRows();
    return row;
}

bool CFileListModel::comesBefore(const FileListItem& a, const FileListItem& b) const
{
    // The order falls through from the column value to the shell name order to the full path. Two
    // distinct paths therefore never tie.
    const std::string nameA = fileNameOf(a.path), nameB = fileNameOf(b.path);
    int result = 0;
    if (sortInfo_ >= 0) {
        static const CImiVarRef none;
        const auto valueOf = [this](const FileListItem& item) -> const CImiVarRef& {
            // A record with fewer values than the sort index reads as having no value, and it
            // sorts with the missing ones.
            return std::size_t(sortInfo_) < item.values.size() ? item.values[std::size_t(sortInfo_)] : none;
        };
        result = sortByName_ ? CompareShellNames(nameA, nameB) : CompareFileListValues(valueOf(a), valueOf(b));
        // Descending swaps the operands, so rows without a value go last.
        if (sortOrder_ == Qt::DescendingOrder)
            result = -result;
    }
    if (result == 0)
        result = CompareShellNames(nameA, nameB);
    if (result == 0)
        result = a.path.compare(b.path);
    return result < 0;
}

FileListItem CFileListModel::MakeRecord(const std::string& path, CImiImage* image) const
{
    FileListItem item;
    item.path = path;
    // Without an image the metadata stays empty, so every value of the record is missing.
    const CImiAutoRef<CImiMetadata> metadata = image ? image->GetMetadata() : CImiAutoRef<CImiMetadata>();
    item.values = valuesOf(metadata.Get());
    return item;
}

std::vector<CImiVarRef> CFileListModel::valuesOf(const CImiMetadata* block) const
{
    // Sized to every ColumnInfo entry, including those without a column, so values are indexed by
    // ColumnInfo index.
    std::vector<CImiVarRef> values(columns_->size());
    if (block)
        for (std::size_t i = 0; i < columns_->size(); ++i)
            values[i] = block->GetValue((*columns_)[i].tagId);
    return values;
}

void CFileListModel::SetRowValues(int row, const CImiMetadata* block)
{
    // Out-of-range rows are ignored. Only the values change: the row stays at its index.
    if (row < 0 || std::size_t(row) >= rows_.size())
        return;
    rows_[std::size_t(row)].values = valuesOf(block);
    // Covers the row from its first to its last shown column, so every cell repaints.
    emit dataChanged(index(row, 0), index(row, columnCount() - 1));
}

int CFileListModel::GetColumnInfoIndex(int column) const
{
    if (column < 0 || std::size_t(column) >= shown_.size())
        return -1;
    return shown_[std::size_t(column)];
}

int CFileListModel::GetColumnOfInfo(int infoIndex) const
{
    const auto found = std::find(shown_.begin(), shown_.end(), infoIndex);
    // Gives the first model column that shows the entry, or -1 when the registry left the entry
    // out.
    return found == shown_.end() ? -1 : int(found - shown_.begin());
}

int CFileListModel::GetColumnOfTag(TagId tagId) const
{
    for (std::size_t column = 0; column < shown_.size(); ++column)
        if ((*columns_)[std::size_t(shown_[column])].tagId == tagId)
            return int(column);
    return -1;
}

int CFileListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(rows_.size());
}

int CFileListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(shown_.size());
}

const CImiVarRef* CFileListModel::valueAt(int row, int column) const
{
    const int info = GetColumnInfoIndex(column);
    if (row < 0 || std::size_t(row) >= rows_.size() || info < 0)
        return nullptr;
    const FileListItem& item = rows_[std::size_t(row)];
    if (std::size_t(info) >= item.values.size() || !item.values[std::size_t(info)])
        return nullptr;
    return &item.values[std::size_t(info)];
}

QVariant CFileListModel::data(const QModelIndex& index, int role) const
{
    // Rejects indexes of other models, and indexes with a parent, before any vector is indexed.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole: {
        const CImiVarRef* value = valueAt(index.row(), index.column());
        if (!value)
            return {};
        // The column's ColumnInfo entry, not its position, picks the tag whose formatter is used.
        const TagId id = (*columns_)[std::size_t(GetColumnInfoIndex(index.column()))].tagId;
        return QString::fromStdString(CImiServer::FormatTagValue(id, *value));
    }
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(alignments_[std::size_t(index.column())]);
    case Qt::DecorationRole:
        // Only the first visible column carries the file's icon.
        if (index.column() == 0)
            return FileIcon(rows_[std::size_t(index.row())].path);
        return {};
    default:
        return {};
    }
}

QVariant CFileListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Vertical headers and out-of-range sections fall back to Qt's default.
    if (orientation != Qt::Horizontal || section < 0 || std::size_t(section) >= shown_.size())
        return QAbstractTableModel::headerData(section, orientation, role);
    if (role == Qt::DisplayRole)
        return QString::fromStdString(CImiServer::GetTagTitle((*columns_)[std::size_t(shown_[section])].tagId));
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(alignments_[std::size_t(section)]);
    return {};
}

void CFileListModel::sort(int column, Qt::SortOrder order)
{
    // Column -1 (no indicator) gives sortInfo_ -1, which is the file-name order.
    sortInfo_ = GetColumnInfoIndex(column);
    sortOrder_ = order;
    sortByName_ = sortInfo_ >= 0 && isFileNameTag((*columns_)[std::size_t(sortInfo_)].tagId);
    // With fewer than two rows, the order is only recorded, for later AddRow calls.
    if (rows_.size() < 2)
        return;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);

    // Sorting indexes rather than records lets the map from old row to new row be built in the
    // same pass.
    std::vector<int> permutation(rows_.size());
    std::iota(permutation.begin(), permutation.end(), 0);
    std::sort(permutation.begin(), permutation.end(),
              [&](int a, int b) { return comesBefore(rows_[std::size_t(a)], rows_[std::size_t(b)]); });

    std::vector<FileListItem> sorted;
    sorted.reserve(rows_.size());
    std::vector<int> newRowOf(rows_.size());
    for (std::size_t i = 0; i < permutation.size(); ++i) {
        sorted.push_back(std::move(rows_[std::size_t(permutation[i])]));
        // newRowOf[old] = new. For example, permutation {2,0,1} gives newRowOf {1,2,0}.
        newRowOf[std::size_t(permutation[i])] = int(i);
    }
    rows_ = std::move(sorted);

    // Persistent indexes (selection, current row) still hold old row numbers. Each is moved to its
    // row's new place, keeping its column, before layoutChanged makes views re-read.
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& index : before)
        after.push_back(this->index(newRowOf[std::size_t(index.row())], index.column()));
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

} // namespace ZAVEzi
