/*
 * Exercises CFoldersTreeDockView on a home folder built in a temporary directory, with HOME
 * pointed at it for each test. The fixture creates a folder layout and fills the top level. It
 * then attaches a fatal model tester to the tree's model, so every later expansion is checked for
 * consistent indexes and signals. The tests cover children read only on expansion and read again
 * at each one, expanders shown only where a sub-folder exists, name order, ExpandToPath choosing a
 * deep or hidden folder, and expansion by mouse. Folders are compared through the record tied to
 * each tree item, whose folder and relative part give back the absolute path.
 */
#include "desktop/folderstreeview.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QTest>
#include <QTreeWidget>

#include <filesystem>
#include <memory>

#include "support/eventwait.h"
#include "support/qtapplication.h"
#include "support/scopedenv.h"
#include "support/tempfolder.h"

using namespace ZAVEzi;
using testsupport::ScopedEnv;
using testsupport::TempFolder;

namespace {

class AFoldersPane : public ::testing::Test {
protected:
    // Pictures/2024/summer/beach gives a deep path, img10 and IMG9 check order by number and
    // without case, Empty has no sub-folder, .secret is hidden, and the file a.jpg must never
    // appear as a folder.
    AFoldersPane()
    {
        namespace fs = std::filesystem;
        fs::create_directories(home.Path() / "Pictures/2024/summer/beach");
        fs::create_directories(home.Path() / "Pictures/img10");
        fs::create_directories(home.Path() / "Pictures/IMG9");
        fs::create_directories(home.Path() / "Empty");
        fs::create_directories(home.Path() / ".secret/inside");
        testsupport::WriteFile(home / "Pictures/a.jpg", {});
        // The tester is made after FillTopLevel, so it watches the model from the first expansion
        // on.
        pane.FillTopLevel();
        tester = std::make_unique<QAbstractItemModelTester>(
            pane.Tree()->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    }
    QTreeWidgetItem* HomeItem() { return pane.Tree()->topLevelItem(0); }
    // Returns the first child whose column-0 text matches, or nullptr.
    static QTreeWidgetItem* Child(QTreeWidgetItem* parent, const QString& text)
    {
        for (int i = 0; i < parent->childCount(); ++i)
            if (parent->child(i)->text(0) == text)
                return parent->child(i);
        return nullptr;
    }
    static QStringList Texts(QTreeWidgetItem* parent)
    {
        QStringList texts;
        for (int i = 0; i < parent->childCount(); ++i)
            texts << parent->child(i)->text(0);
        return texts;
    }
    // Turns a path into the item-id list that ExpandToPath and the records use; a failed parse is
    // reported, and the empty list is returned.
    CItemIDList Parse(const std::string& path)
    {
        CItemIDList list;
        EXPECT_EQ(ParsePathToItemIDList(path, list), S_IMI_OK) << path;
        return list;
    }

    // Members are built in the order written: the application, the temporary home, then HOME set
    // to it. All of this happens before the pane exists, so the pane sees the temporary home from
    // its construction on.
    QApplication& app = testsupport::Application();
    TempFolder home;
    ScopedEnv homeVariable{"HOME", home.Path().string()};
    CFoldersTreeDockView pane;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

} // namespace

TEST_F(AFoldersPane, startsWithHomeAndTheFileSystem)
{
    // Home comes first, then the file system. Home shows an expander but holds no children until
    // it is expanded.
    ASSERT_GE(pane.Tree()->topLevelItemCount(), 2);
    EXPECT_EQ(HomeItem()->text(0), "Home");
    EXPECT_EQ(pane.Tree()->topLevelItem(1)->text(0), "File System");
    EXPECT_EQ(HomeItem()->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);
    EXPECT_EQ(HomeItem()->childCount(), 0) << "children are read on expansion";
}

TEST_F(AFoldersPane, showsAnExpanderOnlyWhereASubFolderExists)
{
    HomeItem()->setExpanded(true);
    // Expanding Home reads it, and the hidden .secret is left out.
    EXPECT_EQ(Texts(HomeItem()), (QStringList{"Empty", "Pictures"}));
    EXPECT_EQ(Child(HomeItem(), "Pictures")->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);
    EXPECT_EQ(Child(HomeItem(), "Empty")->childIndicatorPolicy(), QTreeWidgetItem::DontShowIndicator);

    QTreeWidgetItem* pictures = Child(HomeItem(), "Pictures");
    pictures->setExpanded(true);
    // Files are left out, and names compare by number and without case: IMG9 comes before img10
    // because 9 < 10.
    EXPECT_EQ(Texts(pictures), (QStringList{"2024", "IMG9", "img10"})) << "numbers by value, no case, no files";
    // An item's record joins its folder with a relative part; both that path and the absolute id
    // list must name Pictures/2024.
    const FolderTreeItem* record = CFoldersTreeDockView::RecordOf(Child(pictures, "2024"));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->folder->PathOf(record->relative), home / "Pictures/2024");
    EXPECT_EQ(record->absolute, Parse(home / "Pictures/2024"));
}

TEST_F(AFoldersPane, readsAFolderAgainAtEveryExpansion)
{
    HomeItem()->setExpanded(true);
    QTreeWidgetItem* empty = Child(HomeItem(), "Empty");
    // Folders made after the first read show only once Home is collapsed and expanded again, and
    // Empty, now holding New, gains an expander.
    std::filesystem::create_directory(home.Path() / "Empty/New");
    std::filesystem::create_directory(home.Path() / "Later");
    HomeItem()->setExpanded(false);
    HomeItem()->setExpanded(true);
    EXPECT_EQ(Texts(HomeItem()), (QStringList{"Empty", "Later", "Pictures"}));
    empty = Child(HomeItem(), "Empty");
    EXPECT_EQ(empty->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);
    empty->setExpanded(true);
    EXPECT_EQ(Texts(empty), QStringList{"New"});

    // A folder that went away refuses to expand.
    std::filesystem::remove_all(home.Path() / "Later");
    QTreeWidgetItem* later = Child(HomeItem(), "Later");
    later->setExpanded(true);
    EXPECT_FALSE(later->isExpanded());
    EXPECT_EQ(later->childCount(), 0);
}

TEST_F(AFoldersPane, expandsToADeepPathAndSelectsIt)
{
    const std::string deep = home / "Pictures/2024/summer/beach";
    // ExpandToPath expands each folder on the way and makes the deepest one current.
    pane.ExpandToPath(Parse(deep));
    QTreeWidgetItem* current = pane.Tree()->currentItem();
    ASSERT_TRUE(current);
    EXPECT_EQ(current->text(0), "beach");
    const FolderTreeItem* record = CFoldersTreeDockView::RecordOf(current);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->folder->PathOf(record->relative), deep);
    EXPECT_TRUE(current->parent()->isExpanded());
}

TEST_F(AFoldersPane, selectsTheFirstTopLevelItemForTheEmptyPath)
{
    // Another item is current first, so the check shows that the empty path moves the choice back
    // to Home.
    pane.Tree()->setCurrentItem(pane.Tree()->topLevelItem(1));
    pane.ExpandToPath(CItemIDList());
    EXPECT_EQ(pane.Tree()->currentItem(), HomeItem());
}

TEST_F(AFoldersPane, showsTheHiddenFoldersOnTheWayToAPathAndSelectsIt)
{
    // The tree and the folder it stands for must agree: a folder the listing
    // leaves out is shown when the path goes through it.
    const std::string inside = home / ".secret/inside";
    // The path goes through .secret, which a plain read of Home leaves out.
    pane.ExpandToPath(Parse(inside));
    QTreeWidgetItem* current = pane.Tree()->currentItem();
    ASSERT_TRUE(current);
    EXPECT_EQ(current->text(0), "inside");
    const FolderTreeItem* record = CFoldersTreeDockView::RecordOf(current);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->folder->PathOf(record->relative), inside);
    ASSERT_TRUE(current->parent());
    EXPECT_EQ(current->parent()->text(0), ".secret");
    EXPECT_EQ(current->parent()->parent(), HomeItem());

    // Read again while the folder inside is chosen, the hidden one stays;
    // once another folder is chosen, home lists its visible folders only.
    HomeItem()->setExpanded(false);
    HomeItem()->setExpanded(true);
    EXPECT_TRUE(Texts(HomeItem()).contains(".secret"));
    pane.Tree()->setCurrentItem(Child(HomeItem(), "Pictures"));
    HomeItem()->setExpanded(false);
    HomeItem()->setExpanded(true);
    EXPECT_FALSE(Texts(HomeItem()).contains(".secret"));
}

// Home holds only hidden folders, so it starts without an expander. The pane is shown and laid out
// so that item rectangles and mouse clicks are real.
TEST(AFoldersPaneOnAHomeOfHiddenFoldersOnly, showsAndSelectsAFolderBelowThemAndExpandsByMouse)
{
    QApplication& app = testsupport::Application();
    (void)app;
    TempFolder home;
    std::filesystem::create_directories(home.Path() / ".hid/sub");
    std::filesystem::create_directories(home.Path() / ".config");
    ScopedEnv homeVariable{"HOME", home.Path().string()};
    CFoldersTreeDockView pane;
    pane.FillTopLevel();
    QTreeWidget* tree = pane.Tree();
    QTreeWidgetItem* homeItem = tree->topLevelItem(0);
    EXPECT_EQ(homeItem->childIndicatorPolicy(), QTreeWidgetItem::DontShowIndicator) << "no visible sub-folder";
    // On screen and laid out, as at the window's start.
    pane.resize(300, 400);
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane, testsupport::EventWaitMs));
    QCoreApplication::processEvents();

    // After ExpandToPath and the events it posted, sub must be current, selected and on screen,
    // and Home must be expanded and show an expander again.
    CItemIDList sub;
    ASSERT_EQ(ParsePathToItemIDList(home / ".hid/sub", sub), S_IMI_OK);
    pane.ExpandToPath(sub);
    QCoreApplication::processEvents();
    const auto expectSubShownAndChosen = [&] {
        QTreeWidgetItem* current = tree->currentItem();
        ASSERT_TRUE(current);
        EXPECT_EQ(current->text(0), "sub");
        EXPECT_TRUE(current->isSelected());
        EXPECT_TRUE(homeItem->isExpanded());
        EXPECT_FALSE(tree->visualItemRect(current).isEmpty()) << "on screen, not inside a collapsed folder";
        EXPECT_EQ(homeItem->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);
    };
    expectSubShownAndChosen();

    // A click on home's expander closes it, another opens it again.
    const QRect row = tree->visualItemRect(homeItem);
    // The expander is drawn in the branch area, one indentation wide, just left of the item's
    // rectangle. Its middle is half an indentation left of that rectangle's left edge, at the
    // row's vertical centre.
    const QPoint expander(row.left() - tree->indentation() / 2, row.center().y());
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, expander);
    EXPECT_FALSE(homeItem->isExpanded());
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, expander);
    ASSERT_TRUE(homeItem->isExpanded());
    // Reopened by mouse while sub is still current, Home lists .hid as its only folder.
    ASSERT_EQ(homeItem->childCount(), 1);
    EXPECT_EQ(homeItem->child(0)->text(0), ".hid");
    homeItem->child(0)->setExpanded(true);
    ASSERT_EQ(homeItem->child(0)->childCount(), 1);
    // Chosen by setCurrentItem rather than by ExpandToPath, sub must end in the same state.
    tree->setCurrentItem(homeItem->child(0)->child(0));
    expectSubShownAndChosen();
}

