/*
 * Tests the tab control that pairs a tab bar with a container of pages. Pages are added with an
 * index and a label, nothing is current until a tab is selected, and a selection shows one page
 * fitted to the container's contents rect and hides the others. The container signals
 * currentChanging, whose handler may cancel, and currentChanged only when the page really changes.
 * Each test builds a window holding the control and three pages, each with one named edit box.
 */
#include "editing/dialogtabctrl.h"
#include "editing/dlgcontainerctrl.h"
#include "editingtestsupport.h"

#include <QLineEdit>
#include <QTabBar>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace ZAVEzi;

namespace {

// A page with one edit box, named after the page.
QWidget* makePage(const QString& name)
{
    auto* page = new QWidget;
    auto* edit = new QLineEdit(page);
    edit->setObjectName(name);
    (new QVBoxLayout(page))->addWidget(edit);
    return page;
}

class ADialogTabCtrl : public ::testing::Test {
protected:
    void SetUp() override
    {
        tabs = new CDialogTabCtrl(&window);
        (new QVBoxLayout(&window))->addWidget(tabs);
        for (const char* name : {"first", "second", "third"})
            pages.push_back(makePage(QString::fromLatin1(name)));
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(tabs->AddPage(i, QStringLiteral("Tab %1").arg(i), pages[static_cast<std::size_t>(i)]));
    }

    // Members are built in declaration order, so the application exists before the window or any
    // other widget is made.
    bool started = (editingtests::Application(), true);
    QWidget window;
    CDialogTabCtrl* tabs = nullptr;
    std::vector<QWidget*> pages;
};

} // namespace

TEST_F(ADialogTabCtrl, showsNoPageUntilATabIsSelected)
{
    EXPECT_EQ(tabs->GetContainer()->GetCurrentIndex(), -1);
    EXPECT_EQ(tabs->GetContainer()->GetPageCount(), 3);
    EXPECT_EQ(tabs->GetItemText(2), "Tab 2");
    EXPECT_EQ(tabs->GetContainer()->GetPage(3), nullptr);
    EXPECT_EQ(tabs->GetContainer()->GetPage(-1), nullptr);
}

TEST_F(ADialogTabCtrl, selectingATabShowsItsPageAndHidesTheOther)
{
    window.show();
    // SetCurSel returns the previous selection, -1 when there was none; an index past the last
    // page also returns -1 and leaves page 2 shown.
    EXPECT_EQ(tabs->SetCurSel(0), -1);
    EXPECT_TRUE(pages[0]->isVisible());
    EXPECT_EQ(tabs->SetCurSel(2), 0);
    EXPECT_FALSE(pages[0]->isVisible());
    EXPECT_TRUE(pages[2]->isVisible());
    EXPECT_EQ(pages[2]->geometry(), tabs->GetContainer()->contentsRect());
    EXPECT_EQ(tabs->SetCurSel(7), -1);
    EXPECT_TRUE(pages[2]->isVisible());
}

TEST_F(ADialogTabCtrl, aClickOnATabSwitchesThePage)
{
    window.show();
    tabs->SetCurSel(0);
    // Changing the bar's index directly, as a click would, drives the container too.
    tabs->GetTabBar()->setCurrentIndex(1);
    EXPECT_EQ(tabs->GetContainer()->GetCurrentIndex(), 1);
    EXPECT_TRUE(pages[1]->isVisible());
}

TEST_F(ADialogTabCtrl, selectingTheCurrentPageAgainNotifiesNothing)
{
    tabs->SetCurSel(1);
    int changes = 0;
    QObject::connect(tabs->GetContainer(), &CDlgContainerCtrl::currentChanged, [&] { ++changes; });
    // Reselecting page 1 succeeds without a signal, switching to 2 signals once, and index 3
    // fails.
    EXPECT_TRUE(tabs->GetContainer()->SetActivePage(1));
    EXPECT_EQ(changes, 0);
    EXPECT_TRUE(tabs->GetContainer()->SetActivePage(2));
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(tabs->GetContainer()->SetActivePage(3));
}

TEST_F(ADialogTabCtrl, aVetoedChangeKeepsPageAndTab)
{
    tabs->SetCurSel(0);
    QObject::connect(tabs->GetContainer(), &CDlgContainerCtrl::currentChanging,
                     [](int, bool* cancel) { *cancel = true; });
    tabs->GetTabBar()->setCurrentIndex(2);
    EXPECT_EQ(tabs->GetContainer()->GetCurrentIndex(), 0);
    EXPECT_EQ(tabs->GetCurSel(), 0);
}

TEST_F(ADialogTabCtrl, theFirstSelectionFocusesThePagesFirstControl)
{
    window.show();
    tabs->SetCurSel(0);
    EXPECT_EQ(window.focusWidget(), pages[0]->findChild<QLineEdit*>("first"));
    // Focus inside the pages follows the switch ...
    tabs->SetCurSel(1);
    EXPECT_EQ(window.focusWidget(), pages[1]->findChild<QLineEdit*>("second"));
    // ... focus outside them stays where it is.
    tabs->GetTabBar()->setFocus();
    tabs->SetCurSel(2);
    EXPECT_EQ(window.focusWidget(), tabs->GetTabBar());
}

TEST_F(ADialogTabCtrl, resizingFitsTheCurrentPageAndLaterTheHiddenOnes)
{
    window.show();
    tabs->SetCurSel(0);
    // Processing events lets the resize reach the layout before geometry is compared; page 1,
    // hidden during the resize, is fitted when it is shown.
    window.resize(window.size() + QSize(120, 80));
    QApplication::processEvents();
    EXPECT_EQ(pages[0]->geometry(), tabs->GetContainer()->contentsRect());
    tabs->SetCurSel(1);
    EXPECT_EQ(pages[1]->geometry(), tabs->GetContainer()->contentsRect());
}
