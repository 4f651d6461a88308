/*
 * Exercises CFileListModel and CFileListView: how a vector of ColumnInfo entries becomes columns,
 * how rows are ordered before and after a sort, how CompareFileListValues orders values of mixed
 * kinds, and how the view ties header widths, sorting and the chosen row to the right entry and
 * record. Each test builds its entries, passes their address to the model or view, and calls
 * InitColumns before adding any row. It then checks the rows by their record paths. A row's values
 * are given per entry, so its value list follows the entries, not the columns shown. The fixture
 * makes sure the Qt application exists and keeps a CImiServer for each test.
 */
#include "desktop/filelistview.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QHeaderView>
#include <QItemSelectionModel>

#include <filesystem>

#include "metadata/registry/imiserver.h"
#include "metadata/values/imivarfactory.h"
#include "support/qtapplication.h"
#include "support/tempfolder.h"

using namespace ZAVEzi;

namespace {

// Looks a tag up by its path in the shared registry; every column entry and every value below is
// keyed by the id it returns.
TagId IdOf(const char* path)
{
    return CTagsRegistryServer::GetInstance()->FindTagId(path);
}

// Creates a value of the tag's own type and parses the text into it. A failed creation or parse is
// a non-fatal failure naming the path and the text, and the ref is still returned, so the test
// goes on with it.
CImiVarRef TextValue(const char* path, const char* text)
{
    CImiVarRef value = CreateVarForTag(IdOf(path));
    EXPECT_TRUE(value && value->FromText(text)) << path << " " << text;
    return value;
}

// Unlike TextValue, hands the eight CCYYMMDD characters to ReadRaw as raw data with a count of 1,
// so the value is built from its raw form rather than from text.
CImiVarRef IptcDate(const char* ccyymmdd)
{
    CImiVarRef value = CreateVarForTag(IdOf("/Iptc/Application/DateCreated"));
    EXPECT_TRUE(value && value->ReadRaw(ccyymmdd, 8, 1, ImiByteOrder(1))) << ccyymmdd;
    return value;
}

// Each test starts with the Qt application in place, since models and views need it before they
// are built.
class AFileList : public ::testing::Test {
protected:
    AFileList() { testsupport::Application(); }

    //! The display text of a row in the column of a ColumnInfo entry.
    QString Cell(const CFileListModel& model, int row, int info) const
    {
        // Goes through GetColumnOfInfo because entries and columns need not match one to one: an
        // entry whose tag is unknown gets no column.
        return model.data(model.index(row, model.GetColumnOfInfo(info))).toString();
    }

    //! The row order by the paths of the records.
    std::vector<std::string> Paths(const CFileListModel& model) const
    {
        // Row 0 comes first, so the vector compares directly against an expected order.
        std::vector<std::string> paths;
        for (int row = 0; row < model.rowCount(); ++row)
            paths.push_back(model.GetItemRecord(row).path);
        return paths;
    }

    CImiServer server_;
};

} // namespace

// The fatal tester checks the model's indexes and change signals after every step: three adds, a
// sort on each column in each order, sort(-1) back to the unsorted order, a clear and a second
// InitColumns. After that last pair the model has no rows but both columns again.
TEST_F(AFileList, modelPassesTheModelTesterThroughItsChanges)
{
    std::vector<ColumnInfo> columns{{IdOf("/Exif/Image/Make"), 80}, {IdOf("/Exif/Photo/ExposureTime"), 90}};
    CFileListModel model(&columns);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.InitColumns();
    // An empty ref stands for a missing value in its entry's slot; c.jpg comes with no values at
    // all, fewer than the two columns.
    model.AddRow({"b.jpg", {TextValue("/Exif/Image/Make", "Nikon"), {}}});
    model.AddRow({"a.jpg", {TextValue("/Exif/Image/Make", "Canon"), TextValue("/Exif/Photo/ExposureTime", "1/250")}});
    model.AddRow({"c.jpg", {}});
    model.sort(0, Qt::AscendingOrder);
    model.sort(1, Qt::DescendingOrder);
    model.sort(-1);
    model.Clear();
    model.InitColumns();
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.columnCount(), 2);
}

TEST_F(AFileList, leavesOutUnknownTagsAndMapsColumnsToTheirOwnEntries)
{
    // The middle entry's id names no tag, so only two columns are made: column 0 for entry 0 and
    // column 1 for entry 2. GetColumnInfoIndex maps column 1 back to entry 2, GetColumnOfInfo
    // gives -1 for the dropped entry 1, and the header takes its title from the entry's tag.
    std::vector<ColumnInfo> columns{{IdOf("/Exif/Image/Make"), 80}, {0x02FF1234, 70}, {IdOf("/Exif/Image/Model"), 60}};
    CFileListModel model(&columns);
    model.InitColumns();
    ASSERT_EQ(model.columnCount(), 2);
    EXPECT_EQ(model.GetColumnInfoIndex(1), 2);
    EXPECT_EQ(model.GetColumnOfInfo(1), -1);
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), QString::fromStdString(CImiServer::GetTagTitle(IdOf("/Exif/Image/Model"))));

    // Values are indexed by entry: the model value sits at position 2, after the empty slot of the
    // unknown tag, and is shown in column 1.
    model.AddRow({"a.jpg", {TextValue("/Exif/Image/Make", "Nikon"), {}, TextValue("/Exif/Image/Model", "D70")}});
    EXPECT_EQ(Cell(model, 0, 2), "D70");
}

TEST_F(AFileList, alignsNumbersRightUnlessTheTagHasValueLabels)
{
    struct Case {
        const char* path;
        Qt::Alignment horizontal;
    };
    const Case cases[] = {
        {"/Exif/Photo/ExposureTime", Qt::AlignRight},
        {"/Exif/Photo/Flash", Qt::AlignLeft},
        {"/Exif/Image/Make", Qt::AlignLeft},
    };
    // Each case builds a one-column model, and its row has no value, so the alignment comes from
    // the column's tag alone.
    for (const Case& c : cases) {
        std::vector<ColumnInfo> columns{{IdOf(c.path), 100}};
        CFileListModel model(&columns);
        model.InitColumns();
        model.AddRow({"a.jpg", {}});
        const auto alignment = model.data(model.index(0, 0), Qt::TextAlignmentRole).value<Qt::Alignment>();
        // Only the horizontal bits are compared; the vertical part is left to the model.
        EXPECT_EQ(alignment & Qt::AlignHorizontal_Mask, c.horizontal) << c.path;
    }
}

TEST_F(AFileList, sortsRowsWithoutValueFirstAscendingAndLastDescending)
{
    std::vector<ColumnInfo> columns{{IdOf("/Exif/Image/Make"), 80}};
    CFileListModel model(&columns);
    model.InitColumns();
    // Two rows without a value, whose own order is fixed by their names: none1 before none2.
    model.AddRow({"nikon", {TextValue("/Exif/Image/Make", "Nikon")}});
    model.AddRow({"none1", {}});
    model.AddRow({"canon", {TextValue("/Exif/Image/Make", "Canon")}});
    model.AddRow({"none2", {}});

    // Ascending puts the empty rows first and descending puts them last; in both orders the two
    // empty rows keep their name order.
    model.sort(0, Qt::AscendingOrder);
    EXPECT_EQ(Paths(model), (std::vector<std::string>{"none1", "none2", "canon", "nikon"}));
    model.sort(0, Qt::DescendingOrder);
    EXPECT_EQ(Paths(model), (std::vector<std::string>{"nikon", "canon", "none1", "none2"}));
}

TEST_F(AFileList, keepsRowsInFileNameOrderUntilSortedAndAddsEachRowInItsPlace)
{
    std::vector<ColumnInfo> columns{{IdOf("/Exif/Image/Make"), 80}};
    CFileListModel model(&columns);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.InitColumns();
    // Added out of order. Before any sort each row goes to its place by name, ignoring case and
    // comparing digit runs by value: img_1, IMG_2, img_10, since 1 < 2 < 10, and A before b.
    const std::pair<const char*, const char*> files[] = {{"/p/img_10.jpg", "Nikon"}, {"/p/IMG_2.jpg", "Canon"},
        {"/p/b.jpg", "Canon"}, {"/p/img_1.jpg", "Nikon"}, {"/p/A.jpg", "Nikon"}};
    for (const auto& [path, make] : files)
        model.AddRow({path, {TextValue("/Exif/Image/Make", make)}});
    EXPECT_EQ(Paths(model), (std::vector<std::string>{"/p/A.jpg", "/p/b.jpg", "/p/img_1.jpg", "/p/IMG_2.jpg",
                                                       "/p/img_10.jpg"}));

    // Sorted by a column, equal values keep the names' order, and a new row
    // goes where the sort puts it.
    model.sort(0, Qt::DescendingOrder);
    // Descending by make: the three rows of the later make come first, then the other two, each
    // group in name order.
    EXPECT_EQ(Paths(model), (std::vector<std::string>{"/p/A.jpg", "/p/img_1.jpg", "/p/img_10.jpg", "/p/b.jpg",
                                                       "/p/IMG_2.jpg"}));
    // AddRow returns the row it inserted at. The new make sorts between the two groups, so in
    // descending order it goes after the three rows of the later make, at row 3.
    EXPECT_EQ(model.AddRow({"/p/c.jpg", {TextValue("/Exif/Image/Make", "Leica")}}), 3);
    // sort(-1) drops the column sort and returns to name order, with c.jpg between b.jpg and
    // img_1.jpg.
    model.sort(-1);
    EXPECT_EQ(Paths(model), (std::vector<std::string>{"/p/A.jpg", "/p/b.jpg", "/p/c.jpg", "/p/img_1.jpg",
                                                       "/p/IMG_2.jpg", "/p/img_10.jpg"}));
}

TEST_F(AFileList, sortsIptcDatesByTheirValueAcrossYears)
{
    std::vector<ColumnInfo> columns{{IdOf("/Iptc/Application/DateCreated"), 80}};
    CFileListModel model(&columns);
    model.InitColumns();
    // Each path is its row's date, so the expected order reads as the dates themselves; the dates
    // cross a year end and differ in month and day.
    model.AddRow({"2024-01-05", {IptcDate("20240105")}});
    model.AddRow({"2023-12-31", {IptcDate("20231231")}});
    model.AddRow({"1999-02-01", {IptcDate("19990201")}});
    model.AddRow({"2023-02-28", {IptcDate("20230228")}});
    model.sort(0, Qt::AscendingOrder);
    EXPECT_EQ(Paths(model), (std::vector<std::string>{"1999-02-01", "2023-02-28", "2023-12-31", "2024-01-05"}));
}

TEST_F(AFileList, ordersMixedValueKindsConsistently)
{
    // Values of one column may come in different kinds (an XMP text, an
    // ASCII text, a number): the order must not depend on the rows' order.
    const std::vector<CImiVarRef> values{TextValue("/Exif/Image/Make", "b"), TextValue("/Exif/Image/Orientation", "3"),
        {}, TextValue("/Exif/Image/Make", "a"), TextValue("/Exif/Photo/ExposureTime", "1/2"),
        TextValue("/Exif/Image/Orientation", "1")};
    // The comparison must be antisymmetric for every pair of the six values, the empty ref
    // included. A value compares as zero against itself, and swapping the arguments must give
    // exactly the negated result.
    for (const CImiVarRef& a : values) {
        EXPECT_EQ(CompareFileListValues(a, a), 0);
        for (const CImiVarRef& b : values)
            EXPECT_EQ(CompareFileListValues(a, b), -CompareFileListValues(b, a));
    }

    std::vector<ColumnInfo> columns{{IdOf("/Exif/Image/Make"), 80}};
    std::vector<std::string> firstOrder;
    // Each rotation adds the same six values starting at another index; at rotation 2 the order is
    // 2, 3, 4, 5, 0, 1. The path is the value's index, and the sorted order must match the first
    // rotation's.
    for (int rotation = 0; rotation < int(values.size()); ++rotation) {
        CFileListModel model(&columns);
        model.InitColumns();
        for (std::size_t i = 0; i < values.size(); ++i) {
            const std::size_t at = (i + std::size_t(rotation)) % values.size();
            model.AddRow({std::to_string(at), {values[at]}});
        }
        // No order is given, so the sort is ascending, the default of QAbstractItemModel::sort.
        model.sort(0);
        if (rotation == 0)
            firstOrder = Paths(model);
        EXPECT_EQ(Paths(model), firstOrder) << "rotation " << rotation;
    }
}

TEST_F(AFileList, keepsWidthsAndSortingOnTheRightEntryWhenAColumnIsHiddenOrMoved)
{
    std::vector<ColumnInfo> columns{{IdOf("/Exif/Image/Make"), 80}, {IdOf("/Exif/Image/Model"), 90},
        {IdOf("/Exif/Image/Artist"), 100}};
    CFileListView view(&columns);
    view.InitColumns();
    CFileListModel& model = *view.GetModel();
    model.AddRow({"x", {TextValue("/Exif/Image/Make", "A"), TextValue("/Exif/Image/Model", "2"),
                              TextValue("/Exif/Image/Artist", "Zed")}});
    model.AddRow({"y", {TextValue("/Exif/Image/Make", "B"), TextValue("/Exif/Image/Model", "1"),
                              TextValue("/Exif/Image/Artist", "Ann")}});

    // hideSection takes a logical index and moveSection visual ones: Model is hidden, and Artist,
    // at visual 2, moves to the front. Widths and the sort must still follow the logical section,
    // which is the entry's own.
    QHeaderView* header = view.GetListCtrl()->header();
    header->hideSection(1);
    header->moveSection(2, 0);
    EXPECT_EQ(columns[1].width, 90) << "hiding is not a width";

    // Resizing logical section 2 writes to entry 2 only; the other entries keep their widths, the
    // hidden one included.
    header->resizeSection(2, 150);
    EXPECT_EQ(columns[2].width, 150);
    EXPECT_EQ(columns[0].width, 80);
    EXPECT_EQ(columns[1].width, 90);

    // Sorted by logical column 2, the Artist values, so y's row comes before x's even though the
    // column was moved.
    view.GetListCtrl()->sortByColumn(2, Qt::AscendingOrder);
    EXPECT_EQ(Paths(model), (std::vector<std::string>{"y", "x"})) << "sorted by Artist";
}

TEST_F(AFileList, showsTextInEveryColumnAndChoosesTheFirstRowUntilTheUserChooses)
{
    // Three copies of one file, so every row has the same metadata and only the names decide their
    // order.
    testsupport::TempFolder folder;
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"})
        std::filesystem::copy_file(testsupport::Fixture("exif.jpg"), folder / name);
    std::vector<ColumnInfo> columns;
    for (const char* path : {"/File/Main/FileName", "/Exif/Image/Make", "/Exif/Image/Model", "/Exif/Image/Artist",
             "/Exif/Photo/ExposureTime", "/Exif/Photo/FNumber", "/Iptc/Application/DateCreated"})
        columns.push_back({IdOf(path), 100});
    CFileListView view(&columns);
    view.InitColumns();
    ASSERT_EQ(view.GetModel()->columnCount(), 7);

    // A missing file is refused and adds no row; the first file added becomes the chosen record 0.
    EXPECT_FALSE(view.AddFile(folder / "missing.jpg"));
    ASSERT_TRUE(view.AddFile(folder / "c.jpg"));
    EXPECT_EQ(view.GetSelectedRecord(), 0);
    // Descending by make, with all makes equal; the header's indicator records the sort.
    view.GetListCtrl()->sortByColumn(1, Qt::DescendingOrder);
    EXPECT_EQ(view.GetListCtrl()->header()->sortIndicatorSection(), 1);

    // Equal makes go by name: b goes first, and is chosen in c's place.
    ASSERT_TRUE(view.AddFile(folder / "b.jpg"));
    EXPECT_EQ(view.GetListCtrl()->header()->sortIndicatorSection(), 1) << "the user's sort stays";
    // b.jpg sorts before c.jpg by name. Since the user has chosen nothing yet, the choice follows
    // the first row to b rather than staying on c.
    EXPECT_EQ(view.GetItemRecord(0).path, folder / "b.jpg");
    EXPECT_EQ(view.GetSelectedRecord(), 0);
    EXPECT_EQ(view.GetListCtrl()->GetSelectedRows(), std::vector<int>{0});

    // Once the user chose a row, it stays chosen.
    view.GetListCtrl()->selectionModel()->setCurrentIndex(
        view.GetModel()->index(1, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // The user chose row 1, c.jpg. Then a.jpg goes in at row 0, and the choice follows c to row 2.
    ASSERT_TRUE(view.AddFile(folder / "a.jpg"));
    EXPECT_EQ(view.GetSelectedRecord(), 2);
    EXPECT_EQ(view.GetItemRecord(2).path, folder / "c.jpg");

    const CFileListModel& model = *view.GetModel();
    // Row 1 is b.jpg once a.jpg is in; each of the seven columns must show some text, with the
    // name in column 0 and the file's make in column 1.
    for (int column = 0; column < 7; ++column)
        EXPECT_FALSE(model.data(model.index(1, column)).toString().isEmpty()) << "column " << column;
    EXPECT_EQ(model.data(model.index(1, 0)).toString(), "b.jpg");
    EXPECT_EQ(model.data(model.index(1, 1)).toString(), "Nikon");
}
