#pragma once

// What the extension asks of the user and the desktop: messages, the choice
// of an import file, the help viewer and the Edit Properties dialog. One
// object does it for the whole library; tests put their own in its place.

#include <optional>
#include <string>

class QWidget;

namespace ZAVEzi {

class CImiMetadata;

//! A message for the user. When its text names only the first of many
//! failed files, details holds them all (the box's scrollable details).
struct CShellMessage {
    std::string text;
    std::string details;
    bool error = false; //!< the error icon, not the information icon
};

//! The kinds of files the import commands read.
enum class ShellImportKind { Xml, Csv, Excel };

class CShellUi {
public:
    virtual ~CShellUi() = default;

    //! A message box owned by owner (none: a window of its own), caption
    //! empty for the default one; its details behind "Show Details...". An
    //! error goes to standard error as well (text and details).
    virtual void ShowMessage(QWidget* owner, const std::string& caption, const CShellMessage& message);
    //! The open-file dialog for an import source, opening where the window's
    //! import dialog last chose a file, else in imagesFolder (the folder of
    //! the selected files); none on Cancel.
    virtual std::optional<std::string> ChooseImportFile(QWidget* owner, ShellImportKind kind,
                                                        const std::string& imagesFolder);
    //! Asks the desktop to show a local file; false when nothing opened it.
    virtual bool OpenLocalFile(const std::string& path);
    //! Runs the Edit Properties dialog on block; true for OK.
    virtual bool EditMetadata(QWidget* owner, CImiMetadata& block);

    //! The object in use: the dialogs unless a test installed its own.
    static CShellUi& Current();
};

//! Installs another CShellUi for its lifetime (tests).
class CShellUiOverride {
public:
    explicit CShellUiOverride(CShellUi& ui);
    ~CShellUiOverride();
    CShellUiOverride(const CShellUiOverride&) = delete;
    CShellUiOverride& operator=(const CShellUiOverride&) = delete;

private:
    CShellUi* previous_;
};

} // namespace ZAVEzi
