/*
 * Tests the crash handler by crashing forked children. crashInChild installs the handler in a
 * child and runs the crash there. The parent then checks how the child ended: by its signal, or by
 * exit 90 for a refused install and 91 for a crash that returned. It also checks what the report
 * folder holds. optionsFor sends reports to a temporary folder with the core dump and the report
 * program off, unless a test turns them on. The tests cover the report's text and modes, link
 * refusal, two threads crashing at once, signal descriptions, the per-user folder and the report
 * program's output.
 */
#include "desktop/crashhandler.h"
#include "tests/desktop/textfiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// Runs crash in a child process with the handler installed and returns the
// child's wait status.
int crashInChild(const CrashHandlerOptions& options, const std::function<void()>& crash)
{
    // The fork keeps the fault out of the test process: only the child dies, and its wait status
    // is what the tests inspect.
    const pid_t child = ::fork();
    if (child == 0) {
        // Exit 90 marks an install the handler refused (the symlinked folder test expects it); 91
        // below marks a crash function that returned without ending the process.
        if (!InstallCrashHandler(options))
            ::_exit(90);
        crash();
        ::_exit(91);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return status;
}

CrashHandlerOptions optionsFor(const TempFolder& folder)
{
    CrashHandlerOptions options;
    options.reportFolder = folder / "reports";
    // The core dump and the report program are off, so a crash writes only errlog.txt and starts
    // nothing; the gdb test turns the dump back on.
    options.writeCoreDump = false;
    options.startReportProgram = false;
    return options;
}

// noinline and the volatile address keep the store to address 16 a real write, so the child gets
// SIGSEGV at fault address 0x10, the location the report's text must name.
[[gnu::noinline]] void writeToAddress16()
{
    volatile std::uintptr_t address = 16; // hidden from the optimiser
    *reinterpret_cast<volatile int*>(address) = 1;
}

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

} // namespace

TEST(TheCrashHandler, writesTheReportAndEndsTheProcessByTheSignal)
{
    TempFolder folder;
    const int status = crashInChild(optionsFor(folder), writeToAddress16);
    // Asserted first: WTERMSIG is only meaningful when the child was ended by a signal.
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);

    const std::string report = ReadWholeFile(folder / "reports/errlog.txt");
    // rfind(header, 0) == 0 checks that the report begins with the header, not merely holds it.
    EXPECT_EQ(report.rfind("Application Devododo2 4.03.00\n\n", 0), 0u) << report.substr(0, 200);
    for (const char* part : { " caused an Access Violation (signal 11, code ",
             "Exception handler called in main.\n", "Error occurred at ", " processor(s), type ",
             "% memory in use.\n", "Write to location 0000000000000010 caused an access violation.\n",
             "\nContext:\n", "\nBytes at the instruction pointer:\n", "\n\nStack:\n0x", "\nBacktrace:\n",
             "\nModules:\n\nModule 1\n", "Image Base: 0x",
             "File Size:  ", "Version Information:\n   Company:    \n", "   FileVer:    " })
        EXPECT_TRUE(contains(report, part)) << "missing: " << part;
    const std::string end = "\n===== [end of errlog.txt] =====\n";
    ASSERT_GE(report.size(), end.size());
    // The end marker must be the report's last bytes, so a report cut short fails here.
    EXPECT_EQ(report.substr(report.size() - end.size()), end);

    struct stat info { };
    ASSERT_EQ(::lstat((folder / "reports/errlog.txt").c_str(), &info), 0);
    // The report must be readable by the user alone, and its folder below must be 0700.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::lstat((folder / "reports").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

// A run that ends without a crash leaves no folder in the user's home; a
// crash makes the report folder and the missing folders above it, private.
TEST(TheCrashHandler, makesItsFolderOnlyWhenItWritesAReport)
{
    TempFolder folder;
    CrashHandlerOptions options = optionsFor(folder);
    options.reportFolder = folder / "state/Fernwick/Tagsmith";
    // An empty crash function returns, so the child exits with 91 and the handler writes nothing.
    const int ended = crashInChild(options, [] {});
    ASSERT_TRUE(WIFEXITED(ended));
    EXPECT_EQ(WEXITSTATUS(ended), 91);
    // No state folder after a clean run shows the handler made no folder when it was installed.
    EXPECT_FALSE(std::filesystem::exists(folder / "state"));

    const int status = crashInChild(options, writeToAddress16);
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_TRUE(contains(ReadWholeFile(folder / "state/Fernwick/Tagsmith/errlog.txt"), "Application Devododo2"));
    for (const char* made : { "state", "state/Fernwick", "state/Fernwick/Tagsmith" }) {
        struct stat info { };
        ASSERT_EQ(::lstat((folder / made).c_str(), &info), 0) << made;
        EXPECT_EQ(info.st_mode & 0777, 0700u) << made;
    }
}

// errlog.txt is a link to a file outside the folder; afterwards the target must keep its text and
// the path must be a regular file, so the report replaced the link rather than writing through it.
TEST(TheCrashHandler, neverFollowsASymlinkAtTheReportPath)
{
    TempFolder folder;
    ASSERT_EQ(::mkdir((folder / "reports").c_str(), 0700), 0);
    const std::string target = WriteText(folder, "precious.txt", "keep me");
    ASSERT_EQ(::symlink(target.c_str(), (folder / "reports/errlog.txt").c_str()), 0);

    const int status = crashInChild(optionsFor(folder), writeToAddress16);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(ReadWholeFile(target), "keep me");
    struct stat info {};
    ASSERT_EQ(::lstat((folder / "reports/errlog.txt").c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
}

TEST(TheCrashHandler, refusesAReportFolderThatIsASymlinkOrNotOurs)
{
    TempFolder folder;
    ASSERT_EQ(::mkdir((folder / "elsewhere").c_str(), 0700), 0);
    ASSERT_EQ(::symlink((folder / "elsewhere").c_str(), (folder / "reports").c_str()), 0);
    const int status = crashInChild(optionsFor(folder), writeToAddress16);
    // A report folder that is already a link makes the install fail: the child exits 90 before it
    // ever crashes.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 90);

    // Put in the folder's place once the handler is installed: the crash
    // writes nothing through it and ends the process by its signal.
    TempFolder later;
    ASSERT_EQ(::mkdir((later / "elsewhere").c_str(), 0700), 0);
    const int crashed = crashInChild(optionsFor(later), [&later] {
        if (::symlink((later / "elsewhere").c_str(), (later / "reports").c_str()) != 0)
            ::_exit(92);
        writeToAddress16();
    });
    ASSERT_TRUE(WIFSIGNALED(crashed)) << "status " << crashed;
    EXPECT_EQ(WTERMSIG(crashed), SIGSEGV);
    EXPECT_TRUE(std::filesystem::is_empty(later / "elsewhere"));
}

TEST(TheCrashHandler, writesOneReportWhenTwoThreadsCrash)
{
    TempFolder folder;
    const int status = crashInChild(optionsFor(folder), [] {
        // Both threads spin on go so that they fault as close together as possible, and both
        // handlers race to report.
        std::atomic<bool> go { false };
        auto crash = [&] {
            while (!go.load()) {
            }
            writeToAddress16();
        };
        std::thread first(crash);
        std::thread second(crash);
        go = true;
        first.join();
        second.join();
    });
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    const std::string report = ReadWholeFile(folder / "reports/errlog.txt");
    // Counts every occurrence of the header: exactly one means the second fault wrote no second
    // report.
    std::size_t headers = 0;
    for (auto at = report.find("Application Devododo2"); at != std::string::npos;
         at = report.find("Application Devododo2", at + 1))
        ++headers;
    EXPECT_EQ(headers, 1u);
    // The end marker shows the one report was finished, not cut off by the other thread's fault.
    EXPECT_TRUE(contains(report, "===== [end of errlog.txt] =====")) << report.substr(0, 300);
}

TEST(TheCrashHandler, reportsAnAbortAndEndsByIt)
{
    TempFolder folder;
    const int status = crashInChild(optionsFor(folder), [] { std::abort(); });
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGABRT);
    const std::string report = ReadWholeFile(folder / "reports/errlog.txt");
    EXPECT_TRUE(contains(report, " caused an Abort (an uncaught C++ exception or a failed check) (signal 6, "));
}

TEST(TheCrashHandler, describesSignalsAsTheReportNamesThem)
{
    // Each signal and si_code pair maps to one description; SIGFPE with SI_USER and SIGTERM with
    // any code both fall back to the unknown text.
    const struct {
        int signal;
        int code;
        const char* text;
    } cases[] = {
        { SIGSEGV, SEGV_MAPERR, "an Access Violation" },
        { SIGFPE, FPE_INTDIV, "an Integer Divide by Zero" },
        { SIGFPE, FPE_FLTDIV, "a Float Divide by Zero" },
        { SIGFPE, FPE_FLTINV, "a Float Invalid Operation" },
        { SIGFPE, SI_USER, "an Unknown exception type" },
        { SIGILL, ILL_ILLOPC, "an Illegal Instruction" },
        { SIGILL, ILL_PRVOPC, "a Privileged Instruction" },
        { SIGBUS, BUS_ADRALN, "a Datatype Misalignment" },
        { SIGBUS, BUS_ADRERR, "an In Page Error" },
        { SIGTERM, 0, "an Unknown exception type" },
    };
    for (const auto& c : cases)
        EXPECT_STREQ(CrashDescription(c.signal, c.code), c.text) << c.signal << "/" << c.code;
}

TEST(TheCrashHandler, keepsItsFilesInAPerUserStateFolder)
{
    ScopedEnv state("XDG_STATE_HOME", "/home/ann/.state");
    EXPECT_EQ(CrashReportFolder(), "/home/ann/.state/Fernwick/Tagsmith");
    // A relative XDG_STATE_HOME is passed over, as the XDG base directory rules require, so
    // HOME/.local/state is used instead.
    ScopedEnv relative("XDG_STATE_HOME", "relative/state");
    ScopedEnv home("HOME", "/home/ann");
    EXPECT_EQ(CrashReportFolder(), "/home/ann/.local/state/Fernwick/Tagsmith");
}

#if !defined(__SANITIZE_ADDRESS__)
// gdb attaches to the crashing process and writes its core; the sanitizer
// build reserves terabytes of shadow memory, which no core should hold.
TEST(TheCrashHandler, writesTheCoreDumpThroughGdbWhenItIsThere)
{
    if (::access("/usr/bin/gdb", X_OK) != 0)
        GTEST_SKIP() << "gdb is not installed";
    TempFolder folder;
    CrashHandlerOptions options = optionsFor(folder);
    options.writeCoreDump = true;
    const int status = crashInChild(options, writeToAddress16);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    const std::string dump = ReadWholeFile(folder / "reports/crash.dmp");
    // An empty dump means gdb could not attach; the test is skipped rather than failed.
    if (dump.empty())
        GTEST_SKIP() << "gdb could not attach here (ptrace not permitted)";
    ASSERT_GE(dump.size(), 20u);
    EXPECT_EQ(dump.substr(0, 4), std::string("\x7f"
                                             "ELF"));
    EXPECT_EQ(dump[16], 4); // e_type ET_CORE (little-endian)
    // No crash.dmp.part may remain once the dump is complete.
    EXPECT_NE(::access((folder / "reports/crash.dmp.part").c_str(), F_OK), 0);
}
#endif

TEST(TheCrashReportProgram, pointsTheUserToTheReport)
{
    TempFolder folder;
    WriteText(folder, "errlog.txt", "Application Devododo2 4.03.00\n\ntagsmith caused an Access Violation\n");
    const char* build = std::getenv("TAGSMITH_BUILD_DIR");
    // TAGSMITH_BUILD_DIR in the environment overrides the compiled-in build folder.
    const std::string program = std::string(build ? build : TAGSMITH_BUILD_DIR) + "/desktop/tagsmith-crashreport";
    // Both paths are single-quoted for the shell, and 2>&1 joins standard error to the captured
    // output.
    const std::string command = "'" + program + "' tagsmith '" + folder.Path().string() + "/' 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_TRUE(pipe);
    std::string output;
    char buffer[512];
    // fread returns 0 at the pipe's end, which ends the loop.
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        output.append(buffer, n);
    // pclose returns the wait status, so WEXITSTATUS gives the report program's exit code, which
    // must be 0.
    EXPECT_EQ(WEXITSTATUS(::pclose(pipe)), 0);
    EXPECT_TRUE(contains(output, folder.Path().string() + "/errlog.txt")) << output;
    EXPECT_TRUE(contains(output, "caused an Access Violation")) << output;
}
