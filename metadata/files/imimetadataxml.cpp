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

void AddTextChild(tinyxml2::XMLElement* parent, const char* name, std::string_view text)
{
    tinyxml2::XMLElement* child = parent->InsertNewChildElement(name);
    child->SetText(XmlSafeText(text).c_str());
}

//! One "Properties" element; value is none for an item without value.
void AddProperties(tinyxml2::XMLElement* parent, const CTagsRegNodeTag& node, const CImiVarRef& value)
{
    tinyxml2::XMLElement* properties = parent->InsertNewChildElement("Properties");
    AddTextChild(properties, "tag", CTagsRegistryServer::GetTagPath(&node));
    AddTextChild(properties, "type", GetTypeName(node.GetType()));
    const unsigned count = value ? unsigned(value->GetCount()) : 0u;
    AddTextChild(properties, "count", std::to_string(count));
    std::string text;
    if (value && node.GetEditText(value, text))
        AddTextChild(properties, "value", text);
}

//! The document as text. The printer writes a carriage return inside a text
//! as it is, and every XML reader turns it into a line feed: written as a
//! character reference it survives (the printer's own line ends are LF).
std::string PrintDocument(const tinyxml2::XMLDocument& document)
{
    tinyxml2::XMLPrinter printer;
    document.Print(&printer);
    const std::string_view printed(
        printer.CStr(), std::size_t(printer.CStrSize() > 0 ? printer.CStrSize() - 1 : 0));
    std::string out;
    out.reserve(printed.size());
    for (char c : printed) {
        if (c == '\r')
            out += "&#13;";
        else
            out += c;
    }
    return out;
}

template <class WriteGroup>
ImiResult ExportDocument(const std::string& path, bool hasBlock, WriteGroup&& writeGroup)
{
    tinyxml2::XMLDocument document;
    document.InsertEndChild(document.NewDeclaration());
    tinyxml2::XMLElement* root = document.NewElement("Export");
    document.InsertEndChild(root);
    GroupFilter filter = TagGroupFile;
    for (const char* name : GroupElementNames) {
        tinyxml2::XMLElement* group = root->InsertNewChildElement(name);
        if (hasBlock)
            writeGroup(group, filter);
        ++filter;
    }
    return WriteFileReplacing(path, PrintDocument(document));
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

int CImiMetadata::WriteXml(tinyxml2::XMLElement* parent, GroupFilter filter) const
{
    for (const CImiMetadataItem& item : items_) {
        if (!item.MatchesFilter(filter) || !item.HasValue())
            continue;
        if (const CTagsRegNodeTag* node = FindFormTagNode(item.GetTagId()))
            AddProperties(parent, *node, item.GetValue());
    }
    return 0;
}

int CImiMetadata::WriteXmlTemplate(
    tinyxml2::XMLElement* parent, const std::vector<TagId>& exportTemplate, GroupFilter filter)
{
    for (TagId id : exportTemplate) {
        const CImiMetadataItem& item = GetOrCreateItem(id);
        if (!item.MatchesFilter(filter))
            continue;
        if (const CTagsRegNodeTag* node = FindFormTagNode(id))
            AddProperties(parent, *node, item.HasValue() ? item.GetValue() : CImiVarRef());
    }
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

ImiResult CImiImage::ExportXml(const std::string& path)
{
    const CImiAutoRef<CImiMetadata> block = metadata_;
    return ExportDocument(path, bool(block),
        [&](tinyxml2::XMLElement* group, GroupFilter filter) { block->WriteXml(group, filter); });
}

ImiResult CImiImage::ExportXmlTemplate(const std::string& path, const std::vector<TagId>& exportTemplate)
{
    const CImiAutoRef<CImiMetadata> block = metadata_;
    return ExportDocument(path, bool(block), [&](tinyxml2::XMLElement* group, GroupFilter filter) {
        block->WriteXmlTemplate(group, exportTemplate, filter);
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
