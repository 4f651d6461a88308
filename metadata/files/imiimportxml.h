#pragma once

// Reading the XML form: a file or text readied for the XML parser, refused
// when it holds what the form never holds, and why a parsed document is not
// the form.

#include "metadata/files/imiimportlimits.h"
#include "metadata/files/imiresult.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tinyxml2 {
class XMLDocument;
class XMLElement;
}

namespace ZAVEzi {

//! The most attributes an element of an XML import file carries, and the
//! most the whole file does. The forms write none; a file edited by hand
//! may carry a few (a namespace, xml:space). The XML library compares each
//! attribute of an element with every one before it: an element of many
//! would take a time growing with their square.
inline constexpr std::size_t ImiXmlMaxElementAttributes = 32;
inline constexpr std::size_t ImiXmlMaxAttributes = 65535;

//! The XML form's root element (the per-image form and the single file).
inline constexpr const char* ImiXmlFormRoot = "Export";

//! Where the lines of XML text readied for the parser stand in the text:
//! the processing instructions left out take their line breaks with them.
struct ImiXmlReadiedLines {
    //! Of each instruction left out that spans lines: the line feeds of the
    //! readied text before it, and its own.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> leftOut;
    //! The line of the text (counted from 1) on which the readied text's
    //! line stands.
    std::uint64_t SourceLine(std::uint64_t readiedLine) const;
};

//! Sees the bytes of a file a part at a time, in order; false refuses it.
using ImiImportBytesCheck = std::function<bool(std::string_view part)>;

//! Parses the XML file at path into document, opening it as ReadImportFile
//! does, with no copy of its bytes beside the document's own buffer. accept
//! sees every byte before the document is built from them. Returns 0;
//! E_IMI_TOO_LARGE when accept refused (nothing parsed); E_IMI_CANNOT_OPEN
//! when the file cannot be opened or read, is not a regular file, is larger
//! than limit, is not well-formed XML or holds what the XML form never holds
//! where the parser would take it (see ReadyImportXml), with problem (when
//! given) saying which.
//! Processing instructions are left out wherever they stand (the parser
//! takes only a first one), and blanks that are an element's text keep it
//! (the parser would drop them).
ImiResult ParseImportDocument(const std::string& path, tinyxml2::XMLDocument& document,
    const ImiImportBytesCheck& accept, std::uint64_t limit = ImiImportFileLimit, std::string* problem = nullptr);

//! XML text readied for the parser as ParseImportDocument readies a file's,
//! into readied (which may be text itself): without processing
//! instructions, and each text of blanks inside an element that no child
//! element's tag stands beside (the element's whole content, or blanks
//! beside a comment) in a CDATA section.
//! False, readied untouched and problem (when given) saying why, for a text
//! the XML form never holds: UTF-16 text (the form is UTF-8), a reference
//! other than XML's five entities and characters it allows (the parser would
//! take it as text, or cut the text at character 0), an element of more
//! than ImiXmlMaxElementAttributes attributes or more than
//! ImiXmlMaxAttributes in all; and, as not well-formed XML, an XML
//! declaration after other markup or text. A refusal names the line of what it refuses; lines
//! (when given) tells where the readied text's lines stand in text.
bool ReadyImportXml(std::string_view text, std::string& readied, std::string* problem = nullptr,
    ImiXmlReadiedLines* lines = nullptr);

//! Why the document's last parse failed ("the file is not well-formed XML
//! (line 3)"), the line counted in the text before it was readied when
//! lines are given.
std::string XmlParseProblem(const tinyxml2::XMLDocument& document, const ImiXmlReadiedLines* lines = nullptr);

//! Why the parsed document is not one XML document: what follows its root
//! element other than comments (processing instructions and blanks leave
//! no node), "the file is not well-formed XML (line 5)", its line counted
//! as XmlParseProblem counts it; empty when nothing does.
std::string XmlAfterRootProblem(
    const tinyxml2::XMLDocument& document, const ImiXmlReadiedLines* lines = nullptr);

//! Why a document whose root element is root (none: the document holds no
//! element) is not the XML form; empty when root is the form's
//! (ImiXmlFormRoot).
std::string XmlFormRootProblem(const tinyxml2::XMLElement* root);

} // namespace ZAVEzi
