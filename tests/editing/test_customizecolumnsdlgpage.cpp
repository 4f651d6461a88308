/*
 * Tests the column-customizing page. It has a group filter (1009), a list of all registry tags
 * (1016) whose selection mirrors the chosen-columns list (1017), buttons, and an Apply step that
 * writes the chosen ids into the caller's vector. The fixture comes from TagListPageTest, which
 * provides tags by path and controls by id, and adds a CImiServer for each test. Tests select rows
 * in the tag list, click buttons by id, send key events, and compare the chosen list's ids.
 */
#include "editing/customizecolumnsdlgpage.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QKeyEvent>
#include <QListWidget>
#include <QPushButton>

#include "metadata/registry/imiserver.h"
#include "tests/editing/editingtestsupport.h"
#include "tests/editing/pagecontrols.h"

using namespace ZAVEzi;

namespace {

class TheColumnsPage : public testsupport::TagListPageTest {
protected:
    // Returns the row whose UserRole data equals id, or nullptr when the current filter hides that
    // tag or it is not in the list.
    static QListWidgetItem* RowOf(const QListWidget& list, TagId id)
    {
        for (int row = 0; row < list.count(); ++row)
            if (list.item(row)->data(Qt::UserRole).toUInt() == id)
                return list.item(row);
        return nullptr;
    }
    static void ChooseFilter(QComboBox& filter, const char* path)
    {
        // findText returns -1 for an absent entry, so the assertion stops the helper before an
        // invalid index is set.
        const int index = filter.findText(path);
        ASSERT_GE(index, 0) << path;
        filter.setCurrentIndex(index);
    }
    static void Press(QWidget& widget, int key, Qt::KeyboardModifiers modifiers)
    {
        // sendEvent delivers the key press synchronously, so its effect is visible on the next
        // line.
        QKeyEvent press(QEvent::KeyPress, key, modifiers);
        QCoreApplication::sendEvent(&widget, &press);
    }

    CImiServer server_;
};

} // namespace

TEST_F(TheColumnsPage, opensEmptyWithTheWholeRegistryUnselected)
{
    std::vector<TagId> columns;
    CCustomizeColumnsDlgPage page(&columns);
    auto* filter = Control<QComboBox>(page, 1009);
    auto* all = Control<QListWidget>(page, 1016);
    EXPECT_EQ(Control<QListWidget>(page, 1017)->count(), 0);
    EXPECT_EQ(filter->itemText(0), "All");
    EXPECT_GE(filter->findText("/Exif/Photo"), 1);
    EXPECT_GT(all->count(), 1000);
    EXPECT_TRUE(all->selectedItems().isEmpty());
}

TEST_F(TheColumnsPage, addsAndRemovesATagByClickingItAndKeepsOtherGroups)
{
    std::vector<TagId> columns{Id("/File/Main/FileName"), Id("/Exif/Photo/ExposureTime"), Id("/Exif/Photo/Flash")};
    CCustomizeColumnsDlgPage page(&columns);
    auto* all = Control<QListWidget>(page, 1016);
    auto* chosen = Control<QListWidget>(page, 1017);
    ChooseFilter(*Control<QComboBox>(page, 1009), "/Exif/Photo");
    // A tag already among the columns appears selected once its group is shown.
    EXPECT_TRUE(RowOf(*all, Id("/Exif/Photo/Flash"))->isSelected());

    // Selecting a row appends its tag to the end of the chosen list, and deselecting it restores
    // the previous order.
    RowOf(*all, Id("/Exif/Photo/FNumber"))->setSelected(true);
    EXPECT_EQ(Ids(*chosen).back(), Id("/Exif/Photo/FNumber"));
    RowOf(*all, Id("/Exif/Photo/FNumber"))->setSelected(false);
    EXPECT_EQ(Ids(*chosen), columns);

    // With the /Exif/Photo filter active, button 1013 removes both Photo tags and keeps FileName,
    // which belongs to another group.
    Control<QPushButton>(page, 1013)->click();
    EXPECT_EQ(Ids(*chosen), std::vector<TagId>{Id("/File/Main/FileName")}) << "only the Photo tags go";
    EXPECT_EQ(columns.size(), 3u) << "nothing written before Apply";
    page.Apply();
    EXPECT_EQ(columns, std::vector<TagId>{Id("/File/Main/FileName")});
}

TEST_F(TheColumnsPage, keepsTagsOfOneNameInOneSubgroupApart)
{
    // Two Exif tags in subgroup 20 with different numbers must get separate rows; both survive
    // Apply in the order they were selected.
    const TagId first = MakeTagId(TagGroupExif, 20, 0x0037);
    const TagId second = MakeTagId(TagGroupExif, 20, 0x0054);
    ASSERT_TRUE(CImiServer::FindNode(first) && CImiServer::FindNode(second));
    std::vector<TagId> columns;
    CCustomizeColumnsDlgPage page(&columns);
    auto* all = Control<QListWidget>(page, 1016);
    ChooseFilter(*Control<QComboBox>(page, 1009), "/Exif/Minolta5DCS");
    ASSERT_TRUE(RowOf(*all, first) && RowOf(*all, second));
    RowOf(*all, first)->setSelected(true);
    RowOf(*all, second)->setSelected(true);
    page.Apply();
    EXPECT_EQ(columns, (std::vector<TagId>{first, second}));
}

TEST_F(TheColumnsPage, movesTheCurrentColumnWithShiftOrCtrlArrowsOnly)
{
    const TagId a = Id("/Exif/Image/Make"), b = Id("/Exif/Image/Model"), c = Id("/Exif/Image/Artist");
    std::vector<TagId> columns{a, b, c};
    CCustomizeColumnsDlgPage page(&columns);
    auto* chosen = Control<QListWidget>(page, 1017);

    // MoveUp on the first row and MoveDown on the last row change nothing.
    chosen->setCurrentRow(0);
    page.MoveUp();
    EXPECT_EQ(Ids(*chosen), (std::vector<TagId>{a, b, c})) << "the first row stays";
    chosen->setCurrentRow(2);
    page.MoveDown();
    EXPECT_EQ(Ids(*chosen), (std::vector<TagId>{a, b, c})) << "the last row stays";

    // The current row is still 2, so Shift+Up swaps b and c, and the current row follows to 1.
    Press(*chosen, Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_EQ(Ids(*chosen), (std::vector<TagId>{a, c, b}));
    EXPECT_EQ(chosen->currentRow(), 1);
    Press(*chosen, Qt::Key_Up, Qt::NoModifier);
    EXPECT_EQ(Ids(*chosen), (std::vector<TagId>{a, c, b})) << "plain Up moves the caret";
    EXPECT_EQ(chosen->currentRow(), 0);
    // Ctrl+Down moves the row at 0 down one place, so {a,c,b} becomes {c,a,b}, and a becomes
    // current at row 1.
    Press(*chosen, Qt::Key_Down, Qt::ControlModifier);
    EXPECT_EQ(Ids(*chosen), (std::vector<TagId>{c, a, b}));
    // Shift+Delete removes the current row, a, leaving {c,b}.
    Press(*chosen, Qt::Key_Delete, Qt::ShiftModifier);
    EXPECT_EQ(Ids(*chosen), (std::vector<TagId>{c, b}));
}

TEST_F(TheColumnsPage, deletedTagStaysDeletedWhenAnotherIsClicked)
{
    const TagId make = Id("/Exif/Image/Make"), model = Id("/Exif/Image/Model");
    std::vector<TagId> columns{make};
    CCustomizeColumnsDlgPage page(&columns);
    auto* all = Control<QListWidget>(page, 1016);
    auto* chosen = Control<QListWidget>(page, 1017);
    chosen->setCurrentRow(0);
    // Button 1044 deletes the current column. The row of that tag in the full list is unselected,
    // so clicking another tag does not bring it back.
    Control<QPushButton>(page, 1044)->click();
    EXPECT_FALSE(RowOf(*all, make)->isSelected());
    RowOf(*all, model)->setSelected(true);
    EXPECT_EQ(Ids(*chosen), std::vector<TagId>{model});
}

TEST_F(TheColumnsPage, defaultWritesTheFiveColumnsAtOnceAndShowsAllTags)
{
    std::vector<TagId> columns{Id("/Exif/Image/Make")};
    CCustomizeColumnsDlgPage page(&columns);
    auto* filter = Control<QComboBox>(page, 1009);
    auto* all = Control<QListWidget>(page, 1016);
    ChooseFilter(*filter, "/Iptc/Application");
    const int iptcRows = all->count();
    // Button 1018 resets the filter to All, marks the defaults as selected, and writes the five
    // default columns into columns at once, without Apply.
    Control<QPushButton>(page, 1018)->click();
    // The list shows the whole registry again, and the filter says so.
    EXPECT_EQ(filter->currentText(), "All");
    EXPECT_GT(all->count(), iptcRows);
    ASSERT_TRUE(RowOf(*all, Id("/Exif/Photo/Flash")));
    EXPECT_TRUE(RowOf(*all, Id("/Exif/Photo/Flash"))->isSelected());
    const std::vector<TagId> expected{Id("/File/Main/FileName"), Id("/Exif/Photo/FocalLength"),
        Id("/Exif/Photo/ExposureTime"), Id("/Exif/Photo/Aperture"), Id("/Exif/Photo/Flash")};
    EXPECT_EQ(columns, expected);
    EXPECT_EQ(Ids(*Control<QListWidget>(page, 1017)), expected);
}
