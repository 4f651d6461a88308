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

    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (event->type() == QEvent::Show && object->isWidgetType() && object->objectName().toStdString() == name_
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
