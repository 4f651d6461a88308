// Temporary files and folders registered for removal are removed when
// SIGTERM, SIGINT or SIGHUP ends a real process, which still ends by that
// signal; a path is registered from before it exists, and a name the
// creation did not take is never removed.

#include "platform/cleanup/imitempcleanup.h"
#include "platform/fileops/imiatomicwrite.h"
#include "platform/fileops/imifileops.h"
#include "platform/trash/imitrash.h"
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

#include <iterator>

#include <sys/syscall.h>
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

namespace {

//! File operations that send the process SIGTERM once, at the first flush
//! or at the link that puts the previous version into the Trash.
class SignalAt : public CImiFileOps {
public:
    explicit SignalAt(bool atLink) : atLink_(atLink) {}
    int Fdatasync(int fd) override
    {
        if (!atLink_)
            signalOnce();
        return CImiFileOps::Fdatasync(fd);
    }
    int Link(const char* from, const char* to) override
    {
        if (atLink_)
            signalOnce();
        return CImiFileOps::Link(from, to);
    }

private:
    void signalOnce()
    {
        if (!sent_)
            ::kill(::getpid(), SIGTERM);
        sent_ = true;
    }
    bool atLink_;
    bool sent_ = false;
};

//! True once the thread is waiting in nanosleep (read from its /proc
//! entry): parked until a removal under way ends.
bool IsSleeping(pid_t thread)
{
    std::ifstream syscall("/proc/self/task/" + std::to_string(thread) + "/syscall");
    long number = -1;
    syscall >> number;
    return number == SYS_nanosleep || number == SYS_clock_nanosleep;
}

//! Starts body on a thread of its own and waits until it returned or
//! waits in nanosleep.
void RunUntilDoneOrParked(const std::function<void()>& body)
{
    std::atomic<pid_t> tid{0};
    std::atomic<bool> done{false};
    std::thread([&tid, &done, body] {
        tid = static_cast<pid_t>(::syscall(SYS_gettid));
        body();
        done = true;
        for (;;)
            ::pause();
    }).detach();
    while (!done && (tid == 0 || !IsSleeping(tid)))
        ::usleep(1000);
}

//! In a child process: the main thread takes SIGTERM while another thread
//! is in the middle of making a registered file; once the handler is under
//! way (waiting for that creation), meanwhile runs on the making thread.
//! beforeMaking and whileMaking run on the main thread before the creation
//! and while it is under way. Returns the child's wait status.
int RunWhileTheCleanupWaits(const std::string& madePath, const std::function<void()>& beforeMaking,
    const std::function<void()>& whileMaking, const std::function<void()>& meanwhile)
{
    return RunInChild([&] {
        beforeMaking();
        std::atomic<bool> inside{false};
        std::thread maker([&] {
            CreateRegisteredTemp(madePath, [&] {
                inside = true;
                while (!IsTempCleanupUnderWay())
                    ::usleep(1000);
                meanwhile();
                std::ofstream(madePath) << "made";
                return 0;
            });
            for (;;)
                ::pause();
        });
        maker.detach();
        while (!inside)
            ::usleep(1000);
        whileMaking();
        ::kill(::getpid(), SIGTERM);
        for (;;)
            ::pause();
    });
}

std::string Contents(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

TEST(ATempFileMadeRegistered, waitsForAHandlerUnderWayAndIsNeverLeftBehind)
{
    // The new file would take a slot the handler has passed already: it is
    // made only if the process goes on.
    testsupport::TempFolder folder;
    const std::string made = (folder.Path() / "IMIgggggg").string();
    const std::string late = (folder.Path() / "IMIhhhhhh").string();
    CImiTempFileGuard early;
    const int status = RunWhileTheCleanupWaits(
        made,
        // A slot below the maker's, free again when the signal comes.
        [&] { early.Register((folder.Path() / "IMIiiiiii").string()); }, [&] { early.Release(); },
        [&] {
            RunUntilDoneOrParked([&] {
                CreateRegisteredTemp(late, [&] {
                    std::ofstream(late) << "made late";
                    return 0;
                });
            });
        });
    EXPECT_TRUE(EndedBy(status, SIGTERM));
    EXPECT_TRUE(testsupport::NamesStartingWith(folder.Path(), "IMI").empty());
}

TEST(ATrashEntry, heldWhileAHandlerIsUnderWayIsRemovedWhole)
{
    // The entry's file and record are held together or not at all: a
    // handler never finds one held and the other not, which would leave the
    // file in Trash/files without its record.
    testsupport::TempFolder folder;
    fs::create_directories(folder.Path() / "files");
    fs::create_directories(folder.Path() / "info");
    CImiTrashEntry entry{(folder.Path() / "files/photo.jpg").string(),
        (folder.Path() / "info/photo.jpg.trashinfo").string()};
    std::ofstream(entry.filePath) << "previous version";
    std::ofstream(entry.infoPath) << "[Trash Info]";
    const std::string made = (folder.Path() / "IMIjjjjjj").string();
    const int status = RunWhileTheCleanupWaits(
        made, [] {},
        [&] {
            // Registered after the maker's path: the handler reaches them later.
            entry.fileGuard.Register(entry.filePath);
            entry.recordGuard.Register(entry.infoPath);
        },
        [&] {
            RunUntilDoneOrParked([&] {
                const CImiCleanedSignalsBlocked blocked;
                entry.Hold();
                entry.Settle();
            });
        });
    EXPECT_TRUE(EndedBy(status, SIGTERM));
    EXPECT_EQ(fs::exists(entry.filePath), fs::exists(entry.infoPath)) << "an entry cut in two";
    EXPECT_FALSE(fs::exists(made));
}

TEST(AProgramHandlingTheSignalItself, finishesTheWriteInProgress)
{
    // The window closes on SIGTERM and lets the run in progress finish its
    // row: the handler below stands in for its handler (it only notes the
    // signal). The signal comes while the new file is flushed, or while the
    // previous version goes into the Trash (the entry's record made).
    for (const bool atLink : {false, true}) {
        SCOPED_TRACE(atLink ? "at the Trash link" : "at the flush");
        testsupport::TempFolder folder;
        const fs::path image = folder.Path() / "photo.jpg";
        std::ofstream(image) << "old";
        int notes[2];
        ASSERT_EQ(::pipe(notes), 0);
        const int status = RunInChild([&] {
            ::setenv("XDG_DATA_HOME", (folder.Path() / "data").c_str(), 1);
            static int noteEnd = -1;
            noteEnd = notes[1];
            struct sigaction action{};
            action.sa_handler = [](int) {
                const char byte = 1;
                (void)!::write(noteEnd, &byte, 1);
            };
            sigemptyset(&action.sa_mask);
            action.sa_flags = SA_RESTART;
            ::sigaction(SIGTERM, &action, nullptr);
            SignalAt ops(atLink);
            const CImiFileOpsOverride override(ops);
            CImiWritePolicy policy;
            policy.moveToTrash = true;
            const CImiWriteResult written = WriteFileAtomically(image.string(), "new", policy);
            if (!written)
                std::fprintf(stderr, "%s\n", DescribeWriteFailure(written).c_str());
            ::_exit(written ? 0 : 1);
        });
        ::close(notes[1]);
        char byte = 0;
        EXPECT_EQ(::read(notes[0], &byte, 1), 1) << "the program's handler took the signal";
        ::close(notes[0]);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the write failed";
        EXPECT_EQ(Contents(image), "new");
        EXPECT_TRUE(testsupport::NamesStartingWith(folder.Path(), "IMI").empty());
        EXPECT_EQ(Contents(folder.Path() / "data/Trash/files/photo.jpg"), "old");
        EXPECT_TRUE(fs::exists(folder.Path() / "data/Trash/info/photo.jpg.trashinfo"));
    }
}

namespace {

//! File operations that send the process SIGTERM right after a rename and
//! go on once a handler on another thread is under way; then runs then.
class SignalAfterRename : public CImiFileOps {
public:
    explicit SignalAfterRename(std::function<void()> then) : then_(std::move(then)) {}
    int Rename(const char* from, const char* to) override
    {
        const int renamed = CImiFileOps::Rename(from, to);
        ::kill(::getpid(), SIGTERM);
        while (!IsTempCleanupUnderWay())
            ::usleep(1000);
        then_();
        return renamed;
    }

private:
    std::function<void()> then_;
};

} // namespace

TEST(ASignalTakenOnAnotherThread, endsTheProcessByItWhenTheWriterWouldGoOnMeanwhile)
{
    // The handler runs on a thread of its own and is kept waiting by a path
    // a third thread holds until the writing thread has stopped: a write
    // put in place, or a return from main, would otherwise end the process
    // with a status of success and cut the removal short.
    for (const bool returnsFromMain : {false, true}) {
        SCOPED_TRACE(returnsFromMain ? "main returns" : "a write is put in place");
        testsupport::TempFolder folder;
        const std::string written = (folder.Path() / "tags.txt").string();
        const std::string held = (folder.Path() / "held.tmp").string();
        std::ofstream(held) << "held";
        const int status = RunInChild([&] {
            const auto writer = static_cast<pid_t>(::syscall(SYS_gettid));
            std::thread([] {
                for (;;)
                    ::pause();
            }).detach();
            std::atomic<bool> holding{false};
            std::atomic<bool> writerGoesOn{false};
            std::thread([&] {
                const CImiCleanedSignalsBlocked blocked;
                CImiTempFileGuard guard(held);
                guard.Hold();
                holding = true;
                while (!writerGoesOn || !IsSleeping(writer))
                    ::usleep(1000);
                guard.Resume();
                for (;;)
                    ::pause();
            }).detach();
            while (!holding)
                ::usleep(1000);
            if (returnsFromMain) {
                const CImiCleanedSignalsBlocked blocked;
                ::kill(::getpid(), SIGTERM);
                while (!IsTempCleanupUnderWay())
                    ::usleep(1000);
                writerGoesOn = true;
                std::exit(0);
            }
            SignalAfterRename ops([&] { writerGoesOn = true; });
            const CImiFileOpsOverride override(ops);
            WriteFileAtomically(written, "new", CImiWritePolicy{});
        });
        EXPECT_TRUE(EndedBy(status, SIGTERM)) << status;
        EXPECT_FALSE(fs::exists(held)) << "the removal was cut short";
        if (!returnsFromMain) {
            EXPECT_EQ(Contents(written), "new");
            EXPECT_TRUE(testsupport::NamesStartingWith(folder.Path(), "IMI").empty());
        }
    }
}
