#pragma once

// The main window as the GUI tests open it.

#include "desktop/mainframe.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

//! A shown, active main window, 1000 by 700, after its first folder read
//! (the stored folder, else the tree's first folder) has ended.
inline std::unique_ptr<ZAVEzi::CMainFrame> OpenMainWindow()
{
    auto frame = std::make_unique<ZAVEzi::CMainFrame>();
    frame->resize(1000, 700);
    frame->show();
    QApplication::setActiveWindow(frame.get());
    EXPECT_TRUE(QTest::qWaitForWindowActive(frame.get()));
    QCoreApplication::processEvents();
    for (int wait = 0; wait < 200 && frame->IsReadingFolder(); ++wait)
        QTest::qWait(10);
    QCoreApplication::processEvents();
    return frame;
}
