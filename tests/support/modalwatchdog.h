#pragma once

// A watchdog for GUI tests: a modal dialog (or popup menu) that stays open
// longer than the limit fails the running test, naming the dialog, and is
// closed, so that a test meeting a regression ends within seconds instead
// of waiting in the dialog's event loop until ctest's limit. The limit is
// 10 s, or TAGSMITH_MODAL_WATCHDOG_MS milliseconds when set (the watchdog's
// own test shortens it). Only time in which the dialog waits counts: it must
// also have stayed open through as many of the watchdog's turns as the limit
// holds, and a turn comes at most once an interval and only while the event
// loop runs, so time in which a busy machine or the dialog's own work holds
// the loop does not count.

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace testsupport {

namespace detail {

inline int ModalLimitMs()
{
    if (const char* text = std::getenv("TAGSMITH_MODAL_WATCHDOG_MS"); text && *text)
        if (const int limit = std::atoi(text); limit > 0)
            return limit;
    return 10000;
}

class ModalWatchdog : public QObject {
public:
    static constexpr const char* Name = "tagsmithModalWatchdog";

    explicit ModalWatchdog(QObject* parent) : QObject(parent), limitMs_(ModalLimitMs())
    {
        setObjectName(Name);
        timer_.setInterval(limitMs_ < 1000 ? limitMs_ / 4 + 1 : 250);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] { check(); });
        timer_.start();
    }

private:
    void check()
    {
        QWidget* open = QApplication::activeModalWidget();
        if (!open)
            open = QApplication::activePopupWidget();
        if (open != watched_) {
            watched_ = open;
            since_.start();
            turns_ = 0;
            return;
        }
        ++turns_;
        if (!open || since_.elapsed() < limitMs_ || turns_ * timer_.interval() < limitMs_)
            return;
        const std::string name = open->metaObject()->className() + std::string(" \"")
            + open->windowTitle().toStdString() + "\" (" + open->objectName().toStdString() + ")";
        ADD_FAILURE() << "a modal dialog did not close within " << limitMs_ << " ms: " << name
                      << "; the watchdog closed it";
        if (auto* dialog = qobject_cast<QDialog*>(open))
            dialog->reject();
        else
            open->close();
        watched_ = nullptr;
    }

    int limitMs_;
    QTimer timer_;
    QPointer<QWidget> watched_;
    QElapsedTimer since_;
    //! The watchdog's turns since the dialog opened.
    int turns_ = 0;
};

} // namespace detail

//! Starts the watchdog once for the application (every GUI test program's
//! QApplication comes through here or through Application()).
inline void WatchModalDialogs(QApplication& app)
{
    // Found by name: the class has no meta-object of its own to cast to.
    if (!app.findChild<QObject*>(detail::ModalWatchdog::Name, Qt::FindDirectChildrenOnly))
        new detail::ModalWatchdog(&app);
}

} // namespace testsupport
