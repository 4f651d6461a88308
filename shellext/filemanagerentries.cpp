#include "shellext/filemanagerentries.h"

#include "metadata/files/imiextensions.h"
#include "metadata/files/imiformfile.h"
#include "platform/xdg/imixdgfolders.h"
#include "shellext/shellcommands.h"

#include <tinyxml2.h>

#include <array>
#include <filesystem>
#include <sys/stat.h>

namespace ZAVEzi {

namespace {

namespace fs = std::filesystem;

//! One entry of the file managers' menus: a command of the context menu or
//! the Properties window ("--properties").
struct HostAction {
    std::string id;    //!< the file and action name: "export-xml", "properties"
    std::string label; //!< the menu text
    std::vector<std::string> arguments; //!< the host's arguments before the files
};

std::vector<HostAction> hostActions()
{
    struct Label {
        ShellMenuCommand command;
        const char* label;
    };
    static constexpr std::array<Label, ShellMenuCommandCount - 1> labels = {{
        {ShellMenuCommand::ExportXml, "Export EXIF/IPTC Info: XML"},
        {ShellMenuCommand::ExportCsv, "Export EXIF/IPTC Info: CSV"},
        {ShellMenuCommand::ExportExcel, "Export EXIF/IPTC Info: MS Excel"},
        {ShellMenuCommand::ImportXml, "Import EXIF/IPTC Info: XML"},
        {ShellMenuCommand::ImportCsv, "Import EXIF/IPTC Info: CSV"},
        {ShellMenuCommand::ImportExcel, "Import EXIF/IPTC Info: MS Excel"},
        {ShellMenuCommand::ClearExif, "Clear Info: EXIF"},
        {ShellMenuCommand::ClearIptc, "Clear Info: IPTC"},
        {ShellMenuCommand::ClearXmp, "Clear Info: XMP"},
    }};
    std::vector<HostAction> actions;
    for (const Label& label : labels) {
        const std::string verb(ShellCommandVerb(label.command));
        actions.push_back({verb, label.label, {"--command", verb}});
    }
    actions.push_back({"properties", "Tagsmith Properties", {"--properties"}});
    return actions;
}

std::string joined(const std::vector<std::string>& items, const std::string& separator, bool trailing)
{
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i)
            text += separator;
        text += items[i];
    }
    return trailing && !items.empty() ? text + separator : text;
}

std::string mimeTypeList() { return joined(ShellImageMimeTypes(), ";", true); }

//! The desktop-entry Exec value: the host, its arguments, "--" and %F.
std::string desktopExec(const std::string& hostPath, const HostAction& action)
{
    std::string exec = DesktopExecArgument(hostPath);
    for (const std::string& argument : action.arguments)
        exec += " " + DesktopExecArgument(argument);
    return exec + " -- %F";
}

//! A command line for the file managers that parse their commands with
//! GLib's shell parser and put in the files quoted (Nemo, Thunar).
std::string glibCommand(const std::string& hostPath, const HostAction& action)
{
    std::string command = ShellQuote(hostPath);
    for (const std::string& argument : action.arguments)
        command += " " + ShellQuote(argument);
    return command + " -- %F";
}

std::string extensionsWithoutDot(bool upper)
{
    std::vector<std::string> names;
    for (std::string_view ending : SupportedImageExtensions) {
        std::string name(ending.substr(1));
        if (upper)
            for (char& c : name)
                c = char(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
        names.push_back(name);
    }
    return joined(names, ";", false);
}

std::string thunarPatterns()
{
    std::vector<std::string> patterns;
    for (std::string_view ending : SupportedImageExtensions) {
        std::string pattern = "*" + std::string(ending);
        patterns.push_back(pattern);
        for (char& c : pattern)
            c = char(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
        patterns.push_back(pattern);
    }
    return joined(patterns, ";", false);
}

std::string applicationEntry(const std::string& hostPath)
{
    const HostAction properties = hostActions().back();
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Tagsmith Properties\n"
           "Comment=Show and edit the EXIF, IPTC and XMP metadata of images\n"
           "Exec=" + desktopExec(hostPath, properties) + "\n"
           "Icon=image-x-generic\n"
           "Terminal=false\n"
           "Categories=Graphics;Photography;\n"
           "MimeType=" + mimeTypeList() + "\n";
}

std::string dolphinServiceMenu(const std::string& hostPath)
{
    // Dolphin reads the MimeType and Actions keys; the type stays the
    // standard one so that the file is a valid desktop entry.
    std::string actionIds;
    std::string actionGroups;
    for (const HostAction& action : hostActions()) {
        actionIds += action.id + ";";
        actionGroups += "\n[Desktop Action " + action.id + "]\n"
                        "Name=" + action.label + "\n"
                        "Icon=image-x-generic\n"
                        "Exec=" + desktopExec(hostPath, action) + "\n";
    }
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Tagsmith\n"
           "NoDisplay=true\n"
           "Exec=" + desktopExec(hostPath, hostActions().back()) + "\n"
           "MimeType=" + mimeTypeList() + "\n"
           "Actions=" + actionIds + "\n"
           "X-KDE-ServiceTypes=KonqPopupMenu/Plugin\n"
           "X-KDE-Submenu=Tagsmith\n" + actionGroups;
}

std::string nemoAction(const std::string& hostPath, const HostAction& action)
{
    return "[Nemo Action]\n"
           "Name=" + action.label + "\n"
           "Comment=Tagsmith\n"
           "Exec=" + glibCommand(hostPath, action) + "\n"
           "Icon-Name=image-x-generic\n"
           "Selection=notnone\n"
           "Extensions=" + extensionsWithoutDot(false) + ";" + extensionsWithoutDot(true) + ";\n";
}

std::string nautilusScript(const std::string& hostPath, const HostAction& action)
{
    // Nautilus starts the script with the selected files as its arguments.
    std::string command = "exec " + ShellQuote(hostPath);
    for (const std::string& argument : action.arguments)
        command += " " + ShellQuote(argument);
    return "#!/bin/sh\n" + command + " -- \"$@\"\n";
}

//! "Export EXIF/IPTC Info: XML" -> a file name without "/".
std::string scriptName(const std::string& label)
{
    std::string name = label;
    for (char& c : name)
        if (c == '/')
            c = '-';
    return name;
}

std::string dataPath(const std::string& below) { return XdgDataHome() + "/" + below; }

constexpr const char* thunarIdPrefix = "tagsmith-";

bool isOurThunarAction(const tinyxml2::XMLElement* action)
{
    const tinyxml2::XMLElement* id = action->FirstChildElement("unique-id");
    const char* text = id ? id->GetText() : nullptr;
    return text && std::string_view(text).starts_with(thunarIdPrefix);
}

void addTextElement(tinyxml2::XMLElement* parent, const char* name, const std::string& text)
{
    tinyxml2::XMLElement* element = parent->InsertNewChildElement(name);
    if (!text.empty())
        element->SetText(text.c_str());
}

//! Removes our actions from the document's <actions>; counts the others.
int removeOurActions(tinyxml2::XMLElement* actions)
{
    int remaining = 0;
    for (tinyxml2::XMLElement* action = actions->FirstChildElement("action"); action;) {
        tinyxml2::XMLElement* next = action->NextSiblingElement("action");
        if (isOurThunarAction(action))
            actions->DeleteChild(action);
        else
            ++remaining;
        action = next;
    }
    return remaining;
}

std::string printed(tinyxml2::XMLDocument& document)
{
    tinyxml2::XMLPrinter printer;
    document.Print(&printer);
    return std::string(printer.CStr(), std::size_t(printer.CStrSize() > 0 ? printer.CStrSize() - 1 : 0));
}

bool parse(tinyxml2::XMLDocument& document, const std::string& text)
{
    return document.Parse(text.data(), text.size()) == tinyxml2::XML_SUCCESS;
}

std::string readText(const std::string& path, bool& exists)
{
    std::string bytes;
    std::error_code error;
    exists = fs::exists(path, error);
    if (exists && ImiFailed(ReadImportFile(path, bytes)))
        exists = false;
    return bytes;
}

//! Writes a file of the extension (the folders made first).
std::string writeFile(const std::string& path, const std::string& content, bool executable)
{
    std::error_code error;
    fs::create_directories(fs::path(path).parent_path(), error);
    if (ImiFailed(WriteFileReplacing(path, content)))
        return path + ": cannot be written";
    if (executable && ::chmod(path.c_str(), 0755) != 0)
        return path + ": cannot be made executable";
    return {};
}

} // namespace

const std::vector<std::string>& ShellImageMimeTypes()
{
    // In the order of the supported extensions; the last three have no
    // registered type and are named as their makers' tools name them.
    static const std::vector<std::string> types = {
        "image/tiff", "image/jpeg", "image/x-nikon-nef", "image/x-canon-crw", "image/x-canon-cr2",
        "image/x-minolta-mrw", "image/png", "image/x-pentax-pef", "image/x-sony-arw", "image/x-sony-sr2",
        "image/x-adobe-dng", "image/jp2", "image/x-fuji-raf", "image/x-olympus-orf", "image/vnd.adobe.photoshop",
        "image/x-panasonic-rw2", "image/x-panasonic-rw", "image/x-pgf", "image/x-sp2", "image/x-exv",
    };
    return types;
}

std::string DesktopExecArgument(const std::string& argument)
{
    // Reserved characters make a quoted argument; inside the quotes '"', '`',
    // '$' and '\' take a backslash; then the string value escapes every
    // backslash once more, and a field code's '%' is doubled.
    static constexpr std::string_view reserved = " \t\n\"'\\><~|&;$*?#()`";
    const bool quote = argument.empty() || argument.find_first_of(reserved) != std::string::npos;
    std::string text;
    for (char c : argument) {
        if (quote && (c == '"' || c == '`' || c == '$' || c == '\\'))
            text += "\\\\";
        if (c == '%')
            text += '%';
        text += c;
    }
    return quote ? "\"" + text + "\"" : text;
}

std::string ShellQuote(const std::string& argument)
{
    std::string text = "'";
    for (char c : argument) {
        if (c == '\'')
            text += "'\\''";
        else
            text += c;
    }
    return text + "'";
}

std::vector<CFileManagerFile> FileManagerFiles(const std::string& hostPath)
{
    std::vector<CFileManagerFile> files;
    files.push_back({dataPath("applications/tagsmith-shell-properties.desktop"), applicationEntry(hostPath), false});
    // Dolphin runs service menus only when they are executable.
    files.push_back({dataPath("kio/servicemenus/tagsmith-shell.desktop"), dolphinServiceMenu(hostPath), true});
    for (const HostAction& action : hostActions()) {
        files.push_back({dataPath("nemo/actions/tagsmith-" + action.id + ".nemo_action"), nemoAction(hostPath, action), false});
        files.push_back({NautilusScriptsFolder() + "/" + scriptName(action.label), nautilusScript(hostPath, action), true});
    }
    return files;
}

std::vector<std::string> FileManagerFilePaths()
{
    std::vector<std::string> paths;
    for (const CFileManagerFile& file : FileManagerFiles({}))
        paths.push_back(file.path);
    return paths;
}

std::string NautilusScriptsFolder() { return dataPath("nautilus/scripts/Tagsmith"); }

std::string ThunarActionsPath() { return XdgConfigHome() + "/Thunar/uca.xml"; }

bool MergeThunarActions(const std::string& existing, const std::string& hostPath, std::string& merged)
{
    tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
    if (existing.empty()) {
        document.InsertEndChild(document.NewDeclaration());
        document.InsertEndChild(document.NewElement("actions"));
    } else if (!parse(document, existing)) {
        return false;
    }
    tinyxml2::XMLElement* actions = document.FirstChildElement("actions");
    if (!actions)
        return false;
    removeOurActions(actions);
    for (const HostAction& hostAction : hostActions()) {
        tinyxml2::XMLElement* action = actions->InsertNewChildElement("action");
        addTextElement(action, "icon", "image-x-generic");
        addTextElement(action, "name", hostAction.label);
        addTextElement(action, "submenu", "Tagsmith");
        addTextElement(action, "unique-id", thunarIdPrefix + hostAction.id);
        addTextElement(action, "command", glibCommand(hostPath, hostAction));
        addTextElement(action, "description", hostAction.label);
        addTextElement(action, "range", "");
        addTextElement(action, "patterns", thunarPatterns());
        action->InsertNewChildElement("image-files");
    }
    merged = printed(document);
    return true;
}

bool RemoveThunarActions(const std::string& existing, std::string& result, int& remaining)
{
    tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
    if (!parse(document, existing))
        return false;
    tinyxml2::XMLElement* actions = document.FirstChildElement("actions");
    remaining = actions ? removeOurActions(actions) : 0;
    result = printed(document);
    return true;
}

std::string InstallFileManagerEntries(const std::string& hostPath, bool& createdThunarFile)
{
    createdThunarFile = false;
    if (XdgDataHome().empty() || XdgConfigHome().empty())
        return "The user's data and configuration folders are not known (HOME is not set).";
    for (const CFileManagerFile& file : FileManagerFiles(hostPath))
        if (std::string failure = writeFile(file.path, file.content, file.executable); !failure.empty())
            return failure;
    bool exists = false;
    const std::string path = ThunarActionsPath();
    const std::string existing = readText(path, exists);
    std::string merged;
    if (!MergeThunarActions(existing, hostPath, merged))
        return path + ": not a well-formed actions file; it was left as it is";
    createdThunarFile = !exists;
    return writeFile(path, merged, false);
}

void RemoveFileManagerEntries(bool removeEmptyThunarFile)
{
    if (XdgDataHome().empty() || XdgConfigHome().empty())
        return;
    std::error_code error;
    for (const std::string& path : FileManagerFilePaths())
        fs::remove(path, error);
    fs::remove(NautilusScriptsFolder(), error); // only when empty
    bool exists = false;
    const std::string path = ThunarActionsPath();
    const std::string existing = readText(path, exists);
    std::string result;
    int remaining = 0;
    if (!exists || !RemoveThunarActions(existing, result, remaining))
        return;
    if (remaining == 0 && removeEmptyThunarFile)
        fs::remove(path, error);
    else if (result != existing)
        writeFile(path, result, false);
}

} // namespace ZAVEzi
