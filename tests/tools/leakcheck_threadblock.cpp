// The leak checker reads a thread's blocks of module storage at the exit.
// Its guess at the loader's header puts a block that starts 16 bytes into a
// page at a bogus address and its tracer crashes there, however sound the
// program ("Tracer caught signal 11", the exit failed). The asan test preset
// turns that guess off (intercept_tls_get_addr=0); the blocks stay covered,
// since the checker counts everything the loader allocates as reachable.
//
// This program lays the next chunk of the block's size at such a place, has
// the loader allocate the block there, and exits: it passes when the leak
// checker then finishes. Argument: the path of threadblockmodule.
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr std::uintptr_t pageSize = 4096;
constexpr std::uintptr_t bogusHeaderOffset = 16;

std::uintptr_t pageOffset(const void* address)
{
    return reinterpret_cast<std::uintptr_t>(address) % pageSize;
}

// Allocates chunks of `size` until the allocator's next one would start
// `bogusHeaderOffset` bytes into a page; false when none does.
bool layNextChunkAtTheBogusOffset(std::size_t size, std::vector<void*>& steps)
{
    void* previous = std::malloc(size);
    steps.push_back(previous);
    while (steps.size() < steps.capacity()) {
        void* chunk = std::malloc(size);
        steps.push_back(chunk);
        const auto stride = reinterpret_cast<std::uintptr_t>(chunk) - reinterpret_cast<std::uintptr_t>(previous);
        if ((reinterpret_cast<std::uintptr_t>(chunk) + stride) % pageSize == bogusHeaderOffset)
            return true;
        previous = chunk;
    }
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s MODULE\n", argv[0]);
        return 2;
    }
    void* module = dlopen(argv[1], RTLD_NOW);
    if (!module) {
        std::fprintf(stderr, "cannot load the module: %s\n", dlerror());
        return 2;
    }
    const auto touchThreadBlock = reinterpret_cast<char* (*)()>(dlsym(module, "touchThreadBlock"));
    const auto threadBlockSize = reinterpret_cast<std::size_t (*)()>(dlsym(module, "threadBlockSize"));
    if (!touchThreadBlock || !threadBlockSize) {
        std::fprintf(stderr, "the module lacks its functions\n");
        return 2;
    }

    std::vector<void*> steps;
    steps.reserve(4 * pageSize);
    if (!layNextChunkAtTheBogusOffset(threadBlockSize(), steps)) {
        std::fprintf(stderr, "no chunk of %zu bytes came near a page start\n", threadBlockSize());
        return 2;
    }
    const char* block = touchThreadBlock();
    for (void* step : steps)
        std::free(step);
    if (pageOffset(block) != bogusHeaderOffset) {
        std::fprintf(stderr, "the thread block starts %ju bytes into its page, not %ju: nothing was checked\n",
                     static_cast<std::uintmax_t>(pageOffset(block)), static_cast<std::uintmax_t>(bogusHeaderOffset));
        return 2;
    }
    std::printf("the thread block starts %ju bytes into its page\n", static_cast<std::uintmax_t>(pageOffset(block)));
    return 0;
}
