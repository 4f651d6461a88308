#pragma once

// The lines of an XML file of many images' records (the root "Export" with
// FileInfo, ExifInfo and IptcInfo elements per image), read an element of the
// root at a time.

#include "metadata/files/imiformlines.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ZAVEzi {

//! Every Properties element of the FileInfo, ExifInfo and IptcInfo elements
//! of the root that has a tag and a value element (known to the registry
//! or not: the import names the tags it does not know), as
//! a line (tag path, value text), in file order. The file is cut into parts
//! that end with an element of the root (comments, CDATA sections,
//! processing instructions and quoted attribute values taken into account),
//! and each part is readied (ReadyImportXml) and parsed alone, within the
//! root, so that the file is taken or refused, and its lines read, as a
//! parse of the whole file would: a part refused (not well-formed, a
//! reference or an element the form never holds, another root element)
//! refuses the file with that part's problem, its line counted in the whole
//! file. The bounds of ReadyImportXml hold for each part.
class CImiXmlFormLines final : public CImiFormLines {
public:
    explicit CImiXmlFormLines(
        std::size_t partSize = DefaultPartSize, std::size_t recordLimit = ImiFormRecordLimit)
        : CImiFormLines(partSize, recordLimit)
    {
    }

protected:
    void ReadOn() override;
    void Restart() override;

private:
    //! Where the scan stands in the document.
    enum class Phase { Prolog, Root, Epilog };
    //! The markup being read.
    enum class Markup { Text, Tag, Instruction, Comment, CData, Declaration };
    //! What a part ends with, and so how it is parsed.
    enum class Part { TopLevel, RootStart, Child, RootEnd };

    //! Scans on for the end of the part that starts at start_: its end in
    //! buffer_, or npos when more bytes are needed.
    std::size_t findPartEnd();
    //! After a tag: true when it ends a part (part_ then says which).
    bool tagEndsPart(bool endTag, bool empty);
    //! Checks and parses the part, queues its lines; false when refused.
    bool takePart(Part part, std::string_view text, bool atEnd);
    void refusePart(const std::string& problem, bool rootsOwn);

    std::string buffer_;
    std::uint64_t bufferOffset_ = 0; //!< of buffer_'s first byte in the file
    std::size_t start_ = 0; //!< of the part being scanned, in buffer_
    std::size_t scan_ = 0; //!< where the scan goes on, in buffer_
    std::size_t tagStart_ = 0; //!< the "<" of the tag being read, in buffer_
    Phase phase_ = Phase::Prolog;
    Markup markup_ = Markup::Text;
    Part part_ = Part::TopLevel;
    char quote_ = 0; //!< of the attribute value being read
    std::size_t depth_ = 0; //!< the elements open
    std::string rootName_;
    std::string whole_; //!< the part being parsed, within the root
    std::uint64_t rootOffset_ = 0; //!< of the root's start tag in the file
};

} // namespace ZAVEzi
