/*
 * Keeps the dialog's state in three members (mode, date-time and span), and the controls only
 * mirror them. The constructor builds one radio button per mode, a date and time box for the set
 * mode, and a days box with arrows plus a time box for each shift mode, then fills them through
 * loadControls. SetValue copies an EXIF date-time value into the members and fills the controls
 * again. accept reads the chosen mode's controls back into the members and records whether they
 * gave a valid value, and GetValue builds a new value from the members. enableByMode enables only
 * the chosen mode's controls.
 */
#include "editing/editdatetimedlg.h"

#include "editing/editdialoghost.h"
#include "editing/strictnumber.h"
#include "metadata/values/imivardatetime.h"

#include <QApplication>
#include <QButtonGroup>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QTimeEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>
#include <tuple>

namespace ZAVEzi {

namespace {

// Only the arrows and the Up and Down keys stop here; a typed count may go up to MaxDays, which
// readDays checks.
constexpr unsigned stepperLimit = 100; // the arrows stop here; typing goes on

QTimeEdit* makeTimeBox(QWidget* parent, int id, const QString& name)
{
    auto* box = new QTimeEdit(parent);
    box->setObjectName(ControlName(id));
    // A 24-hour clock, so a span's hours read directly as 0 to 23.
    box->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    box->setAlignment(Qt::AlignRight);
    box->setAccessibleName(name);
    return box;
}

QLabel* slash(QWidget* parent)
{
    auto* label = new QLabel(QStringLiteral("/"), parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// One step of a days box, as its arrows and the Up and Down keys make it.
void stepDays(QLineEdit* box, int step)
{
    unsigned days = 0;
    ParseStrictUnsigned(box->text().toStdString(), days);
    // The sum is taken as long so that stepping down from 0 gives -1 and clamps to 0 instead of
    // wrapping; a typed 500 stepped down becomes 100, not 499.
    const long next = std::clamp<long>(static_cast<long>(days) + step, 0, stepperLimit);
    box->setText(QString::number(next));
}

// Up and Down in a days box step it, as the arrows beside it do.
class DayStepKeys : public QObject {
public:
    // Made a child of the box, so it is deleted with it.
    explicit DayStepKeys(QLineEdit* box) : QObject(box), box_(box) { box->installEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != box_ || event->type() != QEvent::KeyPress)
            return false;
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key != Qt::Key_Up && key != Qt::Key_Down)
            return false;
        stepDays(box_, key == Qt::Key_Up ? 1 : -1);
        // Swallowing the key keeps the line edit from handling it as well.
        return true;
    }

private:
    QLineEdit* box_;
};

// The direction of a shift is held by the mode, so the parts are taken without sign; QTime accepts
// no negative fields.
QTime clockOf(const ImiTimeSpan& span)
{
    return QTime(std::abs(span.GetHours()), std::abs(span.GetMinutes()), std::abs(span.GetSeconds()));
}

} // namespace

CEditDateTimeDlg::CEditDateTimeDlg(QWidget* parent)
    : QDialog(parent)
    , modes_(new QButtonGroup(this))
{
    setWindowTitle(tr("Edit Date and Time"));
    auto* group = new QGroupBox(this);
    auto* grid = new QGridLayout(group);

    const QString modeTexts[] = {tr("Set up new (date / time)"), tr("Add to current Time (days / hh:mm:ss)"),
                                 tr("Subtract from current Time (days / hh:mm:ss)")};
    for (int mode = 0; mode < 3; ++mode) {
        auto* radio = new QRadioButton(modeTexts[mode], group);
        radio->setObjectName(ControlName(1029 + mode));
        // The button id is the mode's number, so checkedId and idClicked give a Mode directly.
        modes_->addButton(radio, mode);
        // Radios go in rows 0, 2 and 4, and each mode's controls in the row below.
        grid->addWidget(radio, mode * 2, 0, 1, 4);
    }

    date_ = new QDateEdit(group);
    date_->setObjectName(ControlName(1032));
    date_->setCalendarPopup(true);
    date_->setAlignment(Qt::AlignRight);
    date_->setDisplayFormat(QString::fromStdString(ImiDateTime::LocaleDatePattern(QLocale())));
    // The same bounds MaxDays measures, so the set mode cannot leave the calendar either.
    date_->setDateRange(QDate(100, 1, 1), QDate(9999, 12, 31));
    date_->setAccessibleName(tr("Date"));
    time_ = makeTimeBox(group, 1033, tr("Time"));
    grid->addWidget(date_, 1, 0, 1, 2);
    grid->addWidget(time_, 1, 3);

    // makeDaysBox also creates the arrow column, named by the stepper id, which findChild fetches
    // again below to place it.
    addDays_ = makeDaysBox(1034, 1035, tr("Days to add"));
    addTime_ = makeTimeBox(group, 1038, tr("Time to add"));
    subtractDays_ = makeDaysBox(1036, 1037, tr("Days to subtract"));
    subtractTime_ = makeTimeBox(group, 1039, tr("Time to subtract"));
    const std::tuple<QLineEdit*, int, QTimeEdit*> spanRows[] = {{addDays_, 1035, addTime_},
                                                                {subtractDays_, 1037, subtractTime_}};
    int line = 3;
    for (const auto& [days, stepperId, time] : spanRows) {
        grid->addWidget(days, line, 0);
        grid->addWidget(findChild<QWidget*>(ControlName(stepperId)), line, 1);
        grid->addWidget(slash(group), line, 2);
        grid->addWidget(time, line, 3);
        line += 2;
    }
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(3, 1);

    QDialogButtonBox* buttons = MakeOkCancelButtons(this);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addWidget(buttons);

    // idClicked comes only from the user, and updates mode_ at once so the other modes' controls
    // turn grey.
    connect(modes_, &QButtonGroup::idClicked, this, [this](int mode) {
        mode_ = mode;
        enableByMode();
    });
    // Shows the set mode and the default date-time until SetValue is called.
    loadControls();
}

QLineEdit* CEditDateTimeDlg::makeDaysBox(int id, int stepperId, const QString& name)
{
    auto* box = new QLineEdit(this);
    box->setObjectName(ControlName(id));
    box->setAccessibleName(name);
    box->setAlignment(Qt::AlignRight);
    // Digits only, but empty text passes, so readDays must still reject it.
    box->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), box));

    // The up-down arrows beside the box.
    auto* stepper = new QWidget(this);
    stepper->setObjectName(ControlName(stepperId));
    auto* column = new QVBoxLayout(stepper);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    for (int step : {1, -1}) {
        auto* arrow = new QToolButton(stepper);
        arrow->setArrowType(step > 0 ? Qt::UpArrow : Qt::DownArrow);
        arrow->setAutoRepeat(true);
        arrow->setAccessibleName(step > 0 ? tr("More days") : tr("Fewer days"));
        // Two arrows stacked fill about the box's height, and each is at least 8 pixels high.
        arrow->setFixedHeight(std::max(8, box->sizeHint().height() / 2));
        // The keyboard steps through the box itself.
        arrow->setFocusPolicy(Qt::NoFocus);
        column->addWidget(arrow);
        connect(arrow, &QToolButton::clicked, box, [box, step] { stepDays(box, step); });
    }
    new DayStepKeys(box);
    return box;
}

void CEditDateTimeDlg::SetValue(CImiVarRef value)
{
    // The type is checked before the static_cast; a null or other value returns with the dialog
    // unchanged.
    const auto* dateTime = value && value->IsA(CImiVarExifDateTime::classInfo)
                               ? static_cast<const CImiVarExifDateTime*>(value.Get())
                               : nullptr;
    if (!dateTime)
        return;
    switch (dateTime->GetMode()) {
    case ImiDateTimeSet:
        mode_ = SetMode;
        dateTime_ = dateTime->GetDateTime();
        break;
    case ImiDateTimeAdd:
        mode_ = AddMode;
        span_ = dateTime->GetShift();
        break;
    case ImiDateTimeSubtract:
        mode_ = SubtractMode;
        span_ = dateTime->GetShift();
        break;
    default:
        // An unknown mode also returns before any member is changed.
        return;
    }
    loadControls();
}

void CEditDateTimeDlg::loadControls()
{
    modes_->button(mode_)->setChecked(true);
    // Both days boxes and both span times go back to zero first, so only the current mode's shift
    // shows non-zero values.
    addDays_->setText(QStringLiteral("0"));
    subtractDays_->setText(QStringLiteral("0"));
    addTime_->setTime(QTime(0, 0, 0));
    subtractTime_->setTime(QTime(0, 0, 0));
    // An invalid date-time leaves the date and time boxes as they were.
    if (mode_ == SetMode && dateTime_.IsValid()) {
        date_->setDate(QDate(dateTime_.GetYear(), dateTime_.GetMonth(), dateTime_.GetDay()));
        time_->setTime(QTime(dateTime_.GetHour(), dateTime_.GetMinute(), dateTime_.GetSecond()));
    } else if (mode_ != SetMode && span_.IsValid()) {
        QLineEdit* days = mode_ == AddMode ? addDays_ : subtractDays_;
        QTimeEdit* time = mode_ == AddMode ? addTime_ : subtractTime_;
        // A span of 2 days 03:04:05 shows "2" and 03:04:05.
        days->setText(QString::number(std::abs(span_.GetDays())));
        time->setTime(clockOf(span_));
    }
    enableByMode();
}

void CEditDateTimeDlg::enableByMode()
{
    date_->setEnabled(mode_ == SetMode);
    time_->setEnabled(mode_ == SetMode);
    addDays_->setEnabled(mode_ == AddMode);
    addTime_->setEnabled(mode_ == AddMode);
    subtractDays_->setEnabled(mode_ == SubtractMode);
    subtractTime_->setEnabled(mode_ == SubtractMode);
}

unsigned CEditDateTimeDlg::MaxDays()
{
    // The span is computed on each call, from the date edit's range bounds.
    return static_cast<unsigned>((ImiDateTime(9999, 12, 31, 23, 59, 59) - ImiDateTime(100, 1, 1)).GetDays());
}

bool CEditDateTimeDlg::readDays(QLineEdit* box, unsigned& days)
{
    if (ParseStrictUnsigned(box->text().toStdString(), days) && days <= MaxDays())
        return true;
    QApplication::beep();
    box->setFocus(Qt::OtherFocusReason);
    box->selectAll();
    return false;
}

void CEditDateTimeDlg::accept()
{
    // With no mode checked the set mode is used.
    mode_ = modes_->checkedId() < 0 ? SetMode : modes_->checkedId();
    if (mode_ == SetMode) {
        const QDate date = date_->date();
        const QTime time = time_->time();
        // The dialog closes as accepted even when no value could be read; HasResult tells the
        // caller.
        if (date.isValid() && time.isValid()) {
            dateTime_ = ImiDateTime(date.year(), date.month(), date.day(), time.hour(), time.minute(), time.second());
            hasResult_ = dateTime_.IsValid();
        }
    } else {
        QLineEdit* box = mode_ == AddMode ? addDays_ : subtractDays_;
        const QTime time = (mode_ == AddMode ? addTime_ : subtractTime_)->time();
        unsigned days = 0;
        // Unlike the set mode, a bad days count keeps the dialog open.
        if (!readDays(box, days))
            return; // stays open on the failing box
        if (time.isValid()) {
            span_ = ImiTimeSpan(days, time.hour(), time.minute(), time.second());
            hasResult_ = span_.IsValid();
        }
    }
    QDialog::accept();
}

CImiVarRef CEditDateTimeDlg::GetValue() const
{
    if (!hasResult_)
        return {};
    auto value = CImiAutoRef<CImiVarExifDateTime>::Make();
    bool set = false;
    if (mode_ == SetMode)
        set = value->SetDateTime(dateTime_);
    else
        set = value->SetShift(mode_ == AddMode ? ImiDateTimeAdd : ImiDateTimeSubtract, span_);
    // A value that refuses the date-time or shift gives no value instead of a partly set one.
    return set ? CImiVarRef(value) : CImiVarRef();
}

} // namespace ZAVEzi
