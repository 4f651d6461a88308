// Runs Clear EXIF from the main window over copies of a folder's images and
// leaves the progress dialog open, for looking at it (tools/screenshot.sh);
// with --stop-after N the dialog is closed after N rows, which stops the run.
// The copies and the settings live in temporary folders: nothing of the
// user's is read or changed. Not part of the program.
//
//   batchrundemo FOLDER [--stop-after N]

#include <QApplication>
#include <QDialog>
#include <QProgressBar>
#include <QTimer>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "desktop/filelistview.h"
#include "desktop/mainframe.h"
#include "desktop/settingspersistence.h"
#include "platform/registry/imiregistrykey.h"
#include "tools/demofolders.h"

using namespace ZAVEzi;
namespace fs = std::filesystem;

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    const std::string source = argv[1];
    const int stopAfter = argc > 3 && std::string(argv[2]) == "--stop-after" ? std::atoi(argv[3]) : -1;
    const std::string config = demo::MakeTempFolder("batchrundemo-config");
    const std::string pictures = demo::MakeTempFolder("batchrundemo-pictures");
    if (config.empty() || pictures.empty())
        return 1;
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    setenv("XDG_DATA_HOME", config.c_str(), 1);
    demo::CopyImages(source, pictures);

    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    if (!demo::StoreStartFolder(pictures))
        return 1;
    CMainFrame frame;
    frame.GetSettings().MoveToRecycleBin = 0;
    frame.askYesNo = [](const QString&) { return true; };
    frame.show();

    // Once the folder is listed: every row selected, then the run.
    demo::WhenFolderListed(frame, [&](CFileListModel& model) {
        frame.FileListView()->GetListCtrl()->setCurrentIndex(model.index(0, 0));
        frame.FileListView()->GetListCtrl()->selectAll();
        if (stopAfter >= 0) {
            // As the user stops it: the dialog's Close, once the bar shows
            // that many rows.
            auto* watch = new QTimer(&frame);
            QObject::connect(watch, &QTimer::timeout, &frame, [&frame, watch, stopAfter] {
                QDialog* dialog = frame.BatchRun().Progress().Window();
                const auto* bar = dialog ? dialog->findChild<QProgressBar*>("c1010") : nullptr;
                if (!bar || bar->value() < stopAfter)
                    return;
                watch->stop();
                frame.BatchRun().Progress().Close();
            });
            watch->start(0);
        }
        frame.OnBatchCommand(ID_CLEAR_EXIF);
    });
    const int result = QApplication::exec();
    fs::remove_all(config);
    fs::remove_all(pictures);
    return result;
}
