// The main window offscreen: its panes, menus, keys, help and stored layout.

#include "desktop/aboutdlg.h"
#include "desktop/filelistview.h"
#include "desktop/folderstreeview.h"
#include "desktop/propertydockview.h"
#include "desktop/mainframe.h"
#include "desktop/settingspersistence.h"
#include "metadata/registry/tagsregistryserver.h"
#include "platform/registry/imiregistrykey.h"
#include "tests/desktop/mainwindow.h"
#include "tests/desktop/programrun.h"
#include "tests/desktop/textfiles.h"
#include "editing/editingtestsupport.h"
#include "editing/scriptedprompts.h"
#include "editing/optionspropertydlg.h"
#include "editing/customizeexportdlgpage.h"
#include "support/keyboard.h"
#include "support/qtapplication.h"
#include "support/xserver.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAction>
#include <QDir>
#include <QDockWidget>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <QTabBar>
#include <QTimer>
#include <QTreeWidget>

#include <csignal>
#include <fstream>
#include <string>

using namespace ZAVEzi;

namespace {

// Each test gets the Qt application and its own temporary configuration folder, with
// XDG_CONFIG_HOME pointed at it, so the settings store and list file that the window reads and
// writes start from an empty folder.
class TheMainWindow : public ::testing::Test {
protected:
    TheMainWindow() { testsupport::Application(); }

    // A shown, active main window.
    std::unique_ptr<CMainFrame> openWindow() { return OpenMainWindow(); }

    // The class name of the modal dialog that opens while action runs (the
    // dialog is closed at once); empty when none opens.
    std::string modalDialogOpenedBy(const std::function<void()>& action)
    {
        // The timer fires every 10 ms, but only while some event loop runs: inside a modal
        // dialog's own loop while the action runs, and inside qWaitFor afterwards. A tick that
        // finds a modal widget records its class and closes it. The first tick after the action
        // has returned that finds none ends the wait. CAboutDlg is matched by type and given a
        // fixed name, while any other dialog is named by its meta-object, namespace included. When
        // several open, the last one's name is kept; when none opens, the result stays empty.
        std::string opened;
        bool returned = false;
        bool looked = false;
        // A dialog that opens runs its own event loop, where the timer finds
        // it; once the action has returned, a look finding none ends.
        QTimer look;
        look.setInterval(10);
        QObject::connect(&look, &QTimer::timeout, [&] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                opened = dynamic_cast<CAboutDlg*>(modal) ? "CAboutDlg" : modal->metaObject()->className();
                modal->close();
            } else if (returned) {
                looked = true;
            }
        });
        look.start();
        action();
        returned = true;
        EXPECT_TRUE(QTest::qWaitFor([&looked] { return looked; }, testsupport::EventWaitMs));
        return opened;
    }

    // configHome is declared after config, so it is destroyed first and the variable is restored
    // before the folder goes.
    TempFolder config;
    ScopedEnv configHome { "XDG_CONFIG_HOME", config.Path().string() };
};

TEST_F(TheMainWindow, docksItsThreePanesOnAFirstStart)
{
    // GetMainFrame points at the open window and goes back to null once the window is destroyed.
    auto frame = openWindow();
    EXPECT_EQ(GetMainFrame(), frame.get());
    EXPECT_EQ(frame->windowTitle(), "Tagsmith");
    EXPECT_EQ(frame->FoldersDock()->windowTitle(), "Folders");
    EXPECT_EQ(frame->PropertiesDock()->windowTitle(), "Properties");
    EXPECT_EQ(frame->PreviewDock()->windowTitle(), "Preview");
    EXPECT_EQ(frame->dockWidgetArea(frame->FoldersDock()), Qt::LeftDockWidgetArea);
    EXPECT_EQ(frame->dockWidgetArea(frame->PropertiesDock()), Qt::RightDockWidgetArea);
    EXPECT_EQ(frame->dockWidgetArea(frame->PreviewDock()), Qt::RightDockWidgetArea);
    // On a first start the folders dock is 200 wide and the properties dock 300, and Preview sits
    // below Properties in the right area.
    EXPECT_EQ(frame->FoldersDock()->width(), 200);
    EXPECT_EQ(frame->PropertiesDock()->width(), 300);
    EXPECT_LT(frame->PropertiesDock()->y(), frame->PreviewDock()->y()) << "Properties above Preview";
    EXPECT_EQ(frame->StatusText(), "Ready");
    frame.reset();
    EXPECT_EQ(GetMainFrame(), nullptr);
}

TEST_F(TheMainWindow, startsWithTheFiveDefaultColumnsAndSavesTheSettingsAtExit)
{
    auto frame = openWindow();
    // The columns are exactly the registry's defaults: five of them, the file-name column
    // FileNameColumnWidth wide and the rest 100.
    ASSERT_EQ(frame->Columns().size(), 5u);
    // The file name column is wide enough for a camera's names.
    EXPECT_EQ(frame->Columns()[0].width, FileNameColumnWidth);
    for (std::size_t i = 1; i < frame->Columns().size(); ++i)
        EXPECT_EQ(frame->Columns()[i].width, 100);
    EXPECT_EQ(frame->Columns(), DefaultColumns(*CTagsRegistryServer::GetInstance()));
    // Exit saves the settings into the store under the program's key; the version dword and the
    // length of the Set0 binary are checked.
    frame->Action(ID_APP_EXIT)->trigger();
    const auto key = CImiRegistryKey::Open(ImiRegistryRoot::CurrentUser, TagsmithKeyPath);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->QueryDword("ver"), 1027u);
    EXPECT_EQ(key->QueryBinary("Set0").value_or(std::vector<std::uint8_t>()).size(), 40u);
}

TEST_F(TheMainWindow, offersEveryCommandWithItsPrompt)
{
    auto frame = openWindow();
    QStringList menus;
    // Collects the top-level menus in their order.
    for (QAction* menu : frame->menuBar()->actions())
        menus << menu->text();
    EXPECT_EQ(menus, (QStringList { "File", "View", "Edit EXIF/IPTC", "Import/Export", "Tools", "Help" }));

    struct Case {
        int id;
        const char* text;
        const char* prompt;
    };
    const Case cases[] = {
        { ID_APP_EXIT, "Exit", "Quit the application" },
        { ID_VIEW_THUMBNAIL, "Thumbnail", "Show or hide the thumbnail view" },
        { ID_CLEAR_ALL, "Clear EXIF/IPTC/XMP Info", "Clear EXIF, IPTC, and XMP information in selected files" },
        { ID_COPY_IPTC_TO_XMP, "Copy IPTC to XMP", "Copy IPTC info to XMP Info" },
        { ID_IMPORT_EXCEL, "Import EXIF/IPTC from MS Excel", "Load EXIF and IPTC information from MS Excel file" },
        { ID_CREATE_TEMPLATE, "Create Template for Export", "Create custom template for export" },
        { ID_HELP_CONTENTS, "Contents                     F1", "Open help file" },
        { ID_APP_ABOUT, "About Tagsmith", "Display program information, version number and copyright" },
    };
    // Each action's object name is c followed by its id, so an id of 100 would give c100; the text
    // and status tip must match the menu's wording.
    for (const Case& c : cases) {
        QAction* action = frame->Action(c.id);
        ASSERT_TRUE(action) << c.id;
        EXPECT_EQ(action->objectName(), QString("c%1").arg(c.id));
        EXPECT_EQ(action->text(), c.text);
        EXPECT_EQ(action->statusTip(), c.prompt);
    }
    // The prompt shows in the status bar while the item is highlighted.
    frame->Action(ID_CLEAR_EXIF)->showStatusText(frame.get());
    EXPECT_EQ(frame->statusBar()->currentMessage(), "Clear EXIF information in selected files");
}

TEST_F(TheMainWindow, takesItsKeysFromAnyPane)
{
    auto frame = openWindow();
    // The file list is the central widget; keys pressed there must still reach the window's
    // shortcuts.
    QWidget* fileList = frame->centralWidget();
    fileList->setFocus();
    // A opens the About dialog, which the helper closes. The window is then made active again so
    // the next keys go to it.
    EXPECT_EQ(modalDialogOpenedBy([&] { QTest::keyClick(fileList, Qt::Key_A); }), "CAboutDlg");
    QApplication::setActiveWindow(frame.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame.get(), testsupport::EventWaitMs));

    std::string dialogOpened;
    // runDialog records the dialog's class and returns false, so Ctrl+O's options dialog never
    // blocks the test.
    frame->runDialog = [&dialogOpened](QDialog& dialog) {
        dialogOpened = dialog.metaObject()->className();
        return false;
    };
    QTest::keyClick(fileList, Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(dialogOpened, "ZAVEzi::COptionsPropertyDlg");

    std::vector<std::string> opened;
    // openWithDesktop and showError capture what would be opened or shown.
    frame->openWithDesktop = [&opened](const std::string& path) {
        opened.push_back(path);
        return true;
    };
    QStringList errors;
    frame->showError = [&errors](const QString& text) { errors << text; };
    // F1, G and T each look for the help file and each finds none, so three errors are shown and
    // nothing is opened.
    for (const Qt::Key key : { Qt::Key_F1, Qt::Key_G, Qt::Key_T })
        QTest::keyClick(fileList, key);
    // No help file lies beside the test program.
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(errors, (QStringList { "Tagsmith.chm not found", "Tagsmith.chm not found", "Tagsmith.chm not found" }));
}

TEST_F(TheMainWindow, opensTheHelpFileWithTheDesktopsHandler)
{
    auto frame = openWindow();
    // HelpFilePath must end in .chm.
    const std::string help = CMainFrame::HelpFilePath();
    ASSERT_FALSE(help.empty());
    EXPECT_EQ(help.substr(help.size() - 4), ".chm");
    std::vector<std::string> opened;
    frame->openWithDesktop = [&opened](const std::string& path) {
        opened.push_back(path);
        return false;
    };
    QStringList errors;
    frame->showError = [&errors](const QString& text) { errors << text; };
    {
        // The help file exists only around the call, so the lookup finds it and hands it to the
        // handler. The handler returns false, and that is reported as not found.
        std::ofstream(help) << "help";
        frame->ShowHelpTopic(1);
        std::filesystem::remove(help);
    }
    EXPECT_EQ(opened, std::vector<std::string> { help });
    EXPECT_EQ(errors, QStringList { "Tagsmith.chm not found" }) << "a handler that fails counts as missing";
}

TEST_F(TheMainWindow, tabsThroughThePanesAndThePropertiesControls)
{
    auto frame = openWindow();
    // Focus set on the folders dock may land on a control inside it, so the control actually
    // focused is the tree's stop in the cycle.
    QWidget* tree = frame->FoldersDock()->widget();
    CPropertyListDialog* properties = frame->PropertyView()->GetDialog();
    QWidget* list = frame->FileListView()->GetListCtrl();
    QWidget* tabs = properties->GetTabStrip();
    QWidget* rows = properties->GetPropertyList();
    QWidget* edit = properties->GetEditButton();
    const auto nameOf = [](const QWidget* widget) {
        return widget ? widget->objectName().toStdString() : std::string("(none)");
    };
    tree->setFocus();
    ASSERT_TRUE(tree->isAncestorOf(QApplication::focusWidget()) || tree == QApplication::focusWidget());
    QWidget* treeControl = QApplication::focusWidget();

    // Without tabs (no file chosen) the strip is no stop.
    ASSERT_EQ(properties->GetTabStrip()->count(), 0);
    // With no tabs, Tab goes to the file list, the property rows, the edit button, and back to the
    // tree; Shift+Tab walks the same stops backwards.
    for (const QWidget* expected : { list, rows, edit, treeControl }) {
        testsupport::PressKey(*frame, Qt::Key_Tab);
        EXPECT_EQ(nameOf(QApplication::focusWidget()), nameOf(expected));
    }
    for (const QWidget* expected : { edit, rows, list, treeControl }) {
        testsupport::PressKey(*frame, Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_EQ(nameOf(QApplication::focusWidget()), nameOf(expected));
    }
    // Once a tab exists, the strip becomes a stop between the file list and the rows.
    properties->AddTab("Exif", 2, true);

    // Keys pressed on the window reach the focused control, as a user's do.
    for (const QWidget* expected : { list, tabs, rows, edit, treeControl }) {
        testsupport::PressKey(*frame, Qt::Key_Tab);
        EXPECT_EQ(nameOf(QApplication::focusWidget()), nameOf(expected));
    }
    EXPECT_FALSE(static_cast<QPushButton*>(edit)->isDefault()) << "the button's default look leaves with the focus";
    // Backwards the same stops, the other way round: from the tree into the
    // Properties pane at its button, then its list and its tabs.
    for (const QWidget* expected : { edit, rows, tabs, list, treeControl }) {
        testsupport::PressKey(*frame, Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_EQ(nameOf(QApplication::focusWidget()), nameOf(expected));
        // The edit button is the default one only while it holds the focus.
        if (expected == edit) {
            EXPECT_TRUE(static_cast<QPushButton*>(edit)->isDefault()) << "the focused button is the default one";
        }
    }
    EXPECT_FALSE(static_cast<QPushButton*>(edit)->isDefault());

    // With the button disabled, backwards enters the pane at its list.
    properties->EnableEditButton(false);
    // With the button disabled it is no stop, so Shift+Tab from the tree lands on the rows first.
    for (const QWidget* expected : { rows, tabs, list, treeControl }) {
        testsupport::PressKey(*frame, Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_EQ(nameOf(QApplication::focusWidget()), nameOf(expected));
    }
}

TEST_F(TheMainWindow, restoresItsLayoutAfterARestart)
{
    {
        auto frame = openWindow();
        // The thumbnail command hides Preview, and the folders dock moves to the right; closing
        // stores the layout under LayoutStateValue.
        frame->Action(ID_VIEW_THUMBNAIL)->trigger();
        EXPECT_FALSE(frame->PreviewDock()->isVisible());
        frame->addDockWidget(Qt::RightDockWidgetArea, frame->FoldersDock());
        frame->close();
    }
    const auto key = CImiRegistryKey::Open(ImiRegistryRoot::CurrentUser, TagsmithKeyPath);
    ASSERT_TRUE(key);
    EXPECT_TRUE(key->QueryBinary(CMainFrame::LayoutStateValue));

    // A new window restores both, and the default-layout command puts them back.
    auto frame = openWindow();
    EXPECT_FALSE(frame->PreviewDock()->isVisible());
    EXPECT_EQ(frame->dockWidgetArea(frame->FoldersDock()), Qt::RightDockWidgetArea);

    frame->Action(ID_VIEW_DEFAULT)->trigger();
    EXPECT_TRUE(frame->PreviewDock()->isVisible());
    EXPECT_EQ(frame->dockWidgetArea(frame->FoldersDock()), Qt::LeftDockWidgetArea);
}

TEST_F(TheMainWindow, tellsOnceOfADamagedListAndSettingsFileAndWritesOverNeither)
{
    // The settings store and the list file sit under the temporary configuration folder.
    const std::string store = config / "Fernwick/Tagsmith.conf";
    const std::string list = config / "Fernwick/Tagsmith/efl.xml";
    std::filesystem::create_directories(config / "Fernwick/Tagsmith");
    // The store is cut off in the middle of a value.
    const std::string damagedStore = "[SOFTWARE]\nFernwick\\Tagsmith\\ver=dword:00000403\nFernwick\\Tagsmith\\Se";
    // The NUL is added as a char, since a string literal would end at it, so the list file holds a
    // byte that XML does not allow.
    const std::string damagedList = std::string("<efls><eflitem><maker>Canon</maker>") + '\0' + "<model>EOS</model>";
    WriteText(config, "Fernwick/Tagsmith.conf", damagedStore);
    WriteText(config, "Fernwick/Tagsmith/efl.xml", damagedList);

    QStringList messages;
    {
        CMainFrame frame;
        // showMessage collects what the window would tell. Both messages come after show(), not in
        // the constructor, so the wait lets the event loop run.
        frame.showMessage = [&](const QString& text) { messages << text; };
        frame.show();
        // Told once the window is up, after its construction.
        EXPECT_TRUE(QTest::qWaitFor([&messages] { return messages.size() >= 2; }, testsupport::EventWaitMs));
        frame.close();
    }
    // Exactly two messages: the store is named as unreadable, and the damaged list was moved aside
    // to .bad.
    ASSERT_EQ(messages.size(), 2) << messages.join("\n").toStdString();
    EXPECT_TRUE(messages[0].startsWith(QString::fromStdString("The settings file " + store + " cannot be read whole")));
    EXPECT_TRUE(messages[1].contains(QString::fromStdString("It was kept as " + list + ".bad")));
    // The store is left byte for byte and the list is kept whole under .bad, with no new list
    // written in its place.
    EXPECT_EQ(ReadWholeFile(store), damagedStore);
    EXPECT_EQ(ReadWholeFile(list + ".bad"), damagedList);
    EXPECT_FALSE(std::filesystem::exists(list)) << "nothing is written while the settings file is damaged";
}

TEST_F(TheMainWindow, givesAScreenReaderTheStatusBarsText)
{
    auto frame = openWindow();
    // What a screen reader finds under the status bar: the text shown.
    const auto namesUnderTheStatusBar = [&frame] {
        QStringList names;
        QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(frame->statusBar());
        for (int i = 0; bar && i < bar->childCount(); ++i)
            if (QAccessibleInterface* child = bar->child(i))
                names << child->text(QAccessible::Name);
        return names;
    };
    ASSERT_EQ(frame->StatusText(), "Ready");
    EXPECT_TRUE(namesUnderTheStatusBar().contains("Ready")) << namesUnderTheStatusBar().join("|").toStdString();
    // The status label is found by its object name. Its accessible description is Status, and its
    // name follows the text it shows.
    auto* label = frame->statusBar()->findChild<QLabel*>("c59393");
    ASSERT_TRUE(label);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(label)->text(QAccessible::Description), "Status");
    label->setText("Reading EXIF and IPTC info");
    EXPECT_TRUE(namesUnderTheStatusBar().contains("Reading EXIF and IPTC info"));
}

TEST_F(TheMainWindow, togglesTheStatusBar)
{
    auto frame = openWindow();
    ASSERT_TRUE(frame->statusBar()->isVisible());
    // The action hides the bar and OnViewStatusBar shows it again, so both paths toggle it.
    frame->Action(ID_VIEW_STATUS_BAR)->trigger();
    EXPECT_FALSE(frame->statusBar()->isVisible());
    frame->OnViewStatusBar();
    EXPECT_TRUE(frame->statusBar()->isVisible());
}

TEST_F(TheMainWindow, listsTheImagesOfTheStoredFolderAndShowsTheChosenOne)
{
    TempFolder pictures;
    // Two images and a text file; only the images may be listed.
    for (const char* name : { "exif.jpg", "tagged.png" })
        std::filesystem::copy_file(testsupport::Fixture(name), pictures / name);
    std::ofstream(pictures / "notes.txt") << "not an image";
    {
        // Stores the version and the folder to start in; the block ends before the window opens.
        auto key = CImiRegistryKey::Create(ImiRegistryRoot::CurrentUser, TagsmithKeyPath);
        ASSERT_TRUE(key);
        ASSERT_TRUE(key->SetDword("ver", SettingsLayoutVersion));
        ASSERT_TRUE(key->SetString("cwd", pictures.Path().string()));
    }

    auto frame = openWindow();
    CFileListModel* files = frame->FileListView()->GetModel();
    // The folder is read while the event loop runs, so the test waits until both rows are in and
    // the read has ended. The listing is sorted before the check, since only the set of files
    // matters here.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return files->rowCount() >= 2 && !frame->IsReadingFolder(); }, testsupport::EventWaitMs));
    std::vector<std::string> listed;
    for (int row = 0; row < files->rowCount(); ++row)
        listed.push_back(std::filesystem::path(frame->FileListView()->GetItemRecord(row).path).filename().string());
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string> { "exif.jpg", "tagged.png" }));
    EXPECT_EQ(frame->CurrentFolder(), pictures.Path().string());

    // The first row is chosen as it arrives; the arrow key chooses the next.
    CFileListViewCtrl* list = frame->FileListView()->GetListCtrl();
    list->setFocus();
    // Down moves the choice to row 1. The current image must be that row's file, and the
    // properties pane must have tabs and rows for it.
    QTest::keyClick(list, Qt::Key_Down);
    ASSERT_EQ(list->currentIndex().row(), 1);
    ASSERT_TRUE(frame->CurrentImage());
    EXPECT_EQ(frame->CurrentImage()->GetFileIo().GetPath(), frame->FileListView()->GetItemRecord(1).path);
    EXPECT_GT(frame->PropertyView()->GetDialog()->GetTabStrip()->count(), 0);
    EXPECT_GT(frame->PropertyView()->GetDialog()->GetPropertyList()->topLevelItemCount(), 0);
}

// The folder the next window start reads.
void storeStartFolder(const TempFolder& folder)
{
    // Writes the same two values as the store written by hand above. A failed ASSERT leaves this
    // helper only, and the calling test goes on.
    auto key = CImiRegistryKey::Create(ImiRegistryRoot::CurrentUser, TagsmithKeyPath);
    ASSERT_TRUE(key);
    ASSERT_TRUE(key->SetDword("ver", SettingsLayoutVersion));
    ASSERT_TRUE(key->SetString("cwd", folder.Path().string()));
}

// Waits until the window lists that many rows and has ended its read.
void waitForRows(CMainFrame& frame, int rows)
{
    // Waits up to EventWaitMs for at least that many rows and an ended read, then requires exactly
    // that many, so extra rows fail.
    CFileListModel* files = frame.FileListView()->GetModel();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return files->rowCount() >= rows && !frame.IsReadingFolder(); }, testsupport::EventWaitMs));
    ASSERT_EQ(files->rowCount(), rows);
}

std::vector<std::string> listedNames(CMainFrame& frame)
{
    std::vector<std::string> names;
    for (int row = 0; row < frame.FileListView()->GetModel()->rowCount(); ++row)
        names.push_back(std::filesystem::path(frame.FileListView()->GetItemRecord(row).path).filename().string());
    return names;
}

// Thirty names in mixed case, most with numbers, in the order a file
// manager shows them.
std::vector<std::string> mixedNamesInOrder()
{
    // After A and b, each i from 1 to 27 picks a prefix by i % 3: 1 gives IMG_1, 2 gives Img_2 and
    // 3 gives img_3. Zoo comes last, for 30 names in all, in order without case and with numbers
    // by value.
    std::vector<std::string> names { "A.jpg", "b.jpg" };
    const char* prefixes[] = { "img_", "IMG_", "Img_" };
    for (int i = 1; i <= 27; ++i)
        names.push_back(prefixes[i % 3] + std::to_string(i) + ".jpg");
    names.push_back("Zoo.jpg");
    return names;
}

// A click on the header of the file list's column.
void clickHeader(CMainFrame& frame, int column)
{
    QHeaderView* header = frame.FileListView()->GetListCtrl()->header();
    // Takes the section's middle in viewport coordinates; sectionViewportPosition follows moved
    // and scrolled sections.
    const QPoint middle(header->sectionViewportPosition(column) + header->sectionSize(column) / 2, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, middle);
}

TEST_F(TheMainWindow, listsAFolderInNameOrderAndKeepsTheUsersSortAcrossARestart)
{
    TempFolder pictures;
    const std::vector<std::string> names = mixedNamesInOrder();
    ASSERT_EQ(names.size(), 30u);
    // Index (i * 7) % 30 visits every name once, since 7 and 30 share no factor: i = 1, 2 and 5
    // give 7, 14 and 5.
    for (std::size_t i = 0; i < names.size(); ++i) // made in a shuffled order
        std::filesystem::copy_file(testsupport::Fixture("exif.jpg"), pictures / names[(i * 7) % names.size()]);
    storeStartFolder(pictures);
    const std::vector<std::string> reversed(names.rbegin(), names.rend());
    TagId fileName = 0;
    {
        auto frame = openWindow();
        fileName = CTagsRegistryServer::GetInstance()->FindTagId("/File/Main/FileName");
        waitForRows(*frame, 30);
        EXPECT_EQ(listedNames(*frame), names);

        // The user sorts by the file name, descending.
        const int column = frame->FileListView()->GetModel()->GetColumnOfTag(fileName);
        ASSERT_GE(column, 0);
        QHeaderView* header = frame->FileListView()->GetListCtrl()->header();
        // Clicks up to three times, stopping once the file-name column shows a descending sort,
        // whatever order the first click gives.
        for (int click = 0; click < 3 && !(header->sortIndicatorSection() == column
                                              && header->sortIndicatorOrder() == Qt::DescendingOrder);
             ++click)
            clickHeader(*frame, column);
        ASSERT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
        EXPECT_EQ(listedNames(*frame), reversed);

        // A run walks the files in the list's order.
        frame->GetSettings().SingleFileTransfer = 1;
        // One export file is written for all selected rows, and ScriptedPrompts answers the save
        // dialog with its path.
        frame->FileListView()->GetListCtrl()->selectAll();
        testsupport::ScriptedPrompts prompts;
        const std::string exported = pictures / "all.txt";
        prompts.Answer(exported);
        // OnBatchCommand is true once the run has started; WaitForRunEnd waits for it to finish.
        ASSERT_TRUE(frame->OnBatchCommand(ID_EXPORT_CSV));
        ASSERT_TRUE(WaitForRunEnd(*frame));
        const std::string text = ReadWholeFile(exported);
        // Each name's position in the exported text gives the export order; a path that is not
        // found gets npos and sorts last.
        std::vector<std::pair<std::size_t, std::string>> byPosition;
        for (const std::string& name : names)
            byPosition.emplace_back(text.find(pictures / name), name);
        std::sort(byPosition.begin(), byPosition.end());
        std::vector<std::string> exportOrder;
        for (const auto& [position, name] : byPosition)
            exportOrder.push_back(name);
        EXPECT_EQ(exportOrder, reversed);
        frame->close();
    }

    // After a restart, the sort indicator and the listed order are still the user's.
    auto frame = openWindow();
    waitForRows(*frame, 30);
    QHeaderView* header = frame->FileListView()->GetListCtrl()->header();
    EXPECT_EQ(header->sortIndicatorSection(), frame->FileListView()->GetModel()->GetColumnOfTag(fileName));
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
    EXPECT_EQ(listedNames(*frame), reversed);
}

// The file dialogs open where the user's files are, never in the folder the
// program happened to be started from.
TEST_F(TheMainWindow, opensItsFileDialogsInTheFolderShownOrTheLastOneChosenInThem)
{
    TempFolder pictures;
    TempFolder elsewhere;
    std::filesystem::copy_file(testsupport::Fixture("exif.jpg"), pictures / "a.jpg");
    storeStartFolder(pictures);
    const QString shown = QString::fromStdString(pictures.Path().string());
    const QString chosen = QString::fromStdString(elsewhere.Path().string());
    // The process's working folder differs from the shown folder, so a dialog opening there would
    // be caught.
    ASSERT_NE(QDir::currentPath(), shown);
    // The prompts outlive the first window, so their requests, each with the folder its dialog
    // opened in, are counted across the restart.
    testsupport::ScriptedPrompts prompts;
    {
        auto frame = openWindow();
        waitForRows(*frame, 1);
        frame->GetSettings().SingleFileTransfer = 1;
        frame->FileListView()->GetListCtrl()->selectAll();

        // An empty answer cancels the dialog, and a cancelled import starts nothing.
        prompts.Answer("");
        EXPECT_FALSE(frame->OnBatchCommand(ID_IMPORT_CSV));
        ASSERT_EQ(prompts.requests.size(), 1u);
        EXPECT_EQ(prompts.requests.back().folder, shown);

        // A file chosen elsewhere: the next import dialog opens there, the
        // export dialog still in the folder shown.
        prompts.Answer(elsewhere / "none.txt");
        // A file from the other folder is chosen; whether that import succeeds is not checked.
        frame->OnBatchCommand(ID_IMPORT_CSV);
        prompts.Answer("");
        EXPECT_FALSE(frame->OnBatchCommand(ID_IMPORT_XML));
        EXPECT_EQ(prompts.requests.back().folder, chosen);
        prompts.Answer("");
        EXPECT_FALSE(frame->OnBatchCommand(ID_EXPORT_XML));
        EXPECT_EQ(prompts.requests.back().folder, shown);

        // The export template's dialogs, from the Options dialog.
        editingtests::OnNextModal([&](QWidget* modal) {
            auto* options = qobject_cast<COptionsPropertyDlg*>(modal);
            ASSERT_TRUE(options);
            prompts.Answer("");
            options->GetExportPage()->LoadTemplate();
            options->reject();
        });
        // OnNextModal acts on the Options dialog once it opens: it answers the template load with
        // a cancel and rejects the dialog, so OnCreateTemplate returns. That makes five requests
        // in all: two CSV imports, the XML import and export, and the template load.
        frame->OnCreateTemplate();
        EXPECT_EQ(prompts.requests.back().folder, shown);
        EXPECT_EQ(prompts.requests.size(), 5u);
        frame->close();
    }

    // The folder last chosen is kept across a restart.
    auto frame = openWindow();
    waitForRows(*frame, 1);
    frame->GetSettings().SingleFileTransfer = 1;
    prompts.Answer("");
    // After the restart, the stored import folder also serves another kind of import.
    EXPECT_FALSE(frame->OnBatchCommand(ID_IMPORT_EXCEL));
    EXPECT_EQ(prompts.requests.back().folder, chosen);
}

TEST_F(TheMainWindow, showsAStartFolderUnderAHiddenOneInTheTreeAsInTheList)
{
    TempFolder pictures;
    // The start folder lies under the hidden .camera.
    const std::filesystem::path folder = pictures.Path() / ".camera" / "DCIM";
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(testsupport::Fixture("exif.jpg"), folder / "exif.jpg");
    {
        auto key = CImiRegistryKey::Create(ImiRegistryRoot::CurrentUser, TagsmithKeyPath);
        ASSERT_TRUE(key);
        ASSERT_TRUE(key->SetDword("ver", SettingsLayoutVersion));
        ASSERT_TRUE(key->SetString("cwd", folder.string()));
    }
    auto frame = openWindow();
    // The tree's current item and the file list must name the same folder, even though a plain
    // read would hide the folder on the way.
    const FolderTreeItem* chosen = CFoldersTreeDockView::RecordOf(frame->FoldersView()->Tree()->currentItem());
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->folder->PathOf(chosen->relative), folder.string());
    EXPECT_EQ(frame->CurrentFolder(), folder.string());
    ASSERT_EQ(frame->FileListView()->GetModel()->rowCount(), 1);
    EXPECT_EQ(frame->FileListView()->GetItemRecord(0).path, (folder / "exif.jpg").string());
}

TEST(TheProgram, withoutADisplaySaysSoAndFails)
{
    TempFolder config;
    // The child gets empty arguments and a fresh configuration folder, and must fail with a
    // message rather than open a window.
    const ProgramResult result = runProgram({}, config);
    EXPECT_NE(result.status, 0);
    EXPECT_NE(result.output.find("The window needs a display"), std::string::npos) << result.output;
}

TEST(TheProgram, namesTheDisplayThatDoesNotAnswer)
{
    // A display name whose server does not answer; the message must quote it.
    const std::string display = testsupport::UnansweredDisplay();
    ASSERT_FALSE(display.empty());
    TempFolder config;
    const ProgramResult result = waitForProgram(startProgram({}, config, {"DISPLAY=" + display}));
    EXPECT_NE(result.status, 0);
    EXPECT_NE(result.output.find("The window needs a display, and none is available (DISPLAY=" + display
                  + " does not answer"),
              std::string::npos)
        << result.output;
}

// True once the process has a handler of its own for the signal (the
// "SigCgt" mask of /proc/<pid>/status).
bool catchesSignal(pid_t pid, int signal)
{
    // SigCgt is a hexadecimal mask in which bit n - 1 stands for signal n: SIGTERM, 15, is bit 14,
    // the value 0x4000. substr(7) skips the label, and stoull skips the whitespace before the
    // digits. An unreadable file or a missing line gives false.
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("SigCgt:", 0) == 0)
            return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1)) & 1;
    return false;
}

// Closed as a desktop session closes it at logout, the window ends as File >
// Exit ends it: settings saved and the exit status 0, which scripts and
// launchers read as success.
TEST(TheProgram, exitsWithZeroAfterItsWindowIsClosed)
{
    TempFolder config;
    // The offscreen platform needs no display.
    const StartedProgram program = startProgram({}, config, { "QT_QPA_PLATFORM=offscreen" });
    ASSERT_GT(program.pid, 0);
    // A SIGTERM handler of the child's own marks the window as up. If it never appears, the child
    // is killed so no process is left behind, and the test fails.
    if (!testsupport::PollUntil([&program] { return catchesSignal(program.pid, SIGTERM); })) {
        ::kill(program.pid, SIGKILL);
        waitForProgram(program);
        FAIL() << "the window did not come up";
    }
    ::kill(program.pid, SIGTERM);
    const ProgramResult result = waitForProgram(program);
    EXPECT_EQ(result.status, 0) << result.output;
    // XDG_CONFIG_HOME is pointed at the child's configuration folder only now, so this process
    // reads the store the child saved on SIGTERM.
    ScopedEnv configHome { "XDG_CONFIG_HOME", config.Path().string() };
    const auto key = CImiRegistryKey::Open(ImiRegistryRoot::CurrentUser, TagsmithKeyPath);
    ASSERT_TRUE(key) << "the settings were not saved";
    EXPECT_EQ(key->QueryDword("ver"), SettingsLayoutVersion);
}

// A display whose socket answers but which refuses the program (the cookie
// of another user after su, sudo or ssh; a screen it lacks), and a Qt
// platform named by the user that cannot start: one sentence and status 1,
// where Qt would abort and leave a crash report. With its cookie the same
// display takes the window.
TEST(TheProgram, saysWhyADisplayThatAnswersRefusesItWithoutACrashReport)
{
    TempFolder config;
    // A private X server with its own cookie in the temporary folder; the test cannot run without
    // it.
    const testsupport::XServer server(config.Path());
    ASSERT_TRUE(server.Started()) << "Xvfb and xauth are needed";
    const std::string display = server.Display();
    // XDG_STATE_HOME is where a crash report would go, so it is checked afterwards;
    // XDG_RUNTIME_DIR is given a folder that exists.
    const std::string state = (config.Path() / "state").string();
    const std::string runtime = (config.Path() / "runtime").string();
    std::filesystem::create_directories(runtime);
    struct Case {
        std::vector<std::string> environment;
        std::string named; //!< in the sentence
    };
    // The cases are a wrong cookie, a screen number the display lacks, and a Qt platform named
    // without its display variable.
    const std::vector<Case> cases = {
        { { "DISPLAY=" + display, "XAUTHORITY=/nonexistent" },
            "DISPLAY=" + display + " refuses the connection with XAUTHORITY=/nonexistent, and WAYLAND_DISPLAY is not set" },
        { { "DISPLAY=" + display + ".5", "XAUTHORITY=" + server.Authority() },
            "DISPLAY=" + display + ".5 names a screen that the display does not have, and WAYLAND_DISPLAY is not set" },
        { { "QT_QPA_PLATFORM=xcb" }, "QT_QPA_PLATFORM=xcb, and DISPLAY is not set" },
        { { "QT_QPA_PLATFORM=wayland" }, "QT_QPA_PLATFORM=wayland, and WAYLAND_DISPLAY is not set" },
    };
    // All at once, and the window with the cookie beside them.
    std::vector<StartedProgram> started;
    // All four start at once, and a fifth with the right cookie starts beside them.
    for (const Case& c : cases) {
        std::vector<std::string> environment = c.environment;
        environment.push_back("XDG_STATE_HOME=" + state);
        environment.push_back("XDG_RUNTIME_DIR=" + runtime);
        started.push_back(startProgram({}, config, environment));
    }
    const StartedProgram program = startProgram({}, config,
        { "DISPLAY=" + display, "XAUTHORITY=" + server.Authority(), "XDG_STATE_HOME=" + state,
            "XDG_RUNTIME_DIR=" + runtime });
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].environment.front());
        const ProgramResult result = waitForProgram(started[i]);
        EXPECT_EQ(result.status, 1);
        // The whole output must be that one sentence between newlines, with status 1.
        EXPECT_EQ(result.output, "\nThe window needs a display, and none is available (" + cases[i].named + ").\n");
    }
    // No crash report file may exist, and the state folder may not even be created.
    for (const char* report : { "errlog.txt", "crash.dmp" })
        EXPECT_FALSE(std::filesystem::exists(state + "/Fernwick/Tagsmith/" + report)) << "a crash report";
    EXPECT_FALSE(std::filesystem::exists(state)) << "a run without a crash report leaves no folder";

    ASSERT_GT(program.pid, 0);
    // The window is up once it handles SIGTERM itself; a sanitizer build on
    // a busy machine may take a while to get there.
    const bool windowUp = testsupport::PollUntil([&program] { return catchesSignal(program.pid, SIGTERM); });
    ::kill(program.pid, windowUp ? SIGTERM : SIGKILL);
    // The child is killed with SIGKILL when the window never came up, so a failure ends it too;
    // after SIGTERM it must exit with 0.
    const ProgramResult result = waitForProgram(program);
    ASSERT_TRUE(windowUp) << result.output;
    EXPECT_EQ(result.status, 0) << result.output;
}

} // namespace

namespace {

TEST_F(TheMainWindow, refusesARunWithoutSelectionAndAsksForTheSingleFileToImport)
{
    auto frame = openWindow();
    QStringList questions;
    QStringList messages;
    frame->askYesNo = [&](const QString& text) {
        questions << text;
        return true;
    };
    frame->showMessage = [&](const QString& text) { messages << text; };
    // With no row selected, the run is refused with a message before any question is asked.
    EXPECT_FALSE(frame->OnBatchCommand(ID_CLEAR_IPTC));
    EXPECT_TRUE(questions.isEmpty());
    EXPECT_EQ(messages, QStringList { "No files are selected." });

    // One file for many images: it names its images itself.
    frame->GetSettings().SingleFileTransfer = 1;
    testsupport::ScriptedPrompts prompts;
    prompts.Answer(""); // Cancel
    EXPECT_FALSE(frame->OnBatchCommand(ID_IMPORT_EXCEL)) << "a cancelled dialog starts nothing";
    // With one file for many images, the only dialog is the file chooser, and it shows the filter
    // and the default suffix.
    ASSERT_EQ(prompts.requests.size(), 1u);
    EXPECT_EQ(prompts.requests[0].filter + " " + prompts.requests[0].defaultSuffix,
        "Microsoft Office Excel (*.xls);;All Files (*.*) xls");
}

} // namespace
