#pragma once

// What the editing dialogs need from the program that opens them: the desktop
// window and the file-manager extension differ in three small points.

#include <QPointer>
#include <QString>
#include <QWidget>

class QDialog;
class QDialogButtonBox;

namespace ZAVEzi {

//! The host of the Edit Properties dialog and its field dialogs, handed in by
//! the caller so that the same code serves both programs.
struct CEditDialogHost {
    //! Shown (not activated) whenever the dialog is activated or deactivated,
    //! so that it stays visible behind the dialog; none: nothing is shown.
    QPointer<QWidget> windowToShow;
    //! The title of the coordinate dialog's degrees-and-minutes form.
    QString decimalMinutesTitle = QStringLiteral("Gps Coordinates");
    //! The control id of the Edit Properties dialog's tab strip.
    int tabControlId = 1006;
    //! The folder of the images shown, where file dialogs open when they
    //! have no folder of their own yet; empty: none.
    QString imagesFolder;

    //! The desktop program: brings its main window forward (none is allowed).
    static CEditDialogHost Desktop(QWidget* mainWindow)
    {
        CEditDialogHost host;
        host.windowToShow = mainWindow;
        return host;
    }
    //! The file-manager extension: no main window of its own.
    static CEditDialogHost FileManager()
    {
        CEditDialogHost host;
        host.decimalMinutesTitle = QStringLiteral("GPS Coordinates");
        host.tabControlId = 242;
        return host;
    }
};

//! The object name that stands for a control id ("c1006").
inline QString ControlName(int id) { return QStringLiteral("c%1").arg(id); }

//! Shows the host's window (when it is hidden) without taking the
//! activation, so that it stays visible behind the dialog. Called when the
//! dialog is activated or deactivated.
void ShowHostWindow(const CEditDialogHost& host, const QWidget* dialog);

//! The "OK" (id 1, default) and "Cancel" (id 2) buttons of a dialog, wired
//! to its accept and reject.
QDialogButtonBox* MakeOkCancelButtons(QDialog* dialog);

} // namespace ZAVEzi
