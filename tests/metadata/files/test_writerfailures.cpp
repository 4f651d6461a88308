// Every writer of the program goes through the one atomic writer: a failure
// at any step (making the temporary file, writing, flushing, renaming) leaves
// the previous file as it was and no temporary file behind; a terminating
// signal after any step leaves no temporary file or folder and no Trash
// record without its file, and a run under nohup keeps working on SIGHUP.

#include "imagetestsupport.h"
#include "metadata/files/imireplace.h"
#include "metadata/registry/tagtextsfile.h"
#include "platform/fileops/imiatomicwrite.h"
#include "platform/fileops/imifileops.h"
#include "platform/fileops/imiwriterun.h"
#include "platform/xlsdriver/xlsworkbook.h"
#include "support/appendonlyfolder.h"
#include "support/scopedenv.h"
#include "support/tempfolder.h"
#include "tests/metadata/files/odbctestsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <regex>
#include <functional>
#include <chrono>
#include <climits>
#include <ctime>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace ZAVEzi;
using namespace ZAVEzi::imagetests;
namespace fs = std::filesystem;

namespace {

enum class Step { Create, Write, Flush, Rename };

const char* StepName(Step step)
{
    switch (step) {
    case Step::Create:
        return "create";
    case Step::Write:
        return "write";
    case Step::Flush:
        return "flush";
    default:
        return "rename";
    }
}

//! File operations that fail one step with a full disk (or a busy target).
class FailingStep : public CImiFileOps {
public:
    explicit FailingStep(Step step)
        : step_(step)
    {
    }
    int CreateExclusive(const char* path, mode_t mode) override
    {
        return fail(Step::Create) ? -1 : CImiFileOps::CreateExclusive(path, mode);
    }
    ssize_t Write(int fd, const void* data, std::size_t size) override
    {
        return fail(Step::Write) ? -1 : CImiFileOps::Write(fd, data, size);
    }
    int Fdatasync(int fd) override { return fail(Step::Flush) ? -1 : CImiFileOps::Fdatasync(fd); }
    int Rename(const char* from, const char* to) override
    {
        return fail(Step::Rename) ? -1 : CImiFileOps::Rename(from, to);
    }
    // An export over an existing file swaps the names in place of a rename.
    int Exchange(const char* from, const char* to) override
    {
        return fail(Step::Rename) ? -1 : CImiFileOps::Exchange(from, to);
    }
    bool Reached() const { return reached_; }

private:
    bool fail(Step step)
    {
        if (step != step_)
            return false;
        reached_ = true;
        errno = step == Step::Rename ? EBUSY : ENOSPC;
        return true;
    }
    Step step_;
    bool reached_ = false;
};

class EveryWriter : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server = new CImiServer(); }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    static inline CImiServer* server = nullptr;
    TempFolder folder;
    testsupport::ScopedEnv dataHome { "XDG_DATA_HOME", folder.File("data") };
};

struct Writer {
    const char* name;
    //! The file it replaces (made before the write).
    const char* target;
    //! Whether it flushes (exports do not).
    bool flushes;
    //! Writes the target; true on success.
    std::function<bool(const TempFolder&, const std::string& target)> write;
};

std::vector<Writer> Writers()
{
    return {
        { "the image replace", "photo.jpg", true,
            [](const TempFolder&, const std::string& target) {
                CImiAutoRef<CImiImage> image = OpenAndReadImage(target);
                image->GetMetadata()->SetValueFromText(
                    CTagsRegistryServer::GetInstance()->FindTagId("/Exif/Image/Artist"), "New Artist");
                return ImiSucceeded(ReplaceImage(ReplaceRequestForImage(image, true)).result);
            } },
        { "the XML export", "photo.jpg.xml", false,
            [](const TempFolder& folder, const std::string& target) {
                return ImiSucceeded(OpenAndReadImage(folder.File("photo.jpg"))->ExportXml(target));
            } },
        { "the CSV export", "photo.jpg.txt", false,
            [](const TempFolder& folder, const std::string& target) {
                return ImiSucceeded(OpenAndReadImage(folder.File("photo.jpg"))->ExportCsv(target));
            } },
        { "the tag texts file", "tags.xml", true,
            [](const TempFolder&, const std::string& target) {
                return CTagTextsFile::Save(*CTagsRegistryServer::GetInstance(), target);
            } },
        { "the spreadsheet workbook", "photo.jpg.xls", true,
            [](const TempFolder&, const std::string& target) {
                xlsdriver::XlsWorkbook workbook;
                xlsdriver::XlsRow row;
                row.Set(0, "/Exif/Image/Artist");
                row.Set(1, "x");
                workbook.sheets.push_back({ "Tagsmith", { "Tag", "ValueOfTag" }, { row } });
                std::string error;
                return xlsdriver::SaveWorkbook(target, workbook, error);
            } },
        // The export's workbook is written by the driver, loaded into this
        // process by the driver manager: its file operations are this seam's.
        { "the spreadsheet export", "photo.jpg.xls", true,
            [](const TempFolder& folder, const std::string& target) {
                odbctest::ConfigureOdbc();
                return ImiSucceeded(OpenAndReadImage(folder.File("photo.jpg"))->ExportExcel(target, false));
            } },
    };
}

} // namespace

TEST_F(EveryWriter, leavesThePreviousFileAndNoTemporaryFileWhenAStepFails)
{
    for (const Writer& writer : Writers()) {
        for (Step step : { Step::Create, Step::Write, Step::Flush, Step::Rename }) {
            if (step == Step::Flush && !writer.flushes)
                continue;
            SCOPED_TRACE(std::string(writer.name) + ", failing " + StepName(step));
            const std::string image = folder.CopyFixture("exif.jpg", "photo.jpg");
            const std::string target = folder.File(writer.target);
            if (target != image)
                testsupport::WriteFile(target, { 'o', 'l', 'd' });
            const std::string previous = ReadBytes(target);
            FailingStep failing(step);
            bool written = false;
            {
                CImiFileOpsOverride override(failing);
                written = writer.write(folder, target);
            }
            EXPECT_FALSE(written);
            EXPECT_TRUE(failing.Reached()) << "the writer goes through the file-operations seam";
            EXPECT_EQ(ReadBytes(target), previous);
            EXPECT_TRUE(testsupport::NamesStartingWith(folder.Path(), "IMI").empty());
            EXPECT_FALSE(fs::exists(folder.File("data/Trash/files/photo.jpg")));
        }
    }
}

namespace {

//! The lines a step wrote to standard error.
std::string StandardErrorOf(const std::function<void()>& step)
{
    ::testing::internal::CaptureStderr();
    step();
    return ::testing::internal::GetCapturedStderr();
}

} // namespace

TEST_F(EveryWriter, failsAnExportWhosePreviousFileCannotBeRemovedAndNamesWhatIsLeft)
{
    // An export over an existing file swaps the names, then removes the
    // previous file, now under the temporary name. When that fails the
    // export fails: swapped back, the new file removed.
    const std::vector<Writer> writers = Writers();
    for (const Writer& writer : writers) {
        if (writer.flushes)
            continue;
        for (const bool everyTime : { false, true }) {
            SCOPED_TRACE(std::string(writer.name) + (everyTime ? ", no temporary removable" : ", once"));
            folder.CopyFixture("exif.jpg", "photo.jpg");
            const std::string target = folder.File(writer.target);
            testsupport::WriteFile(target, { 'o', 'l', 'd' });
            testsupport::AppendOnlyFolder<> ops;
            if (!everyTime)
                ops.refusalsLeft = 1;
            bool written = true;
            const std::string errors = StandardErrorOf([&] {
                const CImiFileOpsOverride override(ops);
                written = writer.write(folder, target);
            });
            EXPECT_FALSE(written);
            EXPECT_GE(ops.refused, 1);
            EXPECT_EQ(ReadBytes(target), "old");
            const std::vector<std::string> left = testsupport::NamesStartingWith(folder.Path(), "IMI");
            if (!everyTime) {
                EXPECT_TRUE(left.empty());
                EXPECT_EQ(errors, "");
            } else {
                // The new file could not be removed either: it is named.
                ASSERT_EQ(left.size(), 1u);
                EXPECT_NE(errors.find(folder.File(left.front()) + ": the temporary file cannot be removed: "
                              + strerrordesc_np(EPERM) + "\n"),
                    std::string::npos)
                    << errors;
                fs::remove(folder.File(left.front()));
            }
        }
    }
}

//! Counts the operations that make, flush and put files in place.
class CountingOps : public CImiFileOps {
public:
    int CreateExclusive(const char* path, mode_t mode) override
    {
        ++created;
        return CImiFileOps::CreateExclusive(path, mode);
    }
    int Fdatasync(int fd) override
    {
        ++flushed;
        return CImiFileOps::Fdatasync(fd);
    }
    int Rename(const char* from, const char* to) override
    {
        ++renamed;
        return CImiFileOps::Rename(from, to);
    }
    int Exchange(const char* from, const char* to) override
    {
        ++renamed;
        return CImiFileOps::Exchange(from, to);
    }
    int created = 0, flushed = 0, renamed = 0;
};

// However many statements make it, a spreadsheet export writes its workbook
// once: one temporary file, flushed once, renamed once over the old workbook.
// No other file is made: the export learns a workbook that cannot be saved
// at its commit, so the driver's check at the first change (a file made and
// removed) is left out.
TEST_F(EveryWriter, spreadsheetExportWritesItsWorkbookOnce)
{
    odbctest::ConfigureOdbc();
    folder.CopyFixture("exif.jpg", "photo.jpg");
    const std::string target = folder.File("photo.jpg.xls");
    testsupport::WriteFile(target, { 'o', 'l', 'd' });
    for (const bool columns : { false, true }) {
        SCOPED_TRACE(columns ? "columns layout" : "rows layout");
        CImiAutoRef<CImiImage> image = OpenAndReadImage(folder.File("photo.jpg"));
        CountingOps counting;
        {
            CImiFileOpsOverride override(counting);
            ASSERT_EQ(image->ExportExcel(target, columns), S_IMI_OK) << image->GetWorkbookFailure();
        }
        EXPECT_EQ(counting.created, 1);
        EXPECT_EQ(counting.flushed, 1);
        EXPECT_EQ(counting.renamed, 1);
        EXPECT_EQ(ReadBytes(target).rfind("\xD0\xCF\x11\xE0", 0), 0u);
    }
}

TEST_F(EveryWriter, keepsThePreviousModeAndWritesNewFilesWithTheUsualOne)
{
    for (const Writer& writer : Writers()) {
        SCOPED_TRACE(writer.name);
        const std::string image = folder.CopyFixture("exif.jpg", "photo.jpg");
        const std::string target = folder.File(writer.target);
        if (target != image)
            fs::remove(target);
        else
            fs::permissions(target, fs::perms(0640));
        if (target != image) {
            ASSERT_TRUE(writer.write(folder, target));
            EXPECT_EQ(fs::status(target).permissions(), fs::perms(0666 & ~CurrentUmask()));
            fs::permissions(target, fs::perms(0640));
        }
        ASSERT_TRUE(writer.write(folder, target));
        EXPECT_EQ(fs::status(target).permissions(), fs::perms(0640)) << "kept, never forced to 0644";
        EXPECT_TRUE(testsupport::NamesStartingWith(folder.Path(), "IMI").empty());
    }
}

namespace {

//! File operations that end the process with a signal right after their
//! n-th call (each call is done first, so the signal comes in the instant
//! after that step).
class SignalAfterCall : public CImiFileOps {
public:
    SignalAfterCall(int n, int signal) : n_(n), signal_(signal) {}
    int Open(const char* path, int flags, mode_t mode) override
    {
        return after(CImiFileOps::Open(path, flags, mode));
    }
    ssize_t Write(int fd, const void* data, std::size_t size) override
    {
        return after(CImiFileOps::Write(fd, data, size));
    }
    int Fdatasync(int fd) override { return after(CImiFileOps::Fdatasync(fd)); }
    int Fsync(int fd) override { return after(CImiFileOps::Fsync(fd)); }
    int Close(int fd) override { return after(CImiFileOps::Close(fd)); }
    int CreateExclusive(const char* path, mode_t mode) override
    {
        return after(CImiFileOps::CreateExclusive(path, mode));
    }
    int Fchmod(int fd, mode_t mode) override { return after(CImiFileOps::Fchmod(fd, mode)); }
    int Fchown(int fd, uid_t owner, gid_t group) override { return after(CImiFileOps::Fchown(fd, owner, group)); }
    int Rename(const char* from, const char* to) override { return after(CImiFileOps::Rename(from, to)); }
    int Link(const char* from, const char* to) override { return after(CImiFileOps::Link(from, to)); }
    int Unlink(const char* path) override { return after(CImiFileOps::Unlink(path)); }
    int Mkdir(const char* path, mode_t mode) override { return after(CImiFileOps::Mkdir(path, mode)); }
    int Rmdir(const char* path) override { return after(CImiFileOps::Rmdir(path)); }

private:
    template <class Result>
    Result after(Result result)
    {
        const int error = errno;
        if (++calls_ == n_)
            ::raise(signal_);
        errno = error;
        return result;
    }
    int n_;
    int signal_;
    int calls_ = 0;
};

//! Runs write in a child process whose file operations raise signal after
//! their n-th call; returns the child's wait status.
int RunInChild(const std::function<bool()>& write, int n, int signal)
{
    const pid_t child = ::fork();
    if (child == 0) {
        SignalAfterCall ops(n, signal);
        CImiFileOpsOverride override(ops);
        ::_exit(write() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return status;
}

//! An export's text without its dates: the file's creation and access times
//! change with every copy of the image, so two whole exports differ in them.
std::string WithoutDates(const std::string& text)
{
    static const std::regex date(R"(\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d)");
    return std::regex_replace(text, date, "<date>");
}

//! The Trash records in the Trash folder whose file is not there.
std::vector<std::string> RecordsWithoutFile(const fs::path& trash)
{
    std::vector<std::string> orphans;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(trash / "info", ignored)) {
        const std::string name = entry.path().filename().string();
        const std::string file = name.substr(0, name.size() - std::string(".trashinfo").size());
        if (!fs::exists(trash / "files" / file))
            orphans.push_back(name);
    }
    return orphans;
}

} // namespace

TEST_F(EveryWriter, leavesNoTemporaryFileNorTrashRecordWithoutItsFileWhenASignalEndsItAtAnyStep)
{
    const auto fileTime = fs::file_time_type::clock::now();
    const std::time_t accessTime = std::time(nullptr) + 3600;
    constexpr int signals[] = { SIGTERM, SIGINT, SIGHUP };
    // Made here, not in each child that the signal ends before it could
    // remove its own copy.
    odbctest::ConfigureOdbc();
    for (const Writer& writer : Writers()) {
        // The replace and the exports; the other writers share their path.
        if (std::string(writer.target) == "tags.xml")
            continue;
        SCOPED_TRACE(writer.name);
        const std::string target = folder.File(writer.target);
        const auto prepare = [&] {
            fs::remove_all(folder.File("data"));
            // The same file times each round: the exports write them. The
            // access time lies ahead of the change time, so that reading the
            // image leaves it as it is (relatime).
            const std::string photo = folder.CopyFixture("exif.jpg", "photo.jpg");
            fs::last_write_time(photo, fileTime);
            const timespec times[2] = { { accessTime, 0 }, { 0, UTIME_OMIT } };
            ::utimensat(AT_FDCWD, photo.c_str(), times, 0);
            if (target != folder.File("photo.jpg"))
                testsupport::WriteFile(target, { 'o', 'l', 'd' });
            return ReadBytes(target);
        };
        const auto write = [&] { return writer.write(folder, target); };
        const std::string previous = WithoutDates(prepare());
        ASSERT_EQ(RunInChild(write, INT_MAX, SIGTERM), 0) << "the write works without a signal";
        const std::string written = WithoutDates(ReadBytes(target));

        int steps = 0;
        for (int n = 1; n < 500; ++n) {
            SCOPED_TRACE("a signal after file operation " + std::to_string(n));
            prepare();
            const int signal = signals[n % 3];
            const int status = RunInChild(write, n, signal);
            if (WIFEXITED(status)) {
                EXPECT_EQ(WEXITSTATUS(status), 0);
                break;
            }
            ++steps;
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "the process ends by the signal";
            EXPECT_TRUE(testsupport::NamesStartingWith(folder.Path(), "IMI").empty());
            EXPECT_TRUE(RecordsWithoutFile(folder.File("data/Trash")).empty());
            const std::string now = WithoutDates(ReadBytes(target));
            EXPECT_TRUE(now == previous || now == written) << "the target holds its old or its new content";
        }
        EXPECT_GE(steps, 4) << "the write goes through the file-operations seam";
    }
}

//! Run in a child of the test below with SIGHUP ignored, as nohup starts a
//! program: every file operation of a replace raises SIGHUP.
TEST_F(EveryWriter, DISABLED_replacesUnderNohupWhileSighupArrives)
{
    struct sigaction before { };
    ASSERT_EQ(::sigaction(SIGHUP, nullptr, &before), 0);
    ASSERT_EQ(before.sa_handler, SIG_IGN) << "started as nohup starts a program";
    const std::string image = folder.CopyFixture("exif.jpg", "photo.jpg");
    const Writer replace = Writers().front();
    for (int n = 1; n < 40; ++n) {
        SignalAfterCall hangUp(n, SIGHUP);
        CImiFileOpsOverride override(hangUp);
        ASSERT_TRUE(replace.write(folder, image));
    }
    struct sigaction after { };
    ASSERT_EQ(::sigaction(SIGHUP, nullptr, &after), 0);
    EXPECT_EQ(after.sa_handler, SIG_IGN) << "the cleanup handler keeps off an ignored signal";
    struct sigaction term { };
    ASSERT_EQ(::sigaction(SIGTERM, nullptr, &term), 0);
    EXPECT_NE(term.sa_handler, SIG_DFL) << "the other signals still remove temporary files";
    EXPECT_TRUE(testsupport::NamesStartingWith(folder.Path(), "IMI").empty());
}

namespace {

//! File operations that bring a hangup right after each flush of a file's
//! content: a group's temporary files, saved and flushed, wait for their
//! renames then.
class HangUpAfterEachFlush : public CImiFileOps {
public:
    int Fdatasync(int fd) override
    {
        const int result = CImiFileOps::Fdatasync(fd);
        const int error = errno;
        ::raise(SIGHUP);
        errno = error;
        return result;
    }
};

} // namespace

//! Run in a child of the test below with SIGHUP ignored: a group of images
//! is rewritten while a hangup comes with every temporary file waiting.
TEST_F(EveryWriter, DISABLED_replacesAGroupUnderNohupWhileSighupArrivesWithItsTemporaryFilesWaiting)
{
    struct sigaction before { };
    ASSERT_EQ(::sigaction(SIGHUP, nullptr, &before), 0);
    ASSERT_EQ(before.sa_handler, SIG_IGN) << "started as nohup starts a program";
    constexpr int images = 5;
    const TagId artist = CTagsRegistryServer::GetInstance()->FindTagId("/Exif/Image/Artist");
    std::vector<std::string> paths;
    for (int i = 0; i < images; ++i)
        paths.push_back(folder.CopyFixture("exif.jpg", "photo" + std::to_string(i) + ".jpg"));
    {
        HangUpAfterEachFlush hangUp;
        const CImiFileOpsOverride override(hangUp);
        CImiWriteRun run;
        CImiReplaceGroup group(run, CImiReplaceGroup::Failure::EndsTheRun);
        for (const std::string& path : paths) {
            CImiAutoRef<CImiImage> image = OpenAndReadImage(path);
            ASSERT_TRUE(image);
            image->GetMetadata()->SetValueFromText(artist, "New Artist");
            ASSERT_EQ(group.Add(ReplaceRequestForImage(image, true)).result, S_IMI_OK) << path;
        }
        // Every temporary file is registered with the cleanup by now.
        struct sigaction during { };
        ASSERT_EQ(::sigaction(SIGHUP, nullptr, &during), 0);
        EXPECT_EQ(during.sa_handler, SIG_IGN) << "no cleanup handler for an ignored signal";
        const CImiReplaceGroup::Committed committed = group.Commit();
        ASSERT_EQ(committed.images.size(), std::size_t(images));
        for (const CImiReplaceOutcome& outcome : committed.images)
            EXPECT_EQ(outcome.result, S_IMI_OK) << outcome.message;
    }
    for (const std::string& path : paths)
        EXPECT_EQ(ValuesOf(ReadWithExiv2(path), "Exif.Image.Artist"), std::vector<std::string> { "New Artist" })
            << path;
    EXPECT_TRUE(testsupport::NamesStartingWith(folder.Path(), "IMI").empty());
}

TEST(ARunUnderNohup, keepsSighupIgnoredAndKeepsWorking)
{
    for (const char* test : { "EveryWriter.DISABLED_replacesUnderNohupWhileSighupArrives",
             "EveryWriter.DISABLED_replacesAGroupUnderNohupWhileSighupArrivesWithItsTemporaryFilesWaiting" }) {
        SCOPED_TRACE(test);
        const pid_t child = ::fork();
        if (child == 0) {
            // A fresh program: nothing installed the cleanup handler yet.
            ::signal(SIGHUP, SIG_IGN);
            const std::string self = fs::read_symlink("/proc/self/exe").string();
            const std::string filter = std::string("--gtest_filter=") + test;
            ::execl(self.c_str(), self.c_str(), filter.c_str(), "--gtest_also_run_disabled_tests", "--gtest_brief=1",
                static_cast<char*>(nullptr));
            ::_exit(127);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
}

TEST_F(EveryWriter, spreadsheetExportEndedByASignalAtAnyMomentLeavesNoScratchFolderOrTemporaryFile)
{
    // The workbook is written by the spreadsheet driver, a library of its
    // own with its own copy of the signal cleanup: the signal comes from a
    // timer, at moments spread over the export, so that it also lands while
    // the driver's temporary file exists.
    odbctest::ConfigureOdbc();
    const std::string target = folder.File("photo.jpg.xls");
    const auto fileTime = fs::file_time_type::clock::now();
    const auto prepare = [&] {
        fs::last_write_time(folder.CopyFixture("exif.jpg", "photo.jpg"), fileTime);
        testsupport::WriteFile(target, { 'o', 'l', 'd' });
    };
    // The export's own time in the child, from before its timer is set to
    // its end (when no signal ended it first).
    const auto exportInChild = [&](long delayNs, int signal, long& tookNs) {
        const auto start = std::chrono::steady_clock::now();
        const pid_t child = ::fork();
        if (child == 0) {
            // Whatever the test runner ignores (a run in the background
            // ignores SIGINT, one under nohup SIGHUP), the signals end the
            // export as they end a program started from a terminal.
            for (const int each : { SIGTERM, SIGINT, SIGHUP })
                ::signal(each, SIG_DFL);
            if (delayNs > 0) {
                sigevent event {};
                event.sigev_notify = SIGEV_SIGNAL;
                event.sigev_signo = signal;
                timer_t timer {};
                itimerspec when {};
                when.it_value.tv_sec = delayNs / 1000000000;
                when.it_value.tv_nsec = delayNs % 1000000000;
                if (::timer_create(CLOCK_MONOTONIC, &event, &timer) != 0 || ::timer_settime(timer, 0, &when, nullptr) != 0)
                    ::_exit(2);
            }
            const bool exported = ImiSucceeded(OpenAndReadImage(folder.File("photo.jpg"))->ExportExcel(target, false));
            ::_exit(exported ? 0 : 1);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        tookNs = long(std::chrono::nanoseconds(std::chrono::steady_clock::now() - start).count());
        return status;
    };
    prepare();
    long shortest = 0;
    ASSERT_EQ(exportInChild(0, SIGTERM, shortest), 0);
    const std::string written = ReadBytes(target);
    // On a loaded machine one export takes several times as long as the
    // next: the moments are fractions of the shortest export seen so far
    // (an export that a signal came too late for is one more measure), and
    // rounds go on until enough signals came during an export.
    constexpr int signals[] = { SIGTERM, SIGINT, SIGHUP };
    constexpr int wanted = 9;
    int ended = 0;
    for (int round = 0; ended < wanted && round < 200; ++round) {
        const int tenths = round % 10 + 1;
        SCOPED_TRACE("a signal after " + std::to_string(tenths) + "/11 of the shortest export's time");
        prepare();
        const int signal = signals[round % 3];
        long took = 0;
        const int status = exportInChild(std::max(shortest * tenths / 11, 1000L), signal, took);
        if (WIFSIGNALED(status)) {
            ++ended;
            EXPECT_EQ(WTERMSIG(status), signal);
        } else {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
            shortest = std::min(shortest, took);
        }
        EXPECT_TRUE(testsupport::NamesStartingWith(folder.Path(), "IMI").empty());
        // A workbook records when it was made: a whole one has the size of
        // the one written without a signal.
        const std::string now = ReadBytes(target);
        EXPECT_TRUE(now == "old" || (now.size() == written.size() && now.rfind("\xD0\xCF\x11\xE0", 0) == 0))
            << "the workbook is its old or its new content";
    }
    EXPECT_EQ(ended, wanted) << "signals came during the export";
}
