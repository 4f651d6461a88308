// Entry point of the Tagsmith program.

#include "desktop/crashhandler.h"
#include "desktop/run.h"

#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizers report faults themselves, with more than our report says,
// and their shadow memory would make a core dump of terabytes.
constexpr bool useCrashHandler = false;
#else
constexpr bool useCrashHandler = true;
#endif

int main(int argc, char** argv)
{
    if (useCrashHandler)
        InstallCrashHandler();
    // Batch mode creates no application object and needs no display.
    const int status = Run(std::vector<std::string>(argv + 1, argv + argc));
    if (useCrashHandler)
        RemoveCrashHandler();
    return status;
}
