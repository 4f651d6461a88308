/*
 * Tests the date and time dialog, which either sets an absolute date and time or holds a shift
 * added to or subtracted from a value's current time, in days plus hh:mm:ss. Values go in through
 * SetValue, which checks the matching radio button and fills the boxes, and come out through
 * GetValue once accept has validated the days box and HasResult is true. A refused entry keeps the
 * dialog open with the bad text selected. The tests drive the controls by id, through the arrow
 * buttons and by key presses on the shown dialog.
 */
#include "editing/editdatetimedlg.h"
#include "editingtestsupport.h"
#include "support/keyboard.h"
#include "metadata/values/imivardatetime.h"

#include <QDateEdit>
#include <QLineEdit>
#include <QRadioButton>
#include <QTimeEdit>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace ZAVEzi;
using editingtests::Control;

namespace {

class ADateTimeDlg : public ::testing::Test {
protected:
    // Runs the shared editing setup before any dialog is built.
    void SetUp() override { editingtests::Setup(); }
};

// Builds a value in shift mode; the sign is a char such as '+' or '-', and one test passes
// ImiDateTimeAdd.
CImiVarRef Shift(int sign, const ImiTimeSpan& span)
{
    auto value = CImiAutoRef<CImiVarExifDateTime>::Make();
    value->SetShift(sign, span);
    return value;
}

const CImiVarExifDateTime& AsDateTime(const CImiVarRef& value)
{
    // The static cast assumes the value is a CImiVarExifDateTime, which holds for every value
    // these tests pass.
    return *static_cast<const CImiVarExifDateTime*>(value.Get());
}

} // namespace

TEST_F(ADateTimeDlg, opensWithoutAValueAtDayZero)
{
    CEditDateTimeDlg dialog;
    EXPECT_EQ(dialog.windowTitle(), "Edit Date and Time");
    EXPECT_TRUE(Control<QRadioButton>(&dialog, 1029)->isChecked());
    // With no value the date shows day zero, 30 Dec 1899, at midnight, and the days box of the add
    // choice is disabled.
    EXPECT_EQ(Control<QDateEdit>(&dialog, 1032)->date(), QDate(1899, 12, 30));
    EXPECT_EQ(Control<QTimeEdit>(&dialog, 1033)->time(), QTime(0, 0, 0));
    EXPECT_FALSE(Control<QLineEdit>(&dialog, 1034)->isEnabled());
    EXPECT_EQ(Control<QRadioButton>(&dialog, 1030)->text(), "Add to current Time (days / hh:mm:ss)");
    EXPECT_EQ(Control<QRadioButton>(&dialog, 1031)->text(), "Subtract from current Time (days / hh:mm:ss)");
}

TEST_F(ADateTimeDlg, aShiftOfOneDayAndTwoHoursRoundTrips)
{
    CEditDateTimeDlg dialog;
    // One day and two hours: days box 1034 gets 1 and the add time box 1038 gets 02:00:00.
    dialog.SetValue(Shift('+', ImiTimeSpan(1, 2, 0, 0)));
    EXPECT_TRUE(Control<QRadioButton>(&dialog, 1030)->isChecked());
    EXPECT_EQ(Control<QLineEdit>(&dialog, 1034)->text(), "1");
    EXPECT_EQ(Control<QTimeEdit>(&dialog, 1038)->time(), QTime(2, 0, 0));
    EXPECT_TRUE(Control<QLineEdit>(&dialog, 1034)->isEnabled());
    dialog.accept();
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    ASSERT_TRUE(dialog.HasResult());
    const CImiVarRef value = dialog.GetValue();
    EXPECT_EQ(AsDateTime(value).GetMode(), '+');
    EXPECT_EQ(AsDateTime(value).GetShift(), ImiTimeSpan(1, 2, 0, 0));
}

TEST_F(ADateTimeDlg, aShiftMovesAFileDateAcrossTheYearEnd)
{
    CEditDateTimeDlg dialog;
    Control<QRadioButton>(&dialog, 1030)->click();
    Control<QLineEdit>(&dialog, 1034)->setText("1");
    Control<QTimeEdit>(&dialog, 1038)->setTime(QTime(2, 30, 0));
    dialog.accept();
    ASSERT_TRUE(dialog.HasResult());
    // Worked example: 2021-12-31 22:00:05 plus 1 day and 2:30 gives 2022-01-02 00:30:05, across
    // the year end.
    CImiVarRef fileDate = CImiAutoRef<CImiVarExifDateTime>::Make(ImiDateTime(2021, 12, 31, 22, 0, 5));
    dialog.GetValue()->AssignTo(fileDate);
    EXPECT_EQ(AsDateTime(fileDate).GetDateTime(), ImiDateTime(2022, 1, 2, 0, 30, 5));

    CEditDateTimeDlg back;
    back.SetValue(Shift('-', ImiTimeSpan(0, 3, 0, 0)));
    back.accept();
    // And back: 2022-01-01 01:00 minus 3 hours is 2021-12-31 22:00.
    CImiVarRef newYear = CImiAutoRef<CImiVarExifDateTime>::Make(ImiDateTime(2022, 1, 1, 1, 0, 0));
    back.GetValue()->AssignTo(newYear);
    EXPECT_EQ(AsDateTime(newYear).GetDateTime(), ImiDateTime(2021, 12, 31, 22, 0, 0));
}

TEST_F(ADateTimeDlg, aBadDaysBoxKeepsTheDialogOpenOnIt)
{
    // MaxDays is the largest accepted day count; the empty, negative, non-numeric, one-over and
    // overlong texts below are all refused.
    const std::string max = std::to_string(CEditDateTimeDlg::MaxDays());
    const std::string over = std::to_string(CEditDateTimeDlg::MaxDays() + 1ull);
    for (const std::string& bad : {std::string(), std::string("-1"), std::string("nan"), over,
                                   std::string("99999999999")}) {
        CEditDateTimeDlg dialog;
        dialog.SetValue(Shift('-', ImiTimeSpan(5, 0, 0, 0)));
        dialog.show();
        QLineEdit* days = Control<QLineEdit>(&dialog, 1036);
        days->setText(QString::fromStdString(bad));
        dialog.accept();
        // A refused accept leaves the result Rejected, the dialog visible, no result, and the
        // whole days text selected for retyping.
        EXPECT_EQ(dialog.result(), QDialog::Rejected) << bad;
        EXPECT_TRUE(dialog.isVisible()) << bad;
        EXPECT_FALSE(dialog.HasResult()) << bad;
        EXPECT_EQ(days->selectedText(), days->text()) << bad;
    }
    CEditDateTimeDlg dialog;
    dialog.SetValue(Shift('-', ImiTimeSpan(5, 0, 0, 0)));
    Control<QLineEdit>(&dialog, 1036)->setText(QString::fromStdString(max));
    dialog.accept();
    EXPECT_TRUE(dialog.HasResult());
    // Exactly MaxDays is accepted and kept.
    EXPECT_EQ(AsDateTime(dialog.GetValue()).GetShift().GetDays(), CEditDateTimeDlg::MaxDays());
}

TEST_F(ADateTimeDlg, theArrowsStopAtZeroAndAHundred)
{
    CEditDateTimeDlg dialog;
    QLineEdit* days = Control<QLineEdit>(&dialog, 1034);
    QWidget* arrows = Control<QWidget>(&dialog, 1035);
    // The arrow widget 1035 holds two tool buttons; the first steps up and the second steps down.
    const auto buttons = arrows->findChildren<QToolButton*>();
    ASSERT_EQ(buttons.size(), 2);
    days->setText("99");
    // 99 plus two steps stops at 100, and 0 minus one step stays 0.
    buttons[0]->click();
    buttons[0]->click();
    EXPECT_EQ(days->text(), "100");
    days->setText("0");
    buttons[1]->click();
    EXPECT_EQ(days->text(), "0");
}

TEST_F(ADateTimeDlg, upAndDownStepTheDayBoxesWhoseArrowsAreNoTabStops)
{
    CEditDateTimeDlg dialog;
    // ImiDateTimeAdd is passed as the sign here, with 99 days.
    dialog.SetValue(Shift(ImiDateTimeAdd, ImiTimeSpan(99, 0, 0, 0)));
    ASSERT_TRUE(testsupport::ShowActive(dialog));
    QLineEdit* days = Control<QLineEdit>(&dialog, 1034);
    days->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), days);
    testsupport::PressKey(dialog, Qt::Key_Up);
    testsupport::PressKey(dialog, Qt::Key_Up);
    EXPECT_EQ(days->text(), "100") << "Up stops where the arrows stop";
    testsupport::PressKey(dialog, Qt::Key_Down);
    EXPECT_EQ(days->text(), "99");

    // Tab leaves the box for the time beside it, past the arrows.
    testsupport::PressKey(dialog, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), Control<QWidget>(&dialog, 1038));

    // The subtract choice is found by its object name; its days box starts at 0, so Down keeps it
    // there.
    dialog.findChild<QRadioButton*>("c1031")->click();
    QLineEdit* subtract = Control<QLineEdit>(&dialog, 1036);
    subtract->setFocus();
    testsupport::PressKey(dialog, Qt::Key_Down);
    EXPECT_EQ(subtract->text(), "0");
    testsupport::PressKey(dialog, Qt::Key_Up);
    EXPECT_EQ(subtract->text(), "1");
    // No arrow button takes Tab focus, so Tab moves past them.
    for (auto* arrow : dialog.findChildren<QToolButton*>())
        EXPECT_FALSE(arrow->focusPolicy() & Qt::TabFocus);
    dialog.close();
}

TEST_F(ADateTimeDlg, takesAShiftByKeysAloneFromTheOpenDialog)
{
    // A user opens the dialog on a date, picks "Add" with the arrow key,
    // tabs to its days box, steps it and confirms.
    CEditDateTimeDlg dialog;
    ASSERT_TRUE(testsupport::ShowActive(dialog));
    auto* set = Control<QRadioButton>(&dialog, 1029);
    ASSERT_EQ(QApplication::focusWidget(), set) << "the dialog opens on its first choice";
    testsupport::PressKey(dialog, Qt::Key_Down);
    ASSERT_TRUE(Control<QRadioButton>(&dialog, 1030)->isChecked());
    QLineEdit* days = Control<QLineEdit>(&dialog, 1034);
    // Up to four Tabs are tried, so the test does not pin the exact tab order before the days box.
    for (int tab = 0; tab < 4 && QApplication::focusWidget() != days; ++tab)
        testsupport::PressKey(dialog, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), days) << "Tab reaches the days box of the choice";
    // From 0, up, up and down leave 1; Return then accepts the dialog.
    testsupport::PressKey(dialog, Qt::Key_Up);
    testsupport::PressKey(dialog, Qt::Key_Up);
    testsupport::PressKey(dialog, Qt::Key_Down);
    EXPECT_EQ(days->text(), "1");
    testsupport::PressKey(dialog, Qt::Key_Return);
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(AsDateTime(dialog.GetValue()).GetShift(), ImiTimeSpan(1, 0, 0, 0));
}

TEST_F(ADateTimeDlg, setModeKeepsSecondsAndCentury)
{
    // An absolute 1905 value with 59 seconds comes back unchanged, so neither the seconds nor the
    // century are lost.
    auto source = CImiAutoRef<CImiVarExifDateTime>::Make(ImiDateTime(1905, 3, 4, 5, 6, 59));
    CEditDateTimeDlg dialog;
    dialog.SetValue(source);
    dialog.accept();
    ASSERT_TRUE(dialog.HasResult());
    EXPECT_EQ(AsDateTime(dialog.GetValue()).GetDateTime(), ImiDateTime(1905, 3, 4, 5, 6, 59));
}
