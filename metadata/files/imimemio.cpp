/*
 * Walks a memory block it does not own with a 64-bit position. Every read, write and pointer
 * request goes through access, which checks the range with EndsWithin, so no byte outside the
 * block is touched and a failure changes nothing. Open only checks that a block is set and resets
 * the position; Close forgets the block. OpenSubIo aims a second io at a slice of the same bytes,
 * so writes through either show in both. The two scope helpers restore a position or close an io
 * when they are destroyed.
 */
#include "metadata/files/imimemio.h"

#include <cstring>

namespace ZAVEzi {

CImiMemIo::~CImiMemIo()
{
    // Close is virtual, but a derived part is gone by now: close only ours.
    if (open_)
        CImiMemIo::Close();
}

ImiResult CImiMemIo::Open(int mode)
{
    if (open_)
        return E_IMI_ALREADY_OPEN;
    if (!data_ || size_ == 0)
        return E_IMI_NO_BUFFER;
    mode_ = mode;
    position_ = 0;
    open_ = true;
    return S_IMI_OK;
}

void CImiMemIo::Close()
{
    // mode_ is kept; everything else returns to the closed state.
    data_ = nullptr;
    size_ = 0;
    position_ = 0;
    open_ = false;
}

namespace {

//! base + count when it does not wrap and stays within limit.
bool EndsWithin(std::uint64_t base, std::uint64_t count, std::uint64_t limit, std::uint64_t& end)
{
    // base + count is never computed when it would wrap. count > limit is tested first so that
    // limit - count cannot underflow. Example: limit 10, base 8, count 3 gives 8 > 7 and false.
    if (count > limit || base > limit - count)
        return false;
    end = base + count;
    return true;
}

} // namespace

bool CImiMemIo::CanAccess(std::uint64_t count, int origin) const
{
    std::uint64_t end = 0;
    switch (origin) {
    case IMI_SEEK_BEGIN:
        return EndsWithin(0, count, size_, end);
    case IMI_SEEK_CURRENT:
        return EndsWithin(position_, count, size_, end);
    case IMI_SEEK_END:
        // From the end only count 0 fits, since size + count must stay <= size.
        return EndsWithin(size_, count, size_, end);
    default:
        // Any other origin answers true whatever count is.
        return true;
    }
}

ImiResult CImiMemIo::Seek(std::uint64_t offset, int origin)
{
    std::uint64_t target = 0;
    // For an unknown origin inside stays true and target stays 0, so the position goes to 0.
    bool inside = true;
    switch (origin) {
    case IMI_SEEK_BEGIN:
        inside = EndsWithin(0, offset, size_, target);
        break;
    case IMI_SEEK_CURRENT:
        inside = EndsWithin(position_, offset, size_, target);
        break;
    case IMI_SEEK_END:
        inside = EndsWithin(size_, offset, size_, target);
        break;
    default:
        break;
    }
    if (!inside)
        return E_IMI_OUT_OF_RANGE;
    // A position equal to the size is allowed; reads from there then fail.
    position_ = target;
    return S_IMI_OK;
}

ImiResult CImiMemIo::SetPosition(std::uint64_t offset)
{
    if (offset > size_)
        return E_IMI_OUT_OF_RANGE;
    position_ = offset;
    return S_IMI_OK;
}

std::uint8_t* CImiMemIo::access(std::uint64_t count, bool advance)
{
    // The null test is needed: with no block and size 0, CanAccess(0) would still pass.
    if (!data_ || !CanAccess(count, IMI_SEEK_CURRENT))
        return nullptr;
    std::uint8_t* at = data_ + position_;
    if (advance)
        position_ += count;
    return at;
}

ImiResult CImiMemIo::ReadByte(std::uint8_t& value, bool advance)
{
    const std::uint8_t* at = access(1, advance);
    if (!at)
        return E_IMI_OUT_OF_RANGE;
    value = *at;
    return S_IMI_OK;
}

ImiResult CImiMemIo::ReadShort(std::uint16_t& value, ImiByteOrder order, bool advance)
{
    const std::uint8_t* at = access(2, advance);
    if (!at)
        return E_IMI_OUT_OF_RANGE;
    value = ReadWord(at, order);
    return S_IMI_OK;
}

ImiResult CImiMemIo::ReadLong(std::uint32_t& value, ImiByteOrder order, bool advance)
{
    const std::uint8_t* at = access(4, advance);
    if (!at)
        return E_IMI_OUT_OF_RANGE;
    value = ReadDword(at, order);
    return S_IMI_OK;
}

ImiResult CImiMemIo::ReadBytes(void* buffer, std::uint64_t count, bool advance)
{
    const std::uint8_t* at = access(count, advance);
    if (!at)
        return E_IMI_OUT_OF_RANGE;
    // With count 0 nothing is copied, so buffer is never touched and may be null.
    if (count > 0)
        std::memcpy(buffer, at, static_cast<std::size_t>(count));
    return S_IMI_OK;
}

ImiResult CImiMemIo::WriteByte(std::uint8_t value, bool advance)
{
    std::uint8_t* at = access(1, advance);
    if (!at)
        return E_IMI_OUT_OF_RANGE;
    *at = value;
    return S_IMI_OK;
}

ImiResult CImiMemIo::WriteShort(std::uint16_t value, ImiByteOrder order, bool advance)
{
    std::uint8_t* at = access(2, advance);
    if (!at)
        return E_IMI_OUT_OF_RANGE;
    WriteWord(at, value, order);
    return S_IMI_OK;
}

ImiResult CImiMemIo::WriteLong(std::uint32_t value, ImiByteOrder order, bool advance)
{
    std::uint8_t* at = access(4, advance);
    if (!at)
        return E_IMI_OUT_OF_RANGE;
    WriteDword(at, value, order);
    return S_IMI_OK;
}

ImiResult CImiMemIo::WriteBytes(const void* buffer, std::uint64_t count, bool advance)
{
    std::uint8_t* at = access(count, advance);
    if (!at)
        return E_IMI_OUT_OF_RANGE;
    if (count > 0)
        std::memmove(at, buffer, static_cast<std::size_t>(count));
    return S_IMI_OK;
}

std::uint8_t* CImiMemIo::GetPointer(std::uint64_t count, bool advance) { return access(count, advance); }

ImiResult CImiMemIo::OpenSubIo(CImiMemIo& target, std::uint64_t offset, std::uint64_t length) const
{
    // IMI_IO_CURRENT and IMI_IO_REST are both UINT64_MAX; each is replaced before any check.
    if (offset == IMI_IO_CURRENT)
        offset = position_;
    // offset == size is refused even for length 0, so an empty sub-io is never made.
    if (offset >= size_)
        return E_IMI_OUT_OF_RANGE;
    if (length == IMI_IO_REST)
        length = size_ - offset;
    std::uint64_t end = 0;
    if (!EndsWithin(offset, length, size_, end))
        return E_IMI_OUT_OF_RANGE;
    // target shares these bytes rather than copying them; neither io owns them.
    target.data_ = data_ + offset;
    target.size_ = length;
    return target.Open(mode_);
}

CImiIoStateSaver::~CImiIoStateSaver()
{
    // If the io's block has meanwhile shrunk below the saved position, SetPosition refuses, and
    // the position stays where it was.
    if (io_)
        io_->SetPosition(position_);
}

CImiIoCloser::~CImiIoCloser()
{
    // Only an io still open is closed, so a Close already made by the owner is not repeated.
    if (io_.IsOpen())
        io_.Close();
}

} // namespace ZAVEzi
