// Opens the main window on copies of a folder's images, chooses a file and a
// tag, and can open that tag's one-tag editor over it, for looking at them
// (tools/screenshot.sh). The copies live in a temporary home folder
// ("Pictures/Camera") with its own settings: nothing of the user's is read
// or changed, and the editor writes nothing before its OK. Not part of the
// program.
//
//   mainwindowdemo FOLDER [--file NAME] [--tag TAGPATH] [--edit] [--first-size]
//
// The window fills the screen, or with --first-size opens at the size it
// has on a first start.

#include <QApplication>
#include <QScreen>
#include <QTabBar>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "desktop/filelistview.h"
#include "desktop/mainframe.h"
#include "desktop/propertydockview.h"
#include "desktop/settingspersistence.h"
#include "metadata/registry/tagsregistryserver.h"
#include "platform/registry/imiregistrykey.h"
#include "tools/demofolders.h"

using namespace ZAVEzi;
namespace fs = std::filesystem;

namespace {

int rowOfFile(CFileListView& files, const std::string& name)
{
    for (int row = 0; row < files.GetModel()->rowCount(); ++row)
        if (fs::path(files.GetItemRecord(row).path).filename() == name)
            return row;
    return 0;
}

// Shows the tab of the tag's group and makes the tag's row current.
QTreeWidgetItem* chooseTag(CPropertyListDialog& properties, TagId id)
{
    QTabBar* tabs = properties.GetTabStrip();
    for (int tab = 0; tab < tabs->count(); ++tab)
        if (tabs->tabData(tab).toInt() == TagGroupOfTag(id))
            properties.SelectTab(tab);
    QTreeWidget* list = properties.GetPropertyList();
    for (QTreeWidgetItemIterator it(list); *it; ++it) {
        if (!IsCategoryRow(**it) && PropertyRowData(**it) == id) {
            list->setCurrentItem(*it);
            list->scrollToItem(*it);
            return *it;
        }
    }
    return nullptr;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    const std::string source = argv[1];
    std::string file;
    std::string tagPath;
    bool edit = false;
    bool firstSize = false;
    for (int i = 2; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--file" && i + 1 < argc)
            file = argv[++i];
        else if (argument == "--tag" && i + 1 < argc)
            tagPath = argv[++i];
        else if (argument == "--edit")
            edit = true;
        else if (argument == "--first-size")
            firstSize = true;
    }
    const std::string home = demo::MakeTempFolder("mainwindowdemo-home");
    if (home.empty())
        return 1;
    const fs::path pictures = fs::path(home) / "Pictures" / "Camera";
    fs::create_directories(pictures);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
    demo::CopyImages(source, pictures);

    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    if (!demo::StoreStartFolder(pictures.string()))
        return 1;
    CMainFrame frame;
    if (!firstSize)
        frame.resize(QGuiApplication::primaryScreen()->availableSize()); // the whole screen
    frame.show();

    // Once the folder is listed: the file, then the tag, then its editor.
    demo::WhenFolderListed(frame, [&](CFileListModel& model) {
        CFileListViewCtrl* list = frame.FileListView()->GetListCtrl();
        list->setCurrentIndex(model.index(rowOfFile(*frame.FileListView(), file), 0));
        list->setFocus();
        if (tagPath.empty())
            return;
        QTreeWidgetItem* row = chooseTag(
            *frame.PropertyView()->GetDialog(), CTagsRegistryServer::GetInstance()->FindTagId(tagPath));
        if (row && edit)
            QTimer::singleShot(0, &frame, [&frame, row] { frame.OnPropertyDoubleClick(row); });
    });
    return app.exec();
}
