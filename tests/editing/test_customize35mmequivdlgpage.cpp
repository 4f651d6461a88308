/*
 * Tests the 35mm-equivalent factor page and its factor dialog. The page edits a working copy of a
 * CEflList and writes it back to the caller's list only on Apply. The fixture creates the
 * application and installs ScriptedPrompts for each test, so file dialogs take queued answers and
 * warnings are recorded; folder_ holds export and import files. Tests read the table through its
 * model and drive the modal factor dialog from a zero-delay timer or OnNextModal. They also check
 * factor parsing under the C and a German locale.
 */
#include "editing/customize35mmequivdlgpage.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QLineEdit>
#include <QTableView>
#include <QTimer>

#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstring>

#include "tests/editing/editingtestsupport.h"
#include "support/keyboard.h"
#include "support/tempfolder.h"
#include "tests/editing/scriptedprompts.h"

using namespace ZAVEzi;

namespace {

class The35mmPage : public ::testing::Test {
protected:
    The35mmPage() { editingtests::Application(); }

    // Returns the display text of a table cell. Column 2 holds the factor with four decimals, or
    // "Not Defined" when the factor is 0.
    static QString Cell(const CCustomize35mmEquivDlgPage& page, int row, int column)
    {
        QAbstractItemModel& model = *page.GetTable()->model();
        return model.data(model.index(row, column)).toString();
    }

    testsupport::TempFolder folder_;
    // Restores the standard prompts when the fixture is destroyed at the end of each test.
    testsupport::ScriptedPrompts prompts_;
};

// One camera with factor 1.6 and one with factor 0, which the table shows as "Not Defined".
CEflList TwoCameras()
{
    CEflList list;
    list.Add("Canon", "EOS", 1.6);
    list.Add("Nikon", "D70", 0);
    return list;
}

} // namespace

TEST_F(The35mmPage, addsTheCurrentCameraAtOneAndSelectsIt)
{
    CEflList list = TwoCameras();
    // A current camera that is not in the list is appended as row 2 with factor 1.0 and becomes
    // the selected row.
    list.currentMaker = "Pentax";
    list.currentModel = "K10D";
    CCustomize35mmEquivDlgPage page(&list);
    // Fatal mode aborts at the first model consistency violation the tester detects.
    QAbstractItemModelTester tester(page.GetTable()->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_EQ(page.GetTable()->model()->rowCount(), 3);
    EXPECT_EQ(Cell(page, 0, 2), "1.6000");
    EXPECT_EQ(Cell(page, 1, 2), "Not Defined");
    EXPECT_EQ(Cell(page, 2, 0), "Pentax");
    EXPECT_EQ(Cell(page, 2, 2), "1.0000");
    EXPECT_EQ(page.SelectedRow(), 2);
    EXPECT_EQ(list.items.size(), 2u) << "the main window's list changes only on Apply";

    page.Apply();
    ASSERT_EQ(list.items.size(), 3u);
    EXPECT_EQ(list.items[2], (EflItem{"Pentax", "K10D", 1.0}));
}

TEST_F(The35mmPage, selectsAKnownCurrentCameraAndDeletesOnlyASelectedRow)
{
    CEflList list = TwoCameras();
    list.currentMaker = "Nikon";
    list.currentModel = "D70";
    CCustomize35mmEquivDlgPage page(&list);
    EXPECT_EQ(page.SelectedRow(), 1);
    // Deleting selected row 1 leaves one item and clears the selection, so the following delete
    // and edit find nothing to act on.
    page.DeleteSelected();
    EXPECT_EQ(page.GetWorkingList().items.size(), 1u);
    EXPECT_EQ(page.SelectedRow(), -1);
    page.DeleteSelected();
    page.EditSelected();
    EXPECT_EQ(page.GetWorkingList().items.size(), 1u) << "nothing selected, nothing done";
}

TEST_F(The35mmPage, editsTheFactorInItsDialog)
{
    CEflList list = TwoCameras();
    list.currentMaker = "Nikon";
    list.currentModel = "D70";
    CCustomize35mmEquivDlgPage page(&list);
    // A zero-delay timer fires inside EditSelected's modal loop, which is why the dialog is found
    // as the active modal widget.
    QTimer::singleShot(0, [] {
        auto* dialog = qobject_cast<CCustomize35mmEquivDlg*>(QApplication::activeModalWidget());
        ASSERT_TRUE(dialog);
        // Surrounding spaces are accepted, and the factor becomes 1.6.
        dialog->GetFactorEdit()->setText(" 1.6 ");
        dialog->accept();
    });
    page.EditSelected();
    EXPECT_EQ(page.GetWorkingList().items[1], (EflItem{"Nikon", "D70", 1.6}));
    EXPECT_EQ(Cell(page, 1, 2), "1.6000");
}

TEST_F(The35mmPage, opensItsFactorDialogOnTheFactorForTyping)
{
    CEflList list = TwoCameras();
    list.currentMaker = "Canon";
    list.currentModel = "EOS";
    CCustomize35mmEquivDlgPage page(&list);
    bool checked = false;
    editingtests::OnNextModal([&checked](QWidget* modal) {
        // If keyboard input cannot be awaited, the lambda returns with checked still false, and
        // the test fails after EditSelected.
        if (!testsupport::AwaitKeyboard(*modal))
            return;
        auto* dialog = qobject_cast<CCustomize35mmEquivDlg*>(modal);
        EXPECT_TRUE(dialog && QApplication::focusWidget() == dialog->GetFactorEdit());
        // The read-only names come after it.
        testsupport::PressKey(*modal, Qt::Key_Tab);
        // Tab from the factor edit reaches control 1047, and Backtab returns focus to the factor
        // edit before typing.
        EXPECT_EQ(QApplication::focusWidget(), editingtests::Control<QLineEdit>(modal, 1047));
        testsupport::PressKey(*modal, Qt::Key_Backtab, Qt::ShiftModifier);
        checked = true;
        testsupport::TypeText(*modal, "1.3");
        testsupport::PressKey(*modal, Qt::Key_Return);
    });
    page.EditSelected();
    EXPECT_TRUE(checked);
    EXPECT_EQ(page.GetWorkingList().items[0], (EflItem{"Canon", "EOS", 1.3}));
}

TEST_F(The35mmPage, refusesFactorsThatAreNotPlainNumbersWhateverTheLocale)
{
    struct Case {
        const char* text;
        bool accepted;
        double factor;
    };
    // Of these texts only " 1.6 ", "0" and "65535" are accepted. Comma decimals, nan, inf, hex
    // floats, negatives, the empty text, "1e5", "1e308" and "99999999" are refused.
    const Case cases[] = {
        {" 1.6 ", true, 1.6}, {"1,5", false, 0}, {"nan", false, 0}, {"inf", false, 0}, {"1e308", false, 0},
        {"0x1p3", false, 0}, {"-1", false, 0}, {"", false, 0}, {"0", true, 0}, {"1e5", false, 0},
        {"99999999", false, 0}, {"65535", true, 65535},
    };
    // Run under both locales: de_DE uses a comma decimal separator, yet "1,5" is still refused and
    // "1.6" accepted.
    for (const char* locale : {"C", "de_DE.UTF-8"}) {
        std::setlocale(LC_ALL, locale);
        for (const Case& c : cases) {
            CCustomize35mmEquivDlg dialog;
            dialog.SetCamera("Canon", "EOS", 1.5);
            EXPECT_EQ(dialog.GetFactorEdit()->text(), "1.5");
            dialog.GetFactorEdit()->setText(c.text);
            prompts_.warnings.clear();
            dialog.accept();
            EXPECT_EQ(dialog.result() == QDialog::Accepted, c.accepted) << c.text << " " << locale;
            if (c.accepted) {
                EXPECT_EQ(dialog.GetFactor(), c.factor) << c.text;
            } else {
                // A refusal shows exactly one warning, leaves the dialog not accepted, and keeps
                // the earlier factor of 1.5.
                EXPECT_EQ(prompts_.warnings, QStringList{"Type float error"}) << c.text << " " << locale;
                EXPECT_EQ(dialog.GetFactor(), 1.5) << c.text;
            }
        }
    }
    // Puts the C locale back so that later tests parse numbers as usual.
    std::setlocale(LC_ALL, "C");
}

TEST_F(The35mmPage, exportsItsEditsAndImportsAList)
{
    CEflList list = TwoCameras();
    list.currentMaker = "Pentax";
    list.currentModel = "K10D";
    {
        CCustomize35mmEquivDlgPage page(&list);
        prompts_.Answer(folder_ / "cameras.xml");
        page.Export();
        ASSERT_EQ(prompts_.requests.size(), 1u);
        // The export proposes the name "Export_Customize" with the xml suffix.
        EXPECT_EQ(prompts_.requests[0].proposedName, "Export_Customize");
        EXPECT_EQ(prompts_.requests[0].defaultSuffix, "xml");
    }
    EXPECT_EQ(list.items.size(), 2u) << "no Apply: the main window's list is as it was";

    CEflList other;
    CCustomize35mmEquivDlgPage page(&other);
    prompts_.Answer(folder_ / "cameras.xml");
    page.Import();
    ASSERT_EQ(page.GetWorkingList().items.size(), 3u);
    EXPECT_EQ(page.GetWorkingList().items[2], (EflItem{"Pentax", "K10D", 1.0}));

    // The cancelled import ("") produces no warning; only the missing file produces one, so one
    // warning is expected in total.
    prompts_.Answer("");
    page.Import();
    prompts_.Answer(folder_ / "missing.xml");
    page.Import();
    EXPECT_EQ(page.GetWorkingList().items.size(), 3u) << "a cancelled or failed import keeps the list";
    EXPECT_EQ(prompts_.warnings.size(), 1);

    // An export that cannot be written says why, naming the place.
    prompts_.warnings.clear();
    // The parent folder does not exist, so the warning names both the file and the folder and
    // gives the ENOENT text.
    prompts_.Answer(folder_ / "missing/cameras.xml");
    page.Export();
    ASSERT_EQ(prompts_.warnings.size(), 1);
    EXPECT_EQ(prompts_.warnings[0].toStdString(),
        "Cannot write the file " + (folder_ / "missing/cameras.xml") + " (cannot create a file in the folder "
            + (folder_ / "missing") + ": " + std::strerror(ENOENT) + ").");
}
