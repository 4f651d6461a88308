#include "metadata/files/imixmlformlines.h"

#include "metadata/files/imiformfile.h"

#include <tinyxml2.h>

#include <algorithm>
#include <iterator>

namespace ZAVEzi {

namespace {

constexpr std::string_view GroupElementNames[] = { "FileInfo", "ExifInfo", "IptcInfo" };
constexpr std::string_view CommentStart = "<!--";
constexpr std::string_view CDataStart = "<![CDATA[";

bool IsGroupElement(std::string_view name)
{
    return std::find(std::begin(GroupElementNames), std::end(GroupElementNames), name)
        != std::end(GroupElementNames);
}

//! One group element's Properties as lines: those that carry a tag and a
//! value element (an entry written for a tag the image lacked carries none;
//! an emptied one, an empty text), each text read whole as the per-image
//! import reads it. A tag the registry does not know is a line too: the
//! import names it.
template <class Queue> void QueueGroupLines(const tinyxml2::XMLElement* first, Queue&& queue)
{
    for (const tinyxml2::XMLElement* element = first; element; element = element->NextSiblingElement()) {
        const tinyxml2::XMLElement* tagElement = element->FirstChildElement("tag");
        const tinyxml2::XMLElement* valueElement = element->FirstChildElement("value");
        CImiFormText tag, value;
        if (!tagElement || !valueElement || !tag.Set(*tagElement))
            continue;
        value.Set(*valueElement);
        queue(std::string(tag.Get()), std::string(value.Get()));
    }
}

//! Where the end of the markup that starts at text[at] is looked for from,
//! when a scan stopped at the end of text: its last characters may begin
//! the end mark of length markLength.
std::size_t ResumeAt(std::string_view text, std::size_t at, std::size_t markLength)
{
    return std::max(at, text.size() - std::min(text.size(), markLength - 1));
}

} // namespace

void CImiXmlFormLines::Restart()
{
    buffer_.clear();
    bufferOffset_ = 0;
    start_ = scan_ = tagStart_ = 0;
    phase_ = Phase::Prolog;
    markup_ = Markup::Text;
    part_ = Part::TopLevel;
    quote_ = 0;
    depth_ = 0;
    rootName_.clear();
    rootOffset_ = 0;
}

void CImiXmlFormLines::ReadOn()
{
    for (;;) {
        if (const std::size_t end = findPartEnd(); end != std::string::npos) {
            // One part at a time: its lines are queued, or the file refused.
            takePart(part_, std::string_view(buffer_).substr(start_, end - start_), false);
            start_ = end;
            return;
        }
        if (buffer_.size() - start_ > RecordLimit()) {
            Refuse(
                E_IMI_CANNOT_OPEN, "the file is not the XML form: " + RecordTooLarge(bufferOffset_ + start_));
            return;
        }
        // The parts taken go; what is read next follows the part begun.
        buffer_.erase(0, start_);
        bufferOffset_ += start_;
        scan_ -= start_;
        tagStart_ -= std::min(tagStart_, start_);
        start_ = 0;
        if (!ReadPart(buffer_, PartSize())) {
            if (ImiSucceeded(Failure())) {
                // The rest of the file is the last part: a root left open
                // or a document without root is refused there.
                const Part last = phase_ == Phase::Prolog ? Part::RootStart
                    : phase_ == Phase::Root               ? Part::RootEnd
                                                          : Part::TopLevel;
                takePart(last, buffer_, true);
                MarkEnd();
            }
            return;
        }
    }
}

std::size_t CImiXmlFormLines::findPartEnd()
{
    const std::string_view text(buffer_);
    while (scan_ < text.size()) {
        switch (markup_) {
        case Markup::Text: {
            const std::size_t open = text.find('<', scan_);
            if (open == std::string_view::npos) {
                scan_ = text.size();
                return std::string::npos;
            }
            const std::string_view markup = text.substr(open);
            scan_ = open;
            if (markup.size() < 2)
                return std::string::npos;
            if (markup[1] == '?') {
                markup_ = Markup::Instruction;
                scan_ = open + 2;
            } else if (markup[1] != '!') {
                markup_ = Markup::Tag;
                tagStart_ = open;
                quote_ = 0;
                scan_ = open + 1;
            } else if (markup.starts_with(CommentStart)) {
                markup_ = Markup::Comment;
                scan_ = open + CommentStart.size();
            } else if (markup.starts_with(CDataStart)) {
                markup_ = Markup::CData;
                scan_ = open + CDataStart.size();
            } else if (CommentStart.starts_with(markup) || CDataStart.starts_with(markup)) {
                return std::string::npos; // not told yet
            } else {
                // A document type or other declaration, to its first ">" as
                // the parser reads it.
                markup_ = Markup::Declaration;
                scan_ = open + 2;
            }
            break;
        }
        case Markup::Instruction:
        case Markup::Comment:
        case Markup::CData: {
            const std::string_view mark = markup_ == Markup::Instruction ? "?>"
                : markup_ == Markup::Comment                             ? "-->"
                                                                         : "]]>";
            const std::size_t end = text.find(mark, scan_);
            if (end == std::string_view::npos) {
                scan_ = ResumeAt(text, scan_, mark.size());
                return std::string::npos;
            }
            scan_ = end + mark.size();
            markup_ = Markup::Text;
            break;
        }
        case Markup::Declaration: {
            const std::size_t end = text.find('>', scan_);
            if (end == std::string_view::npos) {
                scan_ = text.size();
                return std::string::npos;
            }
            scan_ = end + 1;
            markup_ = Markup::Text;
            break;
        }
        case Markup::Tag: {
            // To the ">" that is in no quoted attribute value.
            const std::size_t at = quote_ ? text.find(quote_, scan_) : text.find_first_of("\"'>", scan_);
            if (at == std::string_view::npos) {
                scan_ = text.size();
                return std::string::npos;
            }
            scan_ = at + 1;
            if (quote_) {
                quote_ = 0;
            } else if (text[at] != '>') {
                quote_ = text[at];
            } else {
                markup_ = Markup::Text;
                const bool endTag = text[tagStart_ + 1] == '/';
                if (tagEndsPart(endTag, !endTag && text[at - 1] == '/'))
                    return scan_;
            }
            break;
        }
        }
    }
    return std::string::npos;
}

bool CImiXmlFormLines::tagEndsPart(bool endTag, bool empty)
{
    switch (phase_) {
    case Phase::Prolog:
        // A stray end tag is a part of its own; the first start tag is the
        // root's.
        part_ = Part::TopLevel;
        if (endTag)
            return true;
        part_ = Part::RootStart;
        rootOffset_ = bufferOffset_ + tagStart_;
        {
            const std::string_view tag
                = std::string_view(buffer_).substr(tagStart_ + 1, scan_ - tagStart_ - 1);
            rootName_ = std::string(tag.substr(0, tag.find_first_of(" \t\r\n/>")));
        }
        phase_ = empty ? Phase::Epilog : Phase::Root;
        depth_ = empty ? 0 : 1;
        return true;
    case Phase::Root:
        if (endTag) {
            --depth_;
            part_ = depth_ == 0 ? Part::RootEnd : Part::Child;
            if (depth_ == 0)
                phase_ = Phase::Epilog;
            return depth_ <= 1;
        }
        part_ = Part::Child;
        if (!empty)
            ++depth_;
        return empty && depth_ == 1;
    case Phase::Epilog:
        part_ = Part::TopLevel;
        if (endTag) {
            if (depth_ > 0)
                --depth_;
            return depth_ == 0;
        }
        if (!empty)
            ++depth_;
        return depth_ == 0;
    }
    return false;
}

bool CImiXmlFormLines::takePart(Part part, std::string_view text, bool atEnd)
{
    // Each part is parsed within the root, as the whole file would be. The
    // text is made in the same buffer each time (no new memory per part).
    std::string& whole = whole_;
    whole.clear();
    switch (part) {
    case Part::TopLevel:
        // After the root, behind a root: what may not follow one (an
        // element, text, a second document's declaration) is refused.
        if (phase_ == Phase::Epilog)
            whole.append("<").append(ImiXmlFormRoot).append("/>");
        whole.append(text);
        break;
    case Part::RootStart:
        whole = text;
        if (!atEnd && phase_ == Phase::Root)
            whole.append("</").append(rootName_).append(">");
        break;
    case Part::Child:
        whole.append("<")
            .append(ImiXmlFormRoot)
            .append(">")
            .append(text)
            .append("</")
            .append(ImiXmlFormRoot)
            .append(">");
        break;
    case Part::RootEnd:
        whole.append("<").append(ImiXmlFormRoot).append(">").append(text);
        break;
    }
    std::string problem;
    std::string readied;
    ImiXmlReadiedLines lines;
    if (!ReadyImportXml(whole, readied, &problem, &lines)) {
        refusePart(problem, false);
        return false;
    }
    tinyxml2::XMLDocument document;
    if (document.Parse(readied.data(), readied.size()) != tinyxml2::XML_SUCCESS) {
        // Blanks and comments before the root make no document of their own.
        if (part == Part::TopLevel && document.ErrorID() == tinyxml2::XML_ERROR_EMPTY_DOCUMENT)
            return true;
        // The root left open or closed by another name: the parser names
        // the root's line, the first of the part.
        const bool rootsOwn = part == Part::RootEnd && depth_ <= 1 && markup_ == Markup::Text
            && document.ErrorLineNum() == 1
            && (document.ErrorID() == tinyxml2::XML_ERROR_MISMATCHED_ELEMENT
                || document.ErrorID() == tinyxml2::XML_ERROR_PARSING);
        refusePart(XmlParseProblem(document, &lines), rootsOwn);
        return false;
    }
    if (std::string after = XmlAfterRootProblem(document, &lines); !after.empty()) {
        refusePart(after, false);
        return false;
    }
    if (part == Part::RootStart) {
        if (std::string refused = XmlFormRootProblem(document.RootElement()); !refused.empty()) {
            Refuse(E_IMI_BAD_FORMAT, std::move(refused));
            return false;
        }
    } else if (part == Part::Child) {
        for (const tinyxml2::XMLElement* group = document.RootElement()->FirstChildElement(); group;
             group = group->NextSiblingElement())
            if (IsGroupElement(group->Name()))
                QueueGroupLines(group->FirstChildElement(), [this](std::string name, std::string value) {
                    Queue(std::move(name), std::move(value));
                });
    }
    return true;
}

void CImiXmlFormLines::refusePart(const std::string& problem, bool rootsOwn)
{
    const std::uint64_t line = LineAt(rootsOwn ? rootOffset_ : bufferOffset_ + start_);
    Refuse(E_IMI_BAD_FORMAT, MoveLineNumber(problem, line - 1));
}

} // namespace ZAVEzi
