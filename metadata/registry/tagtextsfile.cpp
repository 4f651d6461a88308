/*
 * Reads and writes the XML file of node titles and descriptions and finds where it lives. Load
 * parses the whole file with tinyxml2 and turns each element's hexadecimal id into a group,
 * subgroup and number. It then copies the texts onto the matching registry node. Save walks every
 * node below the root with CTagsRegNodeIterator, writes one tag element each, and hands the
 * printed text to the atomic writer. The path helpers look for a per-user file first, then one
 * beside the program, then one under the install's share folder.
 */
#include "metadata/registry/tagtextsfile.h"

#include "metadata/registry/tagsregistryserver.h"
#include "metadata/registry/tagsregnodeiterator.h"
#include "metadata/values/imiconvert.h"
#include "platform/fileops/imiatomicwrite.h"

#include <tinyxml2.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ZAVEzi {

namespace fs = std::filesystem;

namespace {

constexpr const char* appFolder = "Fernwick/Tagsmith";

// Reads "0x0201010f" or "201010f" as a whole hexadecimal number of 32 bits.
bool parseHexId(const char* text, TagId& id)
{
    if (!text)
        return false;
    std::string_view digits(text);
    // The prefix is optional; "0x" alone leaves no digits and fails below.
    if (digits.size() >= 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
        digits.remove_prefix(2);
    if (digits.empty())
        return false;
    std::uint32_t value = 0;
    const char* end = digits.data() + digits.size();
    // from_chars reads base 16 and reports result_out_of_range for values above 32 bits. Requiring
    // ptr to reach the end rejects trailing junk such as "12g" or "0x1 ".
    auto [ptr, ec] = std::from_chars(digits.data(), end, value, 16);
    if (ec != std::errc() || ptr != end)
        return false;
    id = value;
    return true;
}

// Text as it may go into the XML file: valid UTF-8 without the control
// characters XML 1.0 forbids (they become U+FFFD).
std::string xmlSafeText(std::string_view text)
{
    std::string safe = TextFromFileBytes(text);
    std::string out;
    out.reserve(safe.size());
    for (char c : safe) {
        const unsigned char byte = static_cast<unsigned char>(c);
        // UTF-8 continuation and lead bytes are all 0x80 or above, so a byte-wise test touches
        // only single-byte control characters. Tab, line feed and carriage return are kept; for
        // example 0x01 becomes the three bytes of U+FFFD.
        if (byte < 0x20 && c != '\t' && c != '\n' && c != '\r')
            out += "\xEF\xBF\xBD";
        else
            out += c;
    }
    return out;
}

std::string flagText(std::uint32_t flags)
{
    std::string text;
    // Each set flag adds a "|" then its name, so Mandatory with ReadOnly gives
    // "|Mandatory|ReadOnly"; no flags gives an empty string.
    if (flags & Mandatory)
        text += "|Mandatory";
    if (flags & Repeatable)
        text += "|Repeatable";
    if (flags & ReadOnly)
        text += "|ReadOnly";
    if (flags & System)
        text += "|System";
    return text;
}

void addTextChild(
    tinyxml2::XMLDocument& doc, tinyxml2::XMLElement* parent, const char* name, std::string_view text)
{
    tinyxml2::XMLElement* child = doc.NewElement(name);
    // Empty text leaves the element with no text node, so it prints as an empty element such as
    // <title/>.
    if (!text.empty())
        child->SetText(xmlSafeText(text).c_str());
    parent->InsertEndChild(child);
}

bool readWholeFile(const std::string& path, std::string& bytes)
{
    std::error_code ec;
    // A missing path, a folder or any error from the filesystem check reports failure before
    // opening.
    if (!fs::is_regular_file(path, ec))
        return false;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    // bad() catches a read error during the copy; reaching the end of the file alone does not set
    // it.
    if (in.bad())
        return false;
    bytes = std::move(buffer).str();
    return true;
}

// Writes bytes through the atomic writer (flushed; an existing file keeps its
// mode and group), making the folder first.
bool replaceFile(const std::string& path, const std::string& bytes)
{
    const fs::path target(path);
    std::error_code ec;
    if (target.has_parent_path())
        fs::create_directories(target.parent_path(), ec);
    CImiWritePolicy policy;
    policy.flush = true;
    policy.keepModeAndGroup = true;
    return bool(WriteFileAtomically(path, bytes, policy));
}

} // namespace

bool CTagTextsFile::Load(CTagsRegistryServer& registry, const std::string& filePath)
{
    std::string bytes;
    if (!readWholeFile(filePath, bytes))
        return false;
    // The declared encoding is not trusted: older files say UTF-16 and hold
    // 8-bit text. The text is read as UTF-8, or Windows-1252 where it is not.
    tinyxml2::XMLDocument doc;
    // The bytes are parsed as they are, whatever encoding the declaration names. A parse error or
    // a document without any element returns false before the registry is touched.
    if (doc.Parse(bytes.data(), bytes.size()) != tinyxml2::XML_SUCCESS || !doc.FirstChildElement())
        return false;

    // Every top-level element is searched, not only the first, and each of its child elements is
    // taken as one tag entry.
    for (auto* top = doc.FirstChildElement(); top; top = top->NextSiblingElement()) {
        for (auto* element = top->FirstChildElement(); element; element = element->NextSiblingElement()) {
            TagId id = 0;
            // Entries whose id is missing, malformed or rejected by IsTagId are skipped, not
            // treated as errors.
            if (!parseHexId(element->Attribute("id"), id) || !IsTagId(id))
                continue;
            const char* title = nullptr;
            const char* description = nullptr;
            for (auto* child = element->FirstChildElement(); child; child = child->NextSiblingElement()) {
                const char* text = child->GetText();
                // Empty or missing text counts as absent. When a child name repeats, the last
                // non-empty one wins.
                if (!text || !*text)
                    continue;
                if (std::string_view(child->Name()) == "title")
                    title = text;
                else if (std::string_view(child->Name()) == "description")
                    description = text;
            }
            if (!title)
                continue;
            // The 32-bit id is split into group, subgroup and tag number to address the node.
            CTagsRegNode* node
                = registry.FindNodeById({ TagGroupOfTag(id), TagSubgroupOfTag(id), TagNumberOfTag(id) });
            if (!node)
                continue;
            node->SetTitle(TextFromFileBytes(title));
            // A title without a description clears the node's description rather than keeping the
            // old one.
            node->SetDescription(description ? TextFromFileBytes(description) : std::string());
        }
    }
    // True even when no element matched a node; only an unreadable or unparsable file returns
    // false.
    return true;
}

bool CTagTextsFile::Save(const CTagsRegistryServer& registry, const std::string& filePath)
{
    tinyxml2::XMLDocument doc;
    doc.InsertFirstChild(doc.NewDeclaration("xml version=\"1.0\" encoding=\"UTF-8\""));
    tinyxml2::XMLElement* tags = doc.NewElement("tags");
    doc.InsertEndChild(tags);

    // The filter is the base node class, so every node below the root is written, containers
    // included; the root itself is not.
    for (CTagsRegNodeIterator it(registry.GetRoot(), CTagsRegNode::classInfo); it.IsValid(); it.Advance()) {
        const CTagsRegNode* node = it.GetNode();
        tinyxml2::XMLElement* tag = doc.NewElement("tag");
        // Each node's own id: two siblings of one name must not share an id.
        char id[16];
        // "0x" plus eight hex digits and the terminator take 11 bytes, so the 16-byte buffer
        // always holds the id.
        std::snprintf(id, sizeof id, "0x%08x", unsigned(CTagsRegistryServer::GetTagId(node)));
        tag->SetAttribute("id", id);
        addTextChild(doc, tag, "name", CTagsRegistryServer::GetTagPath(node));
        addTextChild(doc, tag, "title", node->GetTitle());
        addTextChild(doc, tag, "description", node->GetDescription());
        // IsA matches the exact class only, so enum nodes and containers get no flag element.
        if (node->IsA(CTagsRegNodeTag::classInfo))
            addTextChild(doc, tag, "flag", flagText(static_cast<const CTagsRegNodeTag*>(node)->GetFlags()));
        tags->InsertEndChild(tag);
    }

    tinyxml2::XMLPrinter printer;
    doc.Print(&printer);
    // CStrSize counts the terminating zero.
    const int size = printer.CStrSize();
    // Drops the terminating zero from the printer's size; a size of 0 or less writes an empty
    // file.
    return replaceFile(filePath, std::string(printer.CStr(), size > 0 ? std::size_t(size - 1) : 0));
}

std::string CTagTextsFile::FileName(const std::string& programPath)
{
    fs::path name = fs::path(programPath).filename();
    // filename() is empty for an empty path or one ending in a separator; the default name is used
    // then.
    if (name.empty())
        name = "tagsmith";
    name.replace_extension(".tags");
    return name.string();
}

std::string CTagTextsFile::UserPath(const std::string& programPath)
{
    fs::path base;
    // XDG_DATA_HOME counts only when it is an absolute path; otherwise a non-empty HOME gives
    // ~/.local/share. Without either the result is empty.
    if (const char* dataHome = std::getenv("XDG_DATA_HOME"); dataHome && *dataHome == '/')
        base = dataHome;
    else if (const char* home = std::getenv("HOME"); home && *home)
        base = fs::path(home) / ".local" / "share";
    else
        return {};
    return (base / appFolder / FileName(programPath)).string();
}

std::string CTagTextsFile::ReadPath(const std::string& programPath)
{
    std::error_code ec;
    const std::string user = UserPath(programPath);
    if (!user.empty() && fs::is_regular_file(user, ec))
        return user;
    const fs::path program(programPath);
    // An empty programPath would give a bare relative name here, so the check below also requires
    // a non-empty programPath.
    const fs::path beside = program.parent_path() / FileName(programPath);
    if (!programPath.empty() && fs::is_regular_file(beside, ec))
        return beside.string();
    // Two levels up from the program, so /usr/bin/prog gives /usr/share/<app folder>/prog.tags.
    const fs::path shared = program.parent_path().parent_path() / "share" / appFolder / FileName(programPath);
    if (!programPath.empty() && fs::is_regular_file(shared, ec))
        return shared.string();
    return {};
}

std::string CTagTextsFile::ProgramPath()
{
    std::error_code ec;
    // The error code form of read_symlink does not throw; any failure, such as a system without
    // /proc, returns an empty path.
    const fs::path path = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : path.string();
}

} // namespace ZAVEzi
