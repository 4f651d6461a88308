/*
 * Tests the stream file writer and reader against replaced file operations. Each test installs a
 * CImiFileOps subclass through a scoped CImiFileOpsOverride, so that writes, opens or flushes act
 * like a slow disk, a full disk or a failing disk, and then checks the result the stream reports.
 * A writer is opened with IMI_IO_WRITE before any write, and Commit ends it; after that, writes
 * and a second commit fail. The read side is checked against a missing file, a FIFO and a folder.
 */
#include "metadata/files/imistreamfileio.h"

#include "platform/fileops/imifileops.h"
#include "support/tempfolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>

using namespace ZAVEzi;
using testsupport::TempFolder;

namespace {

//! Writes at most half of what it is asked, then finds the disk full.
class ShortWrites : public CImiFileOps {
public:
    ssize_t Write(int fd, const void* data, std::size_t size) override
    {
        // The first call writes half of the request and every later call fails with ENOSPC, so a
        // 1000-byte write gets 500 bytes through and then meets a full disk.
        if (++calls_ > 1) {
            errno = ENOSPC;
            return -1;
        }
        return CImiFileOps::Write(fd, data, size / 2);
    }

private:
    int calls_ = 0;
};

//! Writes one byte per call.
class ByteByByte : public CImiFileOps {
public:
    ssize_t Write(int fd, const void* data, std::size_t size) override
    {
        // A zero-size request stays zero and any other size becomes one byte, so the writer has to
        // loop to get a whole value onto the disk.
        return CImiFileOps::Write(fd, data, size > 0 ? 1 : 0);
    }
};

//! The data cannot be flushed to the disk (an I/O error).
class FailingFlush : public CImiFileOps {
public:
    int Fdatasync(int) override
    {
        errno = EIO;
        return -1;
    }
};

} // namespace

TEST(ACImiStreamFileIo, writesEveryByteInItsByteOrderAndCommits)
{
    TempFolder folder;
    const std::string path = folder / "out.bin";
    testsupport::WriteFile(path, std::vector<std::uint8_t>(100, 0xEE));
    CImiStreamFileIo io(path);
    ASSERT_EQ(io.Open(IMI_IO_WRITE), S_IMI_OK);
    EXPECT_EQ(std::filesystem::file_size(path), 0u) << "an existing file is emptied";
    ByteByByte slowDisk;
    {
        // The override holds only inside this block, so the Commit below runs on the real file
        // operations.
        CImiFileOpsOverride override(slowDisk);
        // 0x0102 big-endian gives 1, 2; 0x03040506 little-endian gives 6, 5, 4, 3; the byte 7
        // follows, which makes the seven bytes read back below.
        EXPECT_EQ(io.WriteShort(0x0102, ImiBigEndian), S_IMI_OK);
        EXPECT_EQ(io.WriteLong(0x03040506, ImiLittleEndian), S_IMI_OK);
        EXPECT_EQ(io.WriteByte(7), S_IMI_OK);
    }
    EXPECT_EQ(io.Commit(), S_IMI_OK);
    EXPECT_FALSE(io.IsOpen());
    EXPECT_EQ(testsupport::ReadFile(path), (std::vector<std::uint8_t>{1, 2, 6, 5, 4, 3, 7}));
    // Commit closed the stream, so both a write and a second commit report E_IMI_WRITE_FAILED.
    EXPECT_EQ(io.WriteByte(8), E_IMI_WRITE_FAILED) << "closed";
    EXPECT_EQ(io.Commit(), E_IMI_WRITE_FAILED);
}

namespace {

//! Notes the flags of every open.
class OpenFlags : public CImiFileOps {
public:
    int Open(const char* path, int flags, mode_t mode) override
    {
        flags_.push_back(flags);
        return CImiFileOps::Open(path, flags, mode);
    }
    std::vector<int> flags_;
};

} // namespace

TEST(ACImiStreamFileIo, neverTruncatesAnEmptyFile)
{
    // A truncation makes ext4 write the file back when it is closed; the
    // temporary files of a rewrite are empty when they are opened.
    TempFolder folder;
    const std::string path = folder / "IMI123456";
    testsupport::WriteFile(path, {});
    OpenFlags recorder;
    CImiFileOpsOverride override(recorder);
    CImiStreamFileIo io(path);
    ASSERT_EQ(io.Open(IMI_IO_WRITE), S_IMI_OK);
    ASSERT_EQ(recorder.flags_.size(), 1u);
    // An empty file is opened without O_TRUNC, while the test above shows that a file with content
    // is still emptied on open.
    EXPECT_EQ(recorder.flags_[0] & O_TRUNC, 0);
    EXPECT_EQ(io.WriteByte(7), S_IMI_OK);
    EXPECT_EQ(io.Commit(false), S_IMI_OK);
    EXPECT_EQ(testsupport::ReadFile(path), (std::vector<std::uint8_t>{ 7 }));
}

TEST(ACImiStreamFileIo, reportsAShortWriteAndAFailedFlush)
{
    TempFolder folder;
    CImiStreamFileIo io(folder / "out.bin");
    ASSERT_EQ(io.Open(IMI_IO_WRITE), S_IMI_OK);
    const std::vector<std::uint8_t> bytes(1000, 1);
    ShortWrites fullDisk;
    {
        CImiFileOpsOverride override(fullDisk);
        // WriteBytes calls again after the short first write, meets ENOSPC on the second call and
        // returns it as the errno result.
        EXPECT_EQ(io.WriteBytes(bytes.data(), bytes.size()), ImiResultFromErrno(ENOSPC));
    }
    FailingFlush failingDisk;
    // This override lasts to the end of the test, so the flush inside Commit fails with EIO, and
    // the stream ends up closed anyway.
    CImiFileOpsOverride override(failingDisk);
    EXPECT_EQ(io.Commit(), ImiResultFromErrno(EIO));
    EXPECT_FALSE(io.IsOpen());
}

TEST(ACImiStreamFileIo, readsOnlyExistingRegularFiles)
{
    TempFolder folder;
    const std::string missing = folder / "missing.jpg";
    CImiStreamFileIo reader(missing);
    EXPECT_EQ(reader.Open(IMI_IO_READ), ImiResultFromErrno(ENOENT));
    // A failed read open creates no file.
    EXPECT_FALSE(std::filesystem::exists(missing));

    const std::string fifo = folder / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    CImiStreamFileIo fifoReader(fifo);
    // The FIFO exists but is not a regular file, so opening it for reading is refused with EINVAL.
    EXPECT_EQ(fifoReader.Open(IMI_IO_READ), ImiResultFromErrno(EINVAL));
    CImiStreamFileIo fifoWriter(fifo);
    // Only a negative result is required here, not a particular error.
    EXPECT_LT(fifoWriter.Open(IMI_IO_WRITE), 0) << "no writing into a FIFO either";
    EXPECT_FALSE(fifoWriter.IsOpen());
    CImiStreamFileIo folderWriter(folder.Path().string());
    EXPECT_EQ(folderWriter.Open(IMI_IO_WRITE), ImiResultFromErrno(EISDIR));
}
