#pragma once

// What the Customize Columns and Customize Export pages share: a filter of
// the registry's groups and sub-groups, the list of every tag below the
// chosen one (selected rows are the chosen tags), and the ordered list of
// chosen tags. Each row carries its tag's own id.

#include <vector>

#include <QListWidget>

#include "metadata/registry/tagid.h"

class QComboBox;

namespace ZAVEzi {

//! The list of every tag of the filter: many rows selected at once, a click
//! or Space toggling one. Typing a tag's name only moves to its row, as in
//! any list; it chooses nothing.
class CAllTagsList : public QListWidget {
public:
    explicit CAllTagsList(QWidget* parent = nullptr);

    void keyboardSearch(const QString& search) override;

protected:
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event = nullptr) const override;

private:
    bool searching_ = false;
};

//! "All" (0), then every group and sub-group of the registry, depth first,
//! with its path and id; "All" selected.
void FillContainerFilter(QComboBox& filter);
//! The filter entry's id (0 for "All").
TagId SelectedFilter(const QComboBox& filter);

//! Every tag below the filter's container (the whole registry for 0), in
//! registry order, each with its node's own id (two tags of one name in one
//! sub-group stay apart); then the rows that chosen holds are selected.
void FillAllTagsList(QListWidget& all, TagId filter, const QListWidget& chosen);
//! Sets the filter to "All" (without announcing it) and fills all with the
//! whole registry, so that the filter names what the list shows.
void ShowAllTags(QComboBox& filter, QListWidget& all, const QListWidget& chosen);
//! Selects exactly the rows of all whose ids chosen holds.
void SelectChosenRows(QListWidget& all, const QListWidget& chosen);
//! Selects or unselects every row of all, without announcing each.
void SetAllRowsSelected(QListWidget& all, bool selected);
//! Makes chosen follow the selection of all's rows: a selected row missing
//! from chosen is appended, an unselected one present there is removed,
//! except keptId (0 for none). Rows the filter hides are left alone.
void SyncChosenRows(const QListWidget& all, QListWidget& chosen, TagId keptId);

//! Inserts a row with the tag's title at row (appends for -1).
QListWidgetItem* InsertTagRow(QListWidget& list, int row, TagId id);
TagId TagRowId(const QListWidgetItem& row);
//! The first row with the id, -1 when none.
int FindTagRow(const QListWidget& list, TagId id);
//! The ids of the rows, top to bottom.
std::vector<TagId> TagRowIds(const QListWidget& list);

} // namespace ZAVEzi
