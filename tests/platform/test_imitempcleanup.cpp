// Temporary files and folders registered for removal are removed when
// SIGTERM, SIGINT or SIGHUP ends a real process, which still ends by that
// signal; a path is registered from before it exists, and a name the
// creation did not take is never removed.

#include "platform/cleanup/imitempcleanup.h"
#include "tests/support/tempfolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <thread>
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

namespace {

//! Runs body in a child process and returns its wait status.
int RunInChild(const std::function<void()>& body)
{
    const pid_t child = ::fork();
    if (child == 0) {
        body();
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return status;
}

bool EndedBy(int status, int signal) { return WIFSIGNALED(status) && WTERMSIG(status) == signal; }

} // namespace

TEST(ATempFileMadeRegistered, isRemovedByASignalThatComesTheInstantAfterItWasMade)
{
    testsupport::TempFolder folder;
    const std::string path = (folder.Path() / "IMIcccccc").string();
    const int status = RunInChild([&] {
        CreateRegisteredTemp(path, [&] {
            std::ofstream(path) << "made";
            ::raise(SIGTERM); // held until the creation is over
            return 0;
        });
        ::pause();
    });
    EXPECT_TRUE(EndedBy(status, SIGTERM));
    EXPECT_FALSE(fs::exists(path));
}

TEST(ATempFileMadeRegistered, neverRemovesAFileOfTheSameNameItDidNotMake)
{
    testsupport::TempFolder folder;
    const std::string path = (folder.Path() / "IMIdddddd").string();
    std::ofstream(path) << "someone else's";
    const int status = RunInChild([&] {
        const int result = CreateRegisteredTemp(path, [&] {
            ::raise(SIGTERM);
            errno = EEXIST; // O_EXCL found the name taken
            return -1;
        });
        (void)result;
        ::pause();
    });
    EXPECT_TRUE(EndedBy(status, SIGTERM));
    EXPECT_TRUE(fs::exists(path)) << "the other file stays";
}

TEST(ATempFolderMadeRegistered, isRemovedWithTheFilesNamedInIt)
{
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        testsupport::TempFolder folder;
        const fs::path scratch = folder.Path() / "IMIeeeeee";
        const int status = RunInChild([&] {
            CImiTempFileGuard folderGuard;
            folderGuard.Create(scratch.string(), [&] { return ::mkdir(scratch.c_str(), 0700); }, ImiTempKind::Folder);
            CImiTempFileGuard fileGuard((scratch / "Tagsmith.xls").string());
            std::ofstream(scratch / "Tagsmith.xls") << "workbook";
            ::raise(signal);
            ::pause();
        });
        EXPECT_TRUE(EndedBy(status, signal));
        EXPECT_TRUE(fs::is_empty(folder.Path())) << "neither the folder nor its file is left";
    }
}

TEST(ATempFileMadeRegistered, waitsOnAnotherThreadForACreationUnderWay)
{
    // The signal is handled on the main thread while a second thread is in
    // the middle of making its file (signals blocked there): the handler
    // waits for the creation and removes the file it made.
    testsupport::TempFolder folder;
    const std::string path = (folder.Path() / "IMIffffff").string();
    const int status = RunInChild([&] {
        std::atomic<bool> inside{false};
        std::thread maker([&] {
            CreateRegisteredTemp(path, [&] {
                inside = true;
                ::usleep(100000);
                std::ofstream(path) << "made late";
                return 0;
            });
            ::pause();
        });
        while (!inside)
            ::usleep(1000);
        ::kill(::getpid(), SIGTERM);
        ::pause();
    });
    EXPECT_TRUE(EndedBy(status, SIGTERM));
    EXPECT_FALSE(fs::exists(path));
}
