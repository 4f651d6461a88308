// Entry point of the Tagsmith program.

#include "desktop/crashhandler.h"
#include "desktop/run.h"

#include <string>
#include <vector>

#include <malloc.h>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizers report faults themselves, with more than our report says,
// and their shadow memory would make a core dump of terabytes.
constexpr bool useCrashHandler = false;
#else
constexpr bool useCrashHandler = true;
#endif

namespace {

// A batch run allocates and frees the same few hundred kilobytes per image
// (the engine's buffers, the rewritten file): left to its defaults the
// allocator gives them back to the system after every image (brk and munmap,
// with their page faults again for the next). Kept up to this size, they are
// reused.
constexpr int RetainedHeap = 32 * 1024 * 1024;

void KeepFreedMemoryForReuse()
{
    mallopt(M_TRIM_THRESHOLD, RetainedHeap);
    mallopt(M_MMAP_THRESHOLD, RetainedHeap);
}

} // namespace

int main(int argc, char** argv)
{
    KeepFreedMemoryForReuse();
    if (useCrashHandler)
        InstallCrashHandler();
    // Batch mode creates no application object and needs no display.
    const int status = Run(std::vector<std::string>(argv + 1, argv + argc));
    if (useCrashHandler)
        RemoveCrashHandler();
    return status;
}
