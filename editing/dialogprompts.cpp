/*
 * Supplies the program's file dialogs and warning box, and remembers the last folder for each kind
 * of file dialog. Standard wraps Qt's dialogs in three replaceable functions, and DialogPrompts
 * keeps one shared set of them, built on first use. ChooseFile gets the opening folder from
 * FileDialogFolder and asks through that shared set. On any non-empty answer it writes the
 * answer's folder to the settings store, under the value named for the kind, so the next dialog of
 * that kind opens there.
 */
#include "editing/dialogprompts.h"

#include "platform/registry/imiregistrykey.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

namespace ZAVEzi {

namespace {

// The settings store's value that keeps a dialog's last folder.
const char* folderValueName(FileDialogKind kind)
{
    // Each kind has a value of its own, so imports, exports, templates and lists each remember a
    // separate folder.
    switch (kind) {
    case FileDialogKind::Import: return "ImportFolder";
    case FileDialogKind::Export: return "ExportFolder";
    case FileDialogKind::Template: return "TemplateFolder";
    case FileDialogKind::EflList: return "EflListFolder";
    }
    // Reached only for a value outside the listed kinds, which then shares the import folder.
    return "ImportFolder";
}

// An empty path counts as no folder before the file system is asked.
bool isFolder(const QString& path) { return !path.isEmpty() && QFileInfo(path).isDir(); }

QString AskFile(QWidget* owner, const FileDialogRequest& request, QFileDialog::AcceptMode mode)
{
    QFileDialog dialog(owner);
    dialog.setAcceptMode(mode);
    // Opening needs a file that exists; saving takes any name, including a new one.
    dialog.setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    dialog.setNameFilter(request.filter);
    dialog.setDefaultSuffix(request.defaultSuffix);
    dialog.setDirectory(request.folder.isEmpty() ? QDir::homePath() : request.folder);
    if (!request.proposedName.isEmpty())
        dialog.selectFile(request.proposedName);
    // Cancel, or an accepted dialog with nothing selected, gives the empty string that callers
    // read as Cancel.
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
    // Built on the first call and the same object afterwards, so members assigned to it replace
    // the prompts for every later caller.
    static CDialogPrompts prompts = CDialogPrompts::Standard();
    return prompts;
}

QString FileDialogFolder(FileDialogKind kind, const QString& imagesFolder)
{
    // Each step may fail (no key, no value, relative path, folder gone), and any failure falls
    // through to the images folder and then home.
    if (const auto key = CImiRegistryKey::Open(ImiRegistryRoot::CurrentUser, TagsmithKeyPath))
        if (const auto last = key->QueryString(folderValueName(kind)))
            if (const QString folder = QString::fromStdString(*last); QDir::isAbsolutePath(folder) && isFolder(folder))
                return folder;
    if (QDir::isAbsolutePath(imagesFolder) && isFolder(imagesFolder))
        return imagesFolder;
    return QDir::homePath();
}

QString ChooseFile(QWidget* owner, FileDialogRequest request, FileDialogKind kind, const QString& imagesFolder,
                   bool save)
{
    // Replaces any folder the caller set, since the request is a copy.
    request.folder = FileDialogFolder(kind, imagesFolder);
    const QString chosen = save ? DialogPrompts().saveFile(owner, request) : DialogPrompts().openFile(owner, request);
    if (chosen.isEmpty())
        return chosen;
    // For "/home/u/pics/a.xml" the folder kept is "/home/u/pics".
    const QString folder = QFileInfo(chosen).absolutePath();
    // Create, not Open, because the key may not exist yet; if it cannot be made the folder is
    // simply not kept and the file is still returned.
    if (auto key = CImiRegistryKey::Create(ImiRegistryRoot::CurrentUser, TagsmithKeyPath))
        key->SetString(folderValueName(kind), folder.toStdString());
    return chosen;
}

} // namespace ZAVEzi
