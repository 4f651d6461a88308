/*
 * Tests the folder reader and batch worker threads against RecordingReceiver. RecordingReceiver
 * stands in for the UI-side dispatcher: it records each message it handles and answers through a
 * settable hook. Each test starts a worker and pumps the UI thread's events in WaitForEnd until
 * the worker ends by itself. It then checks the recorded message order, the files or rows
 * reported, and the result carried by the end message. Stops are asked either from a zero-delay
 * timer that runs after a handler returns, or from inside a handler. SelectedRows supplies the row
 * selection that batch walks read.
 */
#include "desktop/backgroundfolderreader.h"
#include "desktop/backgroundwork.h"
#include "desktop/messagedispatcher.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QItemSelectionModel>
#include <QStandardItemModel>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <random>

#include <sys/stat.h>

#include "support/eventwait.h"
#include "support/qtapplication.h"
#include "support/tempfolder.h"

using namespace ZAVEzi;
using testsupport::TempFolder;

namespace {

//! The main window's part: records every message and answers through a
//! hook; all on the UI thread.
class RecordingReceiver : public CMessageDispatcher {
public:
    // One handled message, kept together with whether it arrived on the receiver's own thread, so
    // tests can check that every message is delivered on the UI thread.
    struct Record {
        unsigned id;
        std::int64_t wParam;
        std::int64_t lParam;
        std::string name;  //!< the file's name for WM_FOLDER_READ_FILE
        std::string path;  //!< its path through the folder handed over
        // True when HandleMessage ran on the thread the receiver belongs to, compared through
        // QThread::currentThread().
        bool onUiThread;
    };
    std::vector<Record> records;
    // The value HandleMessage hands back to the worker; when empty, every message is answered with
    // 0. Tests use it to give step counts, per-row results and failures, and to ask for stops.
    std::function<std::int64_t(const DesktopMessage&)> answer;

    std::vector<unsigned> Ids() const
    {
        std::vector<unsigned> ids;
        for (const Record& r : records)
            ids.push_back(r.id);
        return ids;
    }
    // Sorted because directory order is not fixed; the sort is byte-wise, so "UPPER.JPG" comes
    // before "a.jpg".
    std::vector<std::string> FileNames() const
    {
        std::vector<std::string> names;
        for (const Record& r : records)
            if (r.id == WM_FOLDER_READ_FILE)
                names.push_back(r.name);
        std::sort(names.begin(), names.end());
        return names;
    }
    // The wParam of each WM_BATCH_ITEM in arrival order, that is the row or step index the worker
    // reported.
    std::vector<std::int64_t> Rows() const
    {
        std::vector<std::int64_t> rows;
        for (const Record& r : records)
            if (r.id == WM_BATCH_ITEM)
                rows.push_back(r.wParam);
        return rows;
    }
    // Searches from the end, so it returns the most recent message with that id, or nullptr when
    // there is none; tests assert non-null before dereferencing it.
    const Record* Last(unsigned id) const
    {
        for (auto r = records.rbegin(); r != records.rend(); ++r)
            if (r->id == id)
                return &*r;
        return nullptr;
    }

protected:
    std::int64_t HandleMessage(const DesktopMessage& message) override
    {
        Record record{message.id, message.wParam, message.lParam, {}, {},
            QThread::currentThread() == thread()};
        if (message.item) {
            record.name = message.item->LastName();
            // The path is only filled when the message also carries a folder; otherwise it stays
            // empty.
            record.path = message.folder ? message.folder->PathOf(*message.item) : "";
        }
        records.push_back(record);
        // The returned value is the answer the worker receives for this message.
        return answer ? answer(message) : 0;
    }
};

//! Handles events until the worker has ended on its own (no stop).
void WaitForEnd(CThreadImpl& worker)
{
    // Events are handled as soon as they come, never after a sleep: the
    // worker waits for the handling of its messages.
    QElapsedTimer timer;
    timer.start();
    // Bounded by EventWaitMs so a worker that never ends fails the test instead of hanging it;
    // each processEvents call blocks at most 50 ms.
    while (worker.IsRunning() && timer.elapsed() < testsupport::EventWaitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_FALSE(worker.IsRunning()) << "the worker did not end";
}

// Builds a FolderTreeItem for a filesystem path under the Desktop folder, with absolute equal to
// relative. A failed parse is reported but the item is still returned.
FolderTreeItem RecordOf(const std::string& path)
{
    FolderTreeItem item;
    item.folder = CImiShellFolder::Desktop();
    EXPECT_EQ(ParsePathToItemIDList(path, item.relative), S_IMI_OK);
    item.absolute = item.relative;
    return item;
}

//! A file list of rows with the given rows selected.
struct SelectedRows {
    // Creates a model with rowCount rows and 3 columns and selects whole rows through their
    // column-0 index. The order of the selected vector does not matter: the walk test gives
    // {7,1,3,4} and expects rows in ascending order.
    explicit SelectedRows(int rowCount, const std::vector<int>& selected) : model(rowCount, 3), selection(&model)
    {
        for (int row : selected)
            selection.select(model.index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    // model must be declared before selection: members are built in declaration order, and
    // selection's initializer takes &model.
    QStandardItemModel model;
    QItemSelectionModel selection;
};

class AWorkerThread : public ::testing::Test {
protected:
    // Makes sure the shared application exists before each test uses Qt objects.
    void SetUp() override { testsupport::Application(); }
};

} // namespace

TEST_F(AWorkerThread, folderReaderListsTheSupportedRegularFilesOfAFolder)
{
    TempFolder folder;
    // Seven files are written, but only the four with a .jpg, .tif or .png extension are expected.
    // The extension is matched regardless of case, so UPPER.JPG counts. The hidden file, the .txt
    // file and the name "jpg" without a dot are left out.
    for (const char* name : {"a.jpg", "b.tif", "c.png", "UPPER.JPG", ".hidden.jpg", "notes.txt", "jpg"})
        testsupport::WriteFile(folder / name, {'x'});
    // A FIFO and a directory both named like images check that only regular files are listed.
    ASSERT_EQ(::mkfifo((folder / "x.jpg").c_str(), 0600), 0);
    std::filesystem::create_directory(folder / "d.jpg");

    RecordingReceiver receiver;
    CBackgroundFolderReader reader;
    ASSERT_TRUE(reader.Start(&receiver, RecordOf(folder.Path().string())));
    WaitForEnd(reader);
    EXPECT_EQ(receiver.FileNames(), (std::vector<std::string>{"UPPER.JPG", "a.jpg", "b.tif", "c.png"}));
    ASSERT_GE(receiver.records.size(), 2u);
    EXPECT_EQ(receiver.records.front().id, WM_FOLDER_READ_BEGIN);
    EXPECT_EQ(receiver.records.back().id, WM_FOLDER_READ_END);
    for (const auto& record : receiver.records) {
        EXPECT_TRUE(record.onUiThread);
        if (record.id == WM_FOLDER_READ_FILE) {
            EXPECT_EQ(record.path, folder / record.name);
        }
    }
    // Stopping a reader that has already ended by itself still reports success.
    EXPECT_TRUE(reader.StopAndPump());
}

TEST_F(AWorkerThread, folderReaderThatCannotBindSendsNothingAndStopsAtOnce)
{
    TempFolder folder;
    FolderTreeItem record = RecordOf(folder.Path().string());
    // The folder is removed after its record is built, so every start runs against a path that can
    // no longer be bound.
    std::filesystem::remove(folder.Path());
    RecordingReceiver receiver;
    CBackgroundFolderReader reader;
    // Twenty start/stop pairs check that each stop returns promptly and that no message is ever
    // sent.
    for (int run = 0; run < 20; ++run) {
        ASSERT_TRUE(reader.Start(&receiver, record));
        ASSERT_TRUE(reader.StopAndPump()); // must not wait for an unrelated event
    }
    EXPECT_TRUE(receiver.records.empty());
    EXPECT_FALSE(reader.IsRunning());
}

TEST_F(AWorkerThread, folderReaderStoppedInTheMiddleStillEndsItsRead)
{
    TempFolder folder;
    for (int i = 0; i < 300; ++i)
        testsupport::WriteFile(folder / ("img" + std::to_string(i) + ".jpg"), {});
    for (int run = 0; run < 30; ++run) {
        RecordingReceiver receiver;
        CBackgroundFolderReader reader;
        // Evaluates as 1 + ((run * 7) % 50), giving stop points from 1 to 50. For example, run 8
        // gives 56 % 50 = 6, plus 1, so 7. All stop points are far below the 300 files.
        const std::size_t stopAfter = 1 + run * 7 % 50;
        receiver.answer = [&](const DesktopMessage&) {
            if (receiver.records.size() == stopAfter)
                QTimer::singleShot(0, &receiver, [&] { reader.StopAndPump(); });
            return 0;
        };
        ASSERT_TRUE(reader.Start(&receiver, RecordOf(folder.Path().string())));
        WaitForEnd(reader);
        ASSERT_FALSE(receiver.records.empty());
        EXPECT_EQ(receiver.records.back().id, WM_FOLDER_READ_END);
        // Fewer than 300 files proves the stop took effect, while the previous check shows
        // WM_FOLDER_READ_END is still sent.
        EXPECT_LT(receiver.FileNames().size(), 300u);
    }
}

TEST_F(AWorkerThread, batchWorkerWalksTheSelectedRowsInOrder)
{
    RecordingReceiver receiver;
    // Each row is answered with ten times its index. The end message's wParam of 70 is therefore
    // the answer to the last row, 7.
    receiver.answer = [](const DesktopMessage& m) { return m.id == WM_BATCH_ITEM ? m.wParam * 10 : 0; };
    SelectedRows list(10, {7, 1, 3, 4});
    CBackgroundWork work;
    ASSERT_TRUE(work.Start(&receiver, &list.selection, OpClearExif));
    WaitForEnd(work);
    EXPECT_EQ(receiver.Ids(), (std::vector<unsigned>{WM_BATCH_BEGIN, WM_BATCH_ITEM, WM_BATCH_ITEM, WM_BATCH_ITEM,
                                  WM_BATCH_ITEM, WM_BATCH_END}));
    // WM_BATCH_BEGIN carries the number of selected rows, 4.
    EXPECT_EQ(receiver.records.front().wParam, 4);
    EXPECT_EQ(receiver.Rows(), (std::vector<std::int64_t>{1, 3, 4, 7}));
    EXPECT_EQ(receiver.Last(WM_BATCH_END)->wParam, 70);
    EXPECT_EQ(receiver.Last(WM_BATCH_END)->lParam, OpClearExif);
    EXPECT_EQ(work.GetOperation(), OpClearExif);
}

TEST_F(AWorkerThread, batchWorkerEndsAtNoRowOrTheFirstFailure)
{
    {
        RecordingReceiver receiver;
        SelectedRows list(5, {});
        CBackgroundWork work;
        ASSERT_TRUE(work.Start(&receiver, &list.selection, OpExportXml));
        WaitForEnd(work);
        EXPECT_EQ(receiver.Ids(), (std::vector<unsigned>{WM_BATCH_BEGIN, WM_BATCH_END}));
        // With nothing selected, the walk sends only begin and end, both with wParam 0.
        EXPECT_EQ(receiver.records[0].wParam, 0);
        EXPECT_EQ(receiver.records[1].wParam, 0);
    }
    RecordingReceiver receiver;
    // This answer also applies to begin, whose wParam is 3 rows, so begin receives 1. Row 2 fails,
    // row 4 is never sent, and the end message carries the failure code.
    receiver.answer = [](const DesktopMessage& m) { return m.wParam == 2 ? E_IMI_WRITE_FAILED : 1; };
    SelectedRows list(5, {0, 2, 4});
    CBackgroundWork work;
    ASSERT_TRUE(work.Start(&receiver, &list.selection, OpClearAll));
    WaitForEnd(work);
    EXPECT_EQ(receiver.Rows(), (std::vector<std::int64_t>{0, 2}));
    EXPECT_EQ(receiver.Last(WM_BATCH_END)->wParam, E_IMI_WRITE_FAILED);
}

TEST_F(AWorkerThread, batchWorkerStoppedInTheMiddleEndsCancelledWithoutDeadlock)
{
    // A fixed seed makes the 200 random stop rows repeat on every test run.
    std::mt19937 random(12);
    for (int run = 0; run < 200; ++run) {
        RecordingReceiver receiver;
        SelectedRows list(40, [] {
            std::vector<int> all(40);
            for (int i = 0; i < 40; ++i)
                all[std::size_t(i)] = i;
            return all;
        }());
        CBackgroundWork work;
        // A value from 0 to 29, always below the 40 selected rows, so a stop is always asked
        // before the walk could end naturally.
        const int stopAt = int(random() % 30);
        // The user closes the progress dialog while a row is processed: the
        // stop runs from the UI thread's events, after the handler.
        receiver.answer = [&](const DesktopMessage& m) {
            if (m.id == WM_BATCH_ITEM && m.wParam == stopAt)
                QTimer::singleShot(0, &receiver, [&] { EXPECT_TRUE(work.StopAndPump()); });
            return 1;
        };
        ASSERT_TRUE(work.Start(&receiver, &list.selection, OpWriteMetadata));
        WaitForEnd(work);
        ASSERT_NE(receiver.Last(WM_BATCH_END), nullptr) << "run " << run;
        EXPECT_EQ(receiver.Last(WM_BATCH_END)->wParam, E_BATCH_CANCELLED) << "run " << run;
        // Rows 0 to stopAt have been sent when the stop is queued. One more row may already be on
        // its way before the worker sees the stop, hence the limit of stopAt + 2.
        EXPECT_LE(receiver.Rows().size(), std::size_t(stopAt + 2)) << "run " << run;
        EXPECT_FALSE(work.IsRunning());
    }
}

TEST_F(AWorkerThread, stopAskedFromTheWorkersOwnHandlerEndsTheRunAfterIt)
{
    RecordingReceiver receiver;
    SelectedRows list(6, {0, 1, 2, 3, 4, 5});
    CBackgroundWork work;
    receiver.answer = [&](const DesktopMessage& m) {
        if (m.id == WM_BATCH_ITEM && m.wParam == 2) {
            // Asked from inside the handler the worker is waiting on, StopAndPump only marks the
            // run cancelled and returns false. The walk ends after row 2, and a later call at the
            // end of the test returns true.
            EXPECT_FALSE(work.StopAndPump()); // waiting here would deadlock
        }
        return 1;
    };
    ASSERT_TRUE(work.Start(&receiver, &list.selection, OpWriteMetadata));
    WaitForEnd(work);
    EXPECT_EQ(receiver.Rows(), (std::vector<std::int64_t>{0, 1, 2}));
    EXPECT_EQ(receiver.Last(WM_BATCH_END)->wParam, E_BATCH_CANCELLED);
    EXPECT_TRUE(work.StopAndPump());
}

TEST_F(AWorkerThread, stopAfterTheLastRowKeepsTheLastAnswer)
{
    RecordingReceiver receiver;
    receiver.answer = [](const DesktopMessage&) { return 5; };
    SelectedRows list(3, {0, 1, 2});
    CBackgroundWork work;
    ASSERT_TRUE(work.Start(&receiver, &list.selection, OpWriteMetadata));
    WaitForEnd(work);
    // A stop after a natural end does not turn the result into a cancellation: the end message
    // keeps 5, the answer to the last row.
    EXPECT_TRUE(work.StopAndPump());
    EXPECT_EQ(receiver.Last(WM_BATCH_END)->wParam, 5);
    // A worker that was never started also stops successfully.
    EXPECT_TRUE(CBackgroundWork().StopAndPump()); // never started
}

// The walk of a single-file transfer: as many steps as the begin message's
// answer, each asked of the UI thread, ended as a walk of rows ends.
TEST_F(AWorkerThread, stepWorkerWalksTheStepsItsBeginAnswerCounts)
{
    struct Case {
        const char* what;
        std::int64_t steps;
        int stopAfter;   //!< the step whose handler asks for a stop; -1 none
        int failAt;      //!< the step that answers a failure; -1 none
        std::vector<std::int64_t> walked;
        std::int64_t result;
    };
    // A negative begin answer walks no steps and ends with 0. A stop during the last step still
    // ends with that step's answer, 7, because no step remains to be cancelled.
    const Case cases[] = {
        {"three steps", 3, -1, -1, {0, 1, 2}, 7},
        {"none", 0, -1, -1, {}, 0},
        {"a refused begin", -1, -1, -1, {}, 0},
        {"stopped during the second", 5, 1, -1, {0, 1}, E_BATCH_CANCELLED},
        {"stopped during the last", 3, 2, -1, {0, 1, 2}, 7},
        {"a failing step", 4, -1, 1, {0, 1}, E_IMI_WRITE_FAILED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingReceiver receiver;
        CBackgroundWork work;
        bool allOnUiThread = true;
        receiver.answer = [&](const DesktopMessage& m) -> std::int64_t {
            // Accumulates over every message, so a single message handled off the UI thread makes
            // the final check fail.
            allOnUiThread = allOnUiThread && QThread::currentThread() == receiver.thread();
            if (m.id == WM_BATCH_BEGIN)
                return c.steps;
            if (m.id != WM_BATCH_ITEM)
                return 0;
            if (m.wParam == c.stopAfter) {
                EXPECT_FALSE(work.StopAndPump()); // from its own handler: only asked
            }
            return m.wParam == c.failAt ? E_IMI_WRITE_FAILED : 7;
        };
        // StartSteps takes no selection; the number of steps comes only from the answer to
        // WM_BATCH_BEGIN.
        ASSERT_TRUE(work.StartSteps(&receiver, OpImportCsv));
        WaitForEnd(work);
        EXPECT_EQ(receiver.records.front().id, WM_BATCH_BEGIN);
        EXPECT_EQ(receiver.Rows(), c.walked);
        ASSERT_NE(receiver.Last(WM_BATCH_END), nullptr);
        EXPECT_EQ(receiver.Last(WM_BATCH_END)->wParam, c.result);
        EXPECT_EQ(receiver.Last(WM_BATCH_END)->lParam, OpImportCsv);
        EXPECT_TRUE(allOnUiThread);
        EXPECT_TRUE(work.StopAndPump());
    }
}
