#pragma once

// The file dialogs and message boxes the option pages open, behind small
// replaceable functions so that tests can answer them.

#include <QString>

#include <functional>

class QWidget;

namespace ZAVEzi {

//! What a file dialog shows: a filter ("XML Files (*.xml);;All Files (*.*)"),
//! the extension added to a name typed without one, a proposed name, and the
//! folder it opens in.
struct FileDialogRequest {
    QString filter;
    QString defaultSuffix;
    QString proposedName;
    //! Where the dialog opens; empty: the home folder.
    QString folder;
};

//! The file dialogs that each keep the folder last chosen in them.
enum class FileDialogKind {
    Import,   //!< the main window's imports
    Export,   //!< the main window's single-file exports
    Template, //!< the export template's files
    EflList,  //!< the 35 mm equivalent list's files
};

//! The prompts in use. An empty answer of a file dialog means Cancel.
struct CDialogPrompts {
    //! An existing file to read.
    std::function<QString(QWidget* owner, const FileDialogRequest& request)> openFile;
    //! A file to write; an existing one only after the user confirmed.
    std::function<QString(QWidget* owner, const FileDialogRequest& request)> saveFile;
    //! A warning with the system's default caption; the text is plain text.
    std::function<void(QWidget* owner, const QString& text)> warning;

    //! The program's: Qt's file dialogs and message boxes.
    static CDialogPrompts Standard();
};

//! The prompts the pages use: the standard ones unless a test set others.
CDialogPrompts& DialogPrompts();

//! The folder a file dialog of that kind opens in: the folder last chosen in
//! it (kept in the settings store) while that exists, else imagesFolder (the
//! folder of the images shown) when it exists, else the home folder; never
//! the process's working folder, which the user did not choose.
QString FileDialogFolder(FileDialogKind kind, const QString& imagesFolder);

//! Asks through the prompts in use for a file to read (save: to write),
//! opening in FileDialogFolder; the folder of the answer is kept as the last
//! one of its kind. Empty on Cancel.
QString ChooseFile(QWidget* owner, FileDialogRequest request, FileDialogKind kind, const QString& imagesFolder,
                   bool save);

} // namespace ZAVEzi
