// The main window on a folder of pictures, offscreen: the file list's columns,
// choosing rows by mouse and keyboard, the Properties and Preview panes, the
// Options dialog, the context menus and opening files with the desktop.

#include "desktop/batchrun.h"
#include "desktop/batchrunreport.h"
#include "desktop/filelistview.h"
#include "desktop/folderstreeview.h"
#include "desktop/imagepreviewdockview.h"
#include "desktop/mainframe.h"
#include "desktop/progressdialog.h"
#include "desktop/propertydockview.h"
#include "desktop/settingspersistence.h"
#include "editing/customizecolumnsdlgpage.h"
#include "editing/dialogtabctrl.h"
#include "editing/optionspropertydlg.h"
#include "metadata/files/imiimage.h"
#include "metadata/registry/imiserver.h"
#include "metadata/registry/tagsregistryserver.h"
#include "platform/registry/imiregistrykey.h"
#include "editing/editingtestsupport.h"
#include "support/keyboard.h"
#include "support/qtapplication.h"
#include "tests/desktop/keyboardclock.h"
#include "tests/desktop/mainwindow.h"
#include "support/scopedenv.h"
#include "support/tempfolder.h"
#include "support/tooloutput.h"
#include "support/windowshown.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QContextMenuEvent>
#include <QDockWidget>
#include <QPushButton>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTest>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <utility>

using namespace ZAVEzi;
using testsupport::ScopedEnv;
using testsupport::TempFolder;

namespace {

// A main window whose stored folder holds three pictures.
class AMainWindowOnAFolder : public ::testing::Test {
protected:
    // Each test gets a fresh fixture object, so the three pictures are copied into a new folder
    // every time. Edits that one test writes into them never reach the fixtures or any other test.
    AMainWindowOnAFolder()
    {
        testsupport::Application();
        // copy_file throws if the target already exists. The folder starts empty and the three
        // names differ, so each copy lands once.
        for (const char* name : { "exif.jpg", "olympus.jpg", "plain.jpg" })
            std::filesystem::copy_file(testsupport::Fixture(name), pictures / name);
    }

    // Writes the layout version and the folder into the current user's key. The window reads both
    // only as it opens, so this must be called before openWindow. A failed ASSERT here returns
    // from this helper only; the calling test goes on.
    static void storeFolder(const std::string& folder)
    {
        auto key = CImiRegistryKey::Create(ImiRegistryRoot::CurrentUser, TagsmithKeyPath);
        ASSERT_TRUE(key);
        ASSERT_TRUE(key->SetDword("ver", SettingsLayoutVersion));
        ASSERT_TRUE(key->SetString("cwd", folder));
    }

    // A shown, active main window that has read the stored folder (when one is stored).
    std::unique_ptr<CMainFrame> openWindow() { return OpenMainWindow(); }

    // EXPECT rather than ASSERT, so a read that never ends still lets the later checks report what
    // they found. processEvents then delivers whatever the end of the read queued, before the
    // caller looks at the list.
    static void waitForTheRead(CMainFrame& frame)
    {
        EXPECT_TRUE(WaitForFolderRead(frame)) << "the folder read did not end";
        QCoreApplication::processEvents();
    }

    // The view control inside the file list pane. Its viewport is what the tests click on, and its
    // header holds the column sections.
    static CFileListViewCtrl* list(CMainFrame& frame) { return frame.FileListView()->GetListCtrl(); }

    // The row of a file, by name.
    static int rowOf(CMainFrame& frame, const std::string& name)
    {
        // A linear search over the model's rows that compares only the last path component. A name
        // that is not in the list gives -1, so callers ASSERT on it or look up names the fixture
        // copied.
        CFileListView* files = frame.FileListView();
        for (int row = 0; row < files->GetModel()->rowCount(); ++row)
            if (std::filesystem::path(files->GetItemRecord(row).path).filename() == name)
                return row;
        return -1;
    }

    // visualRect is in the viewport's coordinates. That is why every click built on this point is
    // sent to list(frame)->viewport() and not to the view itself. Column 0 is the file name column
    // unless a test says otherwise.
    static QPoint centreOf(CMainFrame& frame, int row, int column = 0)
    {
        return list(frame)->visualRect(frame.FileListView()->GetModel()->index(row, column)).center();
    }

    // An empty string stands for "no current image", so it compares unequal to every fixture name.
    static std::string currentName(CMainFrame& frame)
    {
        return frame.CurrentImage()
            ? std::filesystem::path(frame.CurrentImage()->GetFileIo().GetPath()).filename().string()
            : std::string();
    }

    // Reads the tab captions in strip order. Tests look up a group's index here before selecting
    // it, because the order of the groups can differ from file to file.
    static QStringList tabTexts(CMainFrame& frame)
    {
        QStringList texts;
        QTabBar* tabs = frame.PropertyView()->GetDialog()->GetTabStrip();
        for (int tab = 0; tab < tabs->count(); ++tab)
            texts << tabs->tabText(tab);
        return texts;
    }

    // Declared before configHome, which reads config.Path() as it is built. Members are built in
    // declaration order, so swapping the two lines would read a TempFolder that does not exist
    // yet.
    TempFolder config;
    // Points the window's settings at the empty temporary folder for the fixture's lifetime. Each
    // test therefore starts as a first start unless storeFolder writes a folder.
    ScopedEnv configHome { "XDG_CONFIG_HOME", config.Path().string() };
    // The folder the constructor fills. Tests store its path so the window opens on it.
    TempFolder pictures;
};

// No folder is stored, so this is the window's first start with default settings and an empty
// list.
TEST_F(AMainWindowOnAFolder, showsTheFiveDefaultColumnsWithTheirHeadersOnAFirstStart)
{
    auto frame = openWindow();
    CFileListViewCtrl* files = list(*frame);
    QHeaderView* header = files->header();
    ASSERT_TRUE(header->isVisible());
    ASSERT_EQ(files->model()->columnCount(), 5);
    // The header titles must follow the default column ids in order. Column 0 gets the file name
    // width and the others get 100 each.
    const std::vector<TagId> ids = DefaultColumnIds(*CTagsRegistryServer::GetInstance());
    for (int column = 0; column < 5; ++column) {
        EXPECT_FALSE(header->isSectionHidden(column));
        EXPECT_EQ(header->sectionSize(column), column == 0 ? FileNameColumnWidth : 100);
        EXPECT_EQ(files->model()->headerData(column, Qt::Horizontal).toString().toStdString(),
            CImiServer::GetTagTitle(ids[std::size_t(column)]));
    }
    // A visible header could still be laid out at zero height and show nothing. A positive height
    // proves it takes room.
    EXPECT_GT(header->height(), 0);
}

// One test walks through the whole selection path: mouse click, property groups, preview
// thumbnail, then the arrow keys.
TEST_F(AMainWindowOnAFolder, choosesARowByMouseAndKeyboardAndFillsPropertiesAndPreview)
{
    storeFolder(pictures.Path().string());
    auto frame = openWindow();
    ASSERT_EQ(frame->FileListView()->GetModel()->rowCount(), 3);
    // Once openWindow returns, the stored folder has been read. The status text and the override
    // cursor both show that the read has finished.
    EXPECT_EQ(frame->StatusText(), "Ready");
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the wait cursor ends with the read";

    // A picture with an EXIF thumbnail: its groups and the thumbnail itself.
    const int exif = rowOf(*frame, "exif.jpg");
    // The click lands on column 2 of the row, to show that any cell selects the whole row and
    // makes its file the current image.
    QTest::mouseClick(list(*frame)->viewport(), Qt::LeftButton, {}, centreOf(*frame, exif, 2));
    ASSERT_EQ(currentName(*frame), "exif.jpg");
    EXPECT_TRUE(tabTexts(*frame).contains("Exif")) << tabTexts(*frame).join(",").toStdString();
    EXPECT_GT(frame->PropertyView()->GetDialog()->GetPropertyList()->topLevelItemCount(), 0);
    // The preview shows the embedded EXIF thumbnail at its own size rather than a picture rendered
    // from the JPEG.
    const QImage thumbnail = frame->PreviewView()->GetBitmap();
    ASSERT_FALSE(thumbnail.isNull());
    EXPECT_EQ(thumbnail.size(), frame->CurrentImage()->GetThumbnail()->ToQImage().size());
    // The current image keeps its data but not an open file. Choosing a file must not leave it
    // locked while the user works elsewhere.
    EXPECT_FALSE(frame->CurrentImage()->IsOpen()) << "the chosen file is not held open";
    // Reading the file's metadata registers its camera make and model in the frame's list, so Find
    // returns a valid index.
    EXPECT_GE(frame->EflList().Find("Nikon", "D70"), 0) << "a new camera joins the 35 mm list";

    // A picture without one: a thumbnail made from the picture, 160 wide.
    const int plain = rowOf(*frame, "plain.jpg");
    // Focus goes to the list before the click, so the arrow key sent below reaches the list and
    // moves its current index.
    list(*frame)->setFocus();
    QTest::mouseClick(list(*frame)->viewport(), Qt::LeftButton, {}, centreOf(*frame, plain));
    ASSERT_EQ(currentName(*frame), "plain.jpg");
    // With no embedded thumbnail the preview renders one from the picture, 160 by 160.
    EXPECT_EQ(frame->PreviewView()->GetBitmap().size(), QSize(160, 160));

    // The arrow keys move the choice.
    const int next = plain == 2 ? 1 : plain + 1;
    QTest::keyClick(list(*frame), plain == 2 ? Qt::Key_Up : Qt::Key_Down);
    EXPECT_EQ(list(*frame)->currentIndex().row(), next);
    // The expected name is the row's path minus the folder and its separator. For a folder string
    // of length 6, a path "/xxxxx/exif.jpg" gives substr(7), which is "exif.jpg".
    EXPECT_EQ(currentName(*frame), frame->FileListView()->GetItemRecord(next).path.substr(pictures.Path().string().size() + 1));
}

// The tab and the collapsed groups are view state that must survive a refill of the Properties
// pane for another file and back.
TEST_F(AMainWindowOnAFolder, keepsTheChosenTabAndCollapsedCategoriesAcrossFiles)
{
    storeFolder(pictures.Path().string());
    auto frame = openWindow();
    CPropertyListDialog* properties = frame->PropertyView()->GetDialog();
    QTest::mouseClick(list(*frame)->viewport(), Qt::LeftButton, {}, centreOf(*frame, rowOf(*frame, "exif.jpg")));
    const int exifTab = int(tabTexts(*frame).indexOf("Exif"));
    ASSERT_GE(exifTab, 0);
    properties->GetTabStrip()->setCurrentIndex(exifTab);
    // Choosing the tab is stored straight into the settings, with no other action needed.
    EXPECT_EQ(frame->GetSettings().LastCategory, 2);
    QTreeWidgetItem* category = properties->GetPropertyList()->topLevelItem(0);
    ASSERT_TRUE(category && IsCategoryRow(*category));
    // The category row's data is the key its collapsed state is recorded under. It is read before
    // the state changes so the record can be compared with it.
    const std::uint32_t key = PropertyRowData(*category);

    // Choosing a tag row names it; a category row names itself.
    properties->GetPropertyList()->setCurrentItem(category->child(0));
    // The name label shows the registry name of the row's tag id, which can differ from the title
    // shown in the row.
    EXPECT_EQ(properties->GetNameLabel()->text().toStdString(),
        CImiServer::GetTagName(PropertyRowData(*category->child(0))));
    properties->GetPropertyList()->setCurrentItem(category);
    EXPECT_EQ(properties->GetNameLabel()->text(), category->text(0));
    // A category has no tag, so the description is left empty rather than keeping the last tag's
    // text.
    EXPECT_TRUE(properties->GetDescriptionLabel()->text().isEmpty());

    // Collapsing the row is enough to record it. The frame's records then hold exactly one entry,
    // this category's key with the state value 1.
    category->setExpanded(false);
    ASSERT_EQ(frame->Records().categoryStates, (std::vector<CategoryState> { { key, 1 } }));

    // Going to another file and back refills the pane twice. Both refills must keep the chosen tab
    // and re-apply the recorded collapse.
    QTest::mouseClick(list(*frame)->viewport(), Qt::LeftButton, {}, centreOf(*frame, rowOf(*frame, "olympus.jpg")));
    ASSERT_EQ(currentName(*frame), "olympus.jpg");
    QTest::mouseClick(list(*frame)->viewport(), Qt::LeftButton, {}, centreOf(*frame, rowOf(*frame, "exif.jpg")));
    ASSERT_EQ(currentName(*frame), "exif.jpg");
    EXPECT_EQ(properties->GetTabStrip()->tabText(properties->GetTabStrip()->currentIndex()), "Exif");
    ASSERT_GT(properties->GetPropertyList()->topLevelItemCount(), 0);
    EXPECT_FALSE(properties->GetPropertyList()->topLevelItem(0)->isExpanded());
    EXPECT_EQ(frame->Records().categoryStates, (std::vector<CategoryState> { { key, 1 } }))
        << "a refill records no choice of its own";
}

// The Custom view filters the Properties rows down to the file list's columns. Every shown row
// must carry a tag id that one of the columns uses.
TEST_F(AMainWindowOnAFolder, showsTheColumnTagsOnlyInTheCustomView)
{
    storeFolder(pictures.Path().string());
    auto frame = openWindow();
    QTest::mouseClick(list(*frame)->viewport(), Qt::LeftButton, {}, centreOf(*frame, rowOf(*frame, "exif.jpg")));
    CPropertyListDialog* properties = frame->PropertyView()->GetDialog();
    // The pane's toggle both switches the view and stores the choice in the settings as 1. A
    // second click stores 0 again.
    properties->GetSelectedTagsToggle()->click();
    EXPECT_EQ(frame->GetSettings().CustomView, 1);
    EXPECT_EQ(tabTexts(*frame), QStringList { "Custom" });
    QTreeWidget* rows = properties->GetPropertyList();
    ASSERT_GT(rows->topLevelItemCount(), 0);
    for (int row = 0; row < rows->topLevelItemCount(); ++row) {
        // Top-level rows are checked here because the Custom view shows no category rows above
        // them.
        const TagId id = PropertyRowData(*rows->topLevelItem(row));
        EXPECT_TRUE(std::any_of(frame->Columns().begin(), frame->Columns().end(),
            [id](const ColumnInfo& column) { return column.tagId == id; }));
    }

    // A file without any column tag but its name still has the FileName row only.
    QTest::mouseClick(list(*frame)->viewport(), Qt::LeftButton, {}, centreOf(*frame, rowOf(*frame, "plain.jpg")));
    EXPECT_EQ(tabTexts(*frame), QStringList { "Custom" });
    // Switching back must restore the grouped tabs, so the strip is no longer the single Custom
    // tab.
    properties->GetSelectedTagsToggle()->click();
    EXPECT_EQ(frame->GetSettings().CustomView, 0);
    EXPECT_NE(tabTexts(*frame), QStringList { "Custom" });
}

// The menu item, its shortcut and the pane's toggle are three ways into one setting. Each must
// leave the other two showing the same state.
TEST_F(AMainWindowOnAFolder, switchesToTheSelectedTagsByKeyAndMenuInStepWithTheToggle)
{
    storeFolder(pictures.Path().string());
    auto frame = openWindow();
    QTest::mouseClick(list(*frame)->viewport(), Qt::LeftButton, {}, centreOf(*frame, rowOf(*frame, "exif.jpg")));
    CPropertyListDialog* properties = frame->PropertyView()->GetDialog();
    QToolButton* toggle = properties->GetSelectedTagsToggle();
    // The action is looked up by its command id. It must be checkable so the menu can show the
    // state.
    QAction* item = frame->Action(ID_VIEW_SELECTED_TAGS_ONLY);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->text(), "Display selected tags only");
    EXPECT_EQ(item->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_D));
    EXPECT_TRUE(item->isCheckable());
    QMenu* view = nullptr;
    // The View menu is found by its caption among the menu bar's top-level actions. If no caption
    // matches, view stays null and the ASSERT ends the test.
    for (QAction* menu : frame->menuBar()->actions())
        if (menu->text() == "View")
            view = menu->menu();
    ASSERT_TRUE(view);
    EXPECT_TRUE(view->actions().contains(item)) << "an item of the View menu";
    EXPECT_FALSE(item->isChecked());

    // The key, wherever the focus is, switches the view; the item and the
    // pane's toggle show it checked.
    list(*frame)->setFocus();
    // The key is sent to the frame, not to the focused widget, so the shortcut has to work at
    // window level while the list keeps the focus.
    testsupport::PressKey(*frame, Qt::Key_D, Qt::ControlModifier);
    EXPECT_EQ(frame->GetSettings().CustomView, 1);
    EXPECT_EQ(tabTexts(*frame), QStringList { "Custom" });
    EXPECT_TRUE(item->isChecked());
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_EQ(QApplication::focusWidget(), static_cast<QWidget*>(list(*frame))) << "the focus stays";

    // The toggle clicked switches back, and the item follows.
    toggle->click();
    EXPECT_EQ(frame->GetSettings().CustomView, 0);
    EXPECT_FALSE(item->isChecked());
    EXPECT_NE(tabTexts(*frame), QStringList { "Custom" });

    // In the Properties list the key leaves a row to go on from.
    QTreeWidget* rows = properties->GetPropertyList();
    // With the focus in the Properties list, a switch rebuilds that list's rows. The checks after
    // each press require a current row to exist again, so the keys can go on from it.
    rows->setFocus();
    testsupport::PressKey(*frame, Qt::Key_D, Qt::ControlModifier);
    EXPECT_EQ(frame->GetSettings().CustomView, 1);
    EXPECT_TRUE(rows->currentItem()) << "no current row after the switch";
    testsupport::PressKey(*frame, Qt::Key_D, Qt::ControlModifier);
    EXPECT_EQ(frame->GetSettings().CustomView, 0);
    EXPECT_TRUE(rows->currentItem()) << "no current row after the switch back";

    // The menu item chosen, then the key again.
    item->trigger();
    EXPECT_EQ(frame->GetSettings().CustomView, 1);
    EXPECT_TRUE(toggle->isChecked());
    testsupport::PressKey(*frame, Qt::Key_D, Qt::ControlModifier);
    EXPECT_EQ(frame->GetSettings().CustomView, 0);
    EXPECT_FALSE(item->isChecked());
    EXPECT_FALSE(toggle->isChecked());
}

// No folder is needed: the check uses only the file name column's width on a first start.
TEST_F(AMainWindowOnAFolder, givesTheFileNameColumnRoomForACamerasNames)
{
    auto frame = openWindow();
    CFileListViewCtrl* files = list(*frame);
    const QFontMetrics metrics(files->font());
    // A row shows a small icon before the name. The text advance, plus the icon and a margin, must
    // fit in the section for each typical camera file name.
    const int icon = files->style()->pixelMetric(QStyle::PM_SmallIconSize);
    for (const char* name : { "IMG_20240612_183045.jpg", "DSC_0001.NEF", "PXL_20240101_120000123.jpg" })
        EXPECT_LE(metrics.horizontalAdvance(name) + icon + 16, files->header()->sectionSize(0)) << name;
}

// With several rows selected, the pane and the editor follow the focused row (the later click),
// not the first selected one.
TEST_F(AMainWindowOnAFolder, showsTheFocusedFileWhenOnlySelectedTagsAreShownAndEditsIt)
{
    storeFolder(pictures.Path().string());
    auto frame = openWindow();
    ASSERT_EQ(frame->FileListView()->GetModel()->rowCount(), 3);
    // Two rows selected, the focus on the later one.
    QTest::mouseClick(list(*frame)->viewport(), Qt::LeftButton, {}, centreOf(*frame, 0));
    // The Ctrl click adds row 2 to the selection and makes it the current row, so it becomes the
    // current image.
    QTest::mouseClick(list(*frame)->viewport(), Qt::LeftButton, Qt::ControlModifier, centreOf(*frame, 2));
    ASSERT_EQ(list(*frame)->GetSelectedRows().size(), 2u);
    const std::string focused
        = std::filesystem::path(frame->FileListView()->GetItemRecord(2).path).filename().string();
    ASSERT_EQ(currentName(*frame), focused);

    CPropertyListDialog* properties = frame->PropertyView()->GetDialog();
    properties->GetSelectedTagsToggle()->click();
    EXPECT_EQ(currentName(*frame), focused);
    QTreeWidget* rows = properties->GetPropertyList();
    ASSERT_GT(rows->topLevelItemCount(), 0);
    const TagId fileName = CTagsRegistryServer::GetInstance()->FindTagId("/File/Main/FileName");
    // In the Custom view the file name tag comes first, and it shows the focused file's name as
    // its value.
    ASSERT_EQ(PropertyRowData(*rows->topLevelItem(0)), fileName);
    EXPECT_EQ(rows->topLevelItem(0)->text(1).toStdString(), focused);

    // Edit starts from that file's values.
    std::string edited;
    // The callback runs while the modal edit dialog is open, so it reads the edit buffer the
    // dialog was filled from. It then closes the dialog so that OnEditMetadata returns.
    editingtests::OnNextModal([&edited, fileName, frame = frame.get()](QWidget* modal) {
        frame->EditBuffer().GetValueText(fileName, edited);
        modal->close();
    });
    // OnEditMetadata returns only after the modal closes. By then the callback has already stored
    // the value in edited.
    frame->OnEditMetadata();
    EXPECT_EQ(edited, focused);
}

// The description label grows and shrinks with the chosen tag. The layout must take that room from
// elsewhere, never from the list's height.
TEST_F(AMainWindowOnAFolder, keepsTheListsHeightWhateverTheChosenTagsDescription)
{
    storeFolder(pictures.Path().string());
    auto frame = openWindow();
    QTest::mouseClick(list(*frame)->viewport(), Qt::LeftButton, {}, centreOf(*frame, rowOf(*frame, "exif.jpg")));
    CPropertyListDialog* properties = frame->PropertyView()->GetDialog();
    // The Exif tags have long descriptions.
    ASSERT_TRUE(properties->SelectTab(int(tabTexts(*frame).indexOf("Exif"))));
    QTreeWidget* rows = properties->GetPropertyList();
    // Events are processed first, so the height recorded is the one after the tab switch has been
    // laid out.
    QCoreApplication::processEvents();
    const int height = rows->height();
    ASSERT_GT(height, 0);
    int described = 0;
    // The iterator visits every row, category rows included. Each change of the current row is
    // laid out before the height is compared.
    for (QTreeWidgetItemIterator it(rows); *it; ++it) {
        rows->setCurrentItem(*it);
        QCoreApplication::processEvents();
        described += properties->GetDescriptionLabel()->text().isEmpty() ? 0 : 1;
        EXPECT_EQ(rows->height(), height) << (*it)->text(0).toStdString();
    }
    // At least one row must have had a description, or the loop proved nothing about long text.
    EXPECT_GT(described, 0);
}

// Layout of the right side: the Properties dock's share of the height, the name column's width,
// and what keeps or changes that width.
TEST_F(AMainWindowOnAFolder, givesThePropertiesListMostOfTheRightSideAndEachNameItsRoom)
{
    storeFolder(pictures.Path().string());
    auto frame = openWindow();
    QTest::mouseClick(list(*frame)->viewport(), Qt::LeftButton, {}, centreOf(*frame, rowOf(*frame, "exif.jpg")));
    CPropertyListDialog* properties = frame->PropertyView()->GetDialog();
    ASSERT_TRUE(properties->SelectTab(int(tabTexts(*frame).indexOf("Exif"))));
    QCoreApplication::processEvents();
    QTreeWidget* rows = properties->GetPropertyList();
    ASSERT_GT(rows->topLevelItemCount(), 0);

    // At the window's first size the list shows a screenful of tags.
    EXPECT_GT(frame->PropertiesDock()->height(), 2 * frame->PreviewDock()->height());
    const int rowHeight = rows->visualItemRect(rows->topLevelItem(0)).height();
    ASSERT_GT(rowHeight, 0);
    // Whole rows visible is the viewport height divided by one row's height. For example, 400 px
    // over rows of 20 px gives 20, which is at least 15.
    EXPECT_GE(rows->viewport()->height() / rowHeight, 15);

    // Every name shows whole, and the values keep at least half the width.
    const auto expectNamesWhole = [rows] {
        const QFontMetrics metrics(rows->font());
        int names = 0;
        for (QTreeWidgetItemIterator it(rows); *it; ++it) {
            if (IsCategoryRow(**it))
                continue;
            ++names;
            EXPECT_EQ((*it)->toolTip(0), (*it)->text(0));
            EXPECT_LE(metrics.horizontalAdvance((*it)->text(0)) + 6, rows->visualItemRect(*it).width())
                << (*it)->text(0).toStdString();
        }
        EXPECT_GT(names, 0);
        // The name column never takes more than half the viewport, leaving the values at least
        // half.
        EXPECT_LE(rows->columnWidth(0), rows->viewport()->width() / 2);
    };
    expectNamesWhole();
    ASSERT_TRUE(properties->SelectTab(int(tabTexts(*frame).indexOf("Iptc"))));
    expectNamesWhole();

    // A long name in the description frame never widens the pane.
    const int paneWidth = frame->PropertiesDock()->width();
    const int windowWidth = frame->width();
    // A 120-character name is far wider than the pane. The label must elide or wrap it rather than
    // grow the dock or the window.
    properties->SetNameText(QString(120, QChar('W')));
    QCoreApplication::processEvents();
    EXPECT_EQ(frame->PropertiesDock()->width(), paneWidth);
    EXPECT_EQ(frame->width(), windowWidth);
    EXPECT_LE(properties->GetNameLabel()->width(), paneWidth);

    // A narrow pane cuts the longest names rather than the values.
    frame->resizeDocks({ frame->PropertiesDock() }, { 180 }, Qt::Horizontal);
    QCoreApplication::processEvents();
    EXPECT_LE(rows->columnWidth(0), rows->viewport()->width() / 2);

    // A width the user gives the column stays while files are chosen.
    rows->header()->resizeSection(0, 70);
    QTest::mouseClick(list(*frame)->viewport(), Qt::LeftButton, {}, centreOf(*frame, rowOf(*frame, "olympus.jpg")));
    QTest::mouseClick(list(*frame)->viewport(), Qt::LeftButton, {}, centreOf(*frame, rowOf(*frame, "exif.jpg")));
    EXPECT_EQ(rows->columnWidth(0), 70);
}

// A keyboard-only path from the folder tree through the file list and the tag groups into a tag's
// editor. It writes the file and then goes on to the Edit button.
TEST_F(AMainWindowOnAFolder, takesAUserByKeysFromTheFoldersToATagsEditorAndTheEditButton)
{
    storeFolder(pictures.Path().string());
    const std::string image = (pictures.Path() / "exif.jpg").string();
    auto frame = openWindow();
    CPropertyListDialog* properties = frame->PropertyView()->GetDialog();
    QTreeWidget* rows = properties->GetPropertyList();
    // True when the focus is on the widget or any child of it. The folders dock holds the tree
    // inside other widgets, so plain equality would miss it.
    const auto focusIn = [](const QWidget* widget) {
        const QWidget* focus = QApplication::focusWidget();
        return focus && (focus == widget || widget->isAncestorOf(focus));
    };
    ASSERT_TRUE(focusIn(frame->FoldersDock()->widget())) << "the window opens in the folder tree";

    // Tab to the file list and down to the picture.
    testsupport::PressKey(*frame, Qt::Key_Tab);
    ASSERT_TRUE(focusIn(list(*frame)));
    testsupport::PressKey(*frame, Qt::Key_Home);
    // Each stepping loop has a bound, so a target the keys never reach ends in the ASSERT after it
    // instead of looping forever. Home first makes three Downs enough for three rows.
    for (int step = 0; step < 3 && currentName(*frame) != "exif.jpg"; ++step)
        testsupport::PressKey(*frame, Qt::Key_Down);
    ASSERT_EQ(currentName(*frame), "exif.jpg");

    // Tab to the tag groups, right to "Exif", Tab into the list.
    testsupport::PressKey(*frame, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), static_cast<QWidget*>(properties->GetTabStrip()));
    // Right moves the strip one tab at a time. Four steps cover the groups that can sit before
    // Exif.
    for (int step = 0; step < 4 && tabTexts(*frame).indexOf("Exif") != properties->GetTabStrip()->currentIndex();
         ++step)
        testsupport::PressKey(*frame, Qt::Key_Right);
    ASSERT_EQ(properties->GetTabStrip()->tabText(properties->GetTabStrip()->currentIndex()), "Exif");
    testsupport::PressKey(*frame, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), static_cast<QWidget*>(rows));

    // Down to the artist's row; Enter opens its editor on the value.
    const TagId artist = CTagsRegistryServer::GetInstance()->FindTagId("/Exif/Image/Artist");
    // Up to 40 Downs walk the Exif rows, through and past category rows, until the current row's
    // tag id is the artist's.
    for (int step = 0; step < 40 && !(rows->currentItem() && PropertyRowData(*rows->currentItem()) == artist);
         ++step)
        testsupport::PressKey(*frame, Qt::Key_Down);
    ASSERT_TRUE(rows->currentItem() && PropertyRowData(*rows->currentItem()) == artist);
    EXPECT_EQ(properties->GetNameLabel()->text(), "Artist");
    bool typed = false;
    // The editor must open with the keyboard in its value field, showing the stored value.
    // AwaitKeyboard returning false leaves typed false, and the ASSERT after the Return press
    // reports that.
    editingtests::OnNextModal([&typed](QWidget* modal) {
        if (!testsupport::AwaitKeyboard(*modal))
            return;
        const auto* value = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        EXPECT_TRUE(value && value->text() == "Jane Doe") << "the focus is in the value, not in "
            << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing")
            << " " << (value ? value->text().toStdString() : std::string());
        typed = value != nullptr;
        testsupport::TypeText(*modal, "Ann");
        testsupport::PressKey(*modal, Qt::Key_Return);
    });
    // Return on a tag row opens that tag's editor. OnNextModal's callback runs inside that modal,
    // so typed is set by the time this call returns.
    testsupport::PressKey(*frame, Qt::Key_Return);
    ASSERT_TRUE(typed);
    // The editor's OK starts a write run. The file is read back with exiv2 only after the run
    // ends, and -Pv prints the bare value.
    ASSERT_TRUE(WaitForRunEnd(*frame));
    EXPECT_EQ(testsupport::ToolOutput("exiv2 -q -Pv -K Exif.Image.Artist '" + image + "'"), "Ann\n");

    // Back in the window the keys go on from the Properties list: Tab to the
    // Edit button, whose Space opens Edit Properties on the file.
    if (!frame->isActiveWindow()) {
        ASSERT_TRUE(testsupport::ShowActive(*frame));
    }
    // Focus returns to the Properties list, where the user left it before the editor opened.
    ASSERT_EQ(QApplication::focusWidget(), static_cast<QWidget*>(rows));
    testsupport::PressKey(*frame, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), static_cast<QWidget*>(properties->GetEditButton()));
    bool edited = false;
    editingtests::OnNextModal([&edited](QWidget* modal) {
        if (!testsupport::AwaitKeyboard(*modal))
            return;
        const QWidget* focus = QApplication::focusWidget();
        EXPECT_TRUE(focus && modal->isAncestorOf(focus)) << "the dialog has the keyboard";
        edited = true;
        testsupport::PressKey(*modal, Qt::Key_Escape);
    });
    // Space on a focused push button clicks it. The modal callback only checks that the keyboard
    // is inside the dialog and then cancels it with Escape.
    testsupport::PressKey(*frame, Qt::Key_Space);
    EXPECT_TRUE(edited);
}

// The File rows (name, size, dates) are the file's, not its metadata: Enter
// on them opens no editor and writes nothing, as on a row with no editor.
TEST_F(AMainWindowOnAFolder, opensNoEditorForAFileRowAndLeavesTheFileAlone)
{
    storeFolder(pictures.Path().string());
    const std::string image = (pictures.Path() / "exif.jpg").string();
    // The file's checksum is taken before the window opens. Any write to it during the test,
    // however small, changes the sum compared at the end.
    const std::string before = testsupport::ToolOutput("md5sum '" + image + "'");
    auto frame = openWindow();
    list(*frame)->setFocus();
    QTest::mouseClick(list(*frame)->viewport(), Qt::LeftButton, {}, centreOf(*frame, rowOf(*frame, "exif.jpg")));
    ASSERT_EQ(currentName(*frame), "exif.jpg");

    CPropertyListDialog* properties = frame->PropertyView()->GetDialog();
    QTreeWidget* rows = properties->GetPropertyList();
    testsupport::PressKey(*frame, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), static_cast<QWidget*>(properties->GetTabStrip()));
    const int fileTab = int(tabTexts(*frame).indexOf("File"));
    ASSERT_GE(fileTab, 0) << tabTexts(*frame).join(",").toStdString();
    // The File tab may sit on either side of the current tab, so each step presses whichever arrow
    // moves toward it. Six steps is the bound.
    for (int step = 0; step < 6 && properties->GetTabStrip()->currentIndex() != fileTab; ++step)
        testsupport::PressKey(*frame, properties->GetTabStrip()->currentIndex() < fileTab ? Qt::Key_Right : Qt::Key_Left);
    ASSERT_EQ(properties->GetTabStrip()->currentIndex(), fileTab);
    testsupport::PressKey(*frame, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), static_cast<QWidget*>(rows));

    for (const char* path : { "/File/Main/FileName", "/File/Main/FileSize" }) {
        SCOPED_TRACE(path);
        const TagId id = CTagsRegistryServer::GetInstance()->FindTagId(path);
        // Home restarts the walk from the top for each path, since the previous pass left the
        // current row on the file name.
        testsupport::PressKey(*frame, Qt::Key_Home);
        for (int step = 0; step < 20 && !(rows->currentItem() && PropertyRowData(*rows->currentItem()) == id); ++step)
            testsupport::PressKey(*frame, Qt::Key_Down);
        ASSERT_TRUE(rows->currentItem() && PropertyRowData(*rows->currentItem()) == id);

        // An editor that opens is told, taken a new name and OK.
        bool checked = false;
        QString opened;
        // A zero-time single shot runs once the Return press is being handled. If a modal opened,
        // it fires inside that modal's loop, notes the title, sets a new name and presses OK, so a
        // wrong editor would also show as a changed file. With no modal it only sets checked.
        QTimer::singleShot(0, [&checked, &opened] {
            checked = true;
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal)
                return;
            opened = modal->windowTitle();
            if (auto* value = modal->findChild<QLineEdit*>())
                value->setText("renamed.jpg");
            testsupport::PressKey(*modal, Qt::Key_Return);
        });
        testsupport::PressKey(*frame, Qt::Key_Return);
        ASSERT_TRUE(QTest::qWaitFor([&checked] { return checked; }, testsupport::EventWaitMs));
        // An empty title means no modal was active when the timer fired.
        EXPECT_EQ(opened, "") << "an editor opened";
        // No progress window means the Return started no write run.
        EXPECT_FALSE(frame->BatchRun().Progress().HasWindow()) << "a run was started";
        // Waiting for the run's end keeps the next pass, and the final checksum, from running
        // while a run is still busy.
        ASSERT_TRUE(WaitForRunEnd(*frame));
    }
    EXPECT_EQ(testsupport::ToolOutput("md5sum '" + image + "'"), before);
}

// After a one-tag edit written to every selected file, the list selection, the current image and
// the Properties row must all be where the user left them.
TEST_F(AMainWindowOnAFolder, keepsTheSelectionAndThePropertiesRowAfterAOneTagEditOverSeveralFiles)
{
    storeFolder(pictures.Path().string());
    auto frame = openWindow();
    ASSERT_EQ(frame->FileListView()->GetModel()->rowCount(), 3);
    // All three rows selected, the focus on the picture with EXIF data.
    QTest::mouseClick(list(*frame)->viewport(), Qt::LeftButton, {}, centreOf(*frame, rowOf(*frame, "exif.jpg")));
    // Ctrl+A selects all three rows. The current row stays on the file clicked first.
    testsupport::PressKey(*frame, Qt::Key_A, Qt::ControlModifier);
    ASSERT_EQ(list(*frame)->GetSelectedRows().size(), 3u);
    ASSERT_EQ(currentName(*frame), "exif.jpg");

    // The artist's row of the Exif tab, well down the list.
    CPropertyListDialog* properties = frame->PropertyView()->GetDialog();
    QTreeWidget* rows = properties->GetPropertyList();
    const TagId artist = CTagsRegistryServer::GetInstance()->FindTagId("/Exif/Image/Artist");
    ASSERT_TRUE(FocusPropertyRow(*frame, "Exif", "/Exif/Image/Artist"));
    // The artist row is not the first row, so a refill that resets the current row to the top
    // would fail the row check after the run.
    ASSERT_NE(rows->indexOfTopLevelItem(rows->currentItem()), 0) << "not the first row";

    // Enter opens the tag's editor; the new text goes to every selected file.
    editingtests::OnNextModal([](QWidget* modal) {
        if (!testsupport::AwaitKeyboard(*modal))
            return;
        // End moves the cursor past the stored value, so the typed text is appended to it. The
        // editor starts from the focused file's value, and the whole result is written to all
        // three files.
        testsupport::PressKey(*modal, Qt::Key_End);
        testsupport::TypeText(*modal, " & Co");
        testsupport::PressKey(*modal, Qt::Key_Return);
    });
    testsupport::PressKey(*frame, Qt::Key_Return);
    ASSERT_TRUE(WaitForRunEnd(*frame));
    // Each file must hold the same appended text, even the files whose stored artist differed
    // before.
    for (const char* name : { "exif.jpg", "olympus.jpg", "plain.jpg" })
        EXPECT_EQ(testsupport::ToolOutput(
                      "exiv2 -q -Pv -K Exif.Image.Artist '" + (pictures.Path() / name).string() + "'"),
            "Jane Doe & Co\n")
            << name;

    // Another tag can be edited over the same files, from the same row.
    EXPECT_EQ(list(*frame)->GetSelectedRows().size(), 3u) << "the selection is kept";
    EXPECT_EQ(currentName(*frame), "exif.jpg");
    ASSERT_TRUE(rows->currentItem());
    EXPECT_EQ(PropertyRowData(*rows->currentItem()), artist) << rows->currentItem()->text(0).toStdString();
    EXPECT_EQ(properties->GetNameLabel()->text(), "Artist");
}

namespace {

// Notes the title of each modal dialog that opens while it lives, and
// cancels the dialog.
class ModalsCancelled : public QObject {
public:
    // The filter is installed on the application, so it sees events for every object. Removing it
    // in the destructor stops it once the object goes out of scope.
    ModalsCancelled() { qApp->installEventFilter(this); }
    ~ModalsCancelled() override { qApp->removeEventFilter(this); }
    QStringList titles;

protected:
    // Returning false lets every event, including the Show, go on as usual; the filter only
    // watches. Only modal QDialogs are counted, and a QMessageBox is one.
    bool eventFilter(QObject* object, QEvent* event) override
    {
        auto* dialog = qobject_cast<QDialog*>(object);
        if (dialog && event->type() == QEvent::Show && dialog->isModal()) {
            titles << dialog->windowTitle();
            // The reject is queued, not called, so it runs once the dialog is showing and its own
            // event loop is turning. A direct call inside Show would run before exec had started.
            QMetaObject::invokeMethod(dialog, &QDialog::reject, Qt::QueuedConnection);
        }
        return false;
    }
};

} // namespace

// Enter pressed again after the tag editor's OK and held through the run it
// started is the run's: its repeats close neither the result nor, once the
// user has closed that, open the editor again on the main window. Released
// and pressed again, it opens the editor at once.
TEST_F(AMainWindowOnAFolder, takesNothingFromAnEnterHeldThroughAOneTagEditsRun)
{
    storeFolder(pictures.Path().string());
    auto frame = openWindow();
    QTest::mouseClick(list(*frame)->viewport(), Qt::LeftButton, {}, centreOf(*frame, rowOf(*frame, "exif.jpg")));
    testsupport::PressKey(*frame, Qt::Key_A, Qt::ControlModifier);
    ASSERT_EQ(list(*frame)->GetSelectedRows().size(), 3u);
    ASSERT_TRUE(FocusPropertyRow(*frame, "Exif", "/Exif/Image/Artist"));

    // Enter goes down as the run writes its end, while that keeps the
    // window busy: the key waits in the queue.
    bool pressed = false;
    // The run's log shows this text when a metadata write succeeds. Its first appearance is the
    // moment the key goes down.
    const QString end = QString::fromStdString(CBatchRunReport::SuccessText(OpWriteMetadata));
    // The object names passed to OnWindowShown and findChild are those of the progress window and
    // its log. The tests use them as they stand.
    testsupport::OnWindowShown progressShown("d204", [&pressed, &end](QWidget& dialog) {
        auto* log = dialog.findChild<QPlainTextEdit*>("c1077");
        // Every change of the log text is checked, but pressed makes the key go down once. The
        // queued call makes the key event arrive after the handler has returned.
        QObject::connect(log, &QPlainTextEdit::textChanged, log, [log, &pressed, &end] {
            if (pressed || !log->toPlainText().contains(end))
                return;
            pressed = true;
            QMetaObject::invokeMethod(
                qApp, [] { testsupport::KeyDown(Qt::Key_Return); }, Qt::QueuedConnection);
        });
    });
    editingtests::OnNextModal([](QWidget* modal) {
        if (!testsupport::AwaitKeyboard(*modal))
            return;
        testsupport::TypeText(*modal, "Ann");
        testsupport::PressKey(*modal, Qt::Key_Return);
    });
    testsupport::PressKey(*frame, Qt::Key_Return);
    // Both conditions must hold: the key has gone down, and the run has ended.
    ASSERT_TRUE(QTest::qWaitFor([&] { return pressed && !frame->BatchRun().IsRunning(); }, testsupport::EventWaitMs));
    // GoRound lets the events queued at the run's end, including the key press, be processed
    // before the result window is checked.
    testsupport::GoRound();
    CProgressDialog& progress = frame->BatchRun().Progress();
    ASSERT_TRUE(progress.HasWindow());

    // From here on any editor that opens is noted and cancelled, so an editor opened by a repeat
    // would show up in titles instead of blocking the test.
    ModalsCancelled editors;
    for (int repeat = 0; repeat < 5; ++repeat)
        testsupport::KeyRepeat(Qt::Key_Return);
    EXPECT_TRUE(progress.HasWindow()) << "the held key closed the result";
    // Closed by a click, the result gives the keyboard back to the main
    // window, while the key goes on repeating.
    if (progress.HasWindow())
        QTest::mouseClick(progress.Window()->findChild<QPushButton*>("c2"), Qt::LeftButton);
    ASSERT_FALSE(progress.HasWindow());
    ASSERT_TRUE(testsupport::GiveKeyboard(*frame));
    // Both kinds of repeat the helpers make are sent after the main window has the keyboard.
    // Neither may open the tag's editor.
    for (int repeat = 0; repeat < 3; ++repeat) {
        testsupport::KeyRepeat(Qt::Key_Return);
        testsupport::KeyRepeatUnmarked(Qt::Key_Return);
    }
    testsupport::KeyUp(Qt::Key_Return);
    EXPECT_EQ(editors.titles, QStringList()) << "the held key opened an editor";

    editors.titles.clear();
    // A full press and release with nothing held gives exactly one editor, for the artist tag. It
    // is cancelled at once, so progress shows no window afterwards.
    testsupport::KeyDown(Qt::Key_Return);
    testsupport::KeyUp(Qt::Key_Return);
    ASSERT_EQ(editors.titles.size(), 1);
    EXPECT_TRUE(editors.titles.front().startsWith("Edit <Artist> tag"))
        << editors.titles.front().toStdString();
    EXPECT_FALSE(progress.HasWindow()) << "a run was started";
}

// On a busy machine, Enter tapped just before a one-tag edit's result comes
// up may reach the program only once the result is up: the window system had
// made its events, the program had not read them yet. Their time, before the
// result's, tells they were no answer to it: the result stays open. Enter
// tapped once the result is up closes it.
TEST_F(AMainWindowOnAFolder, keepsTheResultOfAOneTagEditFromAnEnterTappedJustBeforeItCameUp)
{
    // The object is created before anything else in the test and lives until its end.
    const KeyboardClock clock;
    storeFolder(pictures.Path().string());
    auto frame = openWindow();
    QTest::mouseClick(list(*frame)->viewport(), Qt::LeftButton, {}, centreOf(*frame, rowOf(*frame, "exif.jpg")));
    testsupport::PressKey(*frame, Qt::Key_A, Qt::ControlModifier);
    ASSERT_EQ(list(*frame)->GetSelectedRows().size(), 3u);
    ASSERT_TRUE(FocusPropertyRow(*frame, "Exif", "/Exif/Image/Artist"));

    // Enter goes down and up as the run writes its end.
    std::optional<std::pair<ulong, ulong>> tap;
    const QString end = QString::fromStdString(CBatchRunReport::SuccessText(OpWriteMetadata));
    testsupport::OnWindowShown progressShown("d204", [&tap, &end](QWidget& dialog) {
        auto* log = dialog.findChild<QPlainTextEdit*>("c1077");
        QObject::connect(log, &QPlainTextEdit::textChanged, log, [log, &tap, &end] {
            // The tap is taken only once, at the first text change that contains the success text.
            if (!tap && log->toPlainText().contains(end))
                tap.emplace(testsupport::KeyboardTime(), testsupport::KeyboardTime());
        });
    });
    editingtests::OnNextModal([](QWidget* modal) {
        if (!testsupport::AwaitKeyboard(*modal))
            return;
        testsupport::TypeText(*modal, "Ann");
        testsupport::PressKey(*modal, Qt::Key_Return);
    });
    testsupport::PressKey(*frame, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return tap && !frame->BatchRun().IsRunning(); }, testsupport::EventWaitMs));
    testsupport::GoRound();
    CProgressDialog& progress = frame->BatchRun().Progress();
    ASSERT_TRUE(progress.HasWindow());

    ModalsCancelled editors;
    // These events reach the open result with the earlier times. The result must see they came
    // before it was shown and stay open.
    testsupport::KeyDownAt(Qt::Key_Return, tap->first);
    testsupport::KeyUpAt(Qt::Key_Return, tap->second);
    EXPECT_TRUE(progress.HasWindow()) << "the tap before the result closed it";

    // A tap made now carries a time after the result appeared, so it closes the result. The filter
    // would catch any editor it opened instead.
    testsupport::KeyDown(Qt::Key_Return);
    testsupport::KeyUp(Qt::Key_Return);
    EXPECT_FALSE(progress.HasWindow()) << "the tap on the result left it open";
    EXPECT_EQ(editors.titles, QStringList()) << "a tap opened an editor";
}

// Starting to read another folder must release the current image and clear the panes at once,
// before the read has ended.
TEST_F(AMainWindowOnAFolder, releasesTheChosenImageWhenAnotherFolderIsRead)
{
    storeFolder(pictures.Path().string());
    auto frame = openWindow();
    QTest::mouseClick(list(*frame)->viewport(), Qt::LeftButton, {}, centreOf(*frame, 0));
    ASSERT_TRUE(frame->CurrentImage());

    TempFolder empty;
    FolderTreeItem other;
    // The record is the desktop root plus the empty folder's path, parsed into an item list
    // relative to that root.
    other.folder = CImiShellFolder::Desktop();
    ASSERT_EQ(ParsePathToItemIDList(empty.Path().string(), other.relative), S_IMI_OK);
    ASSERT_TRUE(frame->ReadFolder(other));
    // All three are checked right after ReadFolder returns, before waiting. The pane's image,
    // bitmap and tabs are dropped as the read begins.
    EXPECT_EQ(frame->CurrentImage(), nullptr);
    EXPECT_TRUE(frame->PreviewView()->GetBitmap().isNull());
    EXPECT_EQ(frame->PropertyView()->GetDialog()->GetTabStrip()->count(), 0);
    waitForTheRead(*frame);
    EXPECT_EQ(frame->FileListView()->GetModel()->rowCount(), 0);
    EXPECT_EQ(frame->CurrentFolder(), empty.Path().string());
}

// A second folder chosen while the first is still being read must replace it. None of the first
// folder's files may be listed.
TEST_F(AMainWindowOnAFolder, listsOnlyTheLastFolderChosenWhileAnotherIsStillRead)
{
    auto frame = openWindow();
    TempFolder other;
    std::filesystem::copy_file(testsupport::Fixture("exif.jpg"), other / "other.jpg");
    const auto recordOf = [](const std::filesystem::path& folder) {
        FolderTreeItem record;
        record.folder = CImiShellFolder::Desktop();
        EXPECT_EQ(ParsePathToItemIDList(folder.string(), record.relative), S_IMI_OK);
        return record;
    };
    ASSERT_TRUE(frame->ReadFolder(recordOf(pictures.Path())));
    // The short wait gives the first read time to start before the second is requested.
    QTest::qWait(5);
    ASSERT_TRUE(frame->ReadFolder(recordOf(other.Path())));
    waitForTheRead(*frame);
    // Only other.jpg is listed. Three rows, or four, would mean the first read's results reached
    // the list.
    ASSERT_EQ(frame->FileListView()->GetModel()->rowCount(), 1);
    EXPECT_EQ(frame->FileListView()->GetItemRecord(0).path, other / "other.jpg");
    // Ready and no override cursor show that the cancelled first read left neither behind.
    EXPECT_EQ(frame->StatusText(), "Ready");
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// The Options dialog's column page as a test edits it: the first column
// deleted.
bool deleteFirstColumn(QDialog& dialog)
{
    auto* options = dynamic_cast<COptionsPropertyDlg*>(&dialog);
    if (!options)
        return false;
    // The first list box of that type under the columns page is taken as the list of chosen
    // columns.
    auto* chosen = options->GetColumnsPage()->findChild<CSelectedListBox*>();
    if (!chosen || chosen->count() == 0)
        return false;
    chosen->setCurrentRow(0);
    options->GetColumnsPage()->DeleteCurrent();
    options->accept();
    return true;
}

// Cancel in Options must leave the columns untouched. OK must rebuild them, carrying widths over
// by column, and read the folder again.
TEST_F(AMainWindowOnAFolder, rebuildsTheColumnsAndReadsTheFolderAgainAfterOptions)
{
    storeFolder(pictures.Path().string());
    auto frame = openWindow();
    // Setting a non-default width on column 1 lets the test follow that width after column 0 is
    // deleted.
    list(*frame)->header()->resizeSection(1, 150);
    const std::vector<ColumnInfo> before = frame->Columns();
    ASSERT_EQ(before[1].width, 150);

    // The stub stands in for the modal run and returns false, as Cancel would.
    frame->runDialog = [](QDialog&) { return false; };
    EXPECT_FALSE(frame->OnOptions());
    EXPECT_EQ(frame->Columns(), before) << "Cancel changes nothing";

    int page = -1;
    frame->runDialog = [&page](QDialog& dialog) {
        // The tab open when the dialog runs. The Options command opens at page 0.
        page = static_cast<COptionsPropertyDlg&>(dialog).GetTabCtrl()->GetCurSel();
        return deleteFirstColumn(dialog);
    };
    ASSERT_TRUE(frame->OnOptions());
    EXPECT_EQ(page, 0);
    // Deleting column 0 shifts the rest down with their widths. Widths [F,150,100,100,100] become
    // [150,100,100,100], so the new section 0 is 150 wide.
    EXPECT_EQ(frame->Columns(), std::vector<ColumnInfo>(before.begin() + 1, before.end()))
        << "the remaining columns keep their widths";
    EXPECT_EQ(list(*frame)->model()->columnCount(), 4);
    EXPECT_EQ(list(*frame)->header()->sectionSize(0), 150);
    waitForTheRead(*frame);
    EXPECT_EQ(frame->FileListView()->GetModel()->rowCount(), 3) << "the folder is read again";
}

// Options' OK reads the folder again for its new columns; the user goes on
// with the same files chosen and the keys where they were.
TEST_F(AMainWindowOnAFolder, keepsTheSelectionAndTheFocusAcrossTheReadAfterOptions)
{
    storeFolder(pictures.Path().string());
    auto frame = openWindow();
    QTest::mouseClick(list(*frame)->viewport(), Qt::LeftButton, {}, centreOf(*frame, rowOf(*frame, "plain.jpg")));
    QTest::mouseClick(list(*frame)->viewport(), Qt::LeftButton, Qt::ControlModifier,
        centreOf(*frame, rowOf(*frame, "exif.jpg")));
    ASSERT_EQ(list(*frame)->GetSelectedRows().size(), 2u);
    ASSERT_EQ(currentName(*frame), "exif.jpg");
    QTreeWidget* rows = frame->PropertyView()->GetDialog()->GetPropertyList();
    rows->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), static_cast<QWidget*>(rows));

    frame->runDialog = [](QDialog&) { return true; };
    ASSERT_TRUE(frame->OnOptions());
    waitForTheRead(*frame);
    ASSERT_EQ(frame->FileListView()->GetModel()->rowCount(), 3);
    std::set<std::string> selected;
    // Selected rows are compared by file name, since the rows are rebuilt and their order is not
    // compared.
    for (const int row : list(*frame)->GetSelectedRows())
        selected.insert(std::filesystem::path(frame->FileListView()->GetItemRecord(row).path).filename().string());
    EXPECT_EQ(selected, (std::set<std::string> { "exif.jpg", "plain.jpg" }));
    EXPECT_EQ(currentName(*frame), "exif.jpg");
    EXPECT_EQ(list(*frame)->currentIndex().row(), rowOf(*frame, "exif.jpg"));
    EXPECT_EQ(QApplication::focusWidget(), static_cast<QWidget*>(rows));
}

// Create Template opens the same Options dialog at page 3. Its column changes must be saved in the
// frame just as the Options command saves them.
TEST_F(AMainWindowOnAFolder, keepsTheColumnsEditedThroughCreateTemplate)
{
    auto frame = openWindow();
    const std::vector<ColumnInfo> before = frame->Columns();
    int page = -1;
    frame->runDialog = [&page](QDialog& dialog) {
        page = static_cast<COptionsPropertyDlg&>(dialog).GetTabCtrl()->GetCurSel();
        return deleteFirstColumn(dialog);
    };
    // The frame's columns drop to four. The next Options run must open with those four, not the
    // older five.
    ASSERT_TRUE(frame->OnCreateTemplate());
    EXPECT_EQ(page, 3);
    EXPECT_EQ(frame->Columns(), std::vector<ColumnInfo>(before.begin() + 1, before.end()));
    EXPECT_EQ(list(*frame)->model()->columnCount(), 4);

    // A later Options run starts from those columns, not from older ones.
    std::size_t shown = 0;
    // The stub counts the entries in the chosen-columns list and then cancels, so the frame's
    // columns stay as they are.
    frame->runDialog = [&shown](QDialog& dialog) {
        shown = std::size_t(static_cast<COptionsPropertyDlg&>(dialog)
                                .GetColumnsPage()
                                ->findChild<CSelectedListBox*>()
                                ->count());
        return false;
    };
    frame->OnOptions();
    EXPECT_EQ(shown, 4u);
}

// One call to the frame's showShellContextMenu hook: the widget asking, the path, whether it is a
// folder, and the global point.
struct MenuRequest {
    QWidget* owner;
    std::string path;
    bool isFolder;
    QPoint at;
};

// The hook replaces the desktop's menu. The tests record each call and return 1 without showing
// anything.
TEST_F(AMainWindowOnAFolder, showsAContextMenuForARowOrAFolderButNotForEmptySpace)
{
    storeFolder(pictures.Path().string());
    auto frame = openWindow();
    std::vector<MenuRequest> menus;
    frame->showShellContextMenu = [&menus](QWidget* owner, const std::string& path, bool isFolder, const QPoint& at) {
        menus.push_back({ owner, path, isFolder, at });
        return 1;
    };
    QWidget* viewport = list(*frame)->viewport();
    // Sends the event straight to the widget, as a right click or the menu key would. The global
    // point comes from the given local one.
    const auto requestMenu = [](QWidget* widget, QContextMenuEvent::Reason reason, QPoint local) {
        QContextMenuEvent event(reason, local, widget->mapToGlobal(local));
        QApplication::sendEvent(widget, &event);
    };

    requestMenu(viewport, QContextMenuEvent::Mouse, centreOf(*frame, 1, 1));
    ASSERT_EQ(menus.size(), 1u);
    EXPECT_EQ(menus[0].path, frame->FileListView()->GetItemRecord(1).path);
    EXPECT_FALSE(menus[0].isFolder);

    // A point 5 px above the viewport's bottom edge lies below the three rows. A menu request
    // there reaches the hook with no row.
    requestMenu(viewport, QContextMenuEvent::Mouse, QPoint(10, viewport->height() - 5));
    EXPECT_EQ(menus.size(), 1u) << "empty space below the rows";

    // By keyboard: the first selected row, at its top-left corner.
    list(*frame)->clearSelection();
    // A keyboard request uses the selection, not the point. With nothing selected it asks for no
    // menu.
    requestMenu(list(*frame), QContextMenuEvent::Keyboard, QPoint(5, 5));
    EXPECT_EQ(menus.size(), 1u) << "no selected row";
    list(*frame)->selectionModel()->select(frame->FileListView()->GetModel()->index(2, 0),
        QItemSelectionModel::Select | QItemSelectionModel::Rows);
    requestMenu(list(*frame), QContextMenuEvent::Keyboard, QPoint(5, 5));
    ASSERT_EQ(menus.size(), 2u);
    EXPECT_EQ(menus[1].path, frame->FileListView()->GetItemRecord(2).path);
    const QRect rowRect = list(*frame)->visualRect(frame->FileListView()->GetModel()->index(2, 0));
    // A keyboard menu opens at the selected row's top-left corner, mapped from the viewport to
    // global coordinates.
    EXPECT_EQ(menus[1].at, viewport->mapToGlobal(rowRect.topLeft()));

    // The chosen folder of the tree, by keyboard.
    QTreeWidget* tree = frame->FoldersView()->Tree();
    ASSERT_TRUE(tree->currentItem());
    // The folder tree asks by keyboard for its current item. Its path is the stored folder,
    // flagged as a folder, and the tree is the owner.
    requestMenu(tree, QContextMenuEvent::Keyboard, QPoint(5, 5));
    ASSERT_EQ(menus.size(), 3u);
    EXPECT_EQ(menus[2].path, pictures.Path().string());
    EXPECT_TRUE(menus[2].isFolder);
    EXPECT_EQ(menus[2].owner, tree);
}

// The frame's openWithDesktop hook replaces the desktop's opener. It records each path and reports
// success.
TEST_F(AMainWindowOnAFolder, opensARowAndThePreviewsFileWithTheDesktopsHandler)
{
    storeFolder(pictures.Path().string());
    auto frame = openWindow();
    std::vector<std::string> opened;
    frame->openWithDesktop = [&opened](const std::string& path) {
        opened.push_back(path);
        return true;
    };
    // A double click: a press that picks the row, then the second click.
    QTest::mouseClick(list(*frame)->viewport(), Qt::LeftButton, {}, centreOf(*frame, 1));
    QTest::mouseDClick(list(*frame)->viewport(), Qt::LeftButton, {}, centreOf(*frame, 1));
    ASSERT_EQ(opened, std::vector<std::string> { frame->FileListView()->GetItemRecord(1).path });

    QWidget* viewport = list(*frame)->viewport();
    // The double click lands on empty space below the rows. There is no row under it, so nothing
    // opens.
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, QPoint(10, viewport->height() - 5));
    EXPECT_EQ(opened.size(), 1u) << "a double click on empty space opens nothing";

    // The Preview opens the first selected row's file.
    list(*frame)->selectionModel()->select(frame->FileListView()->GetModel()->index(0, 0),
        QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QTest::mouseDClick(frame->PreviewView(), Qt::LeftButton);
    // The preview's open can arrive later than the double click, so the test waits for the second
    // entry and then requires exactly two.
    ASSERT_TRUE(QTest::qWaitFor([&opened] { return opened.size() >= 2; }, testsupport::EventWaitMs));
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[1], frame->FileListView()->GetItemRecord(0).path);

    // With three rows, 7 is out of range and must open nothing, not index past the list.
    frame->OnListDoubleClick(7);
    EXPECT_EQ(opened.size(), 2u) << "a row out of range";
}

// The file-manager extension, registered as a user does: the window's menu of
// an image offers its commands and runs them on that file.
TEST_F(AMainWindowOnAFolder, offersTheRegisteredExtensionsCommandsInAFilesMenu)
{
    TempFolder home;
    ScopedEnv dataHome { "XDG_DATA_HOME", (home.Path() / "data").string() };
    ScopedEnv machine { "XDG_CONFIG_DIRS", (home.Path() / "machine").string() };
    const std::string host = std::string(TAGSMITH_BUILD_DIR) + "/shellext/tagsmith-shell";
    // std::system returns 0 only when the shell ran the registering host and it exited with 0. The
    // window is opened after the registration so it can find the extension.
    ASSERT_EQ(std::system(("HOME='" + home.Path().string() + "' '" + host + "' --register >/dev/null").c_str()), 0);
    storeFolder(pictures.Path().string());
    auto frame = openWindow();
    const int row = rowOf(*frame, "exif.jpg");
    ASSERT_GE(row, 0);
    const std::string image = frame->FileListView()->GetItemRecord(row).path;
    ASSERT_NE(testsupport::ToolOutput("exiv2 -q -pa '" + image + "'").find("Exif.Image.Artist"), std::string::npos);

    // The user opens the menu, goes to "Clear Info" and chooses "EXIF" by
    // keyboard, then closes the completion message.
    QStringList entries;
    QString message;
    // The timer plays the user. Every 20 ms it looks for a message box to acknowledge, or a popup
    // menu to work through.
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [&] {
        // The completion message is checked first, so once it appears the timer only records its
        // text and presses OK.
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            message = box->text();
            box->button(QMessageBox::Ok)->click();
            return;
        }
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        // The first popup with no object name and no entries recorded yet is taken as the
        // top-level menu. Its entries are noted, and Right opens the Clear Info submenu. The
        // non-empty entries list sends later ticks past this branch.
        if (menu->objectName().isEmpty() && entries.isEmpty()) {
            for (QAction* action : menu->actions())
                entries << action->text();
            for (QAction* action : menu->actions())
                if (action->text() == QStringLiteral("Clear Info")) {
                    menu->setActiveAction(action);
                    QTest::keyClick(menu, Qt::Key_Right);
                }
            return;
        }
        // Return is pressed only when the submenu's highlighted entry is EXIF.
        if (menu->activeAction() && menu->activeAction()->text() == QStringLiteral("EXIF"))
            QTest::keyClick(menu, Qt::Key_Return);
    });
    user.start(20);
    QContextMenuEvent request(QContextMenuEvent::Mouse, centreOf(*frame, row), list(*frame)->viewport()->mapToGlobal(centreOf(*frame, row)));
    // sendEvent returns only once the menu and the command it ran are done. Meanwhile the timer
    // runs in the menu's own event loop, so stopping it afterwards ends the simulated user.
    QApplication::sendEvent(list(*frame)->viewport(), &request);
    user.stop();

    for (const char* entry : { "Open", "Export EXIF/IPTC Info", "Import EXIF/IPTC Info", "Clear Info" })
        EXPECT_TRUE(entries.contains(QString::fromLatin1(entry))) << entry << " in " << entries.join(", ").toStdString();
    EXPECT_EQ(message, QStringLiteral("EXIF data has been cleared successfully."));
    // No key of the Exif family may remain in the file the menu was opened on.
    const std::string listing = testsupport::ToolOutput("exiv2 -q -pa '" + image + "'");
    EXPECT_EQ(listing.find("Exif."), std::string::npos) << listing;
    // The second fixture must keep its Exif data, so the command acted only on the row that asked
    // for the menu.
    EXPECT_NE(testsupport::ToolOutput("exiv2 -q -pa '" + pictures.Path().string() + "/olympus.jpg'").find("Exif."),
        std::string::npos) << "only the file of the menu";
}

} // namespace
