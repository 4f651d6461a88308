#pragma once

// The lines (tag path, value) of a file of many images' records, read a part
// at a time: a single file of the XML or CSV form may hold a whole photo
// library, so it is never read whole. Memory stays bounded by one record of
// the file (ImiFormRecordLimit), whatever its size.

#include "metadata/files/imiresult.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace ZAVEzi {

//! One name (a tag path) and value read from a form's file.
struct CImiFormLine {
    std::string name;
    std::string value;
};

//! The largest record a file of many records holds: an XML element of the
//! root with what stands before it, a CSV line. The bound an import puts on
//! a whole file of one image's form (ImiImportFileLimit, 64 MB), put on each
//! record.
inline constexpr std::size_t ImiFormRecordLimit = 64u * 1024 * 1024;

//! The lines of a form's file in file order, read from the file as they are
//! asked for. A form reads its file a part at a time (ReadOn) and queues the
//! lines each part gives.
class CImiFormLines {
public:
    virtual ~CImiFormLines();
    CImiFormLines(const CImiFormLines&) = delete;
    CImiFormLines& operator=(const CImiFormLines&) = delete;

    //! Opens the file at path, ready to read its first line. Only regular
    //! files are read (a FIFO or device is refused without blocking). Returns
    //! 0; E_IMI_CANNOT_OPEN when it cannot be opened or is no regular file,
    //! with Problem() saying which.
    ImiResult Open(const std::string& path);
    //! Goes back to the file's first line (a failure is forgotten), to read
    //! the lines read since Open again.
    void Rewind();
    //! The next line. False at the end of the file, or when it cannot be
    //! read further: Failure() then says why.
    bool Next(CImiFormLine& line);
    //! Refuses the file (E_IMI_FILE_IN_USE, Problem() naming it) when it is
    //! no longer the file Open found: another file at its path, or its size
    //! or times changed. Each part read checks the same, and a reading after
    //! Rewind checks each part's bytes against those of the first reading,
    //! so the lines read again are the lines first read. Returns Failure().
    ImiResult CheckUnchanged();
    //! 0; E_IMI_CANNOT_OPEN when the file cannot be read or holds a record
    //! larger than ImiFormRecordLimit; E_IMI_BAD_FORMAT when it is not the
    //! form (the XML form: not well-formed, another root element, a
    //! reference or an element the form never holds). Problem() says why,
    //! naming the line where the file gives one.
    ImiResult Failure() const { return failure_; }
    const std::string& Problem() const { return problem_; }

    //! The bytes read from the file at a time.
    static constexpr std::size_t DefaultPartSize = 1024 * 1024;

protected:
    //! partSize: the bytes read at a time; recordLimit: the largest record
    //! (tests read in small parts and bound records lower).
    CImiFormLines(std::size_t partSize, std::size_t recordLimit)
        : partSize_(partSize)
        , recordLimit_(recordLimit)
    {
    }
    //! Reads on from where the last call stopped: queues the lines of what
    //! it reads (Queue) until some are queued, the file ends (MarkEnd) or it
    //! is refused (Refuse).
    virtual void ReadOn() = 0;
    //! Forgets what was read: the next ReadOn starts at the file's start.
    virtual void Restart() = 0;

    std::size_t PartSize() const { return partSize_; }
    std::size_t RecordLimit() const { return recordLimit_; }
    //! The refusal of a record larger than RecordLimit that begins at the
    //! byte at offset of the file.
    std::string RecordTooLarge(std::uint64_t offset);
    //! Appends at most size bytes that follow those read so far to buffer.
    //! False at the end of the file, or when it cannot be read (refused
    //! then).
    bool ReadPart(std::string& buffer, std::size_t size);
    void Queue(std::string name, std::string value);
    void MarkEnd() { ended_ = true; }
    void Refuse(ImiResult failure, std::string problem);
    //! The line (counted from 1) on which the byte at offset of the file
    //! stands. The file is read again up to it: only refusals name a line,
    //! so reading counts none.
    std::uint64_t LineAt(std::uint64_t offset);

private:
    void close();
    //! The identity and state of the file open (device, inode, size, times).
    struct FileState {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        timespec modified {};
        timespec changed {};
        bool operator==(const FileState& other) const;
    };
    static FileState StateOf(const struct stat& info);
    //! Takes the digest of the bytes of one read (the first reading), or
    //! checks it against the first reading's; false when the file changed.
    bool sameAsFirstReading(std::string_view bytes);
    void refuseChanged();

    std::size_t partSize_;
    std::size_t recordLimit_;
    int fd_ = -1;
    std::string path_;
    FileState opened_; //!< the file as Open found it
    //! A digest of each read of the first reading, in order (the reads of a
    //! reading of the same bytes are the same), and where the reading stands.
    std::vector<std::size_t> digests_;
    std::size_t reads_ = 0;
    bool firstRead_ = true; //!< no Rewind since Open
    bool firstReadEnded_ = false;
    std::uint64_t readOffset_ = 0;
    std::string part_; //!< the bytes of the last read
    std::deque<CImiFormLine> lines_;
    bool ended_ = false;
    ImiResult failure_ = S_IMI_OK;
    std::string problem_;
};

//! The text with the first line number it names ("line 3", "(line 3)")
//! moved on by lines: a problem found in a part of a file, named in the
//! whole file's lines.
std::string MoveLineNumber(const std::string& text, std::uint64_t lines);

} // namespace ZAVEzi
