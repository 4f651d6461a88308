/*
 * Shows the extension's messages and dialogs through Qt and the desktop, and keeps one replaceable
 * CShellUi. Current returns whatever pointer installed() holds; that pointer starts at a static
 * default object, and each CShellUiOverride swaps it in and puts back the one it replaced, so
 * overrides must end in reverse order.
 */
#include "shellext/shellui.h"

#include "editing/dialogprompts.h"
#include "editing/editmetadatapropertydlg.h"

#include <QApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QUrl>

#include <cstdio>

namespace ZAVEzi {

namespace {

// The default object is built on first use, and the returned reference lets an override reassign
// the pointer.
CShellUi*& installed()
{
    static CShellUi dialogs;
    static CShellUi* current = &dialogs;
    return current;
}

// Converts using the string's size, so the whole string is taken as UTF-8, embedded null bytes
// included.
QString qText(const std::string& text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

struct ImportDialogTexts {
    const char* extension;
    const char* filter;
};

// Excel, and any value outside the enum, falls through to the .xls texts.
ImportDialogTexts importDialogTexts(ShellImportKind kind)
{
    switch (kind) {
    case ShellImportKind::Xml:
        return {"xml", "XML Files (*.xml);;All Files (*.*)"};
    case ShellImportKind::Csv:
        return {"txt", "Text Files (*.txt);;All Files (*.*)"};
    case ShellImportKind::Excel:
        break;
    }
    return {"xls", "Microsoft Office Excel (*.xls);;All Files (*.*)"};
}

} // namespace

void CShellUi::ShowMessage(QWidget* owner, const std::string& caption, const CShellMessage& message)
{
    // Standard error too: a script or a terminal learns what failed.
    if (message.error)
        std::fprintf(stderr, "%s\n%s", message.text.c_str(), message.details.c_str());
    // An empty caption falls back to the application's display name.
    QMessageBox box(message.error ? QMessageBox::Critical : QMessageBox::Information,
        caption.empty() ? QApplication::applicationDisplayName() : qText(caption), qText(message.text), QMessageBox::Ok,
        owner);
    // Plain text, so markup characters in a file name show as they are.
    box.setTextFormat(Qt::PlainText);
    if (!message.details.empty())
        box.setDetailedText(qText(message.details));
    box.exec();
}

std::optional<std::string> CShellUi::ChooseImportFile(QWidget* owner, ShellImportKind kind,
                                                      const std::string& imagesFolder)
{
    const ImportDialogTexts texts = importDialogTexts(kind);
    const FileDialogRequest request {QString::fromLatin1(texts.filter), QString::fromLatin1(texts.extension), {}, {}};
    // An empty result is taken as Cancel.
    const QString chosen = ChooseFile(owner, request, FileDialogKind::Import, qText(imagesFolder), false);
    if (chosen.isEmpty())
        return std::nullopt;
    return chosen.toStdString();
}

bool CShellUi::OpenLocalFile(const std::string& path)
{
    return QDesktopServices::openUrl(QUrl::fromLocalFile(qText(path)));
}

bool CShellUi::EditMetadata(QWidget* owner, CImiMetadata& block)
{
    CEditMetadataPropertyDlg dialog(&block, CEditDialogHost::FileManager(), owner);
    return dialog.DoModal() == QDialog::Accepted;
}

CShellUi& CShellUi::Current() { return *installed(); }

// std::exchange installs ui and keeps the old pointer for the destructor to restore.
CShellUiOverride::CShellUiOverride(CShellUi& ui) : previous_(std::exchange(installed(), &ui)) {}

CShellUiOverride::~CShellUiOverride() { installed() = previous_; }

} // namespace ZAVEzi
