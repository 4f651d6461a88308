#pragma once

// A file written (or read) sequentially: the writer of rewritten images.

#include "metadata/files/imimemio.h"

#include <cstdint>
#include <string>

namespace ZAVEzi {

class CImiStreamFileIo : public CImiBaseIo {
public:
    //! Stores the path as given; closed.
    explicit CImiStreamFileIo(std::string path) : path_(std::move(path)) {}
    //! Closes the file without flushing it (use Commit to finish a write).
    ~CImiStreamFileIo() override;
    CImiStreamFileIo(const CImiStreamFileIo&) = delete;
    CImiStreamFileIo& operator=(const CImiStreamFileIo&) = delete;

    //! With IMI_IO_WRITE: creates the file, or empties an existing one, for
    //! writing; otherwise opens an existing file for reading. Only regular
    //! files are opened, and a write refuses a symbolic link at the path.
    //! Returns 0, or the system error in HRESULT form (EINVAL for a FIFO or
    //! device, EISDIR for a folder, ENOENT for a missing file read, ELOOP for
    //! a link written). An open io is closed first.
    ImiResult Open(int mode) override;
    //! Closes the file without flushing it; a write that is not committed may
    //! be incomplete.
    void Close() override;
    bool IsOpen() const override { return fd_ >= 0; }

    //! Writes all count bytes (going on after partial writes). Returns 0, or
    //! the system error in HRESULT form (a full disk: ENOSPC); E_IMI_WRITE_FAILED
    //! when the io is not open.
    ImiResult WriteBytes(const void* buffer, std::uint64_t count);
    ImiResult WriteByte(std::uint8_t value);
    //! 2 or 4 bytes, swapped first for ImiBigEndian.
    ImiResult WriteShort(std::uint16_t value, ImiByteOrder order);
    ImiResult WriteLong(std::uint32_t value, ImiByteOrder order);

    //! Finishes a write: flushes the data to the disk (fdatasync, unless
    //! flush is false because whoever puts the file in place flushes it) and
    //! closes the file, checking both. Returns 0, or the first failure as a
    //! system error in HRESULT form; the io is closed either way.
    ImiResult Commit(bool flush = true);

    const std::string& GetPath() const { return path_; }

private:
    std::string path_;
    int fd_ = -1;
};

} // namespace ZAVEzi
