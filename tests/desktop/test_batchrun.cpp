// Batch runs started from the main window, offscreen: the worker walks the
// selected rows of the file list, the progress dialog logs them, and what the
// files hold afterwards is read back with the exiv2 command line.

#include "desktop/batchrun.h"
#include "desktop/filelistview.h"
#include "desktop/mainframe.h"
#include "desktop/progressdialog.h"
#include "desktop/propertydockview.h"
#include "editing/editmetadatapropertydlg.h"
#include "editing/editmetadatarationaltype.h"
#include "metadata/files/dbinterfaces.h"
#include "metadata/files/imiformfile.h"
#include "metadata/files/imiimageengine.h"
#include "metadata/files/imireplace.h"
#include "metadata/files/sqlquote.h"
#include "metadata/registry/tagsregistryserver.h"
#include "platform/registry/imiregistrykey.h"
#include "editing/scriptedprompts.h"
#include "support/countingfileops.h"
#include "support/keyboard.h"
#include "support/qtapplication.h"
#include "support/windowshown.h"
#include "tests/desktop/mainwindow.h"
#include "tests/desktop/textfiles.h"
#include "tests/metadata/files/imagetestsupport.h"

#include <gtest/gtest.h>

#include <QAbstractAnimation>
#include <QAbstractButton>
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QDialog>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QTabBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <exiv2/exiv2.hpp>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <sstream>

namespace fs = std::filesystem;
using namespace ZAVEzi;
using ZAVEzi::imagetests::Datum;
using ZAVEzi::imagetests::FamilyOf;
using ZAVEzi::imagetests::HasKeyStartingWith;
using ZAVEzi::imagetests::LinesWithout;
using ZAVEzi::imagetests::Quote;
using ZAVEzi::imagetests::ReadWithExiv2;
using ZAVEzi::imagetests::RunShell;
using ZAVEzi::imagetests::ValuesOf;

namespace {

// Every "exiv2 -pa" line but the offsets, which any rewrite may move.
std::vector<std::string> exivLines(const std::string& path)
{
    const std::set<std::string> offsets = { "Exif.Image.ExifTag", "Exif.Image.GPSTag",
        "Exif.Photo.InteroperabilityTag", "Exif.Thumbnail.JPEGInterchangeFormat" };
    std::vector<std::string> lines;
    std::istringstream text(RunShell("exiv2 -q -pa " + Quote(path) + " 2>/dev/null"));
    for (std::string line; std::getline(text, line);)
        if (!offsets.count(line.substr(0, line.find(' '))))
            lines.push_back(line);
    return lines;
}

// The file's inode: a rewritten file is a new one.
ino_t inodeOf(const std::string& file)
{
    struct stat status {};
    return ::stat(file.c_str(), &status) == 0 ? status.st_ino : ino_t(0);
}

// Runs act on the next modal dialog once it is open.
void onNextModal(std::function<void(QWidget*)> act)
{
    QTimer::singleShot(10, [act = std::move(act)] {
        if (QWidget* modal = QApplication::activeModalWidget())
            act(modal);
        else
            onNextModal(act);
    });
}

class WindowRuns : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_NE(RunShell("exiv2 --version 2>/dev/null").find("exiv2"), std::string::npos)
            << "the exiv2 command-line tool is missing";
    }

    WindowRuns() { testsupport::Application(); }

    // The window on a folder of copies of the fixture (a.jpg, b.jpg, ...),
    // each changed by prepare before the window reads it, every row listed;
    // messages and questions answered by the test.
    std::unique_ptr<CMainFrame> openOn(int files, const std::string& fixture = "exif.jpg",
        const std::function<void(int file)>& prepare = {})
    {
        for (int i = 0; i < files; ++i) {
            fs::copy_file(testsupport::Fixture(fixture), pictures / name(i));
            if (prepare)
                prepare(i);
        }
        {
            auto key = CImiRegistryKey::Create(ImiRegistryRoot::CurrentUser, TagsmithKeyPath);
            EXPECT_TRUE(key && key->SetDword("ver", SettingsLayoutVersion));
            EXPECT_TRUE(key->SetString("cwd", pictures.Path().string()));
        }
        auto frame = std::make_unique<CMainFrame>();
        frame->GetSettings().MoveToRecycleBin = 0;
        frame->askYesNo = [this](const QString& text) {
            questions << text;
            return true;
        };
        frame->showMessage = [this](const QString& text) { messages << text; };
        frame->showError = [this](const QString& text) { messages << text; };
        frame->show();
        QCoreApplication::processEvents();
        CFileListModel* model = frame->FileListView()->GetModel();
        EXPECT_TRUE(QTest::qWaitFor([&] { return model->rowCount() >= files && !frame->IsReadingFolder(); },
            testsupport::EventWaitMs));
        EXPECT_EQ(model->rowCount(), files);
        return frame;
    }

    std::string name(int i) const { return std::string(1, char('a' + i)) + ending; }
    std::string path(int i) const { return pictures / name(i); }

    // The row of a file (the reader lists in directory order).
    static int rowOf(CMainFrame& frame, const std::string& path)
    {
        CFileListModel* model = frame.FileListView()->GetModel();
        for (int row = 0; row < model->rowCount(); ++row)
            if (model->GetItemRecord(row).path == path)
                return row;
        return -1;
    }

    // Selects the files' rows, the first of them with the focus.
    void select(CMainFrame& frame, const std::vector<int>& files)
    {
        CFileListViewCtrl* list = frame.FileListView()->GetListCtrl();
        list->clearSelection();
        for (int file : files) {
            const QModelIndex index = frame.FileListView()->GetModel()->index(rowOf(frame, path(file)), 0);
            list->selectionModel()->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
        if (!files.empty()) {
            const QModelIndex first
                = frame.FileListView()->GetModel()->index(rowOf(frame, path(files[0])), 0);
            list->selectionModel()->setCurrentIndex(first, QItemSelectionModel::NoUpdate);
        }
    }

    static void waitForEnd(CMainFrame& frame)
    {
        WaitForRunEnd(frame);
        QCoreApplication::processEvents();
        ASSERT_FALSE(frame.BatchRun().IsRunning()) << "the run did not end";
    }

    // The export of the selected rows into a single file, or the import of
    // one, as the Import/Export commands run it with the file chosen.
    static void runSingleFile(CMainFrame& frame, int command, const std::string& file)
    {
        testsupport::ScriptedPrompts prompts;
        prompts.Answer(file);
        ASSERT_TRUE(frame.OnBatchCommand(command));
        waitForEnd(frame);
    }

    // A one-tag edit of the exposure time over the selected files, to its end.
    static void editExposureTime(CMainFrame& frame, const QString& text)
    {
        const TagId exposure = CTagsRegistryServer::GetInstance()->FindTagId("/Exif/Photo/ExposureTime");
        QTreeWidgetItem* row
            = frame.PropertyView()->GetDialog()->AddProperty(nullptr, "ExposureTime", "", exposure);
        onNextModal([text](QWidget* modal) {
            auto* editor = qobject_cast<EditMetadataRationalType*>(modal);
            ASSERT_TRUE(editor);
            editor->GetEdit()->setText(text);
            editor->accept();
        });
        frame.OnPropertyDoubleClick(row);
        waitForEnd(frame);
    }

    static QPlainTextEdit* logEdit(CMainFrame& frame)
    {
        QDialog* window = frame.BatchRun().Progress().Window();
        return window ? window->findChild<QPlainTextEdit*>("c1077") : nullptr;
    }

    static std::string log(CMainFrame& frame)
    {
        QPlainTextEdit* edit = logEdit(frame);
        return edit ? edit->toPlainText().toStdString() : std::string();
    }

    // A run that ended at its first row: that row alone is logged, and every
    // file holds the bytes it held before.
    void expectEndedAfterOneRow(const std::string& text, const std::vector<std::string>& before) const
    {
        int logged = 0;
        for (int i = 0; i < int(before.size()); ++i) {
            EXPECT_EQ(imagetests::ReadBytes(path(i)), before[std::size_t(i)]) << path(i);
            logged += text.find(path(i) + " ... ") != std::string::npos;
        }
        EXPECT_EQ(logged, 1) << "one row, then the end: " << text;
    }

    bool leftTempFiles() const { return !testsupport::NamesStartingWith(pictures.Path(), "IMI").empty(); }

    std::string ending = ".jpg"; // of the files' names
    TempFolder config;
    ScopedEnv configHome { "XDG_CONFIG_HOME", config.Path().string() };
    TempFolder data;
    ScopedEnv trash { "XDG_DATA_HOME", data.Path().string() };
    TempFolder pictures;
    QStringList questions;
    QStringList messages;
    const std::vector<Datum> original = ReadWithExiv2(testsupport::Fixture("exif.jpg"));
};

class ABatchRunFromTheWindow : public WindowRuns { };
// The runs that stop or end early also run under the thread sanitizer.
class AWorkerThreadInTheWindow : public WindowRuns { };

TEST_F(ABatchRunFromTheWindow, appliesEachOperationToTheThreeSelectedFiles)
{
    struct Case {
        int command;
        const char* closing;
        std::function<void(const std::string&)> prepare;
        std::function<void(const std::vector<Datum>&)> check;
    };
    const auto keeps = [this](const std::vector<Datum>& now, std::initializer_list<const char*> prefixes) {
        for (const char* prefix : prefixes)
            EXPECT_EQ(FamilyOf(now, prefix), FamilyOf(original, prefix)) << prefix;
    };
    const auto clears = [](const std::vector<Datum>& now, std::initializer_list<const char*> prefixes) {
        for (const char* prefix : prefixes)
            EXPECT_FALSE(HasKeyStartingWith(now, prefix)) << prefix;
    };
    const Case cases[] = {
        { ID_CLEAR_EXIF, "EXIF data has been cleared successfully.", {},
            [&](const auto& now) {
                clears(now, { "Exif." });
                keeps(now, { "Iptc.", "Xmp." });
            } },
        { ID_CLEAR_IPTC, "IPTC data has been cleared successfully.", {},
            [&](const auto& now) {
                clears(now, { "Iptc." });
                keeps(now, { "Exif.", "Xmp." });
            } },
        { ID_CLEAR_XMP, "XMP data has been cleared successfully.", {},
            [&](const auto& now) {
                clears(now, { "Xmp." });
                keeps(now, { "Exif.", "Iptc." });
            } },
        { ID_CLEAR_ALL, "EXIF/IPTC/XMP data has been cleared successfully.", {},
            [&](const auto& now) {
                clears(now, { "Exif.", "Iptc.", "Xmp." });
            } },
        { ID_COPY_EXIF_TO_XMP, "EXIF data has been copied successfully.", {},
            [&](const auto& now) {
                EXPECT_EQ(ValuesOf(now, "Xmp.tiff.Make"), std::vector<std::string> { "Nikon" });
                EXPECT_EQ(ValuesOf(now, "Xmp.tsx.Project"), std::vector<std::string> { "Alpha" });
                keeps(now, { "Iptc." });
            } },
        { ID_COPY_XMP_TO_EXIF, "XMP data has been copied successfully.",
            [](const std::string& file) {
                RunShell("exiv2 -q -M'set Xmp.dc.creator XMP Artist' " + Quote(file));
            },
            [&](const auto& now) {
                EXPECT_EQ(ValuesOf(now, "Exif.Image.Artist"), std::vector<std::string> { "XMP Artist" });
                EXPECT_EQ(ValuesOf(now, "Exif.Image.Make"), std::vector<std::string> { "Nikon" });
                EXPECT_EQ(ValuesOf(now, "Exif.GPSInfo.GPSLatitudeRef"), std::vector<std::string> { "N" });
                keeps(now, { "Iptc." });
            } },
        { ID_COPY_IPTC_TO_XMP, "IPTC data has been copied successfully.", {},
            [&](const auto& now) {
                EXPECT_EQ(ValuesOf(now, "Xmp.dc.subject"), std::vector<std::string> { "k1, k2, k3" });
                EXPECT_EQ(ValuesOf(now, "Xmp.tsx.Project"), std::vector<std::string> { "Alpha" });
                keeps(now, { "Exif.", "Iptc." });
            } },
        { ID_COPY_XMP_TO_IPTC, "XMP data has been copied successfully.", {},
            [&](const auto& now) {
                EXPECT_EQ(
                    ValuesOf(now, "Iptc.Application2.Keywords"), (std::vector<std::string> { "s1", "s2" }));
                EXPECT_EQ(ValuesOf(now, "Iptc.Application2.Caption"),
                    ValuesOf(original, "Iptc.Application2.Caption"));
                keeps(now, { "Exif.", "Xmp." });
            } },
    };

    auto frame = openOn(4);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.closing);
        for (int i = 0; i < 4; ++i) {
            fs::copy_file(testsupport::Fixture("exif.jpg"), path(i), fs::copy_options::overwrite_existing);
            if (c.prepare)
                c.prepare(path(i));
        }
        const std::string untouched = imagetests::ReadBytes(path(3));
        select(*frame, { 0, 1, 2 });
        ASSERT_TRUE(frame->OnBatchCommand(c.command));
        waitForEnd(*frame);

        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(path(i));
            c.check(ReadWithExiv2(path(i)));
            EXPECT_NE(log(*frame).find(path(i) + " ... OK."), std::string::npos) << log(*frame);
        }
        EXPECT_EQ(imagetests::ReadBytes(path(3)), untouched) << "a row that was not selected";
        EXPECT_NE(log(*frame).rfind(std::string(c.closing) + "\n"), std::string::npos) << log(*frame);
        EXPECT_FALSE(leftTempFiles());
        // Only the focused row keeps its selection.
        EXPECT_EQ(frame->FileListView()->GetListCtrl()->GetSelectedRows(),
            std::vector<int> { rowOf(*frame, path(0)) });
    }
    // One dialog for every run, its log continued.
    EXPECT_NE(log(*frame).find("EXIF data has been cleared successfully."), std::string::npos);
}

TEST_F(ABatchRunFromTheWindow, clearsTheIptcOrXmpOfTiffsWithTheTagThatCarriesIt)
{
    // A TIFF carries its IPTC record and XMP packet in tags of its own
    // directory: each goes with its family, and only it.
    const struct {
        int command;
        const char* closing;
        std::vector<std::string> gone;
        std::vector<std::string> kept;
    } cases[] = {
        { ID_CLEAR_IPTC, "IPTC data has been cleared successfully.", { "Iptc.", "Exif.Image.IPTCNAA" },
            { "Xmp.dc.title", "Exif.Image.XMLPacket", "Exif.Image.Artist", "Exif.Photo.DateTimeOriginal" } },
        { ID_CLEAR_XMP, "XMP data has been cleared successfully.", { "Xmp.", "Exif.Image.XMLPacket" },
            { "Iptc.Application2.Caption", "Exif.Image.IPTCNAA", "Exif.Image.Artist", "Exif.Photo.DateTimeOriginal" } },
    };
    ending = ".tif";
    auto frame = openOn(2, "tagged_iptc_xmp.tif");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.closing);
        for (int i = 0; i < 2; ++i)
            fs::copy_file(testsupport::Fixture("tagged_iptc_xmp.tif"), path(i), fs::copy_options::overwrite_existing);
        select(*frame, { 0, 1 });
        ASSERT_TRUE(frame->OnBatchCommand(c.command));
        waitForEnd(*frame);
        for (int i = 0; i < 2; ++i) {
            SCOPED_TRACE(path(i));
            EXPECT_NE(log(*frame).find(path(i) + " ... OK."), std::string::npos) << log(*frame);
            const std::vector<Datum> now = ReadWithExiv2(path(i));
            for (const std::string& key : c.gone)
                EXPECT_FALSE(HasKeyStartingWith(now, key)) << key;
            for (const std::string& key : c.kept)
                EXPECT_TRUE(HasKeyStartingWith(now, key)) << key;
        }
        EXPECT_FALSE(leftTempFiles());
    }
}

TEST_F(ABatchRunFromTheWindow, clearExifLeavesNoThumbnailAndTheRowShowsWhatWasWritten)
{
    auto frame = openOn(3);
    select(*frame, { 0, 1, 2 });
    ASSERT_TRUE(frame->OnBatchCommand(ID_CLEAR_EXIF));
    EXPECT_EQ(questions, QStringList { "Are you sure you want to clear EXIF data in selected files ?" });
    waitForEnd(*frame);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(RunShell("exiv2 -q -pp " + Quote(path(i)) + " 2>/dev/null"), "")
            << "no preview in " << path(i);
        EXPECT_FALSE(HasKeyStartingWith(ReadWithExiv2(path(i)), "Exif."));
        // The Make column (a default column) is empty now.
        const FileListItem& row = frame->FileListView()->GetItemRecord(rowOf(*frame, path(i)));
        const TagId make = CTagsRegistryServer::GetInstance()->FindTagId("/Exif/Image/Make");
        for (std::size_t c = 0; c < frame->Columns().size(); ++c)
            if (frame->Columns()[c].tagId == make) {
                EXPECT_FALSE(row.values[c]) << path(i);
            }
    }
    // The focused file is shown again as it now stands.
    ASSERT_TRUE(frame->CurrentImage());
}

TEST_F(ABatchRunFromTheWindow, logsAndCountsAFileItCannotReadAndDoesTheOthers)
{
    auto frame = openOn(3);
    // Listed as an image, then no longer one.
    std::ofstream(path(1), std::ios::trunc) << "not an image";
    select(*frame, { 0, 1, 2 });
    ASSERT_TRUE(frame->OnBatchCommand(ID_CLEAR_EXIF));
    waitForEnd(*frame);
    EXPECT_FALSE(HasKeyStartingWith(ReadWithExiv2(path(0)), "Exif."));
    EXPECT_FALSE(HasKeyStartingWith(ReadWithExiv2(path(2)), "Exif."));
    const std::string text = log(*frame);
    EXPECT_NE(text.find(path(1) + " ... Fail."), std::string::npos) << text;
    EXPECT_NE(text.find("1 of the 3 selected files could not be read"), std::string::npos) << text;
    EXPECT_EQ(text.find("successfully"), std::string::npos) << text;
}

TEST_F(ABatchRunFromTheWindow, refusesARunWithoutSelectedFiles)
{
    auto frame = openOn(1);
    frame->FileListView()->GetListCtrl()->clearSelection();
    EXPECT_FALSE(frame->OnBatchCommand(ID_CLEAR_EXIF));
    EXPECT_FALSE(frame->OnBatchCommand(ID_EXPORT_CSV));
    EXPECT_TRUE(questions.isEmpty()) << "refused before the question";
    EXPECT_EQ(messages, (QStringList { "No files are selected.", "No files are selected." }));
    EXPECT_FALSE(frame->BatchRun().Progress().HasWindow());
    EXPECT_FALSE(fs::exists(path(0) + ".txt"));
}

TEST_F(ABatchRunFromTheWindow, exportsWriteBesideEachSelectedImage)
{
    auto frame = openOn(3);
    const std::string before = imagetests::ReadBytes(path(0));
    select(*frame, { 0, 1, 2 });
    ASSERT_TRUE(frame->OnBatchCommand(ID_EXPORT_XML));
    waitForEnd(*frame);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(fs::is_regular_file(path(i) + ".xml")) << path(i);
    EXPECT_EQ(imagetests::ReadBytes(path(0)), before);
    EXPECT_NE(
        log(*frame).find("Export completed. The resulting files have the same names as\n"), std::string::npos)
        << log(*frame);
}

TEST_F(AWorkerThreadInTheWindow, closingTheProgressDialogStopsTheRunAfterTheRowInProgress)
{
    auto frame = openOn(5);
    std::vector<std::string> before;
    for (int i = 0; i < 5; ++i)
        before.push_back(imagetests::ReadBytes(path(i)));
    // The user closes the dialog while the second row is processed: the
    // click is handled after that row, before the next. (Rows are logged and
    // refreshed as their group is put in place; the bar steps per row.)
    std::string stoppedLog;
    const auto stopAtTheSecondRow = [&](int value) {
        // While the run is under way: the wait cursor, and no sorting.
        EXPECT_EQ(frame->cursor().shape(), Qt::WaitCursor);
        EXPECT_FALSE(frame->FileListView()->GetListCtrl()->header()->sectionsClickable());
        if (value != 2)
            return;
        QTimer::singleShot(0, frame.get(), [&] {
            QPointer<QPlainTextEdit> edit = logEdit(*frame);
            // Esc in the dialog, as the Close button does.
            testsupport::PressKey(*frame->BatchRun().Progress().Window(), Qt::Key_Escape);
            ASSERT_TRUE(edit);
            stoppedLog = edit->toPlainText().toStdString();
        });
    };
    testsupport::OnWindowShown barWatch("d204", [&](QWidget& dialog) {
        if (auto* bar = dialog.findChild<QProgressBar*>("c1010"))
            QObject::connect(bar, &QProgressBar::valueChanged, frame.get(), stopAtTheSecondRow);
    });
    select(*frame, { 0, 1, 2, 3, 4 });
    ASSERT_TRUE(frame->OnBatchCommand(ID_CLEAR_IPTC));
    waitForEnd(*frame);

    // The dialog stays on the stopped run: its end in the log and the status
    // line, the bar where the run stopped; the next Close removes it.
    QPointer<QDialog> dialog = frame->BatchRun().Progress().Window();
    ASSERT_TRUE(dialog) << "the stopped run's dialog stays open";
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->windowTitle(), "Processing stopped");
    const std::string stopped = "The run was stopped: 2 of the 5 selected files were processed.";
    EXPECT_EQ(dialog->findChild<QLabel*>("c1011")->text().toStdString(), stopped);
    const QProgressBar* bar = dialog->findChild<QProgressBar*>("c1010");
    EXPECT_EQ(bar->value(), 2);
    EXPECT_EQ(bar->maximum(), 5);
    EXPECT_NE(log(*frame).rfind(stopped + "\n"), std::string::npos) << log(*frame);
    QTest::mouseClick(dialog->findChild<QPushButton*>("c2"), Qt::LeftButton);
    EXPECT_FALSE(frame->BatchRun().Progress().HasWindow()) << "closed";
    EXPECT_TRUE(frame->FileListView()->GetListCtrl()->header()->sectionsClickable()) << "sorting again";
    EXPECT_TRUE(frame->cursor().shape() == Qt::ArrowCursor) << "the wait cursor is gone";
    std::vector<int> changed;
    for (int i = 0; i < 5; ++i)
        if (imagetests::ReadBytes(path(i)) != before[std::size_t(i)])
            changed.push_back(rowOf(*frame, path(i)));
    EXPECT_EQ(changed.size(), 2u);
    EXPECT_NE(
        stoppedLog.find("The run was stopped: 2 of the 5 selected files were processed."), std::string::npos)
        << stoppedLog;
    EXPECT_EQ(stoppedLog.find("successfully"), std::string::npos) << stoppedLog;
    EXPECT_FALSE(leftTempFiles());
}

// A one-tag edit keeps the selection for the next tag; stopped, it shows
// where, as every run does: the rows it did are unselected (but the focused
// one), those it did not do stay selected.
TEST_F(AWorkerThreadInTheWindow, aStoppedOneTagEditUnselectsTheRowsItDid)
{
    auto frame = openOn(5);
    std::vector<std::string> before;
    for (int i = 0; i < 5; ++i)
        before.push_back(imagetests::ReadBytes(path(i)));
    select(*frame, { 0, 1, 2, 3, 4 });
    frame->SelectFile(rowOf(*frame, path(0)));
    ASSERT_TRUE(frame->CurrentImage());
    const auto stopAtTheSecondRow = [&](int value) {
        if (value != 2)
            return;
        QTimer::singleShot(0, frame.get(),
            [&] { testsupport::PressKey(*frame->BatchRun().Progress().Window(), Qt::Key_Escape); });
    };
    testsupport::OnWindowShown barWatch("d204", [&](QWidget& dialog) {
        if (auto* bar = dialog.findChild<QProgressBar*>("c1010"))
            QObject::connect(bar, &QProgressBar::valueChanged, frame.get(), stopAtTheSecondRow);
    });
    editExposureTime(*frame, "0.008");

    ASSERT_NE(log(*frame).find("The run was stopped"), std::string::npos) << log(*frame);
    const std::vector<int> selectedRows = frame->FileListView()->GetListCtrl()->GetSelectedRows();
    const std::set<int> selected(selectedRows.begin(), selectedRows.end());
    const int focused = frame->FileListView()->GetSelectedRecord();
    int done = 0;
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(path(i));
        const int fileRow = rowOf(*frame, path(i));
        const bool written = imagetests::ReadBytes(path(i)) != before[std::size_t(i)];
        done += written;
        EXPECT_EQ(selected.count(fileRow) != 0, !written || fileRow == focused);
    }
    EXPECT_EQ(done, 2);
}

// A single-file transfer runs as a run of rows does: the window stays live,
// and Esc in the progress dialog stops it after the record in progress; the
// dialog then stays on the stopped run. An import has applied the records
// before the stop; an export writes nothing, and its file keeps what it held.
TEST_F(AWorkerThreadInTheWindow, escStopsASingleFileTransferAfterTheRecordInProgress)
{
    struct Case {
        const char* what;
        int command;
        const char* stopped;
    };
    const Case cases[] = {
        { "an import", ID_IMPORT_CSV, "The run was stopped: 2 of the 6 files named in the import file were processed." },
        { "an export", ID_EXPORT_XML, "The run was stopped: 2 of the 6 selected files were processed." },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(pictures.Path());
        fs::create_directories(pictures.Path());
        auto frame = openOn(6);
        frame->GetSettings().SingleFileTransfer = 1;
        std::vector<std::string> before;
        std::string lines;
        for (int i = 0; i < 6; ++i) {
            before.push_back(imagetests::ReadBytes(path(i)));
            lines += "\"/File/Main/FilePath\", \"" + path(i) + "\"\r\n\"/Exif/Image/Artist\", \"Artist " + name(i)
                + "\"\r\n";
        }
        const bool isImport = c.command == ID_IMPORT_CSV;
        const std::string single = isImport ? WriteText(data, "import.txt", lines) : WriteText(data, "all.xml", "old");
        testsupport::ScriptedPrompts prompts;
        prompts.Answer(single);

        // The bar steps once a record is done; at the second the user
        // presses Esc, handled before the next record.
        bool sawRunning = false;
        const auto stopAtTheSecond = [&](int value) {
            if (value != 2)
                return;
            sawRunning = frame->BatchRun().IsRunning();
            QTimer::singleShot(0, frame.get(),
                [&] { testsupport::PressKey(*frame->BatchRun().Progress().Window(), Qt::Key_Escape); });
        };
        testsupport::OnWindowShown barWatch("d204", [&](QWidget& dialog) {
            if (auto* bar = dialog.findChild<QProgressBar*>("c1010"))
                QObject::connect(bar, &QProgressBar::valueChanged, frame.get(), stopAtTheSecond);
        });
        select(*frame, { 0, 1, 2, 3, 4, 5 });
        ASSERT_TRUE(frame->OnBatchCommand(c.command));
        EXPECT_TRUE(frame->BatchRun().IsRunning()) << "the command returns while the run goes on";
        waitForEnd(*frame);
        EXPECT_TRUE(sawRunning);

        QPointer<QDialog> dialog = frame->BatchRun().Progress().Window();
        ASSERT_TRUE(dialog) << "the stopped run's dialog stays open";
        EXPECT_TRUE(dialog->isVisible());
        const std::string text = log(*frame);
        EXPECT_NE(text.rfind(std::string(c.stopped) + "\n"), std::string::npos) << text;
        EXPECT_EQ(dialog->findChild<QProgressBar*>("c1010")->value(), 2);
        int changed = 0;
        for (int i = 0; i < 6; ++i)
            changed += imagetests::ReadBytes(path(i)) != before[std::size_t(i)];
        if (isImport) {
            EXPECT_EQ(changed, 2);
            EXPECT_EQ(text.find("Import completed."), std::string::npos) << text;
        } else {
            EXPECT_EQ(changed, 0);
            EXPECT_EQ(ReadWholeFile(single), "old") << "a stopped export writes nothing";
            EXPECT_NE(text.find("The file " + single + " was not written."), std::string::npos) << text;
            EXPECT_EQ(text.find(" ... OK."), std::string::npos) << text;
        }
        QTest::mouseClick(dialog->findChild<QPushButton*>("c2"), Qt::LeftButton);
        EXPECT_FALSE(frame->BatchRun().Progress().HasWindow()) << "the next Close removes it";
        EXPECT_FALSE(leftTempFiles());
        frame->close();
    }
}

TEST_F(AWorkerThreadInTheWindow, aFailingRowEndsTheRunAndTheRestKeepTheirSelection)
{
    auto frame = openOn(3);
    std::vector<std::string> before;
    for (int i = 0; i < 3; ++i)
        before.push_back(imagetests::ReadBytes(path(i)));
    // No line names a tag: not the CSV form.
    const std::string import = WriteText(data, "import.txt", "\"just\", \"words\"\r\n");
    testsupport::ScriptedPrompts prompts;
    prompts.Answer(import);
    select(*frame, { 0, 1, 2 });
    ASSERT_TRUE(frame->OnBatchCommand(ID_IMPORT_CSV));
    waitForEnd(*frame);

    const std::string text = log(*frame);
    const std::string firstRow = frame->FileListView()->GetItemRecord(0).path;
    EXPECT_NE(text.find("Error(0x80040903): Invalid format file " + import), std::string::npos) << text;
    EXPECT_EQ(text.find("Import completed."), std::string::npos) << text;
    expectEndedAfterOneRow(text, before);
    EXPECT_EQ(frame->FileListView()->GetListCtrl()->GetSelectedRows().size(), 3u - (firstRow != path(0)));
}

TEST_F(ABatchRunFromTheWindow, aOneTagEditWritesOnlyThatTagIntoEachSelectedFile)
{
    auto frame = openOn(3);
    // Each file differs from the current image in another tag.
    for (int i = 0; i < 3; ++i)
        RunShell("exiv2 -q -M" + Quote("set Exif.Image.Artist " + name(i)) + " mo " + Quote(path(i)));
    select(*frame, { 1, 0, 2 });
    frame->SelectFile(rowOf(*frame, path(1)));
    ASSERT_TRUE(frame->CurrentImage());

    // The baseline: each file rewritten without any change (a run writes
    // nothing then, so the save is asked for here).
    std::vector<std::vector<std::string>> before;
    for (int i = 0; i < 3; ++i) {
        const std::string baseline = data / ("baseline-" + name(i));
        fs::copy_file(path(i), baseline);
        CImiAutoRef<CImiImage> image = imagetests::OpenAndReadImage(baseline);
        ASSERT_TRUE(image);
        ASSERT_EQ(ReplaceImageForBatchOperation(ReplaceRequestForImage(image, false)).result, S_IMI_OK);
        before.push_back(exivLines(baseline));
    }

    editExposureTime(*frame, "0.008");

    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(path(i));
        const std::vector<std::string> after = exivLines(path(i));
        const auto gone = LinesWithout(before[std::size_t(i)], after);
        const auto added = LinesWithout(after, before[std::size_t(i)]);
        ASSERT_EQ(gone.size(), 1u) << ::testing::PrintToString(gone);
        ASSERT_EQ(added.size(), 1u) << ::testing::PrintToString(added);
        EXPECT_EQ(added[0].substr(0, added[0].find(' ')), "Exif.Photo.ExposureTime");
        EXPECT_EQ(RunShell("exiv2 -q -Pv -K Exif.Photo.ExposureTime " + Quote(path(i))), "1/125\n");
    }
    EXPECT_NE(log(*frame).find("Updating ...\n"), std::string::npos);
    EXPECT_NE(log(*frame).find("EXIF/IPTC data has been written successfully."), std::string::npos)
        << log(*frame);
}

// Three files: New York (N, W), Sydney (S, E) and one without GPS. A
// longitude typed with New York focused reaches every file as a western one.
TEST_F(ABatchRunFromTheWindow, aGpsEditWritesEachCoordinateWithTheReferenceShown)
{
    const char* positions[] = {
        "-M\"set Exif.GPSInfo.GPSLatitudeRef N\" -M\"set Exif.GPSInfo.GPSLatitude 40/1 42/1 46/1\" "
        "-M\"set Exif.GPSInfo.GPSLongitudeRef W\" -M\"set Exif.GPSInfo.GPSLongitude 74/1 0/1 21/1\"",
        "-M\"set Exif.GPSInfo.GPSLatitudeRef S\" -M\"set Exif.GPSInfo.GPSLatitude 33/1 52/1 4/1\" "
        "-M\"set Exif.GPSInfo.GPSLongitudeRef E\" -M\"set Exif.GPSInfo.GPSLongitude 151/1 12/1 26/1\"",
    };
    auto frame = openOn(3, "exif.jpg", [&](int i) {
        if (i < 2)
            RunShell("exiv2 -q " + std::string(positions[i]) + " mo " + Quote(path(i)));
        else
            RunShell("exiftool -q -overwrite_original -gps:all= " + Quote(path(i)));
    });
    // Signed positions as exiftool reads them: latitude, longitude per file.
    const std::string positionsRead
        = "exiftool -n -T -GPSLatitude -GPSLongitude " + Quote(path(0)) + " " + Quote(path(1)) + " " + Quote(path(2));
    ASSERT_EQ(RunShell(positionsRead), "40.7127777777778\t-74.0058333333333\n-33.8677777777778\t151.207222222222\n-\t-\n");
    select(*frame, { 0, 1, 2 });
    frame->SelectFile(rowOf(*frame, path(0)));

    onNextModal([](QWidget* modal) {
        auto* dialog = qobject_cast<CEditMetadataPropertyDlg*>(modal);
        ASSERT_TRUE(dialog);
        onNextModal([](QWidget* coordinates) {
            coordinates->findChild<QAbstractButton*>("c1032")->click();
            auto* degrees = coordinates->findChild<QLineEdit*>("c1039");
            degrees->setText("73.5");
            emit degrees->textEdited("73.5");
            qobject_cast<QDialog*>(coordinates)->accept();
        });
        dialog->findChild<QAbstractButton*>("c1065")->click();
        dialog->accept();
    });
    frame->Action(ID_EDIT_METADATA)->trigger();
    waitForEnd(*frame);

    // Every longitude is western; the latitudes were not touched, each keeps
    // its own hemisphere.
    EXPECT_EQ(RunShell(positionsRead), "40.7127777777778\t-73.5\n-33.8677777777778\t-73.5\n-\t-73.5\n");
    EXPECT_EQ(RunShell("exiv2 -q -Pv -K Exif.GPSInfo.GPSLongitudeRef " + Quote(path(2))), "W\n");
    EXPECT_NE(log(*frame).find("EXIF/IPTC data has been written successfully."), std::string::npos)
        << log(*frame);
}

// Every way a run ends leaves the bar still: full when the run went through,
// where the run got to otherwise; a run of no files keeps no busy bar.
TEST_F(ABatchRunFromTheWindow, everyWayARunEndsLeavesTheBarInItsEndState)
{
    auto frame = openOn(2);
    const auto bar = [&frame] {
        QDialog* window = frame->BatchRun().Progress().Window();
        return window ? window->findChild<QProgressBar*>("c1010") : nullptr;
    };

    // A single-file import that fails before it applies any record.
    frame->GetSettings().SingleFileTransfer = 1;
    testsupport::ScriptedPrompts prompts;
    prompts.Answer(WriteText(data, "none.txt", "\"/Exif/Image/Make\", \"Canon\"\r\n"));
    ASSERT_TRUE(frame->OnBatchCommand(ID_IMPORT_CSV));
    waitForEnd(*frame);
    ASSERT_TRUE(bar());
    EXPECT_LT(bar()->minimum(), bar()->maximum()) << "busy";
    EXPECT_EQ(bar()->value(), bar()->minimum());

    // A run through both files.
    frame->GetSettings().SingleFileTransfer = 0;
    select(*frame, { 0, 1 });
    ASSERT_TRUE(frame->OnBatchCommand(ID_CLEAR_XMP));
    waitForEnd(*frame);
    EXPECT_EQ(bar()->maximum(), 2);
    EXPECT_EQ(bar()->value(), 2);

    // The other ends, as the run's handlers see them.
    struct Case {
        const char* name;
        int rows;
        int steps;
        ImiResult result;
        int value;
        int maximum;
    };
    const Case cases[] = {
        { "stopped after the first of three files", 3, 1, E_BATCH_CANCELLED, 1, 3 },
        { "failed at the third file", 3, 2, E_IMI_WRITE_FAILED, 2, 3 },
        { "a single-file run without records", 0, 0, S_IMI_OK, 1, 1 },
        { "a single-file run ended early", 4, 1, E_BATCH_DONE, 4, 4 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        frame->BatchRun().OnBatchBegin(c.rows, OpClearXmp);
        for (int step = 0; step < c.steps; ++step)
            frame->BatchRun().Progress().StepIt();
        frame->BatchRun().OnBatchEnd(c.result, OpClearXmp, {});
        ASSERT_TRUE(bar());
        EXPECT_EQ(bar()->value(), c.value);
        EXPECT_EQ(bar()->maximum(), c.maximum);
    }
}

namespace {

//! What keeps waking the program for window: a timer of any of its objects,
//! or an animation of theirs that runs (a style's busy bar, driven by a
//! timer of Qt's animation driver, which belongs to no window).
std::vector<std::string> wakersIn(QWidget& window)
{
    QList<QObject*> objects = window.findChildren<QObject*>();
    objects.prepend(&window);
    std::vector<std::string> wakers;
    for (QObject* object : objects) {
        const std::string name = std::string(object->metaObject()->className()) + " "
            + object->objectName().toStdString();
        if (!QAbstractEventDispatcher::instance()->registeredTimers(object).isEmpty())
            wakers.push_back("a timer of " + name);
        if (const auto* animation = qobject_cast<QAbstractAnimation*>(object);
            animation && animation->state() == QAbstractAnimation::Running)
            wakers.push_back("a running " + name);
    }
    return wakers;
}

//! Paints the progress dialog's bar as soon as the dialog shows, before the
//! run goes on: the screen shows the run's start while the import file is
//! read. (The worker's next message is posted after the begin is answered,
//! behind this paint.)
class PaintOnShow : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && watched->objectName() == "d204")
            if (auto* bar = static_cast<QWidget*>(watched)->findChild<QProgressBar*>("c1010"))
                QMetaObject::invokeMethod(bar, [bar] { bar->repaint(); }, Qt::QueuedConnection);
        return false;
    }
};

} // namespace

// A single-file import of a file that is not the form ends at once, its cause
// shown: from then on the window waits for the user and does nothing else,
// however long the result stays open.
TEST_F(ABatchRunFromTheWindow, isIdleWhileTheResultOfARefusedSingleFileImportIsShown)
{
    auto frame = openOn(2);
    frame->GetSettings().SingleFileTransfer = 1;
    select(*frame, { 0, 1 });
    struct Case {
        const char* name;
        int command;
        std::string file;
    };
    const Case cases[] = {
        { "an XML form with an unknown entity", ID_IMPORT_XML,
            WriteText(data, "entity.xml",
                "<?xml version=\"1.0\"?>\n<Export><FileInfo>&nosuch;</FileInfo></Export>\n") },
        { "an XML file of another root", ID_IMPORT_XML, WriteText(data, "other.xml", "<NotExport/>\n") },
        { "a text file without tag lines", ID_IMPORT_CSV, WriteText(data, "words.txt", "just words\r\n") },
    };
    PaintOnShow paintOnShow;
    qApp->installEventFilter(&paintOnShow);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        runSingleFile(*frame, c.command, c.file);
        QDialog* dialog = frame->BatchRun().Progress().Window();
        ASSERT_TRUE(dialog);
        EXPECT_NE(log(*frame).find("Error(0x80040903): Invalid format file " + c.file), std::string::npos)
            << log(*frame);
        // The result painted: whatever would keep running runs by now.
        testsupport::GoRound();
        EXPECT_EQ(wakersIn(*dialog), std::vector<std::string> {});
        QTest::mouseClick(dialog->findChild<QPushButton*>("c2"), Qt::LeftButton);
        ASSERT_FALSE(frame->BatchRun().Progress().HasWindow());
    }
    qApp->removeEventFilter(&paintOnShow);
}

TEST_F(ABatchRunFromTheWindow, theEditDialogCancelledStartsNothing)
{
    auto frame = openOn(1);
    select(*frame, { 0 });
    frame->SelectFile(0);
    ASSERT_TRUE(frame->CurrentImage());
    bool opened = false;
    onNextModal([&opened](QWidget* modal) {
        opened = qobject_cast<CEditMetadataPropertyDlg*>(modal) != nullptr;
        qobject_cast<QDialog*>(modal)->reject();
    });
    frame->Action(ID_EDIT_METADATA)->trigger();
    EXPECT_TRUE(opened);
    EXPECT_FALSE(frame->BatchRun().IsRunning());
    EXPECT_FALSE(frame->BatchRun().Progress().HasWindow());
}

// Walked by keys only: Enter on a field's small button presses that button
// (reverts the field, opens the field's dialog), never OK; and OK with
// nothing changed leaves every selected file as it was.
TEST_F(ABatchRunFromTheWindow, enterPressesAFieldsSmallButtonAndAnOkWithoutAChangeWritesNothing)
{
    auto frame = openOn(4);
    frame->GetSettings().MoveToRecycleBin = 1;
    frame->GetSettings().CreateExifThumbnail = 1;
    select(*frame, { 0, 1, 2, 3 });
    frame->SelectFile(rowOf(*frame, path(0)));
    ASSERT_TRUE(frame->CurrentImage());
    std::vector<std::string> bytes;
    std::vector<ino_t> inodes;
    for (int i = 0; i < 4; ++i) {
        bytes.push_back(imagetests::ReadBytes(path(i)));
        inodes.push_back(inodeOf(path(i)));
    }

    bool walked = false;
    onNextModal([&walked](QWidget* modal) {
        QPointer<QWidget> dialog = qobject_cast<CEditMetadataPropertyDlg*>(modal);
        ASSERT_TRUE(dialog);
        if (!testsupport::AwaitKeyboard(*dialog))
            return;
        const auto tabTo = [&dialog](const char* name) {
            const QWidget* target = dialog->findChild<QWidget*>(name);
            for (int step = 0; step < 60 && dialog && QApplication::focusWidget() != target; ++step)
                testsupport::PressKey(*dialog, Qt::Key_Tab);
            return target && QApplication::focusWidget() == target;
        };
        // A sub-dialog opened by the key is answered with Escape.
        const auto pressOpensADialog = [&dialog](const char* button) {
            auto opened = std::make_shared<bool>(false);
            QTimer::singleShot(0, [opened, dialog] {
                QWidget* sub = QApplication::activeModalWidget();
                if (!sub || sub == dialog)
                    return;
                *opened = true;
                if (testsupport::AwaitKeyboard(*sub))
                    testsupport::PressKey(*sub, Qt::Key_Escape);
            });
            testsupport::PressKey(*dialog, Qt::Key_Return);
            EXPECT_TRUE(QTest::qWaitFor([&opened] { return *opened; }, testsupport::EventWaitMs)) << button;
            if (!dialog || !dialog->isVisible())
                return false;
            // The offscreen platform gives the keyboard back only when asked.
            return dialog->isActiveWindow() || testsupport::ShowActive(*dialog);
        };

        ASSERT_TRUE(tabTo("c1022"));
        testsupport::TypeText(*dialog, "(c) Test");
        auto* copyright = dialog->findChild<QLineEdit*>("c1022");
        ASSERT_EQ(copyright->text(), "(c) Test");
        testsupport::PressKey(*dialog, Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), dialog->findChild<QWidget*>("c1035")) << "the revert button";
        testsupport::PressKey(*dialog, Qt::Key_Return);
        ASSERT_TRUE(dialog && dialog->isVisible()) << "Enter on the revert button ended the dialog";
        EXPECT_EQ(copyright->text(), "");

        ASSERT_TRUE(tabTo("c1028"));
        ASSERT_TRUE(pressOpensADialog("the date's button")) << "Enter on the date's button ended the dialog";

        // Over to the GPS page by its tab.
        auto* tabs = dialog->findChild<QTabBar*>();
        ASSERT_TRUE(tabs);
        for (int step = 0; step < 60 && QApplication::focusWidget() != tabs; ++step)
            testsupport::PressKey(*dialog, Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), tabs);
        testsupport::PressKey(*dialog, Qt::Key_Right);
        ASSERT_EQ(tabs->currentIndex(), 1);
        for (const char* button : { "c1066", "c1065" }) {
            ASSERT_TRUE(tabTo(button)) << button;
            ASSERT_TRUE(pressOpensADialog(button)) << "Enter on " << button << " ended the dialog";
        }

        // Enter in a text field is OK.
        walked = true;
        ASSERT_TRUE(tabTo("c1062"));
        testsupport::PressKey(*dialog, Qt::Key_Return);
    });
    frame->Action(ID_EDIT_METADATA)->trigger();
    EXPECT_TRUE(walked);
    waitForEnd(*frame);

    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(path(i));
        EXPECT_EQ(imagetests::ReadBytes(path(i)), bytes[std::size_t(i)]);
        EXPECT_EQ(inodeOf(path(i)), inodes[std::size_t(i)]) << "the file was rewritten";
    }
    EXPECT_FALSE(fs::exists(data / "Trash")) << "a copy went to the Trash";
    EXPECT_FALSE(frame->BatchRun().Progress().HasWindow());
}

// Enter on the Make row of the chosen file, Enter again in its editor with
// the value untouched: the value goes to the selected file that holds
// another one, and the files that hold it already stay as they are (no
// rewrite, no copy in the Trash).
TEST_F(ABatchRunFromTheWindow, anUntouchedOkInATagsEditorWritesOnlyTheFilesThatHoldAnotherValue)
{
    auto frame = openOn(3, "exif.jpg", [this](int i) {
        if (i == 2)
            RunShell("exiv2 -q -M" + Quote("set Exif.Image.Make Canon") + " mo " + Quote(path(i)));
    });
    frame->GetSettings().MoveToRecycleBin = 1;
    frame->GetSettings().CreateExifThumbnail = 1;
    const std::string make = "exiv2 -q -Pv -K Exif.Image.Make ";
    ASSERT_EQ(RunShell(make + Quote(path(0))), "Nikon\n");
    ASSERT_EQ(RunShell(make + Quote(path(2))), "Canon\n");
    std::vector<std::string> bytes;
    std::vector<ino_t> inodes;
    for (int i = 0; i < 3; ++i) {
        bytes.push_back(imagetests::ReadBytes(path(i)));
        inodes.push_back(inodeOf(path(i)));
    }
    select(*frame, { 0, 1, 2 });
    frame->SelectFile(rowOf(*frame, path(0)));
    ASSERT_TRUE(frame->CurrentImage());
    ASSERT_TRUE(testsupport::ShowActive(*frame));

    ASSERT_TRUE(FocusPropertyRow(*frame, "Exif", "/Exif/Image/Make"));

    QString shown;
    onNextModal([&shown](QWidget* modal) {
        if (!testsupport::AwaitKeyboard(*modal))
            return;
        if (auto* value = qobject_cast<QLineEdit*>(QApplication::focusWidget()))
            shown = value->text();
        testsupport::PressKey(*modal, Qt::Key_Return);
    });
    testsupport::PressKey(*frame, Qt::Key_Return);
    EXPECT_EQ(shown, "Nikon") << "the editor opened on the chosen file's value";
    waitForEnd(*frame);

    const std::string text = log(*frame);
    for (int i = 0; i < 3; ++i)
        EXPECT_NE(text.find(path(i) + " ... OK."), std::string::npos) << text;
    EXPECT_NE(text.find("EXIF/IPTC data has been written successfully."), std::string::npos) << text;
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(path(i));
        EXPECT_EQ(imagetests::ReadBytes(path(i)), bytes[std::size_t(i)]);
        EXPECT_EQ(inodeOf(path(i)), inodes[std::size_t(i)]) << "the file was rewritten";
    }
    EXPECT_EQ(RunShell(make + Quote(path(2))), "Nikon\n");
    EXPECT_NE(inodeOf(path(2)), inodes[2]);
    // The one file rewritten has its previous version in the Trash, and it alone.
    EXPECT_EQ(testsupport::NamesStartingWith(data / "Trash/files", ""), std::vector<std::string> { name(2) });
    EXPECT_EQ(imagetests::ReadBytes((data.Path() / "Trash/files" / name(2)).string()), bytes[2]);
    EXPECT_FALSE(leftTempFiles());
}

TEST_F(ABatchRunFromTheWindow, roundTripsSingleFilesOverTheSelectedImages)
{
    struct Form {
        int exportCommand;
        int importCommand;
        const char* file;
        const char* defaultName;
    };
    const Form forms[] = {
        { ID_EXPORT_XML, ID_IMPORT_XML, "all.xml", "Export_XML" },
        { ID_EXPORT_CSV, ID_IMPORT_CSV, "all.txt", "Export_CSV" },
    };
    auto frame = openOn(4);
    frame->GetSettings().SingleFileTransfer = 1;
    for (const Form& form : forms) {
        SCOPED_TRACE(form.file);
        const std::string single = data / form.file;
        testsupport::ScriptedPrompts prompts;
        prompts.Answer(single);
        prompts.Answer(single);
        for (int i = 0; i < 4; ++i)
            RunShell(
                "exiv2 -q -M" + Quote("set Exif.Image.Artist Artist " + name(i)) + " mo " + Quote(path(i)));

        select(*frame, { 0, 1, 2 });
        ASSERT_TRUE(frame->OnBatchCommand(form.exportCommand));
        waitForEnd(*frame);
        ASSERT_EQ(prompts.requests.size(), 1u);
        EXPECT_EQ(prompts.requests[0].proposedName, form.defaultName);
        EXPECT_TRUE(fs::is_regular_file(single));
        EXPECT_NE(log(*frame).rfind("Export completed.\n"), std::string::npos) << log(*frame);

        for (int i = 0; i < 4; ++i)
            RunShell("exiv2 -q -M'set Exif.Image.Artist Changed' mo " + Quote(path(i)));
        frame->FileListView()->GetListCtrl()->clearSelection();
        ASSERT_TRUE(frame->OnBatchCommand(form.importCommand)) << "an import needs no selection";
        waitForEnd(*frame);
        const std::string text = log(*frame);
        EXPECT_NE(text.rfind("Import completed.\n"), std::string::npos) << text;
        EXPECT_EQ(text.find("No files are selected."), std::string::npos) << text;
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(ValuesOf(ReadWithExiv2(path(i)), "Exif.Image.Artist"),
                std::vector<std::string> { "Artist " + name(i) })
                << path(i);
        EXPECT_EQ(
            ValuesOf(ReadWithExiv2(path(3)), "Exif.Image.Artist"), std::vector<std::string> { "Changed" })
            << "not in the file";
        EXPECT_FALSE(leftTempFiles());
    }
}

TEST_F(ABatchRunFromTheWindow, aSingleFileExportCountsTheFilesItCannotRead)
{
    auto frame = openOn(3);
    std::ofstream(path(1), std::ios::trunc) << "not an image";
    frame->GetSettings().SingleFileTransfer = 1;
    const std::string single = data / "all.txt";
    testsupport::ScriptedPrompts prompts;
    prompts.Answer(single);
    select(*frame, { 0, 1, 2 });
    ASSERT_TRUE(frame->OnBatchCommand(ID_EXPORT_CSV));
    waitForEnd(*frame);
    const std::string text = log(*frame);
    EXPECT_NE(text.find(path(1) + " ... Fail."), std::string::npos) << text;
    EXPECT_NE(text.find("1 of the 3 selected files could not be read"), std::string::npos) << text;
    EXPECT_EQ(text.find("Export completed."), std::string::npos) << text;
    EXPECT_NE(ReadWholeFile(single).find(path(2)), std::string::npos) << "the others are exported";
}

TEST_F(ABatchRunFromTheWindow, aSingleFileImportEndsByCountingTheRecordsItCouldNotApply)
{
    auto frame = openOn(4);
    frame->GetSettings().SingleFileTransfer = 1;
    // b is no longer an image, and the file elsewhere is not listed: neither
    // is opened; a and c are imported. d's value does not fit its file.
    std::ofstream(path(1), std::ios::trunc) << "not an image";
    const std::string elsewhere = data / "elsewhere.jpg";
    fs::copy_file(testsupport::Fixture("exif.jpg"), elsewhere);
    const auto record = [](const std::string& file, const std::string& artist) {
        return "\"/File/Main/FilePath\", \"" + file + "\"\r\n\"/Exif/Image/Artist\", \"" + artist + "\"\r\n";
    };
    struct Case {
        const char* what;
        std::string lines;
        const char* closing;
    };
    const Case cases[] = {
        { "two of four not found or opened",
            record(path(0), "Ann") + record(path(1), "Bob") + record(elsewhere, "Eve") + record(path(2), "Cy")
                + "\"/Exif/Image/Nothing\", \"1\"\r\n",
            "\n2 of the 4 files named in the import file could not be found or opened; the others were processed.\n"
            "\nThe tag /Exif/Image/Nothing,1 is not available for editing" },
        { "the only one refused", record(path(3), std::string(70000, 'a')),
            "\n1 of the 1 files named in the import file failed.\n" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string import = WriteText(data, "import.txt", c.lines);
        testsupport::ScriptedPrompts prompts;
        prompts.Answer(import);
        frame->FileListView()->GetListCtrl()->clearSelection();
        ASSERT_TRUE(frame->OnBatchCommand(ID_IMPORT_CSV));
        waitForEnd(*frame);
        const std::string text = log(*frame);
        EXPECT_EQ(text.substr(text.size() - std::min(text.size(), std::strlen(c.closing))), c.closing) << text;
        EXPECT_EQ(text.find("Import completed."), std::string::npos) << "never a plain success: " << text;
        frame->BatchRun().Progress().Close();
    }
    EXPECT_EQ(ValuesOf(ReadWithExiv2(path(0)), "Exif.Image.Artist"), std::vector<std::string> { "Ann" });
    EXPECT_EQ(ValuesOf(ReadWithExiv2(path(2)), "Exif.Image.Artist"), std::vector<std::string> { "Cy" });
    EXPECT_FALSE(leftTempFiles());
}

// A file that is not the single XML form names its cause in the run's end.
TEST_F(ABatchRunFromTheWindow, aSingleFileXmlImportOfAnotherDocumentEndsWithItsCause)
{
    auto frame = openOn(2);
    frame->GetSettings().SingleFileTransfer = 1;
    const std::string before = imagetests::ReadBytes(path(0));
    const auto properties = [](const std::string& tag, const std::string& value) {
        return "<Properties><tag>" + tag + "</tag><type>ascii</type><count>1</count><value>" + value
            + "</value></Properties>";
    };
    // A record of the listed file, under another root.
    const std::string import = WriteText(data, "other.xml",
        "<?xml version=\"1.0\"?>\n<x><FileInfo>" + properties("/File/Main/FilePath", path(0))
            + "</FileInfo><ExifInfo>" + properties("/Exif/Image/Artist", "Ann") + "</ExifInfo></x>\n");
    testsupport::ScriptedPrompts prompts;
    prompts.Answer(import);
    ASSERT_TRUE(frame->OnBatchCommand(ID_IMPORT_XML));
    waitForEnd(*frame);
    const std::string text = log(*frame);
    EXPECT_NE(text.find("Error(0x80040903): Invalid format file " + import
                  + " (the file is not the XML form: its root element is <x>, not <Export>)\n"),
        std::string::npos)
        << text;
    EXPECT_EQ(text.find("Import completed."), std::string::npos) << text;
    EXPECT_TRUE(imagetests::ReadBytes(path(0)) == before) << "the image changed";
    EXPECT_FALSE(leftTempFiles());
}

// A CSV form cut short inside a quoted value is refused with its cause, one
// image's form as a single file's; no image is changed.
TEST_F(ABatchRunFromTheWindow, aCsvImportCutInsideAQuotedValueEndsWithItsCauseAndChangesNoImage)
{
    auto frame = openOn(2);
    std::vector<std::string> before;
    for (int i = 0; i < 2; ++i)
        before.push_back(imagetests::ReadBytes(path(i)));
    const auto record = [](const std::string& file, const std::string& artist) {
        return "\"/File/Main/FilePath\", \"" + file + "\"\r\n\"/Exif/Image/Artist\", \"" + artist + "\"\r\n";
    };
    const struct {
        const char* label;
        int singleFile;
        std::string lines;
        const char* line;
    } cases[] = {
        { "one image's form", 0, "\"/Exif/Image/Artist\", \"Ann\"\r\n\"/Exif/Image/Model\", \"ALL-2", "2" },
        { "a single file", 1,
            record(path(0), "Ann") + record(path(1), "Bo") + "\"/Exif/Image/Model\", \"ALL-2", "5" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        frame->GetSettings().SingleFileTransfer = c.singleFile;
        const std::string import = WriteText(data, "cut.txt", c.lines);
        select(*frame, { 0, 1 });
        runSingleFile(*frame, ID_IMPORT_CSV, import);
        const std::string text = log(*frame);
        const std::string cause = "the file ends inside the quoted value that begins on line "
            + std::string(c.line) + ": its closing quote is missing";
        if (c.singleFile)
            EXPECT_NE(text.find("Error(0x80040903): Invalid format file " + import + " (" + cause + ")\n"),
                std::string::npos)
                << text;
        else
            EXPECT_NE(text.find(" ... Fail. (" + cause + ")\n"), std::string::npos) << text;
        EXPECT_EQ(text.find("Import completed."), std::string::npos) << text;
        for (int i = 0; i < 2; ++i)
            EXPECT_TRUE(imagetests::ReadBytes(path(i)) == before[std::size_t(i)]) << path(i);
        EXPECT_FALSE(leftTempFiles());
        if (QDialog* dialog = frame->BatchRun().Progress().Window())
            QTest::mouseClick(dialog->findChild<QPushButton*>("c2"), Qt::LeftButton);
    }
}

struct SingleFileForm {
    const char* name;
    int exportCommand;
    int importCommand;
    const char* file;
};

const SingleFileForm singleFileForms[] = {
    { "XML", ID_EXPORT_XML, ID_IMPORT_XML, "all.xml" },
    { "CSV", ID_EXPORT_CSV, ID_IMPORT_CSV, "all.txt" },
    { "spreadsheet", ID_EXPORT_EXCEL, ID_IMPORT_EXCEL, "all.xls" },
};

// A single-file export whose file cannot be written names in the window
// the cause batch mode gives for the same path (a link that is a loop,
// leads into a missing folder or through a file, a FIFO at the path), never
// a file in use or a run that ended at a file without a name; nothing is
// written.
TEST_F(ABatchRunFromTheWindow, aSingleFileExportNamesTheCauseOfAFileItCannotWrite)
{
    auto frame = openOn(2);
    frame->GetSettings().SingleFileTransfer = 1;
    const fs::path links = data.Path() / "links";
    fs::create_directories(links);
    fs::create_symlink("loop", links / "loop");
    fs::create_symlink("../missing/all", links / "missing");
    WriteText(data, "plain", "a file");
    fs::create_symlink("../plain/all", links / "through");
    ASSERT_EQ(::mkfifo((links / "fifo").c_str(), 0600), 0);
    const struct {
        const char* name;
        std::string cause;
    } cases[] = {
        { "loop", strerrordesc_np(ELOOP) },
        { "missing", strerrordesc_np(ENOENT) },
        { "through", strerrordesc_np(ENOTDIR) },
        { "fifo", "it is a FIFO, and only a regular file is replaced" },
    };
    for (const SingleFileForm& form : singleFileForms) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(form.name) + ", " + c.name);
            testsupport::ScriptedPrompts prompts;
            prompts.Answer((links / c.name).string());
            select(*frame, { 0, 1 });
            ASSERT_TRUE(frame->OnBatchCommand(form.exportCommand));
            waitForEnd(*frame);
            const std::string text = log(*frame);
            EXPECT_NE(text.find(c.cause), std::string::npos) << text;
            EXPECT_EQ(text.find("should be closed"), std::string::npos) << text;
            EXPECT_EQ(text.find("could not be processed"), std::string::npos) << text;
            EXPECT_EQ(text.find("completed"), std::string::npos) << text;
        }
    }
    EXPECT_FALSE(fs::exists(data.Path() / "missing"));
    EXPECT_EQ(ReadWholeFile(data / "plain"), "a file");
    struct stat info { };
    ASSERT_EQ(::lstat((links / "fifo").c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    EXPECT_FALSE(leftTempFiles());
}

//! One datum as exiv2 reads it: key, type, count and the value's text whole.
std::string exivDatum(const std::string& path, const char* key)
{
    return RunShell("exiv2 -q -Pkycv -K " + std::string(key) + " " + Quote(path) + " 2>/dev/null");
}

std::vector<std::string> namesIn(const fs::path& folder)
{
    if (!fs::is_directory(folder))
        return {};
    return testsupport::NamesStartingWith(folder, "");
}

//! Changes every value of the single file that is exactly from to to: the
//! cells of the worksheet, the quoted values and element texts of the others.
void replaceValue(const std::string& file, const std::string& from, const std::string& to)
{
    if (fs::path(file).extension() == ".xls") {
        CImiSheet sheet;
        ASSERT_EQ(ReadWorkbookSheet(file, sheet), S_IMI_OK);
        ASSERT_EQ(sheet.names.size(), 2u) << "the rows layout";
        int replaced = 0;
        const ImiResult written = WriteWorkbookReplacing(file, false, [&](IDbDatabase& database) {
            for (std::size_t row = 0; row < sheet.rows.size(); ++row) {
                std::string value = sheet.Cell(row, 1).value_or("");
                if (value == from && ++replaced)
                    value = to;
                const std::string insert = "INSERT INTO Tagsmith (Tag, ValueOfTag) VALUES ("
                    + SqlTextLiteral(sheet.Cell(row, 0).value_or("")) + ", " + SqlTextLiteral(value) + ")";
                if (database.ExecuteSQL(insert, DbCursorForwardOnly, 0) != 1)
                    return E_IMI_WRITE_FAILED;
            }
            return S_IMI_OK;
        });
        ASSERT_EQ(written, S_IMI_OK);
        ASSERT_GT(replaced, 0) << from;
        return;
    }
    std::string text = ReadWholeFile(file);
    int replaced = 0;
    for (const auto& [open, close] : { std::pair { ">", "<" }, std::pair { "\"", "\"" } })
        for (std::size_t at = 0; (at = text.find(open + from + close, at)) != std::string::npos; ++replaced)
            text.replace(at, from.size() + 2, open + to + close);
    ASSERT_GT(replaced, 0) << from;
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

//! A single file of the form holding the lines (tag path, value) as one
//! group's records, written as a user might edit one.
std::string singleFileOf(const TempFolder& folder, const SingleFileForm& form,
    const std::vector<std::pair<std::string, std::string>>& lines)
{
    const std::string file = folder / form.file;
    const std::string ending = fs::path(file).extension().string();
    if (ending == ".xls") {
        fs::remove(file);
        const ImiResult written = WriteWorkbookReplacing(file, false, [&](IDbDatabase& database) {
            for (const auto& [tag, value] : lines)
                if (database.ExecuteSQL("INSERT INTO Tagsmith (Tag, ValueOfTag) VALUES ("
                            + SqlTextLiteral(tag) + ", " + SqlTextLiteral(value) + ")",
                        DbCursorForwardOnly, 0)
                    != 1)
                    return E_IMI_WRITE_FAILED;
            return S_IMI_OK;
        });
        EXPECT_EQ(written, S_IMI_OK);
        return file;
    }
    std::string text;
    for (const auto& [tag, value] : lines)
        text += ending == ".xml" ? "<Properties><tag>" + tag
                + "</tag><type>ascii</type><count>1</count><value>" + value + "</value></Properties>"
                                 : "\"" + tag + "\", \"" + value + "\"\r\n";
    if (ending == ".xml")
        text = "<?xml version=\"1.0\"?>\n<Export><ExifInfo>" + text + "</ExifInfo></Export>\n";
    return WriteText(folder, form.file, text);
}

// A single file's line is read by the rule of one image's forms: a tag's
// path without its leading slash is set, a line that names no tag is listed
// as not available for editing, in every form.
TEST_F(ABatchRunFromTheWindow, aSingleFileImportReadsNamesAsOneImagesFormsDoAndListsTheUnknown)
{
    auto frame = openOn(1);
    frame->GetSettings().SingleFileTransfer = 1;
    for (const SingleFileForm& form : singleFileForms) {
        SCOPED_TRACE(form.name);
        const std::string single = singleFileOf(data, form,
            { { "/File/Main/FilePath", path(0) }, { "/File/Main/FileName", "other.jpg" },
                { "Exif/Image/Artist", std::string("Ann ") + form.name },
                { "/exif/image/copyright", "Bob" } });
        runSingleFile(*frame, form.importCommand, single);
        const std::string text = log(*frame);
        EXPECT_NE(
            text.find("\nThe tag /exif/image/copyright,Bob is not available for editing"), std::string::npos)
            << text;
        EXPECT_EQ(text.find("FileName"), std::string::npos) << text;
        EXPECT_EQ(ValuesOf(ReadWithExiv2(path(0)), "Exif.Image.Artist"),
            std::vector<std::string> { std::string("Ann ") + form.name });
        if (QDialog* dialog = frame->BatchRun().Progress().Window())
            QTest::mouseClick(dialog->findChild<QPushButton*>("c2"), Qt::LeftButton);
    }
}

// Cameras' images, their maker notes' previews and the Nikon tags whose
// registry names end in a blank among them: their own single file, imported
// straight back, lists no value as not available for editing and writes no
// image again, in every form.
TEST_F(ABatchRunFromTheWindow, takesBackTheCameraImagesOwnSingleFileListingNoValue)
{
    const char* fixtures[]
        = { "canon.jpg", "nikon.jpg", "olympus.jpg", "olympus_subdirs.jpg", "pentax.jpg", "camera.jpg" };
    const int count = int(std::size(fixtures));
    const auto make = [&](int file) {
        fs::copy_file(testsupport::Fixture(fixtures[file]), path(file), fs::copy_options::overwrite_existing);
        const std::string fixture = fixtures[file];
        if (fixture == "nikon.jpg")
            RunShell("exiv2 -q -M'set Exif.Nikon3.AutoBracketRelease 2' -M'set Exif.Nikon3.NEFCompression 1'"
                     " -M'set Exif.Nikon3.HighISONoiseReduction 0' mo "
                + Quote(path(file)) + " 2>&1");
        // The preview's place, held as a number where the registry names
        // undefined bytes, as cameras write it.
        if (fixture == "pentax.jpg")
            RunShell("exiv2 -q -M'set Exif.Pentax.PreviewLength Long 10' -M'set Exif.Pentax.PreviewOffset "
                     "Long 20' mo "
                + Quote(path(file)) + " 2>&1");
    };
    auto frame = openOn(count, "plain.jpg", make);
    frame->GetSettings().SingleFileTransfer = 1;
    std::vector<int> all;
    for (int i = 0; i < count; ++i)
        all.push_back(i);
    for (const SingleFileForm& form : singleFileForms) {
        SCOPED_TRACE(form.name);
        const std::string single = data / form.file;
        select(*frame, all);
        runSingleFile(*frame, form.exportCommand, single);
        ASSERT_TRUE(fs::is_regular_file(single)) << log(*frame);
        std::vector<std::string> bytes;
        for (int i = 0; i < count; ++i)
            bytes.push_back(imagetests::ReadBytes(path(i)));

        runSingleFile(*frame, form.importCommand, single);
        const std::string text = log(*frame);
        EXPECT_NE(text.rfind("Import completed.\n"), std::string::npos) << text;
        EXPECT_EQ(text.find("is not available for editing"), std::string::npos) << text;
        for (int i = 0; i < count; ++i)
            EXPECT_TRUE(imagetests::ReadBytes(path(i)) == bytes[std::size_t(i)]) << fixtures[i];
        if (QDialog* dialog = frame->BatchRun().Progress().Window())
            QTest::mouseClick(dialog->findChild<QPushButton*>("c2"), Qt::LeftButton);
        fs::remove(single);
    }
}

// The images' own single file gives back every value as it was, blanks and
// quotes included: imported straight back it writes no image again, and
// into images that lost the values it puts back each one byte for byte.
TEST_F(ABatchRunFromTheWindow, takesBackTheImagesOwnSingleFileExactlyInEveryForm)
{
    // A camera's comment of blanks only ("charset=Ascii" and 36 blanks) and
    // an artist with blanks at both ends; an artist between double quotes;
    // an artist of blanks around a carriage return, which the XML form
    // writes in three parts.
    std::string comment = "set Exif.Photo.UserComment Undefined 65 83 67 73 73 0 0 0";
    for (int i = 0; i < 36; ++i)
        comment += " 32";
    const std::vector<std::string> edits[] = {
        { comment, "set Exif.Image.Artist Ascii \"  Ann Lee  \"" },
        { "set Exif.Image.Artist Ascii \"\"quoted\"\"" },
        { "set Exif.Image.Artist Ascii \" \r \"" },
    };
    const auto edit = [&](int file, const std::vector<std::string>& commands) {
        std::string line = "exiv2 -q";
        for (const std::string& command : commands)
            line += " -M" + Quote(command);
        RunShell(line + " mo " + Quote(path(file)) + " 2>&1");
    };
    const auto make = [&](int file) {
        fs::copy_file(testsupport::Fixture("plain.jpg"), path(file), fs::copy_options::overwrite_existing);
        edit(file, edits[file]);
    };
    auto frame = openOn(3, "plain.jpg", make);
    const char* keys[] = { "Exif.Photo.UserComment", "Exif.Image.Artist" };
    std::vector<std::string> before;
    for (int i = 0; i < 3; ++i)
        for (const char* key : keys)
            before.push_back(exivDatum(path(i), key));
    ASSERT_NE(before[0].find("Undefined  44"), std::string::npos) << before[0];
    ASSERT_NE(before[1].find("  Ann Lee  \n"), std::string::npos) << before[1];
    ASSERT_NE(before[3].find(" \"quoted\"\n"), std::string::npos) << before[3];
    ASSERT_NE(before[5].find("   \r \n"), std::string::npos) << before[5];
    frame->GetSettings().SingleFileTransfer = 1;
    frame->GetSettings().MoveToRecycleBin = 1;

    for (const SingleFileForm& form : singleFileForms) {
        SCOPED_TRACE(form.name);
        for (int i = 0; i < 3; ++i)
            make(i);
        const std::string single = data / form.file;
        select(*frame, { 0, 1, 2 });
        runSingleFile(*frame, form.exportCommand, single);
        ASSERT_TRUE(fs::is_regular_file(single)) << log(*frame);

        std::vector<std::string> bytes;
        std::vector<ino_t> inodes;
        for (int i = 0; i < 3; ++i) {
            bytes.push_back(imagetests::ReadBytes(path(i)));
            inodes.push_back(inodeOf(path(i)));
        }
        const std::vector<std::string> trash = namesIn(data / "Trash/files");
        frame->FileListView()->GetListCtrl()->clearSelection();
        runSingleFile(*frame, form.importCommand, single);
        EXPECT_NE(log(*frame).rfind("Import completed.\n"), std::string::npos) << log(*frame);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(inodeOf(path(i)), inodes[std::size_t(i)]) << path(i) << " was written again";
            EXPECT_TRUE(imagetests::ReadBytes(path(i)) == bytes[std::size_t(i)]) << path(i);
        }
        EXPECT_EQ(namesIn(data / "Trash/files"), trash) << "no previous version put in the Trash";

        for (int i = 0; i < 3; ++i)
            edit(i, { "set Exif.Image.Artist Other", "del Exif.Photo.UserComment" });
        runSingleFile(*frame, form.importCommand, single);
        for (int i = 0; i < 3; ++i)
            for (std::size_t k = 0; k < 2; ++k)
                EXPECT_EQ(exivDatum(path(i), keys[k]), before[std::size_t(i) * 2 + k]);
        EXPECT_FALSE(leftTempFiles());
    }
}

// A value changed in the single file is written; an IPTC value emptied
// there removes the tag, as the per-image imports do (a dataset holds no
// empty value), and the other IPTC tags stay.
TEST_F(ABatchRunFromTheWindow, writesTheChangesOfAnEditedSingleFileAndRemovesAnEmptiedIptcTag)
{
    auto frame = openOn(2);
    frame->GetSettings().SingleFileTransfer = 1;
    frame->GetSettings().MoveToRecycleBin = 1;
    for (const SingleFileForm& form : singleFileForms) {
        SCOPED_TRACE(form.name);
        for (int i = 0; i < 2; ++i)
            fs::copy_file(testsupport::Fixture("exif.jpg"), path(i), fs::copy_options::overwrite_existing);
        const std::string single = data / form.file;
        select(*frame, { 0, 1 });
        runSingleFile(*frame, form.exportCommand, single);
        replaceValue(single, "Jane Doe", "John Roe");
        replaceValue(single, "Caption by O'Brien", "");
        const ino_t first = inodeOf(path(0)), second = inodeOf(path(1));

        frame->FileListView()->GetListCtrl()->clearSelection();
        runSingleFile(*frame, form.importCommand, single);
        EXPECT_NE(log(*frame).rfind("Import completed.\n"), std::string::npos) << log(*frame);
        EXPECT_NE(inodeOf(path(0)), first);
        EXPECT_NE(inodeOf(path(1)), second);
        for (int i = 0; i < 2; ++i) {
            SCOPED_TRACE(path(i));
            const std::vector<Datum> now = ReadWithExiv2(path(i));
            EXPECT_EQ(ValuesOf(now, "Exif.Image.Artist"), std::vector<std::string> { "John Roe" });
            EXPECT_TRUE(ValuesOf(now, "Iptc.Application2.Caption").empty());
            EXPECT_EQ(
                ValuesOf(now, "Iptc.Application2.Keywords"), ValuesOf(original, "Iptc.Application2.Keywords"));
            EXPECT_EQ(ValuesOf(now, "Exif.Image.Make"), std::vector<std::string> { "Nikon" });
        }
        EXPECT_FALSE(leftTempFiles());
    }
}

TEST_F(ABatchRunFromTheWindow, refusesAColumnsLayoutSheetOfMoreThan256Tags)
{
    auto frame = openOn(1);
    select(*frame, { 0 });
    Settings& settings = frame->GetSettings();
    settings.SingleFileTransfer = 1;
    settings.ExcelColumnsLayout = 1;
    ExportTemplate& exportTemplate = frame->GetExportTemplate();
    exportTemplate.useTemplate = 1;
    exportTemplate.tagIds.assign(257, CTagsRegistryServer::GetInstance()->FindTagId("/Exif/Image/Make"));
    testsupport::ScriptedPrompts prompts;
    EXPECT_FALSE(frame->OnBatchCommand(ID_EXPORT_EXCEL));
    EXPECT_EQ(messages, QStringList { "Allowable number of tags should not exceed 256." });
    EXPECT_TRUE(prompts.requests.empty());
    exportTemplate.tagIds.resize(256);
    prompts.Answer(""); // Cancel
    EXPECT_FALSE(frame->OnBatchCommand(ID_EXPORT_EXCEL)) << "cancelled";
    EXPECT_EQ(prompts.requests.size(), 1u);
}

} // namespace

TEST_F(ABatchRunFromTheWindow, anExceptionWhileARowIsProcessedFailsThatRowAndEndsTheRun)
{
    const struct {
        const char* what;
        std::function<void()> fault;
    } cases[] = {
        { "an engine error", [] { throw Exiv2::Error(Exiv2::kerImageWriteFailed); } },
        { "another exception", [] { throw 42; } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(pictures.Path());
        fs::create_directories(pictures.Path());
        auto frame = openOn(3);
        std::vector<std::string> before;
        for (int i = 0; i < 3; ++i)
            before.push_back(imagetests::ReadBytes(path(i)));
        const detail::EngineWriteHookOverride failing([&](Exiv2::Image&) { c.fault(); });
        select(*frame, { 0, 1, 2 });
        ASSERT_TRUE(frame->OnBatchCommand(ID_CLEAR_EXIF));
        waitForEnd(*frame);

        const std::string text = log(*frame);
        const std::string firstRow = frame->FileListView()->GetItemRecord(0).path;
        EXPECT_NE(text.find(firstRow + " ... Fail."), std::string::npos) << text;
        EXPECT_NE(text.find("Error(0x80040272): "), std::string::npos) << text;
        EXPECT_EQ(text.find("cleared successfully"), std::string::npos) << text;
        expectEndedAfterOneRow(text, before);
        EXPECT_FALSE(leftTempFiles());
        frame->close();
    }
}

TEST_F(ABatchRunFromTheWindow, putsItsRowsInPlaceAsOneGroupAndLogsEachRowOnceItIsInPlace)
{
    // Five rows: their temporary files are flushed one by one, the folders
    // once for the group. Then the same with the third row's rename refused:
    // the rows before it are done and logged, it fails, the rest are not
    // tried and stay as they were.
    for (const bool refuseThird : { false, true }) {
        SCOPED_TRACE(refuseThird ? "third rename refused" : "all succeed");
        fs::remove_all(pictures.Path());
        fs::create_directories(pictures.Path());
        auto frame = openOn(5);
        std::vector<std::string> rows;
        for (int row = 0; row < 5; ++row)
            rows.push_back(frame->FileListView()->GetItemRecord(row).path);
        std::vector<std::string> before;
        for (const std::string& file : rows)
            before.push_back(imagetests::ReadBytes(file));
        testsupport::CountingFileOps counting;
        if (refuseThird)
            counting.busyTarget = rows[2];
        {
            const CImiFileOpsOverride override(counting);
            select(*frame, { 0, 1, 2, 3, 4 });
            ASSERT_TRUE(frame->OnBatchCommand(ID_CLEAR_EXIF));
            waitForEnd(*frame);
        }
        const std::string text = log(*frame);
        if (!refuseThird) {
            EXPECT_EQ(counting.fileFlushes, 5);
            // The image folder (and the Trash's two when the setting keeps
            // the previous versions there), once for the group.
            EXPECT_EQ(counting.folderFlushes, fs::exists(data.Path() / "Trash/files") ? 3 : 1);
            for (const std::string& file : rows)
                EXPECT_NE(text.find(file + " ... OK."), std::string::npos) << text;
            EXPECT_NE(text.find("EXIF data has been cleared successfully."), std::string::npos) << text;
        } else {
            for (int row = 0; row < 5; ++row) {
                SCOPED_TRACE(rows[std::size_t(row)]);
                const bool changed = row < 2;
                EXPECT_EQ(imagetests::ReadBytes(rows[std::size_t(row)]) != before[std::size_t(row)], changed);
                EXPECT_EQ(text.find(rows[std::size_t(row)] + " ... OK.") != std::string::npos, changed) << text;
            }
            EXPECT_NE(text.find(rows[2] + " ... Fail."), std::string::npos) << text;
            EXPECT_EQ(text.find(rows[3] + " ... "), std::string::npos) << "a row not tried is not logged";
            EXPECT_EQ(text.find("cleared successfully"), std::string::npos) << text;
        }
        EXPECT_FALSE(leftTempFiles());
        frame->close();
    }
}
