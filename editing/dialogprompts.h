#pragma once

// The file dialogs and message boxes the option pages open, behind small
// replaceable functions so that tests can answer them.

#include <QString>

#include <functional>

class QWidget;

namespace ZAVEzi {

//! What a file dialog shows: a filter ("XML Files (*.xml);;All Files (*.*)"),
//! the extension added to a name typed without one, and a proposed name.
struct FileDialogRequest {
    QString filter;
    QString defaultSuffix;
    QString proposedName;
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

} // namespace ZAVEzi
