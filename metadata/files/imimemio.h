#pragma once

// The stream family: an abstract io, a memory block walked with a position and
// byte-order aware reads and writes, and two scope helpers. Sizes and
// positions are 64-bit, and every "position + count" or "offset + length" is
// checked so that it cannot wrap around.

#include "metadata/files/imiresult.h"
#include "metadata/values/imiconvert.h"

#include <cstddef>
#include <cstdint>

namespace ZAVEzi {

//! Open modes; only the IMI_IO_WRITE bit is ever tested.
inline constexpr int IMI_IO_READ = 1;
inline constexpr int IMI_IO_WRITE = 2;

//! Origins of CImiMemIo::Seek and CImiMemIo::CanAccess.
inline constexpr int IMI_SEEK_BEGIN = 0;
inline constexpr int IMI_SEEK_CURRENT = 1;
inline constexpr int IMI_SEEK_END = 2;

//! For CImiMemIo::OpenSubIo: the current position as offset, the rest of the
//! block as length.
inline constexpr std::uint64_t IMI_IO_CURRENT = UINT64_MAX;
inline constexpr std::uint64_t IMI_IO_REST = UINT64_MAX;

//! An io that can be opened and closed.
class CImiBaseIo {
public:
    virtual ~CImiBaseIo() = default;
    virtual ImiResult Open(int mode) = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;

protected:
    CImiBaseIo() = default;
    CImiBaseIo(const CImiBaseIo&) = default;
    CImiBaseIo& operator=(const CImiBaseIo&) = default;
};

//! A block of memory that the io does not own, walked with a position.
//! Reads and writes check their bytes against the block and otherwise change
//! nothing; they work whatever the open state and mode.
class CImiMemIo : public CImiBaseIo {
public:
    CImiMemIo() = default;
    CImiMemIo(std::uint8_t* data, std::uint64_t size) : data_(data), size_(size) {}
    ~CImiMemIo() override;
    CImiMemIo(const CImiMemIo&) = delete;
    CImiMemIo& operator=(const CImiMemIo&) = delete;

    //! E_IMI_ALREADY_OPEN when open; E_IMI_NO_BUFFER without data or with size
    //! 0; else position 0, open, 0.
    ImiResult Open(int mode) override;
    //! Forgets data, size and position (the mode is kept).
    void Close() override;
    bool IsOpen() const override { return open_; }

    std::uint8_t* GetData() const { return data_; }
    std::uint64_t GetSize() const { return size_; }
    std::uint64_t GetPosition() const { return position_; }
    int GetMode() const { return mode_; }

    //! True when count bytes from the origin (IMI_SEEK_*) end inside the block;
    //! an unknown origin counts from offset 0 with no bytes.
    bool CanAccess(std::uint64_t count, int origin) const;
    //! Moves to offset from the origin (an unknown origin moves to 0).
    //! E_IMI_OUT_OF_RANGE, position unchanged, when the target is past the end.
    ImiResult Seek(std::uint64_t offset, int origin);
    //! E_IMI_OUT_OF_RANGE when offset > size.
    ImiResult SetPosition(std::uint64_t offset);

    // Each returns E_IMI_OUT_OF_RANGE, changing nothing, when its bytes are not
    // all inside the block; the position moves past them only with advance.
    ImiResult ReadByte(std::uint8_t& value, bool advance = true);
    ImiResult ReadShort(std::uint16_t& value, ImiByteOrder order, bool advance = true);
    ImiResult ReadLong(std::uint32_t& value, ImiByteOrder order, bool advance = true);
    ImiResult ReadBytes(void* buffer, std::uint64_t count, bool advance = true);
    ImiResult WriteByte(std::uint8_t value, bool advance = true);
    ImiResult WriteShort(std::uint16_t value, ImiByteOrder order, bool advance = true);
    ImiResult WriteLong(std::uint32_t value, ImiByteOrder order, bool advance = true);
    ImiResult WriteBytes(const void* buffer, std::uint64_t count, bool advance = true);
    //! The address of the next count bytes, none when they are not all inside.
    std::uint8_t* GetPointer(std::uint64_t count, bool advance = true);

    //! Points target at length bytes from offset of this block (IMI_IO_CURRENT,
    //! IMI_IO_REST) and opens it with this io's mode. E_IMI_OUT_OF_RANGE,
    //! target untouched, when offset >= size or the bytes run past the end.
    ImiResult OpenSubIo(CImiMemIo& target, std::uint64_t offset, std::uint64_t length) const;

protected:
    //! Sets the block of a closed io (used by the file io).
    void SetBlock(std::uint8_t* data, std::uint64_t size)
    {
        data_ = data;
        size_ = size;
    }

private:
    std::uint8_t* access(std::uint64_t count, bool advance);

    std::uint8_t* data_ = nullptr;
    std::uint64_t size_ = 0;
    std::uint64_t position_ = 0;
    int mode_ = 0;
    bool open_ = false;
};

//! Puts the position of a memory io back when it goes out of scope.
class CImiIoStateSaver {
public:
    explicit CImiIoStateSaver(CImiMemIo* io) : io_(io), position_(io ? io->GetPosition() : 0) {}
    virtual ~CImiIoStateSaver();
    CImiIoStateSaver(const CImiIoStateSaver&) = delete;
    CImiIoStateSaver& operator=(const CImiIoStateSaver&) = delete;

private:
    CImiMemIo* io_;
    std::uint64_t position_;
};

//! Closes an io when it goes out of scope, if it is open then.
class CImiIoCloser {
public:
    explicit CImiIoCloser(CImiBaseIo& io) : io_(io) {}
    virtual ~CImiIoCloser();
    CImiIoCloser(const CImiIoCloser&) = delete;
    CImiIoCloser& operator=(const CImiIoCloser&) = delete;

private:
    CImiBaseIo& io_;
};

} // namespace ZAVEzi
