#include "desktop/progressdialog.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QDialog>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include "desktop/messagedispatcher.h"
#include "support/eventwait.h"
#include "tests/desktop/keyboardclock.h"
#include "support/keyboard.h"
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
// reach it only after the run's end: they do not close its result, however
// long they take to come. The keys typed once the result is up, and those of
// a new run, work at once.
TEST_F(AProgressDialog, dropsTheKeysQueuedBeforeARunsEndAndTakesTheNextOnes)
{
    dialog.Create(nullptr, &owner);
    dialog.Show();
    dialog.SetRange(0, 3);
    QPointer<QDialog> window = dialog.Window();
    const auto queueKey = [&window](Qt::Key key) {
        QCoreApplication::postEvent(window, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier));
        QCoreApplication::postEvent(window, new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier));
    };
    // Pressed while the last file was processed: queued, not yet handled.
    queueKey(Qt::Key_Escape);
    queueKey(Qt::Key_Return);
    dialog.Finish(true);
    // The event loop's next turn: a step that keeps it busy longer than any
    // delay a timed hold could guess (the chosen file's picture decoded,
    // say), and then the input the window system held meanwhile. The
    // result has not been on the screen yet, so these keys are the run's
    // too. Whatever the step takes, the test waits for the turn's end by
    // an event posted behind it, never for a time.
    bool turned = false;
    QMetaObject::invokeMethod(
        qApp,
        [&] {
            QTest::qSleep(300);
            QTest::keyClick(window, Qt::Key_Escape);
            QTest::keyClick(window, Qt::Key_Return);
            QMetaObject::invokeMethod(qApp, [&turned] { turned = true; }, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
    ASSERT_TRUE(QTest::qWaitFor([&turned] { return turned; }, testsupport::EventWaitMs));
    EXPECT_EQ(owner.closed, 0) << "a key of the run closed its result";
    ASSERT_TRUE(dialog.HasWindow());

    // The result is up: Esc typed now closes it.
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_EQ(owner.closed, 1);
    EXPECT_FALSE(dialog.HasWindow());

    // A new run takes its keys at once, even right after the end of the
    // one before (its Esc stops it: the window stays).
    dialog.Create(nullptr, &owner);
    dialog.Show();
    window = dialog.Window();
    dialog.Finish(true);
    dialog.Show();
    owner.answers = {1};
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_EQ(owner.closed, 2);
    ASSERT_TRUE(dialog.HasWindow());

    // Its result is up once the event loop has gone round: Enter closes it.
    dialog.Finish(false);
    testsupport::GoRound();
    QTest::keyClick(window, Qt::Key_Return);
    EXPECT_EQ(owner.closed, 3);
    EXPECT_FALSE(dialog.HasWindow());
}

// On a busy machine the window system may have made a key's events before
// the result was up while the program reads them only once the keys queued
// at the run's end have drained: the window system's own time of the key
// tells they were the run's, however late they come. Released before the
// result or held through it, the key does nothing to the result; pressed
// once the result is up, it closes it at once.
TEST_F(AProgressDialog, dropsTheKeysTheWindowSystemMadeBeforeTheResultWhenTheyAreReadLate)
{
    const KeyboardClock clock;
    for (const Qt::Key key : { Qt::Key_Return, Qt::Key_Escape })
        for (const bool releasedBefore : { true, false }) {
            SCOPED_TRACE(QKeySequence(key).toString().toStdString()
                + (releasedBefore ? " tapped before the result" : " held through the result"));
            dialog.Create(nullptr, &owner);
            dialog.Show();
            dialog.SetRange(0, 3);
            ASSERT_TRUE(testsupport::AwaitKeyboard(*dialog.Window()));
            const int closedBefore = owner.closed;
            // Pressed (and released) as the run wrote its end...
            const ulong down = testsupport::KeyboardTime();
            const ulong up = testsupport::KeyboardTime();
            dialog.Finish(true);
            // ...and read once the drain is over and the result is up.
            testsupport::GoRound();
            testsupport::KeyDownAt(key, down);
            if (releasedBefore) {
                testsupport::KeyUpAt(key, up);
            } else {
                testsupport::KeyRepeat(key);
                testsupport::KeyUp(key);
            }
            EXPECT_EQ(owner.closed, closedBefore) << "a key of the run closed its result";
            ASSERT_TRUE(dialog.HasWindow());

            testsupport::KeyDown(key);
            testsupport::KeyUp(key);
            EXPECT_EQ(owner.closed, closedBefore + 1);
            EXPECT_FALSE(dialog.HasWindow());
        }
}

// A key still held down when a run's result is shown was pressed for the
// run, however it went down: queued behind the run's end, or taken during
// the run (Enter and Esc stopped it, Space pressed Close down). Neither its
// auto-repeat nor its release does anything to the result. Released and
// pressed again, it works at once, repeats and all.
TEST_F(AProgressDialog, takesAKeyHeldThroughARunsEndOnlyOncePressedAgain)
{
    struct HeldKey {
        Qt::Key key;
        bool closesOnRelease; // as a push button does, Close on Space
    };
    for (const HeldKey held : {HeldKey{Qt::Key_Return, false}, HeldKey{Qt::Key_Escape, false},
             HeldKey{Qt::Key_Space, true}})
        for (const bool queued : {true, false}) {
            SCOPED_TRACE(QKeySequence(held.key).toString().toStdString() + (queued ? " queued" : " taken"));
            dialog.Create(nullptr, &owner);
            dialog.Show();
            dialog.SetRange(0, 3);
            ASSERT_TRUE(testsupport::AwaitKeyboard(*dialog.Window()));
            Control<QPushButton>("c2")->setFocus(); // tabbed to, where Space presses it
            if (queued) {
                // Pressed while the last file kept the window busy.
                QMetaObject::invokeMethod(
                    qApp, [key = held.key] { testsupport::KeyDown(key); }, Qt::QueuedConnection);
            } else {
                owner.answers = {1}; // a run in progress: stopped, the window stays
                testsupport::KeyDown(held.key);
                ASSERT_TRUE(dialog.HasWindow());
                owner.answers.clear();
            }
            const int closedInTheRun = owner.closed;
            dialog.Finish(!queued);
            testsupport::GoRound();

            for (int repeat = 0; repeat < 3; ++repeat) {
                testsupport::KeyRepeatUnmarked(held.key);
                testsupport::KeyRepeat(held.key);
            }
            testsupport::KeyUp(held.key);
            EXPECT_EQ(owner.closed, closedInTheRun) << "the held key closed the result";
            ASSERT_TRUE(dialog.HasWindow());

            testsupport::KeyDown(held.key);
            EXPECT_EQ(dialog.HasWindow(), held.closesOnRelease);
            testsupport::KeyRepeat(held.key);
            testsupport::KeyUp(held.key);
            EXPECT_EQ(owner.closed, closedInTheRun + 1);
            EXPECT_FALSE(dialog.HasWindow());
        }
}

// The Enter that pressed the editor's OK and started the run, held a moment
// too long, repeats on the run's window: it does not stop the run. Released
// and pressed again, it does at once.
TEST_F(AProgressDialog, takesNothingFromTheKeyThatStartedTheRunUntilPressedAgain)
{
    QWidget editor;
    ASSERT_TRUE(testsupport::ShowActive(editor));
    testsupport::KeyDown(Qt::Key_Return);
    editor.hide();

    dialog.Create(nullptr, &owner);
    dialog.Show();
    dialog.SetRange(0, 3);
    ASSERT_TRUE(testsupport::AwaitKeyboard(*dialog.Window()));
    owner.answers = {1, 1}; // a run in progress: a close stops it
    for (int repeat = 0; repeat < 3; ++repeat) {
        testsupport::KeyRepeat(Qt::Key_Return);
        testsupport::KeyRepeatUnmarked(Qt::Key_Return);
    }
    testsupport::KeyUp(Qt::Key_Return);
    EXPECT_EQ(owner.closed, 0) << "the key that started the run stopped it";

    testsupport::KeyDown(Qt::Key_Return);
    testsupport::KeyUp(Qt::Key_Return);
    EXPECT_EQ(owner.closed, 1);
    EXPECT_TRUE(dialog.HasWindow());
    owner.answers.clear();
}

namespace {

//! A window that notes the keys it is given.
class KeyLog : public QWidget {
public:
    KeyLog()
    {
        setFocusPolicy(Qt::StrongFocus);
        resize(200, 100);
    }
    std::vector<int> keys;

protected:
    void keyPressEvent(QKeyEvent* event) override { keys.push_back(event->key()); }
};

} // namespace

// Once the result is closed, the keyboard goes to the window behind it. A key
// held through the run's end does nothing there either, nor does the key
// whose press closed the result, as it goes on repeating: not until it is
// released and pressed again.
TEST_F(AProgressDialog, letsAKeyHeldThroughItsClosingReachNoWindowBehindUntilPressedAgain)
{
    KeyLog behind;
    ASSERT_TRUE(testsupport::ShowActive(behind));
    for (const bool heldThroughTheEnd : {true, false}) {
        SCOPED_TRACE(heldThroughTheEnd ? "held through the end, closed by a click" : "pressed on the result");
        dialog.Create(&behind, &owner);
        dialog.Show();
        dialog.SetRange(0, 3);
        ASSERT_TRUE(testsupport::AwaitKeyboard(*dialog.Window()));
        if (heldThroughTheEnd)
            QMetaObject::invokeMethod(
                qApp, [] { testsupport::KeyDown(Qt::Key_Return); }, Qt::QueuedConnection);
        dialog.Finish(true);
        testsupport::GoRound();
        if (heldThroughTheEnd) {
            testsupport::KeyRepeat(Qt::Key_Return);
            EXPECT_TRUE(dialog.HasWindow()) << "the held key closed the result";
            if (dialog.HasWindow())
                QTest::mouseClick(Control<QPushButton>("c2"), Qt::LeftButton);
        } else {
            testsupport::KeyDown(Qt::Key_Return);
        }
        ASSERT_FALSE(dialog.HasWindow());

        ASSERT_TRUE(testsupport::GiveKeyboard(behind));
        behind.keys.clear();
        for (int repeat = 0; repeat < 3; ++repeat) {
            testsupport::KeyRepeat(Qt::Key_Return);
            testsupport::KeyRepeatUnmarked(Qt::Key_Return);
        }
        testsupport::KeyUp(Qt::Key_Return);
        EXPECT_EQ(behind.keys, std::vector<int>{}) << "the held key reached the window behind";

        testsupport::KeyDown(Qt::Key_Return);
        EXPECT_EQ(behind.keys, std::vector<int>{Qt::Key_Return});
        testsupport::KeyUp(Qt::Key_Return);
    }
}
