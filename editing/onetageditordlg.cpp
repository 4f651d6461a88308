#include "editing/onetageditordlg.h"

#include "editing/editdialoghost.h"
#include "metadata/files/imimetadata.h"
#include "metadata/registry/imiserver.h"
#include "metadata/registry/tagsregnode.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include <algorithm>

namespace ZAVEzi {

COneTagEditorDlg::COneTagEditorDlg(TagId id, CImiMetadata* block, const QString& labelText, const char* typeWord,
                                   int descriptionId, QWidget* parent)
    : QDialog(parent)
    , tagId_(id)
    , block_(block)
    , node_(ImiCast<const CTagsRegNodeTag>(CImiServer::FindNode(id)))
    , label_(new QLabel(labelText, this))
    , grid_(new QGridLayout)
{
    // The caller has just copied a whole image's metadata into the block,
    // which flags every item as modified.
    if (block_)
        block_->SetModifiedFlags(0);

    label_->setTextFormat(Qt::PlainText);
    auto* description = new QPlainTextEdit(this);
    description->setObjectName(ControlName(descriptionId));
    description->setReadOnly(true);
    description->setAccessibleName(tr("Description"));
    description->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    description->setMinimumHeight(description->fontMetrics().lineSpacing() * 4);

    setWindowTitle(tr("Dialog"));
    if (node_) {
        setWindowTitle(QStringLiteral("Edit <") + QString::fromStdString(std::string(node_->GetName())) +
                       QStringLiteral("> tag. The tag has a data type of ") + QString::fromLatin1(typeWord));
        description->setPlainText(QString::fromStdString(node_->GetDescription()));
    }

    grid_->addWidget(label_, 0, 0);
    grid_->setColumnStretch(1, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid_);
    layout->addWidget(description, 1);
    layout->addWidget(MakeOkCancelButtons(this));
}

void COneTagEditorDlg::SetValueControl(QWidget* control)
{
    label_->setBuddy(control);
    control->setAccessibleName(label_->text());
    grid_->addWidget(control, 0, 1);
    // Wide enough for the whole title in most window frames.
    const int titleWidth = fontMetrics().horizontalAdvance(windowTitle()) + 80;
    // The description box opens at four lines, as the dialog always showed it.
    resize(std::max({sizeHint().width(), titleWidth, 420}), minimumSizeHint().height());
}

void COneTagEditorDlg::Refuse(QWidget* control)
{
    QApplication::beep();
    control->setFocus(Qt::OtherFocusReason);
    if (auto* line = qobject_cast<QLineEdit*>(control))
        line->selectAll();
}

} // namespace ZAVEzi
