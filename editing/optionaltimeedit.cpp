/*
 * Builds a time of day that can be switched off: the check box enables the time box, and user
 * changes to either part are reported through userEdited. SetTime fills both parts under the
 * setting_ flag, so its own timeChanged is not reported.
 */
#include "editing/optionaltimeedit.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QTimeEdit>

namespace ZAVEzi {

COptionalTimeEdit::COptionalTimeEdit(QWidget* parent)
    : QWidget(parent)
    , check_(new QCheckBox(this))
    , time_(new QTimeEdit(this))
{
    time_->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    time_->setAlignment(Qt::AlignRight);
    // Starts disabled to match the unchecked box; the toggled connection keeps the two in step
    // afterwards.
    time_->setEnabled(false);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(check_);
    layout->addWidget(time_, 1);
    setFocusProxy(check_);

    connect(check_, &QCheckBox::toggled, time_, &QWidget::setEnabled);
    // clicked, unlike toggled, fires only on the user's action, so the setChecked in SetTime stays
    // silent.
    connect(check_, &QCheckBox::clicked, this, &COptionalTimeEdit::userEdited);
    connect(time_, &QTimeEdit::timeChanged, this, [this] {
        if (!setting_)
            emit userEdited();
    });
}

std::optional<QTime> COptionalTimeEdit::GetTime() const
{
    if (!check_->isChecked())
        return std::nullopt;
    return time_->time();
}

void COptionalTimeEdit::SetTime(std::optional<QTime> time)
{
    setting_ = true;
    check_->setChecked(time.has_value());
    // An absent time still resets the box to midnight, so checking it later starts from 00:00:00.
    time_->setTime(time.value_or(QTime(0, 0, 0)));
    setting_ = false;
}

void COptionalTimeEdit::SetAccessibleNames(const QString& name)
{
    setAccessibleName(name);
    check_->setAccessibleName(name);
    time_->setAccessibleName(name);
}

} // namespace ZAVEzi
