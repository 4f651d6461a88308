// The spreadsheet driver, reached through the driver manager and the
// database classes exactly as the spreadsheet export and import use them.

#include "metadata/files/odbccommand.h"
#include "metadata/files/odbcdatabase.h"
#include "metadata/files/odbcerrors.h"
#include "metadata/files/odbcrecordset.h"
#include "metadata/files/odbcsystem.h"
#include "metadata/files/sqlquote.h"
#include "platform/fileops/imifileops.h"
#include "tests/metadata/files/freexlreader.h"
#include "tests/metadata/files/odbctestsupport.h"
#include "tests/metadata/files/imagetestsupport.h"
#include "support/inodeflags.h"
#include "support/plainuser.h"
#include "support/tooloutput.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <linux/fs.h>
#include <sql.h>
#include <sqlext.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

using Table = std::vector<std::vector<std::string>>;

//! Compares tables without printing long cells in full.
void ExpectTable(const Table& actual, const Table& expected)
{
    ASSERT_EQ(actual.size(), expected.size()) << "rows (column names included)";
    for (std::size_t r = 0; r < actual.size(); ++r) {
        ASSERT_EQ(actual[r].size(), expected[r].size()) << "cells of row " << r;
        for (std::size_t c = 0; c < actual[r].size(); ++c) {
            const std::string& a = actual[r][c];
            const std::string& e = expected[r][c];
            EXPECT_TRUE(a == e) << "row " << r << ", column " << c << ": " << a.size() << " bytes \""
                                << a.substr(0, 60) << "\", expected " << e.size() << " bytes \"" << e.substr(0, 60)
                                << "\"";
        }
    }
}

std::string ConnectString(const fs::path& workbook, const std::string& extra = "ReadOnly=false")
{
    return "ODBC;Provider=MSDASQL;Driver={Microsoft Excel Driver (*.xls)};" + extra + ";"
        + *OdbcConnectAttribute("DBQ", workbook.string()) + ";IMEX=1";
}

std::string SqlState(IDbDatabase& database)
{
    const auto* error = static_cast<const COdbcError*>(database.GetErrors().GetError(0));
    return error ? error->SqlState() : "(none)";
}

std::string Message(IDbDatabase& database)
{
    const auto* error = static_cast<const COdbcError*>(database.GetErrors().GetError(0));
    return error ? error->Message() : "(no diagnostics)";
}

std::string Bytes(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

//! The file operations of this process, which the driver loaded into it uses
//! too: counts the files made and renamed, and can refuse the rename.
class CountingFileOps : public ZAVEzi::CImiFileOps {
public:
    int CreateExclusive(const char* path, mode_t mode) override
    {
        ++created;
        return CImiFileOps::CreateExclusive(path, mode);
    }
    int Rename(const char* from, const char* to) override
    {
        ++renamed;
        if (refuseRename) {
            errno = ENOSPC;
            return -1;
        }
        return CImiFileOps::Rename(from, to);
    }
    int created = 0;
    int renamed = 0;
    bool refuseRename = false;
};

//! The file operations of a folder the user cannot write into, which cannot
//! be staged for real when the tests run as root: no file can be made in it.
class UnwritableFolder : public CountingFileOps {
public:
    explicit UnwritableFolder(const fs::path& folder)
        : folder_(folder)
    {
    }
    int CreateExclusive(const char* path, mode_t mode) override
    {
        if (fs::path(path).parent_path() == folder_) {
            ++created;
            errno = EACCES;
            return -1;
        }
        return CountingFileOps::CreateExclusive(path, mode);
    }

private:
    fs::path folder_;
};

//! A connection made with the driver manager's own calls, for what the
//! database classes keep to themselves: the result of the disconnect and the
//! diagnostics of the connection handle.
class RawConnection {
public:
    RawConnection(void* environment, const std::string& connect)
    {
        EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, environment, &dbc_), SQL_SUCCESS);
        std::string attributes(OdbcStripPrefix(connect));
        const SQLRETURN rc = SQLDriverConnect(dbc_, nullptr, reinterpret_cast<SQLCHAR*>(attributes.data()), SQL_NTS,
                                              nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
        EXPECT_TRUE(SQL_SUCCEEDED(rc)) << Diagnostic();
    }
    ~RawConnection()
    {
        SQLDisconnect(dbc_);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    SQLHDBC Handle() const { return dbc_; }

    //! Runs sql on a statement of its own, freed afterwards.
    SQLRETURN Execute(const std::string& sql)
    {
        SQLHSTMT stmt = SQL_NULL_HSTMT;
        EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt), SQL_SUCCESS);
        std::string text = sql;
        const SQLRETURN rc = SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS);
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        return rc;
    }

    //! The connection's first diagnostic record as "STATE message".
    std::string Diagnostic()
    {
        SQLCHAR state[6] = {};
        SQLINTEGER native = 0;
        std::string message(1024, '\0');
        SQLSMALLINT length = 0;
        if (!SQL_SUCCEEDED(SQLGetDiagRec(SQL_HANDLE_DBC, dbc_, 1, state, &native,
                                         reinterpret_cast<SQLCHAR*>(message.data()),
                                         static_cast<SQLSMALLINT>(message.size()), &length)))
            return "(no diagnostics)";
        message.resize(std::min<std::size_t>(std::size_t(length), message.size() - 1));
        return reinterpret_cast<const char*>(state) + (" " + message);
    }

private:
    SQLHDBC dbc_ = SQL_NULL_HDBC;
};

class TheSpreadsheetDriver : public ::testing::Test {
protected:
    void SetUp() override
    {
        odbctest::ConfigureOdbc();
        ASSERT_TRUE(fs::exists(odbctest::SpreadsheetDriverPath())) << odbctest::SpreadsheetDriverPath();
        system_.Initialize();
        workbook_ = folder_.path() / "photo.jpg.xls";
    }

    //! A connection to the workbook, failing the test when it cannot be made.
    std::unique_ptr<COdbcDatabase> Connect(const fs::path& path, const std::string& extra = "ReadOnly=false")
    {
        auto database = std::make_unique<COdbcDatabase>(system_);
        EXPECT_EQ(database->Open(nullptr, ConnectString(path, extra), "", "", 0), 1) << Message(*database);
        return database;
    }

    void Run(IDbDatabase& database, const std::string& sql)
    {
        EXPECT_EQ(database.ExecuteSQL(sql, 3, 0), 1) << sql << "\n" << Message(database);
    }

    //! Column names followed by the rows of SELECT * FROM [sheet$], read on a
    //! fresh connection so the workbook comes from its file.
    Table ReadBack(const fs::path& path, const std::string& sheet = "Tagsmith")
    {
        auto database = Connect(path);
        Table table = ReadSheet(*database, sheet);
        database->Close();
        return table;
    }

    //! The same through a connection, as its statements left the workbook.
    Table ReadSheet(COdbcDatabase& database, const std::string& sheet = "Tagsmith")
    {
        COdbcRecordset rs(database);
        EXPECT_EQ(rs.Open("SELECT * FROM [" + sheet + "$]", 3, 0), 1) << Message(database);
        Table table(1);
        for (int c = 0; c < rs.GetColumnCount(); ++c) {
            char name[255];
            EXPECT_TRUE(rs.GetColumnName(c, name, sizeof name));
            table[0].push_back(name);
            EXPECT_EQ(rs.GetColumnType(c), DbTypeText) << "every column is text";
        }
        while (!rs.IsEOF()) {
            std::vector<std::string> row;
            for (int c = 0; c < rs.GetColumnCount(); ++c) {
                std::string value = "untouched";
                EXPECT_TRUE(rs.GetField(c, value));
                row.push_back(value);
            }
            table.push_back(row);
            EXPECT_EQ(rs.MoveNext(), 1);
        }
        rs.Close();
        return table;
    }

    //! Names in the folder, so stray temporary files show.
    std::vector<std::string> FolderEntries(const fs::path& folder)
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    odbctest::ScratchFolder folder_;
    COdbcSystem system_;
    fs::path workbook_;
};

TEST_F(TheSpreadsheetDriver, writesTheRowsLayoutAndReadsItBack)
{
    const std::string brian = "O'Brien";
    const std::string nonAscii = "Z\xC3\xBCrich \xE2\x80\x94 \xE6\x9D\xB1\xE4\xBA\xAC \xF0\x9F\x98\x80";
    const std::string longValue = std::string(300, 'a') + "|end";
    // A value spanning several records of the shared string table.
    std::string huge;
    for (int i = 0; i < 3000; ++i)
        huge += "\xC3\xA9" + std::to_string(i % 10);
    {
        auto database = Connect(workbook_);
        Run(*database, "CREATE TABLE Tagsmith (Tag TEXT, ValueOfTag TEXT)");
        for (const auto& [tag, value] : std::vector<std::pair<std::string, std::string>>{
                 {"/Exif/Image/Artist", brian},
                 {"/Iptc/Application2/Caption", nonAscii},
                 {"/Exif/Photo/UserComment", longValue},
                 {"/Xmp/dc/description", huge},
                 {"/Exif/Image/Make", ""}}) {
            Run(*database,
                "INSERT INTO Tagsmith (Tag, ValueOfTag) VALUES (" + SqlTextLiteral(tag) + ", " + SqlTextLiteral(value) + ")");
        }
        Run(*database, "INSERT INTO Tagsmith (ValueOfTag) VALUES ('value without tag')");
        database->Close();
    }
    const Table expected{{"Tag", "ValueOfTag"},
                         {"/Exif/Image/Artist", brian},
                         {"/Iptc/Application2/Caption", nonAscii},
                         {"/Exif/Photo/UserComment", longValue},
                         {"/Xmp/dc/description", huge},
                         {"/Exif/Image/Make", ""},
                         {"", "value without tag"}};
    ExpectTable(ReadBack(workbook_), expected);
    EXPECT_EQ(FolderEntries(folder_.path()), std::vector<std::string>{"photo.jpg.xls"}) << "no temporary file is left";
}

TEST_F(TheSpreadsheetDriver, writesTheColumnsLayoutWithAddedColumns)
{
    auto database = Connect(workbook_);
    Run(*database, "CREATE TABLE Tagsmith (_File_Main_FilePath TEXT)");
    Run(*database, "ALTER TABLE Tagsmith ADD _Exif_Image_Artist TEXT");
    Run(*database, "ALTER TABLE Tagsmith ADD " + *SqlQuoteName("_Exif_PentaxMN_Frame number") + " TEXT");
    Run(*database, "INSERT INTO Tagsmith VALUES ('/photos/a.jpg', 'O''Brien', '12')");
    Run(*database, "INSERT INTO Tagsmith ([_Exif_PentaxMN_Frame number], _File_Main_FilePath) VALUES ('7', '/b.jpg')");
    database->Close();
    const Table expected{{"_File_Main_FilePath", "_Exif_Image_Artist", "_Exif_PentaxMN_Frame number"},
                         {"/photos/a.jpg", "O'Brien", "12"},
                         {"/b.jpg", "", "7"}};
    ExpectTable(ReadBack(workbook_), expected);
}

TEST_F(TheSpreadsheetDriver, opensAnEmptySheetAtItsEnd)
{
    auto database = Connect(workbook_);
    Run(*database, "CREATE TABLE Tagsmith (Tag TEXT, ValueOfTag TEXT)");
    COdbcRecordset rs(*database);
    ASSERT_EQ(rs.Open("SELECT * FROM [Tagsmith$]", 3, 0), 1);
    EXPECT_TRUE(rs.IsEOF());
    EXPECT_EQ(rs.GetColumnCount(), 2);
    rs.Close();
    database->Close();
    ExpectTable(ReadBack(workbook_), (Table{{"Tag", "ValueOfTag"}}));
}

TEST_F(TheSpreadsheetDriver, namesCursorsBeforeTheyOpenAndTellsTheirNames)
{
    auto database = Connect(workbook_);
    Run(*database, "CREATE TABLE Tagsmith (Tag TEXT, ValueOfTag TEXT)");
    COdbcCommand command(*database);
    ASSERT_EQ(command.Create("SELECT * FROM [Tagsmith$]", 3, 0), 1) << Message(*database);
    EXPECT_EQ(command.SetCursorName("tagsmith_cursor_" + std::string(100, 'c')), 1) << Message(*database);

    COdbcRecordset rs(*database);
    ASSERT_EQ(rs.Open("SELECT * FROM [Tagsmith$]", 3, 0), 1);
    EXPECT_FALSE(rs.GetCursorName().empty()) << "the driver names every cursor";
    EXPECT_EQ(rs.SetCursorName("late"), 0) << "an open cursor keeps its name";
    rs.Close();
    // Statements end before their connection: freeing one after the
    // connection closed reads freed memory in the driver manager.
    command.Close();
    database->Close();
}

TEST_F(TheSpreadsheetDriver, reportsFailedStatementsWithTheirState)
{
    auto database = Connect(workbook_);
    Run(*database, "CREATE TABLE Tagsmith (Tag TEXT, ValueOfTag TEXT)");
    struct Case {
        const char* sql;
        const char* state;
    };
    const Case cases[] = {
        {"SELECT * FROM [Missing$]", "42S02"},
        {"CREATE TABLE Tagsmith (A TEXT)", "42S01"},
        {"ALTER TABLE Tagsmith ADD tag TEXT", "42S21"},
        {"INSERT INTO Tagsmith VALUES ('only one')", "21S01"},
        {"INSERT INTO Tagsmith VALUES ()", "42000"},
        {"INSERT INTO Tagsmith (Nope) VALUES ('x')", "42S22"},
        {"INSERT INTO Tagsmith VALUES ('unterminated, 'x')", "42000"},
        {"DELETE FROM Tagsmith", "42000"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(database->ExecuteSQL(c.sql, 3, 0), 0) << c.sql;
        EXPECT_EQ(SqlState(*database), c.state) << c.sql << ": " << Message(*database);
    }
    const std::string tooLong(32768, 'x');
    EXPECT_EQ(database->ExecuteSQL("INSERT INTO Tagsmith VALUES ('a', '" + tooLong + "')", 3, 0), 0);
    EXPECT_EQ(SqlState(*database), "22001");
    // One transaction: in auto-commit mode each column would be a write.
    ASSERT_EQ(database->BeginTransaction(), 1);
    for (int i = 2; i < 256; ++i)
        Run(*database, "ALTER TABLE Tagsmith ADD C" + std::to_string(i) + " TEXT");
    EXPECT_EQ(database->ExecuteSQL("ALTER TABLE Tagsmith ADD OneTooMany TEXT", 3, 0), 0)
        << "a sheet holds at most 256 columns";
    EXPECT_EQ(database->Commit(), 1) << Message(*database);
    database->Close();
    EXPECT_EQ(ReadBack(workbook_)[0].size(), 256u);
}

TEST_F(TheSpreadsheetDriver, writesExactlyTheFileWhosePathHoldsSeparators)
{
    const fs::path folder = folder_.path() / "a;Driver=libnothing.so;b";
    fs::create_directory(folder);
    const fs::path path = folder / "odd;DBQ=other.xls;x}y{.xls";
    {
        auto database = Connect(path);
        Run(*database, "CREATE TABLE Tagsmith (Tag TEXT, ValueOfTag TEXT)");
        Run(*database, "INSERT INTO Tagsmith VALUES ('/Exif/Image/Make', 'Fernwick')");
    }
    EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{path.filename().string()});
    EXPECT_EQ(FolderEntries(folder_.path()), std::vector<std::string>{folder.filename().string()});
    ExpectTable(ReadBack(path), (Table{{"Tag", "ValueOfTag"}, {"/Exif/Image/Make", "Fernwick"}}));
    EXPECT_FALSE(OdbcConnectAttribute("DBQ", "/tmp/new\nline.xls")) << "control characters are refused";
}

// A connection keeps its workbook in memory: in a transaction statements
// never write the file; a commit writes it once (whatever the number of
// rows), a rollback brings back what the file holds. In auto-commit mode the
// committed statements are written once, at the close.
TEST_F(TheSpreadsheetDriver, writesTheWorkbookOnceAtTheCommitNeverPerStatement)
{
    {
        auto database = Connect(workbook_);
        Run(*database, "CREATE TABLE Tagsmith (Tag TEXT, ValueOfTag TEXT)");
        Run(*database, "INSERT INTO Tagsmith VALUES ('a', '1')");
    }
    const std::string first = Bytes(workbook_);
    ASSERT_FALSE(first.empty());

    CountingFileOps counting;
    ZAVEzi::CImiFileOpsOverride seam(counting);
    auto database = Connect(workbook_);
    ASSERT_EQ(database->BeginTransaction(), 1) << Message(*database);
    for (int i = 0; i < 1000; ++i)
        Run(*database, "INSERT INTO Tagsmith VALUES ('b', '" + std::to_string(i) + "')");
    Run(*database, "ALTER TABLE Tagsmith ADD Extra TEXT");
    EXPECT_EQ(Bytes(workbook_), first) << "no statement writes the file";
    EXPECT_EQ(counting.created, 1) << "one check of the folder, by the first change";
    ASSERT_EQ(database->Rollback(), 1) << Message(*database);
    Run(*database, "INSERT INTO Tagsmith VALUES ('c', '2')");
    ASSERT_EQ(database->Commit(), 1) << Message(*database);
    EXPECT_EQ(counting.created, 3) << "checked again after the rollback, then one temporary file";
    EXPECT_EQ(counting.renamed, 1) << "one rename over the workbook";
    // The rolled-back rows and column are gone.
    ExpectTable(ReadBack(workbook_), (Table{{"Tag", "ValueOfTag"}, {"a", "1"}, {"c", "2"}}));

    // Auto-commit mode (the database class's default): written at the close.
    Run(*database, "INSERT INTO Tagsmith VALUES ('d', '3')");
    COdbcRecordset rs(*database);
    ASSERT_EQ(rs.Open("SELECT * FROM [Tagsmith$]", 3, 0), 1) << Message(*database);
    rs.Close();
    EXPECT_EQ(counting.renamed, 1) << "neither the statement nor a query writes";
    EXPECT_EQ(database->Close(), 1) << Message(*database);
    EXPECT_EQ(counting.renamed, 2);
    ExpectTable(ReadBack(workbook_), (Table{{"Tag", "ValueOfTag"}, {"a", "1"}, {"c", "2"}, {"d", "3"}}));

    // An open transaction is rolled back by the close, never written.
    const std::string committed = Bytes(workbook_);
    database = Connect(workbook_);
    ASSERT_EQ(database->BeginTransaction(), 1);
    Run(*database, "INSERT INTO Tagsmith VALUES ('e', '4')");
    database->Close();
    EXPECT_EQ(Bytes(workbook_), committed);
    EXPECT_EQ(counting.renamed, 2);
}

// The one write failing: the commit fails with the reason, the file is byte
// for byte the previous one, no temporary file stays, and the transaction
// stays open with its changes: a later commit writes them, a close drops them;
// nothing tries the write again behind the caller.
TEST_F(TheSpreadsheetDriver, failsTheCommitWhoseWriteFailsAndKeepsThePreviousWorkbook)
{
    {
        auto database = Connect(workbook_);
        Run(*database, "CREATE TABLE Tagsmith (Tag TEXT, ValueOfTag TEXT)");
    }
    const std::string previous = Bytes(workbook_);
    CountingFileOps refusing;
    refusing.refuseRename = true;
    ZAVEzi::CImiFileOpsOverride seam(refusing);
    auto database = Connect(workbook_);
    ASSERT_EQ(database->BeginTransaction(), 1);
    Run(*database, "INSERT INTO Tagsmith VALUES ('a', '1')");
    EXPECT_EQ(database->Commit(), 0);
    EXPECT_NE(Message(*database).find("No space left on device"), std::string::npos) << Message(*database);
    EXPECT_EQ(refusing.renamed, 1) << "one write tried";
    EXPECT_EQ(Bytes(workbook_), previous);
    EXPECT_EQ(FolderEntries(folder_.path()), std::vector<std::string>{"photo.jpg.xls"});

    refusing.refuseRename = false;
    EXPECT_EQ(database->Commit(), 1) << Message(*database);
    EXPECT_EQ(refusing.renamed, 2);
    database->Close();
    ExpectTable(ReadBack(workbook_), (Table{{"Tag", "ValueOfTag"}, {"a", "1"}}));

    // Refused once, then the close: the write is not tried again and the
    // changes go with the connection.
    const std::string committed = Bytes(workbook_);
    refusing.refuseRename = true;
    refusing.renamed = 0;
    database = Connect(workbook_);
    ASSERT_EQ(database->BeginTransaction(), 1);
    Run(*database, "INSERT INTO Tagsmith VALUES ('b', '2')");
    EXPECT_EQ(database->Commit(), 0);
    refusing.refuseRename = false;
    database->Close();
    EXPECT_EQ(refusing.renamed, 1);
    EXPECT_EQ(Bytes(workbook_), committed);

    // The same in auto-commit mode: a commit asks for the statements' write
    // now; when it fails, the close gives them up without trying again.
    refusing.refuseRename = true;
    refusing.renamed = 0;
    database = Connect(workbook_);
    Run(*database, "INSERT INTO Tagsmith VALUES ('c', '3')");
    EXPECT_EQ(database->Commit(), 0);
    EXPECT_NE(Message(*database).find("No space left on device"), std::string::npos) << Message(*database);
    refusing.refuseRename = false;
    EXPECT_EQ(database->Close(), 1) << "the failure was told by the commit";
    EXPECT_EQ(refusing.renamed, 1);
    EXPECT_EQ(Bytes(workbook_), committed);
}

// Auto-commit mode, as ODBC clients use by default: each INSERT is committed
// when it succeeds and every statement of the connection sees it, and the
// file gets them all in one write at the close, as another reader finds.
TEST_F(TheSpreadsheetDriver, writesTheStatementsOfAutoCommitModeOnceAtTheClose)
{
    CountingFileOps counting;
    ZAVEzi::CImiFileOpsOverride seam(counting);
    constexpr int rows = 1000;
    auto database = Connect(workbook_);
    Run(*database, "CREATE TABLE Tagsmith (Tag TEXT, ValueOfTag TEXT)");
    for (int i = 0; i < rows; ++i)
        Run(*database, "INSERT INTO Tagsmith VALUES ('tag " + std::to_string(i) + "', 'value " + std::to_string(i) + "')");
    EXPECT_EQ(counting.created, 1)
        << "one check of the folder, by the first change: no statement writes the file";
    EXPECT_FALSE(fs::exists(workbook_));

    COdbcRecordset rs(*database);
    ASSERT_EQ(rs.Open("SELECT * FROM [Tagsmith$]", 3, 0), 1) << Message(*database);
    int seen = 0;
    std::string last;
    for (; !rs.IsEOF(); ++seen) {
        EXPECT_TRUE(rs.GetField(1, last));
        ASSERT_EQ(rs.MoveNext(), 1);
    }
    rs.Close();
    EXPECT_EQ(seen, rows) << "a query of the connection sees its own rows";
    EXPECT_EQ(last, "value " + std::to_string(rows - 1));

    EXPECT_EQ(database->Close(), 1) << Message(*database);
    EXPECT_EQ(counting.created, 2) << "then one temporary file";
    EXPECT_EQ(counting.renamed, 1) << "one rename over the workbook";
    const std::optional<odbctest::CellTable> table = odbctest::ReadWithFreeXl(workbook_.string());
    ASSERT_TRUE(table) << "FreeXL reads the workbook";
    ASSERT_EQ(table->size(), std::size_t(rows) + 1);
    EXPECT_EQ((*table)[0], (std::vector<std::string>{"Tag", "ValueOfTag"}));
    for (int i = 0; i < rows; ++i)
        ASSERT_EQ((*table)[std::size_t(i) + 1],
                  (std::vector<std::string>{"tag " + std::to_string(i), "value " + std::to_string(i)}));
}

// What auto-commit mode committed is written before a transaction begins, so
// that the transaction's rollback cannot take it; an explicit commit in
// auto-commit mode writes at once.
TEST_F(TheSpreadsheetDriver, writesWhatAutoCommitModeCommittedBeforeATransactionBegins)
{
    {
        auto database = Connect(workbook_);
        Run(*database, "CREATE TABLE Tagsmith (Tag TEXT, ValueOfTag TEXT)");
    }
    CountingFileOps counting;
    ZAVEzi::CImiFileOpsOverride seam(counting);
    auto database = Connect(workbook_);
    Run(*database, "INSERT INTO Tagsmith VALUES ('a', '1')");
    EXPECT_EQ(counting.renamed, 0);
    ASSERT_EQ(database->BeginTransaction(), 1) << Message(*database);
    EXPECT_EQ(counting.renamed, 1) << "written as auto-commit mode ends";
    Run(*database, "INSERT INTO Tagsmith VALUES ('b', '2')");
    ASSERT_EQ(database->Rollback(), 1) << Message(*database);
    EXPECT_EQ(counting.renamed, 1) << "nothing left to write when auto-commit mode comes back";

    Run(*database, "INSERT INTO Tagsmith VALUES ('c', '3')");
    ASSERT_EQ(database->Commit(), 1) << Message(*database);
    EXPECT_EQ(counting.renamed, 2) << "an explicit commit writes at once";
    ExpectTable(ReadBack(workbook_), (Table{{"Tag", "ValueOfTag"}, {"a", "1"}, {"c", "3"}}));
    EXPECT_EQ(database->Close(), 1) << Message(*database);
    EXPECT_EQ(counting.renamed, 2) << "nothing left for the close";
}

// The one write of auto-commit mode failing at the disconnect: SQLDisconnect
// fails with the reason on the connection handle, the file is byte for byte
// the previous one, and the connection stays open with its changes (the
// driver manager will not free it): a second disconnect tries again, or a
// rollback gives them up. The database class's close passes the failure on.
TEST_F(TheSpreadsheetDriver, failsTheDisconnectWhoseWriteFailsAndKeepsThePreviousWorkbook)
{
    {
        auto database = Connect(workbook_);
        Run(*database, "CREATE TABLE Tagsmith (Tag TEXT, ValueOfTag TEXT)");
        Run(*database, "INSERT INTO Tagsmith VALUES ('a', '1')");
    }
    const std::string previous = Bytes(workbook_);
    CountingFileOps refusing;
    refusing.refuseRename = true;
    ZAVEzi::CImiFileOpsOverride seam(refusing);
    {
        RawConnection raw(system_.EnvironmentHandle(), ConnectString(workbook_));
        for (const char* value : {"2", "3", "4"})
            EXPECT_EQ(raw.Execute("INSERT INTO Tagsmith VALUES ('b', '" + std::string(value) + "')"), SQL_SUCCESS)
                << raw.Diagnostic();
        EXPECT_EQ(refusing.renamed, 0);

        EXPECT_EQ(SQLDisconnect(raw.Handle()), SQL_ERROR);
        const std::string diagnostic = raw.Diagnostic();
        EXPECT_EQ(diagnostic.substr(0, 6), "HY000 ") << diagnostic;
        EXPECT_NE(diagnostic.find("No space left on device"), std::string::npos) << diagnostic;
        EXPECT_EQ(refusing.renamed, 1) << "one write tried";
        EXPECT_EQ(Bytes(workbook_), previous);
        EXPECT_EQ(FolderEntries(folder_.path()), std::vector<std::string>{"photo.jpg.xls"});
        EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, raw.Handle()), SQL_ERROR) << "still connected";

        refusing.refuseRename = false;
        EXPECT_EQ(SQLDisconnect(raw.Handle()), SQL_SUCCESS) << raw.Diagnostic();
        EXPECT_EQ(refusing.renamed, 2);
    }
    const Table written{{"Tag", "ValueOfTag"}, {"a", "1"}, {"b", "2"}, {"b", "3"}, {"b", "4"}};
    ExpectTable(ReadBack(workbook_), written);

    // Given up: the rollback right after the failure drops the changes.
    const std::string committed = Bytes(workbook_);
    refusing.refuseRename = true;
    refusing.renamed = 0;
    {
        RawConnection raw(system_.EnvironmentHandle(), ConnectString(workbook_));
        EXPECT_EQ(raw.Execute("INSERT INTO Tagsmith VALUES ('c', '5')"), SQL_SUCCESS) << raw.Diagnostic();
        EXPECT_EQ(SQLDisconnect(raw.Handle()), SQL_ERROR);
        EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, raw.Handle(), SQL_ROLLBACK), SQL_SUCCESS) << raw.Diagnostic();
        EXPECT_EQ(SQLDisconnect(raw.Handle()), SQL_SUCCESS) << raw.Diagnostic();
        EXPECT_EQ(refusing.renamed, 1) << "not tried again";
    }
    EXPECT_EQ(Bytes(workbook_), committed);

    // The database class: its close reports the failure and closes.
    refusing.renamed = 0;
    auto database = Connect(workbook_);
    Run(*database, "INSERT INTO Tagsmith VALUES ('d', '6')");
    EXPECT_EQ(database->Close(), 0);
    EXPECT_NE(Message(*database).find("No space left on device"), std::string::npos) << Message(*database);
    EXPECT_FALSE(database->IsOpen());
    EXPECT_EQ(refusing.renamed, 1) << "one write tried";
    EXPECT_EQ(Bytes(workbook_), committed);
    EXPECT_EQ(FolderEntries(folder_.path()), std::vector<std::string>{"photo.jpg.xls"});
    refusing.refuseRename = false;
    ExpectTable(ReadBack(workbook_), written);
}

// A folder the user cannot write into: the one write would come at the
// disconnect, whose result clients such as isql never look at. The first
// statement that would change the workbook fails instead, with the reason,
// in auto-commit mode as in a transaction, and changes nothing; it is tried
// again by the next statement. Queries and read-only connections check
// nothing.
TEST_F(TheSpreadsheetDriver, failsTheFirstChangeThatTheWorkbooksFolderCannotTake)
{
    {
        auto database = Connect(workbook_);
        Run(*database, "CREATE TABLE Tagsmith (Tag TEXT, ValueOfTag TEXT)");
        Run(*database, "INSERT INTO Tagsmith VALUES ('a', '1')");
    }
    const std::string previous = Bytes(workbook_);
    const Table sheet { { "Tag", "ValueOfTag" }, { "a", "1" } };
    UnwritableFolder unwritable(folder_.path());
    ZAVEzi::CImiFileOpsOverride seam(unwritable);
    {
        auto readOnly = Connect(workbook_, "ReadOnly=1");
        ExpectTable(ReadSheet(*readOnly), sheet);
        EXPECT_EQ(readOnly->ExecuteSQL("INSERT INTO Tagsmith VALUES ('b', '2')", 3, 0), 0);
        EXPECT_NE(Message(*readOnly).find("open read-only"), std::string::npos) << Message(*readOnly);
        auto reading = Connect(workbook_);
        ExpectTable(ReadSheet(*reading), sheet);
        EXPECT_EQ(reading->Close(), 1) << Message(*reading);
    }
    EXPECT_EQ(unwritable.created, 0) << "nothing checked for queries";

    struct Case {
        const char* statement;
        bool transaction;
        const char* workbook;
        const char* connect;
    };
    const Case cases[] = {
        { "INSERT INTO Tagsmith VALUES ('b', '2')", false, "photo.jpg.xls", "ReadOnly=0" },
        { "INSERT INTO Tagsmith VALUES ('b', '2')", true, "photo.jpg.xls", "ReadOnly=0" },
        { "ALTER TABLE Tagsmith ADD Extra TEXT", false, "photo.jpg.xls", "ReadOnly=0" },
        { "ALTER TABLE Tagsmith ADD Extra TEXT", true, "photo.jpg.xls", "ReadOnly=0" },
        { "CREATE TABLE Other (A TEXT)", false, "photo.jpg.xls", "ReadOnly=0" },
        { "CREATE TABLE Other (A TEXT)", true, "photo.jpg.xls", "ReadOnly=0" },
        // A new workbook, and one that takes the place of the file's content.
        { "CREATE TABLE Tagsmith (Tag TEXT, ValueOfTag TEXT)", false, "new.xls", "ReadOnly=0" },
        { "CREATE TABLE Tagsmith (Tag TEXT, ValueOfTag TEXT)", false, "photo.jpg.xls",
            "ReadOnly=0;Replace=1" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.statement) + (c.transaction ? " in a transaction" : " in auto-commit mode")
            + ", " + c.workbook + ", " + c.connect);
        unwritable.created = 0;
        auto database = Connect(folder_.path() / c.workbook, c.connect);
        if (c.transaction) {
            ASSERT_EQ(database->BeginTransaction(), 1) << Message(*database);
        }
        // Twice: the first changed nothing ("already exists" otherwise).
        for (int attempt = 0; attempt < 2; ++attempt) {
            EXPECT_EQ(database->ExecuteSQL(c.statement, 3, 0), 0);
            EXPECT_EQ(SqlState(*database), "HY000");
            EXPECT_NE(Message(*database).find("Cannot save the workbook: cannot create a file in the folder "
                          + folder_.path().string() + ": " + std::string(strerrordesc_np(EACCES))),
                std::string::npos)
                << Message(*database);
        }
        EXPECT_EQ(unwritable.created, 2) << "checked by each statement that would make the first change";
        if (std::string(c.workbook) == "photo.jpg.xls" && std::string(c.connect) == "ReadOnly=0")
            ExpectTable(ReadSheet(*database), sheet);
        if (c.transaction) {
            EXPECT_EQ(database->Commit(), 1) << Message(*database);
        }
        EXPECT_EQ(database->Close(), 1) << Message(*database);
        EXPECT_EQ(unwritable.created, 2) << "nothing left to write";
        EXPECT_EQ(Bytes(workbook_), previous);
        EXPECT_EQ(FolderEntries(folder_.path()), std::vector<std::string> { "photo.jpg.xls" });
    }
}

using testsupport::SetInodeFlag;

// A client that learns a failed save at its commit may leave the check out
// ("SaveCheck=0", as the program's per-image export does): the changes are
// made, and the commit fails with the same reason, the workbook as it was.
TEST_F(TheSpreadsheetDriver, leavesTheCheckToTheCommitForAClientThatAsksSo)
{
    {
        auto database = Connect(workbook_);
        Run(*database, "CREATE TABLE Tagsmith (Tag TEXT, ValueOfTag TEXT)");
    }
    const std::string previous = Bytes(workbook_);
    UnwritableFolder unwritable(folder_.path());
    ZAVEzi::CImiFileOpsOverride seam(unwritable);
    auto database = Connect(workbook_, "ReadOnly=0;Replace=1;SaveCheck=0");
    ASSERT_EQ(database->BeginTransaction(), 1) << Message(*database);
    Run(*database, "CREATE TABLE Tagsmith (Tag TEXT, ValueOfTag TEXT)");
    Run(*database, "INSERT INTO Tagsmith VALUES ('b', '2')");
    EXPECT_EQ(unwritable.created, 0) << "nothing checked before the commit";
    EXPECT_EQ(database->Commit(), 0);
    EXPECT_NE(Message(*database).find("Cannot save the workbook: cannot create a file in the folder "
                  + folder_.path().string() + ": " + std::string(strerrordesc_np(EACCES))),
        std::string::npos)
        << Message(*database);
    EXPECT_EQ(unwritable.created, 1);
    EXPECT_EQ(database->Rollback(), 1) << Message(*database);
    EXPECT_EQ(database->Close(), 1) << Message(*database);
    EXPECT_EQ(Bytes(workbook_), previous);
    EXPECT_EQ(FolderEntries(folder_.path()), std::vector<std::string> { "photo.jpg.xls" });
}

// Places that really cannot take the workbook, as a user meets them: a
// folder the user cannot write into (the workbook the user's own), a sticky
// folder that holds another user's workbook, a workbook or folder protected
// by chattr (which stops root too; a check that made a file in the
// append-only folder could not remove it). The first change fails with the
// reason and nothing is left behind. Run as root, the files of "another
// user" are staged with chown and the statements run in a child without
// root's power over permissions; places that cannot be staged are skipped.
TEST_F(TheSpreadsheetDriver, failsTheFirstChangeInPlacesThatCannotTakeTheWorkbook)
{
    const bool root = ::geteuid() == 0;
    constexpr uid_t other = 54321;
    struct Place {
        const char* name;
        bool asPlainUser;
        std::string cause;
        //! Stages the place; false when it cannot be staged here.
        std::function<bool(const fs::path& folder, const fs::path& workbook)> stage;
    };
    // The message names the folder or the file that refused.
    const fs::path placeFolder = folder_.path() / "place";
    const std::string cannotCreate = "cannot create a file in the folder " + placeFolder.string() + ": "
        + std::string(strerrordesc_np(EACCES));
    const std::string cannotReplace = "cannot replace the file " + (placeFolder / "photo.jpg.xls").string() + ": "
        + std::string(strerrordesc_np(EPERM));
    const Place places[] = {
        { "a folder the user cannot write into", true, cannotCreate,
            [&](const fs::path& folder, const fs::path&) {
                return root ? ::chown(folder.c_str(), other, other) == 0 && ::chmod(folder.c_str(), 0755) == 0
                            : ::chmod(folder.c_str(), 0555) == 0;
            } },
        { "a sticky folder that holds another user's workbook", true, cannotReplace,
            [&](const fs::path& folder, const fs::path& workbook) {
                return root && ::chown(workbook.c_str(), other, other) == 0
                    && ::chmod(workbook.c_str(), 0666) == 0 && ::chown(folder.c_str(), other, other) == 0
                    && ::chmod(folder.c_str(), 01777) == 0;
            } },
        { "an immutable workbook", false, cannotReplace,
            [](const fs::path&, const fs::path& workbook) {
                return SetInodeFlag(workbook, FS_IMMUTABLE_FL, true);
            } },
        { "an append-only folder", false, cannotReplace,
            [](const fs::path& folder, const fs::path&) {
                return SetInodeFlag(folder, FS_APPEND_FL, true);
            } },
    };
    std::vector<std::string> skipped;
    for (const Place& place : places) {
        SCOPED_TRACE(place.name);
        const fs::path folder = placeFolder;
        const fs::path workbook = folder / "photo.jpg.xls";
        fs::create_directory(folder);
        {
            auto database = Connect(workbook);
            Run(*database, "CREATE TABLE Tagsmith (Tag TEXT, ValueOfTag TEXT)");
            Run(*database, "INSERT INTO Tagsmith VALUES ('a', '1')");
        }
        const std::string previous = Bytes(workbook);
        const bool staged = place.stage(folder, workbook);
        const auto insert = [&] {
            auto database = Connect(workbook);
            const int inserted = database->ExecuteSQL("INSERT INTO Tagsmith VALUES ('b', '2')", 3, 0);
            const std::string message = Message(*database);
            return std::to_string(inserted) + " " + std::to_string(database->Close()) + " " + message;
        };
        if (staged) {
            const std::string outcome = place.asPlainUser ? testsupport::InChildAsPlainUser(insert) : insert();
            EXPECT_EQ(outcome.substr(0, 4), "0 1 ") << "refused, then nothing to write: " << outcome;
            EXPECT_NE(outcome.find("Cannot save the workbook: " + place.cause), std::string::npos) << outcome;
        } else {
            skipped.push_back(place.name);
        }
        SetInodeFlag(workbook, FS_IMMUTABLE_FL, false);
        SetInodeFlag(folder, FS_APPEND_FL, false);
        if (root) {
            EXPECT_EQ(::chown(workbook.c_str(), 0, 0), 0);
            EXPECT_EQ(::chown(folder.c_str(), 0, 0), 0);
        }
        EXPECT_EQ(::chmod(folder.c_str(), 0700), 0);
        EXPECT_EQ(Bytes(workbook), previous);
        EXPECT_EQ(FolderEntries(folder), std::vector<std::string> { "photo.jpg.xls" })
            << "nothing left behind";
        fs::remove_all(folder);
    }
    if (!skipped.empty()) {
        std::string names;
        for (const std::string& name : skipped)
            names += "\n  " + name;
        std::cout << "Not staged here (needs root and chattr):" << names << "\n";
    }
}

//! Runs one statement through unixODBC's isql on a read-write connection to
//! the workbook at dbq, as a plain user: what isql printed (its diagnostics
//! included; it exits with 0 either way).
std::string IsqlAsPlainUser(const fs::path& dbq, const std::string& statement, const std::string& extra = {})
{
    using ZAVEzi::imagetests::Quote;
    const std::string connect
        = "DRIVER=" + odbctest::SpreadsheetDriverPath() + ";DBQ=" + dbq.string() + ";ReadOnly=0" + extra;
    const testsupport::ChildResult isql
        = testsupport::RunAsPlainUser("printf '%s\\n' " + Quote(statement) + " | "
            + odbctest::SanitizerRuntimePreload() + "isql -b -v -k " + Quote(connect));
    return isql.status == 0 ? isql.output : "(isql failed) " + isql.output;
}

// A symbolic link at the workbook's path leads the write to its target, as
// for images: the link stays and the file it names gets the rows, through a
// chain of links, relative ones read from their own folder; a link whose
// target does not exist yet gets it made. The check before the first change
// looks at the target's folder. A link that leads nowhere a file can be
// written is refused with its cause, nothing written.
TEST_F(TheSpreadsheetDriver, writesThroughASymbolicLinkToItsTargetAndKeepsTheLink)
{
    ASSERT_TRUE(testsupport::IsToolInstalled("isql")) << "unixODBC's isql runs the statements";
    const fs::path real = folder_.path() / "real";
    const fs::path via = folder_.path() / "via";
    fs::create_directories(real);
    fs::create_directories(via / "deeper");
    const fs::path book = real / "book.xls";
    {
        auto database = Connect(book);
        Run(*database, "CREATE TABLE Tagsmith (Tag TEXT, ValueOfTag TEXT)");
        Run(*database, "INSERT INTO Tagsmith VALUES ('a', '1')");
    }
    const Table written { { "Tag", "ValueOfTag" }, { "a", "1" }, { "b", "2" } };
    const std::string insert = "INSERT INTO Tagsmith VALUES ('b', '2')";

    struct Link {
        const char* name;
        fs::path link;
        std::vector<std::pair<fs::path, fs::path>> chain; //!< (link, its text), made in order
    };
    const Link links[] = {
        { "a relative link", via / "book.xls", { { via / "book.xls", "../real/book.xls" } } },
        { "an absolute link", via / "absolute.xls", { { via / "absolute.xls", book } } },
        { "a chain of relative links from another folder", via / "deeper/chain.xls",
            { { via / "deeper/chain.xls", "../book.xls" }, { via / "book.xls", "../real/book.xls" } } },
    };
    for (const Link& link : links) {
        SCOPED_TRACE(link.name);
        const std::string before = Bytes(book);
        for (const auto& [at, text] : link.chain)
            if (!fs::is_symlink(at))
                fs::create_symlink(text, at);
        const std::string output = IsqlAsPlainUser(link.link, insert);
        EXPECT_NE(output.find("SQLRowCount returns 1"), std::string::npos) << output;
        for (const auto& [at, text] : link.chain) {
            EXPECT_TRUE(fs::is_symlink(at)) << at << " is kept";
            EXPECT_EQ(fs::read_symlink(at), text);
        }
        ExpectTable(ReadBack(book), written);
        EXPECT_NE(Bytes(book), before) << "the target was written";
        EXPECT_EQ(FolderEntries(real), std::vector<std::string> { "book.xls" });
        // Back to one row for the next link.
        fs::remove(book);
        auto database = Connect(book);
        Run(*database, "CREATE TABLE Tagsmith (Tag TEXT, ValueOfTag TEXT)");
        Run(*database, "INSERT INTO Tagsmith VALUES ('a', '1')");
    }

    // A dangling link: its target is made, the link kept.
    fs::create_symlink("../real/new.xls", via / "new.xls");
    std::string output = IsqlAsPlainUser(via / "new.xls", "CREATE TABLE Tagsmith (Tag TEXT, ValueOfTag TEXT)");
    EXPECT_EQ(output.find("ERROR"), std::string::npos) << output;
    EXPECT_TRUE(fs::is_symlink(via / "new.xls"));
    ExpectTable(ReadBack(real / "new.xls"), Table { { "Tag", "ValueOfTag" } });

    // A folder the user cannot write into behind the link: the first change
    // fails naming that folder, though the link's own folder takes files.
    const std::string previous = Bytes(book);
    ASSERT_EQ(::chmod(real.c_str(), 0555), 0);
    output = IsqlAsPlainUser(via / "book.xls", insert);
    EXPECT_EQ(::chmod(real.c_str(), 0700), 0);
    EXPECT_NE(output.find("Cannot save the workbook: cannot create a file in the folder " + real.string() + ": "
                  + strerrordesc_np(EACCES)),
        std::string::npos)
        << output;
    EXPECT_EQ(Bytes(book), previous);
    EXPECT_TRUE(fs::is_symlink(via / "book.xls"));

    // Links that lead nowhere a file can be written, to a node that is no
    // file, or that another user put in a shared folder: refused at the
    // connect, naming the place.
    fs::create_symlink("loop2.xls", via / "loop1.xls");
    fs::create_symlink("loop1.xls", via / "loop2.xls");
    fs::create_symlink("../missing/book.xls", via / "lost.xls");
    fs::create_symlink("../real/book.xls/inner.xls", via / "through.xls");
    ASSERT_EQ(::mkfifo((folder_.path() / "fifo").c_str(), 0600), 0);
    fs::create_symlink("../fifo", via / "fifo.xls");
    const std::string cannot = "The workbook cannot be written: ";
    const std::string nowhereText = cannot + "the symbolic link leads nowhere a file can be written (";
    struct Refused {
        const char* name;
        fs::path link;
        std::string cause;
    };
    std::vector<Refused> nowhere = {
        { "a loop", via / "loop1.xls", nowhereText + (via / "loop").string() },
        { "a missing folder", via / "lost.xls",
            nowhereText + (folder_.path() / "missing").string() + "): " + strerrordesc_np(ENOENT) },
        { "a file taken for a folder", via / "through.xls",
            nowhereText + book.string() + "): " + strerrordesc_np(ENOTDIR) },
        { "a FIFO", via / "fifo.xls",
            cannot + "cannot replace " + (folder_.path() / "fifo").string()
                + ": it is a FIFO, and only a regular file is replaced" },
    };
    if (::geteuid() == 0) {
        // Another user's link in a sticky folder anyone may write.
        const fs::path shared = folder_.path() / "shared";
        fs::create_directories(shared);
        ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
        fs::create_symlink(book, shared / "book.xls");
        ASSERT_EQ(::lchown((shared / "book.xls").c_str(), 65534, 65534), 0);
        nowhere.push_back({ "another user's link in a shared folder", shared / "book.xls",
            cannot + "the symbolic link " + (shared / "book.xls").string()
                + " is not followed: another user owns it in a folder that anyone may write" });
    }
    const std::vector<std::string> viaBefore = FolderEntries(via);
    for (const auto& link : nowhere) {
        SCOPED_TRACE(link.name);
        output = IsqlAsPlainUser(link.link, "CREATE TABLE Tagsmith (Tag TEXT, ValueOfTag TEXT)");
        EXPECT_NE(output.find(link.cause), std::string::npos) << output;
        EXPECT_EQ(FolderEntries(via), viaBefore) << "the links are as they were";
        EXPECT_FALSE(fs::exists(folder_.path() / "missing"));
    }
    EXPECT_EQ(FolderEntries(real), (std::vector<std::string> { "book.xls", "new.xls" })) << "nothing left behind";
    EXPECT_EQ(Bytes(book), previous);
}

// Only a plain false leaves the check before the first change out: a true
// value keeps it, as the attribute's absence does, and any other value is
// refused at the connect with its cause rather than taken for either. Run
// through isql as a plain user, on a workbook in a folder that user cannot
// write into.
TEST_F(TheSpreadsheetDriver, leavesTheCheckOutOnlyForAPlainFalse)
{
    ASSERT_TRUE(testsupport::IsToolInstalled("isql")) << "unixODBC's isql runs the statements";
    const fs::path folder = folder_.path() / "ro";
    fs::create_directory(folder);
    const fs::path book = folder / "b.xls";
    {
        auto database = Connect(book);
        Run(*database, "CREATE TABLE Tagsmith (Tag TEXT, ValueOfTag TEXT)");
        Run(*database, "INSERT INTO Tagsmith VALUES ('a', '1')");
    }
    const std::string previous = Bytes(book);
    enum class Outcome { Unchecked, Checked, Refused };
    const struct {
        const char* extra;
        Outcome outcome;
    } cases[] = {
        { ";SaveCheck=0", Outcome::Unchecked },
        { ";SaveCheck=false", Outcome::Unchecked },
        { ";SaveCheck=No", Outcome::Unchecked },
        { ";SaveCheck=OFF", Outcome::Unchecked },
        { "", Outcome::Checked },
        { ";SaveCheck=1", Outcome::Checked },
        { ";SaveCheck=True", Outcome::Checked },
        { ";SaveCheck=yes", Outcome::Checked },
        { ";SaveCheck=on", Outcome::Checked },
        { ";SaveCheck=2", Outcome::Refused },
        { ";SaveCheck=Y", Outcome::Refused },
        { ";SaveCheck=", Outcome::Refused },
        { ";SaveCheck= 0", Outcome::Refused },
    };
    const std::string cannotCreate = "Cannot save the workbook: cannot create a file in the folder "
        + folder.string() + ": " + strerrordesc_np(EACCES);
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(*c.extra ? c.extra : "no SaveCheck");
        const std::string output = IsqlAsPlainUser(book, "INSERT INTO Tagsmith VALUES ('b', '2')", c.extra);
        const bool inserted = output.find("SQLRowCount returns 1") != std::string::npos;
        const std::string value = *c.extra ? std::string(c.extra).substr(std::strlen(";SaveCheck=")) : "";
        const std::string refusal = "SaveCheck=\"" + value + "\" is neither true";
        switch (c.outcome) {
        case Outcome::Unchecked:
            // The write fails at the disconnect, which isql does not check.
            EXPECT_TRUE(inserted) << output;
            break;
        case Outcome::Checked:
            EXPECT_FALSE(inserted) << output;
            EXPECT_NE(output.find(cannotCreate), std::string::npos) << output;
            break;
        case Outcome::Refused:
            EXPECT_FALSE(inserted) << output;
            EXPECT_NE(output.find(refusal), std::string::npos) << output;
            EXPECT_EQ(output.find(cannotCreate), std::string::npos) << "no statement ran: " << output;
            break;
        }
        EXPECT_EQ(Bytes(book), previous);
    }
    EXPECT_EQ(::chmod(folder.c_str(), 0700), 0);
    EXPECT_EQ(FolderEntries(folder), std::vector<std::string> { "b.xls" }) << "nothing left behind";
}

TEST_F(TheSpreadsheetDriver, runsPreparedCommandsAndScrolls)
{
    auto database = Connect(workbook_);
    Run(*database, "CREATE TABLE Tagsmith (Tag TEXT, ValueOfTag TEXT)");
    COdbcCommand insert(*database);
    ASSERT_EQ(insert.Create("INSERT INTO Tagsmith VALUES ('a', '1')", 3, DbCommandPrepared), 1) << Message(*database);
    ASSERT_EQ(insert.Execute(), 1) << Message(*database);
    ASSERT_EQ(insert.Execute(), 1) << "a prepared statement runs again";
    EXPECT_EQ(insert.GetRowCount(), 1);

    COdbcCommand select(*database);
    ASSERT_EQ(select.Create("SELECT * FROM [Tagsmith$]", 2, DbCommandPrepared), 1);
    COdbcRecordset rs(*database);
    ASSERT_EQ(select.Execute(&rs), 1) << Message(*database);
    int rows = 0;
    while (!rs.IsEOF()) {
        ++rows;
        rs.MoveNext();
    }
    EXPECT_EQ(rows, 2);
    ASSERT_EQ(rs.MoveFirst(), 1);
    EXPECT_EQ(rs.GetRowNumber(), 1);
    ASSERT_EQ(rs.MoveLast(), 1);
    EXPECT_EQ(rs.GetRowNumber(), 2);
    std::int32_t number = 0;
    EXPECT_FALSE(rs.GetField(1, number)) << "text columns give no integer";
    double value = 0;
    EXPECT_TRUE(rs.GetField(1, value));
    EXPECT_EQ(value, 1.0);
}

TEST_F(TheSpreadsheetDriver, opensAWorkbookByDataSourceName)
{
    const fs::path path = odbctest::DataSourceWorkbook();
    fs::remove(path);
    {
        COdbcDatabase database(system_);
        ASSERT_EQ(database.Open(nullptr, "TagsmithTestDsn", "", "", 0), 1) << Message(database);
        Run(database, "CREATE TABLE Tagsmith (Tag TEXT, ValueOfTag TEXT)");
        Run(database, "INSERT INTO Tagsmith VALUES ('/Exif/Image/Model', 'X1')");
    }
    ExpectTable(ReadBack(path), (Table{{"Tag", "ValueOfTag"}, {"/Exif/Image/Model", "X1"}}));
    fs::remove(path);
}

TEST_F(TheSpreadsheetDriver, refusesWritesToAReadOnlyWorkbookAndKeepsIt)
{
    {
        auto database = Connect(workbook_);
        Run(*database, "CREATE TABLE Tagsmith (Tag TEXT, ValueOfTag TEXT)");
        Run(*database, "INSERT INTO Tagsmith VALUES ('a', 'b')");
    }
    auto database = Connect(workbook_, "ReadOnly=1");
    EXPECT_EQ(database->ExecuteSQL("INSERT INTO Tagsmith VALUES ('c', 'd')", 3, 0), 0);
    EXPECT_EQ(database->ExecuteSQL("CREATE TABLE Other (A TEXT)", 3, 0), 0);
    database->Close();
    ExpectTable(ReadBack(workbook_), (Table{{"Tag", "ValueOfTag"}, {"a", "b"}}));
}

TEST_F(TheSpreadsheetDriver, refusesAFileThatIsNoWorkbook)
{
    {
        std::ofstream text(workbook_);
        text << "Tag,ValueOfTag\n/Exif/Image/Make,Fernwick\n";
    }
    COdbcDatabase database(system_);
    EXPECT_EQ(database.Open(nullptr, ConnectString(workbook_), "", "", 0), 0);
    EXPECT_FALSE(database.IsOpen());
    EXPECT_GE(database.GetErrors().GetCount(), 1);
    std::ifstream again(workbook_);
    std::string first;
    std::getline(again, first);
    EXPECT_EQ(first, "Tag,ValueOfTag") << "the file is left as it was";

    EXPECT_EQ(database.Open(nullptr, "ODBC;Driver={Microsoft Excel Driver (*.xls)};ReadOnly=0", "", "", 0), 0)
        << "no workbook named";
}

TEST_F(TheSpreadsheetDriver, keepsSeveralSheetsInOneWorkbook)
{
    {
        auto database = Connect(workbook_);
        Run(*database, "CREATE TABLE Tagsmith (Tag TEXT, ValueOfTag TEXT)");
        Run(*database, "CREATE TABLE [Second Sheet] (A TEXT)");
        Run(*database, "INSERT INTO [Second Sheet$] VALUES ('x')");
        Run(*database, "INSERT INTO Tagsmith VALUES ('t', 'v')");
    }
    ExpectTable(ReadBack(workbook_), (Table{{"Tag", "ValueOfTag"}, {"t", "v"}}));
    ExpectTable(ReadBack(workbook_, "Second Sheet"), (Table{{"A"}, {"x"}}));
}

TEST_F(TheSpreadsheetDriver, writesACompoundFileOtherToolsRecognise)
{
    {
        auto database = Connect(workbook_);
        Run(*database, "CREATE TABLE Tagsmith (Tag TEXT, ValueOfTag TEXT)");
        Run(*database, "INSERT INTO Tagsmith VALUES ('/Exif/Image/Artist', 'O''Brien')");
    }
    std::ifstream file(workbook_, std::ios::binary);
    std::vector<unsigned char> head(8);
    file.read(reinterpret_cast<char*>(head.data()), 8);
    EXPECT_EQ(head, (std::vector<unsigned char>{0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1}));
    EXPECT_EQ(fs::file_size(workbook_) % 512, 0u);
    if (testsupport::IsToolInstalled("file")) {
        const std::string command = "file -b '" + workbook_.string() + "' | grep -q 'Microsoft Excel'";
        EXPECT_EQ(std::system(command.c_str()), 0) << "file(1) recognises a spreadsheet";
    }

    // tools/dev.sh installs LibreOffice with the test packages.
    ASSERT_TRUE(testsupport::IsToolInstalled("soffice")) << "LibreOffice is missing: no independent spreadsheet reader";
    // A profile of its own: with the user's, a LibreOffice already running
    // (the user's, another test's) holds it and this one fails. Then soffice
    // is an instance of its own that converts and ends; its end, which
    // std::system waits for, is the event the result is read after.
    const odbctest::ScratchFolder profile;
    ASSERT_FALSE(profile.path().empty());
    // LibreOffice runs its graphics self-test at its first start after an
    // upgrade, which a headless start never records: each conversion would
    // spend most of its time in it. The profile says a later version ran.
    fs::create_directories(profile.path() / "user");
    std::ofstream(profile.path() / "user/registrymodifications.xcu")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\">\n"
           "<item oor:path=\"/org.openoffice.Setup/Product\"><prop oor:name=\"ooSetupLastVersion\" "
           "oor:op=\"fuse\"><value>999.9</value></prop></item>\n"
           "</oor:items>\n";
    const std::string command = "soffice '-env:UserInstallation=file://" + profile.path().string()
        + "' --headless --convert-to csv --outdir '" + folder_.path().string() + "' '" + workbook_.string()
        + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    ASSERT_TRUE(fs::exists(folder_.path() / "photo.jpg.csv")) << command;
    std::ifstream csv(folder_.path() / "photo.jpg.csv");
    std::string line1, line2;
    std::getline(csv, line1);
    std::getline(csv, line2);
    EXPECT_EQ(line1, "Tag,ValueOfTag");
    EXPECT_EQ(line2, "/Exif/Image/Artist,O'Brien");
}

} // namespace

// Workbooks that ExportExcel wrote with a few bytes changed (made by
// tests/fixtures/make_xls_fixtures.py): damage is refused at the connection
// and leaves the file as it was; claims of a size the file does not hold
// allocate nothing.
TEST_F(TheSpreadsheetDriver, refusesDamagedWorkbooksAndKeepsThem)
{
    for (const char* name : {"sst-shifted.xls", "dimensions-length1.xls"}) {
        SCOPED_TRACE(name);
        const fs::path copy = folder_.path() / name;
        fs::copy_file(fs::path(TAGSMITH_FIXTURES) / "xls" / name, copy);
        const std::uintmax_t size = fs::file_size(copy);
        COdbcDatabase database(system_);
        EXPECT_EQ(database.Open(nullptr, ConnectString(copy), "", "", 0), 0);
        EXPECT_NE(Message(database).find("External table is not in the expected format."), std::string::npos)
            << Message(database);
        EXPECT_EQ(fs::file_size(copy), size);
    }
}

TEST_F(TheSpreadsheetDriver, readsOnlyTheCellsAWorkbookHoldsWhateverItsDimensionsClaim)
{
    const fs::path fixtures = fs::path(TAGSMITH_FIXTURES) / "xls";
    const Table exported = ReadBack(fixtures / "exported.xls");
    ASSERT_EQ(exported[0], (std::vector<std::string>{"Tag", "ValueOfTag"}));
    ASSERT_GT(exported.size(), 5u);
    ExpectTable(ReadBack(fixtures / "dimensions-huge.xls"), exported);
}
