#include "metadata/files/imiformlines.h"

#include "platform/fileops/imiatomicwrite.h"
#include "platform/fileops/imifileops.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace ZAVEzi {

CImiFormLines::~CImiFormLines()
{
    close();
}

void CImiFormLines::close()
{
    if (fd_ >= 0)
        CImiFileOps::Current().Close(std::exchange(fd_, -1));
}

ImiResult CImiFormLines::Open(const std::string& path)
{
    close();
    Rewind();
    digests_.clear();
    firstRead_ = true;
    firstReadEnded_ = false;
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a
    // writer. Through the file-operations seam, so that tests can stage a
    // file the process may not read.
    const int fd = CImiFileOps::Current().Open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0);
    if (fd < 0) {
        Refuse(E_IMI_CANNOT_OPEN, "cannot open the file: " + SystemErrorText(errno));
        return failure_;
    }
    fd_ = fd;
    struct stat info { };
    if (::fstat(fd_, &info) != 0)
        Refuse(E_IMI_CANNOT_OPEN, "cannot read the file: " + SystemErrorText(errno));
    else if (!S_ISREG(info.st_mode))
        Refuse(E_IMI_CANNOT_OPEN, "it is no regular file");
    if (ImiFailed(failure_)) {
        close();
        return failure_;
    }
    path_ = path;
    opened_ = StateOf(info);
    return failure_;
}

bool CImiFormLines::FileState::operator==(const FileState& other) const
{
    const auto same
        = [](const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; };
    return device == other.device && inode == other.inode && size == other.size
        && same(modified, other.modified) && same(changed, other.changed);
}

CImiFormLines::FileState CImiFormLines::StateOf(const struct stat& info)
{
    return { info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim };
}

ImiResult CImiFormLines::CheckUnchanged()
{
    if (fd_ < 0 || ImiFailed(failure_))
        return failure_;
    // The file read is the one opened, and its path still names it: a file
    // saved over in place, or another put at its path, is not the file
    // whose records were counted.
    struct stat info { };
    struct stat named { };
    const bool same = ::fstat(fd_, &info) == 0 && ::stat(path_.c_str(), &named) == 0
        && StateOf(info) == opened_ && StateOf(named) == opened_;
    if (!same)
        refuseChanged();
    return failure_;
}

void CImiFormLines::refuseChanged()
{
    Refuse(E_IMI_FILE_IN_USE, "the file " + path_ + " changed since its records were counted");
}

bool CImiFormLines::sameAsFirstReading(std::string_view bytes)
{
    // The times of a file saved over at once may not move, and its size may
    // stay: its bytes tell. A digest per read keeps memory small.
    const std::size_t digest = std::hash<std::string_view> {}(bytes);
    const std::size_t read = reads_++;
    if (firstRead_ || read >= digests_.size()) {
        if (!firstRead_ && firstReadEnded_)
            return false; // more bytes than the first reading had
        digests_.push_back(digest);
        return true;
    }
    return digests_[read] == digest;
}

void CImiFormLines::Rewind()
{
    readOffset_ = 0;
    reads_ = 0;
    firstRead_ = fd_ < 0;
    lines_.clear();
    ended_ = false;
    failure_ = S_IMI_OK;
    problem_.clear();
    Restart();
}

bool CImiFormLines::Next(CImiFormLine& line)
{
    while (lines_.empty() && !ended_ && ImiSucceeded(failure_) && fd_ >= 0)
        ReadOn();
    if (lines_.empty())
        return false;
    line = std::move(lines_.front());
    lines_.pop_front();
    return true;
}

bool CImiFormLines::ReadPart(std::string& buffer, std::size_t size)
{
    // Read a part at a time into a part kept from one read to the next,
    // then appended: a buffer grown to take the read would be filled with
    // zeros first.
    if (ImiFailed(CheckUnchanged()))
        return false;
    part_.resize(partSize_);
    for (std::size_t read = 0; read < size;) {
        ssize_t n = 0;
        do
            n = ::pread(fd_, part_.data(), std::min(size - read, part_.size()), off_t(readOffset_));
        while (n < 0 && errno == EINTR);
        if (n < 0) {
            Refuse(E_IMI_CANNOT_OPEN, "cannot read the file: " + SystemErrorText(errno));
            return false;
        }
        if (n == 0) {
            if (read == 0 && firstRead_)
                firstReadEnded_ = true;
            else if (read == 0 && firstReadEnded_ && reads_ != digests_.size()) {
                refuseChanged(); // fewer bytes than the first reading had
                return false;
            }
            return read > 0;
        }
        if (!sameAsFirstReading(std::string_view(part_.data(), std::size_t(n)))) {
            refuseChanged();
            return false;
        }
        buffer.append(part_.data(), std::size_t(n));
        readOffset_ += std::uint64_t(n);
        read += std::size_t(n);
    }
    return true;
}

void CImiFormLines::Queue(std::string name, std::string value)
{
    lines_.push_back({ std::move(name), std::move(value) });
}

void CImiFormLines::Refuse(ImiResult failure, std::string problem)
{
    // The lines of the refused part are no lines of the file.
    lines_.clear();
    failure_ = failure;
    problem_ = std::move(problem);
}

std::uint64_t CImiFormLines::LineAt(std::uint64_t offset)
{
    std::uint64_t line = 1;
    std::string part(DefaultPartSize, '\0');
    for (std::uint64_t at = 0; at < offset;) {
        const ssize_t n = ::pread(
            fd_, part.data(), std::size_t(std::min<std::uint64_t>(part.size(), offset - at)), off_t(at));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        line += std::uint64_t(std::count(part.data(), part.data() + n, '\n'));
        at += std::uint64_t(n);
    }
    return line;
}

std::string CImiFormLines::RecordTooLarge(std::uint64_t offset)
{
    const std::size_t megabytes = recordLimit_ / (1024 * 1024);
    const std::string limit
        = megabytes > 0 ? std::to_string(megabytes) + " MB" : std::to_string(recordLimit_) + " bytes";
    return "line " + std::to_string(LineAt(offset)) + " begins a record larger than " + limit;
}

std::string MoveLineNumber(const std::string& text, std::uint64_t lines)
{
    for (std::size_t at = text.find("line "); at != std::string::npos; at = text.find("line ", at + 1)) {
        const char* first = text.data() + at + 5;
        const char* last = text.data() + text.size();
        std::uint64_t number = 0;
        const auto [end, error] = std::from_chars(first, last, number);
        if (error != std::errc() || end == first)
            continue;
        return text.substr(0, at + 5) + std::to_string(number + lines) + std::string(end, last);
    }
    return text;
}

} // namespace ZAVEzi
