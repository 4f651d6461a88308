#include "shellext/filemanagerentries.h"

#include "metadata/files/imiextensions.h"
#include "metadata/files/imiformfile.h"
#include "metadata/values/imiconvert.h"
#include "platform/fileops/imiatomicwrite.h"
#include "platform/fileops/imifileops.h"
#include "platform/xdg/imixdgfolders.h"
#include "shellext/openwithassociations.h"
#include "shellext/userfile.h"
#include "shellext/shellcommands.h"

#include <tinyxml2.h>

#include <algorithm>
#include <array>
#include <cerrno>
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
    // GLib looks for the program of an entry before it expands the field
    // codes, so a program path with '%' (written "%%") is never found and
    // the entry is dropped. Such a path goes to the shell as an argument
    // (never inside its script) and the shell starts it.
    std::string exec = hostPath.find('%') == std::string::npos
                           ? DesktopExecArgument(hostPath)
                           : "/bin/sh -c " + DesktopExecArgument("exec \"$0\" \"$@\"") + " " + DesktopExecArgument(hostPath);
    for (const std::string& argument : action.arguments)
        exec += " " + DesktopExecArgument(argument);
    return exec + " -- %F";
}

//! '%' doubled: Nemo and Thunar expand field codes anywhere in a command,
//! inside quotes too.
std::string fieldCodesEscaped(const std::string& text)
{
    std::string escaped;
    for (char c : text)
        escaped += c == '%' ? std::string("%%") : std::string(1, c);
    return escaped;
}

//! A command line for the file managers that expand their field codes, then
//! parse the command with GLib's shell parser (Nemo, Thunar), putting in the
//! files quoted.
std::string glibCommand(const std::string& hostPath, const HostAction& action)
{
    std::string command = fieldCodesEscaped(ShellQuote(hostPath));
    for (const std::string& argument : action.arguments)
        command += " " + fieldCodesEscaped(ShellQuote(argument));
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

std::string applicationEntry(const std::string& hostPath, const std::vector<std::string>& types)
{
    const HostAction properties = hostActions().back();
    const std::string mimeTypes = types.empty() ? std::string() : "MimeType=" + joined(types, ";", true) + "\n";
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Tagsmith Properties\n"
           "Comment=Show and edit the EXIF, IPTC and XMP metadata of images\n"
           "Exec=" + desktopExec(hostPath, properties) + "\n"
           "Icon=image-x-generic\n"
           "Terminal=false\n"
           "Categories=Graphics;Photography;\n" + mimeTypes;
}

std::string dolphinServiceMenu(const std::string& hostPath)
{
    // KDE's service-menu format: a service of type KonqPopupMenu/Plugin for
    // the MIME types, one desktop action per menu entry, in a sub-menu.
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
           "Type=Service\n"
           "Name=Tagsmith\n"
           "X-KDE-ServiceTypes=KonqPopupMenu/Plugin\n"
           "MimeType=" + mimeTypeList() + "\n"
           "Actions=" + actionIds + "\n"
           "X-KDE-Submenu=Tagsmith\n" + actionGroups;
}

std::string nemoAction(const std::string& hostPath, const HostAction& action)
{
    return "[Nemo Action]\n"
           "Name=" + action.label + "\n"
           "Comment=Tagsmith\n"
           "Exec=" + KeyFileEscape(glibCommand(hostPath, action)) + "\n"
           "Icon-Name=image-x-generic\n"
           "Selection=notnone\n"
           // Each file in single quotes: Nemo's own escaping loses a line
           // feed in a name to the parser's line continuation.
           "Quote=single\n"
           "Extensions=" + extensionsWithoutDot(false) + ";" + extensionsWithoutDot(true) + ";\n";
}

std::string nautilusScript(const std::string& hostPath, const HostAction& action)
{
    // Nautilus hands a script the selection as URIs in its environment and
    // as arguments; the arguments go through its launcher, which expands the
    // field codes ("%f") inside file names, so the host reads the URIs.
    std::string command = "exec " + ShellQuote(hostPath);
    for (const std::string& argument : action.arguments)
        command += " " + ShellQuote(argument);
    return "#!/bin/sh\n" + command + " --nautilus-selection\n";
}

//! "Export EXIF/IPTC Info: XML" -> a file name, each "/" (which no name
//! can hold) as the division slash, which reads the same in the menu;
//! earlier versions put a "-" in its place.
std::string scriptName(const std::string& label, std::string_view slash = "\u2215")
{
    std::string name;
    for (char c : label)
        name += c == '/' ? std::string(slash) : std::string(1, c);
    return name;
}

std::string dataPath(const std::string& below) { return XdgDataHome() + "/" + below; }

constexpr const char* thunarIdPrefix = "tagsmith-";
constexpr const char* thunarFileStart = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<actions>\n";
constexpr const char* thunarFileEnd = "</actions>\n";

//! Whether id is the unique id of one of the extension's actions (a user's
//! action may use the same prefix).
bool isOurThunarId(std::string_view id)
{
    const std::vector<HostAction> actions = hostActions();
    return std::any_of(actions.begin(), actions.end(),
                       [&](const HostAction& action) { return id == thunarIdPrefix + action.id; });
}

bool isOurThunarAction(const tinyxml2::XMLElement* action)
{
    const tinyxml2::XMLElement* id = action->FirstChildElement("unique-id");
    const char* text = id ? id->GetText() : nullptr;
    return text && isOurThunarId(text);
}

//! The text of the action's first <unique-id> element, as written.
std::string uniqueIdText(const std::string& body)
{
    const std::string open = "<unique-id>";
    const std::size_t begin = body.find(open);
    if (begin == std::string::npos)
        return {};
    const std::size_t end = body.find("</unique-id>", begin);
    return end == std::string::npos ? std::string() : body.substr(begin + open.size(), end - begin - open.size());
}

std::string thunarActionsText(const std::string& hostPath)
{
    std::string text;
    for (const HostAction& action : hostActions()) {
        text += "<action>\n"
                "\t<icon>image-x-generic</icon>\n"
                "\t<name>" + XmlTextEscape(action.label) + "</name>\n"
                "\t<submenu>Tagsmith</submenu>\n"
                "\t<unique-id>" + thunarIdPrefix + action.id + "</unique-id>\n"
                "\t<command>" + XmlTextEscape(glibCommand(hostPath, action)) + "</command>\n"
                "\t<description>" + XmlTextEscape(action.label) + "</description>\n"
                "\t<range></range>\n"
                "\t<patterns>" + thunarPatterns() + "</patterns>\n"
                "\t<image-files/>\n"
                "</action>\n";
    }
    return text;
}

//! Where the actions of an actions file lie in its text.
struct ThunarLayout {
    struct Action {
        std::size_t begin = 0; //!< at its "<action"
        std::size_t end = 0;   //!< after its "</action>" and one line feed
        bool ours = false;
    };
    std::vector<Action> actions;
    std::size_t closing = 0; //!< at the "</actions>" of the root
};

//! The end of the markup that starts at "<" (comments, processing
//! instructions, CDATA and tags with quoted attributes); npos when unclosed.
std::size_t markupEnd(const std::string& text, std::size_t at)
{
    auto after = [&](const char* close) {
        const std::size_t found = text.find(close, at);
        return found == std::string::npos ? found : found + std::string_view(close).size();
    };
    if (text.compare(at, 4, "<!--") == 0)
        return after("-->");
    if (text.compare(at, 9, "<![CDATA[") == 0)
        return after("]]>");
    if (text.compare(at, 2, "<?") == 0)
        return after("?>");
    char quote = 0;
    for (std::size_t i = at + 1; i < text.size(); ++i) {
        if (quote) {
            quote = text[i] == quote ? 0 : quote;
        } else if (text[i] == '"' || text[i] == '\'') {
            quote = text[i];
        } else if (text[i] == '>') {
            return i + 1;
        }
    }
    return std::string::npos;
}

std::string tagName(const std::string& tag)
{
    std::size_t end = 1;
    while (end < tag.size() && tag[end] != '>' && tag[end] != '/' && tag[end] != ' ' && tag[end] != '\t'
           && tag[end] != '\n' && tag[end] != '\r')
        ++end;
    return tag.substr(1, end - 1);
}

//! Finds the actions in the text as it is (the user's own spacing kept);
//! checks that the parser's view agrees. False with failure otherwise.
bool layoutOf(const std::string& text, ThunarLayout& layout, std::string& failure)
{
    tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
    if (document.Parse(text.data(), text.size()) != tinyxml2::XML_SUCCESS) {
        failure = "not a well-formed XML file";
        return false;
    }
    const tinyxml2::XMLElement* root = document.RootElement();
    if (!root || std::string_view(root->Name()) != "actions") {
        failure = "its root element is not <actions>";
        return false;
    }
    std::size_t expected = 0;
    std::size_t expectedOurs = 0;
    for (const tinyxml2::XMLElement* action = root->FirstChildElement("action"); action;
         action = action->NextSiblingElement("action")) {
        ++expected;
        expectedOurs += isOurThunarAction(action) ? 1 : 0;
    }

    layout = {};
    bool closed = false;
    int depth = 0;
    for (std::size_t at = text.find('<'); at != std::string::npos; at = text.find('<', at)) {
        if (text.compare(at, 2, "<!") == 0 && text.compare(at, 4, "<!--") != 0 && text.compare(at, 9, "<![CDATA[") != 0) {
            failure = "it holds a document type declaration, which the extension does not rewrite";
            return false;
        }
        const std::size_t end = markupEnd(text, at);
        if (end == std::string::npos)
            break;
        const std::string tag = text.substr(at, end - at);
        const bool closing = tag.starts_with("</");
        const bool empty = tag.ends_with("/>");
        const std::string name = closing ? tagName(tag.substr(1)) : tagName(tag);
        if (tag.starts_with("<!") || tag.starts_with("<?")) {
            at = end; // a comment, CDATA or a processing instruction
            continue;
        }
        if (closing) {
            --depth;
            if (name == "actions" && depth == 0) {
                layout.closing = at;
                closed = true;
            } else if (name == "action" && depth == 1 && !layout.actions.empty()) {
                ThunarLayout::Action& action = layout.actions.back();
                action.end = text.compare(end, 2, "\r\n") == 0 ? end + 2 : end < text.size() && text[end] == '\n' ? end + 1 : end;
                const std::string body = text.substr(action.begin, end - action.begin);
                action.ours = isOurThunarId(uniqueIdText(body));
            }
        } else if (!empty) {
            if (name == "action" && depth == 1)
                layout.actions.push_back({at, 0, false});
            ++depth;
        } else if (name == "actions" && depth == 0) {
            failure = "its <actions/> element is empty in its short form";
            return false;
        }
        at = end;
    }
    std::size_t ours = 0;
    for (const ThunarLayout::Action& action : layout.actions)
        ours += action.ours ? 1 : 0;
    if (!closed || layout.actions.size() != expected || ours != expectedOurs) {
        failure = "its actions could not be told apart safely";
        return false;
    }
    return true;
}

//! The text without the extension's actions.
std::string withoutOurActions(const std::string& text, const ThunarLayout& layout, int& remaining)
{
    std::string result = text;
    remaining = 0;
    for (auto action = layout.actions.rbegin(); action != layout.actions.rend(); ++action) {
        if (action->ours)
            result.erase(action->begin, action->end - action->begin);
        else
            ++remaining;
    }
    return result;
}

//! Writes a file of the extension (the folders made first).
std::string writeFile(const std::string& path, const std::string& content, bool executable)
{
    if (std::string failure = MakeFolders(fs::path(path).parent_path().string()); !failure.empty())
        return path + ": cannot be written (" + failure + ")";
    std::string reason;
    if (ImiFailed(WriteFileReplacing(path, content, &reason)))
        return path + ": cannot be written (" + reason + ")";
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

std::string UnsafeEntryPathReason(const std::string& path)
{
    if (!IsValidUtf8(path))
        return "The path \"" + TextFromFileBytes(path) + "\" holds bytes that are not UTF-8 text, which the "
               "file managers' entries cannot carry. Install into a folder whose name is UTF-8 text.";
    for (unsigned char c : path)
        if (c < 0x20 || c == 0x7F)
            return "The path \"" + path + "\" holds a control character (a tab or a line feed, for instance), "
                   "which the file managers' entries cannot carry safely. Install into a folder without one.";
    return {};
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
        // The string value escapes the backslash itself too.
        text += c == '\\' ? std::string("\\\\") : std::string(1, c);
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

std::string KeyFileEscape(const std::string& value)
{
    std::string text;
    for (std::size_t i = 0; i < value.size(); ++i) {
        switch (value[i]) {
        case '\\': text += "\\\\"; break;
        case '\n': text += "\\n"; break;
        case '\t': text += "\\t"; break;
        case '\r': text += "\\r"; break;
        case ' ': text += i == 0 ? "\\s" : " "; break;
        default: text += value[i];
        }
    }
    return text;
}

std::string XmlTextEscape(const std::string& text)
{
    std::string escaped;
    for (char c : text) {
        switch (c) {
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        case '"': escaped += "&quot;"; break;
        case '\'': escaped += "&apos;"; break;
        default: escaped += c;
        }
    }
    return escaped;
}

void CFileManagerRecord::Join(const CFileManagerRecord& earlier)
{
    createdThunarFile = createdThunarFile || earlier.createdThunarFile;
    createdMimeApps = createdMimeApps || earlier.createdMimeApps;
    createdMimeCache = createdMimeCache || earlier.createdMimeCache;
    // The lines are those of the latest registration, which took back the
    // earlier ones first; a group made earlier stays the extension's, with
    // the separator put before it then.
    for (auto [list, before] : {std::pair {&mimeApps, &earlier.mimeApps}, std::pair {&mimeCache, &earlier.mimeCache}})
        if (before->createdGroup && !list->createdGroup) {
            list->createdGroup = true;
            list->groupSeparator = before->groupSeparator;
        }
}

std::vector<CFileManagerFile> FileManagerFiles(const std::string& hostPath,
                                               const std::vector<std::string>& openWithTypes)
{
    std::vector<CFileManagerFile> files;
    files.push_back({dataPath(std::string("applications/") + OpenWithDesktopId), applicationEntry(hostPath, openWithTypes), false});
    // KDE's service menus folder since KDE Frameworks 5.85 (the only one of
    // KDE Frameworks 6); Dolphin runs a service menu there only when the file
    // is executable.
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
    for (const CFileManagerFile& file : FileManagerFiles({}, {}))
        paths.push_back(file.path);
    return paths;
}

std::vector<std::string> EarlierFileManagerFilePaths()
{
    std::vector<std::string> paths;
    for (const HostAction& action : hostActions())
        if (action.label.find('/') != std::string::npos)
            paths.push_back(NautilusScriptsFolder() + "/" + scriptName(action.label, "-"));
    return paths;
}

std::string NautilusScriptsFolder() { return dataPath("nautilus/scripts/Tagsmith"); }

std::string ThunarActionsPath() { return XdgConfigHome() + "/Thunar/uca.xml"; }

std::string NewThunarActionsFile(const std::string& hostPath)
{
    return thunarFileStart + thunarActionsText(hostPath) + thunarFileEnd;
}

bool MergeThunarActions(const std::string& existing, const std::string& hostPath, std::string& merged,
                        std::string& failure)
{
    if (existing.empty()) {
        merged = NewThunarActionsFile(hostPath);
        return true;
    }
    ThunarLayout layout;
    if (!layoutOf(existing, layout, failure))
        return false;
    int remaining = 0;
    std::string text = withoutOurActions(existing, layout, remaining);
    if (!layoutOf(text, layout, failure))
        return false;
    // The actions end their lines as the file's first line does.
    std::string actions = thunarActionsText(hostPath);
    if (const std::size_t feed = existing.find('\n'); feed != std::string::npos && feed > 0 && existing[feed - 1] == '\r')
        for (std::size_t at = actions.find('\n'); at != std::string::npos; at = actions.find('\n', at + 2))
            actions.insert(at, 1, '\r');
    text.insert(layout.closing, actions);
    merged = std::move(text);
    return true;
}

bool RemoveThunarActions(const std::string& existing, std::string& result, int& remaining, std::string& failure)
{
    ThunarLayout layout;
    if (!layoutOf(existing, layout, failure))
        return false;
    result = withoutOurActions(existing, layout, remaining);
    return true;
}

namespace {

//! The Open With edits of the user's files for the types edits holds.
std::string editOpenWith(CFileManagerEdits& edits, const CFileManagerRecord& earlier)
{
    if (std::string failure = AddOpenWithAssociations(edits.mimeApps, edits.openWith, OpenWithDesktopId, earlier.mimeApps,
                                                      edits.editedMimeApps, edits.mimeAppsRecord);
        !failure.empty())
        return failure;
    return AddMimeCacheEntries(edits.mimeCache, edits.openWith.types, OpenWithDesktopId, earlier.mimeCache,
                               edits.editedMimeCache, edits.mimeCacheRecord);
}

//! Gives a user's file the text (no file when it was not there and the text
//! is empty), writing only when it holds something else now; made tells that
//! registration found no file.
std::string writeEdited(const CUserFile& file, const std::string& text, bool& made)
{
    made = false;
    std::error_code error;
    if (text.empty() && !file.exists) {
        fs::remove(file.path, error);
        return {};
    }
    made = !file.exists;
    std::string now;
    if (fs::exists(file.target, error) && ImiSucceeded(ReadImportFile(file.target, now, UserFileLimit)) && now == text)
        return {};
    return WriteUserFile(file, text);
}

} // namespace

std::string PrepareFileManagerEntries(const std::string& hostPath, const CFileManagerRecord& earlier,
                                      CFileManagerEdits& edits)
{
    edits = {};
    edits.hostPath = hostPath;
    if (XdgDataHome().empty() || XdgConfigHome().empty())
        return "The user's data and configuration folders are not known (HOME is not set).";
    if (std::string reason = UnsafeEntryPathReason(hostPath); !reason.empty())
        return reason;
    if (std::string failure = ReadUserFile(ThunarActionsPath(), edits.actions); !failure.empty())
        return failure + "; it was left as it is";
    if (std::string failure; !MergeThunarActions(edits.actions.text, hostPath, edits.mergedActions, failure))
        return edits.actions.path + ": " + failure + "; it was left as it is";
    if (std::string failure = ReadUserFile(MimeAppsListPath(), edits.mimeApps); !failure.empty())
        return failure + "; it was left as it is";
    if (std::string failure = ReadUserFile(MimeCachePath(), edits.mimeCache); !failure.empty())
        return failure + "; it was left as it is";
    edits.openWith = OpenedTypes(ShellImageMimeTypes(), OpenWithDesktopId);
    return editOpenWith(edits, earlier);
}

std::string NarrowOpenWithTypes(CFileManagerEdits& edits, const CFileManagerRecord& earlier,
                                const std::vector<std::string>& dropped)
{
    COpenWithTypes kept;
    for (std::size_t i = 0; i < edits.openWith.types.size(); ++i) {
        if (std::find(dropped.begin(), dropped.end(), edits.openWith.types[i]) != dropped.end())
            continue;
        kept.types.push_back(edits.openWith.types[i]);
        kept.openers.push_back(edits.openWith.openers[i]);
    }
    edits.openWith = std::move(kept);
    return editOpenWith(edits, earlier);
}

std::vector<std::string> FileManagerWrittenPaths(const CFileManagerEdits& edits)
{
    std::vector<std::string> paths = FileManagerFilePaths();
    for (const CUserFile* file : {&edits.actions, &edits.mimeApps, &edits.mimeCache})
        paths.push_back(file->target);
    return paths;
}

std::string InstallFileManagerEntries(const CFileManagerEdits& edits, CFileManagerRecord& record)
{
    record = {};
    record.mimeApps = edits.mimeAppsRecord;
    record.mimeCache = edits.mimeCacheRecord;
    for (const CFileManagerFile& file : FileManagerFiles(edits.hostPath, edits.openWith.types))
        if (std::string failure = writeFile(file.path, file.content, file.executable); !failure.empty())
            return failure;
    if (std::string failure = writeEdited(edits.actions, edits.mergedActions, record.createdThunarFile); !failure.empty())
        return failure;
    if (std::string failure = writeEdited(edits.mimeApps, edits.editedMimeApps, record.createdMimeApps); !failure.empty())
        return failure;
    return writeEdited(edits.mimeCache, edits.editedMimeCache, record.createdMimeCache);
}

namespace {

//! Removes a file (a link itself, not its target). Returns an empty text,
//! or why it is still there.
std::string removeFile(const std::string& path)
{
    std::error_code error;
    if (fs::symlink_status(path, error).type() == fs::file_type::not_found
        || CImiFileOps::Current().Unlink(path.c_str()) == 0 || errno == ENOENT)
        return {};
    return path + ": cannot be removed (" + SystemErrorText(errno) + ")";
}

//! One of the lists that name the Open With entry, and its part of the record.
struct AssociationList {
    std::string path;
    bool& created;
    CKeyFileListRecord& record;
    std::string (*remove)(std::string&, const std::string&, const CKeyFileListRecord&);
};

//! Takes what registration added out of the list. True when nothing of the
//! extension's is left in it (its part of the record then cleared); else
//! failure says why (the list left as it is).
bool removeAssociations(const AssociationList& list, std::string& failure)
{
    CUserFile file;
    if (failure = ReadUserFile(list.path, file); !failure.empty()) {
        failure += "; it was left as it is";
        return false;
    }
    // A list that names nothing of the extension's has nothing to remove.
    const bool named = file.text.find(OpenWithDesktopId) != std::string::npos;
    if (file.exists && (named || list.record.createdGroup || list.created)) {
        // In a file registration made, registration made the group too (a
        // version before did not record that of the cache).
        CKeyFileListRecord made = list.record;
        made.createdGroup = made.createdGroup || list.created;
        std::string text = file.text;
        if (std::string reason = list.remove(text, OpenWithDesktopId, made); !reason.empty())
            failure = file.path + ": cannot be edited safely (" + reason + "); it was left as it is";
        else if (list.created && KeyFileHoldsNothing(text)) // a group of the user's stays, even an empty one
            failure = removeFile(file.path);
        else if (text != file.text)
            failure = WriteUserFile(file, text);
        if (!failure.empty())
            return false;
    }
    list.created = false;
    list.record = {};
    return true;
}

//! Takes the extension's actions out of the Thunar actions file (the file
//! goes when registration made it and nothing else is in it). True when
//! none is left; else failure says why.
bool removeThunarActionsFile(bool& created, std::string& failure)
{
    CUserFile actions;
    if (failure = ReadUserFile(ThunarActionsPath(), actions); !failure.empty()) {
        failure += "; it was left as it is";
        return false;
    }
    if (actions.exists) {
        std::string result;
        int remaining = 0;
        if (!RemoveThunarActions(actions.text, result, remaining, failure))
            failure = actions.path + ": " + failure + "; it was left as it is";
        else if (created && result == std::string(thunarFileStart) + thunarFileEnd)
            failure = removeFile(actions.path);
        else if (result != actions.text)
            failure = WriteUserFile(actions, result);
        if (!failure.empty())
            return false;
    }
    created = false;
    return true;
}

} // namespace

std::string RemoveFileManagerEntries(CFileManagerRecord& record)
{
    if (XdgDataHome().empty() || XdgConfigHome().empty())
        return {};
    std::string failures;
    auto note = [&](const std::string& failure) {
        if (!failure.empty())
            failures += (failures.empty() ? "" : "\n") + failure;
    };
    // The cache first: an entry it lists opens the type unless the user's
    // mimeapps.list puts another application first.
    std::string failure;
    const bool cacheClear = removeAssociations(
        {MimeCachePath(), record.createdMimeCache, record.mimeCache, &RemoveMimeCacheEntries}, failure);
    if (!cacheClear)
        note(failure);
    for (const auto& paths : {FileManagerFilePaths(), EarlierFileManagerFilePaths()})
        for (const std::string& path : paths)
            note(removeFile(path));
    if (!removeThunarActionsFile(record.createdThunarFile, failure))
        note(failure);

    // The association lists lose what registration recorded adding, and the
    // entry wherever it is listed, once the entry file is gone: while it is
    // there, a cache that the desktop database tool rebuilds from its folder
    // (as installers run it) lists it again, and only those lines keep it
    // behind the application that opens each type.
    std::error_code error;
    const std::string entry = ApplicationsFolder() + "/" + OpenWithDesktopId;
    if (fs::symlink_status(entry, error).type() == fs::file_type::not_found) {
        const AssociationList list {MimeAppsListPath(), record.createdMimeApps, record.mimeApps,
                                    &RemoveOpenWithAssociations};
        if (!removeAssociations(list, failure))
            note(failure);
        return failures;
    }
    CUserFile list;
    if (failure = ReadUserFile(MimeAppsListPath(), list); !failure.empty())
        note(failure + "; it was left as it is");
    else if (list.text.find(OpenWithDesktopId) != std::string::npos)
        note(list.path + ": the Open With entry's lines were left in it, since without them the entry, "
             + (cacheClear ? "listed again in " + MimeCachePath() + " once that is rebuilt from its folder,"
                           : "still listed in " + MimeCachePath() + ",")
             + " would open the image types");
    return failures;
}

} // namespace ZAVEzi
