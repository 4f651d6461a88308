/*
 * Tests the metadata property pane. Metadata read from a fixture image fills a CPropertyListDialog
 * with group tabs and category rows whose children are tag rows. CPropertyDockView holds that
 * dialog together with a view toggle, and steps the keyboard focus with PreTranslateTab through
 * tabs, list and Edit button. A true answer means the pane used the key, and false leaves it to
 * the main window. The later tests check which widget takes the focus and how the description
 * frame and the list share the pane's height.
 */
#include "desktop/propertydockview.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabBar>
#include <QToolButton>
#include <QTreeWidget>

#include "metadata/files/imiimage.h"
#include "metadata/files/imimetadata.h"
#include "metadata/registry/imiserver.h"
#include "support/qtapplication.h"
#include "support/tempfolder.h"

using namespace ZAVEzi;

namespace {

class ThePropertyPane : public ::testing::Test {
protected:
    // Makes sure the Qt application exists before any test builds a widget.
    ThePropertyPane() { testsupport::Application(); }

    // Opens the named fixture through CImiServer and reads its metadata before returning it. The
    // EXPECTs only record a failure, so callers ASSERT that the result is not null.
    CImiAutoRef<CImiMetadata> FixtureMetadata(const char* name)
    {
        CImiAutoRef<CImiImage> image = CImiServer::OpenImage(testsupport::Fixture(name));
        EXPECT_TRUE(image);
        EXPECT_FALSE(ImiFailed(image->ReadMetadata()));
        return image->GetMetadata();
    }

    //! The tag ids of every tag row.
    std::vector<TagId> TagRows(const QTreeWidget& list)
    {
        // Walks only two levels: the top-level items are categories, and only their children are
        // collected. So category ids never appear in the result.
        std::vector<TagId> ids;
        for (int i = 0; i < list.topLevelItemCount(); ++i) {
            const QTreeWidgetItem& category = *list.topLevelItem(i);
            for (int j = 0; j < category.childCount(); ++j)
                ids.push_back(PropertyRowData(*category.child(j)));
        }
        return ids;
    }

    CImiServer server_;
};

// Shift+Tab is sent as Key_Backtab with the Shift modifier, and a plain Tab as Key_Tab with no
// modifier.
QKeyEvent TabKey(bool shift)
{
    return QKeyEvent(QEvent::KeyPress, shift ? Qt::Key_Backtab : Qt::Key_Tab, shift ? Qt::ShiftModifier : Qt::NoModifier);
}

} // namespace

TEST_F(ThePropertyPane, listsOneTabPerGroupOfAFullFile)
{
    CImiAutoRef<CImiMetadata> metadata = FixtureMetadata("exif.jpg");
    ASSERT_TRUE(metadata);
    CPropertyListDialog dialog(nullptr);
    // Counts each tabSelected signal, to tell building tabs apart from choosing one.
    QSignalSpy chosen(&dialog, &CPropertyListDialog::tabSelected);
    // The returned groups follow tab order, and tab i's data must equal groups[i]. Sorting is
    // needed only because the test does not fix that order.
    const std::vector<int> groups = AddGroupTabs(dialog, *metadata);
    EXPECT_EQ(chosen.count(), 0) << "adding tabs announces none";

    std::vector<int> sorted = groups;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<int>{TagGroupFile, TagGroupExif, TagGroupIptc, TagGroupXmp}));
    QStringList titles;
    for (int i = 0; i < dialog.GetTabStrip()->count(); ++i) {
        titles << dialog.GetTabStrip()->tabText(i);
        EXPECT_EQ(dialog.GetTabStrip()->tabData(i).toInt(), groups[std::size_t(i)]);
    }
    titles.sort();
    EXPECT_EQ(titles, (QStringList{"Exif", "File", "Iptc", "Xmp"}));

    // Selecting the tab that is already current still emits the signal. With four tabs, index 4 is
    // out of range and gives false.
    EXPECT_TRUE(dialog.SelectTab(0));
    EXPECT_EQ(chosen.count(), 1) << "selecting the current tab still announces it";
    EXPECT_FALSE(dialog.SelectTab(4));
}

TEST_F(ThePropertyPane, hidesSystemTagsUntilAskedAndKeepsCollapsedCategories)
{
    CImiAutoRef<CImiMetadata> metadata = FixtureMetadata("exif.jpg");
    ASSERT_TRUE(metadata);
    CPropertyListDialog dialog(nullptr);
    QTreeWidget& list = *dialog.GetPropertyList();
    // A tag counts as a system tag when its flags from CImiServer have the System bit set.
    const auto isSystem = [](TagId id) { return (CImiServer::GetTagFlags(id) & System) != 0; };

    // With false, system tags get no rows, and the empty map leaves every category expanded.
    FillGroupRows(dialog, *metadata, TagGroupExif, false, {});
    const std::vector<TagId> shown = TagRows(list);
    EXPECT_FALSE(shown.empty());
    EXPECT_TRUE(std::none_of(shown.begin(), shown.end(), isSystem));

    list.clear();
    const TagId gpsKey = MakeSubgroupId(TagGroupExif, 3);
    // The map entry marks that one subgroup as collapsed. After the refill, only that category row
    // is collapsed, as the loop below checks, and every category row is bold.
    FillGroupRows(dialog, *metadata, TagGroupExif, true, {{gpsKey, 1}});
    const std::vector<TagId> all = TagRows(list);
    EXPECT_TRUE(std::any_of(all.begin(), all.end(), isSystem));
    EXPECT_GT(all.size(), shown.size());

    for (int i = 0; i < list.topLevelItemCount(); ++i) {
        const QTreeWidgetItem& category = *list.topLevelItem(i);
        EXPECT_TRUE(IsCategoryRow(category));
        EXPECT_TRUE(category.font(0).bold());
        EXPECT_EQ(category.isExpanded(), PropertyRowData(category) != gpsKey) << category.text(0).toStdString();
    }
}

TEST_F(ThePropertyPane, startsItsToggleFromCustomViewWithItsTooltip)
{
    Settings settings;
    // The toggle starts checked when CustomView is set and unchecked when it is 0. The tooltip
    // stays the same either way.
    settings.CustomView = 1;
    CPropertyDockView pane(&settings);
    QToolButton* toggle = pane.findChild<QToolButton*>("c10008");
    ASSERT_TRUE(toggle);
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_EQ(toggle->toolTip(), "Display selected tags only");
    EXPECT_EQ(pane.findChild<QPushButton*>("c10007")->text(), "Edit EXIF/IPTC");

    settings.CustomView = 0;
    CPropertyDockView plain(&settings);
    EXPECT_FALSE(plain.findChild<QToolButton*>("c10008")->isChecked());
}

TEST_F(ThePropertyPane, stepsTheFocusWithTabAsThePaneDoes)
{
    CPropertyDockView pane(nullptr);
    CPropertyListDialog& dialog = *pane.GetDialog();
    dialog.AddTab("Exif", 2, true);
    dialog.AddProperty(nullptr, "Make", "Nikon", 1);
    dialog.AddProperty(nullptr, "Model", "D70", 2);
    pane.show();
    QApplication::setActiveWindow(&pane);
    QTabBar* tabs = dialog.GetTabStrip();
    QTreeWidget* list = dialog.GetPropertyList();
    QPushButton* edit = dialog.GetEditButton();

    tabs->setFocus();
    // The order is tabs, list, Edit button. Shift+Tab on the tabs and Tab on the button fall
    // outside it, so the call returns false and the main window moves the focus.
    EXPECT_FALSE(pane.PreTranslateTab(TabKey(true))) << "Shift+Tab from the tabs is the window's";
    EXPECT_TRUE(pane.PreTranslateTab(TabKey(false)));
    EXPECT_EQ(QApplication::focusWidget(), list);
    // A list with no current row gets its first row made current as it gains the focus.
    EXPECT_EQ(list->currentItem(), list->topLevelItem(0)) << "an unselected list selects its first row";

    EXPECT_TRUE(pane.PreTranslateTab(TabKey(false)));
    EXPECT_EQ(QApplication::focusWidget(), edit);
    // The Edit button is the default button only while it holds the focus. Leaving it by either
    // key clears that state.
    EXPECT_TRUE(edit->isDefault());

    EXPECT_TRUE(pane.PreTranslateTab(TabKey(true)));
    EXPECT_EQ(QApplication::focusWidget(), list);
    EXPECT_FALSE(edit->isDefault());

    EXPECT_TRUE(pane.PreTranslateTab(TabKey(true)));
    EXPECT_EQ(QApplication::focusWidget(), tabs);

    edit->setFocus();
    edit->setDefault(true);
    EXPECT_FALSE(pane.PreTranslateTab(TabKey(false))) << "the main window moves on";
    EXPECT_FALSE(edit->isDefault());
}

// A strip without tabs has nothing to show, and a screen reader names the
// strip by its current tab: the keys pass it by to the list.
TEST_F(ThePropertyPane, takesNoFocusOnAStripWithoutTabs)
{
    CPropertyDockView pane(nullptr);
    CPropertyListDialog& dialog = *pane.GetDialog();
    pane.show();
    QApplication::setActiveWindow(&pane);
    QTabBar* tabs = dialog.GetTabStrip();
    QTreeWidget* list = dialog.GetPropertyList();
    // With no tabs the strip takes no focus, so focusing the pane lands on the list, and Shift+Tab
    // from there goes to the window.
    EXPECT_EQ(tabs->focusPolicy(), Qt::NoFocus);
    pane.setFocus();
    EXPECT_EQ(QApplication::focusWidget(), list) << "the pane is entered at its list";
    EXPECT_FALSE(pane.PreTranslateTab(TabKey(true))) << "Shift+Tab from the list is the window's";

    dialog.AddTab("Exif", 2, true);
    // Adding a tab switches the strip to TabFocus, and the pane is then entered at the strip.
    EXPECT_EQ(tabs->focusPolicy(), Qt::TabFocus);
    pane.setFocus();
    EXPECT_EQ(QApplication::focusWidget(), tabs);
    EXPECT_EQ(tabs->accessibleName(), "Tag groups");

    // Emptied for the next file, the strip keeps the focus for its tabs;
    // when none come, the list takes it.
    dialog.BeginUpdate();
    // Between BeginUpdate and EndUpdate an emptied strip keeps the focus. Only EndUpdate, finding
    // still no tabs, hands it to the list.
    dialog.Reset();
    EXPECT_EQ(QApplication::focusWidget(), tabs);
    dialog.EndUpdate();
    EXPECT_EQ(QApplication::focusWidget(), list);
}

TEST_F(ThePropertyPane, leavesTabToTheWindowWhenTheEditButtonIsDisabled)
{
    CPropertyDockView pane(nullptr);
    CPropertyListDialog& dialog = *pane.GetDialog();
    pane.show();
    QApplication::setActiveWindow(&pane);
    // With the Edit button disabled there is nothing after the list, so Tab is left to the window
    // and the focus stays put.
    dialog.EnableEditButton(false);
    dialog.GetPropertyList()->setFocus();
    EXPECT_FALSE(pane.PreTranslateTab(TabKey(false)));
    EXPECT_EQ(QApplication::focusWidget(), dialog.GetPropertyList());
}

TEST_F(ThePropertyPane, keepsTheDescriptionAFewLinesHighAndTheRestForTheList)
{
    CPropertyDockView pane(nullptr);
    CPropertyListDialog& dialog = *pane.GetDialog();
    pane.resize(300, 500);
    pane.show();
    // Lets the layout settle so the sizes measured below are final.
    QCoreApplication::processEvents();
    const int listHeight = dialog.GetPropertyList()->height();
    QWidget* frame = dialog.findChild<QWidget*>("c10003");
    ASSERT_TRUE(frame);
    const int frameHeight = frame->height();

    dialog.SetNameText("MakerNote");
    // The text repeated 40 times wraps far past the frame, yet neither the frame nor the list may
    // change height.
    dialog.SetDescriptionText(QString("A very long description that wraps over many lines. ").repeated(40));
    QCoreApplication::processEvents();
    EXPECT_EQ(dialog.GetPropertyList()->height(), listHeight);
    EXPECT_EQ(frame->height(), frameHeight);
    // The frame's height divided by the label's line spacing must fit about 3 to 8 lines.
    const int lines = frame->height() / dialog.GetDescriptionLabel()->fontMetrics().lineSpacing();
    EXPECT_GE(lines, 3) << "the name and a few lines show";
    EXPECT_LE(lines, 8);

    // Heightening the pane grows only the list.
    pane.resize(300, 700);
    // The extra 200 pixels of height must all go to the list.
    QCoreApplication::processEvents();
    EXPECT_EQ(dialog.GetPropertyList()->height(), listHeight + 200);
}
