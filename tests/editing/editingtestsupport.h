#pragma once

// Support for the editing tests: one application and one registry for the
// whole test program, and a way to act on a modal dialog while it runs.

#include "metadata/files/imimetadata.h"
#include "metadata/registry/imiserver.h"
#include "metadata/registry/tagsregistryserver.h"
#include "support/qtapplication.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <string_view>

namespace ZAVEzi::editingtests {

//! The application of the test program (one for all test programs' GUI tests).
inline QApplication& Application() { return testsupport::Application(); }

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
