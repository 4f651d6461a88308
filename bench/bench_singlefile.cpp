// The window's one-workbook export (CSingleFileTransfer::ExportSingleExcel)
// over N copies of a picture, in the rows layout (one row per tag, an empty
// row after each image) or the columns layout (one row per image, one column
// per tag of the picture, at most 255). Prints the rows written, the time of
// the export and the process's peak resident memory. Run each case in a
// process of its own (bench/spreadsheet.sh does), so that the peak is that
// case's.
//
//   build/default/bench/bench_singlefile rows|columns [images] [picture]
//
// The spreadsheet driver of the build is registered for the run in a private
// odbcinst.ini (this program does not lie beside it, as the window does).

#include "desktop/singlefiletransfer.h"
#include "editing/settingsrecords.h"
#include "metadata/files/imiformfile.h"
#include "metadata/files/imiimage.h"
#include "metadata/registry/imiserver.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <sys/resource.h>

using namespace ZAVEzi;
namespace fs = std::filesystem;

namespace {

struct QuietSink : CSingleFileTransferSink {
    void BatchBegin(int, int) override {}
    void BatchEnd(ImiResult, int, const std::vector<std::string>&) override {}
    void SetStatus(const std::string&) override {}
    void AppendLog(const std::string&) override {}
    void StepProgress() override {}
    void RowReplaced(int, const CImiMetadata&) override {}
};

fs::path MakeTempFolder()
{
    std::string pattern = (fs::temp_directory_path() / "tagsmith-singlefile-XXXXXX").string();
    return ::mkdtemp(pattern.data()) ? fs::path(pattern) : fs::path();
}

//! The tags of the picture, in its order: the columns of the columns layout.
ExportTemplate TemplateOf(const std::string& picture)
{
    ExportTemplate result;
    result.useTemplate = 1;
    CImiAutoRef<CImiImage> image = CImiServer::OpenImage(picture);
    if (!image || ImiFailed(image->ReadMetadata()) || !image->GetMetadata())
        return result;
    std::set<TagId> seen;
    for (const CImiMetadataItem& item : image->GetMetadata()->Items())
        if (result.tagIds.size() < 255 && seen.insert(item.GetTagId()).second)
            result.tagIds.push_back(item.GetTagId());
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    const bool columns = argc > 1 && std::strcmp(argv[1], "columns") == 0;
    int images = 1000;
    if (argc > 2)
        std::from_chars(argv[2], argv[2] + std::strlen(argv[2]), images);
    const std::string picture = argc > 3 ? argv[3] : TAGSMITH_FIXTURES "/olympus.jpg";

    const fs::path folder = MakeTempFolder();
    if (folder.empty())
        return 1;
    std::ofstream(folder / "odbcinst.ini") << "[Microsoft Excel Driver (*.xls)]\nDriver=" TAGSMITH_BUILD_DIR
                                              "/desktop/libtagsmithxls.so\n";
    ::setenv("ODBCSYSINI", folder.c_str(), 1);

    CImiServer server;
    std::vector<std::string> paths;
    std::vector<int> rows;
    for (int i = 0; i < images; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "img%05d.jpg", i);
        paths.push_back((folder / name).string());
        fs::copy_file(picture, paths.back());
        rows.push_back(i);
    }

    QuietSink sink;
    CSingleFileTransfer transfer(sink, paths, rows);
    Settings settings;
    settings.ExcelColumnsLayout = columns ? 1 : 0;
    transfer.SetSettings(settings);
    if (columns)
        transfer.SetExportTemplate(TemplateOf(picture));

    const std::string workbook = (folder / "all.xls").string();
    const auto start = std::chrono::steady_clock::now();
    const ImiResult result = transfer.ExportSingleExcel(workbook);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);

    CImiSheet sheet;
    const bool read = ImiSucceeded(ReadWorkbookSheet(workbook, sheet));
    std::printf("%-7s %5d images: %s, %6zu rows, %8.2f s, %5.1f MB workbook, peak %6.1f MB\n",
        columns ? "columns" : "rows", images, ImiSucceeded(result) && read ? "ok" : "FAILED", sheet.rows.size(),
        seconds, read ? double(fs::file_size(workbook)) / 1e6 : 0.0, double(usage.ru_maxrss) / 1024.0);
    fs::remove_all(folder);
    return ImiSucceeded(result) ? 0 : 1;
}
