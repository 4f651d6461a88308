#include "editing/efllist.h"

#include <tinyxml2.h>

#include <cstdio>
#include <cstdlib>

#include "metadata/files/imiformfile.h"
#include "metadata/files/imiimage.h"
#include "metadata/files/imimetadata.h"
#include "metadata/registry/tagsregistryserver.h"
#include "metadata/values/imiconvert.h"
#include "metadata/values/imivartext.h"
#include "platform/registry/imiregistrykey.h"

namespace ZAVEzi {

namespace {

//! Every write of the list goes through here, so that it can move to another
//! atomic writer in one place.
ImiResult WriteEflFile(const std::string& path, std::string_view bytes)
{
    return WriteFileReplacing(path, bytes);
}

//! The factor as "%lf" prints it (six decimals), always with a full stop.
std::string FactorText(double factor)
{
    char text[64];
    // The program keeps LC_NUMERIC at "C", so the decimal point is a full stop.
    std::snprintf(text, sizeof text, "%lf", factor);
    return text;
}

//! A number at the start of text, as "%lf" scans it; 0 when there is none.
double ScanFactor(const char* text)
{
    double value = 0;
    if (std::sscanf(text, "%lf", &value) != 1)
        return 0;
    return value;
}

void AddTextChild(tinyxml2::XMLElement* parent, const char* name, const std::string& text)
{
    parent->InsertNewChildElement(name)->SetText(XmlSafeText(text).c_str());
}

//! One item from an element's children; an empty maker or model drops it.
std::optional<EflItem> ReadItem(const tinyxml2::XMLElement& element)
{
    EflItem item;
    for (const tinyxml2::XMLElement* child = element.FirstChildElement(); child;
         child = child->NextSiblingElement()) {
        const char* text = child->GetText();
        if (!text)
            continue;
        const std::string_view name = child->Name();
        // Files written by earlier versions may hold 8-bit text.
        if (name == "maker")
            item.maker = TextFromFileBytes(text);
        else if (name == "model")
            item.model = TextFromFileBytes(text);
        else if (name == "factor")
            item.factor = ScanFactor(text);
    }
    if (item.maker.empty() || item.model.empty())
        return std::nullopt;
    return item;
}

//! The text of an item only when it is exactly an ASCII text value.
std::string AsciiText(const CImiMetadata& metadata, const CTagsRegistryServer& registry, const char* path)
{
    const CImiVarRef value = metadata.GetValue(registry.FindTagId(path));
    if (!value.IsValid() || !value->IsA(CImiVarAscii::classInfo))
        return {};
    return static_cast<const CImiVarAscii&>(*value).GetText();
}

} // namespace

void CEflList::Add(const std::string& maker, const std::string& model, double factor)
{
    items.push_back(EflItem{maker, model, factor});
}

void CEflList::Append(const EflItem& item)
{
    items.push_back(item);
}

int CEflList::Find(const std::string& maker, const std::string& model) const
{
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i].maker == maker && items[i].model == model)
            return int(i);
    return -1;
}

void CEflList::CopyFrom(const CEflList& other)
{
    currentMaker = other.currentMaker;
    currentModel = other.currentModel;
    items = other.items;
}

ImiResult CEflList::Save(const std::string& path) const
{
    tinyxml2::XMLDocument doc;
    doc.InsertEndChild(doc.NewDeclaration("xml version=\"1.0\" encoding=\"UTF-8\""));
    tinyxml2::XMLElement* root = doc.NewElement("efls");
    doc.InsertEndChild(root);
    for (const EflItem& item : items) {
        tinyxml2::XMLElement* element = root->InsertNewChildElement("eflitem");
        AddTextChild(element, "maker", item.maker);
        AddTextChild(element, "model", item.model);
        AddTextChild(element, "factor", FactorText(item.factor));
    }
    tinyxml2::XMLPrinter printer;
    doc.Print(&printer);
    return WriteEflFile(path, std::string_view(printer.CStr(), std::size_t(printer.CStrSize() - 1)));
}

ImiResult CEflList::Load(const std::string& path)
{
    std::string bytes;
    if (const ImiResult result = ReadImportFile(path, bytes); result != S_IMI_OK)
        return result;
    tinyxml2::XMLDocument doc;
    if (doc.Parse(bytes.data(), bytes.size()) != tinyxml2::XML_SUCCESS || !doc.FirstChildElement())
        return E_IMI_BAD_FORMAT;
    std::vector<EflItem> read;
    const tinyxml2::XMLElement* first = doc.FirstChildElement()->FirstChildElement("eflitem");
    for (const tinyxml2::XMLElement* element = first; element; element = element->NextSiblingElement())
        if (auto item = ReadItem(*element))
            read.push_back(std::move(*item));
    items = std::move(read);
    return S_IMI_OK;
}

std::string EflListPath()
{
    return UserConfigFolder() + "/Fernwick/Tagsmith/efl.xml";
}

void ApplyEflListToImage(CEflList& list, CImiImage& image)
{
    const CImiAutoRef<CImiMetadata> metadata = image.GetMetadata();
    const CTagsRegistryServer* registry = CTagsRegistryServer::GetInstance();
    if (!metadata.IsValid() || !registry)
        return;
    list.currentMaker = AsciiText(*metadata, *registry, "/Exif/Image/Make");
    list.currentModel = AsciiText(*metadata, *registry, "/Exif/Image/Model");
    if (list.currentMaker.empty() || list.currentModel.empty())
        return;
    const int index = list.Find(list.currentMaker, list.currentModel);
    if (index < 0)
        list.Add(list.currentMaker, list.currentModel, 0);
    else
        image.Set35mmFocalLength(list.items[std::size_t(index)].factor);
}

} // namespace ZAVEzi
