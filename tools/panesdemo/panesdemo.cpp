// Shows the file list, Properties and Preview panes on a folder of images,
// for looking at them (tools/screenshot.sh). Not part of the program.
//
//   panesdemo FOLDER [--fit] [--select NAME]

#include <QApplication>
#include <QDockWidget>
#include <QMainWindow>
#include <QTabBar>
#include <QTreeWidget>

#include <algorithm>
#include <clocale>
#include <filesystem>
#include <string>
#include <vector>

#include "desktop/commandline.h"
#include "desktop/filelistview.h"
#include "desktop/imagepreviewdockview.h"
#include "desktop/propertydockview.h"
#include "metadata/files/imithumbnail.h"
#include "metadata/registry/imiserver.h"

using namespace ZAVEzi;

namespace {

// Lists the regular files directly in folder, not in subfolders, whose names IsSupportedImageName
// accepts, as full paths. Sorting gives a fixed row order. directory_iterator throws if the folder
// cannot be opened.
std::vector<std::string> ImagesOf(const std::string& folder)
{
    std::vector<std::string> paths;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.is_regular_file() && IsSupportedImageName(entry.path().filename().string()))
            paths.push_back(entry.path().string());
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

// Seven columns, each 110 wide, with the id FindTagId returns for each path.
std::vector<ColumnInfo> DemoColumns()
{
    std::vector<ColumnInfo> columns;
    for (const char* path : {"/File/Main/FileName", "/Exif/Image/Make", "/Exif/Image/Model", "/Exif/Photo/ExposureTime",
             "/Exif/Photo/FNumber", "/Exif/Photo/Flash", "/Iptc/Application/DateCreated"})
        columns.push_back({CTagsRegistryServer::GetInstance()->FindTagId(path), 110});
    return columns;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    // An argument count below 2 exits 2, but only after the QApplication is built.
    if (argc < 2)
        return 2;
    const std::string folder = argv[1];
    CImiServer server;
    Settings settings;
    std::string select;
    // Unknown arguments are ignored; "--select" with nothing after it is ignored too.
    for (int i = 2; i < argc; ++i) {
        if (std::string(argv[i]) == "--fit")
            settings.FitThumbnail = 1;
        else if (std::string(argv[i]) == "--select" && i + 1 < argc)
            select = argv[++i];
    }
    std::vector<ColumnInfo> columns = DemoColumns();

    QMainWindow window;
    window.setWindowTitle("Tagsmith panes");
    // The view holds a pointer to columns, and the panes hold pointers to settings. Both are
    // declared before window, so they are destroyed after it.
    auto* files = new CFileListView(&columns);
    window.setCentralWidget(files);
    auto* properties = new CPropertyDockView(&settings);
    auto* preview = new CImagePreviewDockView(&settings);
    // The docks are made without a parent; addDockWidget gives them window as their parent.
    auto* propertiesDock = new QDockWidget("Properties");
    propertiesDock->setWidget(properties);
    auto* previewDock = new QDockWidget("Preview");
    previewDock->setWidget(preview);
    window.addDockWidget(Qt::RightDockWidgetArea, propertiesDock);
    window.addDockWidget(Qt::RightDockWidgetArea, previewDock);

    files->InitColumns();
    for (const std::string& path : ImagesOf(folder))
        files->AddFile(path);

    // Every row whose file name equals select becomes current, so with duplicates the last one
    // wins. When nothing matches, or --select is absent, no row is made current.
    for (int i = 0; i < files->GetModel()->rowCount(); ++i) {
        if (std::filesystem::path(files->GetItemRecord(i).path).filename() == select)
            files->GetListCtrl()->setCurrentIndex(files->GetModel()->index(i, 0));
    }
    CImiAutoRef<CImiMetadata> metadata;
    // When no row is selected, metadata stays empty: the preview gets no bitmap and no group tabs
    // are added.
    const int row = files->GetSelectedRecord();
    if (row >= 0) {
        CImiAutoRef<CImiImage> image = OpenImageForList(files->GetItemRecord(row).path);
        if (image) {
            metadata = image->GetMetadata();
            if (CImiAutoRef<CImiThumbnail> thumbnail = image->GetThumbnail())
                preview->SetBitmap(thumbnail->ToQImage());
        }
    }
    CPropertyListDialog& dialog = *properties->GetDialog();
    // Connected before SelectTab, so the first selection already fills its rows. Each tab's data
    // holds the group its rows are filled from. The lambda captures metadata and dialog by
    // reference; both live until main returns.
    QObject::connect(&dialog, &CPropertyListDialog::tabSelected, &dialog, [&](int index) {
        dialog.GetPropertyList()->clear();
        if (metadata)
            FillGroupRows(dialog, *metadata, dialog.GetTabStrip()->tabData(index).toInt(), false, {});
    });
    if (metadata) {
        AddGroupTabs(dialog, *metadata);
        dialog.SelectTab(1);
    }
    // Widths are set first and then heights: Properties 420 over Preview 260.
    window.resize(1200, 700);
    window.resizeDocks({propertiesDock}, {380}, Qt::Horizontal);
    window.resizeDocks({propertiesDock, previewDock}, {420, 260}, Qt::Vertical);
    window.show();

    return app.exec();
}
