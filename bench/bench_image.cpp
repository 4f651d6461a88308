// Opening and reading images, and the whole rewrite (read, save into a
// temporary file, flush, check, atomic replace), on a corpus made at start-up
// in a temporary folder:
//   - 1,000 small tagged JPEGs (copies of the test fixture);
//   - a few large TIFF files (about 24 MB each, made with ImageMagick).
//
//   build/default/bench/bench_image --benchmark_repetitions=3
//
// Reading the metadata of a large file should cost what the engine touches
// (the mapping is read lazily), not the file's size.

#include "metadata/files/imiimage.h"
#include "metadata/files/imireplace.h"
#include "metadata/registry/imiserver.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace ZAVEzi;
namespace fs = std::filesystem;

namespace {

// Built once, through corpus(), and shared by all four benchmarks. corpus() is called before each
// timed loop, so making and copying the files is never part of a measurement.
struct Corpus {
    fs::path folder;
    std::vector<std::string> smallJpegs;
    std::vector<std::string> largeTiffs;

    Corpus()
    {
        // The process id in the folder name keeps concurrent runs apart. create_directories does
        // nothing when the folder already exists.
        folder = fs::temp_directory_path() / ("tagsmith-bench-" + std::to_string(::getpid()));
        fs::create_directories(folder);
        const fs::path fixture = fs::path(TAGSMITH_FIXTURES) / "exif.jpg";
        for (int i = 0; i < 1000; ++i) {
            const fs::path copy = folder / ("small" + std::to_string(i) + ".jpg");
            fs::copy_file(fixture, copy, fs::copy_options::overwrite_existing);
            smallJpegs.push_back(copy);
        }
        const fs::path large = folder / "large0.tif";
        // Only large0.tif is produced by the external tools. Both file paths are wrapped in single
        // quotes for the shell.
        const std::string command = "convert -size 2900x2900 plasma:fractal -seed 1 -depth 8 -compress none '"
            + large.string() + "' && exiv2 -M'set Exif.Image.Artist Bench' '" + large.string() + "'";
        // A non-zero status from either tool leaves largeTiffs empty, and both TIFF benchmarks
        // then skip themselves.
        if (std::system(command.c_str()) == 0) {
            for (int i = 0; i < 4; ++i) {
                const fs::path copy = folder / ("large" + std::to_string(i) + ".tif");
                // Index 0 is the generated file itself, so it is listed without being copied onto
                // itself. The other three are byte copies of it.
                if (i > 0)
                    fs::copy_file(large, copy, fs::copy_options::overwrite_existing);
                largeTiffs.push_back(copy);
            }
        }
    }
    // Runs at program exit, because the instance is a function-local static. It deletes every file
    // made above.
    ~Corpus() { fs::remove_all(folder); }
};

Corpus& corpus()
{
    static Corpus instance;
    return instance;
}

// Any failure to open or read aborts the whole program, so a failing file can never be timed as a
// fast path. DoNotOptimize keeps the result alive.
void openAndRead(const std::string& path)
{
    CImiAutoRef<CImiImage> image = CImiServer::OpenImage(path);
    if (!image || ImiFailed(image->ReadMetadata()))
        std::abort();
    benchmark::DoNotOptimize(image->GetMetadata());
}

// Each call reopens the file, sets one tag to a fixed text and replaces the file on disk. Every
// iteration writes the same text again.
void rewrite(const std::string& path)
{
    CImiAutoRef<CImiImage> image = CImiServer::OpenImage(path);
    if (!image || ImiFailed(image->ReadMetadata()))
        std::abort();
    CImiAutoRef<CImiMetadata> block = image->GetMetadata();
    block->SetValueFromText(MakeTagId(TagGroupExif, 1, 0x013B), "Benchmark Artist");
    if (ImiFailed(ReplaceImage(ReplaceRequestForImage(image, false)).result))
        std::abort();
}

void BM_OpenRead1000SmallJpegs(benchmark::State& state)
{
    // The server lives for the whole benchmark, not only for the timed loop.
    CImiServer server;
    Corpus& files = corpus();
    for (auto _ : state) {
        for (const std::string& path : files.smallJpegs)
            openAndRead(path);
    }
    // One item is one file, so each iteration counts 1,000 items and the reported rate is files
    // per second.
    state.SetItemsProcessed(state.iterations() * files.smallJpegs.size());
}
BENCHMARK(BM_OpenRead1000SmallJpegs)->Unit(benchmark::kMillisecond);

void BM_OpenReadLargeTiffs(benchmark::State& state)
{
    CImiServer server;
    Corpus& files = corpus();
    if (files.largeTiffs.empty()) {
        state.SkipWithError("ImageMagick could not make the TIFF files");
        return;
    }
    for (auto _ : state) {
        for (const std::string& path : files.largeTiffs)
            openAndRead(path);
    }
    state.SetItemsProcessed(state.iterations() * files.largeTiffs.size());
    // The size of the first TIFF is used for all four files, which holds because the others are
    // copies of it.
    state.SetBytesProcessed(state.iterations() * files.largeTiffs.size() * fs::file_size(files.largeTiffs[0]));
}
BENCHMARK(BM_OpenReadLargeTiffs)->Unit(benchmark::kMillisecond);

void BM_RewriteSmallJpegs(benchmark::State& state)
{
    CImiServer server;
    Corpus& files = corpus();
    for (auto _ : state) {
        // Only the first 100 of the 1,000 JPEGs are rewritten in each iteration, which is why the
        // item count is a fixed 100.
        for (std::size_t i = 0; i < 100; ++i)
            rewrite(files.smallJpegs[i]);
    }
    state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_RewriteSmallJpegs)->Unit(benchmark::kMillisecond);

void BM_RewriteLargeTiffs(benchmark::State& state)
{
    CImiServer server;
    Corpus& files = corpus();
    if (files.largeTiffs.empty()) {
        state.SkipWithError("ImageMagick could not make the TIFF files");
        return;
    }
    for (auto _ : state) {
        for (const std::string& path : files.largeTiffs)
            rewrite(path);
    }
    state.SetItemsProcessed(state.iterations() * files.largeTiffs.size());
}
BENCHMARK(BM_RewriteLargeTiffs)->Unit(benchmark::kMillisecond);

} // namespace
