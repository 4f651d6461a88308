// The main window offscreen: its panes, menus, keys, help and stored layout.

#include "desktop/aboutdlg.h"
#include "desktop/filelistview.h"
#include "desktop/propertydockview.h"
#include "desktop/mainframe.h"
#include "desktop/settingspersistence.h"
#include "metadata/registry/tagsregistryserver.h"
#include "platform/registry/imiregistrykey.h"
#include "tests/desktop/mainwindow.h"
#include "tests/desktop/programrun.h"
#include "tests/desktop/textfiles.h"
#include "support/qtapplication.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDockWidget>
#include <QMenuBar>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <QTabBar>
#include <QTimer>
#include <QTreeWidget>

using namespace ZAVEzi;

namespace {

class TheMainWindow : public ::testing::Test {
protected:
    TheMainWindow() { testsupport::Application(); }

    // A shown, active main window.
    std::unique_ptr<CMainFrame> openWindow() { return OpenMainWindow(); }

    // The class name of the modal dialog that opens while action runs (the
    // dialog is closed at once); empty when none opens.
    std::string modalDialogOpenedBy(const std::function<void()>& action)
    {
        std::string opened;
        QTimer::singleShot(50, [&opened] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                opened = dynamic_cast<CAboutDlg*>(modal) ? "CAboutDlg" : modal->metaObject()->className();
                modal->close();
            }
        });
        action();
        QTest::qWait(100);
        return opened;
    }

    TempFolder config;
    ScopedEnv configHome { "XDG_CONFIG_HOME", config.Path().string() };
};

TEST_F(TheMainWindow, docksItsThreePanesOnAFirstStart)
{
    auto frame = openWindow();
    EXPECT_EQ(GetMainFrame(), frame.get());
    EXPECT_EQ(frame->windowTitle(), "Tagsmith");
    EXPECT_EQ(frame->FoldersDock()->windowTitle(), "Folders");
    EXPECT_EQ(frame->PropertiesDock()->windowTitle(), "Properties");
    EXPECT_EQ(frame->PreviewDock()->windowTitle(), "Preview");
    EXPECT_EQ(frame->dockWidgetArea(frame->FoldersDock()), Qt::LeftDockWidgetArea);
    EXPECT_EQ(frame->dockWidgetArea(frame->PropertiesDock()), Qt::RightDockWidgetArea);
    EXPECT_EQ(frame->dockWidgetArea(frame->PreviewDock()), Qt::RightDockWidgetArea);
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
    ASSERT_EQ(frame->Columns().size(), 5u);
    for (const ColumnInfo& column : frame->Columns())
        EXPECT_EQ(column.width, 100);
    EXPECT_EQ(frame->Columns(), DefaultColumns(*CTagsRegistryServer::GetInstance()));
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
    QWidget* fileList = frame->centralWidget();
    fileList->setFocus();
    EXPECT_EQ(modalDialogOpenedBy([&] { QTest::keyClick(fileList, Qt::Key_A); }), "CAboutDlg");
    QApplication::setActiveWindow(frame.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame.get()));

    std::string dialogOpened;
    frame->runDialog = [&dialogOpened](QDialog& dialog) {
        dialogOpened = dialog.metaObject()->className();
        return false;
    };
    QTest::keyClick(fileList, Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(dialogOpened, "ZAVEzi::COptionsPropertyDlg");

    std::vector<std::string> opened;
    frame->openWithDesktop = [&opened](const std::string& path) {
        opened.push_back(path);
        return true;
    };
    QStringList errors;
    frame->showError = [&errors](const QString& text) { errors << text; };
    for (const Qt::Key key : { Qt::Key_F1, Qt::Key_G, Qt::Key_T })
        QTest::keyClick(fileList, key);
    // No help file lies beside the test program.
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(errors, (QStringList { "Tagsmith.chm not found", "Tagsmith.chm not found", "Tagsmith.chm not found" }));
}

TEST_F(TheMainWindow, opensTheHelpFileWithTheDesktopsHandler)
{
    auto frame = openWindow();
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
        std::ofstream(help) << "help";
        frame->ShowHelpTopic(1);
        std::filesystem::remove(help);
    }
    EXPECT_EQ(opened, std::vector<std::string> { help });
    EXPECT_EQ(errors, QStringList { "Tagsmith.chm not found" }) << "a handler that fails counts as missing";
}

TEST_F(TheMainWindow, cyclesThePanesWithTab)
{
    auto frame = openWindow();
    QWidget* tree = frame->FoldersDock()->widget();
    QWidget* list = frame->centralWidget();
    QWidget* properties = frame->PropertiesDock()->widget();
    // Each pane hands its focus to a control inside it.
    const auto paneWithFocus = [&]() -> QWidget* {
        QWidget* focus = QApplication::focusWidget();
        for (QWidget* pane : { tree, list, properties })
            if (focus && (pane == focus || pane->isAncestorOf(focus)))
                return pane;
        return nullptr;
    };
    tree->setFocus();
    ASSERT_EQ(paneWithFocus(), tree);
    for (QWidget* expected : { list, properties, tree }) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(paneWithFocus(), expected);
    }
    for (QWidget* expected : { properties, list, tree }) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_EQ(paneWithFocus(), expected);
    }
}

TEST_F(TheMainWindow, restoresItsLayoutAfterARestart)
{
    {
        auto frame = openWindow();
        frame->Action(ID_VIEW_THUMBNAIL)->trigger();
        EXPECT_FALSE(frame->PreviewDock()->isVisible());
        frame->addDockWidget(Qt::RightDockWidgetArea, frame->FoldersDock());
        frame->close();
    }
    const auto key = CImiRegistryKey::Open(ImiRegistryRoot::CurrentUser, TagsmithKeyPath);
    ASSERT_TRUE(key);
    EXPECT_TRUE(key->QueryBinary(CMainFrame::LayoutStateValue));

    auto frame = openWindow();
    EXPECT_FALSE(frame->PreviewDock()->isVisible());
    EXPECT_EQ(frame->dockWidgetArea(frame->FoldersDock()), Qt::RightDockWidgetArea);

    frame->Action(ID_VIEW_DEFAULT)->trigger();
    EXPECT_TRUE(frame->PreviewDock()->isVisible());
    EXPECT_EQ(frame->dockWidgetArea(frame->FoldersDock()), Qt::LeftDockWidgetArea);
}

TEST_F(TheMainWindow, tellsOnceOfADamagedListAndSettingsFileAndWritesOverNeither)
{
    const std::string store = config / "Fernwick/Tagsmith.conf";
    const std::string list = config / "Fernwick/Tagsmith/efl.xml";
    std::filesystem::create_directories(config / "Fernwick/Tagsmith");
    const std::string damagedStore = "[SOFTWARE]\nFernwick\\Tagsmith\\ver=dword:00000403\nFernwick\\Tagsmith\\Se";
    const std::string damagedList = std::string("<efls><eflitem><maker>Canon</maker>") + '\0' + "<model>EOS</model>";
    WriteText(config, "Fernwick/Tagsmith.conf", damagedStore);
    WriteText(config, "Fernwick/Tagsmith/efl.xml", damagedList);

    QStringList messages;
    {
        CMainFrame frame;
        frame.showMessage = [&](const QString& text) { messages << text; };
        frame.show();
        QTest::qWait(50);
        frame.close();
    }
    ASSERT_EQ(messages.size(), 2) << messages.join("\n").toStdString();
    EXPECT_TRUE(messages[0].startsWith(QString::fromStdString("The settings file " + store + " cannot be read whole")));
    EXPECT_TRUE(messages[1].contains(QString::fromStdString("It was kept as " + list + ".bad")));
    EXPECT_EQ(ReadWholeFile(store), damagedStore);
    EXPECT_EQ(ReadWholeFile(list + ".bad"), damagedList);
    EXPECT_FALSE(std::filesystem::exists(list)) << "nothing is written while the settings file is damaged";
}

TEST_F(TheMainWindow, togglesTheStatusBar)
{
    auto frame = openWindow();
    ASSERT_TRUE(frame->statusBar()->isVisible());
    frame->Action(ID_VIEW_STATUS_BAR)->trigger();
    EXPECT_FALSE(frame->statusBar()->isVisible());
    frame->OnViewStatusBar();
    EXPECT_TRUE(frame->statusBar()->isVisible());
}

TEST_F(TheMainWindow, listsTheImagesOfTheStoredFolderAndShowsTheChosenOne)
{
    TempFolder pictures;
    for (const char* name : { "exif.jpg", "tagged.png" })
        std::filesystem::copy_file(testsupport::Fixture(name), pictures / name);
    std::ofstream(pictures / "notes.txt") << "not an image";
    {
        auto key = CImiRegistryKey::Create(ImiRegistryRoot::CurrentUser, TagsmithKeyPath);
        ASSERT_TRUE(key);
        ASSERT_TRUE(key->SetDword("ver", SettingsLayoutVersion));
        ASSERT_TRUE(key->SetString("cwd", pictures.Path().string()));
    }

    auto frame = openWindow();
    CFileListModel* files = frame->FileListView()->GetModel();
    for (int wait = 0; wait < 100 && (files->rowCount() < 2 || frame->IsReadingFolder()); ++wait)
        QTest::qWait(20);
    std::vector<std::string> listed;
    for (int row = 0; row < files->rowCount(); ++row)
        listed.push_back(std::filesystem::path(frame->FileListView()->GetItemRecord(row).path).filename().string());
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string> { "exif.jpg", "tagged.png" }));
    EXPECT_EQ(frame->CurrentFolder(), pictures.Path().string());

    // The first row is chosen as it arrives; the arrow key chooses the next.
    CFileListViewCtrl* list = frame->FileListView()->GetListCtrl();
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Down);
    ASSERT_EQ(list->currentIndex().row(), 1);
    ASSERT_TRUE(frame->CurrentImage());
    EXPECT_EQ(frame->CurrentImage()->GetFileIo().GetPath(), frame->FileListView()->GetItemRecord(1).path);
    EXPECT_GT(frame->PropertyView()->GetDialog()->GetTabStrip()->count(), 0);
    EXPECT_GT(frame->PropertyView()->GetDialog()->GetPropertyList()->topLevelItemCount(), 0);
}

TEST(TheProgram, withoutADisplaySaysSoAndFails)
{
    TempFolder config;
    const ProgramResult result = runProgram({}, config);
    EXPECT_NE(result.status, 0);
    EXPECT_NE(result.output.find("The window needs a display"), std::string::npos) << result.output;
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
    EXPECT_FALSE(frame->OnBatchCommand(ID_CLEAR_IPTC));
    EXPECT_TRUE(questions.isEmpty());
    EXPECT_EQ(messages, QStringList { "No files are selected." });

    // One file for many images: it names its images itself.
    frame->GetSettings().SingleFileTransfer = 1;
    QStringList filters;
    frame->chooseImportFile = [&](const QString& filter, const QString& suffix) {
        filters << filter + " " + suffix;
        return QString();
    };
    EXPECT_FALSE(frame->OnBatchCommand(ID_IMPORT_EXCEL)) << "a cancelled dialog starts nothing";
    EXPECT_EQ(filters, QStringList { "Microsoft Office Excel (*.xls);;All Files (*.*) xls" });
}

} // namespace
