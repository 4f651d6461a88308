/*
 * Tests CImiMemFileIo, which loads a file named by a path into memory: how it splits and completes
 * that path, and how Open answers for regular, missing, special and empty files. Each test makes
 * its own TempFolder, and CurrentFolder swaps the working folder for one scope so that a bare name
 * can be resolved. A file opened for read can be written in memory, but the writes never reach the
 * disk. A file of ReadWholeLimit bytes is read whole at the open, while a larger one is mapped, so
 * truncating it on disk shows up as zeros and through IsChangedUnderneath.
 */
#include "metadata/files/imimemfileio.h"

#include "support/tempfolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

using namespace ZAVEzi;
using testsupport::TempFolder;

namespace {

//! Runs in folder for its lifetime.
class CurrentFolder {
public:
    // Records the working folder before changing it so the destructor can put it back; the working
    // folder is process-wide, so a test that left it changed would affect every later test in the
    // binary.
    explicit CurrentFolder(const std::filesystem::path& folder) : previous_(std::filesystem::current_path())
    {
        std::filesystem::current_path(folder);
    }
    ~CurrentFolder() { std::filesystem::current_path(previous_); }

private:
    // The working folder at construction, restored on destruction.
    std::filesystem::path previous_;
};

} // namespace

TEST(ACImiMemFileIo, splitsItsPathIntoFolderNameAndExtension)
{
    struct Case {
        const char *path, *folder, *name, *extension;
    };
    // Only the last dot of the name starts the extension, and its case is kept; a dot in a folder
    // name gives none; backslash and colon are ordinary name characters; a relative path that
    // already holds a slash is kept as given.
    const Case cases[] = {
        {"/x/a.jpg", "/x/", "a.jpg", "jpg"},
        {"/x/photo.JPG", "/x/", "photo.JPG", "JPG"},
        {"/x.y/file", "/x.y/", "file", ""}, // a dot in a folder is no extension
        {"/a.b.tif", "/", "a.b.tif", "tif"},
        {"/x/back\\slash:colon.png", "/x/", "back\\slash:colon.png", "png"},
        {"sub/a.jpg", "sub/", "a.jpg", "jpg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        CImiMemFileIo io(c.path);
        EXPECT_EQ(io.GetPath(), c.path);
        EXPECT_EQ(io.GetFolder(), c.folder);
        EXPECT_EQ(io.GetFileName(), c.name);
        EXPECT_EQ(io.GetExtension(), c.extension);
    }
}

TEST(ACImiMemFileIo, putsTheCurrentFolderBeforeABareName)
{
    TempFolder folder;
    // Only a name without any slash gets the working folder put in front. The second CurrentFolder
    // moves to the root to show that SetPath resolves again when called, giving "/a.jpg" with no
    // doubled slash; the two objects are destroyed in reverse order, so the folder ends where it
    // began.
    CurrentFolder inside(folder.Path());
    CImiMemFileIo io("a.jpg");
    EXPECT_EQ(io.GetPath(), std::filesystem::current_path().string() + "/a.jpg");
    CurrentFolder root("/");
    io.SetPath("a.jpg");
    EXPECT_EQ(io.GetPath(), "/a.jpg");
}

TEST(ACImiMemFileIo, mapsTheWholeFileAndKeepsWritesPrivate)
{
    TempFolder folder;
    const std::string path = folder / "a.bin";
    testsupport::WriteFile(path, {1, 2, 3, 4, 5});
    CImiMemFileIo io(path);
    ASSERT_EQ(io.Open(IMI_IO_READ), S_IMI_OK);
    EXPECT_EQ(io.GetSize(), 5u);
    std::uint32_t value = 0;
    // The big-endian long is bytes 1,2,3,4 and the read moves the position to 4, so the WriteByte
    // that follows overwrites the fifth byte in memory only.
    EXPECT_EQ(io.ReadLong(value, ImiBigEndian), S_IMI_OK);
    EXPECT_EQ(value, 0x01020304u);
    EXPECT_EQ(io.WriteByte(9), S_IMI_OK);
    EXPECT_EQ(io.Open(IMI_IO_READ), E_IMI_ALREADY_OPEN);
    // While open, the times are past the zero points; after Close the write time reads zero and
    // GetData is null.
    EXPECT_GT(io.GetLastWriteTime(), FileTimeFromUnix(0, 0));
    EXPECT_GT(io.GetCreationTime(), 0);
    EXPECT_GT(io.GetLastAccessTime(), 0);
    io.Close();
    EXPECT_EQ(io.GetLastWriteTime(), 0);
    EXPECT_EQ(io.GetData(), nullptr);
    EXPECT_EQ(testsupport::ReadFile(path), (std::vector<std::uint8_t>{1, 2, 3, 4, 5}));
    ASSERT_EQ(io.Open(IMI_IO_WRITE), S_IMI_OK) << "reopens after a close";
    // After reopening, byte 4 holds 5 again rather than the 9 written before the close, because
    // that write never reached the file.
    EXPECT_EQ(io.GetData()[4], 5);
}

TEST(ACImiMemFileIo, opensNeitherAMissingFileNorAnythingButARegularFile)
{
    TempFolder folder;
    const std::string missing = folder / "missing.jpg";
    CImiMemFileIo io(missing);
    // The errno-based result for a missing path, and the check below makes sure Open did not
    // create the file.
    EXPECT_EQ(io.Open(IMI_IO_READ), ImiResultFromErrno(ENOENT));
    EXPECT_FALSE(std::filesystem::exists(missing)) << "opening must not create the file";

    const std::string fifo = folder / "fifo.jpg";
    // A FIFO with no writer must fail with EINVAL at once rather than block until a writer
    // appears.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    io.SetPath(fifo);
    EXPECT_EQ(io.Open(IMI_IO_READ), ImiResultFromErrno(EINVAL)) << "and without waiting for a writer";

    // A folder gives EISDIR, while /dev/null and a zero-byte regular file both give EINVAL, and
    // after these failures the object stays closed.
    io.SetPath(folder.Path().string());
    EXPECT_EQ(io.Open(IMI_IO_READ), ImiResultFromErrno(EISDIR));
    io.SetPath("/dev/null");
    EXPECT_EQ(io.Open(IMI_IO_READ), ImiResultFromErrno(EINVAL));

    const std::string empty = folder / "empty.jpg";
    testsupport::WriteFile(empty, {});
    io.SetPath(empty);
    EXPECT_EQ(io.Open(IMI_IO_READ), ImiResultFromErrno(EINVAL));
    EXPECT_FALSE(io.IsOpen());
}

TEST(ACImiMemFileIo, readsASmallFileWholeAndKeepsItsBytes)
{
    TempFolder folder;
    const std::string path = folder / "small.bin";
    // Exactly ReadWholeLimit bytes, a size the test expects to be read into memory at the open.
    const std::size_t size = CImiMemFileIo::ReadWholeLimit;
    testsupport::WriteFile(path, std::vector<std::uint8_t>(size, 0x55));
    CImiMemFileIo io(path);
    ASSERT_EQ(io.Open(IMI_IO_READ), S_IMI_OK);
    ASSERT_EQ(io.GetSize(), size);
    // Cutting the file to 100 bytes after the open does not reach the copy: the last 16 bytes
    // still read 0x55 and IsChangedUnderneath stays false.
    ASSERT_EQ(truncate(path.c_str(), 100), 0);
    std::vector<std::uint8_t> tail(16);
    ASSERT_EQ(io.SetPosition(size - 16), S_IMI_OK);
    EXPECT_EQ(io.ReadBytes(tail.data(), tail.size()), S_IMI_OK);
    EXPECT_EQ(tail, std::vector<std::uint8_t>(16, 0x55)) << "the bytes read at the open";
    EXPECT_FALSE(io.IsChangedUnderneath());
    // Writable, and the file never sees the write.
    ASSERT_EQ(io.SetPosition(0), S_IMI_OK);
    // The write succeeds in memory while the first byte on disk stays 0x55.
    EXPECT_EQ(io.WriteByte(0xAA, 0), S_IMI_OK);
    EXPECT_EQ(testsupport::ReadFile(path)[0], 0x55);
}

TEST(ACImiMemFileIo, reportsAMappedFileTruncatedWhileItIsOpen)
{
    TempFolder folder;
    const std::string path = folder / "big.bin";
    // 64 KiB above ReadWholeLimit, so the file is mapped rather than read whole.
    const std::size_t size = CImiMemFileIo::ReadWholeLimit + 64 * 1024;
    testsupport::WriteFile(path, std::vector<std::uint8_t>(size, 0x55));
    CImiMemFileIo io(path);
    ASSERT_EQ(io.Open(IMI_IO_READ), S_IMI_OK);
    // With the mapped file cut to 100 bytes, a read past the new end still succeeds but gives
    // zeros, and IsChangedUnderneath reports the truncation.
    ASSERT_EQ(truncate(path.c_str(), 100), 0);
    std::vector<std::uint8_t> tail(16);
    ASSERT_EQ(io.SetPosition(size - 16), S_IMI_OK);
    EXPECT_EQ(io.ReadBytes(tail.data(), tail.size()), S_IMI_OK);
    EXPECT_EQ(tail, std::vector<std::uint8_t>(16, 0));
    EXPECT_TRUE(io.IsChangedUnderneath());
}
