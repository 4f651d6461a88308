/*
 * Builds a dialog's OK and Cancel buttons, named by control ids 1 and 2, with OK as the default
 * button reached by Enter.
 */
#include "editing/editdialoghost.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>

namespace ZAVEzi {

QDialogButtonBox* MakeOkCancelButtons(QDialog* dialog)
{
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
    ok->setObjectName(ControlName(1));
    ok->setText(QDialog::tr("OK"));
    ok->setDefault(true);
    QPushButton* cancel = buttons->button(QDialogButtonBox::Cancel);
    cancel->setObjectName(ControlName(2));
    cancel->setText(QDialog::tr("Cancel"));
    // Connected to the virtual accept, so a dialog's own accept (such as its input checks) runs
    // and can keep it open.
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}

} // namespace ZAVEzi
