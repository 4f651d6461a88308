/*
 * Tests the ODBC database, recordset, command and error classes against a SQLite database file in
 * a scratch folder, reached through the driver manager. The fixture opens one connection per test,
 * and its helpers run statements, read one column of a query into strings, and turn the first
 * diagnostic record into failure text. Return codes of 1 mean success and 0 failure throughout.
 * The error tests at the end need no connection and check how a diagnostic record is split, cut to
 * size and capped in number.
 */
#include "metadata/files/odbccommand.h"
#include "metadata/files/odbcdatabase.h"
#include "metadata/files/odbcerrors.h"
#include "metadata/files/odbcrecordset.h"
#include "metadata/files/odbcsystem.h"
#include "metadata/files/sqlquote.h"
#include "tests/metadata/files/odbctestsupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

//! A SQLite database in a scratch folder, reached through the driver manager.
class AnOdbcConnection : public ::testing::Test {
protected:
    // Each step asserts, so a failed environment or open ends the test before any statement runs
    // on a closed connection.
    void SetUp() override
    {
        odbctest::ConfigureOdbc();
        ASSERT_EQ(system_.Initialize(), 1);
        ASSERT_EQ(database_.Open(nullptr, ConnectString(), "", "", 0), 1) << FirstError();
    }

    // The prefix is a parameter so that one test can try it in other letter cases; the rest of the
    // string always names the same database file.
    std::string ConnectString(const std::string& prefix = "ODBC;") const
    {
        // The SQLite driver reads no braced values; the scratch path holds no ";".
        return prefix + "Driver={SQLite3};Database=" + (folder_.path() / "test.db").string();
    }

    // Reads only record 0 into a fixed 600-byte buffer, so a longer message arrives cut to that
    // size.
    std::string FirstError()
    {
        const IDbError* error = database_.GetErrors().GetError(0);
        // An empty error list gives a null record rather than a message.
        if (!error)
            return "(no diagnostics)";
        std::vector<char> text(600);
        error->GetMessage(text.data(), static_cast<int>(text.size()));
        return text.data();
    }

    // Streams the statement and the first diagnostic into the assertion, so a failing setup step
    // names itself.
    void Run(const std::string& sql) { ASSERT_EQ(database_.ExecuteSQL(sql, 3, 0), 1) << sql << ": " << FirstError(); }

    // Walks the recordset to EOF, reading the column as text at each row; a read or move that
    // fails is recorded as a test failure but the loop still ends at EOF.
    std::vector<std::string> Column(const std::string& sql, int index)
    {
        std::vector<std::string> values;
        COdbcRecordset rs(database_);
        EXPECT_EQ(rs.Open(sql, 3, 0), 1) << FirstError();
        while (!rs.IsEOF()) {
            std::string value;
            EXPECT_TRUE(rs.GetField(index, value));
            values.push_back(value);
            EXPECT_EQ(rs.MoveNext(), 1);
        }
        return values;
    }

    odbctest::ScratchFolder folder_;
    COdbcSystem system_;
    // Declared after system_, so the environment exists before the connection is built and
    // outlives it at teardown.
    COdbcDatabase database_{system_};
};

TEST_F(AnOdbcConnection, opensWithThePrefixInAnyCase)
{
    // Each pass opens a second connection to the same file while the fixture's own stays open.
    for (const std::string prefix : {"ODBC;", "odbc;", "Odbc;"}) {
        COdbcDatabase other(system_);
        EXPECT_EQ(other.Open(nullptr, ConnectString(prefix), "", "", 0), 1) << prefix;
        EXPECT_TRUE(other.IsOpen());
    }
}

TEST_F(AnOdbcConnection, keepsTheFirstAttributeAfterThePrefix)
{
    // The driver manager would take "ODBC;" for a key and lose "Driver=..." after it.
    COdbcDatabase other(system_);
    const std::string path = (folder_.path() / "first.db").string();
    // The file exists afterwards only if the Driver attribute right after the prefix reached the
    // driver manager.
    ASSERT_EQ(other.Open(nullptr, "ODBC;Driver={SQLite3};Database=" + path, "", "", DbOpenNoPrompt), 1);
    EXPECT_EQ(other.ExecuteSQL("CREATE TABLE t (a TEXT)", 3, 0), 1);
    EXPECT_TRUE(std::filesystem::exists(path));
}

TEST_F(AnOdbcConnection, failsWithDiagnosticsForAnUnknownSourceAndStaysClosed)
{
    COdbcDatabase other(system_);
    EXPECT_EQ(other.Open(nullptr, "NoSuchDataSource", "", "", 0), 0);
    EXPECT_FALSE(other.IsOpen());
    ASSERT_GE(other.GetErrors().GetCount(), 1);
    // Indexes run from 0 to count-1; the count itself and negative indexes both give null.
    EXPECT_EQ(other.GetErrors().GetError(other.GetErrors().GetCount()), nullptr);
    EXPECT_EQ(other.GetErrors().GetError(-1), nullptr);
    char state[6] = {};
    static_cast<const COdbcError*>(other.GetErrors().GetError(0))->GetSqlState(state, sizeof state);
    EXPECT_STREQ(state, "IM002");
    // "ODBC" lacks the semicolon of the prefix, so it is left whole as a data source name, which
    // does not exist.
    EXPECT_EQ(other.Open(nullptr, "ODBC", "", "", 0), 0) << "shorter than the prefix: a data source name";
}

TEST_F(AnOdbcConnection, executesStatementsAndCountsRows)
{
    Run("CREATE TABLE people (name TEXT, age INTEGER)");
    std::int64_t rows = -1;
    // The optional last argument receives the number of rows the statement affected: here 2 for
    // the two-row insert.
    ASSERT_EQ(database_.ExecuteSQL("INSERT INTO people VALUES ('Ann', 30), ('Bob', 40)", 3, 0, &rows), 1);
    EXPECT_EQ(rows, 2);
    EXPECT_EQ(database_.ExecuteSQL("UPDATE people SET age = 1 WHERE name = 'nobody'", 3, 0, &rows), 1)
        << "a statement that touches no row succeeds";
    EXPECT_EQ(rows, 0);
    EXPECT_EQ(database_.ExecuteSQL("INSERT INTO missing VALUES (1)", 3, 0, &rows), 0);
    EXPECT_GE(database_.GetErrors().GetCount(), 1);
    EXPECT_TRUE(database_.IsOpen()) << "a failed statement leaves the connection usable";
    EXPECT_EQ(database_.ExecuteSQL("SELECT 1", 4, 0), 1);
}

TEST_F(AnOdbcConnection, walksARecordsetToTheEnd)
{
    Run("CREATE TABLE t (id INTEGER, name TEXT)");
    Run("INSERT INTO t VALUES (1, 'one'), (2, 'two'), (3, 'three')");
    COdbcRecordset rs(database_);
    ASSERT_EQ(rs.Open("SELECT id, name FROM t ORDER BY id", 3, 0), 1);
    ASSERT_EQ(rs.GetColumnCount(), 2);
    std::vector<std::pair<std::int32_t, std::string>> rows;
    while (!rs.IsEOF()) {
        std::int32_t id = 0;
        std::string name;
        EXPECT_TRUE(rs.GetField(0, id));
        EXPECT_TRUE(rs.GetField(1, name));
        rows.emplace_back(id, name);
        ASSERT_EQ(rs.MoveNext(), 1);
    }
    EXPECT_EQ(rows, (std::vector<std::pair<std::int32_t, std::string>>{{1, "one"}, {2, "two"}, {3, "three"}}));
    // A MoveNext at EOF still returns 1 and leaves the recordset at EOF.
    EXPECT_EQ(rs.MoveNext(), 1) << "fetching past the end is no error";
    EXPECT_TRUE(rs.IsEOF());
    rs.Close();
    EXPECT_FALSE(rs.IsOpen());
    // A closed recordset also reports EOF, so a read loop over it ends at once.
    EXPECT_TRUE(rs.IsEOF());

    ASSERT_EQ(rs.Open("SELECT * FROM t WHERE id > 10", 3, 0), 1);
    EXPECT_TRUE(rs.IsEOF()) << "an empty result is open at its end";
}

TEST_F(AnOdbcConnection, readsNullAsEmptyTextAndLongTextWhole)
{
    Run("CREATE TABLE t (id INTEGER, note TEXT)");
    const std::string longAscii(1000, 'x');
    std::string longUtf8;
    // 300 two-byte characters give 600 bytes, plus "!" makes 601, so the text is longer than a
    // single short fetch.
    for (int i = 0; i < 300; ++i)
        longUtf8 += "\xC3\xA9"; // é, 600 bytes
    longUtf8 += "!";
    Run("INSERT INTO t VALUES (1, NULL), (2, '" + longAscii + "'), (3, '" + longUtf8 + "')");
    EXPECT_EQ(Column("SELECT note FROM t ORDER BY id", 0), (std::vector<std::string>{"", longAscii, longUtf8}));

    COdbcRecordset rs(database_);
    ASSERT_EQ(rs.Open("SELECT note FROM t WHERE id = 2", 3, 0), 1);
    char buffer[8];
    // Filling with '#' makes any byte the read fails to write, including a missing terminator,
    // show in the comparison.
    std::memset(buffer, '#', sizeof buffer);
    ASSERT_TRUE(rs.GetField(0, buffer, static_cast<int>(sizeof buffer)));
    // Eight bytes hold seven characters and the terminating zero.
    EXPECT_STREQ(buffer, "xxxxxxx") << "a character buffer is cut to its size, zero included";
}

TEST_F(AnOdbcConnection, refusesBadColumnIndexesAndMismatchedTypes)
{
    Run("CREATE TABLE t (Tag TEXT, tag2 INTEGER)");
    Run("INSERT INTO t VALUES ('a', 5)");
    COdbcRecordset rs(database_);
    ASSERT_EQ(rs.Open("SELECT Tag, tag2 FROM t", 3, 0), 1);
    std::string text = "unchanged";
    EXPECT_FALSE(rs.GetField(-1, text));
    EXPECT_FALSE(rs.GetField(rs.GetColumnCount(), text));
    EXPECT_FALSE(rs.GetField(1, text)) << "an integer column is no text";
    EXPECT_EQ(text, "unchanged");
    // Four bytes hold "tag" and a zero, so the five bytes of "tag2" arrive cut.
    char name[4] = {};
    // With two columns, index 2 is past the end and fails.
    EXPECT_FALSE(rs.GetColumnName(2, name, sizeof name));
    EXPECT_TRUE(rs.GetColumnName(1, name, sizeof name));
    EXPECT_STREQ(name, "tag");
    EXPECT_EQ(rs.GetColumnIndex("Tag"), 0);
    EXPECT_EQ(rs.GetColumnIndex("tag"), -1) << "names compare case-sensitively";
    // An out-of-range index gives size 0 and type DbTypeOther rather than an error.
    EXPECT_EQ(rs.GetColumnSize(5), 0);
    EXPECT_EQ(rs.GetColumnType(-1), DbTypeOther);
    EXPECT_EQ(rs.GetColumnType(1), DbTypeInteger);
    double number = 0;
    EXPECT_TRUE(rs.GetField(0, number)) << "text reads as a number";
    EXPECT_EQ(number, 0.0) << "text that is no number reads as 0";
}

TEST_F(AnOdbcConnection, readsSmallIntegersDecimalsAndDates)
{
    Run("CREATE TABLE t (s SMALLINT, d DECIMAL(6,2), dt DATE, ts TIMESTAMP, b BIT)");
    Run("INSERT INTO t VALUES (300, -1234.56, '2024-02-29', '2023-12-31 23:59:58', 1)");
    COdbcRecordset rs(database_);
    ASSERT_EQ(rs.Open("SELECT s, d, dt, ts, b FROM t", 3, 0), 1);
    std::int32_t small = 0;
    EXPECT_TRUE(rs.GetField(0, small));
    EXPECT_EQ(small, 300) << "a SMALLINT is no bit column";
    bool flag = false;
    // The SMALLINT value 300 reads as true, so the bool form goes by the number rather than by a
    // bit column type.
    EXPECT_TRUE(rs.GetField(0, flag));
    EXPECT_TRUE(flag);
    std::string decimal;
    ASSERT_TRUE(rs.GetField(1, decimal));
    // The driver describes the column as six characters wide: the value
    // with its sign and point is longer and must still arrive whole.
    EXPECT_EQ(decimal, "-1234.56");
    double value = 0;
    EXPECT_TRUE(rs.GetField(1, value));
    EXPECT_DOUBLE_EQ(value, -1234.56);
    DbSystemTime date;
    ASSERT_TRUE(rs.GetField(2, date));
    // Only year, month, day and the time fields carry the value; the third and last fields stay 0
    // for both the date and the timestamp.
    EXPECT_EQ(date, (DbSystemTime{2024, 2, 0, 29, 0, 0, 0, 0}));
    DbSystemTime stamp;
    ASSERT_TRUE(rs.GetField(3, stamp));
    EXPECT_EQ(stamp, (DbSystemTime{2023, 12, 0, 31, 23, 59, 58, 0}));
    EXPECT_EQ(rs.GetColumnType(2), DbTypeDate);
    EXPECT_EQ(rs.GetColumnType(3), DbTypeTimestamp);
    // Every field starts at 1 so the failed read can show it zeroed the value.
    DbSystemTime notADate{1, 1, 1, 1, 1, 1, 1, 1};
    EXPECT_FALSE(rs.GetField(0, notADate));
    EXPECT_EQ(notADate, DbSystemTime{}) << "the date form clears its value first";
}

TEST_F(AnOdbcConnection, bindsParametersOfEveryForm)
{
    Run("CREATE TABLE t (s TEXT, c TEXT, i INTEGER, d DOUBLE, f REAL, b BIT, dt DATE, ts TIMESTAMP)");
    COdbcCommand command(database_);
    ASSERT_EQ(command.Create("INSERT INTO t VALUES (?, ?, ?, ?, ?, ?, ?, ?)", 3, DbCommandPrepared), 1)
        << FirstError();
    // The quote and semicolon travel as a bound value, never as SQL text, and the 400 extra bytes
    // make the value long.
    const std::string text = "O'Brien; " + std::string(400, 'y');
    const char* chars = "abcdef";
    const std::int32_t number = -70000;
    const double dbl = 2.5;
    const float flt = 0.25f;
    const bool yes = true;
    const DbSystemTime date{2001, 9, 0, 11, 0, 0, 0, 0};
    const DbSystemTime stamp{1999, 12, 0, 31, 23, 58, 57, 0};
    ASSERT_EQ(command.SetParam(0, text), 1);
    // The length 3 binds only "abc" of the six characters.
    ASSERT_EQ(command.SetParam(1, chars, 3), 1);
    ASSERT_EQ(command.SetParam(2, number), 1);
    ASSERT_EQ(command.SetParam(3, dbl), 1);
    ASSERT_EQ(command.SetParam(4, flt), 1);
    ASSERT_EQ(command.SetParam(5, yes), 1);
    ASSERT_EQ(command.SetParam(6, date, DbParamDate), 1);
    ASSERT_EQ(command.SetParam(7, stamp, DbParamTimestamp), 1);
    ASSERT_EQ(command.Execute(), 1) << FirstError();
    EXPECT_EQ(command.GetRowCount(), 1);
    // The second run inserts the same row again, which is why the query below finds two rows.
    ASSERT_EQ(command.Execute(), 1) << "a prepared command runs again";

    COdbcCommand query(database_);
    ASSERT_EQ(query.Create("SELECT s, c, i, d, dt, ts FROM t WHERE i = ?", 3, 0), 1);
    ASSERT_EQ(query.SetParam(0, number), 1);
    COdbcRecordset rs(database_);
    // The command's result is handed to the recordset, which then walks the rows like one it
    // opened itself.
    ASSERT_EQ(query.Execute(&rs), 1) << FirstError();
    ASSERT_FALSE(rs.IsEOF());
    std::string s, c;
    std::int32_t i = 0;
    double d = 0;
    DbSystemTime dt, ts;
    EXPECT_TRUE(rs.GetField(0, s));
    EXPECT_TRUE(rs.GetField(1, c));
    EXPECT_TRUE(rs.GetField(2, i));
    EXPECT_TRUE(rs.GetField(3, d));
    EXPECT_TRUE(rs.GetField(4, dt));
    EXPECT_TRUE(rs.GetField(5, ts));
    EXPECT_EQ(s, text);
    EXPECT_EQ(c, "abc");
    EXPECT_EQ(i, number);
    EXPECT_EQ(d, dbl);
    EXPECT_EQ(dt, date);
    EXPECT_EQ(ts, stamp);
    EXPECT_EQ(rs.MoveNext(), 1);
    EXPECT_FALSE(rs.IsEOF()) << "the command ran twice";
    EXPECT_EQ(rs.MoveNext(), 1);
    EXPECT_TRUE(rs.IsEOF());
    rs.Close();
    // Closing the recordset leaves the command open, so the two can be closed in either order.
    EXPECT_TRUE(query.IsOpen()) << "the recordset never frees the command's statement";
}

TEST_F(AnOdbcConnection, commitsAndRollsBack)
{
    Run("CREATE TABLE t (v TEXT)");
    ASSERT_EQ(database_.BeginTransaction(), 1);
    Run("INSERT INTO t VALUES ('undone')");
    EXPECT_EQ(database_.Rollback(), 1);
    ASSERT_EQ(database_.BeginTransaction(), 1);
    Run("INSERT INTO t VALUES ('kept')");
    EXPECT_EQ(database_.Commit(), 1);
    Run("INSERT INTO t VALUES ('auto')");
    EXPECT_EQ(Column("SELECT v FROM t", 0), (std::vector<std::string>{"kept", "auto"}));

    ASSERT_EQ(database_.BeginTransaction(), 1);
    Run("INSERT INTO t VALUES ('lost at close')");
    // Closing with the transaction open drops its insert, as the reopened connection shows.
    database_.Close();
    EXPECT_EQ(database_.Commit(), 0) << "nothing to commit on a closed connection";
    ASSERT_EQ(database_.Open(nullptr, ConnectString(), "", "", 0), 1);
    EXPECT_EQ(Column("SELECT v FROM t", 0), (std::vector<std::string>{"kept", "auto"}));
}

TEST_F(AnOdbcConnection, scrollsAStaticCursor)
{
    Run("CREATE TABLE t (v INTEGER)");
    Run("INSERT INTO t VALUES (1), (2), (3)");
    COdbcRecordset rs(database_);
    // Each move below returns 1 and leaves the cursor on a row that GetField reads.
    ASSERT_EQ(rs.Open("SELECT v FROM t ORDER BY v", 2, 0), 1);
    std::int32_t v = 0;
    ASSERT_EQ(rs.MoveLast(), 1);
    EXPECT_TRUE(rs.GetField(0, v));
    EXPECT_EQ(v, 3);
    ASSERT_EQ(rs.MovePrev(), 1);
    EXPECT_TRUE(rs.GetField(0, v));
    EXPECT_EQ(v, 2);
    ASSERT_EQ(rs.MoveFirst(), 1);
    EXPECT_TRUE(rs.GetField(0, v));
    EXPECT_EQ(v, 1);
    // Absolute positions count from 1, so 3 is the last of the three rows.
    ASSERT_EQ(rs.MoveAbs(3), 1);
    EXPECT_TRUE(rs.GetField(0, v));
    EXPECT_EQ(v, 3);
    EXPECT_EQ(rs.MoveNext(), 1);
    EXPECT_TRUE(rs.IsEOF());
}

TEST(AnOdbcError, splitsTheSourceFromTheMessageText)
{
    COdbcError error;
    // The text holds two bracketed source tags, then two spaces before the message.
    error.Set("42S02", 7, "[unixODBC][SQLite]  no such table: t");
    char buffer[64];
    // The source is the leading run of bracketed tags; the message text is what follows, with the
    // leading spaces dropped.
    error.GetSource(buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "[unixODBC][SQLite]");
    error.GetMessageText(buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "no such table: t");
    // A 6-byte buffer holds five characters of the whole message and the zero.
    error.GetMessage(buffer, 6);
    EXPECT_STREQ(buffer, "[unix");
    error.GetSqlState(buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "42S02");
    EXPECT_EQ(error.GetNativeError(), 7);
    EXPECT_EQ(error.GetErrorKind(), 0);

    // A 600-character message is cut to MaxMessage when it is stored.
    error.Set("HY000", 0, std::string(600, 'm'));
    EXPECT_EQ(error.Message().size(), COdbcError::MaxMessage);
}

TEST(AnOdbcErrorList, holdsAtMostSixRecords)
{
    COdbcErrors errors;
    // Eight records are added but the list keeps a count of six, so index 5 is the last valid one.
    for (int i = 0; i < 8; ++i)
        errors.Add("HY000", "record");
    EXPECT_EQ(errors.GetCount(), 6);
    EXPECT_NE(errors.GetError(5), nullptr);
    EXPECT_EQ(errors.GetError(6), nullptr);
    errors.Clear();
    EXPECT_EQ(errors.GetCount(), 0);
}

} // namespace
