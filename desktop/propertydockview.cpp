/*
 * Builds the Properties pane and fills it from a metadata block. CPropertyListDialog lays out a
 * tab strip, a toggle, a two-column tree, a name and description frame and the Edit button.
 * AddGroupTabs, FillGroupRows and FillCustomRows add tabs and rows only through AddTab,
 * AddCategory and AddProperty. Each row stores its key or id under RowDataRole, and category rows
 * also set CategoryRole; PropertyRowData and IsCategoryRow read these back. FitNameColumn sizes
 * the name column until the user drags it, which the fittingNames_ and namesSizedByUser_ flags
 * track. CPropertyDockView wraps the dialog and runs its own Tab order through PreTranslateTab and
 * FocusLastStop.
 */
#include "desktop/propertydockview.h"

#include <QApplication>
#include <QFrame>
#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QScrollArea>
#include <QStyle>
#include <QTabBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

#include <algorithm>

#include "desktop/emptyviewfocus.h"
#include "metadata/files/imimetadata.h"
#include "metadata/registry/imiserver.h"

namespace ZAVEzi {

namespace {

// Category keys and tag ids share RowDataRole, so CategoryRole is the only thing that tells the
// two kinds of row apart.
constexpr int RowDataRole = Qt::UserRole;
constexpr int CategoryRole = Qt::UserRole + 1;
// The description area is this many text lines high, whatever the text's length.
constexpr int DescriptionLines = 3;

QString Text(const std::string& text)
{
    return QString::fromStdString(text);
}

//! Appends value to list when it is not there yet.
template <class T> void AppendOnce(std::vector<T>& list, T value)
{
    // A linear search, so the list keeps the order in which values first occur.
    if (std::find(list.begin(), list.end(), value) == list.end())
        list.push_back(value);
}

// Qt refuses focus to a disabled or hidden widget, so the Tab code checks this before moving the
// focus.
bool canTakeFocus(const QWidget& control) { return control.isEnabled() && control.isVisible(); }

// The list of a file without tags (or of no file) still shows the focus.
class PropertyList : public QTreeWidget {
public:
    using QTreeWidget::QTreeWidget;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QTreeWidget::paintEvent(event);
        // Runs after the base paint so that its drawing lies over the empty view.
        PaintEmptyViewFocus(*this);
    }
};

bool IsShownTag(TagId id, bool showSystemTags)
{
    // With showSystemTags every tag is shown, known or not; otherwise a tag must be in the
    // registry and carry no System flag.
    if (showSystemTags)
        return true;
    return CImiServer::IsKnownTag(id) && (CImiServer::GetTagFlags(id) & System) == 0;
}

} // namespace

CPropertyListDialog::CPropertyListDialog(const Settings* settings, QWidget* parent)
    : QWidget(parent)
    , tabs_(new QTabBar(this))
    , toggle_(new QToolButton(this))
    , list_(new PropertyList(this))
    , name_(new QLabel(this))
    , description_(new QLabel(this))
    , edit_(new QPushButton(tr("Edit EXIF/IPTC"), this))
{
    setObjectName("CPropertyListDialog");

    tabs_->setObjectName("c10001");
    tabs_->setAccessibleName(tr("Tag groups"));
    tabs_->setFocusPolicy(Qt::TabFocus);
    tabs_->setExpanding(false);
    tabs_->setUsesScrollButtons(true);
    tabs_->setDrawBase(false);

    toggle_->setObjectName("c10008");
    toggle_->setCheckable(true);
    // A null settings record leaves the toggle unchecked.
    toggle_->setChecked(settings && settings->CustomView != 0);
    toggle_->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    toggle_->setToolTip(tr("Display selected tags only"));
    toggle_->setAccessibleName(tr("Display selected tags only"));
    toggle_->setAutoRaise(false);

    list_->setObjectName("c10006");
    list_->setAccessibleName(tr("Properties"));
    list_->setColumnCount(2);
    list_->setHeaderLabels({tr("Name"), tr("Value")});
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setAllColumnsShowFocus(true);
    list_->setUniformRowHeights(true);
    list_->header()->setSectionResizeMode(0, QHeaderView::Interactive);
    list_->header()->setStretchLastSection(true);
    list_->setColumnWidth(0, 140);
    connect(list_->header(), &QHeaderView::sectionResized, this, [this](int section) {
        // Column widths set by FitNameColumn arrive here with fittingNames_ set and are ignored.
        // Any other resize of column 0 counts as the user's, and nothing in this file clears
        // namesSizedByUser_, so fitting stops for good.
        if (section == 0 && !fittingNames_)
            namesSizedByUser_ = true;
    });

    auto* frame = new QFrame(this);
    frame->setObjectName("c10003");
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFrameShadow(QFrame::Sunken);
    name_->setObjectName("c10004");
    name_->setTextFormat(Qt::PlainText);
    QFont bold = name_->font();
    bold.setBold(true);
    name_->setFont(bold);
    description_->setObjectName("c10005");
    description_->setTextFormat(Qt::PlainText);
    description_->setWordWrap(true);
    description_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    description_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The description keeps a fixed height of a few lines and scrolls when
    // it is longer: a long one never takes room from the list.
    auto* descriptionArea = new QScrollArea(frame);
    descriptionArea->setObjectName("descriptionArea");
    descriptionArea->setWidget(description_);
    descriptionArea->setWidgetResizable(true);
    descriptionArea->setFrameShape(QFrame::NoFrame);
    descriptionArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    descriptionArea->setFocusPolicy(Qt::NoFocus);
    // Three line spacings plus 4 pixels; with a line spacing of 16 this gives 52 pixels.
    descriptionArea->setFixedHeight(DescriptionLines * description_->fontMetrics().lineSpacing() + 4);
    auto* frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(6, 4, 6, 4);
    frameLayout->setSpacing(2);
    frameLayout->addWidget(name_);
    frameLayout->addWidget(descriptionArea);
    frame->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    edit_->setObjectName("c10007");

    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(tabs_, 0, 0);
    layout->addWidget(toggle_, 0, 1);
    layout->addWidget(list_, 1, 0, 1, 2);
    layout->addWidget(frame, 2, 0, 1, 2);
    layout->addWidget(edit_, 3, 0, 1, 2);
    layout->setColumnStretch(0, 1);
    layout->setRowStretch(1, 1);
    connect(tabs_, &QTabBar::currentChanged, this, [this](int index) {
        // currentChanged reports -1 once no tab is left; that index is not passed on.
        if (index >= 0)
            emit tabSelected(index);
    });
    setTabOrder(tabs_, list_);
    setTabOrder(list_, edit_);
    // The strip starts without tabs, so the list is the first focus proxy.
    updateTabStop(false);
}

void CPropertyListDialog::updateTabStop(bool moveFocus)
{
    // A strip without tabs has nothing to show or to name (a screen reader
    // names the strip by its current tab): the keys go to the list.
    const bool hasTabs = tabs_->count() > 0;
    tabs_->setFocusPolicy(hasTabs ? Qt::TabFocus : Qt::NoFocus);
    // Focus given to the pane, or to CPropertyDockView through its proxy, lands on the strip or
    // the list.
    setFocusProxy(hasTabs ? static_cast<QWidget*>(tabs_) : list_);
    if (moveFocus && !hasTabs && tabs_->hasFocus())
        list_->setFocus(Qt::OtherFocusReason);
}

void CPropertyListDialog::AddTab(const QString& text, int data, bool select)
{
    // A blocker on nullptr blocks nothing. With select set, adding the first tab already emits
    // currentChanged(0), and the following setCurrentIndex(0) changes nothing, so tabSelected
    // fires once.
    const QSignalBlocker quiet(select ? nullptr : tabs_);
    const int index = tabs_->addTab(text);
    tabs_->setTabData(index, data);
    tabs_->updateGeometry(); // a hidden tab bar does not tell its layout
    // Only the first tab changes whether the strip is a stop.
    if (tabs_->count() == 1)
        updateTabStop(false);
    if (select)
        tabs_->setCurrentIndex(index);
}

QSize CPropertyListDialog::sizeHint() const
{
    return QWidget::sizeHint().expandedTo({340, 420});
}

bool CPropertyListDialog::SelectTab(int index)
{
    if (index < 0 || index >= tabs_->count())
        return false;
    // setCurrentIndex on the current index emits nothing, so the signal is emitted directly.
    if (tabs_->currentIndex() == index)
        emit tabSelected(index);
    else
        tabs_->setCurrentIndex(index);
    return true;
}

void CPropertyListDialog::Reset()
{
    list_->clear();
    // Blocks currentChanged while tabs are removed, so the shifting indexes never reach
    // tabSelected.
    const QSignalBlocker quiet(tabs_);
    while (tabs_->count() > 0)
        tabs_->removeTab(tabs_->count() - 1);
    tabs_->updateGeometry();
    // The focus stays for the tabs of the next file, filled at once.
    updateTabStop(false);
    name_->clear();
    description_->clear();
}

void CPropertyListDialog::BeginUpdate()
{
    tabs_->setUpdatesEnabled(false);
    list_->setUpdatesEnabled(false);
}

void CPropertyListDialog::EndUpdate()
{
    // A refill that left no tabs moves the focus from the strip to the list.
    updateTabStop(true);
    FitNameColumn();
    tabs_->setUpdatesEnabled(true);
    list_->setUpdatesEnabled(true);
}

void CPropertyListDialog::FitNameColumn()
{
    if (namesSizedByUser_)
        return;
    // Both focus-frame margins plus one pixel each, and 8 more; a metric of 2 gives 2*(2+1)+8 =
    // 14.
    const int margins = 2 * (list_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list_) + 1) + 8;
    const int rootIndent = list_->rootIsDecorated() ? list_->indentation() : 0;
    // Starting from the header's hint keeps the column at least as wide as its "Name" label.
    int widest = list_->header()->sectionSizeHint(0);
    for (QTreeWidgetItemIterator it(list_); *it; ++it) {
        const QTreeWidgetItem& row = **it;
        if (IsCategoryRow(row))
            continue; // spans both columns
        // Child rows sit one indentation deeper than top-level rows.
        const int indent = rootIndent + (row.parent() ? list_->indentation() : 0);
        widest = std::max(widest, indent + QFontMetrics(row.font(0)).horizontalAdvance(row.text(0)) + margins);
    }
    // Half the viewport, but never under 60: a 300-pixel viewport gives 150, a 100-pixel one gives
    // 60.
    const int limit = std::max(list_->viewport()->width() / 2, 60);
    // The flag is restored after setColumnWidth, so the sectionResized this triggers is not
    // counted as the user's.
    const QScopedValueRollback<bool> fitting(fittingNames_, true);
    list_->setColumnWidth(0, std::min(widest, limit));
}

void CPropertyListDialog::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The limit depends on the list's width, so each resize refits.
    FitNameColumn();
}

void CPropertyListDialog::EnableEditButton(bool enable)
{
    edit_->setEnabled(enable);
}

void CPropertyListDialog::SetNameText(const QString& text)
{
    name_->setText(text);
}

void CPropertyListDialog::SetDescriptionText(const QString& text)
{
    description_->setText(text);
}

QTreeWidgetItem* CPropertyListDialog::AddCategory(const QString& text, std::uint32_t key)
{
    auto* row = new QTreeWidgetItem(list_, {text});
    row->setData(0, RowDataRole, key);
    row->setData(0, CategoryRole, true);
    // Spanning both columns is why FitNameColumn skips category rows.
    row->setFirstColumnSpanned(true);
    QFont bold = row->font(0);
    bold.setBold(true);
    row->setFont(0, bold);
    row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    // Expanded by default; FillGroupRows may collapse the row afterwards.
    row->setExpanded(true);
    return row;
}

QTreeWidgetItem* CPropertyListDialog::AddProperty(
    QTreeWidgetItem* category, const QString& name, const QString& value, TagId id)
{
    // Without a category the row goes to the top level, as the Custom rows do.
    auto* row = category ? new QTreeWidgetItem(category, {name, value}) : new QTreeWidgetItem(list_, {name, value});
    row->setData(0, RowDataRole, id);
    // The tool tips give the whole text when a column cuts it off.
    row->setToolTip(0, name);
    row->setToolTip(1, value);
    row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    return row;
}

std::uint32_t PropertyRowData(const QTreeWidgetItem& row)
{
    // Yields 0 when the row carries no data.
    return row.data(0, RowDataRole).toUInt();
}

bool IsCategoryRow(const QTreeWidgetItem& row)
{
    return row.data(0, CategoryRole).toBool();
}

std::vector<int> AddGroupTabs(CPropertyListDialog& dialog, CImiMetadata& metadata)
{
    std::vector<int> groups;
    for (ImiItemPosition pos = metadata.GetFirstItem(); pos; metadata.GetNextItem(pos)) {
        // Group 0 means the item has no group, and it adds no tab.
        const int group = TagGroupOfTag(metadata.GetItemAt(pos).GetTagId());
        if (group != 0)
            AppendOnce(groups, group);
    }
    // Added without selecting, so no tabSelected fires here.
    for (int group : groups)
        dialog.AddTab(Text(CImiServer::GetTagTitle(TagId(group))), group, false);
    return groups;
}

void FillGroupRows(CPropertyListDialog& dialog, CImiMetadata& metadata, int group, bool showSystemTags,
    const std::vector<CategoryState>& states)
{
    const GroupFilter groupFilter = GroupFilter(group);
    std::vector<std::uint32_t> keys;
    for (ImiItemPosition pos = metadata.GetFirstItem(groupFilter); pos; metadata.GetNextItem(pos, groupFilter))
        AppendOnce(keys, metadata.GetItemAt(pos).GetTagId() >> 16);

    for (std::uint32_t key : keys) {
        QTreeWidgetItem* category = dialog.AddCategory(Text(CImiServer::GetTagTitle(key)), key);
        const GroupFilter subgroup = GroupFilter(key);
        for (ImiItemPosition pos = metadata.GetFirstItem(subgroup); pos; metadata.GetNextItem(pos, subgroup)) {
            const CImiMetadataItem& item = metadata.GetItemAt(pos);
            const TagId id = item.GetTagId();
            // Skipping items leaves their category in place, so a category whose items are all
            // hidden shows with no rows.
            if (!IsShownTag(id, showSystemTags))
                continue;
            std::string title = CImiServer::GetTagTitle(id);
            // For this title the item's own text names the row.
            if (title == "XMP_UNKOWN_TAG")
                title = item.GetText();
            dialog.AddProperty(category, Text(title), Text(CImiServer::FormatTagValue(id, item.GetValue())), id);
        }
        // A category is collapsed only when some state has its key and a nonzero collapsed; every
        // other category stays expanded.
        const bool collapsed = std::any_of(states.begin(), states.end(),
            [key](const CategoryState& state) { return state.key == key && state.collapsed != 0; });
        category->setExpanded(!collapsed);
    }
}

void FillCustomRows(CPropertyListDialog& dialog, CImiMetadata& metadata, const std::vector<ColumnInfo>& columns)
{
    for (const ColumnInfo& column : columns) {
        const CImiVarRef value = metadata.GetValue(column.tagId);
        // A column whose tag has no value in the block gives no row.
        if (value) {
            dialog.AddProperty(nullptr, Text(CImiServer::GetTagTitle(column.tagId)),
                Text(CImiServer::FormatTagValue(column.tagId, value)), column.tagId);
        }
    }
}

CPropertyDockView::CPropertyDockView(const Settings* settings, QWidget* parent)
    : QWidget(parent)
    , dialog_(new CPropertyListDialog(settings, this))
{
    setObjectName("CPropertyDockView");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(dialog_);
    // Focus given to the pane goes on to the dialog's own proxy.
    setFocusProxy(dialog_);
}

bool CPropertyDockView::PreTranslateTab(const QKeyEvent& event)
{
    // Any other key or event is left to the main window.
    if (event.type() != QEvent::KeyPress || (event.key() != Qt::Key_Tab && event.key() != Qt::Key_Backtab))
        return false;
    // Shift+Tab can arrive as Key_Backtab or as Key_Tab with Shift held.
    const bool backwards = event.key() == Qt::Key_Backtab || (event.modifiers() & Qt::ShiftModifier);
    QWidget* focus = QApplication::focusWidget();
    QTabBar* tabs = dialog_->GetTabStrip();
    QTreeWidget* list = dialog_->GetPropertyList();
    QPushButton* edit = dialog_->GetEditButton();

    if (focus == tabs) {
        if (backwards)
            return false;
        list->setFocus(Qt::TabFocusReason);
        // Entering the list by Tab makes the first row current when nothing is selected, so the
        // keys have a row to act on.
        if (list->topLevelItemCount() > 0 && list->selectedItems().isEmpty())
            list->setCurrentItem(list->topLevelItem(0));
        return true;
    }
    // The ancestor check also covers focus held by the list's viewport or children.
    if (focus == list || (focus && list->isAncestorOf(focus))) {
        if (backwards) {
            // Without tabs the strip is no stop: the window moves on.
            if (tabs->count() == 0)
                return false;
            tabs->setFocus(Qt::BacktabFocusReason);
            return true;
        }
        // A disabled button cannot take the focus: the window moves it on.
        if (!canTakeFocus(*edit))
            return false;
        edit->setFocus(Qt::TabFocusReason);
        // The button becomes the default, the target of Enter, while it has the focus; leaving it
        // clears this again.
        edit->setDefault(true);
        return true;
    }
    if (focus == edit) {
        edit->setDefault(false);
        if (!backwards)
            return false;
        list->setFocus(Qt::BacktabFocusReason);
        return true;
    }
    // The focus is outside the pane's stops, so the key is not the pane's.
    return false;
}

void CPropertyDockView::FocusLastStop()
{
    QPushButton* edit = dialog_->GetEditButton();
    // Mirrors the forward order: Edit is the last stop when it can take the focus, otherwise the
    // list is.
    if (canTakeFocus(*edit)) {
        edit->setFocus(Qt::BacktabFocusReason);
        edit->setDefault(true);
        return;
    }
    dialog_->GetPropertyList()->setFocus(Qt::BacktabFocusReason);
}

} // namespace ZAVEzi
