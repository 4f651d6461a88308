/*
 * Checks the SQL and ODBC quoting helpers: doubled apostrophes in text literals, plain-name checks
 * and quoted names, braced values in ODBC connect strings, and the "ODBC;" prefix in any case.
 * Refusals come back empty, so value_or turns them into "?" or "refused".
 */
#include "metadata/files/sqlquote.h"

#include <gtest/gtest.h>

TEST(SqlQuoting, doublesApostrophesInLiterals)
{
    EXPECT_EQ(SqlDoubleApostrophes("O'Brien"), "O''Brien");
    EXPECT_EQ(SqlTextLiteral("O'Brien"), "'O''Brien'");
    // Each of the two apostrophes doubles to make four, and the literal's own quotes bring the
    // total to six.
    EXPECT_EQ(SqlTextLiteral("''"), "''''''");
    EXPECT_EQ(SqlTextLiteral(""), "''");
}

TEST(SqlQuoting, checksAndQuotesNames)
{
    EXPECT_TRUE(SqlIsPlainName("_Exif_Image_Make"));
    EXPECT_FALSE(SqlIsPlainName("_Exif_PentaxMN_Frame number"));
    EXPECT_FALSE(SqlIsPlainName(""));
    EXPECT_FALSE(SqlIsPlainName("a;DROP"));
    EXPECT_EQ(SqlQuoteName("_Exif_PentaxMN_Frame number").value_or("?"), "[_Exif_PentaxMN_Frame number]");
    // With '"' as the quote character, each inner double quote is doubled.
    EXPECT_EQ(SqlQuoteName("say \"hi\"", '"').value_or("?"), "\"say \"\"hi\"\"\"");
    // A closing bracket inside a name is refused, not escaped.
    EXPECT_FALSE(SqlQuoteName("a]b"));
    EXPECT_FALSE(SqlQuoteName(""));
    EXPECT_FALSE(SqlQuoteName("tab\there"));
}

TEST(OdbcConnectStrings, braceValuesSoTheyCannotAddAttributes)
{
    struct Case {
        const char* value;
        const char* braced;
    };
    // Semicolons stay inside the braces, so "Driver=" cannot become an attribute of its own, and a
    // closing brace is doubled.
    const Case cases[] = {
        {"/home/ann/photo.jpg.xls", "{/home/ann/photo.jpg.xls}"},
        {"/tmp/a;Driver=/evil.so;b.xls", "{/tmp/a;Driver=/evil.so;b.xls}"},
        {"/tmp/odd}name{.xls", "{/tmp/odd}}name{.xls}"},
        {"", "{}"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OdbcBraceValue(c.value).value_or("refused"), c.braced) << c.value;
    // Line breaks and NUL bytes are refused rather than braced.
    EXPECT_FALSE(OdbcBraceValue("line\nbreak"));
    EXPECT_FALSE(OdbcBraceValue(std::string("nul\0x", 5)));
    EXPECT_EQ(OdbcConnectAttribute("DBQ", "/a;b").value_or("refused"), "DBQ={/a;b}");
    // Keys are not braced, so a key with a semicolon is refused.
    EXPECT_FALSE(OdbcConnectAttribute("D;Q", "/a"));
}

TEST(OdbcConnectStrings, recogniseAndStripThePrefixInAnyCase)
{
    EXPECT_TRUE(OdbcHasPrefix("ODBC;DSN=x"));
    EXPECT_TRUE(OdbcHasPrefix("odbc;"));
    // The prefix counts only with its semicolon.
    EXPECT_FALSE(OdbcHasPrefix("ODBC"));
    EXPECT_FALSE(OdbcHasPrefix("MyDsn"));
    EXPECT_EQ(OdbcStripPrefix("Odbc;Driver={x}"), "Driver={x}");
    EXPECT_EQ(OdbcStripPrefix("MyDsn"), "MyDsn");
}
