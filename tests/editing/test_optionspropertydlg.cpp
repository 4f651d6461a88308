/*
 * Tests the Options dialog. The fixture builds a column list, a 35mm list with one camera,
 * settings and an export template, and hands their addresses to COptionsPropertyDlg along with the
 * tab to open on. The tests check the tab titles and the opening page, and that reject leaves
 * every record equal to copies taken before. They also check that accept writes each page's
 * change, that the Columns page's Default button writes at once, and that typing in a tag list
 * moves without choosing.
 */
#include "editing/optionspropertydlg.h"

#include <gtest/gtest.h>

#include <limits>

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>

#include "editing/customize35mmequivdlgpage.h"
#include "editing/customizecolumnsdlgpage.h"
#include "editing/customizeexportdlgpage.h"
#include "editing/dialogtabctrl.h"
#include "editing/efllist.h"
#include "editing/settingsdlgpage.h"
#include "metadata/registry/imiserver.h"
#include "tests/editing/editingtestsupport.h"
#include "support/keyboard.h"

using namespace ZAVEzi;

namespace {

class TheOptionsDialog : public ::testing::Test {
protected:
    TheOptionsDialog()
    {
        editingtests::Application();
        columns_ = {Id("/Exif/Image/Make"), Id("/Exif/Image/Model")};
        efl_.Add("Canon", "EOS", 1.6);
        efl_.currentMaker = "Pentax";
        efl_.currentModel = "K10D";
        // The template starts with text "mine" and a last field of 0. okAppliesEveryPage expects
        // "changed" and 1 after EditEveryPage.
        template_ = {{Id("/File/Main/FilePath"), Id("/Exif/Image/Make")}, "mine", 0};
    }

    static TagId Id(const char* path) { return CTagsRegistryServer::GetInstance()->FindTagId(path); }

    //! Changes something on every page, without Default or Save Template.
    static void EditEveryPage(COptionsPropertyDlg& dialog)
    {
        // Selecting row 1 (Model) and moving it up swaps the two columns. Accept checks for Model
        // before Make.
        dialog.GetColumnsPage()->findChild<QListWidget*>("c1017")->setCurrentRow(1);
        dialog.GetColumnsPage()->MoveUp();
        // The result of deleting on the 35mm page is checked only through efl_.items after accept.
        dialog.GetEquivalentPage()->DeleteSelected();
        // Toggling this box makes MoveToRecycleBin 0 after accept.
        dialog.GetSettingsPage()->findChild<QCheckBox*>("c1041")->toggle();
        dialog.GetExportPage()->findChild<QLineEdit*>("c1087")->setText("changed");
        dialog.GetExportPage()->findChild<QCheckBox*>("c1083")->toggle();
    }

    CImiServer server_;
    std::vector<TagId> columns_;
    CEflList efl_;
    Settings settings_;
    ExportTemplate template_;
};

} // namespace

TEST_F(TheOptionsDialog, opensOnTheAskedPageWithFourTabs)
{
    // The sixth argument picks the opening tab. Here 3 opens Customize Export.
    COptionsPropertyDlg dialog(&columns_, &efl_, &settings_, &template_, 3, CEditDialogHost::Desktop(nullptr));
    EXPECT_EQ(dialog.windowTitle(), "Options");
    CDialogTabCtrl& tabs = *dialog.GetTabCtrl();
    ASSERT_EQ(tabs.GetItemCount(), 4);
    EXPECT_EQ(tabs.GetItemText(0), "Customize Columns");
    EXPECT_EQ(tabs.GetItemText(1), "Customize 35mm Equivalent");
    EXPECT_EQ(tabs.GetItemText(2), "Settings");
    EXPECT_EQ(tabs.GetItemText(3), "Customize Export");
    EXPECT_EQ(tabs.GetCurSel(), 3);

    COptionsPropertyDlg first(&columns_, &efl_, &settings_, &template_, 0, CEditDialogHost::Desktop(nullptr));
    EXPECT_EQ(first.GetTabCtrl()->GetCurSel(), 0);
}

TEST_F(TheOptionsDialog, cancelLeavesEveryRecordAlone)
{
    // These are copies taken before the dialog exists, so reject can be checked against untouched
    // values.
    const auto columns = columns_;
    const auto efl = efl_.items;
    const Settings settings = settings_;
    const ExportTemplate exportTemplate = template_;
    COptionsPropertyDlg dialog(&columns_, &efl_, &settings_, &template_, 0, CEditDialogHost::Desktop(nullptr));
    EditEveryPage(dialog);
    // Reject leaves all four records equal to their copies.
    dialog.reject();
    EXPECT_EQ(columns_, columns);
    EXPECT_EQ(efl_.items, efl);
    EXPECT_EQ(settings_, settings);
    EXPECT_EQ(template_, exportTemplate);
}

TEST_F(TheOptionsDialog, okAppliesEveryPage)
{
    COptionsPropertyDlg dialog(&columns_, &efl_, &settings_, &template_, 0, CEditDialogHost::Desktop(nullptr));
    EditEveryPage(dialog);
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(columns_, (std::vector<TagId>{Id("/Exif/Image/Model"), Id("/Exif/Image/Make")}));
    EXPECT_EQ(efl_.items, (std::vector<EflItem>{{"Canon", "EOS", 1.6}})) << "the added camera was deleted";
    EXPECT_EQ(settings_.MoveToRecycleBin, 0);
    EXPECT_EQ(template_, (ExportTemplate{{Id("/File/Main/FilePath"), Id("/Exif/Image/Make")}, "changed", 1}));
}

TEST_F(TheOptionsDialog, defaultWritesTheColumnsEvenWhenCancelled)
{
    COptionsPropertyDlg dialog(&columns_, &efl_, &settings_, &template_, 0, CEditDialogHost::Desktop(nullptr));
    // Default is clicked on the Columns page. Even after reject, the columns become five, starting
    // with FileName.
    dialog.GetColumnsPage()->findChild<QPushButton*>("c1018")->click();
    dialog.reject();
    EXPECT_EQ(columns_.size(), 5u);
    EXPECT_EQ(columns_.front(), Id("/File/Main/FileName"));
}

// Typing in a tag list moves to the tag as in any list; only Space (or a
// click) chooses it, on both pages that pick tags.
TEST_F(TheOptionsDialog, typingInATagListOnlyMovesToTheTagAndSpaceChoosesIt)
{
    struct Page {
        const char* name;
        int tab;
        int allTags;
        int chosen;
    };
    // Each page gives its tab and the control ids of the list of all tags and the list of chosen
    // tags.
    const Page pages[] = {{"Customize Columns", 0, 1016, 1017}, {"Customize Export", 3, 1086, 1088}};
    for (const Page& page : pages) {
        SCOPED_TRACE(page.name);
        COptionsPropertyDlg dialog(&columns_, &efl_, &settings_, &template_, page.tab,
                                   CEditDialogHost::Desktop(nullptr));
        ASSERT_TRUE(testsupport::ShowActive(dialog));
        auto* all = editingtests::Control<QListWidget>(&dialog, page.allTags);
        auto* chosen = editingtests::Control<QListWidget>(&dialog, page.chosen);
        // Tab is pressed up to 30 times until the list of all tags has focus. The assert below
        // fails if it never does.
        for (int step = 0; step < 30 && QApplication::focusWidget() != all; ++step)
            testsupport::PressKey(dialog, Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), all) << "Tab reaches the list of all tags";
        const int chosenBefore = chosen->count();
        const QList<QListWidgetItem*> selectedBefore = all->selectedItems();

        // The list joins the keys typed within the type-ahead interval into
        // one search. A busy machine may deliver a name's keys further apart
        // than any interval a person types in, so the interval is made long
        // here, and each name starts a search of its own as it would once
        // the interval had passed.
        const int interval = QApplication::keyboardInputInterval();
        // The guard restores the interval even when an ASSERT leaves the loop early.
        const auto restoreInterval = qScopeGuard([interval] { QApplication::setKeyboardInputInterval(interval); });
        QApplication::setKeyboardInputInterval(std::numeric_limits<int>::max());
        for (const char* name : {"Copyright", "Artist", "Software"}) {
            SCOPED_TRACE(name);
            // An empty search string resets the list's type-ahead, so each name starts a search of
            // its own.
            all->keyboardSearch(QString());
            testsupport::TypeText(dialog, name);
            ASSERT_TRUE(all->currentItem());
            EXPECT_EQ(all->currentItem()->text(), name);
            // Typing moves the current item only: the selection and the chosen list stay as they
            // were.
            EXPECT_EQ(all->selectedItems(), selectedBefore);
            EXPECT_EQ(chosen->count(), chosenBefore);
        }

        // Space adds the current tag, Software, to the end of the chosen list. A second Space
        // removes it.
        testsupport::PressKey(dialog, Qt::Key_Space);
        ASSERT_EQ(chosen->count(), chosenBefore + 1);
        EXPECT_EQ(chosen->item(chosenBefore)->text(), "Software");
        testsupport::PressKey(dialog, Qt::Key_Space);
        EXPECT_EQ(chosen->count(), chosenBefore);
        // Escape closes the dialog before the next page's dialog is built.
        testsupport::PressKey(dialog, Qt::Key_Escape);
    }
}
