// Temporary files registered for removal are removed when SIGTERM, SIGINT or
// SIGHUP ends a real process, which still ends by that signal.

#include "platform/cleanup/imitempcleanup.h"
#include "tests/support/tempfolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>

#include <sys/wait.h>
#include <unistd.h>

using namespace ZAVEzi;

namespace {

namespace fs = std::filesystem;

//! Forks a child that creates and registers two files (and a third it
//! releases), reports through a pipe, and waits for a signal. Returns the
//! child's wait status.
int RunChildUntilSignal(const fs::path& folder, int signal)
{
    int ready[2];
    if (::pipe(ready) != 0)
        return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ready[0]);
        std::ofstream(folder / "IMIaaaaaa") << "temp";
        std::ofstream(folder / "IMIbbbbbb") << "temp";
        std::ofstream(folder / "kept.jpg.xml") << "renamed already";
        CImiTempFileGuard first((folder / "IMIaaaaaa").string());
        CImiTempFileGuard second((folder / "IMIbbbbbb").string());
        CImiTempFileGuard renamed((folder / "kept.jpg.xml").string());
        renamed.Release();
        const char byte = 1;
        (void)!::write(ready[1], &byte, 1);
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char byte = 0;
    (void)!::read(ready[0], &byte, 1);
    ::close(ready[0]);
    ::kill(child, signal);
    int status = 0;
    ::waitpid(child, &status, 0);
    return status;
}

TEST(ATempFileGuard, removesItsFileWhenATerminatingSignalEndsTheProcess)
{
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        testsupport::TempFolder folder;
        const int status = RunChildUntilSignal(folder.Path(), signal);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "the process still ends by the signal";
        EXPECT_TRUE(testsupport::NamesStartingWith(folder.Path(), "IMI").empty());
        EXPECT_TRUE(fs::exists(folder.Path() / "kept.jpg.xml")) << "a released path is left alone";
    }
}

TEST(ATempFileGuard, forgetsItsPathWhenDestroyedOrMoved)
{
    const int before = CountRegisteredTempFiles();
    {
        CImiTempFileGuard guard("/nonexistent/IMIxxxxxx");
        EXPECT_TRUE(guard.IsRegistered());
        CImiTempFileGuard moved(std::move(guard));
        EXPECT_FALSE(guard.IsRegistered());
        EXPECT_EQ(CountRegisteredTempFiles(), before + 1);
    }
    EXPECT_EQ(CountRegisteredTempFiles(), before);
}

} // namespace
