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
#include <string_view>

namespace ZAVEzi::editingtests {

//! Made once and never destroyed: destroying it at exit runs Qt's post
//! routines after Qt's own statics have gone.
inline QApplication& Application()
{
    static int argc = 1;
    static char name[] = "test_editing";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        auto* made = new QApplication(argc, argv);
        std::setlocale(LC_NUMERIC, "C");
        return made;
    }();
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
