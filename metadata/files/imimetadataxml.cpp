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
    void Text(const char* text)
    {
        if (printer_)
            printer_->PushText(text);
        else
            element_->SetText(text);
    }
    void Close()
    {
        if (printer_)
            printer_->CloseElement();
        else
            element_ = element_->Parent()->ToElement();
    }

private:
    tinyxml2::XMLElement* element_ = nullptr;
    tinyxml2::XMLPrinter* printer_ = nullptr;
};

void AddTextChild(XmlOut& out, const char* name, std::string_view text)
{
    out.Open(name);
    out.Text(XmlSafeText(text).c_str());
    out.Close();
}

//! One "Properties" element; value is none for an item without value.
void AddProperties(XmlOut& out, const CTagsRegNodeTag& node, const CImiVarRef& value)
{
    out.Open("Properties");
    AddTextChild(out, "tag", CTagsRegistryServer::GetTagPath(&node));
    AddTextChild(out, "type", GetTypeName(node.GetType()));
    const unsigned count = value ? unsigned(value->GetCount()) : 0u;
    AddTextChild(out, "count", std::to_string(count));
    std::string text;
    if (value && node.GetEditText(value, text))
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
ImiResult ExportDocument(const std::string& path, bool hasBlock, WriteGroup&& writeGroup)
{
    tinyxml2::XMLPrinter printer;
    printer.PushDeclaration("xml version=\"1.0\" encoding=\"UTF-8\"");
    printer.OpenElement("Export");
    GroupFilter filter = TagGroupFile;
    for (const char* name : GroupElementNames) {
        printer.OpenElement(name);
        if (hasBlock)
            writeGroup(printer, filter);
        printer.CloseElement();
        ++filter;
    }
    printer.CloseElement();
    return WriteFileReplacing(path, PrintedText(printer));
}

//! True when the text starts (after blanks and a sign) with a decimal
//! number, as a "%u" scan would find one; trailing text does not matter.
bool StartsWithNumber(const std::string& text)
{
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    return i < text.size() && text[i] >= '0' && text[i] <= '9';
}

//! The four texts of one "Properties" element.
struct PropertiesTexts {
    bool hasTag = false;
    std::string tag;
    std::string type;
    std::string count;
    std::string value;
};

PropertiesTexts ReadPropertiesTexts(const tinyxml2::XMLElement& element)
{
    PropertiesTexts texts;
    for (const tinyxml2::XMLElement* child = element.FirstChildElement(); child;
         child = child->NextSiblingElement()) {
        const tinyxml2::XMLNode* first = child->FirstChild();
        if (!first || !first->ToText())
            continue;
        const std::string_view name = child->Name();
        std::string text = TextFromFileBytes(first->Value());
        if (name == "tag") {
            texts.tag = std::move(text);
            texts.hasTag = true;
        } else if (name == "type") {
            texts.type = std::move(text);
        } else if (name == "count") {
            texts.count = std::move(text);
        } else if (name == "value") {
            texts.value = std::move(text);
        }
    }
    return texts;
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
//! more than ImiImportMaxValues values. False when it stopped.
bool CollectXml(const tinyxml2::XMLElement* first, CImiMetadata& imported)
{
    const CTagsRegistryServer* registry = CTagsRegistryServer::GetInstance();
    if (!registry)
        return true;
    for (const tinyxml2::XMLElement* element = first; element; element = element->NextSiblingElement()) {
        const PropertiesTexts texts = ReadPropertiesTexts(*element);
        if (!texts.hasTag)
            continue;
        const CTagsRegNodeTag* node = registry->FindTagNodeByPath(texts.tag);
        if (!node || (node->GetFlags() & (System | ReadOnly)) != 0)
            continue;
        const TagId id = CTagsRegistryServer::GetTagId(node);
        // Count and type only screen the element: the value's own parse
        // decides both.
        ImiValueType type = ImiTypeInvalid;
        if (texts.count.empty() || texts.type.empty() || !StartsWithNumber(texts.count)
            || !ParseValueTypeName(texts.type, type))
            continue;
        CImiVarRef value;
        if (!IsTagId(id) || !node->ParseText(value, texts.value) || !value)
            continue;
        AddImportedValue(imported, id, value);
        if (imported.Items().size() > ImiImportMaxValues)
            return false;
    }
    return true;
}

//! A document with far more markup than the most values an import sets
//! would give is refused before it is parsed: the parsed document costs
//! several times the file's size.
bool HasTooMuchMarkup(std::string_view bytes)
{
    constexpr std::size_t MarkupPerValue = 16; // a Properties element has 10 tags
    return std::size_t(std::count(bytes.begin(), bytes.end(), '<')) > MarkupPerValue * ImiImportMaxValues;
}

} // namespace

int CImiMetadata::ReadXml(const tinyxml2::XMLElement* first)
{
    CImiMetadata imported;
    CollectXml(first, imported);
    Apply(imported);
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
    return ExportDocument(path, bool(block),
        [&](tinyxml2::XMLPrinter& printer, GroupFilter filter) { block->WriteXml(printer, filter); });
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
    if (!metadata_)
        return E_IMI_NO_METADATA;
    importRefusal_.clear();
    std::string bytes;
    if (const ImiResult read = ReadImportFile(path, bytes); ImiFailed(read))
        return read;
    if (HasTooMuchMarkup(bytes)) {
        importRefusal_ = TooManyValuesReason();
        return E_IMI_TOO_LARGE;
    }
    tinyxml2::XMLDocument document;
    const bool parsed = document.Parse(bytes.data(), bytes.size()) == tinyxml2::XML_SUCCESS;
    std::string().swap(bytes); // the document holds its own copy
    if (!parsed)
        return E_IMI_CANNOT_OPEN;
    const tinyxml2::XMLElement* root = document.RootElement();
    if (!root)
        return E_IMI_CANNOT_OPEN;
    // Only a group whose first node is an element is read.
    CImiMetadata imported;
    for (const char* name : { "ExifInfo", "IptcInfo" })
        if (const tinyxml2::XMLElement* group = root->FirstChildElement(name))
            if (const tinyxml2::XMLNode* first = group->FirstChild(); first && first->ToElement())
                if (!CollectXml(first->ToElement(), imported)) {
                    importRefusal_ = TooManyValuesReason();
                    return E_IMI_TOO_LARGE;
                }
    if (const ImiResult fits = CheckImportedValues(imported); ImiFailed(fits))
        return fits;
    metadata_->Apply(imported);
    return S_IMI_OK;
}

} // namespace ZAVEzi
