#pragma once

// The Properties pane: a tab per tag group, a categorised read-only list of
// tags and values, the chosen tag's name and description, the Edit button and
// the "Display selected tags only" toggle.

#include <QWidget>

#include <string>
#include <vector>

#include "editing/settingsrecords.h"

class QKeyEvent;
class QResizeEvent;
class QLabel;
class QPushButton;
class QTabBar;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace ZAVEzi {

class CImiMetadata;

//! The pane's content. Each tab carries a group number (0 for "Custom"),
//! each category row its sub-group key and each tag row its TagId, as
//! PropertyRowData gives them.
class CPropertyListDialog : public QWidget {
    Q_OBJECT

public:
    //! settings is the main window's record (CustomView checks the toggle).
    explicit CPropertyListDialog(const Settings* settings, QWidget* parent = nullptr);

    //! Appends a tab; when select is set it becomes the current one (and
    //! tabSelected follows), otherwise nothing is announced.
    void AddTab(const QString& text, int data, bool select);
    //! Makes the tab current and announces it (also when it already was);
    //! false when there is no tab with that index.
    bool SelectTab(int index);
    //! Empties the list, removes every tab and clears the name and description.
    void Reset();
    //! Switch repainting of the tabs and the list off and on around a refill;
    //! the end fits the name column to the names filled in.
    void BeginUpdate();
    void EndUpdate();
    void EnableEditButton(bool enable);
    void SetNameText(const QString& text);
    void SetDescriptionText(const QString& text);

    //! A bold category row with its sub-group key; expanded.
    QTreeWidgetItem* AddCategory(const QString& text, std::uint32_t key);
    //! A read-only tag row under the category, or at the top without one.
    QTreeWidgetItem* AddProperty(QTreeWidgetItem* category, const QString& name, const QString& value, TagId id);

    QSize sizeHint() const override;

    QTreeWidget* GetPropertyList() const { return list_; }
    QTabBar* GetTabStrip() const { return tabs_; }
    QPushButton* GetEditButton() const { return edit_; }
    QToolButton* GetSelectedTagsToggle() const { return toggle_; }
    QLabel* GetNameLabel() const { return name_; }
    QLabel* GetDescriptionLabel() const { return description_; }

    //! Gives the name column the width of the longest tag name in the list,
    //! at most half the list's width; names longer than that are cut and
    //! show whole as their tool tip. A width the user gives the column
    //! stays.
    void FitNameColumn();

signals:
    //! A tab was chosen, by the user or by SelectTab.
    void tabSelected(int index);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    //! The tab strip is a stop of the keys only while it has tabs; without
    //! them the pane passes the focus to the list (moveFocus: also when the
    //! strip has it now).
    void updateTabStop(bool moveFocus);

    bool fittingNames_ = false;
    bool namesSizedByUser_ = false;
    QTabBar* tabs_;
    QToolButton* toggle_;
    QTreeWidget* list_;
    QLabel* name_;
    QLabel* description_;
    QPushButton* edit_;
};

//! The data a list row carries: a category's key or a tag's id.
std::uint32_t PropertyRowData(const QTreeWidgetItem& row);
//! True for a category row.
bool IsCategoryRow(const QTreeWidgetItem& row);

//! Adds one tab per tag group of the block, in the order in which each
//! group first occurs (items without a group give none), with the group's
//! title and number; selects none. Returns the groups in tab order.
std::vector<int> AddGroupTabs(CPropertyListDialog& dialog, CImiMetadata& metadata);

//! Fills the list with one group of the block: for each sub-group, in order
//! of first occurrence, a category row and the rows of its items. Without
//! showSystemTags, tags the registry does not know and System tags are left
//! out. Categories collapsed in states are shown collapsed.
void FillGroupRows(CPropertyListDialog& dialog, CImiMetadata& metadata, int group, bool showSystemTags,
    const std::vector<CategoryState>& states);

//! Fills the list for the "Custom" tab: for each column in order whose tag
//! the block has a value for, a row with the tag's title and value; no
//! categories, no filters.
void FillCustomRows(CPropertyListDialog& dialog, CImiMetadata& metadata, const std::vector<ColumnInfo>& columns);

//! The pane window; it holds the dialog over its whole area.
class CPropertyDockView : public QWidget {
    Q_OBJECT

public:
    explicit CPropertyDockView(const Settings* settings, QWidget* parent = nullptr);

    CPropertyListDialog* GetDialog() const { return dialog_; }

    //! The pane's own Tab and Shift+Tab steps between the tab strip, the list
    //! and the Edit button; true when it took the key. The main window asks
    //! before its own Tab handling.
    bool PreTranslateTab(const QKeyEvent& event);
    //! Shift+Tab into the pane: the focus goes to its last stop, the Edit
    //! button (the list when the button cannot take it), so that going
    //! backwards visits the stops that Tab visits.
    void FocusLastStop();

private:
    CPropertyListDialog* dialog_;
};

} // namespace ZAVEzi
