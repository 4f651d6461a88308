#pragma once

// The main window as the GUI tests open it.

#include "desktop/mainframe.h"
#include "desktop/propertydockview.h"
#include "metadata/registry/tagsregistryserver.h"
#include "support/eventwait.h"

#include <QApplication>
#include <QTabBar>
#include <QTest>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <gtest/gtest.h>

#include <memory>

//! Waits until the window's folder read has ended; false when it did not.
inline bool WaitForFolderRead(ZAVEzi::CMainFrame& frame)
{
    return QTest::qWaitFor([&frame] { return !frame.IsReadingFolder(); }, testsupport::EventWaitMs);
}

//! Waits until the window's batch run has ended; false when it did not.
inline bool WaitForRunEnd(ZAVEzi::CMainFrame& frame)
{
    return QTest::qWaitFor([&frame] { return !frame.BatchRun().IsRunning(); }, testsupport::EventWaitMs);
}

//! A shown, active main window, 1000 by 700, after its first folder read
//! (the stored folder, else the tree's first folder) has ended.
inline std::unique_ptr<ZAVEzi::CMainFrame> OpenMainWindow()
{
    auto frame = std::make_unique<ZAVEzi::CMainFrame>();
    frame->resize(1000, 700);
    frame->show();
    QApplication::setActiveWindow(frame.get());
    EXPECT_TRUE(QTest::qWaitForWindowActive(frame.get(), testsupport::EventWaitMs));
    QCoreApplication::processEvents();
    EXPECT_TRUE(WaitForFolderRead(*frame)) << "the folder read did not end";
    QCoreApplication::processEvents();
    return frame;
}

//! Shows the Properties tab titled tab and gives the keyboard's focus to
//! the row of the tag at tagPath there, as the user's arrow keys would;
//! returns the row, or null (the test fails) when the tab or row is missing.
inline QTreeWidgetItem* FocusPropertyRow(ZAVEzi::CMainFrame& frame, const QString& tab, const char* tagPath)
{
    using namespace ZAVEzi;
    CPropertyListDialog* properties = frame.PropertyView()->GetDialog();
    QTabBar* tabs = properties->GetTabStrip();
    int index = -1;
    for (int i = 0; i < tabs->count() && index < 0; ++i)
        if (tabs->tabText(i) == tab)
            index = i;
    EXPECT_TRUE(properties->SelectTab(index)) << tab.toStdString();
    QTreeWidget* rows = properties->GetPropertyList();
    const TagId id = CTagsRegistryServer::GetInstance()->FindTagId(tagPath);
    QTreeWidgetItem* found = nullptr;
    for (QTreeWidgetItemIterator it(rows); *it && !found; ++it)
        if (!IsCategoryRow(**it) && PropertyRowData(**it) == id)
            found = *it;
    EXPECT_TRUE(found) << tagPath;
    if (!found)
        return nullptr;
    rows->setFocus();
    rows->setCurrentItem(found);
    return found;
}
