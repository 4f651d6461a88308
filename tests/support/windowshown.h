#pragma once

// Runs a test's code when a window of a given object name is first shown
// (a dialog that the code under test makes and shows itself), for as long
// as the watch lives.

#include <QApplication>
#include <QEvent>
#include <QWidget>

#include <functional>
#include <set>
#include <string>

namespace testsupport {

class OnWindowShown : public QObject {
public:
    OnWindowShown(std::string name, std::function<void(QWidget&)> shown)
        : name_(std::move(name))
        , shown_(std::move(shown))
    {
        qApp->installEventFilter(this);
    }
    ~OnWindowShown() override { qApp->removeEventFilter(this); }

    // The receiver is asked first: an event that a worker thread posts to
    // one of the window's helper objects is read only by its receiver, under
    // the lock that orders it (the thread sanitizer cannot see the ordering
    // that Qt's own event queue gives).
    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (object->isWidgetType() && event->type() == QEvent::Show && object->objectName().toStdString() == name_
            && seen_.insert(object).second)
            shown_(*static_cast<QWidget*>(object));
        return false;
    }

private:
    std::string name_;
    std::function<void(QWidget&)> shown_;
    std::set<QObject*> seen_;
};

} // namespace testsupport
