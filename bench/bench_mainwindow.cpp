// Opens the main window (offscreen) on a folder of 10,000 copies of a JPEG
// with EXIF data, the folder stored as the last session's, the five default
// columns, and prints the time from the window's construction to the first
// screenful of rows and to the complete list.
//
//   build/default/bench/bench_mainwindow [number of files] [runs] [picture]

#include <QApplication>
#include <QElapsedTimer>
#include <QTreeView>

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "desktop/filelistview.h"
#include "desktop/mainframe.h"
#include "editing/settingsrecords.h"
#include "platform/registry/imiregistrykey.h"
#include "desktop/settingspersistence.h"

using namespace ZAVEzi;

namespace {

int Number(const char* text, int fallback)
{
    int value = fallback;
    if (text)
        std::from_chars(text, text + std::char_traits<char>::length(text), value);
    return value;
}

std::filesystem::path MakeTempFolder(const char* name)
{
    std::string pattern = (std::filesystem::temp_directory_path() / name).string() + "-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        return {};
    return pattern;
}

struct Times {
    double firstRows = -1;
    double allRows = -1;
    double opening = 0; //!< of which opening and reading the images
    int rows = 0;
};

// One window from construction until the list is complete.
Times OpenOnce(int firstRowCount)
{
    Times times;
    QElapsedTimer clock;
    clock.start();
    CMainFrame frame;
    frame.resize(1280, 800);
    CFileListModel* model = frame.FileListView()->GetModel();
    frame.FileListView()->SetImageOpener([&](const std::string& path) {
        QElapsedTimer opening;
        opening.start();
        CImiAutoRef<CImiImage> image = frame.OpenImage(path);
        times.opening += opening.nsecsElapsed() / 1e6;
        return image;
    });
    QObject::connect(model, &QAbstractItemModel::rowsInserted, &frame, [&] {
        if (times.firstRows < 0 && model->rowCount() >= firstRowCount) {
            // The rows are on screen once the list has painted them.
            frame.FileListView()->GetListCtrl()->viewport()->repaint();
            times.firstRows = clock.nsecsElapsed() / 1e6;
        }
    });
    frame.show();
    // The read starts once the window has been shown and ends with its last row.
    while (model->rowCount() == 0 || frame.IsReadingFolder())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QCoreApplication::processEvents();
    times.allRows = clock.nsecsElapsed() / 1e6;
    times.rows = model->rowCount();
    return times;
}

} // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const int count = Number(argc > 1 ? argv[1] : nullptr, 10000);
    const int runs = Number(argc > 2 ? argv[2] : nullptr, 3);
    const std::string picture = argc > 3 ? argv[3] : std::string(TAGSMITH_FIXTURES) + "/exif.jpg";

    // A settings store of its own, with the folder as the last session's.
    const std::filesystem::path config = MakeTempFolder("tagsmith-bench-config");
    const std::filesystem::path folder = MakeTempFolder("tagsmith-bench-window");
    if (config.empty() || folder.empty())
        return 1;
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    for (int i = 0; i < count; ++i)
        std::filesystem::copy_file(picture, folder / ("img" + std::to_string(i) + ".jpg"));
    {
        auto key = CImiRegistryKey::Create(ImiRegistryRoot::CurrentUser, TagsmithKeyPath);
        if (!key || !key->SetDword("ver", SettingsLayoutVersion) || !key->SetString("cwd", folder.string()))
            return 1;
    }

    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    // A first screenful: what a 800-pixel high list shows.
    const int firstRowCount = 30;
    std::vector<double> first, whole;
    for (int run = 0; run < runs; ++run) {
        const Times times = OpenOnce(firstRowCount);
        first.push_back(times.firstRows);
        whole.push_back(times.allRows);
        std::printf("run %d: %d rows of %d files, first %d rows %.1f ms, all rows %.1f ms (opening the images %.1f ms)\n",
            run + 1, times.rows, count, firstRowCount, times.firstRows, times.allRows, times.opening);
        std::fflush(stdout);
    }
    std::sort(first.begin(), first.end());
    std::sort(whole.begin(), whole.end());
    std::printf("median: first %d rows %.1f ms, all rows %.1f ms\n", firstRowCount, first[first.size() / 2],
        whole[whole.size() / 2]);
    std::filesystem::remove_all(folder);
    std::filesystem::remove_all(config);
    return 0;
}
