#pragma once

// Support for the editing tests: one application and one registry for the
// whole test program, and a way to act on a modal dialog while it runs.

#include "metadata/files/imimetadata.h"
#include "metadata/registry/imiserver.h"
#include "metadata/registry/tagsregistryserver.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <clocale>
#include <functional>
#include <memory>
#include <string_view>

namespace ZAVEzi::editingtests {

//! The application of the test program, made on first use. The test
//! environment (testenvironment.cpp) destroys it after the last test: left to
//! the static destructors, its post routines would run after Qt's own statics
//! have gone; never destroyed, the sanitizer reports what it holds.
inline std::unique_ptr<QApplication>& ApplicationHolder()
{
    static std::unique_ptr<QApplication> app;
    return app;
}

inline QApplication& Application()
{
    static int argc = 1;
    static char name[] = "test_editing";
    static char* argv[] = {name, nullptr};
    std::unique_ptr<QApplication>& app = ApplicationHolder();
    if (!app) {
        app = std::make_unique<QApplication>(argc, argv);
        std::setlocale(LC_NUMERIC, "C");
    }
    return *app;
}

//! The application and the built-in registry.
inline void Setup()
{
    Application();
    static CImiServer server;
}

inline TagId Tag(std::string_view path) { return CTagsRegistryServer::GetInstance()->FindTagId(path); }

//! Runs act on the modal dialog that opens next (from inside its event loop).
inline void OnNextModal(std::function<void(QWidget*)> act)
{
    QTimer::singleShot(0, [act = std::move(act)] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) {
            OnNextModal(act);
            return;
        }
        act(modal);
    });
}

//! A control of a widget by its id ("c<id>").
template <class T>
T* Control(const QWidget* parent, int id)
{
    return parent->findChild<T*>(QStringLiteral("c%1").arg(id));
}

} // namespace ZAVEzi::editingtests
