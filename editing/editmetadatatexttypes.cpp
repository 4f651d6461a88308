/*
 * Builds the one-tag editors that edit a value as text: a shared base fills a line edit with the
 * tag's edit text of the block's value, and on OK writes the text back through the block's text
 * parse. An integer variant adds a character validator, and a plain text variant adds nothing. The
 * constructor keeps the opening text in loadedText_. accept compares the box against it, so an
 * untouched box stores a clone of the existing value instead of reparsing it. A failed parse, or a
 * blank integer box, goes to Refuse and the dialog stays open.
 */
#include "editing/editmetadatatexttypes.h"

#include "editing/editdialoghost.h"
#include "metadata/files/imimetadata.h"
#include "metadata/registry/tagsregnode.h"

#include <QLineEdit>
#include <QRegularExpressionValidator>

namespace ZAVEzi {

namespace {

// Builds a regex of allowed characters only, not a syntax check. For ImiTypeSLong the pattern is
// "[0-9 ,.\-]*" and for a byte "[0-9 ,.a-fA-F]*". Every other type, ImiTypeInvalid included, gets
// digits, blanks, commas and dots.
QString integerCharacters(ImiValueType type)
{
    QString characters = QStringLiteral("0-9 ,.");
    if (type == ImiTypeSLong)
        characters += QStringLiteral("\\-");
    if (type == ImiTypeByte || type == ImiTypeUndefined)
        characters += QStringLiteral("a-fA-F");
    return QStringLiteral("[%1]*").arg(characters);
}

} // namespace

CEditMetadataTextTypeBase::CEditMetadataTextTypeBase(TagId id, CImiMetadata* block, const char* typeWord,
                                                     int descriptionId, QWidget* parent)
    : COneTagEditorDlg(id, block, tr("Input the Value of the Tag"), typeWord, descriptionId, parent)
    , edit_(new QLineEdit(this))
{
    edit_->setObjectName(ControlName(1087));
    // Without a tag node or a block, loadedText_ stays empty and the box opens blank. accept then
    // closes without writing.
    if (GetNode() && GetBlock())
        GetBlock()->GetValueText(id, loadedText_);
    edit_->setText(QString::fromStdString(loadedText_));
    edit_->setMinimumWidth(edit_->fontMetrics().averageCharWidth() * 30);
    SetValueControl(edit_);
}

void CEditMetadataTextTypeBase::accept()
{
    CImiMetadata* block = GetBlock();
    if (!GetNode() || !block) {
        QDialog::accept();
        return;
    }
    const std::string text = edit_->text().toStdString();
    if (text == loadedText_) {
        // The value as it is, flagged, so that OK alone copies it to the
        // other selected files; a reparse could only lose detail.
        if (const CImiVarRef value = block->GetValue(GetTagId()))
            block->SetValue(GetTagId(), value->Clone());
        QDialog::accept();
        return;
    }
    // The blank check comes before the parse, so an integer box holding only blanks is refused
    // before SetValueFromText runs. Refuse returns without closing the dialog, and nothing is
    // written.
    if ((refuseBlank_ && edit_->text().trimmed().isEmpty()) || !block->SetValueFromText(GetTagId(), text)) {
        Refuse(edit_);
        return;
    }
    QDialog::accept();
}

EditMetadataIntegerType::EditMetadataIntegerType(TagId id, CImiMetadata* block, QWidget* parent)
    : CEditMetadataTextTypeBase(id, block, "INTEGER.", 1095, parent)
{
    refuseBlank_ = true;
    // Without a tag node the type is ImiTypeInvalid, which gets the narrowest character set.
    const ImiValueType type = GetNode() ? GetNode()->GetType() : ImiValueType(ImiTypeInvalid);
    GetEdit()->setValidator(
        new QRegularExpressionValidator(QRegularExpression(integerCharacters(type)), GetEdit()));
}

EditMetadataStringType::EditMetadataStringType(TagId id, CImiMetadata* block, QWidget* parent)
    : CEditMetadataTextTypeBase(id, block, "STRING.", 1097, parent)
{
}

} // namespace ZAVEzi
