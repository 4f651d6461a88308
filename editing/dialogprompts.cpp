#include "editing/dialogprompts.h"

#include <QFileDialog>
#include <QMessageBox>

namespace ZAVEzi {

namespace {

QString AskFile(QWidget* owner, const FileDialogRequest& request, QFileDialog::AcceptMode mode)
{
    QFileDialog dialog(owner);
    dialog.setAcceptMode(mode);
    dialog.setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    dialog.setNameFilter(request.filter);
    dialog.setDefaultSuffix(request.defaultSuffix);
    if (!request.proposedName.isEmpty())
        dialog.selectFile(request.proposedName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().first();
}

} // namespace

CDialogPrompts CDialogPrompts::Standard()
{
    CDialogPrompts prompts;
    prompts.openFile = [](QWidget* owner, const FileDialogRequest& request) {
        return AskFile(owner, request, QFileDialog::AcceptOpen);
    };
    prompts.saveFile = [](QWidget* owner, const FileDialogRequest& request) {
        return AskFile(owner, request, QFileDialog::AcceptSave);
    };
    prompts.warning = [](QWidget* owner, const QString& text) {
        QMessageBox box(QMessageBox::Warning, QString(), text, QMessageBox::Ok, owner);
        box.setTextFormat(Qt::PlainText);
        box.exec();
    };
    return prompts;
}

CDialogPrompts& DialogPrompts()
{
    static CDialogPrompts prompts = CDialogPrompts::Standard();
    return prompts;
}

} // namespace ZAVEzi
