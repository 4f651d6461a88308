#include "desktop/progressdialog.h"

#include <QCloseEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

#include "desktop/keyhold.h"
#include "desktop/messagedispatcher.h"

namespace ZAVEzi {

namespace {

//! The dialog window: every way of closing it (the Close button, Enter, Esc,
//! the window's own close) goes to one handler.
class ProgressWindow : public QDialog {
public:
    ProgressWindow(QWidget* parent, std::function<void()> onClose) : QDialog(parent), onClose_(std::move(onClose)) {}

    void reject() override { onClose_(); }
    void accept() override { onClose_(); }

protected:
    void closeEvent(QCloseEvent* event) override
    {
        event->ignore();
        onClose_();
    }

private:
    std::function<void()> onClose_;
};

} // namespace

CProgressDialog::CProgressDialog() : keyHold_(std::make_unique<CKeyHold>()) {}

CProgressDialog::~CProgressDialog()
{
    delete window_.data();
}

void CProgressDialog::Create(QWidget* ownerWindow, CMessageDispatcher* owner)
{
    owner_ = owner;
    if (window_)
        return;
    auto* window = new ProgressWindow(ownerWindow, [this] { Close(); });
    window->setObjectName("d204");
    window->setWindowTitle(QObject::tr("Processing ..."));
    window->setModal(false);

    status_ = new QLabel(window);
    status_->setObjectName("c1011");
    status_->setTextFormat(Qt::PlainText);
    status_->setWordWrap(true);
    // Read by its text, as the main window's status bar is.
    status_->setAccessibleDescription(QObject::tr("Status"));
    bar_ = new QProgressBar(window);
    bar_->setObjectName("c1010");
    bar_->setAccessibleName(QObject::tr("Progress"));
    log_ = new QPlainTextEdit(window);
    log_->setObjectName("c1077");
    log_->setReadOnly(true);
    // Lines hold whole paths and the reason a file failed: wrapped, so that
    // the reason shows without scrolling sideways.
    log_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    log_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    log_->setAccessibleName(QObject::tr("Log"));
    auto* buttons = new QDialogButtonBox(window);
    QPushButton* close = buttons->addButton(QObject::tr("Close"), QDialogButtonBox::RejectRole);
    close->setObjectName("c2");
    QObject::connect(buttons, &QDialogButtonBox::rejected, window, &QDialog::reject);

    auto* layout = new QVBoxLayout(window);
    layout->addWidget(status_);
    layout->addWidget(bar_);
    layout->addWidget(log_, 1);
    layout->addWidget(buttons);
    window->resize(window->sizeHint().expandedTo(QSize(640, 400)));
    window_ = window;
}

void CProgressDialog::Show()
{
    if (!window_)
        return;
    window_->setWindowTitle(QObject::tr("Processing ..."));
    // A new run: its keys are the user's answer to it. The Enter that started
    // it, still held, must not stop it by its auto-repeat.
    keyHold_->Start(window_.data());
    window_->showNormal();
    window_->raise();
    window_->activateWindow();
}

void CProgressDialog::ShowStopped()
{
    // The title is what a window list and a screen reader name first.
    if (window_)
        window_->setWindowTitle(QObject::tr("Processing stopped"));
}

void CProgressDialog::SetRange(int low, int high)
{
    if (!window_)
        return;
    // An empty range is Qt's busy bar, whose animation, once painted, goes on
    // waking the program many times a second as long as the window is open,
    // even after the range has changed back (the style stops it only when it
    // paints the bar with some progress). A run of no files shows an empty
    // bar instead.
    bar_->setRange(low, std::max(high, low + 1));
    bar_->setValue(low);
}

void CProgressDialog::StepIt()
{
    if (window_ && bar_->value() < bar_->maximum())
        bar_->setValue(bar_->value() + 1);
}

void CProgressDialog::Finish(bool wentThrough)
{
    if (!window_)
        return;
    if (wentThrough)
        bar_->setValue(bar_->maximum());
    keyHold_->Begin(window_.data());
}

void CProgressDialog::SetStatusText(const QString& text)
{
    if (window_)
        status_->setText(text);
}

void CProgressDialog::AppendLog(const QString& text)
{
    if (!window_)
        return;
    QString lines = text;
    lines.replace("\r\n", "\n");
    // A cursor of our own: the user's caret and selection stay where they are.
    QTextCursor end(log_->document());
    end.movePosition(QTextCursor::End);
    end.insertText(lines);
    log_->verticalScrollBar()->setValue(log_->verticalScrollBar()->maximum());
}

void CProgressDialog::AppendNewLine()
{
    AppendLog("\n");
}

QDialog* CProgressDialog::Window() const
{
    return window_.data();
}

void CProgressDialog::Close()
{
    if (!window_)
        return;
    // A nonzero answer: the owner stopped a run, and the window stays open
    // on the stopped run's last lines until it is closed again.
    if (owner_ && owner_->Send(DesktopMessage{WM_PROGRESS_CLOSED, 0, 0, nullptr, nullptr, nullptr}) != 0)
        return;
    if (QDialog* window = window_.data()) {
        window_.clear();
        keyHold_->Closed();
        window->hide();
        window->deleteLater();
    }
    status_ = nullptr;
    bar_ = nullptr;
    log_ = nullptr;
}

} // namespace ZAVEzi
