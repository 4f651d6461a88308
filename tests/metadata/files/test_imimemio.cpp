/*
 * Tests CImiMemIo, a reader and writer over a byte buffer the caller supplies, along with
 * CImiIoStateSaver and CImiIoCloser. Each test starts from Block, the eight bytes 1 to 8 with an
 * io opened for read over them. The tests pin down the bounds rules. A read, write, seek or
 * sub-block is accepted only when every byte it touches lies inside the buffer, and a refused call
 * leaves the position and the bytes as they were. Counts near 2^64 or 2^32 must not wrap around
 * into an accepted range.
 */
#include "metadata/files/imimemio.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

using namespace ZAVEzi;

namespace {

struct Block {
    std::array<std::uint8_t, 8> bytes{1, 2, 3, 4, 5, 6, 7, 8};
    // bytes is declared before io, so it is initialized first and io gets the address of a filled
    // array.
    CImiMemIo io{bytes.data(), bytes.size()};
    Block() { io.Open(IMI_IO_READ); }
};

} // namespace

TEST(ACImiMemIo, opensOnlyOnceAndOnlyWithABuffer)
{
    std::uint8_t byte = 0;
    // A null buffer with a nonzero size and a real buffer of size zero are both refused with
    // E_IMI_NO_BUFFER.
    CImiMemIo none(nullptr, 4);
    CImiMemIo empty(&byte, 0);
    EXPECT_EQ(none.Open(IMI_IO_READ), E_IMI_NO_BUFFER);
    EXPECT_EQ(empty.Open(IMI_IO_READ), E_IMI_NO_BUFFER);
    Block block;
    EXPECT_TRUE(block.io.IsOpen());
    EXPECT_EQ(block.io.Open(IMI_IO_READ), E_IMI_ALREADY_OPEN);
    // Close forgets the buffer and size but keeps the mode it was opened with.
    block.io.Close();
    EXPECT_FALSE(block.io.IsOpen());
    EXPECT_EQ(block.io.GetData(), nullptr);
    EXPECT_EQ(block.io.GetSize(), 0u);
    EXPECT_EQ(block.io.GetMode(), IMI_IO_READ);
}

TEST(ACImiMemIo, readsABigEndianLongOnlyWhenAllFourBytesAreInside)
{
    Block block;
    std::uint32_t value = 0;
    // Position 5 leaves three bytes, one short of a long; the failed read must leave the position
    // at 5.
    ASSERT_EQ(block.io.SetPosition(5), S_IMI_OK); // size - 3
    EXPECT_EQ(block.io.ReadLong(value, ImiBigEndian), E_IMI_OUT_OF_RANGE);
    EXPECT_EQ(block.io.GetPosition(), 5u);
    ASSERT_EQ(block.io.SetPosition(4), S_IMI_OK); // size - 4
    // The false argument reads without moving, so the little-endian read after it starts from the
    // same bytes 5,6,7,8, gives 0x08070605 and moves to 8.
    EXPECT_EQ(block.io.ReadLong(value, ImiBigEndian, false), S_IMI_OK);
    EXPECT_EQ(value, 0x05060708u);
    EXPECT_EQ(block.io.GetPosition(), 4u);
    EXPECT_EQ(block.io.ReadLong(value, ImiLittleEndian), S_IMI_OK);
    EXPECT_EQ(value, 0x08070605u);
    EXPECT_EQ(block.io.GetPosition(), 8u);
    // At position 8, the very end, a zero-byte read with a null pointer still succeeds.
    EXPECT_EQ(block.io.ReadBytes(nullptr, 0), S_IMI_OK) << "no bytes at the end";
}

TEST(ACImiMemIo, writesIntoTheBlockWithinItsBounds)
{
    Block block;
    // Big-endian puts the high byte 0x0A first and moves the position to 2, leaving six bytes.
    ASSERT_EQ(block.io.WriteShort(0x0A0B, ImiBigEndian), S_IMI_OK);
    EXPECT_EQ(block.bytes[0], 0x0A);
    EXPECT_EQ(block.bytes[1], 0x0B);
    const std::uint8_t more[7] = {};
    // Seven bytes from position 2 would end at 9, past the size of 8, so the whole write is
    // refused rather than cut short.
    EXPECT_EQ(block.io.WriteBytes(more, 7), E_IMI_OUT_OF_RANGE);
    EXPECT_EQ(block.bytes[2], 3) << "a refused write changes nothing";
    // Six bytes fill the buffer exactly to its end; after that even one more byte is out of range,
    // and GetPointer for one byte returns null.
    EXPECT_EQ(block.io.WriteBytes(more, 6), S_IMI_OK);
    EXPECT_EQ(block.io.WriteByte(9), E_IMI_OUT_OF_RANGE);
    EXPECT_EQ(block.io.GetPointer(1), nullptr);
    block.io.SetPosition(0);
    // At position 0, a pointer covering all 8 bytes is the buffer's own address.
    EXPECT_EQ(block.io.GetPointer(8, false), block.bytes.data());
}

TEST(ACImiMemIo, refusesCountsAndOffsetsThatWouldWrapAround)
{
    Block block;
    ASSERT_EQ(block.io.SetPosition(4), S_IMI_OK);
    std::uint8_t byte = 0;
    // UINT64_MAX - 3 plus position 4 is exactly 2^64 and wraps to 0, and UINT64_MAX - 2 wraps to
    // 1; 2^32 - 3 and 2^32 would wrap in a 32-bit sum. Each must be refused from every origin.
    const std::uint64_t huge[] = {UINT64_MAX, UINT64_MAX - 3, UINT64_MAX - 2, 0x100000000ull - 3, 0x100000000ull};
    for (const std::uint64_t count : huge) {
        SCOPED_TRACE(count);
        EXPECT_FALSE(block.io.CanAccess(count, IMI_SEEK_CURRENT));
        EXPECT_FALSE(block.io.CanAccess(count, IMI_SEEK_BEGIN));
        EXPECT_FALSE(block.io.CanAccess(count, IMI_SEEK_END));
        EXPECT_EQ(block.io.GetPointer(count), nullptr);
        EXPECT_EQ(block.io.ReadBytes(&byte, count), E_IMI_OUT_OF_RANGE);
        EXPECT_EQ(block.io.Seek(count, IMI_SEEK_CURRENT), E_IMI_OUT_OF_RANGE);
        // No refused call moves the position.
        EXPECT_EQ(block.io.GetPosition(), 4u);
    }
    // From the end, only a count of zero is accessible.
    EXPECT_TRUE(block.io.CanAccess(0, IMI_SEEK_END));
    EXPECT_FALSE(block.io.CanAccess(1, IMI_SEEK_END));
}

TEST(ACImiMemIo, seeksFromEachOrigin)
{
    Block block;
    struct Case {
        std::uint64_t start, offset;
        int origin;
        ImiResult result;
        std::uint64_t position;
    };
    // The rows are start, offset, origin, result and position. The position may reach the size (2
    // + 6 = 8) but not pass it (2 + 7 = 9), and a refused seek leaves the start at 2. The last row
    // passes origin 7 and expects success at position 0.
    const Case cases[] = {
        {2, 5, IMI_SEEK_BEGIN, S_IMI_OK, 5},    {2, 9, IMI_SEEK_BEGIN, E_IMI_OUT_OF_RANGE, 2},
        {2, 6, IMI_SEEK_CURRENT, S_IMI_OK, 8},  {2, 7, IMI_SEEK_CURRENT, E_IMI_OUT_OF_RANGE, 2},
        {2, 0, IMI_SEEK_END, S_IMI_OK, 8},      {2, 1, IMI_SEEK_END, E_IMI_OUT_OF_RANGE, 2},
        {2, 5, 7, S_IMI_OK, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset << " from origin " << c.origin);
        block.io.SetPosition(c.start);
        EXPECT_EQ(block.io.Seek(c.offset, c.origin), c.result);
        EXPECT_EQ(block.io.GetPosition(), c.position);
    }
    // 9 is one past the end.
    EXPECT_EQ(block.io.SetPosition(9), E_IMI_OUT_OF_RANGE);
}

TEST(ACImiMemIo, opensASubBlockInsideItsBounds)
{
    Block block;
    CImiMemIo sub;
    // Offset 8 equals the size: a sub-block must start inside the buffer even when it is empty,
    // while a seek may land on the end.
    EXPECT_EQ(block.io.OpenSubIo(sub, 8, 0), E_IMI_OUT_OF_RANGE) << "offset at the end fails even for 0 bytes";
    // 2 + 7 = 9 exceeds the size of 8.
    EXPECT_EQ(block.io.OpenSubIo(sub, 2, 7), E_IMI_OUT_OF_RANGE);
    // 2 + UINT64_MAX - 1 is 2^64, which wraps to 0 in 64 bits and must still be refused.
    EXPECT_EQ(block.io.OpenSubIo(sub, 2, UINT64_MAX - 1), E_IMI_OUT_OF_RANGE) << "offset + length wraps";
    EXPECT_FALSE(sub.IsOpen());
    EXPECT_EQ(sub.GetData(), nullptr);

    block.io.SetPosition(3);
    // IMI_IO_CURRENT and IMI_IO_REST take the parent's position 3 and everything after it. The
    // sub-block points into the parent's own memory, is five bytes long and takes the parent's
    // read mode.
    ASSERT_EQ(block.io.OpenSubIo(sub, IMI_IO_CURRENT, IMI_IO_REST), S_IMI_OK);
    EXPECT_EQ(sub.GetData(), block.bytes.data() + 3);
    EXPECT_EQ(sub.GetSize(), 5u);
    EXPECT_EQ(sub.GetMode(), IMI_IO_READ);

    CImiMemIo second;
    ASSERT_EQ(block.io.OpenSubIo(second, 1, 2), S_IMI_OK);
    std::uint16_t value = 0;
    // second covers bytes 2 and 3 only; once they are read as 0x0203, one more byte is out of
    // range.
    EXPECT_EQ(second.ReadShort(value, ImiBigEndian), S_IMI_OK);
    EXPECT_EQ(value, 0x0203);
    EXPECT_EQ(second.ReadByte(*reinterpret_cast<std::uint8_t*>(&value)), E_IMI_OUT_OF_RANGE);
    // A sub-block cannot be opened into an io that is already open.
    EXPECT_EQ(block.io.OpenSubIo(second, 0, 1), E_IMI_ALREADY_OPEN);
}

TEST(ACImiIoStateSaver, putsThePositionBackAndTheCloserCloses)
{
    Block block;
    block.io.SetPosition(3);
    {
        // The saver records position 3 and restores it when it leaves the scope, undoing the move
        // to 7.
        CImiIoStateSaver saver(&block.io);
        block.io.SetPosition(7);
    }
    EXPECT_EQ(block.io.GetPosition(), 3u);
    {
        // A saver given null does nothing, and the closer closes the io as the scope ends.
        CImiIoStateSaver nothing(nullptr);
        CImiIoCloser closer(block.io);
    }
    EXPECT_FALSE(block.io.IsOpen());
}
