// The XML form of one image's metadata:
//
//   <?xml version="1.0" encoding="UTF-8"?>
//   <Export>
//     <FileInfo>  <Properties>...</Properties> ... </FileInfo>
//     <ExifInfo>  ... </ExifInfo>
//     <IptcInfo>  ... </IptcInfo>
//   </Export>
//
// with <Properties><tag>/Exif/Image/Make</tag><type>ascii</type>
// <count>6</count><value>Nikon</value></Properties> per item. XMP items are
// never written; FileInfo is never read.

#include "metadata/files/imiformfile.h"
#include "metadata/files/imiimportlimits.h"
#include "metadata/files/imiimportvalues.h"
#include "metadata/files/imiimage.h"
#include "metadata/files/imimetadata.h"
#include "metadata/registry/tagsregistryserver.h"
#include "metadata/registry/tagsregnode.h"
#include "metadata/values/imiconvert.h"
#include "metadata/values/imivartype.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>

namespace ZAVEzi {

namespace {

constexpr const char* GroupElementNames[] = { "FileInfo", "ExifInfo", "IptcInfo" };

//! Where the elements go: under an element of a document, or straight into a
//! printer (which writes what the document would print, without building it).
class XmlOut {
public:
    explicit XmlOut(tinyxml2::XMLElement* parent)
        : element_(parent)
    {
    }
    explicit XmlOut(tinyxml2::XMLPrinter& printer)
        : printer_(&printer)
    {
    }
    void Open(const char* name)
    {
        if (printer_)
            printer_->OpenElement(name);
        else
            element_ = element_->InsertNewChildElement(name);
    }
    //! The element's text. The XML library drops a text of white space only
    //! when it reads a document (a value of blanks would come back empty),
    //! so such a text goes into CDATA sections, which it keeps as they
    //! stand; each carriage return stays outside them, where the printed
    //! form writes it as a character reference.
    void Text(std::string_view text)
    {
        if (!IsWhiteSpaceOnly(text)) {
            Part(std::string(text), false);
            return;
        }
        for (std::size_t start = 0; start < text.size();) {
            const std::size_t end = std::min(text.find('\r', start), text.size());
            if (end > start)
                Part(std::string(text.substr(start, end - start)), true);
            if (end < text.size())
                Part("\r", false);
            start = end + 1;
        }
    }
    void Close()
    {
        if (printer_)
            printer_->CloseElement();
        else
            element_ = element_->Parent()->ToElement();
    }

private:
    //! True for a text that the XML library takes for white space between
    //! elements: only blanks, tabs and line breaks (the other control
    //! characters never reach a form's text).
    static bool IsWhiteSpaceOnly(std::string_view text)
    {
        return !text.empty() && text.find_first_not_of(" \t\r\n") == std::string_view::npos;
    }
    void Part(const std::string& text, bool cdata)
    {
        if (printer_)
            printer_->PushText(text.c_str(), cdata);
        else
            element_->InsertNewText(text.c_str())->SetCData(cdata);
    }

    tinyxml2::XMLElement* element_ = nullptr;
    tinyxml2::XMLPrinter* printer_ = nullptr;
};

void AddTextChild(XmlOut& out, const char* name, std::string_view text)
{
    out.Open(name);
    out.Text(XmlSafeText(text));
    out.Close();
}

//! One "Properties" element; value is none for an item without value.
void AddProperties(XmlOut& out, const CTagsRegNodeTag& node, const CImiVarRef& value)
{
    out.Open("Properties");
    AddTextChild(out, "tag", CTagsRegistryServer::GetTagPath(&node));
    // The value's own type and count: a file may hold a tag in another
    // type than the registry names.
    AddTextChild(out, "type", GetTypeName(value ? value->GetType().GetCode() : node.GetType()));
    const unsigned count = value ? unsigned(value->GetCount()) : 0u;
    AddTextChild(out, "count", std::to_string(count));
    std::string text;
    if (FormValueText(node, value, text))
        AddTextChild(out, "value", text);
    out.Close();
}

//! The printed text. The printer writes a carriage return inside a text as
//! it is, and every XML reader turns it into a line feed: written as a
//! character reference it survives (the printer's own line ends are LF).
std::string PrintedText(const tinyxml2::XMLPrinter& printer)
{
    const std::string_view printed(
        printer.CStr(), std::size_t(printer.CStrSize() > 0 ? printer.CStrSize() - 1 : 0));
    std::string out;
    out.reserve(printed.size());
    std::size_t start = 0;
    for (std::size_t cr = printed.find('\r'); cr != std::string_view::npos; cr = printed.find('\r', start)) {
        out.append(printed.substr(start, cr - start));
        out += "&#13;";
        start = cr + 1;
    }
    out.append(printed.substr(start));
    return out;
}

//! Prints the export form as the document <Export> with its three groups
//! would print, element by element (no document is built).
template <class WriteGroup>
ImiResult ExportDocument(const std::string& path, bool hasBlock, WriteGroup&& writeGroup, std::string* reason = nullptr)
{
    tinyxml2::XMLPrinter printer;
    printer.PushDeclaration("xml version=\"1.0\" encoding=\"UTF-8\"");
    printer.OpenElement(ImiXmlFormRoot);
    GroupFilter filter = TagGroupFile;
    for (const char* name : GroupElementNames) {
        printer.OpenElement(name);
        if (hasBlock)
            writeGroup(printer, filter);
        printer.CloseElement();
        ++filter;
    }
    printer.CloseElement();
    return WriteFileReplacing(path, PrintedText(printer), reason);
}

//! True when the text starts (after blanks and a sign) with a decimal
//! number, as a "%u" scan would find one; trailing text does not matter.
bool StartsWithNumber(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    return i < text.size() && text[i] >= '0' && text[i] <= '9';
}

} // namespace

bool CImiFormText::Set(const tinyxml2::XMLElement& element)
{
    const tinyxml2::XMLText* first = nullptr;
    std::string joined;
    bool several = false;
    for (const tinyxml2::XMLNode* node = element.FirstChild(); node; node = node->NextSibling()) {
        const tinyxml2::XMLText* text = node->ToText();
        if (!text)
            continue;
        if (!first) {
            first = text;
            continue;
        }
        if (!several) {
            joined = first->Value();
            several = true;
        }
        joined += text->Value();
    }
    if (!first)
        return false;
    if (several)
        SetOwned(std::move(joined));
    else
        SetView(first->Value());
    return true;
}

void CImiFormText::SetView(std::string_view bytes)
{
    if (IsValidUtf8(bytes)) {
        text_ = bytes;
    } else {
        converted_ = TextFromFileBytes(bytes);
        text_ = converted_;
    }
}

void CImiFormText::SetOwned(std::string bytes)
{
    converted_ = IsValidUtf8(bytes) ? std::move(bytes) : TextFromFileBytes(bytes);
    text_ = converted_;
}

namespace {

//! The four texts of one "Properties" element, as views into the document
//! while it lives.
struct PropertiesTexts {
    bool hasTag = false;
    CImiFormText tag;
    CImiFormText type;
    CImiFormText count;
    CImiFormText value;
};

void ReadPropertiesTexts(const tinyxml2::XMLElement& element, PropertiesTexts& texts)
{
    for (const tinyxml2::XMLElement* child = element.FirstChildElement(); child;
         child = child->NextSiblingElement()) {
        const std::string_view name = child->Name();
        if (name == "tag") {
            texts.hasTag = texts.tag.Set(*child) || texts.hasTag;
        } else if (name == "type") {
            texts.type.Set(*child);
        } else if (name == "count") {
            texts.count.Set(*child);
        } else if (name == "value") {
            texts.value.Set(*child);
        }
    }
}

} // namespace

namespace {

template <class Items> void WriteItems(XmlOut& out, const Items& items, GroupFilter filter)
{
    for (const CImiMetadataItem& item : items) {
        if (!item.MatchesFilter(filter) || !item.HasValue())
            continue;
        if (const CTagsRegNodeTag* node = FindFormTagNode(item.GetTagId()))
            AddProperties(out, *node, item.GetValue());
    }
}

void WriteTemplateItems(
    XmlOut& out, CImiMetadata& block, const std::vector<TagId>& exportTemplate, GroupFilter filter)
{
    for (TagId id : exportTemplate) {
        const CImiMetadataItem& item = block.GetOrCreateItem(id);
        if (!item.MatchesFilter(filter))
            continue;
        if (const CTagsRegNodeTag* node = FindFormTagNode(id))
            AddProperties(out, *node, item.HasValue() ? item.GetValue() : CImiVarRef());
    }
}

} // namespace

int CImiMetadata::WriteXml(tinyxml2::XMLElement* parent, GroupFilter filter) const
{
    XmlOut out(parent);
    WriteItems(out, items_, filter);
    return 0;
}

int CImiMetadata::WriteXml(tinyxml2::XMLPrinter& printer, GroupFilter filter) const
{
    XmlOut out(printer);
    WriteItems(out, items_, filter);
    return 0;
}

int CImiMetadata::WriteXmlTemplate(
    tinyxml2::XMLElement* parent, const std::vector<TagId>& exportTemplate, GroupFilter filter)
{
    XmlOut out(parent);
    WriteTemplateItems(out, *this, exportTemplate, filter);
    return 0;
}

int CImiMetadata::WriteXmlTemplate(
    tinyxml2::XMLPrinter& printer, const std::vector<TagId>& exportTemplate, GroupFilter filter)
{
    XmlOut out(printer);
    WriteTemplateItems(out, *this, exportTemplate, filter);
    return 0;
}

namespace {

//! Reads the Properties elements from first on into imported, stopping after
//! more than ImiImportMaxValues values. False when it stopped. The values of
//! an unknown tag, or whose text or element does not read, go into
//! rejections when given.
template <class Values>
bool CollectXml(const tinyxml2::XMLElement* first, Values& imported,
    std::vector<ImiImportRejection>* rejections = nullptr)
{
    const CTagsRegistryServer* registry = CTagsRegistryServer::GetInstance();
    if (!registry)
        return true;
    for (const tinyxml2::XMLElement* element = first; element; element = element->NextSiblingElement()) {
        PropertiesTexts texts;
        ReadPropertiesTexts(*element, texts);
        if (!texts.hasTag)
            continue;
        const CTagsRegNodeTag* node = FindFormNameNode(texts.tag.Get());
        const auto reject = [&](const CTagsRegNodeTag* known, std::string reason = {}) {
            if (rejections)
                NoteImportRejection(
                    *rejections, texts.tag.Get(), known, texts.value.Get(), std::move(reason));
        };
        if (!node) {
            reject(nullptr);
            continue;
        }
        if ((node->GetFlags() & System) != 0)
            continue;
        // Count and type only screen the element: the value's own parse
        // decides both.
        ImiValueType type = ImiTypeInvalid;
        const std::string_view count = texts.count.Get(), typeName = texts.type.Get();
        if (count.empty() || typeName.empty() || !StartsWithNumber(count)
            || !ParseValueTypeName(typeName, type)) {
            reject(node, "the element gives no count or no type the form knows");
            continue;
        }
        // The import sets no ReadOnly tag (SamplesPerPixel); only names it
        // when the image's kind of file passes it over.
        const bool readOnly = (node->GetFlags() & ReadOnly) != 0;
        if (!IsTagId(CTagsRegistryServer::GetTagId(node))
            || !(readOnly ? imported.AddTextNeverSet(*node, texts.value.Get())
                          : imported.AddText(*node, texts.value.Get()))) {
            reject(node);
            continue;
        }
        if (imported.Block().Items().size() > ImiImportMaxValues)
            return false;
    }
    return true;
}

//! Counts the markup of a document's bytes as they are read: a document
//! with far more markup than the most values an import sets would give is
//! refused before it is parsed, as the parsed document costs several times
//! the file's size.
class MarkupBound {
public:
    bool operator()(std::string_view part)
    {
        constexpr std::size_t MarkupPerValue = 16; // a Properties element has 10 tags
        // memchr passes over long texts between the markup far faster than
        // a byte-by-byte count.
        const char* const end = part.data() + part.size();
        for (const char* p = part.data(); (p = static_cast<const char*>(std::memchr(p, '<', std::size_t(end - p))));
             ++p)
            ++markup_;
        return markup_ <= MarkupPerValue * ImiImportMaxValues;
    }

private:
    std::size_t markup_ = 0;
};

//! Values read without an image to measure them against.
class UnmeasuredValues {
public:
    bool AddText(const CTagsRegNodeTag& node, std::string_view text)
    {
        CImiVarRef value;
        if (!node.ParseText(value, text) || !value)
            return false;
        AddImportedValue(block_, CTagsRegistryServer::GetTagId(&node), value);
        return true;
    }
    //! Nothing without an image whose kind of file would pass it over.
    bool AddTextNeverSet(const CTagsRegNodeTag&, std::string_view) { return true; }
    const CImiMetadata& Block() const { return block_; }

private:
    CImiMetadata block_;
};

} // namespace

int CImiMetadata::ReadXml(const tinyxml2::XMLElement* first)
{
    UnmeasuredValues imported;
    CollectXml(first, imported);
    Apply(imported.Block());
    return 0;
}

std::string PrintXmlDocument(const tinyxml2::XMLDocument& document)
{
    tinyxml2::XMLPrinter printer;
    document.Print(&printer);
    return PrintedText(printer);
}

ImiResult CImiImage::ExportXml(const std::string& path)
{
    const CImiAutoRef<CImiMetadata> block = metadata_;
    exportProblem_.clear();
    return ExportDocument(
        path, bool(block),
        [&](tinyxml2::XMLPrinter& printer, GroupFilter filter) { block->WriteXml(printer, filter); },
        &exportProblem_);
}

ImiResult CImiImage::ExportXmlTemplate(const std::string& path, const std::vector<TagId>& exportTemplate)
{
    const CImiAutoRef<CImiMetadata> block = metadata_;
    return ExportDocument(path, bool(block), [&](tinyxml2::XMLPrinter& printer, GroupFilter filter) {
        block->WriteXmlTemplate(printer, exportTemplate, filter);
    });
}

ImiResult CImiImage::ImportXml(const std::string& path)
{
    importRefusal_.clear();
    importProblem_.clear();
    importRejections_.clear();
    if (!metadata_) {
        importProblem_ = NoMetadataProblem;
        return E_IMI_NO_METADATA;
    }
    // A value's blanks at either end are its own: never collapsed.
    tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
    if (const ImiResult read = ParseImportDocument(path, document, MarkupBound(), ImiImportFileLimit, &importProblem_);
        ImiFailed(read)) {
        if (read == E_IMI_TOO_LARGE)
            importRefusal_ = TooManyValuesReason();
        return read;
    }
    // Any other document would import nothing and report success.
    const tinyxml2::XMLElement* root = document.RootElement();
    if (std::string problem = XmlFormRootProblem(root); !problem.empty()) {
        importProblem_ = std::move(problem);
        return root ? E_IMI_BAD_FORMAT : E_IMI_CANNOT_OPEN;
    }
    // Comments, processing instructions (ParseImportDocument) and blank text
    // between the elements are passed over wherever they stand.
    CImiImportValues imported(*this);
    for (const char* name : { "ExifInfo", "IptcInfo" })
        if (const tinyxml2::XMLElement* group = root->FirstChildElement(name))
            if (const tinyxml2::XMLElement* first = group->FirstChildElement())
                if (!CollectXml(first, imported, &importRejections_)) {
                    importRefusal_ = TooManyValuesReason();
                    return E_IMI_TOO_LARGE;
                }
    if (const ImiResult fits = CheckImportedValues(imported); ImiFailed(fits))
        return fits;
    imported.ApplyChangesTo(*metadata_, &importRejections_);
    return S_IMI_OK;
}

} // namespace ZAVEzi
