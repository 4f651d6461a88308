/*
 * Fills and keeps in step the tag-picker widgets: a combo box of registry containers, a list of
 * every tag below the chosen container, and an ordered list of chosen tags. Rows carry tag ids in
 * Qt::UserRole, and lists are matched by id, never by title. Selection changes made by code run
 * under QSignalBlocker, so listeners of the full list hear only the user's own changes. A refill
 * of the full list reselects the rows whose ids the chosen list holds.
 */
#include "editing/tagpickerlists.h"

#include <QComboBox>
#include <QListWidget>
#include <QSignalBlocker>

#include <unordered_set>

#include "metadata/registry/imiserver.h"
#include "metadata/registry/tagsregnodeiterator.h"

namespace ZAVEzi {

namespace {

constexpr int TagIdRole = Qt::UserRole;

CTagsRegNodeContainer* FilterStart(TagId filter)
{
    CTagsRegistryServer* registry = CTagsRegistryServer::GetInstance();
    // With no registry, or a filter id that is not a container, the list comes out empty.
    if (!registry)
        return nullptr;
    // 0 starts from the registry root; any other id is looked up as a node.
    CTagsRegNode* node = filter == 0 ? registry->GetRoot() : CImiServer::FindNode(filter);
    if (!node || !node->IsKindOf(CTagsRegNodeContainer::classInfo))
        return nullptr;
    return static_cast<CTagsRegNodeContainer*>(node);
}

std::unordered_set<TagId> IdSet(const QListWidget& list)
{
    std::unordered_set<TagId> ids;
    for (int row = 0; row < list.count(); ++row)
        ids.insert(TagRowId(*list.item(row)));
    return ids;
}

} // namespace

CAllTagsList::CAllTagsList(QWidget* parent)
    : QListWidget(parent)
{
    setSelectionMode(QAbstractItemView::MultiSelection);
}

void CAllTagsList::keyboardSearch(const QString& search)
{
    // In a many-row selection the view toggles the row that each typed
    // letter lands on, which would add and remove tags as the user types.
    searching_ = true;
    QListWidget::keyboardSearch(search);
    searching_ = false;
}

QItemSelectionModel::SelectionFlags CAllTagsList::selectionCommand(const QModelIndex& index,
                                                                   const QEvent* event) const
{
    // NoUpdate keeps the current selection while typing moves the current row.
    if (searching_)
        return QItemSelectionModel::NoUpdate;
    return QListWidget::selectionCommand(index, event);
}

void FillContainerFilter(QComboBox& filter)
{
    filter.clear();
    // The "All" entry carries 0, matching the root case of FilterStart.
    filter.addItem(QObject::tr("All"), 0u);
    CTagsRegistryServer* registry = CTagsRegistryServer::GetInstance();
    if (registry) {
        for (CTagsRegNodeIterator it(registry->GetRoot(), CTagsRegNodeContainer::classInfo); it.IsValid(); it.Next()) {
            const CTagsRegNode* node = it.GetNode();
            filter.addItem(QString::fromStdString(CTagsRegistryServer::GetTagPath(node)),
                CTagsRegistryServer::GetTagId(node));
        }
    }
    filter.setCurrentIndex(0);
}

TagId SelectedFilter(const QComboBox& filter)
{
    // An entry without data, as in an empty combo box, reads as 0, which means the whole registry.
    return filter.currentData().toUInt();
}

void FillAllTagsList(QListWidget& all, TagId filter, const QListWidget& chosen)
{
    // Blocked so that clearing and refilling report no selection changes; the chosen list is
    // untouched.
    const QSignalBlocker quiet(all);
    // Repainting is held back until all rows are in.
    all.setUpdatesEnabled(false);
    all.clear();
    if (CTagsRegNodeContainer* start = FilterStart(filter)) {
        for (CTagsRegNodeIterator it(start, CTagsRegNodeTag::classInfo); it.IsValid(); it.Next())
            InsertTagRow(all, -1, CTagsRegistryServer::GetTagId(it.GetNode()));
    }
    SelectChosenRows(all, chosen);
    all.setUpdatesEnabled(true);
}

void ShowAllTags(QComboBox& filter, QListWidget& all, const QListWidget& chosen)
{
    {
        // Silenced so no filter-change notification runs; the refill below is done directly with
        // filter 0.
        const QSignalBlocker quiet(filter);
        filter.setCurrentIndex(0);
    }
    FillAllTagsList(all, 0, chosen);
}

void SelectChosenRows(QListWidget& all, const QListWidget& chosen)
{
    const QSignalBlocker quiet(all);
    // A hash set keeps the pass linear rather than comparing each row with every chosen row.
    const std::unordered_set<TagId> ids = IdSet(chosen);
    for (int row = 0; row < all.count(); ++row) {
        QListWidgetItem& item = *all.item(row);
        item.setSelected(ids.count(TagRowId(item)) != 0);
    }
}

void SetAllRowsSelected(QListWidget& all, bool selected)
{
    const QSignalBlocker quiet(all);
    if (selected)
        all.selectAll();
    else
        all.clearSelection();
}

void SyncChosenRows(const QListWidget& all, QListWidget& chosen, TagId keptId)
{
    chosen.setUpdatesEnabled(false);
    for (int row = 0; row < all.count(); ++row) {
        const QListWidgetItem& item = *all.item(row);
        const TagId id = TagRowId(item);
        // FindTagRow scans chosen row by row, so this pass costs rows of all times rows of chosen.
        const int at = FindTagRow(chosen, id);
        if (at < 0 && item.isSelected())
            InsertTagRow(chosen, -1, id);
        else if (at >= 0 && !item.isSelected() && id != keptId)
            delete chosen.takeItem(at);
    }
    chosen.setUpdatesEnabled(true);
}

QListWidgetItem* InsertTagRow(QListWidget& list, int row, TagId id)
{
    auto* item = new QListWidgetItem(QString::fromStdString(CImiServer::GetTagTitle(id)));
    item->setData(TagIdRole, id);
    // Any negative row appends; other rows go to insertItem as given.
    list.insertItem(row < 0 ? list.count() : row, item);
    return item;
}

TagId TagRowId(const QListWidgetItem& row)
{
    return row.data(TagIdRole).toUInt();
}

int FindTagRow(const QListWidget& list, TagId id)
{
    for (int row = 0; row < list.count(); ++row) {
        if (TagRowId(*list.item(row)) == id)
            return row;
    }
    return -1;
}

std::vector<TagId> TagRowIds(const QListWidget& list)
{
    std::vector<TagId> ids;
    ids.reserve(std::size_t(list.count()));
    for (int row = 0; row < list.count(); ++row)
        ids.push_back(TagRowId(*list.item(row)));
    return ids;
}

} // namespace ZAVEzi
