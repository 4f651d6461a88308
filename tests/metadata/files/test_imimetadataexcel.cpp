// The spreadsheet form of an image's metadata, through the ODBC classes and
// our spreadsheet driver. Workbooks are read back by FreeXL itself (loaded at
// run time) and the saved images by the exiv2 tool.

#include "metadata/files/imiformfile.h"
#include "metadata/files/imiimage.h"
#include "metadata/files/odbcdatabase.h"
#include "metadata/files/odbcerrors.h"
#include "metadata/files/odbcsystem.h"
#include "metadata/files/sqlquote.h"
#include "metadata/registry/imiserver.h"
#include "metadata/values/imivartext.h"
#include "tests/metadata/files/freexlreader.h"
#include "tests/metadata/files/imagetestsupport.h"
#include "tests/metadata/files/odbctestsupport.h"
#include "support/tempfolder.h"

#include <exiv2/exiv2.hpp>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

using namespace ZAVEzi;
using namespace ZAVEzi::imagetests;

namespace {

namespace fs = std::filesystem;

using Table = std::vector<std::vector<std::string>>;

using odbctest::ReadWithFreeXl;

//! The cell under the named column of the first data row; none without one.
std::optional<std::string> CellUnder(const Table& table, const std::string& column)
{
    // With fewer than two rows there is no data row under the header, so the answer is none even
    // when the header names the column.
    if (table.size() < 2)
        return std::nullopt;
    // Only the header row is searched, and the first matching name wins: for the header {"Tag",
    // "ValueOfTag"} and the column "ValueOfTag", c is 1 and the cell is table[1][1].
    for (std::size_t c = 0; c < table[0].size(); ++c)
        if (table[0][c] == column)
            return table[1][c];
    // A column the header lacks also gives none, so callers can compare the result with an
    // expected string and fail on both a wrong value and a missing column.
    return std::nullopt;
}

// Names of the folder's direct entries only; subfolders are listed by name but not entered.
std::vector<std::string> FolderEntries(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // Directory iteration order is unspecified, so the names are sorted to let tests compare them
    // with a fixed vector.
    std::sort(names.begin(), names.end());
    return names;
}

//! The EXIF and IPTC data as "exiv2 -pa" prints them: key and interpreted
//! value, in the file's order.
std::vector<Datum> PrintedData(const std::string& path)
{
    std::vector<Datum> data;
    // Runs exiv2 quietly, printing EXIF and IPTC data as key and interpreted value, one datum per
    // line; its error output is discarded, so a file exiv2 cannot read simply yields no data.
    std::istringstream lines(RunShell("exiv2 -q -PEIkt " + Quote(path) + " 2>/dev/null"));
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        Datum datum;
        // The key is the first whitespace-delimited word; the rest of the line after the blanks
        // that follow it is the value, so "Exif.Image.Artist   Jane Doe" gives the key
        // "Exif.Image.Artist" and the value "Jane Doe".
        fields >> datum.key;
        std::getline(fields >> std::ws, datum.value);
        // A blank line leaves the key empty and is dropped, so every returned datum has a key.
        if (!datum.key.empty())
            data.push_back(datum);
    }
    return data;
}

//! The data that a round trip carries: the tags of the pictures themselves,
//! not the directory pointers, the thumbnail or the IPTC envelope.
std::vector<Datum> CarriedData(const std::string& path)
{
    std::vector<Datum> carried;
    for (const Datum& datum : PrintedData(path)) {
        // rfind(prefix, 0) == 0 is a starts-with test. The two IFD pointer tags and every
        // Exif.Thumbnail key are excluded from the comparison.
        const bool pointer = datum.key == "Exif.Image.ExifTag" || datum.key == "Exif.Image.GPSTag"
            || datum.key.rfind("Exif.Thumbnail.", 0) == 0;
        // The IPTC envelope record and the application record's version are excluded as well;
        // every other key passes through in exiv2's printed order.
        const bool envelope
            = datum.key.rfind("Iptc.Envelope.", 0) == 0 || datum.key == "Iptc.Application2.RecordVersion";
        if (!pointer && !envelope)
            carried.push_back(datum);
    }
    return carried;
}

// Fixture shared by every spreadsheet test: one registry server for the whole suite, and a fresh
// TempFolder for each test.
class ACImiImageSpreadsheet : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // ODBC is configured once, before the server is created, and both stay in place for every
        // test of the suite.
        odbctest::ConfigureOdbc();
        server = new CImiServer();
    }
    static void TearDownTestSuite()
    {
        // The engine keeps the strings of namespaces it registered while
        // reading XMP (exif.jpg has one of its own) until they are
        // unregistered; a process that also loaded an ODBC driver is checked
        // for leaks after the engine's tables are gone, so free them here.
        Exiv2::XmpProperties::unregisterNs();
        // The pointer is reset after deletion, so no later use can reach the freed server through
        // the static.
        delete server;
        server = nullptr;
    }
    void SetUp() override
    {
        // Every test goes through the spreadsheet driver, so a missing driver stops the test at
        // once and prints the path that was looked up.
        ASSERT_TRUE(fs::exists(odbctest::SpreadsheetDriverPath())) << odbctest::SpreadsheetDriverPath();
    }

    // The tag id for a registry path. The test quotesAColumnNameWithABlank checks the result
    // against 0 before using it.
    static TagId Id(const char* path) { return server->GetRegistry().FindTagId(path); }

    CImiAutoRef<CImiImage> OpenAndRead(const std::string& path) { return OpenAndReadImage(path); }

    // gtest's ASSERT macros need a void function, so this helper uses EXPECT. A failed save is
    // still reported, and the target path is returned for the caller to read.
    std::string Save(CImiImage& image, const std::string& name)
    {
        const std::string target = folder.File(name);
        EXPECT_EQ(image.SaveMetadata(target), S_IMI_OK);
        return target;
    }

    //! Writes a worksheet "Tagsmith" by hand: the statements run in order.
    void MakeSheet(const std::string& path, const std::vector<std::string>& statements)
    {
        COdbcSystem system;
        // Initialize and Open report success as 1 here; an ASSERT in this void helper ends only
        // the helper, not the calling test.
        ASSERT_EQ(system.Initialize(), 1);
        COdbcDatabase database(system);
        // The workbook is opened writable (ReadOnly=false) so that CREATE TABLE and INSERT can
        // build it. The DBQ attribute is built by OdbcConnectAttribute from the path, and the
        // result is dereferenced without a check.
        const std::string connect
            = "ODBC;Provider=MSDASQL;Driver={Microsoft Excel Driver (*.xls)};ReadOnly=false;"
            + *OdbcConnectAttribute("DBQ", path) + ";IMEX=1";
        ASSERT_EQ(database.Open(nullptr, connect, "", "", 0), 1);
        // Statements run in the given order, so the CREATE TABLE must come first. A failing
        // statement is printed with the assertion.
        for (const std::string& sql : statements)
            ASSERT_EQ(database.ExecuteSQL(sql, 3, 0), 1) << sql;
    }

    // Registry paths of the modified items, in the block's item order. Each item gives one entry,
    // so three modified keyword items give the same path three times.
    static std::vector<std::string> ChangedTags(const CImiMetadata& block)
    {
        std::vector<std::string> paths;
        for (const CImiMetadataItem& item : block.Items())
            if (item.IsModified())
                paths.push_back(CTagsRegistryServer::GetTagPath(CImiServer::FindNode(item.GetTagId())));
        return paths;
    }

    // Static inline: one server shared by all tests of the suite and reachable from the static Id
    // helper.
    static inline CImiServer* server = nullptr;
    // gtest builds a new fixture object for each test, so each test gets its own folder.
    TempFolder folder;
};

// One round-trip case: the fixture image to export and whether the workbook uses the columns
// layout or the rows layout.
struct RoundTrip {
    const char* fixture;
    bool columnsLayout;
};

class ACImiImageSpreadsheetRoundTrip : public ACImiImageSpreadsheet,
                                       public ::testing::WithParamInterface<RoundTrip> { };

} // namespace

TEST_P(ACImiImageSpreadsheetRoundTrip, carriesExifAndIptcIntoAnImageWithoutMetadata)
{
    const RoundTrip& param = GetParam();
    const std::string source = folder.CopyFixture(param.fixture);
    // The workbook sits beside the copied image, named after it with ".xls" appended.
    const std::string workbook = source + ".xls";
    CImiAutoRef<CImiImage> exported = OpenAndRead(source);
    ASSERT_TRUE(exported);
    ASSERT_EQ(exported->ExportExcel(workbook, param.columnsLayout), S_IMI_OK);
    const std::optional<Table> table = ReadWithFreeXl(workbook);
    ASSERT_TRUE(table) << "FreeXL opens the workbook";
    // Columns layout: one header row of column names and one data row, the file path first. Rows
    // layout: a "Tag"/"ValueOfTag" header with the file path on the first data row.
    if (param.columnsLayout) {
        ASSERT_EQ(table->size(), 2u) << "column names and one data row";
        EXPECT_EQ(table->at(0).at(0), "_File_Main_FilePath");
        EXPECT_EQ(CellUnder(*table, "_File_Main_FilePath"), source);
    } else {
        EXPECT_EQ(table->at(0), (std::vector<std::string> { "Tag", "ValueOfTag" }));
        EXPECT_EQ(table->at(1), (std::vector<std::string> { "/File/Main/FilePath", source }));
    }

    // plain.jpg serves as the target; the round trip has to put every source tag into it from the
    // workbook alone.
    CImiAutoRef<CImiImage> target = OpenAndRead(folder.CopyFixture("plain.jpg", "target.jpg"));
    ASSERT_TRUE(target);
    ASSERT_EQ(target->ImportExcel(workbook), S_IMI_OK);
    // An empty rejected list means the import accepted every name the exported workbook holds.
    EXPECT_EQ(target->GetRejectedNames(), std::vector<std::string> {});
    const std::string saved = Save(*target, "saved.jpg");

    // The save adds the derived ApertureValue and the GPS map datum; every
    // tag of the source must come back with the same printed value.
    const std::vector<Datum> written = PrintedData(saved);
    const std::vector<Datum> expected = CarriedData(source);
    // Without this check, an empty expected list would let the loop below pass without comparing
    // anything.
    ASSERT_FALSE(expected.empty());
    for (const Datum& datum : expected)
        EXPECT_EQ(ValuesOf(written, datum.key), ValuesOf(expected, datum.key)) << datum.key;
}

INSTANTIATE_TEST_SUITE_P(FixtureImages, ACImiImageSpreadsheetRoundTrip,
    ::testing::Values(RoundTrip { "exif.jpg", false }, RoundTrip { "exif.jpg", true },
        RoundTrip { "caption_utf8.jpg", false }, RoundTrip { "caption_utf8.jpg", true }),
    [](const auto& info) {
        // Test names are the fixture's name up to the first dot plus the layout: "exif.jpg" with
        // columns gives "exif_columns", and "caption_utf8.jpg" with rows gives
        // "caption_utf8_rows".
        std::string name = info.param.fixture;
        name = name.substr(0, name.find('.'));
        return name + (info.param.columnsLayout ? "_columns" : "_rows");
    });

TEST_F(ACImiImageSpreadsheet, writesApostrophesAndNonAsciiTextIntoTheCells)
{
    const std::string source = folder.CopyFixture("caption_utf8.jpg");
    CImiAutoRef<CImiImage> image = OpenAndRead(source);
    ASSERT_TRUE(image);
    // The apostrophe in the artist would end an SQL string literal if it were not escaped, and the
    // fixture's caption adds non-ASCII text and another apostrophe.
    ASSERT_EQ(image->GetMetadata()->SetValue(Id("/Exif/Image/Artist"), CImiVarAscii("O'Brien").Clone()), 1);
    // The same image is exported in both layouts to separate workbooks, so one layout's output
    // cannot hide the other's.
    for (bool columnsLayout : { false, true }) {
        const std::string workbook = folder.File(columnsLayout ? "columns.xls" : "rows.xls");
        ASSERT_EQ(image->ExportExcel(workbook, columnsLayout), S_IMI_OK);
        const std::optional<Table> table = ReadWithFreeXl(workbook);
        ASSERT_TRUE(table);
        if (columnsLayout) {
            // In the columns layout a tag path becomes a column name with each "/" replaced by
            // "_".
            EXPECT_EQ(CellUnder(*table, "_Exif_Image_Artist"), "O'Brien");
            EXPECT_EQ(CellUnder(*table, "_Iptc_Application_Caption"), "Café in Zürich, O'Brien");
        } else {
            // The rows layout gives one row per value, and its order is not checked here, so the
            // pair may sit on any row.
            EXPECT_NE(std::find(table->begin(), table->end(),
                          std::vector<std::string> { "/Exif/Image/Artist", "O'Brien" }),
                table->end());
            EXPECT_NE(
                std::find(table->begin(), table->end(),
                    std::vector<std::string> { "/Iptc/Application/Caption", "Café in Zürich, O'Brien" }),
                table->end());
        }
    }
}

TEST_F(ACImiImageSpreadsheet, putsTheKeywordsOfTheColumnsLayoutInOneCellInOrder)
{
    CImiAutoRef<CImiImage> image = OpenAndRead(folder.CopyFixture("exif.jpg"));
    ASSERT_TRUE(image);
    const std::string workbook = folder.File("exif.jpg.xls");
    ASSERT_EQ(image->ExportExcel(workbook, true), S_IMI_OK);
    const std::optional<Table> table = ReadWithFreeXl(workbook);
    ASSERT_TRUE(table);
    // The three keywords share one cell, joined by line feeds in their stored order.
    EXPECT_EQ(CellUnder(*table, "_Iptc_Application_Keywords"), "k1\nk2\nk3");
}

TEST_F(ACImiImageSpreadsheet, replacesOnlyTheTagsTheSheetNamesAndKeepsItsKeywordOrder)
{
    const std::string workbook = folder.File("edited.xls");
    // Tag rows in the order of the sheet: the keywords k3, neu, k1 with other rows between them, a
    // File row, and a tag the registry lacks. The doubled quote is SQL's escape for one
    // apostrophe.
    MakeSheet(workbook,
        { "CREATE TABLE Tagsmith (Tag TEXT, ValueOfTag TEXT)",
            "INSERT INTO Tagsmith (Tag, ValueOfTag) VALUES ('/File/Main/FilePath', '/elsewhere.jpg')",
            "INSERT INTO Tagsmith (Tag, ValueOfTag) VALUES ('/Iptc/Application/Keywords', 'k3')",
            "INSERT INTO Tagsmith (Tag, ValueOfTag) VALUES ('/Exif/Image/Artist', 'O''Brien')",
            "INSERT INTO Tagsmith (Tag, ValueOfTag) VALUES ('/Iptc/Application/Keywords', 'neu')",
            "INSERT INTO Tagsmith (Tag, ValueOfTag) VALUES ('/Iptc/Application/Keywords', 'k1')",
            "INSERT INTO Tagsmith (Tag, ValueOfTag) VALUES ('/Exif/No/SuchTag', 'x')" });

    const std::string source = folder.CopyFixture("exif.jpg");
    CImiAutoRef<CImiImage> image = OpenAndRead(source);
    ASSERT_TRUE(image);
    // The modified flags are set to 0 first, so ChangedTags afterwards reports only the items the
    // import touched.
    image->GetMetadata()->SetModifiedFlags(0);
    ASSERT_EQ(image->ImportExcel(workbook), S_IMI_OK);
    EXPECT_EQ(image->GetRejectedNames(), std::vector<std::string> { "/Exif/No/SuchTag" });
    // Six rows after the header, less the File row, give 5. The unknown tag is therefore counted
    // here even though it is rejected.
    EXPECT_EQ(image->GetImportedNames().size(), 5u) << "the File row is not read";
    // One entry for the artist and one for each of the three keyword rows.
    EXPECT_EQ(ChangedTags(*image->GetMetadata()),
        (std::vector<std::string> { "/Exif/Image/Artist", "/Iptc/Application/Keywords",
            "/Iptc/Application/Keywords", "/Iptc/Application/Keywords" }));

    const std::string saved = Save(*image, "saved.jpg");
    const std::vector<Datum> written = ReadWithExiv2(saved);
    const std::vector<Datum> original = ReadWithExiv2(source);
    // The keywords become exactly the sheet's three, in sheet order: k2 from exif.jpg is gone and
    // neu is added between k3 and k1.
    EXPECT_EQ(
        ValuesOf(written, "Iptc.Application2.Keywords"), (std::vector<std::string> { "k3", "neu", "k1" }));
    EXPECT_EQ(ValuesOf(written, "Exif.Image.Artist"), std::vector<std::string> { "O'Brien" });
    // Tags the sheet does not name, EXIF, IPTC and XMP alike, must be written back with the values
    // they had in the source.
    for (const char* key :
        { "Exif.Image.Make", "Exif.Photo.FNumber", "Iptc.Application2.Caption", "Xmp.tsx.Project" })
        EXPECT_EQ(ValuesOf(written, key), ValuesOf(original, key)) << key;
}

TEST_F(ACImiImageSpreadsheet, importsAWorkbookThatASpreadsheetProgramSaved)
{
    // A workbook saved by a spreadsheet program rather than by ExportExcel, so its records come
    // from a different writer.
    const std::string workbook = folder.CopyFixture("calc-saved.xls");
    const std::string source = folder.CopyFixture("exif.jpg");
    CImiAutoRef<CImiImage> image = OpenAndRead(source);
    ASSERT_TRUE(image);
    ASSERT_EQ(image->ImportExcel(workbook), S_IMI_OK);
    EXPECT_TRUE(image->GetRejectedNames().empty());

    const std::vector<Datum> written = ReadWithExiv2(Save(*image, "saved.jpg"));
    // The expected strings are given as UTF-8 byte escapes; the saved image must hold exactly
    // these bytes.
    EXPECT_EQ(ValuesOf(written, "Exif.Image.Artist"), std::vector<std::string> { "Se\xC3\xA1n O'Brien" });
    EXPECT_EQ(ValuesOf(written, "Iptc.Application2.Keywords"), (std::vector<std::string> { "zebra", "apple" }));
    EXPECT_EQ(ValuesOf(written, "Iptc.Application2.Caption"), std::vector<std::string> { "Caf\xC3\xA9, Z\xC3\xBCrich" });
    // The sheet does not name Make, so it must survive unchanged.
    EXPECT_EQ(ValuesOf(written, "Exif.Image.Make"), ValuesOf(ReadWithExiv2(source), "Exif.Image.Make"));
}

TEST_F(ACImiImageSpreadsheet, importsAColumnsSheetOfFilePathAndOneTag)
{
    const std::string workbook = folder.File("two.xls");
    // A columns sheet with two data rows; only the first is imported, and the file path column is
    // not applied.
    MakeSheet(workbook,
        { "CREATE TABLE Tagsmith (_File_Main_FilePath TEXT, _Exif_Image_Artist TEXT)",
            "INSERT INTO Tagsmith VALUES ('/x.jpg', 'Ann O''Neil')",
            "INSERT INTO Tagsmith VALUES ('/y.jpg', 'second row is not read')" });
    CImiAutoRef<CImiImage> image = OpenAndRead(folder.CopyFixture("exif.jpg"));
    ASSERT_TRUE(image);
    ASSERT_EQ(image->ImportExcel(workbook), S_IMI_OK);
    EXPECT_EQ(TextOf(image->GetMetadata()->GetValue(Id("/Exif/Image/Artist"))), "Ann O'Neil");
    // The imported names list only the tag column, not the file path column.
    EXPECT_EQ(image->GetImportedNames(), std::vector<std::string> { "_Exif_Image_Artist" });
}

TEST_F(ACImiImageSpreadsheet, namesTheColumnsOfTheDataRowAlsoWithoutAFilePathItem)
{
    CImiAutoRef<CImiImage> image = OpenAndRead(folder.CopyFixture("exif.jpg"));
    ASSERT_TRUE(image);
    const std::string workbook = folder.File("template.xls");
    // The template names the artist twice and the software tag, which exif.jpg lacks; its keywords
    // come first.
    const std::vector<TagId> exportTemplate { Id("/Iptc/Application/Keywords"), Id("/Exif/Image/Artist"),
        Id("/Exif/Image/Artist"), Id("/Exif/Image/Software") };
    ASSERT_EQ(image->ExportExcelTemplate(workbook, true, exportTemplate), S_IMI_OK);
    const std::optional<Table> table = ReadWithFreeXl(workbook);
    ASSERT_TRUE(table);
    // The file path column is present with an empty cell even though the template does not ask for
    // it. The columns do not follow the template's order: keywords come last although the template
    // lists them first.
    EXPECT_EQ(*table,
        (Table { { "_File_Main_FilePath", "_Exif_Image_Artist", "_Iptc_Application_Keywords" },
            { "", "Jane Doe", "k1\nk2\nk3" } }))
        << "a repeated id and a tag the image lacks give no column";

    // The same template in the rows layout: no File row at all, and one row for each keyword.
    ASSERT_EQ(image->ExportExcelTemplate(workbook, false, exportTemplate), S_IMI_OK);
    const std::optional<Table> rows = ReadWithFreeXl(workbook);
    ASSERT_TRUE(rows);
    EXPECT_EQ(*rows,
        (Table { { "Tag", "ValueOfTag" }, { "/Exif/Image/Artist", "Jane Doe" },
            { "/Iptc/Application/Keywords", "k1" }, { "/Iptc/Application/Keywords", "k2" },
            { "/Iptc/Application/Keywords", "k3" } }));
}

TEST_F(ACImiImageSpreadsheet, quotesAColumnNameWithABlank)
{
    // A registry path that contains a blank; the test stops if the registry does not know it.
    const TagId frame = Id("/Exif/PentaxMN/Frame number");
    ASSERT_NE(frame, 0u);
    CImiAutoRef<CImiImage> image = OpenAndRead(folder.CopyFixture("exif.jpg"));
    ASSERT_TRUE(image);
    // The value is read back as text after it is set, because the export writes the stored value's
    // text, which need not be the input string.
    ASSERT_EQ(image->GetMetadata()->SetValueFromText(frame, "12"), 1);
    std::string text;
    ASSERT_TRUE(image->GetMetadata()->GetValueText(frame, text));

    const std::string workbook = folder.File("blank.xls");
    ASSERT_EQ(image->ExportExcel(workbook, true), S_IMI_OK);
    const std::optional<Table> table = ReadWithFreeXl(workbook);
    ASSERT_TRUE(table);
    // The column name keeps the blank after the slashes are replaced.
    EXPECT_EQ(CellUnder(*table, "_Exif_PentaxMN_Frame number"), text);

    // A Pentax camera's picture, whose maker note takes the value.
    CImiAutoRef<CImiImage> target = OpenAndRead(folder.CopyFixture("pentax.jpg"));
    ASSERT_TRUE(target);
    // Importing into a second image shows that the column name with a blank is also read back
    // correctly.
    ASSERT_EQ(target->ImportExcel(workbook), S_IMI_OK);
    std::string imported;
    EXPECT_TRUE(target->GetMetadata()->GetValueText(frame, imported));
    EXPECT_EQ(imported, text);
}

TEST_F(ACImiImageSpreadsheet, writesExactlyTheFileWhosePathHoldsSeparators)
{
    // Both the folder and the file name hold ";", "=" and "}", which separate or quote attributes
    // in an ODBC connect string.
    const fs::path inner = folder.Path() / "a;DBQ=x.xls;b}";
    fs::create_directory(inner);
    const std::string workbook = (inner / "photo;ReadOnly=true}.xls").string();
    CImiAutoRef<CImiImage> image = OpenAndRead(folder.CopyFixture("exif.jpg"));
    ASSERT_TRUE(image);
    ASSERT_EQ(image->ExportExcel(workbook, false), S_IMI_OK);
    // Exactly one file, under its full name, inside the odd folder, and nothing else created next
    // to it.
    EXPECT_EQ(FolderEntries(inner), std::vector<std::string> { "photo;ReadOnly=true}.xls" });
    EXPECT_EQ(FolderEntries(folder.Path()), (std::vector<std::string> { "a;DBQ=x.xls;b}", "exif.jpg" }));
    EXPECT_TRUE(ReadWithFreeXl(workbook));
    EXPECT_EQ(image->ImportExcel(workbook), S_IMI_OK);
    // A trailing line feed makes a path that does not exist, and the import must refuse it rather
    // than open the plain workbook.
    EXPECT_EQ(image->ImportExcel(workbook + "\n"), E_IMI_CANNOT_OPEN);
}

TEST_F(ACImiImageSpreadsheet, keepsThePreviousWorkbookWhenAnExportFails)
{
    CImiAutoRef<CImiImage> image = OpenAndRead(folder.CopyFixture("exif.jpg"));
    ASSERT_TRUE(image);
    const std::string workbook = folder.File("exif.jpg.xls");
    ASSERT_EQ(image->ExportExcel(workbook, false), S_IMI_OK);
    ::chmod(workbook.c_str(), 0640);
    const std::string before = ReadBytes(workbook);

    // A cell holds at most 32767 characters: the statement with this value fails.
    const CImiAutoRef<CImiMetadata> block = image->GetMetadata();
    // 40000 characters is more than a cell can hold (32767), so writing this value fails.
    ASSERT_EQ(block->SetValue(Id("/Exif/Image/Artist"), CImiVarAscii(std::string(40000, 'a')).Clone()), 1);
    EXPECT_EQ(image->ExportExcel(workbook, false), E_IMI_WRITE_FAILED) << "rows layout: INSERT";
    EXPECT_EQ(image->GetWorkbookFailure(), "String data, right truncated: a cell holds at most 32767 characters.");
    EXPECT_EQ(image->ExportExcel(workbook, true), E_IMI_WRITE_FAILED) << "columns layout: INSERT";
    // A template naming only a tag the image lacks leaves nothing to write, and a different error
    // is returned.
    EXPECT_EQ(image->ExportExcelTemplate(workbook, true, { Id("/Exif/Image/Software") }), E_IMI_NO_METADATA)
        << "nothing to write";
    // None of the three failed exports changed the workbook's bytes or left any other file in the
    // folder.
    EXPECT_EQ(ReadBytes(workbook), before);
    EXPECT_EQ(FolderEntries(folder.Path()), (std::vector<std::string> { "exif.jpg", "exif.jpg.xls" }));

    ASSERT_EQ(block->SetValue(Id("/Exif/Image/Artist"), CImiVarAscii("Ann").Clone()), 1);
    ASSERT_EQ(image->ExportExcel(workbook, true), S_IMI_OK);
    struct stat info { };
    ASSERT_EQ(::stat(workbook.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u) << "the new workbook keeps the old one's mode";

    const std::string folderTarget = folder.File("folder.xls");
    fs::create_directory(folderTarget);
    // A folder at the target path is refused before any write.
    EXPECT_EQ(image->ExportExcel(folderTarget, false), E_IMI_CANNOT_OPEN) << "a folder is no file in use";
    // A missing parent folder fails at the write, and the failure text carries the system's error
    // message.
    EXPECT_EQ(image->ExportExcel(folder.File("missing/x.xls"), false), E_IMI_WRITE_FAILED)
        << "the one write of the workbook fails";
    EXPECT_NE(image->GetWorkbookFailure().find("No such file or directory"), std::string::npos)
        << image->GetWorkbookFailure();
    // After both failures the folder holds only the earlier files, plus the folder made for the
    // test.
    EXPECT_EQ(FolderEntries(folder.Path()),
        (std::vector<std::string> { "exif.jpg", "exif.jpg.xls", "folder.xls" }));
}

TEST_F(ACImiImageSpreadsheet, refusesSheetsItCannotReadAndImagesWithoutBlock)
{
    CImiAutoRef<CImiImage> image = OpenAndRead(folder.CopyFixture("exif.jpg"));
    ASSERT_TRUE(image);
    const std::string other = folder.File("other.xls");
    MakeSheet(other, { "CREATE TABLE Other (Tag TEXT, ValueOfTag TEXT)" });
    const std::string notWorkbook = folder.CopyFixture("plain.jpg", "plain.xls");
    // A missing file, a workbook without a Tagsmith sheet, and a JPEG named .xls are all refused
    // with the same code.
    EXPECT_EQ(image->ImportExcel(folder.File("missing.xls")), E_IMI_FILE_IN_USE);
    EXPECT_FALSE(fs::exists(folder.File("missing.xls"))) << "an import creates no workbook";
    EXPECT_EQ(image->ImportExcel(other), E_IMI_FILE_IN_USE);
    EXPECT_EQ(image->ImportExcel(notWorkbook), E_IMI_FILE_IN_USE);

    // An image built directly, with no file read, has no metadata block, so export and import both
    // refuse and no workbook is created.
    CImiImage empty;
    EXPECT_EQ(empty.ExportExcel(folder.File("empty.xls"), false), E_IMI_NO_METADATA);
    EXPECT_EQ(empty.ImportExcel(other), E_IMI_NO_METADATA);
    EXPECT_FALSE(fs::exists(folder.File("empty.xls")));
}

// Damaged copies of an exported workbook (tests/fixtures/make_xls_fixtures.py):
// refused without a change to the block, or read exactly as exported.
TEST_F(ACImiImageSpreadsheet, refusesDamagedWorkbooksAndReadsOnlyTheCellsThereAre)
{
    struct Case {
        const char* workbook;
        ImiResult result;
    };
    // The damaged fixtures either are refused or read as the exported workbook, whose artist is
    // "Jane Doe".
    for (const Case& c : {Case{"sst-shifted.xls", E_IMI_FILE_IN_USE}, Case{"dimensions-length1.xls", E_IMI_FILE_IN_USE},
                          Case{"dimensions-huge.xls", S_IMI_OK}, Case{"exported.xls", S_IMI_OK}}) {
        SCOPED_TRACE(c.workbook);
        // Each case imports into a fresh copy of plain.jpg, so a refused case can check that the
        // artist is still absent.
        CImiAutoRef<CImiImage> image = OpenAndRead(folder.CopyFixture("plain.jpg"));
        ASSERT_TRUE(image);
        EXPECT_EQ(image->ImportExcel(std::string(TAGSMITH_FIXTURES) + "/xls/" + c.workbook), c.result);
        if (c.result == S_IMI_OK)
            EXPECT_EQ(TextOf(image->GetMetadata()->GetValue(Id("/Exif/Image/Artist"))), "Jane Doe");
        else
            EXPECT_FALSE(image->GetMetadata()->GetValue(Id("/Exif/Image/Artist"))) << "nothing was imported";
    }
}

// One cell moved to row 65535, column 255: the sheet spans BIFF8's whole grid
// but holds a few cells; its 256 columns make it the columns layout, whose
// first data row names no tag.
TEST_F(ACImiImageSpreadsheet, readsAFarCellWorkbookByTheCellsItHolds)
{
    const std::string workbook = std::string(TAGSMITH_FIXTURES) + "/xls/far-cell.xls";
    CImiAutoRef<CImiImage> image = OpenAndRead(folder.CopyFixture("plain.jpg"));
    ASSERT_TRUE(image);
    // The import succeeds, but the columns layout's first data row names no tag, so nothing is
    // set.
    EXPECT_EQ(image->ImportExcel(workbook), S_IMI_OK);
    EXPECT_FALSE(image->GetMetadata()->GetValue(Id("/Exif/Image/Artist"))) << "no column names a tag";

    // The sheet is read directly, to check the grid's size against the cells actually stored.
    CImiSheet sheet;
    ASSERT_EQ(ReadWorkbookSheet(workbook, sheet), S_IMI_OK);
    ASSERT_EQ(sheet.names.size(), 256u);
    // The rows hold the data rows under the header row, so sheet row 65535 is index 65534 and
    // there are 65535 rows.
    ASSERT_EQ(sheet.rows.size(), 65535u);
    std::size_t cells = 0;
    for (const auto& row : sheet.rows)
        cells += row.size();
    // Fewer than 100 stored cells in a 65535 by 256 grid show that only the cells present in the
    // file are kept.
    EXPECT_LT(cells, 100u) << "only the cells the file holds are kept";
    EXPECT_TRUE(sheet.Cell(65534, 255).has_value());
    EXPECT_FALSE(sheet.Cell(65534, 255)->empty());
    EXPECT_EQ(sheet.Cell(40000, 100), "") << "a cell the file lacks reads as empty";
}

namespace {

//! Runs the built program in batch mode with nothing registered with
//! unixODBC (empty system and user configuration); its standard output and
//! standard error, and its exit status.
struct ProgramRun {
    // -1 unless the program exited normally.
    int status = -1;
    std::string output;
    std::string errors;
};

ProgramRun RunWithoutRegistration(const TempFolder& folder, const std::string& arguments,
    const std::string& program = odbctest::BuildDir() + "/desktop/tagsmith")
{
    // ODBCSYSINI, ODBCINI and HOME all point at one empty folder, so unixODBC finds no registered
    // driver or data source.
    const std::string empty = folder.File("odbc-empty");
    fs::create_directories(empty);
    // The command changes into the test folder first, so relative image names and out.txt and
    // err.txt resolve there. The arguments are not quoted, so the shell splits them into words:
    // "b.jpg ImportExcel a.jpg.xls" becomes three arguments.
    const std::string command = "cd '" + folder.Path().string() + "' && ODBCSYSINI='" + empty + "' ODBCINI='"
        + empty + "/odbc.ini' HOME='" + empty + "' XDG_CONFIG_HOME='" + folder.File("config") + "' '"
        + program + "' " + arguments + " >out.txt 2>err.txt";
    ProgramRun run;
    const int status = std::system(command.c_str());
    // WEXITSTATUS is meaningful only after a normal exit; a program killed by a signal gives -1.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.output = ReadBytes(folder.File("out.txt"));
    run.errors = ReadBytes(folder.File("err.txt"));
    return run;
}

} // namespace

// The program uses its own driver by its path: on a machine where nothing is
// registered, ExportExcel writes a workbook that an independent reader
// (FreeXL) reads, and ImportExcel takes it back into another image.
TEST_F(ACImiImageSpreadsheet, programExportsAndImportsWithNoDriverRegistered)
{
    const std::string source = folder.CopyFixture("exif.jpg", "a.jpg");
    const std::string target = folder.CopyFixture("plain.jpg", "b.jpg");
    ProgramRun run = RunWithoutRegistration(folder, "a.jpg ExportExcel");
    ASSERT_EQ(run.status, 0) << run.output << run.errors;
    // The exact text the program prints on success.
    EXPECT_EQ(run.output, "\nOperation has been compliting successfully\n");

    // The program names the workbook after the image: a.jpg gives a.jpg.xls.
    const std::optional<Table> table = ReadWithFreeXl(folder.File("a.jpg.xls"));
    ASSERT_TRUE(table) << "FreeXL reads the workbook";
    ASSERT_FALSE(table->empty());
    EXPECT_EQ(table->front(), (std::vector<std::string> { "Tag", "ValueOfTag" }));
    EXPECT_NE(std::find(table->begin(), table->end(), std::vector<std::string> { "/Exif/Image/Artist", "Jane Doe" }),
        table->end());

    // The import saves into b.jpg itself, since the test reads b.jpg afterwards with exiv2.
    run = RunWithoutRegistration(folder, "b.jpg ImportExcel a.jpg.xls");
    ASSERT_EQ(run.status, 0) << run.output << run.errors;
    const std::vector<Datum> written = ReadWithExiv2(target);
    EXPECT_EQ(ValuesOf(written, "Exif.Image.Artist"), (std::vector<std::string> { "Jane Doe" }));
    // Model is not written by hand; it reaches b.jpg only through the workbook.
    EXPECT_EQ(ValuesOf(written, "Exif.Image.Model"), ValuesOf(ReadWithExiv2(source), "Exif.Image.Model"));
}

// The driver's path goes into the connect string braced ("}" doubled): a
// program installed in a folder whose name holds "}", ";" and "=" still finds
// its own driver and no other.
TEST_F(ACImiImageSpreadsheet, programFindsItsDriverInAFolderWithSeparatorsInItsName)
{
    const fs::path odd = folder.File("pro}gram;Driver=x");
    fs::create_directories(odd);
    // The program and its driver library are copied together into the odd folder, so the only
    // driver it can use is the one beside it.
    for (const char* file : { "tagsmith", "libtagsmithxls.so" })
        fs::copy_file(odbctest::BuildDir() + "/desktop/" + file, odd / file);
    folder.CopyFixture("exif.jpg", "a.jpg");
    const ProgramRun run = RunWithoutRegistration(folder, "a.jpg ExportExcel", (odd / "tagsmith").string());
    EXPECT_EQ(run.status, 0) << run.output << run.errors;
    const std::optional<Table> table = ReadWithFreeXl(folder.File("a.jpg.xls"));
    ASSERT_TRUE(table);
    EXPECT_EQ(table->front(), (std::vector<std::string> { "Tag", "ValueOfTag" }));
}

// A failed export names the workbook and the cause on standard error, keeps
// the result text on standard output, and leaves the old workbook as it was.
TEST_F(ACImiImageSpreadsheet, programNamesTheWorkbookAndTheCauseOfAFailedExport)
{
    folder.CopyFixture("exif.jpg", "a.jpg");
    // The first run sets a 60000-character artist and saves it into a.jpg, so the export that
    // follows must fail on the cell limit.
    ProgramRun run = RunWithoutRegistration(folder, "a.jpg Exif/Image/Artist " + std::string(60000, 'x'));
    ASSERT_EQ(run.status, 0) << run.output << run.errors;
    testsupport::WriteFile(folder.File("a.jpg.xls"), { 'o', 'l', 'd' });

    run = RunWithoutRegistration(folder, "a.jpg ExportExcel");
    EXPECT_EQ(run.status, 1);
    // The result text goes to standard output, and the workbook's path with the cause goes to
    // standard error, prefixed by the program's name.
    EXPECT_EQ(run.output, "\nUnable to save file " + folder.File("a.jpg.xls") + "\n");
    EXPECT_EQ(run.errors,
        "tagsmith: " + folder.File("a.jpg.xls")
            + ": String data, right truncated: a cell holds at most 32767 characters.\n");
    EXPECT_EQ(ReadBytes(folder.File("a.jpg.xls")), "old");
}
TEST_F(ACImiImageSpreadsheet, removesAnIptcTagWhoseValueWasEmptiedAsTheOtherFormsDo)
{
    // exif.jpg holds the keywords k1, k2, k3 and a caption, no headline.
    const std::string rows = folder.File("rows.xls");
    // In the rows layout an empty value removes that one value: the empty keyword row removes only
    // its own keyword, leaving k1 and k3.
    MakeSheet(rows,
        { "CREATE TABLE Tagsmith (Tag TEXT, ValueOfTag TEXT)",
            "INSERT INTO Tagsmith (Tag, ValueOfTag) VALUES ('/Iptc/Application/Caption', '')",
            "INSERT INTO Tagsmith (Tag, ValueOfTag) VALUES ('/Iptc/Application/Keywords', 'k1')",
            "INSERT INTO Tagsmith (Tag, ValueOfTag) VALUES ('/Iptc/Application/Keywords', '')",
            "INSERT INTO Tagsmith (Tag, ValueOfTag) VALUES ('/Iptc/Application/Keywords', 'k3')",
            "INSERT INTO Tagsmith (Tag, ValueOfTag) VALUES ('/Iptc/Application/Headline', '')" });
    const std::string columns = folder.File("columns.xls");
    // In the columns layout one empty keywords cell removes every keyword. An empty headline, a
    // tag the image lacks, stays absent.
    MakeSheet(columns,
        { "CREATE TABLE Tagsmith (_File_Main_FilePath TEXT, _Iptc_Application_Caption TEXT, "
          "_Iptc_Application_Keywords TEXT, _Iptc_Application_Headline TEXT)",
            "INSERT INTO Tagsmith VALUES ('/x.jpg', '', '', '')" });
    const struct {
        const char* name;
        std::string workbook;
        std::vector<std::string> keywords;
    } cases[] = { { "rows", rows, { "k1", "k3" } }, { "columns", columns, {} } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CImiAutoRef<CImiImage> image = OpenAndRead(folder.CopyFixture("exif.jpg"));
        ASSERT_TRUE(image);
        // The flags are set to 0 first so that only the import's changes are marked.
        image->GetMetadata()->SetModifiedFlags(0);
        ASSERT_EQ(image->ImportExcel(c.workbook), S_IMI_OK);
        const std::vector<Datum> written = ReadWithExiv2(Save(*image, std::string(c.name) + ".jpg"));
        EXPECT_EQ(ValuesOf(written, "Iptc.Application2.Keywords"), c.keywords);
        EXPECT_TRUE(ValuesOf(written, "Iptc.Application2.Caption").empty());
        EXPECT_TRUE(ValuesOf(written, "Iptc.Application2.Headline").empty());
        // A tag the sheets do not name keeps its value in both layouts.
        EXPECT_EQ(
            ValuesOf(written, "Iptc.Application2.DateCreated"), std::vector<std::string> { "2021-06-15" });
    }
}

TEST_F(ACImiImageSpreadsheet, takesTheLastRowOfATagNamedTwiceAsTheOtherFormsDo)
{
    // exif.jpg's artist is "Jane Doe": the later row asks for it again.
    const std::string workbook = folder.File("twice.xls");
    // The later row gives back the artist's current value, so if the last row wins nothing
    // changes.
    MakeSheet(workbook,
        { "CREATE TABLE Tagsmith (Tag TEXT, ValueOfTag TEXT)",
            "INSERT INTO Tagsmith (Tag, ValueOfTag) VALUES ('/Exif/Image/Artist', 'Someone')",
            "INSERT INTO Tagsmith (Tag, ValueOfTag) VALUES ('/Exif/Image/Artist', 'Jane Doe')" });
    CImiAutoRef<CImiImage> image = OpenAndRead(folder.CopyFixture("exif.jpg"));
    ASSERT_TRUE(image);
    image->GetMetadata()->SetModifiedFlags(0);
    ASSERT_EQ(image->ImportExcel(workbook), S_IMI_OK);
    // No modified item shows that the first row's value did not remain.
    EXPECT_TRUE(ChangedTags(*image->GetMetadata()).empty());
}
