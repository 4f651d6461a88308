#pragma once

// A memory io over the bytes of a whole file, mapped privately (copy-on-write)
// so that only the pages that are touched are read and writes never reach the
// file.

#include "metadata/files/imimemio.h"
#include "platform/mapping/imifilemapping.h"

#include <cstdint>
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

    //! Opens the existing regular file at the path (a missing file is not
    //! created) and maps all of it. Returns 0; E_IMI_ALREADY_OPEN when open;
    //! the system error in HRESULT form when the file cannot be opened or
    //! mapped (ENOENT for a missing file, EINVAL for an empty file or one that
    //! is not a regular file such as a FIFO or a device, EISDIR for a folder).
    //! The mapping is private in every mode: writes into the block never reach
    //! the file.
    ImiResult Open(int mode) override;
    //! Unmaps the file and closes it.
    void Close() override;

    //! True when the file was found shorter than mapped while it was open
    //! (another program truncated it): the bytes read since then are zeros,
    //! and whatever was read from them must not be trusted.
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
    void release();

    std::string path_;
    int fd_ = -1;
    CImiFileMapping mapping_;
};

} // namespace ZAVEzi
