/*
 * Edits element 0 of a rational or signed rational tag as a decimal number in one box. The
 * constructor shows the element's quotient and records that text. Each keystroke only beeps on
 * text that is not a number in range. accept parses the text, checks the range, converts the
 * number through float to a reduced fraction and stores it into a clone of the block's value. When
 * the loaded value cannot be read, DoModal does not open the dialog.
 */
#include "editing/editmetadatarationaltype.h"

#include "editing/editdialoghost.h"
#include "editing/strictnumber.h"
#include "metadata/files/imimetadata.h"
#include "metadata/registry/tagsregnode.h"
#include "metadata/values/imivarfactory.h"
#include "metadata/values/imivarrational.h"

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>

#include <cmath>

namespace ZAVEzi {

namespace {

// Unsigned tags accept 0 to this, and signed tags accept its negative to this.
constexpr double rangeLimit = 99999999.9;

// Element 0 of a rational value in double precision; false for other
// classes, an empty value and n/0.
bool firstQuotient(const CImiVar& value, double& quotient)
{
    if (const auto* u = ImiCast<const CImiVarRational>(&value); u && u->GetCount() > 0) {
        if (u->GetAt(0).denominator == 0)
            return false;
        quotient = u->GetAt(0).ToDouble();
        return true;
    }
    if (const auto* s = ImiCast<const CImiVarSRational>(&value); s && s->GetCount() > 0) {
        if (s->GetAt(0).denominator == 0)
            return false;
        quotient = s->GetAt(0).ToDouble();
        return true;
    }
    return false;
}

// Element 0 of value becomes the fraction of the number; later elements stay.
template <class Array, class Record>
bool storeFraction(CImiVar& value, float number)
{
    auto* array = ImiCast<Array>(&value);
    Record fraction;
    if (!array || !fraction.FromFloat(number))
        return false;
    fraction.Reduce();
    // An empty value gets one element first so that SetAt at index 0 has a slot.
    if (array->GetCount() == 0)
        array->Fill(1, fraction);
    return array->SetAt(fraction, 0);
}

} // namespace

EditMetadataRationalType::EditMetadataRationalType(TagId id, CImiMetadata* block, QWidget* parent)
    : COneTagEditorDlg(id, block, tr("Input the Value of the Tag"), "RATIONAL.", 1096, parent)
    , edit_(new QLineEdit(this))
{
    edit_->setObjectName(ControlName(1092));
    edit_->setMinimumWidth(edit_->fontMetrics().averageCharWidth() * 24);
    if (GetNode() && GetBlock()) {
        // A tag without value starts from 0, as a new value of the tag would.
        double number = 0;
        const CImiVarRef value = GetBlock()->GetValue(id);
        // loaded_ is false only when the tag has a value whose element 0 cannot be read. The box
        // then shows 0, but DoModal refuses to open.
        loaded_ = value ? firstQuotient(*value, number) : true;
        loadedText_ = FormatNumber15(number);
        edit_->setText(QString::fromStdString(loadedText_));
    }
    SetValueControl(edit_);
    connect(edit_, &QLineEdit::textEdited, this, &EditMetadataRationalType::OnTextChanged);
}

int EditMetadataRationalType::DoModal()
{
    // Returns Rejected without showing anything when the value could not be loaded.
    return loaded_ ? exec() : int(QDialog::Rejected);
}

bool EditMetadataRationalType::isSigned() const
{
    return GetNode() && GetNode()->GetType() == ImiTypeSRational;
}

QString EditMetadataRationalType::RangeMessage(double value, double lo, double hi)
{
    return QStringLiteral("Value:%1 should be greater than %2 and less than %3\n")
        .arg(QString::fromStdString(FormatFixed6(value)), QString::fromStdString(FormatFixed6(lo)),
             QString::fromStdString(FormatFixed6(hi)));
}

bool EditMetadataRationalType::readNumber(double& number) const
{
    const std::string text = edit_->text().toStdString();
    return isSigned() ? ParseStrictSignedNumber(text, number) : ParseStrictNumber(text, number);
}

void EditMetadataRationalType::OnTextChanged(const QString& text)
{
    // Each keystroke is checked; a text on its way to a number ("", "-",
    // ".") is let be, and the range is told at OK, not in the middle of typing.
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || trimmed == QLatin1String(".") || (isSigned() && trimmed == QLatin1String("-")))
        return;
    double number = 0;
    const double lo = isSigned() ? -rangeLimit : 0.0;
    // Only a beep: nothing is stored and the text stays as typed.
    if (!readNumber(number) || !IsWithin(number, lo, rangeLimit))
        QApplication::beep();
}

void EditMetadataRationalType::accept()
{
    if (!GetNode() || !GetBlock()) {
        QDialog::accept();
        return;
    }
    // When the text is unchanged, a clone of the current value is stored as it is, so a fraction
    // that the decimal text cannot reproduce exactly keeps its numerator and denominator. With no
    // current value, the text is parsed like any other.
    if (edit_->text().toStdString() == loadedText_) {
        if (const CImiVarRef value = GetBlock()->GetValue(GetTagId())) {
            GetBlock()->SetValue(GetTagId(), value->Clone());
            QDialog::accept();
            return;
        }
    }
    double number = 0;
    if (!readNumber(number)) {
        Refuse(edit_);
        return;
    }
    // The range is checked after parsing; a number outside it shows the message and keeps the
    // dialog open.
    const double lo = isSigned() ? -rangeLimit : 0.0;
    if (!IsWithin(number, lo, rangeLimit)) {
        QMessageBox::warning(this, QString(), RangeMessage(number, lo, rangeLimit));
        Refuse(edit_);
        return;
    }
    if (!storeNumber(number)) {
        Refuse(edit_);
        return;
    }
    QDialog::accept();
}

bool EditMetadataRationalType::storeNumber(double number)
{
    const CImiVarRef current = GetBlock()->GetValue(GetTagId());
    CImiVarRef value = current ? current->Clone() : CreateVarForTag(GetTagId());
    if (!value)
        return false;
    // The fraction records convert from float, so only about seven significant digits survive:
    // 12345678.9 becomes 12345679.
    const float narrowed = static_cast<float>(number);
    const bool stored = isSigned() ? storeFraction<CImiVarSRational, CImiSRational>(*value, narrowed)
                                   : storeFraction<CImiVarRational, CImiURational>(*value, narrowed);
    // A SetValue result of zero counts as failure and keeps the dialog open.
    return stored && GetBlock()->SetValue(GetTagId(), value) != 0;
}

} // namespace ZAVEzi
