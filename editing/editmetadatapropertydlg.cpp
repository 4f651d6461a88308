#include "editing/editmetadatapropertydlg.h"

#include "editing/dialogtabctrl.h"
#include "editing/editdialoghost.h"
#include "editing/editmetaexifgpsdlgpage.h"
#include "editing/editmetageneraldlgpage.h"
#include "editing/editmetaiptcdlgpages.h"
#include "metadata/files/imimetadata.h"

#include <QDialogButtonBox>
#include <QEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace ZAVEzi {

CEditMetadataPropertyDlg::CEditMetadataPropertyDlg(CImiMetadata* block, const CEditDialogHost& host,
                                                   QWidget* parent)
    : QDialog(parent)
    , block_(block)
    , host_(host)
    , tabs_(new CDialogTabCtrl(this))
    , general_(new CEditMetaGeneralDlgPage(block, this))
    , gps_(new CEditMetaExifGpsDlgPage(block, host, this))
    , iptcGeneral_(new CEditMetaIptcGeneralDlgPage(block, this))
    , iptcImage_(new CEditMetaIptcImageDlgPage(block, this))
{
    setWindowTitle(tr("Edit Properties"));
    setSizeGripEnabled(true);
    iptcImage_->hide();
    // After OK exactly the items the pages write are modified.
    if (block_)
        block_->SetModifiedFlags(0);

    tabs_->setObjectName(ControlName(host_.tabControlId));
    const std::pair<CEditMetaDlgPage*, QString> pages[] = {
        {general_, tr("EXIF General")}, {gps_, tr("EXIF GPS")}, {iptcGeneral_, tr("IPTC General")}};
    int added = 0;
    for (const auto& [page, title] : pages)
        if (tabs_->AddPage(added, title, page))
            ++added;

    QDialogButtonBox* buttons = MakeOkCancelButtons(this);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs_, 1);
    layout->addWidget(buttons);

    if (added > 0)
        tabs_->SetCurSel(0);
    // Opens at the smallest size at which every page shows whole (the text
    // boxes' own wishes would make it taller than many screens), and never
    // gets smaller than that.
    const QSize least = minimumSizeHint();
    resize(std::max({least.width(), sizeHint().width(), 560}), least.height());
    setMinimumSize(size());
}

CEditMetadataPropertyDlg::~CEditMetadataPropertyDlg() = default;

std::array<CEditMetaDlgPage*, 3> CEditMetadataPropertyDlg::shownPages() const
{
    return {general_, gps_, iptcGeneral_};
}

void CEditMetadataPropertyDlg::accept()
{
    const auto pages = shownPages();
    // Every page is checked before any is written: a page that passed must
    // not reach the block while a later one fails (the user may still revert).
    for (std::size_t i = 0; i < pages.size(); ++i) {
        if (!pages[i]->Validate()) {
            showFailure(static_cast<int>(i), pages[i]);
            return;
        }
    }
    if (block_)
        for (CEditMetaDlgPage* page : pages)
            page->Apply(*block_);
    QDialog::accept();
}

void CEditMetadataPropertyDlg::showFailure(int tab, CEditMetaDlgPage* page)
{
    tabs_->SetCurSel(tab);
    QWidget* control = page->GetFailingControl() ? page->GetControl(page->GetFailingControl()) : nullptr;
    if (!control)
        return;
    control->setFocus(Qt::OtherFocusReason);
    if (auto* line = qobject_cast<QLineEdit*>(control))
        line->selectAll();
    else if (auto* text = qobject_cast<QPlainTextEdit*>(control))
        text->selectAll();
}

bool CEditMetadataPropertyDlg::event(QEvent* event)
{
    if (event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowDeactivate) {
        // Keeps the host's window visible behind the dialog without taking
        // the activation from it.
        QWidget* window = host_.windowToShow;
        if (window && window != this && !window->isVisible()) {
            window->setAttribute(Qt::WA_ShowWithoutActivating);
            window->show();
            window->setAttribute(Qt::WA_ShowWithoutActivating, false);
        }
    }
    return QDialog::event(event);
}

} // namespace ZAVEzi
