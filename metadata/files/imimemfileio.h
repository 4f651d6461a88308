#pragma once

// A memory io over the bytes of a whole file. A small file is read whole into
// memory of its own (one read costs less than setting up, faulting in and
// tearing down a mapping); a larger one is mapped privately (copy-on-write,
// advised for random access) so that only the pages the engine touches are
// read. Either way the bytes are writable and writes never reach the file.

#include "metadata/files/imimemio.h"
#include "platform/mapping/imifilemapping.h"

#include <cstdint>
#include <memory>
#include <string>

namespace ZAVEzi {

//! A file time: 100-nanosecond intervals since 1601-01-01 00:00 UTC.
using ImiFileTime = std::int64_t;

//! The file time of a moment given as seconds and nanoseconds since
//! 1970-01-01 00:00 UTC.
ImiFileTime FileTimeFromUnix(std::int64_t seconds, std::int64_t nanoseconds);

class CImiMemFileIo : public CImiMemIo {
public:
    //! Stores the path (see SetPath); closed.
    explicit CImiMemFileIo(const std::string& path = {});
    ~CImiMemFileIo() override;

    //! A bare name (no "/") gets the current folder in front; any other path is
    //! stored as given.
    void SetPath(const std::string& path);

    //! Files up to this size are read whole; larger ones are mapped.
    static constexpr std::uint64_t ReadWholeLimit = 1024 * 1024;

    //! Opens the existing regular file at the path (a missing file is not
    //! created) and reads or maps all of it. Returns 0; E_IMI_ALREADY_OPEN when open;
    //! the system error in HRESULT form when the file cannot be opened or
    //! mapped (ENOENT for a missing file, EINVAL for an empty file or one that
    //! is not a regular file such as a FIFO or a device, EISDIR for a folder).
    //! The block is private in every mode: writes into it never reach the
    //! file. A file found shorter than its size while it is read gives the
    //! bytes that were there.
    ImiResult Open(int mode) override;
    //! Unmaps the file and closes it.
    void Close() override;

    //! True when a mapped file was found shorter than mapped while it was
    //! open (another program truncated it): the bytes read since then are
    //! zeros, and whatever was read from them must not be trusted. A file
    //! read whole is never changed underneath: the block is its own copy.
    bool IsChangedUnderneath() const { return mapping_.IsChangedUnderneath(); }

    //! The path as stored (absolute for a bare name).
    const std::string& GetPath() const { return path_; }
    //! The path up to and including its last "/"; empty when there is none.
    std::string GetFolder() const;
    //! The text after the last "/"; the whole path when there is none.
    std::string GetFileName() const;
    //! The text after the last "." of the file name, without the dot; empty
    //! when the name has no dot.
    std::string GetExtension() const;

    //! Times of the open file; 0 when it is not open. The creation time is the
    //! file's birth time where the file system records one, else its last
    //! write time.
    ImiFileTime GetCreationTime() const;
    ImiFileTime GetLastAccessTime() const;
    ImiFileTime GetLastWriteTime() const;

private:
    enum class TimeKind { Birth, Access, Write };
    ImiFileTime fileTime(TimeKind kind) const;
    int readWhole(std::uint64_t size);
    void release();

    std::string path_;
    int fd_ = -1;
    CImiFileMapping mapping_;
    std::unique_ptr<std::uint8_t[]> bytes_; // a file read whole
    std::uint64_t bytesSize_ = 0;
};

} // namespace ZAVEzi
