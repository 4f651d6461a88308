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

//! Readies XML text fed to it in parts for tinyxml2, which drops a text of
//! white space only and refuses a processing instruction that is not the
//! document's first node:
//! - processing instructions ("<?...?>") are left out wherever they stand;
//! - a text of blanks only that is an element's whole content goes into a
//!   CDATA section, which tinyxml2 keeps (exports before CDATA sections were
//!   used wrote a value of blanks that way).
//! Comments, CDATA sections and the other markup pass as they are.
class ImportTextFilter {
public:
    void Feed(std::string_view in, std::string& out)
    {
        while (!in.empty())
            in = feed(in, out);
    }
    //! The end of the text: what was held back to be recognised goes out.
    void Finish(std::string& out)
    {
        passBlanks(out);
        out += held_;
        held_.clear();
        state_ = State::Text;
    }

private:
    enum class State { Text, Markup, Tag, Instruction, Comment, CData };
    static constexpr std::string_view Blanks = " \t\r\n";

    //! Takes what it can of in; returns the rest.
    std::string_view feed(std::string_view in, std::string& out)
    {
        switch (state_) {
        case State::Text:
            return text(in, out);
        case State::Markup:
            markup(in.front(), out);
            return in.substr(1);
        case State::Tag:
            return tag(in, out);
        case State::Instruction:
            return instruction(in);
        case State::Comment:
            return commentOrCData(in, "-->", out);
        case State::CData:
            return commentOrCData(in, "]]>", out);
        }
        return {};
    }

    std::string_view text(std::string_view in, std::string& out)
    {
        const std::size_t open = in.find('<');
        const std::string_view run = in.substr(0, open);
        if (contentStart_ && run.find_first_not_of(Blanks) == std::string_view::npos) {
            blanks_ += run;
        } else {
            passBlanks(out);
            out += run;
        }
        if (open == std::string_view::npos)
            return {};
        held_ = "<";
        state_ = State::Markup;
        return in.substr(open + 1);
    }

    void markup(char c, std::string& out)
    {
        static constexpr std::string_view comment = "<!--", cdata = "<![CDATA[";
        held_ += c;
        if (held_ == "<?") {
            passBlanks(out);
            held_.clear();
            last_ = 0;
            state_ = State::Instruction;
        } else if (held_ == "</") {
            // The end of an element whose text so far is blanks only.
            if (contentStart_ && !blanks_.empty())
                out.append("<![CDATA[").append(blanks_).append("]]>");
            else
                passBlanks(out);
            blanks_.clear();
            contentStart_ = false;
            enterTag(false, out);
        } else if (held_ == comment || held_ == cdata) {
            passBlanks(out);
            out += held_;
            held_.clear();
            tail_.clear();
            state_ = c == '-' ? State::Comment : State::CData;
        } else if (held_.size() == 2 && c != '!') {
            passBlanks(out);
            enterTag(true, out);
        } else if (!comment.starts_with(held_) && !cdata.starts_with(held_)) {
            // Other markup (a document type) passes as text.
            passBlanks(out);
            out += held_;
            held_.clear();
            state_ = State::Text;
        }
    }

    void enterTag(bool start, std::string& out)
    {
        out += held_;
        held_.clear();
        startTag_ = start;
        quote_ = 0;
        last_ = 0;
        state_ = State::Tag;
    }

    //! Inside a start or end tag, up to its ">" (not one in a quoted
    //! attribute value).
    std::string_view tag(std::string_view in, std::string& out)
    {
        const std::size_t at = quote_ ? in.find(quote_) : in.find_first_of("\"'>");
        if (at == std::string_view::npos) {
            out += in;
            last_ = in.back();
            return {};
        }
        const char c = in[at];
        out += in.substr(0, at + 1);
        if (quote_) {
            quote_ = 0;
        } else if (c != '>') {
            quote_ = c;
        } else {
            const char before = at > 0 ? in[at - 1] : last_;
            contentStart_ = startTag_ && before != '/';
            state_ = State::Text;
        }
        last_ = c;
        return in.substr(at + 1);
    }

    //! Blanks held back that are not a whole content go out as they are.
    void passBlanks(std::string& out)
    {
        out += blanks_;
        blanks_.clear();
        contentStart_ = false;
    }

    //! Inside a processing instruction, up to its "?>".
    std::string_view instruction(std::string_view in)
    {
        const std::size_t at = in.find('>');
        if (at == std::string_view::npos) {
            last_ = in.back();
            return {};
        }
        if ((at > 0 ? in[at - 1] : last_) == '?')
            state_ = State::Text;
        last_ = '>';
        return in.substr(at + 1);
    }

    //! Inside a comment or a CDATA section, up to end ("-->" or "]]>").
    std::string_view commentOrCData(std::string_view in, std::string_view end, std::string& out)
    {
        const std::size_t at = in.find('>');
        const std::string_view run = in.substr(0, at == std::string_view::npos ? at : at + 1);
        out += run;
        tail_ += run.substr(run.size() - std::min<std::size_t>(run.size(), end.size()));
        if (tail_.size() > end.size())
            tail_.erase(0, tail_.size() - end.size());
        if (tail_ == end)
            state_ = State::Text;
        return in.substr(run.size());
    }

    State state_ = State::Text;
    std::string held_; // the start of a markup still being recognised
    std::string tail_; // the last three characters inside a comment or CDATA
    std::string blanks_; // blanks right after a start tag, held back
    bool contentStart_ = false; // nothing but blanks since a start tag's end
    bool startTag_ = false; // the tag being read is a start tag
    char quote_ = 0; // the quote of the attribute value being read
    char last_ = 0; // the last character of a tag or instruction so far
};

//! The first size bytes of an open file as a C stream for tinyxml2, readied
//! by ImportTextFilter, with no copy of the file beside tinyxml2's own
//! buffer. tinyxml2 reads as many bytes as a seek to the end tells: the text
//! is filtered once to count them, then again as it is read. Each byte of
//! the file is shown to accept once, in order, in the first pass, before
//! tinyxml2 sees any; when it refuses, there is no stream.
class FilteredImportStream {
public:
    FilteredImportStream(int fd, std::uint64_t size, const ImiImportBytesCheck& accept)
        : fd_(fd)
        , size_(size)
        , accept_(accept)
    {
    }

    //! The stream, closed by its deleter; none when it cannot be made or the
    //! file cannot be read.
    std::unique_ptr<FILE, int (*)(FILE*)> Open()
    {
        rewind();
        while (!finished_) {
            if (!fill(ChunkSize) || refused_)
                return { nullptr, &std::fclose };
            filteredSize_ += ready_.size() - readyStart_;
            readyStart_ = ready_.size();
        }
        rewind();
        const cookie_io_functions_t functions { &FilteredImportStream::Read, nullptr, &FilteredImportStream::Seek,
            nullptr };
        return { ::fopencookie(this, "r", functions), &std::fclose };
    }
    bool Refused() const { return refused_; }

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
            const std::string_view part(chunk.data(), std::size_t(n));
            if (rawOffset_ >= shown_) {
                if (!accept_(part)) {
                    refused_ = true;
                    errno = EFBIG;
                    return false;
                }
                shown_ = rawOffset_ + std::uint64_t(n);
            }
            rawOffset_ += std::uint64_t(n);
            filter_.Feed(part, ready_);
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
    const ImiImportBytesCheck& accept_;
    std::uint64_t shown_ = 0; // the bytes before have been shown to accept
    bool refused_ = false;
    ImportTextFilter filter_;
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
    FilteredImportStream stream(file.Get(), size, accept);
    const auto opened = stream.Open();
    if (stream.Refused())
        return E_IMI_TOO_LARGE;
    if (!opened) {
        TellProblem(problem, "cannot read the file: " + SystemErrorText(errno));
        return E_IMI_CANNOT_OPEN;
    }
    const tinyxml2::XMLError parsed = document.LoadFile(opened.get());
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

std::string ReadyImportXml(std::string_view text)
{
    std::string readied;
    readied.reserve(text.size());
    ImportTextFilter filter;
    filter.Feed(text, readied);
    filter.Finish(readied);
    return readied;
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

// The engine's TIFF image tags of IFD0 that the registry knows, less the
// structure tags above: its TIFF writer copies them from the file's own
// picture and takes none from the EXIF data.
// group            tag     name
constexpr CImiStructureTag KeptPictureTagRows[] = {
    { "Image",        0x00FE, "NewSubfileType" },
    { "Image",        0x0100, "ImageWidth" },
    { "Image",        0x0101, "ImageLength" },
    { "Image",        0x0102, "BitsPerSample" },
    { "Image",        0x0103, "Compression" },
    { "Image",        0x0106, "PhotometricInterpretation" },
    { "Image",        0x010A, "FillOrder" },
    { "Image",        0x0115, "SamplesPerPixel" },
    { "Image",        0x0116, "RowsPerStrip" },
    { "Image",        0x011A, "XResolution" },
    { "Image",        0x011B, "YResolution" },
    { "Image",        0x011C, "PlanarConfiguration" },
    { "Image",        0x0128, "ResolutionUnit" },
    { "Image",        0x012D, "TransferFunction" },
    { "Image",        0x013E, "WhitePoint" },
    { "Image",        0x013F, "PrimaryChromaticities" },
    { "Image",        0x0142, "TileWidth" },
    { "Image",        0x0143, "TileLength" },
    { "Image",        0x0156, "TransferRange" },
    { "Image",        0x0200, "JPEGProc" },
    { "Image",        0x0211, "YCbCrCoefficients" },
    { "Image",        0x0212, "YCbCrSubSampling" },
    { "Image",        0x0213, "YCbCrPositioning" },
    { "Image",        0x0214, "ReferenceBlackWhite" },
    { "Image",        0x828D, "CFARepeatPatternDim" },
    { "Image",        0x828E, "CFAPattern" },
    { "Image",        0x8773, "InterColorProfile" },
};

// The IFD0 tags that the engine leaves out of an EXIF block as "not
// recorded" for a compressed picture, less the structure tags above.
// group            tag     name
constexpr CImiStructureTag LeftOutPictureTagRows[] = {
    { "Image",        0x0106, "PhotometricInterpretation" },
    { "Image",        0x0116, "RowsPerStrip" },
};

//! True when one of the rows names the EXIF tag.
bool NamesTag(std::span<const CImiStructureTag> rows, TagId id)
{
    if (TagGroupOfTag(id) != TagGroupExif)
        return false;
    const int subgroup = TagSubgroupOfTag(id);
    const auto number = std::uint16_t(TagNumberOfTag(id));
    return std::any_of(rows.begin(), rows.end(), [&](const CImiStructureTag& row) {
        return row.tag == number && SubgroupFromExiv2Group(row.group) == subgroup;
    });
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
    return IsPictureOnlyDirectory(TagSubgroupOfTag(id)) || NamesTag(FileStructureTagRows, id);
}

std::span<const CImiStructureTag> PictureTagsOf(ImiPictureTagsRule rule)
{
    switch (rule) {
    case ImiPictureTagsRule::KeptFromPicture:
        return KeptPictureTagRows;
    case ImiPictureTagsRule::LeftOut:
        return LeftOutPictureTagRows;
    case ImiPictureTagsRule::Written:
        break;
    }
    return {};
}

bool IsOwnPictureTag(TagId id, ImiPictureTagsRule rule)
{
    if (TagGroupOfTag(id) != TagGroupExif)
        return false;
    // Only a Panasonic raw file has this directory, and the engine writes
    // no such file (nor the directory into any other).
    return TagSubgroupOfTag(id) == SubgroupFromExiv2Group("PanasonicRaw")
        || NamesTag(PictureTagsOf(rule), id);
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
