/*
 * Lays out a page of metadata fields as a grid of caption, control, optional field-dialog button
 * and revert button, and moves values between those controls and the page's CEditPageFields.
 * BuildFields runs once after construction: it adds each field and its row, fills the lists, loads
 * the fields from the block, runs a load exchange and sets the revert buttons. User edits reach
 * onUserEdit, which marks the field changed unless an exchange is running. Reverts and
 * field-dialog results are shown by a load exchange of that one field. Validate runs a save
 * exchange of every row plus the couple check and records the failing control; ValidateAndApply
 * then writes into the block.
 */
#include "editing/editmetadlgpage.h"

#include "editing/editdialoghost.h"
#include "editing/optionaltimeedit.h"
#include "metadata/files/imimetadata.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStyle>
#include <QToolButton>

namespace ZAVEzi {

namespace {

QString fromUtf8(const std::string& text) { return QString::fromStdString(text); }

// A field's small button, which Enter presses as it does any push button of
// a dialog: a tool button leaves the key to the dialog, whose OK would then
// write every selected file instead of reverting the field or opening its
// dialog.
class FieldButton : public QToolButton {
public:
    using QToolButton::QToolButton;

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
        // Only a plain Enter counts. The keypad modifier is masked out so the number pad's Enter
        // acts like Return; with Shift, Ctrl or Alt held the key goes on to the base class.
        if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            // A held key presses once; its repeats must not reach OK either.
            event->accept();
            if (!event->isAutoRepeat())
                click();
            return;
        }
        QToolButton::keyPressEvent(event);
    }
};

// The object name comes from the id, so GetControl finds buttons the same way it finds field
// controls. The label serves as both accessible name and tooltip.
QToolButton* makeIconButton(QWidget* parent, int id, const QIcon& icon, const QString& accessibleName)
{
    auto* button = new FieldButton(parent);
    button->setObjectName(ControlName(id));
    button->setIcon(icon);
    button->setAccessibleName(accessibleName);
    button->setToolTip(accessibleName);
    button->setAutoRaise(false);
    return button;
}

// The control's text without the widget kind showing through.
std::string editText(QWidget* control)
{
    if (auto* line = qobject_cast<QLineEdit*>(control))
        return line->text().toStdString();
    if (auto* text = qobject_cast<QPlainTextEdit*>(control))
        return text->toPlainText().toStdString();
    // Time and list controls have no text here and give an empty string.
    return {};
}

void setEditText(QWidget* control, const std::string& text)
{
    if (auto* line = qobject_cast<QLineEdit*>(control)) {
        line->setText(fromUtf8(text));
        // Puts the cursor at the start, so a long value shows its beginning rather than its end
        // after a load.
        line->setCursorPosition(0);
    } else if (auto* edit = qobject_cast<QPlainTextEdit*>(control)) {
        edit->setPlainText(fromUtf8(text));
    }
}

} // namespace

CEditMetaDlgPage::CEditMetaDlgPage(CImiMetadata* block, QWidget* parent)
    : QWidget(parent)
    , block_(block)
    , grid_(new QGridLayout(this))
{
    // Only the control column grows with the page; the caption and button columns keep their
    // width.
    grid_->setColumnStretch(1, 1);
}

void CEditMetaDlgPage::BuildFields(const std::vector<FieldSpec>& specs)
{
    // The revert icon falls back to the style's back arrow when the theme has none. The action
    // icon has no fallback, so each action button checks for a null icon below.
    const QIcon revertIcon = QIcon::fromTheme(QStringLiteral("edit-undo"), style()->standardIcon(QStyle::SP_ArrowBack));
    const QIcon actionIcon = QIcon::fromTheme(ActionIconName());
    int line = 0;
    for (const FieldSpec& spec : specs) {
        // fields_ and rows_ are filled in the same order as specs, so exchanges visit fields in
        // table order. A tag path the registry cannot find gives tag id 0.
        fields_.AddField(spec.controlId, spec.revertButtonId, CEditPageFields::FindTagId(spec.tagPath));
        const QString label = QString::fromUtf8(spec.label);

        auto* caption = new QLabel(label, this);
        caption->setTextFormat(Qt::PlainText);
        // A multi-line caption sits at the top of its taller box; every other caption is centred
        // on its row.
        caption->setAlignment(Qt::AlignRight | (spec.kind == FieldKind::MultiLineEdit ? Qt::AlignTop : Qt::AlignVCenter));
        QWidget* control = makeControl(spec);
        // The buddy lets the caption's mnemonic move focus to the control.
        caption->setBuddy(control);
        control->setAccessibleName(label);
        grid_->addWidget(caption, line, 0);
        grid_->addWidget(control, line, 1);

        if (spec.actionButtonId) {
            QToolButton* action = makeIconButton(this, spec.actionButtonId, actionIcon, tr("Edit %1").arg(label));
            // Without a themed icon the button shows "..." so it is not left blank.
            if (actionIcon.isNull())
                action->setText(QStringLiteral("..."));
            grid_->addWidget(action, line, 2, Qt::AlignTop);
            const int id = spec.controlId;
            // The control id is captured by value because spec is gone once BuildFields returns.
            connect(action, &QToolButton::clicked, this, [this, id] { OnAction(id); });
        }
        QToolButton* revert = makeIconButton(this, spec.revertButtonId, revertIcon, tr("Revert %1").arg(label));
        grid_->addWidget(revert, line, 3, Qt::AlignTop);
        const int revertId = spec.revertButtonId;
        // After the revert the field is unchanged again, so the refresh disables this button.
        connect(revert, &QToolButton::clicked, this, [this, revertId] {
            RevertControl(revertId);
            UpdateRevertButtons();
        });
        rows_.push_back({spec.controlId, spec.kind, control, revert});
        ++line;
    }
    // An extra stretching row below the last field keeps the rows packed at the top.
    grid_->setRowStretch(line, 1);

    // Lists must be filled before the load exchange, which looks up each loaded value among the
    // list's items.
    for (const Row& row : rows_)
        if (row.kind == FieldKind::List)
            fillEnumCombo(row);
    // With no block the fields keep whatever AddField gave them.
    if (block_)
        fields_.LoadFields(*block_);
    // The load runs under the exchanging_ guard, so filling the controls sets no changed flag.
    DoDataExchange(false);
    UpdateRevertButtons();
}

QWidget* CEditMetaDlgPage::makeControl(const FieldSpec& spec)
{
    QWidget* control = nullptr;
    const int id = spec.controlId;
    switch (spec.kind) {
    case FieldKind::Edit:
    case FieldKind::DialogEdit: {
        auto* line = new QLineEdit(this);
        // A DialogEdit box is read-only, so only its field dialog changes its value.
        line->setReadOnly(spec.kind == FieldKind::DialogEdit);
        // textEdited fires only on typing, not on setText, so loads need no guard here.
        connect(line, &QLineEdit::textEdited, this, [this, id] { onUserEdit(id); });
        control = line;
        break;
    }
    case FieldKind::MultiLineEdit: {
        auto* edit = new QPlainTextEdit(this);
        edit->setTabChangesFocus(true);
        const int lineHeight = edit->fontMetrics().lineSpacing();
        edit->setMinimumHeight(lineHeight * 3);
        edit->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        // setPlainText also reports a change: the guard keeps loads out.
        connect(edit, &QPlainTextEdit::textChanged, this, [this, id] {
            if (!exchanging_)
                onUserEdit(id);
        });
        control = edit;
        break;
    }
    case FieldKind::List: {
        auto* combo = new QComboBox(this);
        // activated fires only on the user's choice, not on the setCurrentIndex of a load.
        connect(combo, &QComboBox::activated, this, [this, id] { onUserEdit(id); });
        control = combo;
        break;
    }
    case FieldKind::Time: {
        auto* time = new COptionalTimeEdit(this);
        time->SetAccessibleNames(QString::fromUtf8(spec.label));
        connect(time, &COptionalTimeEdit::userEdited, this, [this, id] { onUserEdit(id); });
        control = time;
        break;
    }
    }
    // Named by id so that GetControl can find the control.
    control->setObjectName(ControlName(id));
    return control;
}

// Returns null when no child has that name.
QWidget* CEditMetaDlgPage::GetControl(int id) const { return findChild<QWidget*>(ControlName(id)); }

// A controlId of -1 exchanges every row; any other id exchanges only the row with that id. The
// guard covers the whole loop and is cleared even when a row fails.
bool CEditMetaDlgPage::DoDataExchange(bool save, int controlId)
{
    exchanging_ = true;
    bool result = true;
    for (const Row& row : rows_) {
        if (controlId != -1 && controlId != row.controlId)
            continue;
        if (!exchange(row, save)) {
            result = false;
            // Stopping here leaves later rows unexchanged and failingControl_ naming the row that
            // failed.
            break;
        }
    }
    exchanging_ = false;
    return result;
}

bool CEditMetaDlgPage::exchange(const Row& row, bool save)
{
    switch (row.kind) {
    case FieldKind::List:
        return exchangeCombo(row, save);
    case FieldKind::Time:
        return exchangeTime(row, save);
    default:
        return exchangeEdit(row, save);
    }
}

bool CEditMetaDlgPage::exchangeEdit(const Row& row, bool save)
{
    // Each row's exchange first clears the failure mark, so after a save only the row that stopped
    // the loop is marked.
    failingControl_ = 0;
    if (!save) {
        setEditText(row.control, fields_.LoadText(row.controlId));
        return true;
    }
    // A field dialog's value is kept as the dialog gave it: reading it back
    // from its display text could lose seconds, a century or decimals.
    if (row.kind == FieldKind::DialogEdit)
        return true;
    // SaveText takes an empty box as no value. It accepts an unparsable text only while the field
    // is unchanged.
    if (fields_.SaveText(row.controlId, editText(row.control)))
        return true;
    onDataExchangeError(row.controlId);
    return false;
}

bool CEditMetaDlgPage::exchangeTime(const Row& row, bool save)
{
    failingControl_ = 0;
    auto* time = static_cast<COptionalTimeEdit*>(row.control);
    if (!save) {
        const std::optional<EditClockTime> clock = fields_.LoadTime(row.controlId);
        // A field without value shows the time box with no time.
        time->SetTime(clock ? std::optional<QTime>(QTime(clock->hour, clock->minute, clock->second)) : std::nullopt);
        return true;
    }
    std::optional<EditClockTime> clock;
    // A box with no time saves as no value.
    if (const std::optional<QTime> shown = time->GetTime())
        clock = EditClockTime {shown->hour(), shown->minute(), shown->second()};
    if (fields_.SaveTime(row.controlId, clock))
        return true;
    onDataExchangeError(row.controlId);
    return false;
}

bool CEditMetaDlgPage::exchangeCombo(const Row& row, bool save)
{
    failingControl_ = 0;
    auto* combo = static_cast<QComboBox*>(row.control);
    if (!save) {
        // Index 0 is the blank entry that EnumEntries puts first, so a field without a value, or
        // with a value not in the list, shows blank. The check found > 0 skips that entry, whose
        // data -1 could otherwise match a stored -1.
        combo->setCurrentIndex(combo->count() > 0 ? 0 : -1);
        if (const std::optional<std::int64_t> n = fields_.LoadEnum(row.controlId)) {
            const int found = combo->findData(QVariant::fromValue<qlonglong>(*n));
            if (found > 0)
                combo->setCurrentIndex(found);
        }
        return true;
    }
    const int index = combo->currentIndex();
    std::optional<std::int64_t> entry;
    // Index 0 (the blank) or -1 (an empty list) saves as no value. Choosing an item whose data is
    // 2 saves 2.
    if (index > 0)
        entry = combo->itemData(index).toLongLong();
    if (fields_.SaveEnum(row.controlId, entry))
        return true;
    onDataExchangeError(row.controlId);
    return false;
}

void CEditMetaDlgPage::fillEnumCombo(const Row& row)
{
    auto* combo = static_cast<QComboBox*>(row.control);
    combo->clear();
    // Sorted by label; the blank entry stays first.
    for (const EditEnumEntry& entry : fields_.EnumEntries(row.controlId, true))
        combo->addItem(fromUtf8(entry.label), QVariant::fromValue<qlonglong>(entry.value));
}

void CEditMetaDlgPage::onDataExchangeError(int controlId)
{
    // Callers read the failing control through GetFailingControl.
    QApplication::beep();
    failingControl_ = controlId;
}

void CEditMetaDlgPage::onUserEdit(int controlId)
{
    // Change signals raised by a load, such as the multi-line box's textChanged, are ignored here.
    if (exchanging_)
        return;
    // Any user edit marks the field changed, even when the text ends up equal to the loaded one.
    fields_.SetChanged(controlId, 1);
    UpdateRevertButtons();
}

void CEditMetaDlgPage::RevertControl(int revertButtonId)
{
    // An unknown revert button id is ignored.
    EditPageField* field = fields_.FindFieldByRevertButton(revertButtonId);
    if (!field)
        return;
    field->Revert();
    // Only the reverted field's control is reloaded.
    DoDataExchange(false, field->controlId);
}

void CEditMetaDlgPage::UpdateRevertButtons()
{
    for (const Row& row : rows_)
        row.revert->setEnabled(fields_.GetChanged(row.controlId) != 0);
}

void CEditMetaDlgPage::SetFieldValueFromDialog(int controlId, const CImiVarRef& value)
{
    // An unknown control id leaves everything as it was. SetFieldValue marks the field changed, so
    // the refresh below enables its revert button.
    if (!fields_.SetFieldValue(controlId, value))
        return;
    DoDataExchange(false, controlId);
    UpdateRevertButtons();
}

bool CEditMetaDlgPage::Validate()
{
    // A failed save exchange leaves failingControl_ set; a passed one clears it.
    if (!DoDataExchange(true))
        return false;
    // The couple check runs on the fields just saved. The returned id is the half missing its
    // partner, and it becomes the failing control.
    if (const int half = fields_.FindIncompleteCouple()) {
        onDataExchangeError(half);
        return false;
    }
    return true;
}

void CEditMetaDlgPage::Apply(CImiMetadata& block) const { fields_.Apply(block); }

bool CEditMetaDlgPage::ValidateAndApply()
{
    if (!Validate())
        return false;
    // Without a block the page still validates but writes nothing.
    if (block_)
        Apply(*block_);
    return true;
}

} // namespace ZAVEzi
