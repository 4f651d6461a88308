// The tag registry: building it whole (a script builds one per line) and the
// lookups every metadata item goes through.
//
//   build/default/bench/bench_registry --benchmark_repetitions=5

#include "metadata/registry/imiserver.h"
#include "metadata/values/imivarinteger.h"
#include "metadata/values/imivarrational.h"

#include <benchmark/benchmark.h>

using namespace ZAVEzi;

namespace {

// Each iteration constructs and destroys a whole server, so the time covers building the registry
// and tearing it down. Reading the root keeps the construction from being optimized away.
void BM_BuildRegistry(benchmark::State& state)
{
    for (auto _ : state) {
        CImiServer server;
        benchmark::DoNotOptimize(server.GetRegistry().GetRoot());
    }
}
BENCHMARK(BM_BuildRegistry)->Unit(benchmark::kMicrosecond);

void BM_FindTagIdByPath(benchmark::State& state)
{
    // The server is built once, outside the loop, so only the path lookup is timed.
    CImiServer server;
    const CTagsRegistryServer& registry = server.GetRegistry();
    for (auto _ : state)
        benchmark::DoNotOptimize(registry.FindTagId("/Exif/Photo/ExposureTime"));
}
BENCHMARK(BM_FindTagIdByPath);

// A path below a maker-note node, measured beside the plain path of BM_FindTagIdByPath.
void BM_FindNodeByPathMakerNote(benchmark::State& state)
{
    CImiServer server;
    const CTagsRegistryServer& registry = server.GetRegistry();
    for (auto _ : state)
        benchmark::DoNotOptimize(registry.FindNodeByPath("/Exif/PentaxMN/ModelID"));
}
BENCHMARK(BM_FindNodeByPathMakerNote);

void BM_FindNodeById(benchmark::State& state)
{
    CImiServer server;
    // The five ids are used in turn, with i wrapping at the array's size. This keeps successive
    // iterations from looking up the same node.
    const TagId ids[] = { 0x0201010f, 0x0202829a, 0x03020019, 0x02300005, 0x01010001 };
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(CImiServer::FindNode(ids[i]));
        i = (i + 1) % std::size(ids);
    }
}
BENCHMARK(BM_FindNodeById);

void BM_EnumLabel(benchmark::State& state)
{
    CImiServer server;
    // The value object is made once, outside the loop, so only the formatting is timed.
    const CImiVarRef flash = new CImiVarShort(1, 0x19);
    for (auto _ : state)
        benchmark::DoNotOptimize(CImiServer::FormatTagValue(0x02029209, flash));
}
BENCHMARK(BM_EnumLabel);

void BM_FormatExposureTime(benchmark::State& state)
{
    CImiServer server;
    // The rational 1/125 is formatted on every iteration.
    const CImiVarRef exposure = new CImiVarRational(1, CImiURational { 1, 125 });
    for (auto _ : state)
        benchmark::DoNotOptimize(CImiServer::FormatTagValue(0x0202829a, exposure));
}
BENCHMARK(BM_FormatExposureTime);

void BM_GetTagPath(benchmark::State& state)
{
    CImiServer server;
    // The node is found once, before the loop, so only building its path text is timed.
    const CTagsRegNode* node = CImiServer::FindNode(0x0202829a);
    for (auto _ : state)
        benchmark::DoNotOptimize(CTagsRegistryServer::GetTagPath(node));
}
BENCHMARK(BM_GetTagPath);

} // namespace
