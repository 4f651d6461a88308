#include "metadata/files/imiformfile.h"

#include "metadata/files/imimetadata.h"
#include "metadata/registry/exiv2groups.h"
#include "metadata/registry/imiserver.h"
#include "metadata/registry/tagsregnode.h"
#include "platform/fileops/imiatomicwrite.h"
#include "platform/fileops/imifileops.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <utility>
#include <sys/stat.h>
#include <unistd.h>

namespace ZAVEzi {

namespace {

//! Closes the descriptor at the end of the scope unless released.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd)
        : fd_(fd)
    {
    }
    ~FileDescriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileDescriptor(FileDescriptor&& other) noexcept
        : fd_(std::exchange(other.fd_, -1))
    {
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int Get() const { return fd_; }
    //! Closes now; false when the close reports an error (a failed write-back).
    bool Close()
    {
        const int fd = fd_;
        fd_ = -1;
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int fd_;
};

//! Says why an import file cannot be used, when the caller asked.
void TellProblem(std::string* problem, std::string text)
{
    if (problem)
        *problem = std::move(text);
}

//! Opens the file at path to be read by an import: a regular file of at
//! most limit bytes (its size then in size); a closed descriptor otherwise,
//! with problem saying why.
FileDescriptor OpenImportFile(const std::string& path, std::uint64_t limit, std::uint64_t& size, std::string* problem)
{
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
    // Through the file-operations seam, so that tests can stage a file the
    // process may not read (which root always can).
    FileDescriptor file(CImiFileOps::Current().Open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0));
    if (file.Get() < 0) {
        TellProblem(problem, "cannot open the file: " + SystemErrorText(errno));
        return file;
    }
    struct stat info { };
    if (::fstat(file.Get(), &info) != 0) {
        TellProblem(problem, "cannot read the file: " + SystemErrorText(errno));
        return FileDescriptor(-1);
    }
    if (!S_ISREG(info.st_mode)) {
        TellProblem(problem, "it is no regular file");
        return FileDescriptor(-1);
    }
    if (std::uint64_t(info.st_size) > limit) {
        TellProblem(problem, "the file is larger than " + std::to_string(limit / (1024 * 1024)) + " MB");
        return FileDescriptor(-1);
    }
    size = std::uint64_t(info.st_size);
    return file;
}

//! The first size bytes of an open file as a C stream for tinyxml2, which
//! reads a file into its own buffer (where Parse copies the bytes it is
//! given). Each byte read is shown to accept once, in order; when it
//! refuses, the read fails.
class ImportFileStream {
public:
    ImportFileStream(int fd, std::uint64_t size, const ImiImportBytesCheck& accept)
        : fd_(fd)
        , size_(size)
        , accept_(accept)
    {
    }

    //! The stream, closed by its deleter; none when it cannot be made.
    std::unique_ptr<FILE, int (*)(FILE*)> Open()
    {
        const cookie_io_functions_t functions { &ImportFileStream::Read, nullptr, &ImportFileStream::Seek, nullptr };
        return { ::fopencookie(this, "r", functions), &std::fclose };
    }
    bool Refused() const { return refused_; }

private:
    static ssize_t Read(void* cookie, char* buffer, std::size_t length)
    {
        auto& self = *static_cast<ImportFileStream*>(cookie);
        length = std::size_t(std::min<std::uint64_t>(length, self.size_ - self.offset_));
        if (length == 0)
            return 0;
        ssize_t n = 0;
        do
            n = ::pread(self.fd_, buffer, length, off_t(self.offset_));
        while (n < 0 && errno == EINTR);
        if (n <= 0)
            return n; // a file cut short fails tinyxml2's whole read
        const std::uint64_t end = self.offset_ + std::uint64_t(n);
        if (end > self.shown_) {
            const std::size_t skip = self.shown_ > self.offset_ ? std::size_t(self.shown_ - self.offset_) : 0;
            if (!self.accept_(std::string_view(buffer + skip, std::size_t(n) - skip))) {
                self.refused_ = true;
                errno = EFBIG;
                return -1;
            }
            self.shown_ = end;
        }
        self.offset_ = end;
        return n;
    }

    static int Seek(void* cookie, off64_t* position, int whence)
    {
        auto& self = *static_cast<ImportFileStream*>(cookie);
        const off64_t base = whence == SEEK_SET ? 0 : off64_t(whence == SEEK_CUR ? self.offset_ : self.size_);
        const off64_t target = base + *position;
        if (target < 0 || std::uint64_t(target) > self.size_)
            return -1;
        self.offset_ = std::uint64_t(target);
        *position = target;
        return 0;
    }

    int fd_;
    std::uint64_t size_;
    const ImiImportBytesCheck& accept_;
    std::uint64_t offset_ = 0;
    std::uint64_t shown_ = 0; // the bytes before have been shown to accept
    bool refused_ = false;
};

//! Drops the processing instructions ("<?...?>") from XML text fed to it in
//! parts, wherever they stand; comments and CDATA sections pass as they are.
class ProcessingInstructionFilter {
public:
    void Feed(std::string_view in, std::string& out)
    {
        for (const char c : in)
            feed(c, out);
    }
    //! The end of the text: what was held back to be recognised goes out.
    void Finish(std::string& out)
    {
        out += held_;
        held_.clear();
        state_ = State::Text;
    }

private:
    enum class State { Text, Markup, Instruction, Comment, CData };

    void enter(State state)
    {
        state_ = state;
        tail_.clear();
    }
    //! True when c ends the stretch whose end is the three characters end.
    bool ends(char c, std::string_view end)
    {
        const bool done = tail_.size() == 2 && tail_ == end.substr(0, 2) && c == end[2];
        tail_ += c;
        if (tail_.size() > 2)
            tail_.erase(0, 1);
        return done;
    }
    void feed(char c, std::string& out)
    {
        static constexpr std::string_view comment = "<!--", cdata = "<![CDATA[";
        switch (state_) {
        case State::Text:
            if (c == '<') {
                held_ = "<";
                state_ = State::Markup;
            } else {
                out += c;
            }
            return;
        case State::Markup:
            held_ += c;
            if (held_ == "<?") {
                held_.clear();
                enter(State::Instruction);
            } else if (held_ == comment || held_ == cdata) {
                out += held_;
                enter(held_ == comment ? State::Comment : State::CData);
                held_.clear();
            } else if (!comment.starts_with(held_) && !cdata.starts_with(held_)) {
                // Any other markup passes; c is looked at again on its own.
                held_.pop_back();
                out += held_;
                held_.clear();
                state_ = State::Text;
                feed(c, out);
            }
            return;
        case State::Instruction: {
            const bool done = !tail_.empty() && tail_.back() == '?' && c == '>';
            tail_.assign(1, c);
            if (done)
                state_ = State::Text;
            return;
        }
        case State::Comment:
            out += c;
            if (ends(c, "-->"))
                state_ = State::Text;
            return;
        case State::CData:
            out += c;
            if (ends(c, "]]>"))
                state_ = State::Text;
            return;
        }
    }

    State state_ = State::Text;
    std::string held_; // the start of a markup still being recognised
    std::string tail_; // the last two characters inside a stretch
};

//! The first size bytes of an open file as a C stream for tinyxml2 without
//! their processing instructions (ProcessingInstructionFilter). tinyxml2
//! reads as many bytes as a seek to the end tells: the text is filtered
//! once to count them, then again as it is read.
class FilteredImportStream {
public:
    FilteredImportStream(int fd, std::uint64_t size)
        : fd_(fd)
        , size_(size)
    {
    }

    //! The stream, closed by its deleter; none when it cannot be made or the
    //! file cannot be read.
    std::unique_ptr<FILE, int (*)(FILE*)> Open()
    {
        rewind();
        while (!finished_) {
            if (!fill(ChunkSize))
                return { nullptr, &std::fclose };
            filteredSize_ += ready_.size() - readyStart_;
            readyStart_ = ready_.size();
        }
        rewind();
        const cookie_io_functions_t functions { &FilteredImportStream::Read, nullptr, &FilteredImportStream::Seek,
            nullptr };
        return { ::fopencookie(this, "r", functions), &std::fclose };
    }

private:
    static constexpr std::size_t ChunkSize = 64 * 1024;

    void rewind()
    {
        rawOffset_ = 0;
        position_ = 0;
        filter_ = {};
        ready_.clear();
        readyStart_ = 0;
        finished_ = false;
        atEnd_ = false;
    }

    //! Reads and filters until wanted bytes are ready or the file ends.
    bool fill(std::size_t wanted)
    {
        if (readyStart_ > ChunkSize && readyStart_ * 2 > ready_.size()) {
            ready_.erase(0, readyStart_);
            readyStart_ = 0;
        }
        std::string chunk(ChunkSize, '\0');
        while (ready_.size() - readyStart_ < wanted && !finished_) {
            const std::size_t length = std::size_t(std::min<std::uint64_t>(ChunkSize, size_ - rawOffset_));
            if (length == 0) {
                filter_.Finish(ready_);
                finished_ = true;
                break;
            }
            ssize_t n = 0;
            do
                n = ::pread(fd_, chunk.data(), length, off_t(rawOffset_));
            while (n < 0 && errno == EINTR);
            if (n <= 0)
                return false;
            rawOffset_ += std::uint64_t(n);
            filter_.Feed(std::string_view(chunk.data(), std::size_t(n)), ready_);
        }
        return true;
    }

    static ssize_t Read(void* cookie, char* buffer, std::size_t length)
    {
        auto& self = *static_cast<FilteredImportStream*>(cookie);
        if (self.atEnd_)
            return 0;
        if (!self.fill(length))
            return -1;
        const std::size_t n = std::min(length, self.ready_.size() - self.readyStart_);
        std::copy_n(self.ready_.data() + self.readyStart_, n, buffer);
        self.readyStart_ += n;
        self.position_ += n;
        return ssize_t(n);
    }

    //! Only the seeks tinyxml2 makes: to the start, to the end (for the
    //! size) and to where the stream stands.
    static int Seek(void* cookie, off64_t* position, int whence)
    {
        auto& self = *static_cast<FilteredImportStream*>(cookie);
        if (*position != 0)
            return -1;
        if (whence == SEEK_SET) {
            self.rewind();
        } else if (whence == SEEK_END) {
            self.atEnd_ = true;
            self.position_ = self.filteredSize_;
        }
        *position = off64_t(self.position_);
        return 0;
    }

    int fd_;
    std::uint64_t size_;
    std::uint64_t filteredSize_ = 0;
    std::uint64_t rawOffset_ = 0;
    std::uint64_t position_ = 0; // in the filtered text
    ProcessingInstructionFilter filter_;
    std::string ready_; // filtered bytes from readyStart_ on, not yet read
    std::size_t readyStart_ = 0;
    bool finished_ = false;
    bool atEnd_ = false;
};

} // namespace

ImiResult ParseImportDocument(const std::string& path, tinyxml2::XMLDocument& document,
    const ImiImportBytesCheck& accept, std::uint64_t limit, std::string* problem)
{
    std::uint64_t size = 0;
    const FileDescriptor file = OpenImportFile(path, limit, size, problem);
    if (file.Get() < 0)
        return E_IMI_CANNOT_OPEN;
    ImportFileStream stream(file.Get(), size, accept);
    const auto opened = stream.Open();
    if (!opened) {
        TellProblem(problem, "cannot read the file: " + SystemErrorText(errno));
        return E_IMI_CANNOT_OPEN;
    }
    tinyxml2::XMLError parsed = document.LoadFile(opened.get());
    if (stream.Refused())
        return E_IMI_TOO_LARGE;
    if (parsed == tinyxml2::XML_ERROR_PARSING_DECLARATION) {
        // tinyxml2 takes every processing instruction for a declaration and
        // refuses one that is not the document's first node: the file is
        // read again without them (its bytes have all been accepted).
        FilteredImportStream filtered(file.Get(), size);
        if (const auto reopened = filtered.Open())
            parsed = document.LoadFile(reopened.get());
    }
    if (parsed == tinyxml2::XML_SUCCESS)
        return S_IMI_OK;
    if (parsed == tinyxml2::XML_ERROR_FILE_READ_ERROR)
        TellProblem(problem, "cannot read the file");
    else if (parsed == tinyxml2::XML_ERROR_EMPTY_DOCUMENT)
        TellProblem(problem, "the file holds no XML element");
    else
        TellProblem(problem, "the file is no well-formed XML (line " + std::to_string(document.ErrorLineNum()) + ")");
    return E_IMI_CANNOT_OPEN;
}

ImiResult ReadImportFile(const std::string& path, std::string& bytes, std::uint64_t limit, std::string* problem)
{
    std::uint64_t size = 0;
    const FileDescriptor file = OpenImportFile(path, limit, size, problem);
    if (file.Get() < 0)
        return E_IMI_CANNOT_OPEN;

    std::string content;
    content.reserve(std::size_t(size));
    std::string buffer(64 * 1024, '\0');
    for (;;) {
        const ssize_t n = ::read(file.Get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            TellProblem(problem, "cannot read the file: " + SystemErrorText(errno));
            return E_IMI_CANNOT_OPEN;
        }
        if (n == 0)
            break;
        // The file may grow while it is read.
        if (content.size() + std::size_t(n) > limit) {
            TellProblem(problem, "the file is larger than " + std::to_string(limit / (1024 * 1024)) + " MB");
            return E_IMI_CANNOT_OPEN;
        }
        content.append(buffer.data(), std::size_t(n));
    }
    bytes = std::move(content);
    return S_IMI_OK;
}

ImiResult WriteFileReplacing(const std::string& path, std::string_view bytes, std::string* reason)
{
    CImiWritePolicy policy;
    // No flush: an export can be made again from its image. Other programs
    // always find the old or the new file whole; after a power loss a new
    // export may be found empty, as a first one may, and is made again.
    policy.flush = false;
    policy.keepModeAndGroup = true;
    const CImiWriteResult written = WriteFileAtomically(path, bytes, policy);
    if (reason)
        *reason = DescribeWriteFailure(written);
    if (written)
        return S_IMI_OK;
    return written.stage == ImiWriteStage::Create ? E_IMI_CANNOT_OPEN : E_IMI_WRITE_FAILED;
}

CTagsRegNodeTag* FindFormTagNode(TagId id)
{
    if (!IsTagId(id))
        return nullptr;
    auto* node = ImiCast<CTagsRegNodeTag>(CImiServer::FindNode(id));
    return node && (node->GetFlags() & System) == 0 ? node : nullptr;
}

bool FormValueText(const CTagsRegNodeTag& node, const CImiVarRef& value, std::string& text)
{
    if (!value)
        return false;
    if (value->GetType() == node.GetType() && node.GetEditText(value, text))
        return true;
    return value->ToText(text, 0);
}

namespace {

// The tags that give positions or sizes in the file, or that carry another
// family's container, by the engine's group name and the registry's tag name:
// picture strips and tiles, embedded JPEGs and previews, the pointers to
// sub-directories (a TIFF's and a maker note's own), and a TIFF's IPTC/NAA,
// XMLPacket, ImageResources and DNGPrivateData. Only tags the registry knows
// are listed: an import never names another.
// group            tag     name
constexpr CImiStructureTag FileStructureTagRows[] = {
    { "Image",        0x0111, "StripOffsets" },
    { "Image",        0x0117, "StripByteCounts" },
    { "Image",        0x0144, "TileOffsets" },
    { "Image",        0x0145, "TileByteCounts" },
    { "Image",        0x014A, "SubIFD" },
    { "Image",        0x0201, "JPEGInterchangeFormat" },
    { "Image",        0x0202, "JPEGInterchangeFormatLength" },
    { "Image",        0x02BC, "XMLPacket" },
    { "Image",        0x83BB, "IPTC_NAA" },
    { "Image",        0x8649, "PhotoshopSettings" },
    { "Image",        0x8769, "ExifIFD" },
    { "Image",        0x8825, "GPSTag" },
    { "Image",        0xC634, "DNGPrivateData" },
    { "Photo",        0xA005, "InteroperabilityTag" },
    { "PanasonicRaw", 0x0111, "StripOffsets" },
    { "PanasonicRaw", 0x0117, "StripByteCounts" },
    { "PanasonicRaw", 0x0118, "RawDataOffset" },
    { "PanasonicRaw", 0x8769, "ExifTag" },
    { "PanasonicRaw", 0x8825, "GPSTag" },
    { "Olympus",      0x0100, "ThumbnailImage" },
    { "Olympus",      0x1036, "ThumbnailOffset" },
    { "Olympus",      0x1037, "ThumbnailLength" },
    { "Olympus",      0x2010, "Equipment" },
    { "Olympus",      0x2020, "CameraSettings" },
    { "Olympus",      0x2030, "RawDevelopment" },
    { "Olympus",      0x2031, "RawDevelopment2" },
    { "Olympus",      0x2040, "ImageProcessing" },
    { "Olympus",      0x2050, "FocusInfo" },
    { "Olympus",      0x3000, "RawInfo" },
    { "OlympusCs",    0x0101, "PreviewImageStart" },
    { "OlympusCs",    0x0102, "PreviewImageLength" },
    { "Nikon3",       0x0011, "Preview" },
    { "Minolta",      0x0088, "ThumbnailOffset" },
    { "Minolta",      0x0089, "ThumbnailLength" },
    { "Pentax",       0x0003, "PreviewLength" },
    { "Pentax",       0x0004, "PreviewOffset" },
};

//! True for every tag of a directory that describes only an embedded
//! picture (the EXIF thumbnail's, the preview's of a Nikon maker note).
bool IsPictureOnlyDirectory(int subgroup)
{
    return subgroup == SubgroupFromExiv2Group("Thumbnail") || subgroup == SubgroupFromExiv2Group("NikonPreview");
}

} // namespace

std::span<const CImiStructureTag> FileStructureTags()
{
    return FileStructureTagRows;
}

bool IsFileStructureTag(TagId id)
{
    if (TagGroupOfTag(id) != TagGroupExif)
        return false;
    const int subgroup = TagSubgroupOfTag(id);
    if (IsPictureOnlyDirectory(subgroup))
        return true;
    const auto number = std::uint16_t(TagNumberOfTag(id));
    return std::any_of(std::begin(FileStructureTagRows), std::end(FileStructureTagRows),
        [&](const CImiStructureTag& row) { return row.tag == number && SubgroupFromExiv2Group(row.group) == subgroup; });
}

void AddImportedValue(CImiMetadata& imported, TagId id, const CImiVarRef& value)
{
    if (IsFileStructureTag(id))
        return;
    if (IsRepeatableTag(id)) {
        imported.AddItem(id, value);
        return;
    }
    if (ImiItemPosition pos = imported.FindItem(id))
        imported.GetItemAt(pos).AssignValue(value.Get());
    else
        imported.AddItem(id, value);
}

} // namespace ZAVEzi
