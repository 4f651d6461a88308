#include "desktop/progressdialog.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include "desktop/messagedispatcher.h"
#include "support/qtapplication.h"

#include <cstdint>
#include <vector>

using namespace ZAVEzi;

namespace {

//! The main window's part: counts WM_PROGRESS_CLOSED and writes the run's
//! closing text into the still-open log, as a stopped run does.
class Owner : public CMessageDispatcher {
public:
    explicit Owner(CProgressDialog& dialog) : dialog_(dialog) {}
    int closed = 0;
    //! The answers to the next closes: 1 when a run was stopped.
    std::vector<std::int64_t> answers;

protected:
    std::int64_t HandleMessage(const DesktopMessage& message) override
    {
        if (message.id == WM_PROGRESS_CLOSED) {
            ++closed;
            EXPECT_TRUE(dialog_.HasWindow());
            dialog_.AppendLog("Stopped.\r\n");
            if (!answers.empty()) {
                const std::int64_t answer = answers.front();
                answers.erase(answers.begin());
                return answer;
            }
        }
        return 0;
    }

private:
    CProgressDialog& dialog_;
};

class AProgressDialog : public ::testing::Test {
protected:
    template <typename T> T* Control(const char* id) { return dialog.Window()->findChild<T*>(id); }

    QApplication& app = testsupport::Application();
    CProgressDialog dialog;
    Owner owner{dialog};
};

} // namespace

TEST_F(AProgressDialog, showsItsControlsUnderTheirIds)
{
    dialog.Create(nullptr, &owner);
    dialog.Show();
    QDialog* window = dialog.Window();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->windowTitle(), "Processing ...");
    EXPECT_FALSE(window->isModal());
    ASSERT_TRUE(Control<QLabel>("c1011"));
    EXPECT_EQ(Control<QLabel>("c1011")->textFormat(), Qt::PlainText);
    ASSERT_TRUE(Control<QProgressBar>("c1010"));
    ASSERT_TRUE(Control<QPlainTextEdit>("c1077"));
    EXPECT_TRUE(Control<QPlainTextEdit>("c1077")->isReadOnly());
    ASSERT_TRUE(Control<QPushButton>("c2"));
    EXPECT_EQ(Control<QPushButton>("c2")->text(), "Close");
    for (QWidget* control : {static_cast<QWidget*>(Control<QProgressBar>("c1010")),
             static_cast<QWidget*>(Control<QPlainTextEdit>("c1077"))})
        EXPECT_FALSE(control->accessibleName().isEmpty()) << control->objectName().toStdString();
}

TEST_F(AProgressDialog, givesAScreenReaderTheStatusLineAsShown)
{
    dialog.Create(nullptr, &owner);
    dialog.Show();
    QAccessibleInterface* status = QAccessible::queryAccessibleInterface(Control<QLabel>("c1011"));
    ASSERT_TRUE(status);
    for (const char* text : {"/p/a.jpg", "The run was stopped: 71 of the 600 selected files were processed."}) {
        dialog.SetStatusText(text);
        EXPECT_EQ(status->text(QAccessible::Name), text);
    }
    EXPECT_EQ(status->text(QAccessible::Description), "Status");
}

TEST_F(AProgressDialog, fillsItsBarOncePerFile)
{
    dialog.Create(nullptr, &owner);
    dialog.SetRange(0, 10);
    for (int i = 0; i < 12; ++i)
        dialog.StepIt();
    EXPECT_EQ(Control<QProgressBar>("c1010")->value(), 10);
    dialog.SetStatusText("<b>a.jpg</b>");
    EXPECT_EQ(Control<QLabel>("c1011")->text(), "<b>a.jpg</b>");
}

TEST_F(AProgressDialog, appendsAtTheEndWhereverTheUserClicked)
{
    dialog.Create(nullptr, &owner);
    dialog.AppendLog("first line\r\n");
    QPlainTextEdit* log = Control<QPlainTextEdit>("c1077");
    QTextCursor caret = log->textCursor();
    caret.setPosition(2);
    caret.setPosition(4, QTextCursor::KeepAnchor); // a click and a selection in the log
    log->setTextCursor(caret);
    dialog.AppendLog("second");
    dialog.AppendNewLine();
    EXPECT_EQ(log->toPlainText(), "first line\nsecond\n");
    EXPECT_EQ(log->textCursor().selectionStart(), 2);
}

TEST_F(AProgressDialog, closingTellsTheOwnerFirstAndANewRunStartsEmpty)
{
    dialog.Create(nullptr, &owner);
    dialog.AppendLog("run 1\n");
    dialog.Create(nullptr, &owner); // a second run while it is open
    dialog.AppendLog("run 2\n");
    EXPECT_EQ(Control<QPlainTextEdit>("c1077")->toPlainText(), "run 1\nrun 2\n");

    QPointer<QDialog> window = dialog.Window();
    QTest::mouseClick(Control<QPushButton>("c2"), Qt::LeftButton);
    EXPECT_EQ(owner.closed, 1);
    EXPECT_FALSE(dialog.HasWindow());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());

    dialog.Create(nullptr, &owner);
    EXPECT_EQ(Control<QPlainTextEdit>("c1077")->toPlainText(), "");
    dialog.Window()->reject(); // Esc
    EXPECT_EQ(owner.closed, 2);
    dialog.AppendLog("nowhere"); // no window: nothing happens
}

TEST_F(AProgressDialog, staysOpenOnARunItsCloseStoppedUntilClosedAgain)
{
    dialog.Create(nullptr, &owner);
    dialog.Show();
    dialog.SetRange(0, 600);
    for (int i = 0; i < 71; ++i)
        dialog.StepIt();
    owner.answers = {1}; // the owner stops a run in progress
    QTest::keyClick(dialog.Window(), Qt::Key_Escape);
    EXPECT_EQ(owner.closed, 1);
    ASSERT_TRUE(dialog.HasWindow());
    EXPECT_TRUE(dialog.Window()->isVisible());
    EXPECT_EQ(Control<QPlainTextEdit>("c1077")->toPlainText(), "Stopped.\n");
    EXPECT_EQ(Control<QProgressBar>("c1010")->value(), 71);

    QTest::mouseClick(Control<QPushButton>("c2"), Qt::LeftButton);
    EXPECT_EQ(owner.closed, 2);
    EXPECT_FALSE(dialog.HasWindow());
}

// The keys a user pressed while the last file of a run kept the window busy
// reach it only after the run's end: they do not close its result. A new
// run, or a moment after the end, and the keys work again.
TEST_F(AProgressDialog, dropsTheKeysOfTheRunThatArriveAfterItsEnd)
{
    dialog.Create(nullptr, &owner);
    dialog.Show();
    dialog.SetRange(0, 3);
    dialog.Finish(true);
    QPointer<QDialog> window = dialog.Window();
    QCoreApplication::postEvent(window, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
    QCoreApplication::postEvent(window, new QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier));
    QCoreApplication::processEvents();
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_EQ(owner.closed, 0);
    ASSERT_TRUE(dialog.HasWindow());

    // The next run takes its keys at once.
    dialog.Show();
    owner.answers = {1};
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_EQ(owner.closed, 1);
    ASSERT_TRUE(dialog.HasWindow());

    // After its end, a moment later, Esc closes it again.
    dialog.Finish(false);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            QTest::keyClick(window, Qt::Key_Escape);
            return !dialog.HasWindow();
        },
        10000));
    EXPECT_EQ(owner.closed, 2);
}
