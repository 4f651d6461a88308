#include "metadata/files/imiimportxml.h"

#include "metadata/files/imiformfile.h"
#include "platform/fileops/imiatomicwrite.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <memory>
#include <optional>
#include <unistd.h>
#include <utility>
#include <vector>

namespace ZAVEzi {

namespace {

//! The start of every reason why a file is not the XML form.
const std::string NotTheXmlForm = "the file is not the XML form: ";
constexpr const char* NoXmlElement = "the file holds no XML element";

std::string NotWellFormed(const std::string& line)
{
    return "the file is not well-formed XML (line " + line + ")";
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
//! - an XML declaration stands only at the start, before any other markup
//!   or text (two documents joined into one file): tinyxml2 never sees
//!   one, processing instructions being left out;
//! Comments, CDATA sections and the other markup pass as they are.
class ImportTextFilter {
public:
    void Feed(std::string_view part, std::string& out)
    {
        if (start_.size() < 2)
            checkStart(part);
        if (Refused())
            return;
        part_ = part;
        countedFrom_ = out.size();
        // A step that refuses the text takes all that is left.
        for (std::string_view in = part; !in.empty() && !Refused();)
            in = feed(in, out);
        countLineFeeds(out);
        fed_ += part.size();
    }
    //! The end of the text: what was held back to be recognised goes out.
    void Finish(std::string& out)
    {
        if (!reference_.empty() && !Refused()) {
            problem_ = UnendedReference;
            problemOffset_ = fed_;
        }
        passBlanks(out);
        out += held_;
        held_.clear();
        state_ = State::Text;
    }
    //! True once the text is refused.
    bool Refused() const { return !problem_.empty(); }
    //! Why the text is refused ("the file is not the XML form: line 3 refers
    //! to ..."). Only the refusal needs the line, so the lines are not
    //! counted as the text goes by: lineFeedsBefore(offset) gives the number
    //! of line feeds among the text's first offset bytes.
    template <class LineFeedsBefore> std::string Refusal(const LineFeedsBefore& lineFeedsBefore) const
    {
        if (!problemOffset_)
            return NotTheXmlForm + problem_;
        const std::string line = std::to_string(1 + lineFeedsBefore(*problemOffset_));
        if (malformed_)
            return NotWellFormed(line);
        return NotTheXmlForm + "line " + line + " " + problem_;
    }
    //! Where the readied text's lines stand in the text.
    const ImiXmlReadiedLines& Lines() const { return lines_; }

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

    //! Refuses the text for what: at offset at of in, the rest of the part
    //! being fed.
    void refuse(std::string_view in, std::size_t at, const std::string& what)
    {
        problem_ = what;
        problemOffset_ = offsetOf(in, at);
    }
    std::uint64_t offsetOf(std::string_view in, std::size_t at) const
    {
        return fed_ + std::uint64_t(in.data() - part_.data()) + at;
    }
    //! Refuses the text as not well-formed XML, at the markup begun.
    void refuseMarkup()
    {
        problem_ = "not well-formed";
        problemOffset_ = markupOffset_;
        malformed_ = true;
    }

    //! Counts the line feeds put out since the last count (the readied
    //! text's lines, for the lines of processing instructions left out).
    void countLineFeeds(const std::string& out)
    {
        readiedLineFeeds_
            += std::uint64_t(std::count(out.begin() + std::ptrdiff_t(countedFrom_), out.end(), '\n'));
        countedFrom_ = out.size();
    }

    //! A UTF-16 text shows in its first two bytes: its byte-order mark, or
    //! a zero byte beside the first character (no UTF-8 text holds one).
    void checkStart(std::string_view in)
    {
        start_ += in.substr(0, 2 - start_.size());
        if (start_.size() == 2
            && (start_ == "\xFF\xFE" || start_ == "\xFE\xFF" || start_.find('\0') != std::string::npos))
            problem_ = "it is UTF-16 text, and the form is read as UTF-8 only";
    }

    std::string_view text(std::string_view in, std::string& out)
    {
        const std::size_t open = in.find('<');
        const std::string_view run = in.substr(0, open);
        // A byte-order mark at the text's start is no text.
        const std::size_t bom
            = fed_ == 0 && in.data() == part_.data() && run.starts_with("\xEF\xBB\xBF") ? 3 : 0;
        if (run.find_first_not_of(Blanks, bom) != std::string_view::npos)
            begun_ = true;
        if (!checkReferences(run))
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
        markupOffset_ = offsetOf(in, open);
        state_ = State::Markup;
        return in.substr(open + 1);
    }

    //! Checks the references of a run of text; false when one is refused.
    bool checkReferences(std::string_view run)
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
                refuse(run, at, UnendedReference);
                return false;
            }
            reference_ += window.substr(0, end + 1);
            if (std::string problem = ReferenceProblem(reference_); !problem.empty()) {
                refuse(run, at, problem);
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
            // Its line breaks are counted, so that the lines the parser
            // names are the text's.
            held_.clear();
            last_ = 0;
            instructionName_.clear();
            instructionLineFeeds_ = 0;
            countLineFeeds(out);
            leftOutBefore_
                = readiedLineFeeds_ + std::uint64_t(std::count(blanks_.begin(), blanks_.end(), '\n'));
            state_ = State::Instruction;
            return;
        }
        begun_ = true;
        if (held_ == "</") {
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
        const std::string_view run = in.substr(0, at == std::string_view::npos ? in.size() : at + 1);
        takeInstructionName(run);
        instructionLineFeeds_ += std::uint64_t(std::count(run.begin(), run.end(), '\n'));
        if (at == std::string_view::npos) {
            last_ = in.back();
            return {};
        }
        if ((at > 0 ? in[at - 1] : last_) == '?') {
            state_ = State::Text;
            if (instructionLineFeeds_ > 0)
                lines_.leftOut.emplace_back(leftOutBefore_, instructionLineFeeds_);
        }
        last_ = '>';
        return in.substr(at + 1);
    }

    //! Reads the name of the processing instruction begun: an XML
    //! declaration ("xml", in any case) after any other markup or text
    //! begins a second document.
    void takeInstructionName(std::string_view run)
    {
        if (instructionName_.size() > 3)
            return;
        const std::size_t end = run.find_first_of(" \t\r\n?>");
        instructionName_ += run.substr(0, std::min<std::size_t>(end, 4 - instructionName_.size()));
        if (end == std::string_view::npos && instructionName_.size() <= 3)
            return;
        const bool declaration = instructionName_.size() == 3
            && std::equal(instructionName_.begin(), instructionName_.end(), "xml",
                [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
        instructionName_ += '.'; // read
        if (declaration && begun_)
            refuseMarkup();
        begun_ = true;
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
    bool malformed_ = false; // refused as not well-formed XML
    std::uint64_t markupOffset_ = 0; // of the "<" of the markup being read
    bool begun_ = false; // markup or text other than blanks was read
    std::string instructionName_; // of the processing instruction being read, so far
    std::uint64_t instructionLineFeeds_ = 0; // in the processing instruction being read
    std::uint64_t leftOutBefore_ = 0; // the readied text's line feeds before it
    std::uint64_t readiedLineFeeds_ = 0; // put out so far
    std::size_t countedFrom_ = 0; // where the line feeds put out are counted from
    ImiXmlReadiedLines lines_;
    bool keepBlanks_ = false; // the blanks held back may be an element's text
    bool startTag_ = false; // the tag being read is a start tag
    char quote_ = 0; // the quote of the attribute value being read
    char last_ = 0; // the last character of a tag or instruction so far
    std::size_t depth_ = 0; // the elements open
    std::size_t attributes_ = 0; // of the tag being read
    std::size_t allAttributes_ = 0; // of the whole text
    std::string start_; // the text's first two bytes
    std::optional<std::uint64_t> problemOffset_; // where what problem_ names stands
    std::string_view part_; // the part being fed
    std::uint64_t fed_ = 0; // the bytes of the text before the part being fed
};

//! Reads up to length bytes of an open file at offset; the bytes read, 0 at
//! its end, negative on an error (errno).
ssize_t ReadAt(int fd, char* buffer, std::size_t length, std::uint64_t offset)
{
    ssize_t n = 0;
    do
        n = ::pread(fd, buffer, length, off_t(offset));
    while (n < 0 && errno == EINTR);
    return n;
}

//! The line feeds among the first end bytes of an open file (of those that
//! can be read).
std::size_t LineFeedsBefore(int fd, std::uint64_t end)
{
    std::string chunk(64 * 1024, '\0');
    std::size_t count = 0;
    for (std::uint64_t offset = 0; offset < end;) {
        const ssize_t n
            = ReadAt(fd, chunk.data(), std::size_t(std::min<std::uint64_t>(chunk.size(), end - offset)), offset);
        if (n <= 0)
            break;
        count += std::size_t(std::count(chunk.data(), chunk.data() + n, '\n'));
        offset += std::uint64_t(n);
    }
    return count;
}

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
    //! True when accept refused the file.
    bool Refused() const { return refused_; }
    //! True when the filter refused the text (Refusal says why).
    bool NotTheForm() const { return filter_.Refused(); }
    //! Where the lines of the text read stand in the file.
    const ImiXmlReadiedLines& Lines() const { return filter_.Lines(); }
    //! Why the filter refused the text, its line counted in the file.
    std::string Refusal() const
    {
        return filter_.Refusal([this](std::uint64_t offset) { return LineFeedsBefore(fd_, offset); });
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
                return !filter_.Refused();
            }
            const ssize_t n = ReadAt(fd_, chunk.data(), length, rawOffset_);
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
            if (filter_.Refused())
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
    const CImiImportFile file(path, limit, problem);
    if (!file)
        return E_IMI_CANNOT_OPEN;
    FilteredImportStream stream(file.Descriptor(), file.Size(), accept);
    const auto opened = stream.Open();
    if (stream.Refused())
        return E_IMI_TOO_LARGE;
    std::string why;
    if (stream.NotTheForm())
        why = stream.Refusal();
    else if (!opened)
        why = "cannot read the file: " + SystemErrorText(errno);
    else if (document.LoadFile(opened.get()) != tinyxml2::XML_SUCCESS)
        why = XmlParseProblem(document, &stream.Lines());
    else if (why = XmlAfterRootProblem(document, &stream.Lines()); why.empty())
        return S_IMI_OK;
    if (problem)
        *problem = std::move(why);
    return E_IMI_CANNOT_OPEN;
}

std::uint64_t ImiXmlReadiedLines::SourceLine(std::uint64_t readiedLine) const
{
    std::uint64_t line = readiedLine;
    for (const auto& [before, lineFeeds] : leftOut)
        if (before < readiedLine)
            line += lineFeeds;
    return line;
}

std::string XmlAfterRootProblem(const tinyxml2::XMLDocument& document, const ImiXmlReadiedLines* lines)
{
    // The parser takes more elements, a document type and CDATA sections
    // after the root (and refuses other text there itself).
    const tinyxml2::XMLElement* root = document.RootElement();
    for (const tinyxml2::XMLNode* node = root ? root->NextSibling() : nullptr; node;
         node = node->NextSibling()) {
        if (node->ToComment())
            continue;
        const auto line = std::uint64_t(std::max(node->GetLineNum(), 0));
        return NotWellFormed(std::to_string(lines ? lines->SourceLine(line) : line));
    }
    return {};
}

std::string XmlParseProblem(const tinyxml2::XMLDocument& document, const ImiXmlReadiedLines* lines)
{
    switch (document.ErrorID()) {
    case tinyxml2::XML_ERROR_FILE_READ_ERROR:
        return "cannot read the file";
    case tinyxml2::XML_ERROR_EMPTY_DOCUMENT:
        return NoXmlElement;
    default:
        const auto line = std::uint64_t(std::max(document.ErrorLineNum(), 0));
        return NotWellFormed(std::to_string(lines ? lines->SourceLine(line) : line));
    }
}

bool ReadyImportXml(
    std::string_view text, std::string& readied, std::string* problem, ImiXmlReadiedLines* lines)
{
    std::string out;
    out.reserve(text.size());
    ImportTextFilter filter;
    filter.Feed(text, out);
    filter.Finish(out);
    if (filter.Refused()) {
        if (problem)
            *problem = filter.Refusal([&](std::uint64_t offset) {
                return std::size_t(std::count(text.begin(), text.begin() + std::ptrdiff_t(offset), '\n'));
            });
        return false;
    }
    readied = std::move(out);
    if (lines)
        *lines = filter.Lines();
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

} // namespace ZAVEzi
