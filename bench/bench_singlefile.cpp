// The window's single-file transfers (CSingleFileTransfer), each run in a
// process of its own (bench/spreadsheet.sh and bench/singlefile_library.sh
// do), so that the peak resident memory printed is that run's.
//
//   build/default/bench/bench_singlefile rows|columns [images] [picture]
//
// The one-workbook export (ExportSingleExcel) over N copies of a picture, in
// the rows layout (one row per tag, an empty row after each image) or the
// columns layout (one row per image, one column per tag of the picture, at
// most 255). Prints the rows written, the time of the export and the peak.
// The spreadsheet driver of the build is registered for the run in a private
// odbcinst.ini (this program does not lie beside it, as the window does).
//
//   build/default/bench/bench_singlefile export-xml|export-csv|import-xml|import-csv FOLDER FILE
//
// The XML or CSV single-file export of every JPEG of FOLDER (all listed and
// selected, in name order) into FILE, or the import of FILE over them, a step
// at a time as the window's worker runs it. Prints the images, the records
// written or taken back (an import of the images' own file takes every record
// back without writing an image again), the failures, the time of the run,
// the size of FILE and the peak.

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
#include <map>
#include <set>
#include <string>
#include <vector>

#include <sys/resource.h>

using namespace ZAVEzi;
namespace fs = std::filesystem;

namespace {

//! Counts what a run tells; keeps nothing that grows with it.
struct QuietSink : CSingleFileTransferSink {
    void BatchBegin(int, int) override {}
    void BatchEnd(ImiResult, int, const CImiCappedTextList& lines) override
    {
        notAvailable = lines.Named().size() + lines.More();
    }
    void SetStatus(const std::string&) override {}
    void AppendLog(const std::string& text) override
    {
        for (std::size_t at = text.find(" ... OK."); at != std::string::npos; at = text.find(" ... OK.", at + 1))
            ++exported;
        for (std::size_t at = text.find("Import completed successfully!"); at != std::string::npos;
             at = text.find("Import completed successfully!", at + 1))
            ++imported;
    }
    void StepProgress() override {}
    void FileUnreadable() override { ++failures; }
    void ImportFileRefused(const std::string& reason) override { refusal = reason; }
    void RecordUnusable() override { ++failures; }
    void RecordFailed() override { ++failures; }
    void RowReplaced(int, const CImiMetadata&) override { ++replaced; }

    std::size_t exported = 0;
    std::size_t imported = 0;
    std::size_t failures = 0;
    std::size_t replaced = 0;
    std::size_t notAvailable = 0;
    std::string refusal;
};

//! The processor time the process has used so far (user and system), in seconds.
double CpuSeconds()
{
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& time) { return double(time.tv_sec) + double(time.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double PeakMegabytes()
{
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

//! The XML or CSV transfer of a folder's JPEGs, a step at a time.
int RunFolderTransfer(const std::string& mode, const fs::path& folder, const std::string& file)
{
    const std::map<std::string, SingleFileJob> jobs = {{"export-xml", SingleFileJob::ExportXml},
        {"export-csv", SingleFileJob::ExportCsv}, {"import-xml", SingleFileJob::ImportXml},
        {"import-csv", SingleFileJob::ImportCsv}};
    const auto job = jobs.find(mode);
    if (job == jobs.end())
        return 2;
    std::vector<std::string> paths;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".jpg")
            paths.push_back(entry.path().string());
    std::sort(paths.begin(), paths.end());
    std::vector<int> rows(paths.size());
    for (std::size_t i = 0; i < rows.size(); ++i)
        rows[i] = int(i);

    CImiServer server;
    QuietSink sink;
    CSingleFileTransfer transfer(sink, paths, rows);
    Settings settings;
    settings.MoveToRecycleBin = 0;
    transfer.SetSettings(settings);
    const double cpuStart = CpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    const int steps = transfer.Begin(job->second, file);
    ImiResult walk = S_IMI_OK;
    for (int step = 0; step < steps && ImiSucceeded(walk); ++step)
        walk = transfer.Step(step);
    const ImiResult result = transfer.End(walk);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = CpuSeconds() - cpuStart;
    const bool isExport = mode.starts_with("export");
    const std::size_t records = isExport ? sink.exported : sink.imported;
    std::error_code error;
    const auto size = fs::file_size(file, error);
    std::printf("%-10s %6zu images: %s, %6zu records, %zu failed, %zu rewritten, %zu not set, %8.3f s, %8.3f s processor, %7.1f MB file, "
                "peak %6.1f MB%s%s\n",
        mode.c_str(), paths.size(), ImiSucceeded(result) ? "ok" : "FAILED", records, sink.failures, sink.replaced,
        sink.notAvailable, seconds, cpu, error ? 0.0 : double(size) / 1e6, PeakMegabytes(),
        sink.refusal.empty() ? "" : ": ", sink.refusal.c_str());
    return ImiSucceeded(result) && records == paths.size() && sink.failures == 0 ? 0 : 1;
}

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
    if (argc > 1 && (std::strncmp(argv[1], "export-", 7) == 0 || std::strncmp(argv[1], "import-", 7) == 0))
        return argc == 4 ? RunFolderTransfer(argv[1], argv[2], argv[3]) : 2;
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
    const double peak = PeakMegabytes();

    CImiSheet sheet;
    const bool read = ImiSucceeded(ReadWorkbookSheet(workbook, sheet));
    std::printf("%-7s %5d images: %s, %6zu rows, %8.2f s, %5.1f MB workbook, peak %6.1f MB\n",
        columns ? "columns" : "rows", images, ImiSucceeded(result) && read ? "ok" : "FAILED", sheet.rows.size(),
        seconds, read ? double(fs::file_size(workbook)) / 1e6 : 0.0, peak);
    fs::remove_all(folder);
    return ImiSucceeded(result) ? 0 : 1;
}
