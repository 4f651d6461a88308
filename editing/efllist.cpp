/*
 * Keeps the camera list in an XML file whose root holds "eflitem" elements, each with maker, model
 * and factor children. Save builds the document with tinyxml2 and hands the printed bytes to one
 * atomic writer. Load and EflFileDamage share ParseEflFile, which sorts a file into read, missing,
 * unopenable or not whole. LoadEflListKeepingDamaged judges the file before loading and moves a
 * damaged one aside, and SaveEflListUnlessDamaged refuses to replace it. ApplyEflListToImage looks
 * up the image's maker and model and either learns a new camera or passes a known factor on.
 */
#include "editing/efllist.h"

#include <tinyxml2.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>
#include <string_view>

#include "metadata/files/imiformfile.h"
#include "metadata/files/imiimage.h"
#include "metadata/files/imimetadata.h"
#include "metadata/registry/tagsregistryserver.h"
#include "metadata/values/imiconvert.h"
#include "metadata/values/imivartext.h"
#include "platform/fileops/imifileops.h"
#include "platform/xdg/imixdgfolders.h"

#include <sys/stat.h>

namespace ZAVEzi {

namespace {

//! Every write of the list goes through here, so that it can move to another
//! atomic writer in one place.
ImiResult WriteEflFile(const std::string& path, std::string_view bytes, std::string* reason)
{
    return WriteFileReplacing(path, bytes, reason);
}

//! The factor with six decimals, as "%lf" prints it (1.5 is "1.500000").
std::string FactorText(double factor)
{
    char text[400];
    // Fixed notation with six decimals, so 0.625 gives "0.625000"; 400 bytes hold even 1e308
    // written this way (309 digits, the point and six decimals). On any conversion error the text
    // is zero.
    const auto [end, error] = std::to_chars(text, text + sizeof text, factor, std::chars_format::fixed, 6);
    return error == std::errc() ? std::string(text, end) : std::string("0.000000");
}

//! The number at the start of text, as "%lf" scans it (leading blanks and a
//! plus sign allowed, anything may follow); 0 when there is none.
double ScanFactor(std::string_view text)
{
    // std::from_chars accepts neither leading blanks nor a plus sign, so both are stripped first;
    // for " +1.5x" the scan reads 1.5 and ignores the "x".
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Text with no number at its start, such as "abc", gives 0, which counts as an undefined
    // factor.
    return error == std::errc() ? value : 0;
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
        // A child with no text, such as an empty factor element, is skipped and the item keeps its
        // default (factor 0).
        const char* text = child->GetText();
        if (!text)
            continue;
        // Unknown child names are ignored; when a name repeats, the last one read wins.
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
    // A missing tag or any value type other than ASCII gives empty text, which ApplyEflListToImage
    // treats as no camera.
    if (!value.IsValid() || !value->IsA(CImiVarAscii::classInfo))
        return {};
    return static_cast<const CImiVarAscii&>(*value).GetText();
}

enum class EflFileState { Read, Missing, CannotOpen, NotWhole };

//! Parses the list file whole; with the reason when it exists but cannot be
//! read whole.
EflFileState ParseEflFile(const std::string& path, tinyxml2::XMLDocument& doc, std::string& reason)
{
    struct stat info { };
    // Only a missing entry counts as missing; any other lstat failure falls through to the read,
    // which then reports that it cannot open.
    if (::lstat(path.c_str(), &info) != 0 && errno == ENOENT)
        return EflFileState::Missing;
    std::string bytes;
    if (S_ISREG(info.st_mode) && std::uint64_t(info.st_size) > EflFileLimit) {
        reason = "it is larger than " + std::to_string(EflFileLimit) + " bytes";
        return EflFileState::CannotOpen;
    }
    if (ReadImportFile(path, bytes, EflFileLimit) != S_IMI_OK) {
        reason = "it cannot be opened or is no regular file";
        return EflFileState::CannotOpen;
    }
    // The checks run in order and only the first failure names the reason.
    if (bytes.find('\0') != std::string::npos)
        reason = "it holds a NUL byte";
    else if (doc.Parse(bytes.data(), bytes.size()) != tinyxml2::XML_SUCCESS)
        reason = std::string("it is not well-formed XML (") + doc.ErrorStr() + ")";
    else if (!doc.FirstChildElement())
        reason = "it holds no element";
    // Callers pass an empty reason, so it is non-empty here only when a check above failed.
    return reason.empty() ? EflFileState::Read : EflFileState::NotWhole;
}

//! Moves the file to path + ".bad" or the first free ".bad.N"; never over an
//! existing file. The name it got, or empty when it could not be moved.
std::string MoveAside(const std::string& path)
{
    CImiFileOps& ops = CImiFileOps::Current();
    // Link fails with EEXIST when a name is taken, so an existing file is never replaced; after
    // ".bad" through ".bad.99" are all taken it gives up.
    for (int n = 0; n < 100; ++n) {
        const std::string aside = path + ".bad" + (n == 0 ? std::string() : "." + std::to_string(n));
        if (ops.Link(path.c_str(), aside.c_str()) == 0) {
            // Link plus unlink makes a move that cannot overwrite; when the original cannot be
            // removed, the new link is taken back so the file keeps only its own name.
            if (ops.Unlink(path.c_str()) == 0)
                return aside;
            ops.Unlink(aside.c_str());
            return {};
        }
        // Any failure other than a taken name ends the search at once.
        if (errno != EEXIST)
            return {};
    }
    return {};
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
    // A linear scan, so among duplicates the earliest one wins.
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

ImiResult CEflList::Save(const std::string& path, std::string* reason) const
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
    // CStrSize counts the terminating NUL, which must not go into the file.
    return WriteEflFile(path, std::string_view(printer.CStr(), std::size_t(printer.CStrSize() - 1)), reason);
}

ImiResult CEflList::Load(const std::string& path)
{
    tinyxml2::XMLDocument doc;
    std::string reason;
    switch (ParseEflFile(path, doc, reason)) {
    case EflFileState::Read:
        break;
    case EflFileState::NotWhole:
        return E_IMI_BAD_FORMAT;
    default:
        return E_IMI_CANNOT_OPEN;
    }
    std::vector<EflItem> read;
    // ParseEflFile has made sure a root element exists. From the first eflitem on, every following
    // sibling element is read, whatever its name.
    const tinyxml2::XMLElement* first = doc.FirstChildElement()->FirstChildElement("eflitem");
    for (const tinyxml2::XMLElement* element = first; element; element = element->NextSiblingElement())
        if (auto item = ReadItem(*element))
            read.push_back(std::move(*item));
    // The items are replaced only here, after a whole parse, so a failed Load leaves the list as
    // it was.
    items = std::move(read);
    return S_IMI_OK;
}

std::string EflFileDamage(const std::string& path)
{
    tinyxml2::XMLDocument doc;
    std::string reason;
    // Only the reason is kept, so a missing file gives empty text just like a file that reads
    // whole.
    ParseEflFile(path, doc, reason);
    return reason;
}

std::string LoadEflListKeepingDamaged(CEflList& list, const std::string& path)
{
    const std::string reason = EflFileDamage(path);
    // The file is parsed twice, here to judge it and again in Load. A missing file also takes this
    // path; Load then fails and the list stays as it was.
    if (reason.empty()) {
        list.Load(path);
        return {};
    }
    const std::string told = "The 35 mm equivalent list " + path + " cannot be read whole: " + reason + ".";
    // After the move the path is free, so the next save writes a new file there; the list is not
    // loaded from the damaged one.
    if (const std::string aside = MoveAside(path); !aside.empty())
        return told + " It was kept as " + aside + ", and a new list is started.";
    return told + " It is left as it is and will not be written.";
}

ImiResult SaveEflListUnlessDamaged(const CEflList& list, const std::string& path)
{
    // A missing file reports no damage, so the first save creates it.
    if (!EflFileDamage(path).empty())
        return E_IMI_WRITE_FAILED;
    return list.Save(path);
}

std::string EflListPath()
{
    const std::string config = XdgConfigHome();
    return config.empty() ? std::string() : config + "/Fernwick/Tagsmith/efl.xml";
}

void ApplyEflListToImage(CEflList& list, CImiImage& image)
{
    const CImiAutoRef<CImiMetadata> metadata = image.GetMetadata();
    const CTagsRegistryServer* registry = CTagsRegistryServer::GetInstance();
    if (!metadata.IsValid() || !registry)
        return;
    // The current camera is set even when empty, so each opened image replaces the last one's.
    list.currentMaker = AsciiText(*metadata, *registry, "/Exif/Image/Make");
    list.currentModel = AsciiText(*metadata, *registry, "/Exif/Image/Model");
    if (list.currentMaker.empty() || list.currentModel.empty())
        return;
    // A camera met for the first time is learned with factor 0 and the image gets no factor; a
    // known one passes its factor on, even one below EflUndefinedFactor.
    const int index = list.Find(list.currentMaker, list.currentModel);
    if (index < 0)
        list.Add(list.currentMaker, list.currentModel, 0);
    else
        image.Set35mmFocalLength(list.items[std::size_t(index)].factor);
}

} // namespace ZAVEzi
