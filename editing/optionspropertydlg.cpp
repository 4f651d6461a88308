/*
 * Assembles the Options dialog from four pages in a tab control, with OK and Cancel. Each page is
 * built over one record the caller passes and edits only its own widgets until accept makes it
 * write back. A rejected dialog writes nothing through the pages. Window activation and
 * deactivation are passed to ShowHostWindow with the stored host.
 */
#include "editing/optionspropertydlg.h"

#include <QDialogButtonBox>
#include <QEvent>
#include <QVBoxLayout>

#include <algorithm>

#include "editing/customize35mmequivdlgpage.h"
#include "editing/customizecolumnsdlgpage.h"
#include "editing/customizeexportdlgpage.h"
#include "editing/dialogtabctrl.h"
#include "editing/settingsdlgpage.h"

namespace ZAVEzi {

COptionsPropertyDlg::COptionsPropertyDlg(std::vector<TagId>* columnIds, CEflList* eflList, Settings* settings,
    ExportTemplate* exportTemplate, int firstTab, const CEditDialogHost& host, QWidget* parent)
    : QDialog(parent)
    , host_(host)
    , tabs_(new CDialogTabCtrl(this))
    , columns_(new CCustomizeColumnsDlgPage(columnIds, this))
    , equivalent_(new CCustomize35mmEquivDlgPage(eflList, this))
    , settings_(new CSettingsDlgPage(settings, this))
    , export_(new CCustomizeExportDlgPage(exportTemplate, this))
{
    equivalent_->SetImagesFolder(host.imagesFolder);
    export_->SetImagesFolder(host.imagesFolder);
    setObjectName(ControlName(202));
    setWindowTitle(tr("Options"));
    setSizeGripEnabled(true);
    tabs_->setObjectName(ControlName(1006));
    tabs_->AddPage(0, tr("Customize Columns"), columns_);
    tabs_->AddPage(1, tr("Customize 35mm Equivalent"), equivalent_);
    tabs_->AddPage(2, tr("Settings"), settings_);
    tabs_->AddPage(3, tr("Customize Export"), export_);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs_, 1);
    layout->addWidget(MakeOkCancelButtons(this));

    // An out-of-range firstTab falls to the nearest page: -1 opens Customize Columns, 7 opens
    // Customize Export.
    tabs_->SetCurSel(std::clamp(firstTab, 0, 3));
    const QSize least = minimumSizeHint();
    // The dialog is at least 680 by 480 pixels. It grows to the layout's minimum size and, in
    // width, to its preferred size.
    resize(std::max({least.width(), sizeHint().width(), 680}), std::max({least.height(), 480}));
}

void COptionsPropertyDlg::accept()
{
    // The pages' Apply results are ignored; the dialog closes whatever they return.
    columns_->Apply();
    equivalent_->Apply();
    settings_->Apply();
    export_->Apply();
    QDialog::accept();
}

bool COptionsPropertyDlg::event(QEvent* event)
{
    if (event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowDeactivate)
        ShowHostWindow(host_, this);
    return QDialog::event(event);
}

} // namespace ZAVEzi
