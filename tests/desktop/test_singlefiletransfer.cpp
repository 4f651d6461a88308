// The single-file exports and imports over copies of the fixtures, read back
// with the exiv2 command line.

#include "desktop/batchoperation.h"
#include "desktop/batchrunreport.h"
#include "desktop/singlefiletransfer.h"
#include "metadata/files/dbinterfaces.h"
#include "metadata/files/imicsvlines.h"
#include "metadata/files/imiformfile.h"
#include "metadata/files/imiimportlimits.h"
#include "metadata/files/sqlquote.h"
#include "metadata/registry/imiserver.h"
#include "platform/fileops/imifileops.h"
#include "platform/fileops/imistreamedwrite.h"
#include "support/countingfileops.h"
#include "support/eventwait.h"
#include "tests/metadata/files/formtestsupport.h"
#include "tests/metadata/files/imagetestsupport.h"
#include "tests/metadata/files/odbctestsupport.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <sstream>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

using namespace ZAVEzi;
using namespace ZAVEzi::imagetests;

namespace {

namespace fs = std::filesystem;

CImiServer& server()
{
    static CImiServer owner;
    return owner;
}

TagId idOf(const char* path) { return server().GetRegistry().FindTagId(path); }

//! Every call of a run, in order.
struct RecordingSink : CSingleFileTransferSink {
    std::vector<std::pair<int, int>> begins;
    std::vector<std::pair<ImiResult, int>> ends;
    std::vector<std::string> notAvailable;
    std::uint64_t notAvailableMore = 0;
    std::string log;
    std::vector<int> replacedRows;
    std::string refusal;
    int steps = 0;

    void BatchBegin(int count, int operation) override { begins.emplace_back(count, operation); }
    void BatchEnd(ImiResult result, int operation, const CImiCappedTextList& lines) override
    {
        ends.emplace_back(result, operation);
        notAvailable = lines.Named();
        notAvailableMore = lines.More();
    }
    void SetStatus(const std::string&) override {}
    void ImportFileRefused(const std::string& reason) override { refusal = reason; }
    void AppendLog(const std::string& text) override { log += text; }
    void StepProgress() override { ++steps; }
    void RowReplaced(int row, const CImiMetadata&) override { replacedRows.push_back(row); }
};

std::vector<std::string> NamesStartingWithImi(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().rfind("IMI", 0) == 0)
            names.push_back(entry.path().filename().string());
    return names;
}

// Rational lists are equal when every element has the same quotient
// (the library writes 28/10 back as 14/5).
bool sameQuotients(const std::string& a, const std::string& b)
{
    std::istringstream left(a), right(b);
    std::string x, y;
    while (left >> x) {
        if (!(right >> y))
            return false;
        long long n1 = 0, d1 = 1, n2 = 0, d2 = 1;
        char slash = 0;
        std::istringstream(x) >> n1 >> slash >> d1;
        std::istringstream(y) >> n2 >> slash >> d2;
        if (n1 * d2 != n2 * d1)
            return false;
    }
    return !(right >> y);
}

//! Every datum of before is in after with the same value; the offsets of
//! directories may move, and the library's save may add derived tags.
void expectSameData(const std::vector<Datum>& before, const std::vector<Datum>& after, const std::string& what)
{
    for (const Datum& datum : before) {
        if (datum.key == "Exif.Image.ExifTag" || datum.key == "Exif.Image.GPSTag" ||
            datum.key == "Exif.Thumbnail.JPEGInterchangeFormat")
            continue;
        const std::vector<Datum> found = WithKey(after, datum.key);
        const bool same = std::any_of(found.begin(), found.end(), [&](const Datum& other) {
            return other.value == datum.value ||
                   (datum.type.find("Rational") != std::string::npos && sameQuotients(datum.value, other.value));
        });
        EXPECT_TRUE(same) << what << ": " << datum;
    }
}

void requireExiv2() { ASSERT_TRUE(testsupport::IsToolInstalled("exiv2")) << "the exiv2 tool is missing"; }

void setArtist(const std::string& path, const std::string& artist)
{
    RunShell("exiv2 -q -M" + Quote("set Exif.Image.Artist " + artist) + " " + Quote(path));
    ASSERT_EQ(ValuesOf(ReadWithExiv2(path), "Exif.Image.Artist"), std::vector<std::string>{artist});
}

//! Four copies of the fixture: a, b and c stay listed; d is exported and
//! then replaced by a FIFO that the import file still names.
struct Scene {
    TempFolder folder;
    std::vector<std::string> images;

    Scene()
    {
        server();
        odbctest::ConfigureOdbc();
        for (const char* name : {"a.jpg", "b.jpg", "c.jpg", "d.jpg"})
            images.push_back(folder.CopyFixture("exif.jpg", name));
    }
    std::vector<std::string> listed() const { return {images[0], images[1], images[2]}; }

    void replaceFourthByFifo() const
    {
        fs::remove(images[3]);
        ASSERT_EQ(::mkfifo(images[3].c_str(), 0600), 0);
    }
};

//! The bytes of each file, in order.
std::vector<std::string> bytesOf(const std::vector<std::string>& paths)
{
    std::vector<std::string> bytes;
    for (const std::string& path : paths)
        bytes.push_back(ReadBytes(path));
    return bytes;
}

//! Runs an import on another thread; a run that blocks (opening the FIFO)
//! fails the test instead of hanging it.
ImiResult importWithin(CSingleFileTransfer& transfer, ImiResult (CSingleFileTransfer::*import)(const std::string&),
                       const std::string& path, const std::string& fifo)
{
    auto run = std::async(std::launch::async, [&] { return (transfer.*import)(path); });
    if (run.wait_for(std::chrono::milliseconds(testsupport::EventWaitMs)) == std::future_status::timeout) {
        // Let a reader that blocked on the FIFO go, then fail.
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
        ADD_FAILURE() << "the import did not end";
    }
    return run.get();
}

struct Form {
    const char* name;
    const char* file;
    ImiResult (CSingleFileTransfer::*exporter)(const std::string&);
    ImiResult (CSingleFileTransfer::*importer)(const std::string&);
    int exportOperation;
};

const Form forms[] = {
    {"XML", "all.xml", &CSingleFileTransfer::ExportSingleXml, &CSingleFileTransfer::ImportSingleXml, 10},
    {"CSV", "all.txt", &CSingleFileTransfer::ExportSingleCsv, &CSingleFileTransfer::ImportSingleCsv, 14},
    {"spreadsheet", "all.xls", &CSingleFileTransfer::ExportSingleExcel, &CSingleFileTransfer::ImportSingleExcel,
     12},
};

ExportTemplate templateOf(std::initializer_list<const char*> paths)
{
    ExportTemplate exportTemplate;
    for (const char* path : paths)
        exportTemplate.tagIds.push_back(idOf(path));
    exportTemplate.useTemplate = 1;
    return exportTemplate;
}

void roundTrip(const Form& form, const ExportTemplate& exportTemplate, bool columnsLayout)
{
    requireExiv2();
    Scene scene;
    Settings settings;
    settings.MoveToRecycleBin = 0;
    settings.ExcelColumnsLayout = columnsLayout ? 1 : 0;
    const std::vector<Datum> original = ReadWithExiv2(scene.images[0]);
    const std::string file = scene.folder.File(form.file);

    RecordingSink exportSink;
    CSingleFileTransfer exporter(exportSink, scene.images, {0, 1, 2, 3});
    exporter.SetExportTemplate(exportTemplate);
    exporter.SetSettings(settings);
    ASSERT_EQ((exporter.*form.exporter)(file), S_IMI_OK) << form.name;
    EXPECT_EQ(exportSink.begins, (std::vector<std::pair<int, int>>{{4, form.exportOperation}}));
    EXPECT_EQ(exportSink.ends, (std::vector<std::pair<ImiResult, int>>{{S_IMI_OK, form.exportOperation}}));
    EXPECT_EQ(exportSink.steps, 4);
    EXPECT_NE(exportSink.log.find(scene.images[3] + " ... OK.\n"), std::string::npos);

    scene.replaceFourthByFifo();
    for (int i = 0; i < 3; ++i)
        setArtist(scene.images[std::size_t(i)], "Someone " + std::to_string(i));

    RecordingSink importSink;
    CSingleFileTransfer importer(importSink, scene.listed(), {0});
    importer.SetSettings(settings);
    EXPECT_EQ(importWithin(importer, form.importer, file, scene.images[3]), S_IMI_OK) << form.name;

    EXPECT_EQ(importSink.begins, (std::vector<std::pair<int, int>>{{4, 15}})) << form.name;
    EXPECT_EQ(importSink.ends, (std::vector<std::pair<ImiResult, int>>{{S_IMI_OK, 15}})) << form.name;
    EXPECT_EQ(importSink.replacedRows, (std::vector<int>{0, 1, 2})) << form.name;
    EXPECT_NE(importSink.log.find("Error: file cannot be found!\n" + scene.images[3] + " cannot be found!\n"),
              std::string::npos)
        << importSink.log;
    for (int i = 0; i < 3; ++i) {
        const std::string& image = scene.images[std::size_t(i)];
        EXPECT_NE(importSink.log.find(image + "\nImport completed successfully!\n"), std::string::npos);
        expectSameData(original, ReadWithExiv2(image), std::string(form.name) + " " + image);
    }
    EXPECT_TRUE(NamesStartingWithImi(scene.folder.Path()).empty());
    struct stat info { };
    ASSERT_EQ(::stat(scene.images[3].c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

} // namespace

TEST(ASingleFileTransfer, roundTripsEveryFormOverTheListedImagesOnly)
{
    for (const Form& form : forms)
        roundTrip(form, ExportTemplate(), false);
}

TEST(ASingleFileTransfer, linesUpTheColumnsLayoutWhateverTheTemplatesOrder)
{
    // FilePath last in the template: the sheet still keys each row by it.
    const ExportTemplate exportTemplate =
        templateOf({"/Exif/Image/Make", "/Exif/Image/Artist", "/Iptc/Application/Caption", "/File/Main/FilePath"});
    Scene scene;
    Settings settings;
    settings.ExcelColumnsLayout = 1;
    RecordingSink sink;
    CSingleFileTransfer exporter(sink, scene.listed(), {0, 1, 2});
    exporter.SetExportTemplate(exportTemplate);
    exporter.SetSettings(settings);
    const std::string file = scene.folder.File("columns.xls");
    ASSERT_EQ(exporter.ExportSingleExcel(file), S_IMI_OK);

    CImiSheet sheet;
    ASSERT_EQ(ReadWorkbookSheet(file, sheet), S_IMI_OK);
    ASSERT_EQ(sheet.names, (std::vector<std::string>{"_File_Main_FilePath", "_Exif_Image_Make", "_Exif_Image_Artist",
                                                     "_Iptc_Application_Caption"}));
    ASSERT_EQ(sheet.rows.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(sheet.Cell(i, 0), scene.images[i]);
        EXPECT_EQ(sheet.Cell(i, 1), "Nikon");
        EXPECT_EQ(sheet.Cell(i, 2), "Jane Doe");
        EXPECT_EQ(sheet.Cell(i, 3), "Caption by O'Brien");
    }

    for (const Form& form : forms)
        roundTrip(form, exportTemplate, true);
}

// An image is done once the file holding its record is written: a file that
// cannot be replaced (a folder of that name stands there) logs no image OK.
TEST(ASingleFileExport, logsNoImageAsDoneWhenItsFileCannotBeWritten)
{
    Scene scene;
    for (const Form& form : forms) {
        SCOPED_TRACE(form.name);
        const std::string target = scene.folder.File(std::string("taken-") + form.file);
        fs::create_directories(fs::path(target) / "inside");
        RecordingSink sink;
        CSingleFileTransfer exporter(sink, scene.listed(), {0, 1, 2});
        const ImiResult result = (exporter.*form.exporter)(target);
        EXPECT_TRUE(ImiFailed(result));
        EXPECT_EQ(sink.log.find(" ... OK."), std::string::npos) << sink.log;
        EXPECT_EQ(sink.ends, (std::vector<std::pair<ImiResult, int>>{{result, form.exportOperation}}));
        EXPECT_TRUE(fs::is_directory(fs::path(target) / "inside"));
    }
}

TEST(ASingleFileImport, endsWithTheErrorOfAFileItCannotUse)
{
    Scene scene;
    const std::string missing = scene.folder.File("missing.xml");
    const std::string broken = scene.folder.File("broken.xml");
    std::ofstream(broken) << "<?xml version=\"1.0\"?><Export><FileInfo>";
    const std::string noRecords = scene.folder.File("none.txt");
    std::ofstream(noRecords) << "\"/Exif/Image/Make\", \"Canon\"\r\n";
    const std::string notBook = scene.folder.File("plain.xls");
    std::ofstream(notBook) << "not a workbook";
    const std::string fifo = scene.folder.File("pipe.xml");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    struct Case {
        const std::string& path;
        ImiResult (CSingleFileTransfer::*importer)(const std::string&);
        ImiResult result;
    };
    const Case cases[] = {
        {missing, &CSingleFileTransfer::ImportSingleXml, E_IMI_CANNOT_OPEN},
        {scene.folder.Path().string(), &CSingleFileTransfer::ImportSingleCsv, E_IMI_CANNOT_OPEN},
        {fifo, &CSingleFileTransfer::ImportSingleXml, E_IMI_CANNOT_OPEN},
        {fifo, &CSingleFileTransfer::ImportSingleExcel, E_IMI_CANNOT_OPEN},
        {broken, &CSingleFileTransfer::ImportSingleXml, E_IMI_BAD_FORMAT},
        {noRecords, &CSingleFileTransfer::ImportSingleCsv, E_IMI_BAD_FORMAT},
        {notBook, &CSingleFileTransfer::ImportSingleExcel, E_IMI_CANNOT_OPEN},
        {missing, &CSingleFileTransfer::ImportSingleExcel, E_IMI_CANNOT_OPEN},
    };
    for (const Case& c : cases) {
        RecordingSink sink;
        CSingleFileTransfer importer(sink, scene.listed(), {0});
        EXPECT_EQ(importWithin(importer, c.importer, c.path, fifo), c.result) << c.path;
        // The run begins and ends, so the window reports the failure.
        EXPECT_EQ(sink.begins, (std::vector<std::pair<int, int>>{{0, 15}})) << c.path;
        EXPECT_EQ(sink.ends, (std::vector<std::pair<ImiResult, int>>{{c.result, 15}})) << c.path;
    }
}

TEST(ASingleFileImport, listsTheLinesItCannotSetAndAppliesTheRest)
{
    requireExiv2();
    Scene scene;
    const std::string file = scene.folder.File("edit.txt");
    std::ofstream(file) << "\"/File/Main/FilePath\", \"" << scene.images[1] << "\"\r\n"
                        << "\"/Exif/Image/Artist\", \"Ann O'Neil\"\r\n"
                        << "\"/Exif/Image/Nothing\", \"1\"\r\n"
                        << "\"/Exif/Photo/ExposureMode\", \"70000\"\r\n"
                        << "\"/File/Main/FilePath\", \"" << scene.images[2] << "\"\r\n"
                        << "\"/File/Main/FilePath\", \"" << scene.images[0] << "\"\r\n"
                        << "\"/Iptc/Application/Caption\", \"New caption\"\r\n";
    RecordingSink sink;
    CSingleFileTransfer importer(sink, scene.listed(), {});
    EXPECT_EQ(importer.ImportSingleCsv(file), S_IMI_OK);
    EXPECT_EQ(sink.notAvailable,
              (std::vector<std::string>{"/Exif/Image/Nothing,1", "/Exif/Photo/ExposureMode,70000"}));
    EXPECT_EQ(sink.replacedRows, (std::vector<int>{1, 0}));
    const std::vector<Datum> b = ReadWithExiv2(scene.images[1]);
    EXPECT_EQ(ValuesOf(b, "Exif.Image.Artist"), std::vector<std::string>{"Ann O'Neil"});
    EXPECT_EQ(ValuesOf(ReadWithExiv2(scene.images[0]), "Iptc.Application2.Caption"),
              std::vector<std::string>{"New caption"});
    // The record of c has no line to set: c is not rewritten.
    EXPECT_EQ(ReadBytes(scene.images[2]), ReadBytes(std::string(TAGSMITH_FIXTURES) + "/exif.jpg"));
}

// A record's value that the image could only take by losing or rewriting
// its own maker note (another camera's maker-note rows, another make) is
// passed over and listed with the lines the run cannot set; the record's
// other values are set.
TEST(ASingleFileImport, listsTheValuesThatWouldLoseTheImagesMakerNoteAndSetsTheRest)
{
    requireExiv2();
    Scene scene;
    const std::string canon = scene.folder.CopyFixture("canon.jpg", "canon.jpg");
    const std::string file = scene.folder.File("cameras.txt");
    std::ofstream(file) << "\"/File/Main/FilePath\", \"" << scene.images[0] << "\"\r\n"
                        << "\"/Exif/Image/Artist\", \"Ann\"\r\n"
                        << "\"/Exif/CanonCS/LensType\", \"1\"\r\n"
                        << "\"/File/Main/FilePath\", \"" << canon << "\"\r\n"
                        << "\"/Exif/Image/Artist\", \"Bo\"\r\n"
                        << "\"/Exif/Image/Make\", \"Pentax\"\r\n";
    const std::vector<Datum> canonBefore = ReadWithExiv2(canon);
    RecordingSink sink;
    CSingleFileTransfer importer(sink, { scene.images[0], canon }, {});
    EXPECT_EQ(importer.ImportSingleCsv(file), S_IMI_OK);
    EXPECT_EQ(sink.notAvailable,
        (std::vector<std::string> { "/Exif/CanonCS/LensType,1", "/Exif/Image/Make,Pentax" }));
    EXPECT_EQ(
        ValuesOf(ReadWithExiv2(scene.images[0]), "Exif.Image.Artist"), std::vector<std::string> { "Ann" });
    const std::vector<Datum> canonAfter = ReadWithExiv2(canon);
    EXPECT_EQ(ValuesOf(canonAfter, "Exif.Image.Artist"), std::vector<std::string> { "Bo" });
    EXPECT_EQ(ValuesOf(canonAfter, "Exif.Image.Make"), ValuesOf(canonBefore, "Exif.Image.Make"));
    EXPECT_EQ(ValuesOf(canonAfter, "Exif.CanonCs.LensType"), ValuesOf(canonBefore, "Exif.CanonCs.LensType"));
}

// Every record of a large file may hold a line it cannot set: the run keeps
// the first hundred to name and counts the rest, and its report says how
// many more there were.
TEST(ASingleFileImport, namesTheFirstHundredLinesItCannotSetAndCountsTheRest)
{
    Scene scene;
    const std::string file = scene.folder.File("unknown.txt");
    const struct {
        int records;
        std::uint64_t more;
        std::string reportEnd;
    } cases[] = {
        { 100, 0, "The tag /Exif/Image/Unknown99,x is not available for editing" },
        { 500, 400, "The tag /Exif/Image/Unknown99,x is not available for editing\n\u2026 and 400 more" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.records);
        {
            std::ofstream out(file, std::ios::binary | std::ios::trunc);
            for (int i = 0; i < c.records; ++i)
                out << MakeCsvLine("/File/Main/FilePath", scene.images[std::size_t(i % 3)])
                    << MakeCsvLine("/Exif/Image/Unknown" + std::to_string(i), "x");
        }
        RecordingSink sink;
        CSingleFileTransfer importer(sink, scene.listed(), {});
        EXPECT_EQ(importer.ImportSingleCsv(file), S_IMI_OK);
        ASSERT_EQ(sink.notAvailable.size(), 100u);
        EXPECT_EQ(sink.notAvailable.front(), "/Exif/Image/Unknown0,x");
        EXPECT_EQ(sink.notAvailableMore, c.more);

        // The window's report of the run.
        CBatchRunReport report;
        report.Begin(OpImportCsv, c.records);
        BatchEndInfo info;
        info.singleFileTransfer = true;
        info.notAvailableForEditing = sink.notAvailable;
        info.notAvailableMore = sink.notAvailableMore;
        const std::string text = report.End(S_IMI_OK, info);
        EXPECT_EQ(text.substr(text.size() - std::min(text.size(), c.reportEnd.size())), c.reportEnd);
    }
}

// A record names its image by the path as the export wrote it: an image
// whose name ends in a blank is not taken for its neighbour without one, and
// a path that blanks and quotes were put around by hand is still found.
TEST(ASingleFileImport, findsEachRecordsImageByItsPathAsWritten)
{
    requireExiv2();
    Scene scene;
    const std::string blank = scene.folder.CopyFixture("exif.jpg", "a.jpg ");
    ASSERT_EQ(blank, scene.images[0] + " ");
    const std::string file = scene.folder.File("paths.txt");
    std::ofstream(file) << "\"/File/Main/FilePath\", \"" << blank << "\"\r\n"
                        << "\"/Exif/Image/Artist\", \"Blank\"\r\n"
                        << "\"/File/Main/FilePath\", \" \"\"" << scene.images[1] << "\"\" \"\r\n"
                        << "\"/Exif/Image/Artist\", \"Quoted\"\r\n";
    RecordingSink sink;
    CSingleFileTransfer importer(sink, {scene.images[0], blank, scene.images[1]}, {});
    EXPECT_EQ(importer.ImportSingleCsv(file), S_IMI_OK) << sink.log;
    EXPECT_EQ(sink.replacedRows, (std::vector<int>{1, 2}));
    EXPECT_TRUE(ReadBytes(scene.images[0]) == ReadBytes(std::string(TAGSMITH_FIXTURES) + "/exif.jpg"))
        << "the image without the blank was written";
    EXPECT_EQ(ValuesOf(ReadWithExiv2(blank), "Exif.Image.Artist"), std::vector<std::string>{"Blank"});
    EXPECT_EQ(ValuesOf(ReadWithExiv2(scene.images[1]), "Exif.Image.Artist"),
              std::vector<std::string>{"Quoted"});
}

namespace {

//! Exchanges the paths of images in a single file as a user does by hand:
//! each key of exchange becomes its value wherever a text (XML, CSV) or a
//! cell (spreadsheet) names it.
void exchangePaths(const Form& form, const std::string& file, const std::map<std::string, std::string>& exchange)
{
    const auto exchanged = [&](const std::string& text) {
        const auto found = exchange.find(text);
        return found == exchange.end() ? text : found->second;
    };
    if (std::string(form.file).ends_with(".xls")) {
        CImiSheet sheet;
        ASSERT_EQ(ReadWorkbookSheet(file, sheet), S_IMI_OK);
        ASSERT_EQ(sheet.names.size(), 2u);
        const ImiResult written = WriteWorkbookReplacing(file, false, [&](IDbDatabase& database) {
            for (std::size_t row = 0; row < sheet.rows.size(); ++row) {
                const std::string statement = "INSERT INTO Tagsmith (Tag, ValueOfTag) VALUES (" +
                                              SqlTextLiteral(sheet.Cell(row, 0).value_or("")) + ", " +
                                              SqlTextLiteral(exchanged(sheet.Cell(row, 1).value_or(""))) + ")";
                if (database.ExecuteSQL(statement, DbCursorForwardOnly, 0) != 1)
                    return E_IMI_WRITE_FAILED;
            }
            return S_IMI_OK;
        });
        ASSERT_EQ(written, S_IMI_OK);
        return;
    }
    // Every path is a whole value between quotes or tags of the form.
    const std::string text = ReadBytes(file);
    std::string result;
    for (std::size_t at = 0; at < text.size();) {
        const auto next = std::find_if(exchange.begin(), exchange.end(), [&](const auto& entry) {
            return text.compare(at, entry.first.size(), entry.first) == 0;
        });
        if (next == exchange.end()) {
            result += text[at++];
            continue;
        }
        result += next->second;
        at += next->first.size();
    }
    std::ofstream(file, std::ios::binary | std::ios::trunc) << result;
}

} // namespace

// A single file over images of mixed kinds whose records are carried from
// one image to another (their paths exchanged in the file, as for scans
// converted to JPEG): each image takes the other's values but the tags of a
// picture's own structure that its kind takes from its own picture or
// cannot hold, which are named on standard error.
TEST(ASingleFileImport, carriesRecordsBetweenImagesOfMixedKinds)
{
    requireExiv2();
    odbctest::ConfigureOdbc();
    server();
    Settings settings;
    settings.MoveToRecycleBin = 0;
    const std::string warning = ": Warning: passed over the tags of a picture's own structure that this kind of "
                                "file takes from its own picture or cannot hold: ";
    for (const Form& form : forms) {
        SCOPED_TRACE(form.name);
        TempFolder folder;
        const std::vector<std::string> images = {folder.CopyFixture("scan.tif"), folder.CopyFixture("camera.jpg"),
                                                 folder.CopyFixture("tagged.png"),
                                                 folder.CopyFixture("scan.tif", "scan2.tif")};
        const std::string file = folder.File(form.file);
        RecordingSink exportSink;
        CSingleFileTransfer exporter(exportSink, images, {0, 1, 2, 3});
        exporter.SetSettings(settings);
        ASSERT_EQ((exporter.*form.exporter)(file), S_IMI_OK);
        exchangePaths(form, file, {{images[0], images[1]}, {images[1], images[0]},
                                   {images[2], images[3]}, {images[3], images[2]}});
        const std::vector<Datum> scanBefore = ReadWithExiv2(images[0]);

        RecordingSink importSink;
        CSingleFileTransfer importer(importSink, images, {});
        importer.SetSettings(settings);
        testing::internal::CaptureStderr();
        EXPECT_EQ((importer.*form.importer)(file), S_IMI_OK) << importSink.log;
        const std::string errors = testing::internal::GetCapturedStderr();

        EXPECT_EQ(importSink.replacedRows, (std::vector<int>{1, 0, 3, 2})) << importSink.log;
        const std::string blockTags
            = "/Exif/Image/ImageWidth, /Exif/Image/ImageLength, /Exif/Image/BitsPerSample, /Exif/Image/Compression, "
              "/Exif/Image/PhotometricInterpretation, /Exif/Image/FillOrder, /Exif/Image/SamplesPerPixel, "
              "/Exif/Image/RowsPerStrip, /Exif/Image/PlanarConfiguration\n";
        EXPECT_EQ(errors, images[1] + warning + blockTags + images[0] + warning +
                              "/Exif/Image/XResolution, /Exif/Image/YResolution, /Exif/Image/YCbCrPositioning\n" +
                              images[2] + warning + blockTags);
        const std::vector<Datum> jpeg = ReadWithExiv2(images[1]);
        EXPECT_EQ(ValuesOf(jpeg, "Exif.Image.Artist"), std::vector<std::string>{"Scan Artist"});
        EXPECT_EQ(ValuesOf(jpeg, "Exif.Image.XResolution"), std::vector<std::string>{"300/1"});
        for (const char* key : {"Exif.Image.ImageWidth", "Exif.Image.BitsPerSample", "Exif.Image.Compression",
                                "Exif.Image.PhotometricInterpretation"})
            EXPECT_TRUE(WithKey(jpeg, key).empty()) << key << ": the scan's picture described in the JPEG";
        const std::vector<Datum> scan = ReadWithExiv2(images[0]);
        EXPECT_EQ(ValuesOf(scan, "Exif.Image.Artist"), std::vector<std::string>{"Camera Artist"});
        EXPECT_EQ(ValuesOf(scan, "Exif.Photo.DateTimeOriginal"), std::vector<std::string>{"2021:03:04 05:06:07"});
        for (const char* key : {"Exif.Image.XResolution", "Exif.Image.YResolution", "Exif.Image.YCbCrPositioning"})
            EXPECT_EQ(WithKey(scan, key), WithKey(scanBefore, key)) << key;
        EXPECT_EQ(ValuesOf(ReadWithExiv2(images[2]), "Exif.Image.Copyright"),
                  std::vector<std::string>{"Scan Archive 1998"});
        EXPECT_EQ(ValuesOf(ReadWithExiv2(images[3]), "Exif.Image.Artist"), std::vector<std::string>{"Png Artist"});
        EXPECT_TRUE(NamesStartingWithImi(folder.Path()).empty());
    }
}

TEST(ASingleFileImport, refusesAValueTheImageCannotHoldAndLogsWhy)
{
    Scene scene;
    const std::string before = ReadBytes(scene.images[0]);
    const std::string file = scene.folder.File("long.txt");
    std::ofstream(file) << "\"/File/Main/FilePath\", \"" << scene.images[0] << "\"\r\n"
                        << "\"/Exif/Image/Artist\", \"" << std::string(70000, 'a') << "\"\r\n";
    RecordingSink sink;
    CSingleFileTransfer importer(sink, scene.listed(), {});
    EXPECT_EQ(importer.ImportSingleCsv(file), E_IMI_TOO_LARGE);
    EXPECT_NE(sink.log.find(scene.images[0] + " ... Fail.\n"), std::string::npos) << sink.log.substr(0, 300);
    EXPECT_NE(sink.log.find("/Exif/Image/Artist: a value of 70000 bytes does not fit"), std::string::npos)
        << sink.log.substr(0, 300);
    EXPECT_TRUE(ReadBytes(scene.images[0]) == before);
    EXPECT_TRUE(sink.replacedRows.empty());
    EXPECT_TRUE(NamesStartingWithImi(scene.folder.Path()).empty());
}

namespace {

struct StepForm {
    const char* name;
    const char* file;
    SingleFileJob exportJob;
    SingleFileJob importJob;
    //! Files made at the start: the temporary file the XML and CSV forms
    //! are written into as the records come, or the file the spreadsheet
    //! driver makes and removes again to check that the folder takes one.
    int madeAtBegin;
    //! Files made at the end (the driver writes its workbook then).
    int madeAtEnd;
};

const StepForm stepForms[] = {
    {"XML", "all.xml", SingleFileJob::ExportXml, SingleFileJob::ImportXml, 1, 0},
    {"CSV", "all.txt", SingleFileJob::ExportCsv, SingleFileJob::ImportCsv, 1, 0},
    {"spreadsheet", "all.xls", SingleFileJob::ExportExcel, SingleFileJob::ImportExcel, 1, 1},
};

} // namespace

// A run a step at a time, as the window's worker drives it: the file is
// put in place once, at the end, and only when every step went through.
TEST(ASingleFileExport, inStepsWritesItsFileOnceAtTheEnd)
{
    Scene scene;
    for (const StepForm& form : stepForms) {
        SCOPED_TRACE(form.name);
        const std::string target = scene.folder.File(form.file);
        RecordingSink sink;
        CSingleFileTransfer exporter(sink, scene.listed(), {0, 1, 2});
        testsupport::CountingFileOps counting;
        {
            const CImiFileOpsOverride override(counting);
            ASSERT_EQ(exporter.Begin(form.exportJob, target), 3);
            for (int step = 0; step < 3; ++step) {
                EXPECT_EQ(exporter.Step(step), S_IMI_OK);
                EXPECT_EQ(counting.renames, 0) << "nothing is put in place before the end";
            }
            EXPECT_EQ(exporter.End(S_IMI_OK), S_IMI_OK);
        }
        EXPECT_EQ(counting.fileCreations, form.madeAtBegin + form.madeAtEnd);
        EXPECT_EQ(counting.renames, 1);
        EXPECT_EQ(sink.steps, 3);
        for (int i = 0; i < 3; ++i)
            EXPECT_NE(sink.log.find(scene.images[std::size_t(i)] + " ... OK.\n"), std::string::npos) << sink.log;
        std::vector<SingleFileLine> lines;
        bool columnNames = false;
        const ImiResult read = form.importJob == SingleFileJob::ImportExcel
            ? CSingleFileTransfer::ReadSingleSheetLines(target, lines, columnNames)
            : form.importJob == SingleFileJob::ImportXml ? CSingleFileTransfer::ReadSingleXmlLines(target, lines)
                                                         : CSingleFileTransfer::ReadSingleCsvLines(target, lines);
        ASSERT_EQ(read, S_IMI_OK);
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                      [](const SingleFileLine& line) { return line.name == "/File/Main/FilePath"; }),
            3);
    }
}

// A stopped export puts nothing in place: a file already at its path keeps
// its content, the file begun goes, and no image is logged as done.
TEST(ASingleFileExport, stoppedBetweenRecordsLeavesTheFileAtItsPathAsItWas)
{
    Scene scene;
    for (const StepForm& form : stepForms) {
        SCOPED_TRACE(form.name);
        const std::string target = scene.folder.File(form.file);
        std::ofstream(target) << "old";
        RecordingSink sink;
        CSingleFileTransfer exporter(sink, scene.listed(), {0, 1, 2});
        testsupport::CountingFileOps counting;
        {
            const CImiFileOpsOverride override(counting);
            ASSERT_EQ(exporter.Begin(form.exportJob, target), 3);
            EXPECT_EQ(exporter.Step(0), S_IMI_OK);
            EXPECT_EQ(exporter.End(E_BATCH_CANCELLED), E_BATCH_CANCELLED);
        }
        EXPECT_EQ(counting.fileCreations, form.madeAtBegin);
        EXPECT_EQ(counting.renames, 0);
        EXPECT_EQ(ReadBytes(target), "old");
        EXPECT_EQ(sink.ends, (std::vector<std::pair<ImiResult, int>>{
                                 {E_BATCH_CANCELLED, CSingleFileTransfer::OperationOf(form.exportJob)}}));
        EXPECT_EQ(sink.log.find(" ... OK."), std::string::npos) << sink.log;
        EXPECT_TRUE(NamesStartingWithImi(scene.folder.Path()).empty());
    }
}

// A stopped import has applied the records before the stop, and no other.
TEST(ASingleFileImport, stoppedBetweenRecordsHasAppliedOnlyTheRecordsBefore)
{
    requireExiv2();
    Scene scene;
    const std::string file = scene.folder.File("three.txt");
    {
        std::ofstream out(file);
        for (int i = 0; i < 3; ++i)
            out << "\"/File/Main/FilePath\", \"" << scene.images[std::size_t(i)] << "\"\r\n"
                << "\"/Exif/Image/Artist\", \"Artist " << i << "\"\r\n";
    }
    const std::string untouched = ReadBytes(scene.images[1]);
    RecordingSink sink;
    CSingleFileTransfer importer(sink, scene.listed(), {});
    ASSERT_EQ(importer.Begin(SingleFileJob::ImportCsv, file), 3);
    EXPECT_EQ(importer.Step(0), S_IMI_OK);
    EXPECT_EQ(importer.End(E_BATCH_CANCELLED), E_BATCH_CANCELLED);
    EXPECT_EQ(sink.begins, (std::vector<std::pair<int, int>>{{3, 15}}));
    EXPECT_EQ(sink.ends, (std::vector<std::pair<ImiResult, int>>{{E_BATCH_CANCELLED, 15}}));
    EXPECT_EQ(sink.replacedRows, std::vector<int>{0});
    EXPECT_EQ(ValuesOf(ReadWithExiv2(scene.images[0]), "Exif.Image.Artist"), std::vector<std::string>{"Artist 0"});
    EXPECT_EQ(ReadBytes(scene.images[1]), untouched);
}

// The images' own file, imported straight back, asks for no change: no image
// is written again (same inode, same bytes), and the values the files hold in
// other types and counts than the registry names (maker-note numbers, a GPS
// version of three bytes) come back as they were.
TEST(ASingleFileImport, ofTheImagesOwnFileWritesNoImageAgain)
{
    requireExiv2();
    for (const Form& form : forms) {
        SCOPED_TRACE(form.name);
        TempFolder folder;
        server();
        odbctest::ConfigureOdbc();
        std::vector<std::string> images;
        for (const char* fixture : {"exif.jpg", "pentax.jpg", "canon.jpg", "nikon.jpg"})
            images.push_back(folder.CopyFixture(fixture));
        std::vector<std::string> bytes;
        std::vector<ino_t> inodes;
        for (const std::string& image : images) {
            bytes.push_back(ReadBytes(image));
            struct stat info { };
            ASSERT_EQ(::stat(image.c_str(), &info), 0);
            inodes.push_back(info.st_ino);
        }
        Settings settings;
        settings.MoveToRecycleBin = 0;
        const std::string file = folder.File(form.file);
        RecordingSink exportSink;
        CSingleFileTransfer exporter(exportSink, images, {0, 1, 2, 3});
        exporter.SetSettings(settings);
        ASSERT_EQ((exporter.*form.exporter)(file), S_IMI_OK);

        RecordingSink importSink;
        CSingleFileTransfer importer(importSink, images, {0});
        importer.SetSettings(settings);
        EXPECT_EQ((importer.*form.importer)(file), S_IMI_OK) << importSink.log;

        EXPECT_TRUE(importSink.replacedRows.empty()) << importSink.log;
        for (std::size_t i = 0; i < images.size(); ++i) {
            SCOPED_TRACE(images[i]);
            EXPECT_NE(importSink.log.find(images[i] + "\nImport completed successfully!\n"), std::string::npos);
            struct stat info { };
            ASSERT_EQ(::stat(images[i].c_str(), &info), 0);
            EXPECT_EQ(info.st_ino, inodes[i]) << "the image was written again";
            EXPECT_EQ(ReadBytes(images[i]), bytes[i]);
        }
        EXPECT_TRUE(NamesStartingWithImi(folder.Path()).empty());
    }
}

// Earlier exports wrote a value of blanks as plain text (now a CDATA
// section), and a file edited by hand may hold a comment beside them:
// importing such a file into the image it came from writes nothing.
TEST(ASingleFileImport, ofAnEarlierExportWithAValueOfBlanksWritesNoImageAgain)
{
    requireExiv2();
    TempFolder folder;
    server();
    const std::string image = folder.CopyFixture("exif.jpg");
    // A comment of blanks, as some cameras write it.
    RunShell("exiv2 -q -M" + Quote("set Exif.Photo.UserComment Comment \"charset=Ascii " + std::string(36, ' ') + "\"")
        + " " + Quote(image));
    Settings settings;
    settings.MoveToRecycleBin = 0;
    const std::string file = folder.File("all.xml");
    RecordingSink exportSink;
    CSingleFileTransfer exporter(exportSink, {image}, {0});
    exporter.SetSettings(settings);
    ASSERT_EQ(exporter.ExportSingleXml(file), S_IMI_OK);
    const std::string exported = ReadBytes(file);
    const std::string bytes = ReadBytes(image);
    struct stat before { };
    ASSERT_EQ(::stat(image.c_str(), &before), 0);

    for (const char* beforeBlanks : {"", "<!-- checked -->"}) {
        SCOPED_TRACE(beforeBlanks);
        std::string text = exported;
        const std::size_t start = text.find("<![CDATA[");
        const std::size_t end = text.find("]]>", start);
        ASSERT_NE(end, std::string::npos) << text;
        text.erase(end, 3).replace(start, 9, beforeBlanks);
        std::ofstream(file, std::ios::binary | std::ios::trunc) << text;

        RecordingSink importSink;
        CSingleFileTransfer importer(importSink, {image}, {0});
        importer.SetSettings(settings);
        EXPECT_EQ(importer.ImportSingleXml(file), S_IMI_OK) << importSink.log;
        EXPECT_NE(importSink.log.find(image + "\nImport completed successfully!\n"), std::string::npos);
        struct stat after { };
        ASSERT_EQ(::stat(image.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino) << "the image was written again";
        EXPECT_TRUE(ReadBytes(image) == bytes) << "the image changed";
    }
}

// A file that is not the form (another root, a reference the form never
// writes, an element of a million attributes) ends the run with its cause
// before any image is opened.
TEST(ASingleFileImport, refusesAFileThatIsNotTheXmlFormWithItsCause)
{
    Scene scene;
    Settings settings;
    settings.MoveToRecycleBin = 0;
    const std::string file = scene.folder.File("all.xml");
    RecordingSink exportSink;
    CSingleFileTransfer exporter(exportSink, scene.listed(), {0});
    exporter.SetSettings(settings);
    ASSERT_EQ(exporter.ExportSingleXml(file), S_IMI_OK);
    const std::string exported = ReadBytes(file);
    const auto replaced = [](std::string text, const std::string& what, const std::string& by) {
        for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + by.size()))
            text.replace(at, what.size(), by);
        return text;
    };
    const auto lineOf = [](const std::string& text, const std::string& what) {
        const std::size_t at = text.find(what);
        return "line " + std::to_string(std::count(text.begin(), text.begin() + std::ptrdiff_t(at), '\n') + 1);
    };
    const std::string declared = replaced(replaced(exported, "<Export>", "<!DOCTYPE Export [<!ENTITY who \"Ann\">]>\n<Export>"),
                                          "Jane Doe", "&who;");
    const std::string nul = replaced(exported, "Jane Doe", "Jane&#0;Doe");
    const std::string notTheForm = "the file is not the XML form: ";
    const struct {
        const char* name;
        std::string text;
        std::string refusal;
    } cases[] = {
        {"another root", replaced(exported, "Export>", "x>"), notTheForm + "its root element is <x>, not <Export>"},
        {"an entity its document type declares", declared,
         notTheForm + lineOf(declared, "&who;") +
             " refers to the entity &who;, which is none of XML's own (&amp; &lt; &gt; &quot; &apos;)"},
        {"character 0", nul, notTheForm + lineOf(nul, "&#0;") + " refers to &#0;, no character XML allows"},
        {"a million attributes", replaced(exported, "<Export>", "<Export" + formtests::XmlAttributes(1000000) + ">"),
         notTheForm + "line 2 holds an element with more than 32 attributes (the form's elements hold none)"},
    };
    const std::string bytes = ReadBytes(scene.images[0]);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(file, std::ios::binary | std::ios::trunc) << c.text;
        RecordingSink sink;
        CSingleFileTransfer importer(sink, scene.listed(), {0});
        importer.SetSettings(settings);
        EXPECT_EQ(importer.ImportSingleXml(file), E_IMI_BAD_FORMAT);
        EXPECT_EQ(sink.refusal, c.refusal);
        EXPECT_EQ(sink.begins, (std::vector<std::pair<int, int>>{{0, 15}}));
        EXPECT_EQ(sink.ends, (std::vector<std::pair<ImiResult, int>>{{E_IMI_BAD_FORMAT, 15}}));
        EXPECT_TRUE(sink.replacedRows.empty());
        EXPECT_TRUE(ReadBytes(scene.images[0]) == bytes) << "the image changed";
    }
}

namespace {

//! The image's record as the export takes it: none for a file that is no
//! image or holds no metadata.
CImiAutoRef<CImiImage> readableImage(const std::string& path)
{
    CImiAutoRef<CImiImage> image = CImiServer::OpenImage(path);
    if (!image || ImiFailed(image->ReadMetadata()) || !image->GetMetadata())
        return {};
    return image;
}

//! The XML single file as the export made it before it wrote as it went:
//! one document of every record, printed whole.
std::string wholeXmlDocument(const std::vector<std::string>& paths, const ExportTemplate& exportTemplate)
{
    tinyxml2::XMLDocument document;
    document.InsertEndChild(document.NewDeclaration());
    tinyxml2::XMLElement* root = document.NewElement("Export");
    document.InsertEndChild(root);
    for (const std::string& path : paths) {
        const CImiAutoRef<CImiImage> image = readableImage(path);
        if (!image)
            continue;
        GroupFilter filter = TagGroupFile;
        for (const char* name : {"FileInfo", "ExifInfo", "IptcInfo"}) {
            tinyxml2::XMLElement* group = root->InsertNewChildElement(name);
            if (exportTemplate.useTemplate)
                image->GetMetadata()->WriteXmlTemplate(group, exportTemplate.tagIds, filter);
            else
                image->GetMetadata()->WriteXml(group, filter);
            ++filter;
        }
    }
    return PrintXmlDocument(document);
}

//! The CSV single file as the export made it: every record's text, joined.
std::string wholeCsvText(const std::vector<std::string>& paths, const ExportTemplate& exportTemplate)
{
    std::string text;
    for (const std::string& path : paths) {
        const CImiAutoRef<CImiImage> image = readableImage(path);
        if (!image)
            continue;
        for (GroupFilter filter : {TagGroupFile, TagGroupExif, TagGroupIptc, TagGroupXmp}) {
            if (exportTemplate.useTemplate)
                image->GetMetadata()->WriteCsvTemplate(text, exportTemplate.tagIds, filter);
            else
                image->GetMetadata()->WriteCsv(text, filter);
        }
        text += "\r\n";
    }
    return text;
}

//! Sets texts into the image's own file through the library.
void setTexts(const std::string& path, const std::vector<std::pair<const char*, std::string>>& texts)
{
    CImiAutoRef<CImiImage> image = OpenAndReadImage(path);
    ASSERT_TRUE(image && image->GetMetadata());
    for (const auto& [tag, text] : texts)
        ASSERT_EQ(image->GetMetadata()->SetValueFromText(idOf(tag), text), 1) << tag;
    const CImiReplaceOutcome outcome = ReplaceImage(ReplaceRequestForImage(image, false));
    ASSERT_EQ(outcome.result, S_IMI_OK) << outcome.message;
}

} // namespace

// The file written a record at a time holds the bytes of the document the
// export printed whole: odd texts (a carriage return, blanks only, markup
// characters, quotes, bytes that are no UTF-8, Latin-1 IPTC), a file that is
// no image, enough records to pass many chunks, with or without template;
// and no record at all.
TEST(ASingleFileExport, writesTheBytesOfTheWholeDocument)
{
    server();
    TempFolder folder;
    requireExiv2();
    const std::string odd = folder.CopyFixture("exif.jpg", "odd.jpg");
    // A comment of blanks, as some cameras write it.
    RunShell("exiv2 -q -M" + Quote("set Exif.Photo.UserComment Comment \"charset=Ascii " + std::string(36, ' ') + "\"") +
             " " + Quote(odd));
    setTexts(odd, {{"/Exif/Image/Copyright", "Line\rwith CR <&>\"' ]]> end"},
                   {"/Exif/Image/Software", "\"quoted\", comma"},
                   // A long text: few records fill many chunks.
                   {"/Exif/Image/Artist", std::string(20000, 'a')}});
    std::vector<std::string> images = {odd, folder.CopyFixture("nikon.jpg"), folder.CopyFixture("caption_latin1.jpg"),
                                       folder.CopyFixture("text.jpg"), folder.CopyFixture("pentax.jpg")};
    // Hard links: many records at little cost.
    for (int i = 0; i < 60; ++i) {
        images.push_back(folder.File("link" + std::to_string(i) + ".jpg"));
        fs::create_hard_link(odd, images.back());
    }
    std::vector<int> all(images.size());
    for (std::size_t i = 0; i < all.size(); ++i)
        all[i] = int(i);
    const struct {
        const char* name;
        ExportTemplate exportTemplate;
        std::vector<int> rows;
    } cases[] = {
        {"every image, in many chunks", ExportTemplate(), all},
        {"with a template",
         templateOf({"/File/Main/FilePath", "/Exif/Image/Artist", "/Exif/Image/Copyright", "/Exif/Photo/FNumber",
                     "/Iptc/Application/Caption"}),
         {0, 1, 2, 3, 4}},
        {"no image that can be read", ExportTemplate(), {3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> paths;
        for (int row : c.rows)
            paths.push_back(images[std::size_t(row)]);
        const std::string xml = folder.File("all.xml"), csv = folder.File("all.txt");
        RecordingSink sink;
        CSingleFileTransfer exporter(sink, images, c.rows);
        exporter.SetExportTemplate(c.exportTemplate);
        ASSERT_EQ(exporter.ExportSingleXml(xml), S_IMI_OK);
        ASSERT_EQ(exporter.ExportSingleCsv(csv), S_IMI_OK);
        const std::string expectedXml = wholeXmlDocument(paths, c.exportTemplate);
        EXPECT_TRUE(ReadBytes(xml) == expectedXml);
        EXPECT_TRUE(ReadBytes(csv) == wholeCsvText(paths, c.exportTemplate));
        if (c.rows.size() == 1) {
            EXPECT_EQ(ReadBytes(xml), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Export/>\n");
            EXPECT_EQ(ReadBytes(csv), "");
            continue;
        }
        EXPECT_NE(expectedXml.find("Line&#13;with CR &lt;&amp;&gt;\"' ]]&gt; end"), std::string::npos);
        if (!c.exportTemplate.useTemplate) {
            EXPECT_GT(expectedXml.size(), CImiStreamedWrite::ChunkSize);
            EXPECT_NE(expectedXml.find("<![CDATA["), std::string::npos);
        }
    }
}

// A disk that fills up while the file is written: the run fails, the file
// at the path keeps its content, no temporary file stays and no image is
// logged as done.
TEST(ASingleFileExport, ontoAFullDiskLeavesTheFileAtItsPathAsItWas)
{
    struct FullDisk : CImiFileOps {
        ssize_t Write(int, const void*, std::size_t) override
        {
            errno = ENOSPC;
            return -1;
        }
    };
    Scene scene;
    for (const StepForm& form : {stepForms[0], stepForms[1]}) {
        SCOPED_TRACE(form.name);
        const std::string target = scene.folder.File(form.file);
        std::ofstream(target) << "old";
        RecordingSink sink;
        CSingleFileTransfer exporter(sink, scene.listed(), {0, 1, 2});
        FullDisk full;
        ImiResult result = S_IMI_OK;
        {
            const CImiFileOpsOverride override(full);
            result = exporter.Run(form.exportJob, target);
        }
        EXPECT_EQ(result, E_IMI_WRITE_FAILED);
        EXPECT_EQ(ReadBytes(target), "old");
        EXPECT_TRUE(NamesStartingWithImi(scene.folder.Path()).empty());
        EXPECT_EQ(sink.log.find(" ... OK."), std::string::npos) << sink.log;
    }
}

namespace {

std::string xmlRecord(const std::string& path, const std::string& artist)
{
    const auto properties = [](const std::string& tag, const std::string& value) {
        return "        <Properties>\n            <tag>" + tag + "</tag>\n            <type>ascii</type>\n"
               "            <value>" + value + "</value>\n        </Properties>\n";
    };
    return "    <FileInfo>\n" + properties("/File/Main/FilePath", path) + "    </FileInfo>\n    <ExifInfo>\n" +
           properties("/Exif/Image/Artist", artist) + "    </ExifInfo>\n    <IptcInfo/>\n";
}

constexpr const char* XmlHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Export>\n";

//! Writes more than the 64 MB the import once read of a whole file, in
//! parts of 64 KB: comments between elements of the root (XML), lines of a
//! tag the import passes over (CSV).
void writePadding(std::ostream& out, bool xml)
{
    const std::string text(64 * 1024, 'x');
    const std::string part = xml ? "<!-- " + text + " --><Padding/>" : MakeCsvLine("/File/Main/Padding", text);
    for (int i = 0; i < 65 * 16; ++i)
        out << part;
}

//! Imports the file (more than 64 MB, made by write) of two records over
//! the first two images, which give their Artist values back.
void takeBackLargeFile(const Form& form, const std::function<void(std::ostream&, const Scene&)>& write)
{
    requireExiv2();
    Scene scene;
    setArtist(scene.images[0], "Someone");
    setArtist(scene.images[1], "Someone");
    const std::string file = scene.folder.File(form.file);
    {
        std::ofstream out(file, std::ios::binary);
        write(out, scene);
    }
    ASSERT_GT(fs::file_size(file), 65u * 1024 * 1024);
    RecordingSink sink;
    CSingleFileTransfer importer(sink, scene.listed(), {});
    EXPECT_EQ((importer.*form.importer)(file), S_IMI_OK) << sink.refusal;
    EXPECT_EQ(sink.begins, (std::vector<std::pair<int, int>>{{2, 15}}));
    EXPECT_EQ(sink.replacedRows, (std::vector<int>{0, 1}));
    EXPECT_EQ(ValuesOf(ReadWithExiv2(scene.images[0]), "Exif.Image.Artist"), std::vector<std::string>{"Before"});
    EXPECT_EQ(ValuesOf(ReadWithExiv2(scene.images[1]), "Exif.Image.Artist"), std::vector<std::string>{"After"});
}

} // namespace

// A file far larger than one image's form: the records after the first
// 64 MB are taken back as the first ones are.
TEST(ASingleFileImport, takesBackTheRecordsOfAnXmlFileLargerThan64Megabytes)
{
    takeBackLargeFile(forms[0], [](std::ostream& out, const Scene& scene) {
        out << XmlHead << xmlRecord(scene.images[0], "Before");
        writePadding(out, true);
        out << xmlRecord(scene.images[1], "After") << "</Export>\n";
    });
}

TEST(ASingleFileImport, takesBackTheRecordsOfACsvFileLargerThan64Megabytes)
{
    takeBackLargeFile(forms[1], [](std::ostream& out, const Scene& scene) {
        out << MakeCsvLine("/File/Main/FilePath", scene.images[0]) << MakeCsvLine("/Exif/Image/Artist", "Before");
        writePadding(out, false);
        out << MakeCsvLine("/File/Main/FilePath", scene.images[1]) << MakeCsvLine("/Exif/Image/Artist", "After");
    });
}

// A record that makes the file no form, late in it, refuses the whole file
// with its cause and line before any image is changed.
TEST(ASingleFileImport, refusesAFileWithABadRecordLateInItBeforeAnyImageChanges)
{
    Scene scene;
    const std::string text = std::string(XmlHead) + xmlRecord(scene.images[0], "New 0") +
                             xmlRecord(scene.images[1], "New 1") + xmlRecord(scene.images[2], "A &bogus; name") +
                             "</Export>\n";
    const auto badLine = std::count(text.begin(), text.begin() + std::ptrdiff_t(text.find("&bogus;")), '\n') + 1;
    const std::string file = scene.folder.File("late.xml");
    std::ofstream(file, std::ios::binary) << text;
    std::vector<std::string> before;
    for (const std::string& image : scene.images)
        before.push_back(ReadBytes(image));
    RecordingSink sink;
    CSingleFileTransfer importer(sink, scene.listed(), {});
    EXPECT_EQ(importer.ImportSingleXml(file), E_IMI_BAD_FORMAT);
    EXPECT_EQ(sink.refusal, "the file is not the XML form: line " + std::to_string(badLine) +
                                " refers to the entity &bogus;, which is none of XML's own (&amp; &lt; &gt; &quot; "
                                "&apos;)");
    EXPECT_EQ(sink.begins, (std::vector<std::pair<int, int>>{{0, 15}}));
    EXPECT_TRUE(sink.replacedRows.empty());
    for (std::size_t i = 0; i < scene.images.size(); ++i)
        EXPECT_TRUE(ReadBytes(scene.images[i]) == before[i]) << scene.images[i] << " changed";
}

// A single file that is not one well-formed document is refused with the
// line of its fault (counted over declarations and instructions of many
// lines) before any image changes; comments, instructions and blanks after
// the root are taken.
TEST(ASingleFileImport, refusesAFileThatIsNotOneDocumentNamingTheLineOfItsFault)
{
    Scene scene;
    const std::string records = xmlRecord(scene.images[0], "New 0") + xmlRecord(scene.images[1], "New 1");
    const std::string whole = std::string(XmlHead) + records + "</Export>\n";
    const std::string file = scene.folder.File("joined.xml");
    for (const auto& c : formtests::NotOneDocumentCases(whole)) {
        SCOPED_TRACE(c.name);
        std::ofstream(file, std::ios::binary | std::ios::trunc) << c.text;
        const std::vector<std::string> before = bytesOf(scene.images);
        RecordingSink sink;
        CSingleFileTransfer importer(sink, scene.listed(), {});
        if (c.faultLine == 0) {
            EXPECT_EQ(importer.ImportSingleXml(file), S_IMI_OK) << sink.refusal;
            EXPECT_EQ(sink.replacedRows, (std::vector<int> { 0, 1 }));
            continue;
        }
        EXPECT_EQ(importer.ImportSingleXml(file), E_IMI_BAD_FORMAT);
        EXPECT_EQ(sink.refusal, "the file is not well-formed XML (line " + std::to_string(c.faultLine) + ")");
        EXPECT_EQ(sink.begins, (std::vector<std::pair<int, int>> { { 0, 15 } }));
        EXPECT_TRUE(sink.replacedRows.empty());
        for (std::size_t i = 0; i < scene.images.size(); ++i)
            EXPECT_TRUE(ReadBytes(scene.images[i]) == before[i]) << scene.images[i] << " changed";
    }
}

// An import file changed once its records were counted, in place (cut
// short, records of other images, the same size) or put in its place: its
// records from the change on are not applied, whether the change makes it
// no form or not, and the run ends with the cause.
TEST(ASingleFileImport, appliesNoRecordOfAFileThatChangedSinceItWasFirstRead)
{
    Scene scene;
    const auto xml
        = [&](std::size_t first, const char* firstArtist, std::size_t second, const char* secondArtist) {
              return std::string(XmlHead) + xmlRecord(scene.images[first], firstArtist)
                  + xmlRecord(scene.images[second], secondArtist) + "</Export>\n";
          };
    const auto csv
        = [&](std::size_t first, const char* firstArtist, std::size_t second, const char* secondArtist) {
              return MakeCsvLine("/File/Main/FilePath", scene.images[first])
                  + MakeCsvLine("/Exif/Image/Artist", firstArtist)
                  + MakeCsvLine("/File/Main/FilePath", scene.images[second])
                  + MakeCsvLine("/Exif/Image/Artist", secondArtist);
          };
    const struct {
        const char* name;
        SingleFileJob job;
        std::string counted;
        std::string rewritten;
        bool putInPlace; // another file renamed over it, else written over in place
        int stepsBefore; // the steps taken before the change
    } cases[] = {
        { "XML cut short", SingleFileJob::ImportXml, xml(0, "New 0", 1, "New 1"),
            std::string(XmlHead) + "    <FileInfo>\n        <Properties>", false, 0 },
        { "XML of other images", SingleFileJob::ImportXml, xml(0, "New 0", 1, "New 1"),
            xml(2, "Taken over", 1, "Changed 1"), false, 0 },
        { "XML of the same size", SingleFileJob::ImportXml, xml(0, "New 0", 1, "New 1"),
            xml(0, "New 1", 1, "New 0"), false, 0 },
        { "XML put in its place", SingleFileJob::ImportXml, xml(0, "New 0", 1, "New 1"),
            xml(2, "Taken over", 1, "Changed 1"), true, 0 },
        { "XML between two records", SingleFileJob::ImportXml, xml(0, "New 0", 1, "New 1"),
            xml(0, "New 0", 2, "Taken over"), false, 1 },
        { "CSV of other images", SingleFileJob::ImportCsv, csv(0, "New 0", 1, "New 1"),
            csv(2, "Taken over", 1, "Changed 1"), false, 0 },
        { "CSV of the same size", SingleFileJob::ImportCsv, csv(0, "New 0", 1, "New 1"),
            csv(0, "New 1", 1, "New 0"), false, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = scene.folder.File("changing");
        std::ofstream(file, std::ios::binary | std::ios::trunc) << c.counted;
        const std::vector<std::string> before = bytesOf(scene.images);
        RecordingSink sink;
        CSingleFileTransfer importer(sink, scene.listed(), {});
        ASSERT_EQ(importer.Begin(c.job, file), 2);
        for (int step = 0; step < c.stepsBefore; ++step)
            EXPECT_EQ(importer.Step(step), S_IMI_OK);
        if (c.putInPlace) {
            const std::string other = scene.folder.File("other");
            std::ofstream(other, std::ios::binary) << c.rewritten;
            fs::rename(other, file);
        } else {
            // Written over in place, as an editor may save it.
            std::ofstream(file, std::ios::binary | std::ios::trunc) << c.rewritten;
        }
        for (int step = c.stepsBefore; step < 2; ++step)
            EXPECT_EQ(importer.Step(step), S_IMI_OK);
        EXPECT_EQ(importer.End(S_IMI_OK), E_IMI_FILE_IN_USE);
        EXPECT_EQ(sink.refusal, "the file " + file + " changed since its records were counted");
        EXPECT_EQ(sink.replacedRows.size(), std::size_t(c.stepsBefore));
        for (std::size_t i = std::size_t(c.stepsBefore); i < scene.images.size(); ++i)
            EXPECT_TRUE(ReadBytes(scene.images[i]) == before[i]) << scene.images[i] << " changed";
    }
}

// A record of more values than one image's import sets is refused, as that
// import refuses its file: the image is left as it was.
TEST(ASingleFileImport, refusesARecordOfMoreValuesThanAnImportSets)
{
    Scene scene;
    const std::string file = scene.folder.File("keywords.txt");
    {
        std::ofstream out(file, std::ios::binary);
        out << MakeCsvLine("/File/Main/FilePath", scene.images[0]);
        for (std::size_t i = 0; i <= ImiImportMaxValues; ++i)
            out << MakeCsvLine("/Iptc/Application/Keywords", "k" + std::to_string(i));
        out << MakeCsvLine("/File/Main/FilePath", scene.images[1]) << MakeCsvLine("/Exif/Image/Artist", "Taken");
    }
    const std::string before = ReadBytes(scene.images[0]);
    RecordingSink sink;
    CSingleFileTransfer importer(sink, scene.listed(), {});
    EXPECT_EQ(importer.ImportSingleCsv(file), E_IMI_TOO_LARGE);
    EXPECT_NE(sink.log.find(scene.images[0] + " ... Fail.\nError(0x80040906): " + TooManyValuesReason()),
              std::string::npos)
        << sink.log.substr(0, 300);
    EXPECT_TRUE(ReadBytes(scene.images[0]) == before);
    EXPECT_EQ(sink.replacedRows, std::vector<int>{1});
}
