// Reads a folder of 10,000 image files through the folder reader, as the
// file list does, and prints the time to the first 100 rows and to the end.
//
//   build/default/bench/bench_folderreader [number of files] [runs]

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "desktop/backgroundfolderreader.h"
#include "desktop/messagedispatcher.h"

using namespace ZAVEzi;

namespace {

//! Notes the time of the 100th file and of the end of the read.
class Timing : public CMessageDispatcher {
public:
    QElapsedTimer clock;
    qint64 first100 = -1;
    qint64 end = -1;
    int files = 0;

protected:
    std::int64_t HandleMessage(const DesktopMessage& message) override
    {
        if (message.id == WM_FOLDER_READ_FILE) {
            // What the file list keeps of each row.
            kept_.push_back(*message.item);
            if (++files == 100)
                first100 = clock.nsecsElapsed();
        } else if (message.id == WM_FOLDER_READ_END) {
            end = clock.nsecsElapsed();
        }
        return 0;
    }

private:
    std::vector<CItemIDList> kept_;
};

int Number(const char* text, int fallback)
{
    int value = fallback;
    if (text)
        std::from_chars(text, text + std::char_traits<char>::length(text), value);
    return value;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int count = Number(argc > 1 ? argv[1] : nullptr, 10000);
    const int runs = Number(argc > 2 ? argv[2] : nullptr, 5);

    std::string pattern = (std::filesystem::temp_directory_path() / "tagsmith-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        return 1;
    const std::filesystem::path folder = pattern;
    const char* endings[] = {".jpg", ".tif", ".png", ".txt"};
    for (int i = 0; i < count; ++i)
        std::ofstream(folder / ("img" + std::to_string(i) + endings[i % 4])) << 'x';

    FolderTreeItem record;
    record.folder = CImiShellFolder::Desktop();
    if (ParsePathToItemIDList(folder.string(), record.relative) != S_IMI_OK)
        return 1;
    std::vector<double> first, whole;
    for (int run = 0; run < runs; ++run) {
        Timing timing;
        CBackgroundFolderReader reader;
        timing.clock.start();
        reader.Start(&timing, record);
        while (reader.IsRunning())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::processEvents();
        first.push_back(timing.first100 / 1e6);
        whole.push_back(timing.end / 1e6);
        std::printf("run %d: %d rows of %d files, first 100 rows %.2f ms, all %.1f ms\n", run + 1, timing.files,
            count, first.back(), whole.back());
    }
    std::sort(first.begin(), first.end());
    std::sort(whole.begin(), whole.end());
    std::printf("median: first 100 rows %.2f ms, all rows %.1f ms\n", first[first.size() / 2], whole[whole.size() / 2]);
    std::filesystem::remove_all(folder);
    return 0;
}
