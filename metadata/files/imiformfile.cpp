#include "metadata/files/imiformfile.h"

#include "metadata/files/imiimage.h"
#include "metadata/files/imimetadata.h"
#include "metadata/registry/exiv2groups.h"
#include "metadata/registry/imiserver.h"
#include "metadata/registry/tagsregnode.h"
#include "platform/fileops/imiatomicwrite.h"
#include "platform/fileops/imifileops.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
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

//! The start of every reason why a file is not the XML form.
const std::string NotTheXmlForm = "the file is not the XML form: ";
constexpr const char* NoXmlElement = "the file holds no XML element";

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

//! True for a character that XML allows in a document.
bool IsXmlCharacter(std::uint32_t code)
{
    return code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF)
        || (code >= 0xE000 && code <= 0xFFFD) || (code >= 0x10000 && code <= 0x10FFFF);
}

//! True for an entity name (the ASCII ones; any byte beyond ASCII passes).
bool IsEntityName(std::string_view name)
{
    const auto nameByte = [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == ':' || c == '.' || c == '-'
            || static_cast<unsigned char>(c) >= 0x80;
    };
    return !name.empty() && !std::isdigit(static_cast<unsigned char>(name.front())) && name.front() != '.'
        && name.front() != '-' && std::all_of(name.begin(), name.end(), nameByte);
}

//! Why an "&" in a text is refused that no ";" ends as a reference.
constexpr const char* UnendedReference = "holds an & that begins no reference (the form writes & as &amp;)";

//! Why a reference ("&...;") in a text is none that the forms read; empty
//! for XML's five entities and a reference to a character XML allows.
std::string ReferenceProblem(std::string_view reference)
{
    static constexpr std::string_view XmlEntities[] = { "&amp;", "&lt;", "&gt;", "&quot;", "&apos;" };
    if (std::find(std::begin(XmlEntities), std::end(XmlEntities), reference) != std::end(XmlEntities))
        return {};
    const std::string_view name = reference.substr(1, reference.size() - 2);
    if (name.starts_with('#')) {
        const bool hex = name.starts_with("#x");
        const std::string_view digits = name.substr(hex ? 2 : 1);
        std::uint32_t code = 0;
        const auto [end, error]
            = std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
        if (!digits.empty() && error == std::errc() && end == digits.data() + digits.size()
            && IsXmlCharacter(code))
            return {};
        return "refers to " + std::string(reference) + ", no character XML allows";
    }
    if (IsEntityName(name))
        return "refers to the entity " + std::string(reference)
            + ", which is none of XML's own (&amp; &lt; &gt; &quot; &apos;)";
    return UnendedReference;
}

//! Readies XML text fed to it in parts for tinyxml2, and refuses what the
//! forms never hold where tinyxml2 would take it without a word:
//! - processing instructions ("<?...?>") are left out wherever they stand
//!   (tinyxml2 refuses one that is not the document's first node);
//! - a text of blanks inside an element goes into a CDATA section, which
//!   tinyxml2 keeps, unless a child element's tag stands beside it (blanks
//!   between elements): tinyxml2 drops a text of white space only, and
//!   exports before CDATA sections were used wrote a value of blanks as
//!   plain text, which a comment may stand beside in a file edited by hand;
//! - a reference in a text is one of XML's five entities or names a
//!   character XML allows: tinyxml2 takes any other as its text, and cuts
//!   the text at a reference to character 0;
//! - an element carries at most ImiXmlMaxElementAttributes attributes, a
//!   document ImiXmlMaxAttributes: tinyxml2 compares each attribute of an
//!   element with every one before it (the forms write none).
//! Comments, CDATA sections and the other markup pass as they are.
class ImportTextFilter {
public:
    void Feed(std::string_view in, std::string& out)
    {
        while (!in.empty() && problem_.empty()) {
            const std::string_view rest = feed(in, out);
            line_ += std::size_t(std::count(in.begin(), in.end() - rest.size(), '\n'));
            in = rest;
        }
    }
    //! The end of the text: what was held back to be recognised goes out.
    void Finish(std::string& out)
    {
        if (!reference_.empty() && problem_.empty())
            refuse({}, 0, UnendedReference);
        passBlanks(out);
        out += held_;
        held_.clear();
        state_ = State::Text;
    }
    //! Why the text is refused ("line 3 refers to ..."); empty while it is not.
    const std::string& Problem() const { return problem_; }

private:
    enum class State { Text, Markup, Tag, Instruction, Comment, CData };
    static constexpr std::string_view Blanks = " \t\r\n";
    //! The longest reference read ("&#x10FFFF;" with leading zeros).
    static constexpr std::size_t LongestReference = 32;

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

    //! Refuses the text for what: at offset at of in, the part being fed.
    void refuse(std::string_view in, std::size_t at, const std::string& what)
    {
        const std::size_t line = line_ + std::size_t(std::count(in.begin(), in.begin() + at, '\n'));
        problem_ = "line " + std::to_string(line) + " " + what;
    }

    std::string_view text(std::string_view in, std::string& out)
    {
        const std::size_t open = in.find('<');
        const std::string_view run = in.substr(0, open);
        if (!checkReferences(in, run))
            return {};
        if (keepBlanks_ && run.find_first_not_of(Blanks) == std::string_view::npos) {
            blanks_ += run;
        } else {
            passBlanks(out);
            out += run;
        }
        if (open == std::string_view::npos)
            return {};
        if (!reference_.empty()) {
            refuse(in, open, UnendedReference);
            return {};
        }
        held_ = "<";
        state_ = State::Markup;
        return in.substr(open + 1);
    }

    //! Checks the references of a run of text; false when one is refused.
    bool checkReferences(std::string_view in, std::string_view run)
    {
        std::size_t at = reference_.empty() ? run.find('&') : 0;
        while (at != std::string_view::npos) {
            // Up to the ";" that ends the reference, looked for no further
            // than the longest one (a text of many "&" stays linear).
            const std::string_view window = run.substr(at, LongestReference - reference_.size());
            const std::size_t end = window.find(';');
            if (end == std::string_view::npos) {
                reference_ += window;
                if (reference_.size() < LongestReference)
                    return true; // the run ends inside the reference
                refuse(in, at, UnendedReference);
                return false;
            }
            reference_ += window.substr(0, end + 1);
            if (std::string problem = ReferenceProblem(reference_); !problem.empty()) {
                refuse(in, at, problem);
                return false;
            }
            reference_.clear();
            at = run.find('&', at + end + 1);
        }
        return true;
    }

    void markup(char c, std::string& out)
    {
        static constexpr std::string_view comment = "<!--", cdata = "<![CDATA[";
        held_ += c;
        if (held_ == "<?") {
            // Left out: the texts on either side join, blanks held included.
            held_.clear();
            last_ = 0;
            state_ = State::Instruction;
        } else if (held_ == "</") {
            keepOrPassBlanks(out);
            enterTag(false, out);
        } else if (held_ == comment || held_ == cdata) {
            keepOrPassBlanks(out);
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
        attributes_ = 0;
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
            // Every attribute's value is quoted: its first quote counts it.
            quote_ = c;
            if (!countAttribute(in, at))
                return {};
        } else {
            const char before = at > 0 ? in[at - 1] : last_;
            endTag(startTag_ && before != '/');
        }
        last_ = c;
        return in.substr(at + 1);
    }

    bool countAttribute(std::string_view in, std::size_t at)
    {
        if (++attributes_ > ImiXmlMaxElementAttributes) {
            refuse(in, at,
                "holds an element with more than " + std::to_string(ImiXmlMaxElementAttributes)
                    + " attributes (the form's elements hold none)");
            return false;
        }
        if (++allAttributes_ > ImiXmlMaxAttributes) {
            refuse(in, at,
                "brings the file's attributes to more than " + std::to_string(ImiXmlMaxAttributes)
                    + " (the form's elements hold none)");
            return false;
        }
        return true;
    }

    //! After a tag: blanks that follow an element's start tag may be its
    //! text; blanks that follow a child element's tag never are.
    void endTag(bool opens)
    {
        if (opens)
            ++depth_;
        else if (!startTag_ && depth_ > 0)
            --depth_;
        keepBlanks_ = opens;
        state_ = State::Text;
    }

    //! Blanks held back that are not text go out as they are (a child
    //! element's tag follows, or other markup).
    void passBlanks(std::string& out)
    {
        out += blanks_;
        blanks_.clear();
        keepBlanks_ = false;
    }

    //! Before an end tag, a comment or a CDATA section: blanks held back as
    //! an element's text go into a CDATA section; others pass as they are.
    void keepOrPassBlanks(std::string& out)
    {
        if (keepBlanks_ && !blanks_.empty()) {
            out.append("<![CDATA[").append(blanks_).append("]]>");
            blanks_.clear();
        }
        passBlanks(out);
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
        if (tail_ == end) {
            // Blanks after it inside an element may be the element's text.
            keepBlanks_ = depth_ > 0;
            state_ = State::Text;
        }
        return in.substr(run.size());
    }

    State state_ = State::Text;
    std::string held_; // the start of a markup still being recognised
    std::string tail_; // the last three characters inside a comment or CDATA
    std::string blanks_; // blanks that may be an element's text, held back
    std::string reference_; // the start of a reference in a text, so far
    std::string problem_; // why the text is refused
    bool keepBlanks_ = false; // the blanks held back may be an element's text
    bool startTag_ = false; // the tag being read is a start tag
    char quote_ = 0; // the quote of the attribute value being read
    char last_ = 0; // the last character of a tag or instruction so far
    std::size_t depth_ = 0; // the elements open
    std::size_t attributes_ = 0; // of the tag being read
    std::size_t allAttributes_ = 0; // of the whole text
    std::size_t line_ = 1; // of the start of the part being fed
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
    //! Why the text is not the form, when the filter refused it.
    const std::string& Problem() const { return filter_.Problem(); }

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
                return filter_.Problem().empty();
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
            if (!filter_.Problem().empty())
                return false;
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
    if (!stream.Problem().empty()) {
        TellProblem(problem, NotTheXmlForm + stream.Problem());
        return E_IMI_CANNOT_OPEN;
    }
    if (!opened) {
        TellProblem(problem, "cannot read the file: " + SystemErrorText(errno));
        return E_IMI_CANNOT_OPEN;
    }
    if (document.LoadFile(opened.get()) == tinyxml2::XML_SUCCESS)
        return S_IMI_OK;
    TellProblem(problem, XmlParseProblem(document));
    return E_IMI_CANNOT_OPEN;
}

std::string XmlParseProblem(const tinyxml2::XMLDocument& document)
{
    switch (document.ErrorID()) {
    case tinyxml2::XML_ERROR_FILE_READ_ERROR:
        return "cannot read the file";
    case tinyxml2::XML_ERROR_EMPTY_DOCUMENT:
        return NoXmlElement;
    default:
        return "the file is no well-formed XML (line " + std::to_string(document.ErrorLineNum()) + ")";
    }
}

bool ReadyImportXml(std::string_view text, std::string& readied, std::string* problem)
{
    std::string out;
    out.reserve(text.size());
    ImportTextFilter filter;
    filter.Feed(text, out);
    filter.Finish(out);
    if (!filter.Problem().empty()) {
        TellProblem(problem, NotTheXmlForm + filter.Problem());
        return false;
    }
    readied = std::move(out);
    return true;
}

std::string XmlFormRootProblem(const tinyxml2::XMLElement* root)
{
    if (!root)
        return NoXmlElement;
    if (std::string_view(root->Name()) == ImiXmlFormRoot)
        return {};
    return NotTheXmlForm + "its root element is <" + root->Name() + ">, not <" + ImiXmlFormRoot + ">";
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

std::string TextForMessage(std::string_view text)
{
    constexpr std::size_t ShownBytes = 80;
    bool cut = false;
    if (text.size() > ShownBytes) {
        std::size_t end = ShownBytes;
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
            --end;
        text = text.substr(0, end);
        cut = true;
    }
    std::string shown;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n')
            shown += "\\n";
        else if (c == '\r')
            shown += "\\r";
        else if (c == '\t')
            shown += "\\t";
        else if (byte < 0x20 || byte == 0x7F) {
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\x%02X", byte);
            shown += escape;
        } else
            shown += c;
    }
    return cut ? shown + "..." : shown;
}

void NoteImportRejection(std::vector<ImiImportRejection>& rejections, std::string_view name,
    const CTagsRegNodeTag* node, std::string_view text, std::string reason)
{
    const CTagsRegistryServer* registry = CTagsRegistryServer::GetInstance();
    const TagId id = registry ? registry->FindTagId(name) : 0;
    if (IsFileStructureTag(id))
        return;
    if (reason.empty() && node) {
        const std::string_view type = GetTypeName(node->GetType());
        reason = "\"" + TextForMessage(text) + "\" does not read as a value of "
            + (type.empty() ? std::string("this tag") : "type " + std::string(type));
    } else if (reason.empty()) {
        const auto* known = registry ? ImiCast<CTagsRegNodeTag>(registry->FindNodeByTagId(id)) : nullptr;
        reason = known && (known->GetFlags() & System) != 0 ? "the tag is kept by the program itself"
                                                            : "the tag is unknown";
    }
    rejections.push_back({ std::string(name), std::string(text), std::move(reason) });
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

// The IFD0 tags that EXIF does not record for a compressed picture, less
// the structure tags above. The engine leaves PhotometricInterpretation and
// RowsPerStrip out of an EXIF block itself.
// group            tag     name
constexpr CImiStructureTag LeftOutPictureTagRows[] = {
    { "Image",        0x0100, "ImageWidth" },
    { "Image",        0x0101, "ImageLength" },
    { "Image",        0x0102, "BitsPerSample" },
    { "Image",        0x0103, "Compression" },
    { "Image",        0x0106, "PhotometricInterpretation" },
    { "Image",        0x010A, "FillOrder" },
    { "Image",        0x0115, "SamplesPerPixel" },
    { "Image",        0x0116, "RowsPerStrip" },
    { "Image",        0x011C, "PlanarConfiguration" },
    { "Image",        0x0212, "YCbCrSubSampling" },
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
