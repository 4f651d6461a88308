// A module with a small block of thread storage of its own: the dynamic
// loader gives each thread its block from malloc on the thread's first use.
#include <cstddef>

namespace {
thread_local char threadBlock[40];
}

extern "C" char* touchThreadBlock()
{
    threadBlock[0] = 1;
    return threadBlock;
}

extern "C" std::size_t threadBlockSize()
{
    return sizeof threadBlock;
}
