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
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace ZAVEzi {

int TitleFitWidth(const QString& title)
{
    // Window frames draw titles bold and often larger than the dialog's
    // text, beside an icon and three buttons.
    QFont font = QApplication::font();
    font.setBold(true);
    if (font.pointSizeF() > 0 && font.pointSizeF() < 11)
        font.setPointSizeF(11);
    constexpr int frameExtras = 180;
    int width = QFontMetrics(font).horizontalAdvance(title) + frameExtras;
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        width = std::min(width, screen->availableGeometry().width() * 9 / 10);
    return width;
}

COneTagEditorDlg::COneTagEditorDlg(TagId id, CImiMetadata* block, const QString& labelText, const char* typeWord,
                                   int descriptionId, QWidget* parent)
    : QDialog(parent)
    , tagId_(id)
    , block_(block)
    , node_(ImiCast<const CTagsRegNodeTag>(CImiServer::FindNode(id)))
    , label_(new QLabel(labelText, this))
    , description_(new QPlainTextEdit(this))
    , grid_(new QGridLayout)
{
    // The caller has just copied a whole image's metadata into the block,
    // which flags every item as modified.
    if (block_)
        block_->SetModifiedFlags(0);

    label_->setTextFormat(Qt::PlainText);
    description_->setObjectName(ControlName(descriptionId));
    description_->setReadOnly(true);
    description_->setAccessibleName(tr("Description"));
    description_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    description_->setTabChangesFocus(true);
    description_->setMinimumHeight(description_->fontMetrics().lineSpacing() * 4);

    setWindowTitle(tr("Dialog"));
    if (node_) {
        setWindowTitle(QStringLiteral("Edit <") + QString::fromStdString(std::string(node_->GetName())) +
                       QStringLiteral("> tag. The tag has a data type of ") + QString::fromLatin1(typeWord));
        description_->setPlainText(QString::fromStdString(node_->GetDescription()));
    }

    grid_->addWidget(label_, 0, 0);
    grid_->setColumnStretch(1, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid_);
    layout->addWidget(description_, 1);
    layout->addWidget(MakeOkCancelButtons(this));
}

void COneTagEditorDlg::SetValueControl(QWidget* control)
{
    label_->setBuddy(control);
    control->setAccessibleName(label_->text());
    grid_->addWidget(control, 0, 1);
    // Typing goes into the value at once; the read-only description follows
    // it, then OK and Cancel.
    setTabOrder(control, description_);
    control->setFocus(Qt::OtherFocusReason);
    if (auto* line = qobject_cast<QLineEdit*>(control))
        line->selectAll(); // typing replaces the value
    const int titleWidth = TitleFitWidth(windowTitle());
    // The description box opens at four lines, as the dialog always showed it.
    resize(std::max({sizeHint().width(), titleWidth, 420}), minimumSizeHint().height());
}

void COneTagEditorDlg::Refuse(QWidget* control)
{
    QApplication::beep();
    control->setFocus(Qt::OtherFocusReason);
    if (auto* line = qobject_cast<QLineEdit*>(control))
        line->selectAll(); // typing replaces the value
    if (auto* line = qobject_cast<QLineEdit*>(control))
        line->selectAll();
}

} // namespace ZAVEzi
