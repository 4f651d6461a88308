#pragma once

// The window in which the desktop program shows a batch run: a status line, a
// bar that steps once per file and a log. It is not modal and stays open
// after a run until the user closes it; closing it stops a run in progress,
// and the window then stays on the stopped run until it is closed again.

#include <QPointer>
#include <QString>

#include <memory>

class QDialog;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QWidget;

namespace ZAVEzi {

class CKeyHold;
class CMessageDispatcher;

class CProgressDialog {
public:
    CProgressDialog();
    ~CProgressDialog();
    CProgressDialog(const CProgressDialog&) = delete;
    CProgressDialog& operator=(const CProgressDialog&) = delete;

    //! Makes the window (owned by ownerWindow) unless it exists; closing it
    //! sends WM_PROGRESS_CLOSED to owner first.
    void Create(QWidget* ownerWindow, CMessageDispatcher* owner);
    //! True while the window exists (from Create until the user closes it).
    bool HasWindow() const { return !window_.isNull(); }
    //! Shows the window and makes it active, titled "Processing ...".
    void Show();
    //! Titles the window as a stopped run's, until the next Show.
    void ShowStopped();
    //! The bar's range; each StepIt moves it by one. An empty range (a run
    //! of no files) shows an empty bar, never Qt's busy one.
    void SetRange(int low, int high);
    void StepIt();
    //! The bar's end state, for every way a run ends: full after a run that
    //! went through (files it skipped included), else where the run got to.
    //! Keys pressed during the run and handled only after its end (a file
    //! kept the window busy) do not close the window: the keys still queued
    //! when this is called are dropped, however late they come, and so are
    //! those the window system made before the result was up (once the
    //! event loop has gone round after this call), by its own time of the
    //! key, whenever the program gets to read them. Keys pressed after
    //! that, or after the next Show, work as usual. A key still held down
    //! from before does nothing, here or in the window behind once this one
    //! is closed, until it is released: its auto-repeat and its release are
    //! dropped.
    void Finish(bool wentThrough);
    //! The status line (plain text).
    void SetStatusText(const QString& text);
    //! Adds text at the end of the log, wherever the user put the caret, and
    //! scrolls to it. "\r\n" counts as one line break.
    void AppendLog(const QString& text);
    void AppendNewLine();
    //! The window; null when there is none.
    QDialog* Window() const;
    //! What the Close button, Enter and Esc do: tells the owner
    //! (WM_PROGRESS_CLOSED, handled before this returns), then removes the
    //! window; the next Create makes a new, empty one. When the owner
    //! answers nonzero (it stopped a run in progress) the window stays, so
    //! that the stopped run's end can be read, until it is closed again. A
    //! key still down when the window goes (the Enter that closed it, say)
    //! does nothing in the window behind until it is released and pressed
    //! again: its auto-repeat is dropped.
    void Close();

private:
    QPointer<QDialog> window_;
    QLabel* status_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QPlainTextEdit* log_ = nullptr;
    CMessageDispatcher* owner_ = nullptr;
    std::unique_ptr<CKeyHold> keyHold_;
};

} // namespace ZAVEzi
