/*
 * Edits one unsigned GPS coordinate in three forms held in six fields: degrees, minutes and
 * seconds; degrees and decimal minutes; and decimal degrees. SetValue derives all six fields from
 * a coordinate value and loads every box. Each user keystroke saves the edited box into its field,
 * derives the other two forms from the chosen one and reloads every other box. The radio group
 * picks the form whose boxes are enabled and whose fields GetValue and accept use. While boxes are
 * saved or loaded, the exchanging_ flag is set, and onBoxEdited returns at once.
 */
#include "editing/editgpscoorddlg.h"

#include "editing/editdialoghost.h"
#include "editing/strictnumber.h"
#include "metadata/values/imivargpscoord.h"

#include <QApplication>
#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include <cmath>

namespace ZAVEzi {

namespace {

// Id of the first box. box() indexes boxes_ by the id minus this, which holds because the
// constructor pushes the six boxes in id order 1034 to 1039 with no gaps.
constexpr int firstBox = 1034;

// The form whose boxes the box of that id belongs to.
int formOf(int id) { return id <= 1036 ? CEditGpsCoordDlg::DmsForm : id <= 1038 ? CEditGpsCoordDlg::DmForm : CEditGpsCoordDlg::DegreesForm; }

// The bounds are cast to long so a whole limit such as 90 prints as 90 and not as a floating
// number.
QString unsignedMessage(unsigned value, double lo, double hi)
{
    return QStringLiteral("Value:%1 should be greater than %2 and less than %3\n")
        .arg(value)
        .arg(static_cast<long>(lo))
        .arg(static_cast<long>(hi));
}

// The value and both bounds print with six decimals through FormatFixed6.
QString floatingMessage(double value, double lo, double hi)
{
    return QStringLiteral("Value:%1 should be greater than %2 and less than %3\n")
        .arg(QString::fromStdString(FormatFixed6(value)), QString::fromStdString(FormatFixed6(lo)),
             QString::fromStdString(FormatFixed6(hi)));
}

} // namespace

CEditGpsCoordDlg::CEditGpsCoordDlg(const CEditDialogHost& host, Limit limit, QWidget* parent)
    : QDialog(parent)
    , limit_(limit)
    , forms_(new QButtonGroup(this))
{
    setWindowTitle(tr("Edit Coordinates"));
    auto* grid = new QGridLayout;
    // Texts by form number: index 0 is NoForm, and the decimal-minutes title comes from the host.
    const QString formTexts[] = {tr("None"), tr("Degrees/Minutes/Seconds"), host.decimalMinutesTitle,
                                 tr("Decimal Degrees")};
    // Boxes by form: id, whole number, upper bound, unit sign.
    struct Layout {
        int id;
        bool whole;
        double limit;
        const char* unit;
        const char* name;
    };
    // Row 0 is empty because NoForm has no boxes; the degrees boxes take the dialog's limit (90 or
    // 180), and the minutes and seconds boxes take 60.
    const std::vector<std::vector<Layout>> rows = {
        {},
        {{1034, true, limit_, "°", "Degrees"}, {1035, true, 60, "'", "Minutes"}, {1036, false, 60, "\"", "Seconds"}},
        {{1037, true, limit_, "°", "Degrees"}, {1038, false, 60, "'", "Decimal minutes"}},
        {{1039, false, limit_, "°", "Decimal degrees"}},
    };
    int line = 0;
    for (int form = 0; form < 4; ++form) {
        auto* radio = new QRadioButton(formTexts[form], this);
        // The radio buttons are named 1029 to 1032, one per form. Their id in the group is the
        // form itself, so checkedId and idClicked give a Form.
        radio->setObjectName(ControlName(1029 + form));
        forms_->addButton(radio, form);
        grid->addWidget(radio, line++, 0, 1, 6);
        if (rows[form].empty())
            continue;
        int column = 0;
        for (const Layout& b : rows[form]) {
            auto* edit = new QLineEdit(this);
            edit->setObjectName(ControlName(b.id));
            edit->setAccessibleName(tr(b.name));
            edit->setMinimumWidth(edit->fontMetrics().horizontalAdvance(QStringLiteral("000.00000000000000")));
            auto* unit = new QLabel(QString::fromUtf8(b.unit), this);
            unit->setTextFormat(Qt::PlainText);
            // The decimal degrees box spans the whole row.
            const int span = rows[form].size() == 1 ? 5 : 1;
            // With three boxes the columns run edit, unit, edit, unit, edit, unit (0 to 5). The
            // single decimal-degrees box spans columns 0 to 4 with its unit at 5, so every row
            // ends at column 5.
            grid->addWidget(edit, line, column, 1, span);
            grid->addWidget(unit, line, column + span);
            column += span + 1;
            boxes_.push_back({b.id, b.whole, b.limit, edit});
            const int id = b.id;
            // textEdited fires only on user edits and not on setText, so loadBox never feeds back
            // into onBoxEdited.
            connect(edit, &QLineEdit::textEdited, this, [this, id] { onBoxEdited(id); });
        }
        ++line;
    }
    // Only the edit columns stretch; the unit labels keep their natural width.
    for (int column : {0, 2, 4})
        grid->setColumnStretch(column, 1);

    QDialogButtonBox* buttons = MakeOkCancelButtons(this);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addStretch(1);
    layout->addWidget(buttons);

    // A click changes the form without reloading anything, because the boxes of the new form
    // already hold the values derived from the last edit.
    connect(forms_, &QButtonGroup::idClicked, this, [this](int form) {
        form_ = form;
        enableByForm();
    });
    // The dialog starts at None with every box disabled and showing 0 until SetValue runs.
    setForm(NoForm);
    loadAll();
}

// Precondition: id is 1034 to 1039; any other id indexes outside boxes_.
CEditGpsCoordDlg::Box& CEditGpsCoordDlg::box(int id) { return boxes_[static_cast<std::size_t>(id - firstBox)]; }

void CEditGpsCoordDlg::setForm(int form)
{
    form_ = form;
    // form must be 0 to 3, since button() returns null for any other id.
    forms_->button(form)->setChecked(true);
    enableByForm();
}

void CEditGpsCoordDlg::enableByForm()
{
    // Only the boxes of form_ are enabled; with NoForm none are.
    for (Box& b : boxes_)
        b.edit->setEnabled(formOf(b.id) == form_);
}

bool CEditGpsCoordDlg::SetValue(CImiVarRef value)
{
    const auto* coord = value && value->IsA(CImiVarExifGpsCoord::classInfo)
                            ? static_cast<const CImiVarExifGpsCoord*>(value.Get())
                            : nullptr;
    // A value with fewer than three elements (degrees, minutes, seconds) cannot be shown.
    if (!coord || coord->GetCount() < 3) {
        setForm(NoForm);
        return false;
    }
    const CImiURational d = coord->GetAt(0);
    const CImiURational m = coord->GetAt(1);
    const CImiURational s = coord->GetAt(2);
    // An element 0/0 counts 0, as the value's own degrees do; n/0 is no number.
    for (const CImiURational& r : {d, m, s}) {
        if (r.denominator == 0 && r.numerator != 0) {
            setForm(NoForm);
            return false;
        }
    }
    // A zero denominator, which reaches here only with numerator 0, counts as 1 so the element
    // reads as 0.
    const auto over = [](const CImiURational& r) -> std::uint64_t { return r.denominator ? r.denominator : 1; };
    // The whole degrees and the minutes as the exact fraction n / q, with the
    // fraction of the degrees carried down (all below 2^96: 128-bit integers).
    using Wide = unsigned __int128;
    const std::uint64_t dq = over(d);
    const std::uint64_t mq = over(m);
    const unsigned wholeDegrees = static_cast<unsigned>(d.numerator / dq);
    // Example: degrees 45/2 and minutes 15/1 give dq 2, mq 1 and wholeDegrees 22. Then n = 15·2 +
    // 60·1·1 = 90 and q = 2, so there are 45 whole minutes with no remainder: 22°45', or 22.75
    // degrees.
    const Wide n = Wide(m.numerator) * dq + Wide(60) * (d.numerator % dq) * mq;
    const Wide q = Wide(mq) * dq;
    const Wide wholeMinutes = n / q;
    // The seconds are the remainder of the minutes fraction times 60, plus element 2 as a double.
    const double seconds = static_cast<double>(Wide(60) * (n % q)) / static_cast<double>(q)
                           + static_cast<double>(s.numerator) / static_cast<double>(over(s));

    dmsDegrees_ = wholeDegrees;
    // Minutes beyond the unsigned range are clamped rather than wrapped.
    dmsMinutes_ = static_cast<unsigned>(std::min<Wide>(wholeMinutes, ~0u));
    dmsSeconds_ = seconds;
    dmDegrees_ = wholeDegrees;
    dmMinutes_ = static_cast<double>(wholeMinutes) + seconds / 60;
    degrees_ = wholeDegrees + dmMinutes_ / 60;
    // Only element 2 picks the form. When element 2 is 0, any seconds carried down from fractional
    // minutes still show within the decimal minutes.
    setForm(s.numerator != 0 ? DmsForm : DmForm);
    loadAll();
    // The boxes are loaded even when the total exceeds the limit, so the caller gets false with
    // the value shown.
    return IsWithin(degrees_, 0, limit_);
}

CImiVarRef CEditGpsCoordDlg::GetValue() const
{
    auto value = CImiAutoRef<CImiVarExifGpsCoord>::Make();
    bool set = false;
    // Each form writes only its own fields and does not consult the other forms' fields.
    switch (form_) {
    case DmsForm:
        set = value->SetDms(dmsDegrees_, dmsMinutes_, dmsSeconds_);
        break;
    case DmForm:
        set = value->SetDm(dmDegrees_, dmMinutes_);
        break;
    case DegreesForm:
        set = value->SetDegrees(degrees_);
        break;
    default:
        break;
    }
    // NoForm, or a Set call that fails, gives an empty reference.
    return set ? CImiVarRef(value) : CImiVarRef();
}

double CEditGpsCoordDlg::valueOf(int id) const
{
    switch (id) {
    case 1034: return dmsDegrees_;
    case 1035: return dmsMinutes_;
    case 1036: return dmsSeconds_;
    case 1037: return dmDegrees_;
    case 1038: return dmMinutes_;
    default: return degrees_;
    }
}

void CEditGpsCoordDlg::loadBox(const Box& b)
{
    const double v = valueOf(b.id);
    // Whole boxes show the field truncated to an unsigned integer; the other boxes format it
    // through FormatNumber15.
    b.edit->setText(b.whole ? QString::number(static_cast<unsigned>(v)) : QString::fromStdString(FormatNumber15(v)));
    // The cursor goes to the start so a long number shows its leading digits.
    b.edit->setCursorPosition(0);
}

bool CEditGpsCoordDlg::saveBox(Box& b)
{
    const std::string text = b.edit->text().toStdString();
    double value = 0;
    bool read = false;
    // Whole boxes accept only a strict unsigned integer and the others a strict number, so text
    // such as an empty box fails to read.
    if (b.whole) {
        unsigned whole = 0;
        read = ParseStrictUnsigned(text, whole);
        value = whole;
    } else {
        read = ParseStrictNumber(text, value);
    }
    // A value that reads but lies outside 0 to the box limit shows the range message. Because
    // onBoxEdited saves on every keystroke, this message can appear while the user is still
    // typing.
    if (read && !IsWithin(value, 0, b.limit)) {
        ShowRangeMessage(b.whole ? unsignedMessage(static_cast<unsigned>(value), 0, b.limit)
                                 : floatingMessage(value, 0, b.limit));
        read = false;
    }
    // On any failure the field keeps its previous value and the box takes the focus.
    if (!read) {
        QApplication::beep();
        b.edit->setFocus(Qt::OtherFocusReason);
        return false;
    }
    switch (b.id) {
    case 1034: dmsDegrees_ = static_cast<unsigned>(value); break;
    case 1035: dmsMinutes_ = static_cast<unsigned>(value); break;
    case 1036: dmsSeconds_ = value; break;
    case 1037: dmDegrees_ = static_cast<unsigned>(value); break;
    case 1038: dmMinutes_ = value; break;
    default: degrees_ = value; break;
    }
    return true;
}

bool CEditGpsCoordDlg::saveChosenForm()
{
    exchanging_ = true;
    bool result = true;
    // Boxes are saved in id order, so the first failing box of the form is the one left with the
    // focus.
    for (Box& b : boxes_) {
        // Only the chosen form is the user's input; the others follow from it.
        if (formOf(b.id) == form_ && !saveBox(b)) {
            result = false;
            break;
        }
    }
    exchanging_ = false;
    return result;
}

void CEditGpsCoordDlg::loadAll(int exceptId)
{
    exchanging_ = true;
    // exceptId 0 matches no box, so the default reloads all six.
    for (const Box& b : boxes_)
        if (b.id != exceptId)
            loadBox(b);
    exchanging_ = false;
}

void CEditGpsCoordDlg::onBoxEdited(int id)
{
    if (exchanging_)
        return;
    exchanging_ = true;
    // The flag is held while the box is saved, so any edit signal raised meanwhile is ignored.
    const bool saved = saveBox(box(id));
    exchanging_ = false;
    if (!saved)
        return;
    // form_ is the form of the edited box, since only its boxes are enabled. When the derived
    // check fails, the other fields keep their old values but are still reloaded.
    switch (form_) {
    case DmsForm: fromDms(); break;
    case DmForm: fromDm(); break;
    case DegreesForm: fromDegrees(); break;
    default: break;
    }
    // The edited box is skipped so its text, possibly a number in the middle of typing, is not
    // reformatted under the cursor.
    loadAll(id);
}

// No rounding in any of the three: the forms show exactly what follows.
bool CEditGpsCoordDlg::fromDms()
{
    // Example: 12°30'36" gives 30 + 36/60 = 30.6 decimal minutes and 12 + 30.6/60 = 12.51 degrees.
    if (dmsDegrees_ > limit_ || dmsMinutes_ > 60 || !IsWithin(dmsSeconds_, 0, 60))
        return false;
    dmDegrees_ = dmsDegrees_;
    dmMinutes_ = dmsMinutes_ + dmsSeconds_ / 60;
    degrees_ = dmDegrees_ + dmMinutes_ / 60;
    return true;
}

bool CEditGpsCoordDlg::fromDm()
{
    if (dmDegrees_ > limit_ || !IsWithin(dmMinutes_, 0, 60))
        return false;
    degrees_ = dmDegrees_ + dmMinutes_ / 60;
    dmsDegrees_ = dmDegrees_;
    // Example: 12°30.6' gives 30 whole minutes and 0.6·60 = 36 seconds, up to floating error.
    const double whole = std::floor(dmMinutes_);
    dmsMinutes_ = static_cast<unsigned>(whole);
    dmsSeconds_ = (dmMinutes_ - whole) * 60;
    return true;
}

bool CEditGpsCoordDlg::fromDegrees()
{
    if (!IsWithin(degrees_, 0, limit_))
        return false;
    // Example: 12.51 degrees gives 12 whole degrees and 0.51·60 = 30.6 minutes, then 30 minutes
    // and 36 seconds.
    const double whole = std::floor(degrees_);
    dmsDegrees_ = dmDegrees_ = static_cast<unsigned>(whole);
    dmMinutes_ = (degrees_ - whole) * 60;
    const double minutes = std::floor(dmMinutes_);
    dmsMinutes_ = static_cast<unsigned>(minutes);
    dmsSeconds_ = (dmMinutes_ - minutes) * 60;
    return true;
}

bool CEditGpsCoordDlg::checkLimit()
{
    // Each box can pass its own limit while the sum still exceeds the dialog's limit. For example,
    // latitude 90°0'30" totals about 90.0083 and is refused here, with the focus on the form's
    // degrees box.
    double total = degrees_;
    int first = 1039;
    if (form_ == DmsForm) {
        total = dmsDegrees_ + (dmsMinutes_ + dmsSeconds_ / 60) / 60;
        first = 1034;
    } else if (form_ == DmForm) {
        total = dmDegrees_ + dmMinutes_ / 60;
        first = 1037;
    }
    // NoForm has no total to check.
    if (form_ == NoForm || IsWithin(total, 0, limit_))
        return true;
    ShowRangeMessage(floatingMessage(total, 0, limit_));
    QApplication::beep();
    box(first).edit->setFocus(Qt::OtherFocusReason);
    return false;
}

void CEditGpsCoordDlg::accept()
{
    // A group with no checked button (checkedId -1) is treated as NoForm. setForm also re-enables
    // the boxes to match the form.
    setForm(forms_->checkedId() < 0 ? NoForm : forms_->checkedId());
    // NoForm saves nothing and passes, so the dialog closes and GetValue returns an empty
    // reference.
    if (!saveChosenForm() || !checkLimit())
        return;
    QDialog::accept();
}

void CEditGpsCoordDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The first button of the group would take it otherwise, whichever form
    // the value is shown in.
    // A spontaneous show (the window restored) keeps the user's focus.
    if (event->spontaneous())
        return;
    // Its focus frame shows from the start, as after a key: the dialog is
    // reached by keys as often as by the mouse, and the chosen form is where
    // the keys go.
    if (QAbstractButton* chosen = forms_->checkedButton()) {
        setAttribute(Qt::WA_KeyboardFocusChange);
        chosen->setFocus(Qt::OtherFocusReason);
    }
}

void CEditGpsCoordDlg::ShowRangeMessage(const QString& text)
{
    QMessageBox box(QMessageBox::Warning, QString(), text, QMessageBox::Ok, this);
    // Plain text, so the message is never read as markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

} // namespace ZAVEzi
