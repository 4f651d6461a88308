/*
 * Builds the Customize Columns page. The group box filters the all-tags list, and selecting rows
 * there is mirrored into the chosen list by SyncChosenRows; the order of the chosen list is what
 * Apply writes to the column array. columnIds_ is read by refillChosen when the page is built, and
 * written by Apply and RestoreDefault. CSelectedListBox turns Shift or Ctrl with Up, Down or
 * Delete into signals that reach the same slots as the Move Up, Move Down and Delete buttons.
 */
#include "editing/customizecolumnsdlgpage.h"

#include <QComboBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "editing/editdialoghost.h"
#include "editing/settingsrecords.h"
#include "editing/tagpickerlists.h"
#include "metadata/registry/tagsregistryserver.h"

namespace ZAVEzi {

void CSelectedListBox::keyPressEvent(QKeyEvent* event)
{
    // Either modifier is enough. Other keys, and arrows without a modifier, fall through to the
    // list's normal navigation.
    if (event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier)) {
        switch (event->key()) {
        case Qt::Key_Up:
            emit moveUpRequested();
            return;
        case Qt::Key_Down:
            emit moveDownRequested();
            return;
        case Qt::Key_Delete:
            emit deleteRequested();
            return;
        default:
            break;
        }
    }
    QListWidget::keyPressEvent(event);
}

void CSelectedListBox::focusInEvent(QFocusEvent* event)
{
    // Tabbing into the list thus gives it a current row, so the move and delete keys work at once.
    if (!currentItem() && count() > 0)
        setCurrentRow(0);
    QListWidget::focusInEvent(event);
}

namespace {

QPushButton* MakeButton(const char* text, int id, QWidget* parent)
{
    auto* button = new QPushButton(QObject::tr(text), parent);
    button->setObjectName(ControlName(id));
    button->setAutoDefault(false);
    return button;
}

QLabel* MakeBuddyLabel(const char* text, QWidget* buddy, QWidget* parent)
{
    auto* label = new QLabel(QObject::tr(text), parent);
    label->setBuddy(buddy);
    // The accessible name is the label without its mnemonic marker: "&Group:" gives "Group:".
    buddy->setAccessibleName(label->text().remove('&'));
    return label;
}

} // namespace

CCustomizeColumnsDlgPage::CCustomizeColumnsDlgPage(std::vector<TagId>* columnIds, QWidget* parent)
    : QWidget(parent)
    , columnIds_(columnIds)
    , filter_(new QComboBox(this))
    , all_(new CAllTagsList(this))
    , chosen_(new CSelectedListBox(this))
{
    setObjectName(ControlName(102));
    filter_->setObjectName(ControlName(1009));
    all_->setObjectName(ControlName(1016));
    chosen_->setObjectName(ControlName(1017));
    chosen_->setSelectionMode(QAbstractItemView::SingleSelection);

    auto* selectAll = MakeButton("Select All", 1012, this);
    auto* deselectAll = MakeButton("Deselect All", 1013, this);
    auto* restore = MakeButton("Default", 1018, this);
    auto* moveUp = MakeButton("Move Up", 1014, this);
    auto* moveDown = MakeButton("Move Down", 1015, this);
    auto* remove = MakeButton("Delete", 1044, this);

    auto* layout = new QGridLayout(this);
    layout->addWidget(MakeBuddyLabel("&Group:", filter_, this), 0, 0);
    layout->addWidget(filter_, 1, 0);
    layout->addWidget(MakeBuddyLabel("&All Tags:", all_, this), 2, 0);
    layout->addWidget(all_, 3, 0);
    auto* leftButtons = new QHBoxLayout;
    leftButtons->addWidget(selectAll);
    leftButtons->addWidget(deselectAll);
    leftButtons->addStretch(1);
    leftButtons->addWidget(restore);
    layout->addLayout(leftButtons, 4, 0);
    layout->addWidget(MakeBuddyLabel("&Columns:", chosen_, this), 2, 1);
    layout->addWidget(chosen_, 3, 1);
    auto* rightButtons = new QHBoxLayout;
    rightButtons->addWidget(moveUp);
    rightButtons->addWidget(moveDown);
    rightButtons->addWidget(remove);
    layout->addLayout(rightButtons, 4, 1);
    layout->setRowStretch(3, 1);

    // The group box is filled first, because refillChosen ends with ShowAllTags, which is given
    // filter_.
    FillContainerFilter(*filter_);
    refillChosen();

    connect(filter_, &QComboBox::currentIndexChanged, this,
        [this] { FillAllTagsList(*all_, SelectedFilter(*filter_), *chosen_); });
    // This page passes 0 as the last argument of SyncChosenRows, where the export page passes its
    // file path tag id.
    connect(all_, &QListWidget::itemSelectionChanged, this, [this] { SyncChosenRows(*all_, *chosen_, 0); });
    connect(selectAll, &QPushButton::clicked, this, [this] {
        SetAllRowsSelected(*all_, true);
        SyncChosenRows(*all_, *chosen_, 0);
    });
    connect(deselectAll, &QPushButton::clicked, this, [this] {
        SetAllRowsSelected(*all_, false);
        SyncChosenRows(*all_, *chosen_, 0);
    });
    connect(restore, &QPushButton::clicked, this, &CCustomizeColumnsDlgPage::RestoreDefault);
    connect(moveUp, &QPushButton::clicked, this, &CCustomizeColumnsDlgPage::MoveUp);
    connect(moveDown, &QPushButton::clicked, this, &CCustomizeColumnsDlgPage::MoveDown);
    connect(remove, &QPushButton::clicked, this, &CCustomizeColumnsDlgPage::DeleteCurrent);
    connect(chosen_, &CSelectedListBox::moveUpRequested, this, &CCustomizeColumnsDlgPage::MoveUp);
    connect(chosen_, &CSelectedListBox::moveDownRequested, this, &CCustomizeColumnsDlgPage::MoveDown);
    connect(chosen_, &CSelectedListBox::deleteRequested, this, &CCustomizeColumnsDlgPage::DeleteCurrent);
}

void CCustomizeColumnsDlgPage::refillChosen()
{
    chosen_->clear();
    for (TagId id : *columnIds_)
        InsertTagRow(*chosen_, -1, id);
    ShowAllTags(*filter_, *all_, *chosen_);
}

int CCustomizeColumnsDlgPage::Apply()
{
    *columnIds_ = TagRowIds(*chosen_);
    return 1;
}

void CCustomizeColumnsDlgPage::moveCurrent(int step)
{
    const int row = chosen_->currentRow();
    const int target = row + step;
    // Nothing happens when no row is current or the move would pass either end; for example row 0
    // with step -1 gives target -1.
    if (row < 0 || target < 0 || target >= chosen_->count())
        return;
    // Updates are held off so that the take and the insert repaint once.
    chosen_->setUpdatesEnabled(false);
    const TagId id = TagRowId(*chosen_->item(row));
    // The row is taken out and freed, then inserted at target in the now shorter list. With rows
    // a, b, c, d, moving c down (row 2, target 3) leaves a, b, d, then inserts c at 3: a, b, d, c.
    delete chosen_->takeItem(row);
    InsertTagRow(*chosen_, target, id);
    chosen_->setCurrentRow(target);
    chosen_->setUpdatesEnabled(true);
}

void CCustomizeColumnsDlgPage::MoveUp()
{
    moveCurrent(-1);
}

void CCustomizeColumnsDlgPage::MoveDown()
{
    moveCurrent(1);
}

void CCustomizeColumnsDlgPage::DeleteCurrent()
{
    const int row = chosen_->currentRow();
    if (row < 0)
        return;
    delete chosen_->takeItem(row);
    // After the removal, SelectChosenRows is given both lists, so the all-tags list is updated
    // against the shorter chosen list.
    SelectChosenRows(*all_, *chosen_);
}

void CCustomizeColumnsDlgPage::RestoreDefault()
{
    // This writes the array at once rather than on Apply. With no registry instance the columns
    // are simply cleared.
    if (const CTagsRegistryServer* registry = CTagsRegistryServer::GetInstance())
        *columnIds_ = DefaultColumnIds(*registry);
    else
        columnIds_->clear();
    refillChosen();
}

} // namespace ZAVEzi
