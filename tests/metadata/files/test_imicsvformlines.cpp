// The CSV single file read a part at a time: the lines of the whole text,
// each line bounded, and only regular files opened.

#include "metadata/files/imicsvformlines.h"
#include "metadata/files/imicsvlines.h"
#include "support/tempfolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace ZAVEzi;

namespace {

// The outcome of one pass: the pairs read before Next stopped, then the form's result and problem
// text.
struct Reading {
    ImiResult result = S_IMI_OK;
    std::string problem;
    std::vector<CImiCsvPair> lines;
};

// Failure and Problem are read whether Open or Next failed, so both kinds of failure come back
// through the same two fields.
Reading ReadInParts(
    const std::string& path, std::size_t partSize, std::size_t recordLimit = ImiFormRecordLimit)
{
    Reading reading;
    CImiCsvFormLines form(partSize, recordLimit);
    // Next returning false ends the loop both at the end of the file and on a failure; pairs read
    // before a failure are kept.
    if (ImiSucceeded(form.Open(path)))
        for (CImiFormLine line; form.Next(line);)
            reading.lines.push_back({ line.name, line.value });
    reading.result = form.Failure();
    reading.problem = form.Problem();
    return reading;
}

void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

} // namespace

TEST(ACsvFormFile, givesTheLinesOfTheWholeTextInRecordsOfAnyLength)
{
    testsupport::TempFolder folder;
    std::string text;
    // Twenty records of a path and an artist value holding escaped quotes, an inner CR LF and 0 to
    // 703 'a's, each followed by a blank line.
    for (int i = 0; i < 20; ++i)
        text += MakeCsvLine("/File/Main/FilePath", "/images/" + std::to_string(i) + ".jpg")
            + MakeCsvLine("/Exif/Image/Artist",
                "Artist \"" + std::to_string(i) + "\"\r\nof " + std::string(i * 37, 'a'))
            + "\r\n";
    const std::string path = folder / "all.txt";
    WriteText(path, text);
    // Parts of 1 and 7 bytes split records, line ends and doubled quotes between parts; every size
    // must give the pairs of the whole text.
    for (const std::size_t partSize :
        { std::size_t(1), std::size_t(7), std::size_t(100), CImiFormLines::DefaultPartSize }) {
        SCOPED_TRACE(partSize);
        const Reading reading = ReadInParts(path, partSize);
        EXPECT_EQ(reading.result, S_IMI_OK) << reading.problem;
        EXPECT_EQ(reading.lines, SplitCsvPairs(text));
    }
}

TEST(ACsvFormFile, refusesALineLongerThanTheBoundAtItsLine)
{
    testsupport::TempFolder folder;
    const std::string path = folder / "long.txt";
    WriteText(path,
        MakeCsvLine("/File/Main/FilePath", "/a.jpg") + MakeCsvLine("/Exif/Image/Artist", "two\r\nlines")
            + MakeCsvLine("/Exif/Image/Copyright", std::string(3000, 'c'))
            + MakeCsvLine("/Exif/Image/Make", "x"));
    const Reading taken = ReadInParts(path, 16, 4000);
    EXPECT_EQ(taken.result, S_IMI_OK) << taken.problem;
    EXPECT_EQ(taken.lines.size(), 4u);
    const Reading refused = ReadInParts(path, 16, 1000);
    EXPECT_EQ(refused.result, E_IMI_CANNOT_OPEN);
    EXPECT_EQ(refused.problem, "line 4 begins a record larger than 1000 bytes");
}

TEST(ACsvFormFile, opensOnlyARegularFile)
{
    testsupport::TempFolder folder;
    const std::string fifo = folder / "pipe.txt";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A missing file reports the system's error text, while a folder and a FIFO are refused by
    // type. Next after a failed Open gives nothing.
    const struct {
        std::string path;
        std::string problem;
    } cases[] = {
        { folder / "missing.txt", "cannot open the file: No such file or directory" },
        { folder.Path().string(), "it is no regular file" },
        { fifo, "it is no regular file" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        CImiCsvFormLines form;
        EXPECT_EQ(form.Open(c.path), E_IMI_CANNOT_OPEN);
        EXPECT_EQ(form.Problem(), c.problem);
        CImiFormLine line;
        EXPECT_FALSE(form.Next(line));
    }
}

// A file cut short inside a quoted value is refused, wherever its parts end,
// naming the line where the record of that value begins.
TEST(ACsvFormFile, refusesAFileThatEndsInsideAQuotedValueAtTheLineOfItsRecord)
{
    testsupport::TempFolder folder;
    const std::string path = folder / "cut.txt";
    const std::string whole = MakeCsvLine("/File/Main/FilePath", "/a.jpg")
        + MakeCsvLine("/Exif/Image/Artist", "two\r\n\"lines\"") + "\r\n"
        + MakeCsvLine("/File/Main/FilePath", "/b.jpg");
    WriteText(path, whole + "\"/Exif/Image/Model\", \"ALL-2\r\nstill the value");
    for (const std::size_t partSize : { std::size_t(1), std::size_t(16), CImiFormLines::DefaultPartSize }) {
        SCOPED_TRACE(partSize);
        const Reading reading = ReadInParts(path, partSize);
        EXPECT_EQ(reading.result, E_IMI_BAD_FORMAT);
        EXPECT_EQ(reading.problem,
            "the file ends inside the quoted value that begins on line 6: its closing quote is missing");
    }
    // With the quote closed, the four records read: two paths, the artist and the model.
    WriteText(path, whole + "\"/Exif/Image/Model\", \"ALL-2\"");
    const Reading closed = ReadInParts(path, 16);
    EXPECT_EQ(closed.result, S_IMI_OK) << closed.problem;
    EXPECT_EQ(closed.lines.size(), 4u);
}
