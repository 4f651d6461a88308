// Registration: the class's keys in the registry store and the file-manager
// entries, installed once however often, removed exactly, valid for the
// desktop tools, and passing file names through unchanged.

#include "platform/com/comlibrary.h"
#include "shellext/filemanagerentries.h"
#include "shellext/host/shellhost.h"
#include "shellext/shellexports.h"
#include "shellext/shellmodule.h"
#include "shellext/shellregistration.h"
#include "tests/shellext/shellscene.h"

#include "platform/fileops/imifileops.h"
#include "support/inodeflags.h"

#include <QMenu>

#include <tinyxml2.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Tests registering and unregistering the shell extension from start to end, inside a scratch home
// that ShellScene sets up. The areas covered are the registry-store keys, the file-manager entries
// (Thunar actions, Nemo actions, Nautilus scripts, a KDE service menu, an Open With desktop
// entry), mimeapps.list and mimeinfo.cache. Tests call RegisterShellExtension and
// UnregisterShellExtension in process, or run the built host program, and many compare the home
// against homeState snapshots byte for byte. Helpers run desktop-file-validate, gio,
// update-desktop-database and python3 with gi to read the entries as the desktop would.
// UnreadableFile and ReadOnlyFolders, installed through CImiFileOpsOverride, make chosen files or
// folders fail; environ is declared here for runShellIn's posix_spawn.
extern char** environ;

using namespace ZAVEzi;
using namespace shelltest;

namespace {

// The class id as text. It is the value name under ShellApprovedKey and the last part of the
// handler subkeys that unregistering must remove.
const std::string clsid = GuidToString(CLSID_OrreryShlExt);

// Both paths point into the build tree, so a registration records binaries that
// CComLibrary::LoadRegistered can load and runHostProgram can run.
std::string libraryPath() { return buildDir() + "/shellext/" + ShellLibraryName; }
std::string hostPath() { return buildDir() + "/shellext/" + ShellHostProgramName; }

// Registers the built library with the given host and returns the HRESULT for the caller to
// assert. The failure text must be empty here, so a run that returns a result but still reports
// something fails the test.
HRESULT registerWith(const std::string& host)
{
    std::string failure;
    const HRESULT result = RegisterShellExtension({libraryPath(), host}, failure);
    EXPECT_EQ(failure, "");
    return result;
}

// Only checks whether the key opens under the current user; none of its values are read.
bool keyExists(const std::string& path)
{
    return CImiRegistryKey::Open(ImiRegistryRoot::CurrentUser, path).has_value();
}

// Returns the unnamed value of a key, or nullopt when the key cannot be opened. A removed key and
// an absent value therefore compare the same against an expected string.
std::optional<std::string> defaultValue(const std::string& path)
{
    const auto key = CImiRegistryKey::Open(ImiRegistryRoot::CurrentUser, path);
    return key ? key->QueryString("") : std::nullopt;
}

// Counts matches that do not overlap: each search resumes past the end of the last match, so
// "aaaa" holds "aa" twice, not three times.
int occurrences(const std::string& text, const std::string& part)
{
    int count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// Thunar keeps its custom actions in this file below the scene's configuration folder; tests read
// it after each run.
std::string thunarFile(const ShellScene& scene) { return (scene.Config() / "Thunar/uca.xml").string(); }

// Read once at start-up. The tests expect it to hold an action with unique id 1234567890-1 and the
// text "My own action", and registration must leave both exactly once.
const std::string userThunarActions = ReadWholeFile(std::string(TAGSMITH_FIXTURES) + "/thunar-uca.xml");

//! A stand-in host that writes each argument it gets, NUL-terminated, into out.
std::string echoHost(const ShellScene& scene, const std::string& out)
{
    // The host lives in a folder, and under a name, that both contain blanks, so every command
    // registration writes must quote the host's path.
    fs::create_directories(scene.root.Path() / "host dir");
    const std::string path = (scene.root.Path() / "host dir/echo host").string();
    // The script writes to out.part and then renames it to out, so waitForFile only ever sees
    // complete output. out is pasted inside single quotes, so it must not itself contain an
    // apostrophe.
    WriteText(scene.root, "host dir/echo host",
              "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > '" + out + ".part'\nmv '" + out + ".part' '" + out + "'\n");
    // owner_all replaces every other permission bit, leaving the script readable, writable and
    // runnable by its owner alone.
    fs::permissions(path, fs::perms::owner_all);
    return path;
}

// Splits text at each NUL. Anything after the last NUL is dropped, so "a\0b\0" gives {"a", "b"}
// and an empty text gives no arguments.
std::vector<std::string> arguments(const std::string& nulTerminated)
{
    std::vector<std::string> list;
    std::size_t start = 0;
    for (std::size_t end; (end = nulTerminated.find('\0', start)) != std::string::npos; start = end + 1)
        list.push_back(nulTerminated.substr(start, end - start));
    return list;
}

// A host launched through gio runs apart from the test, so this polls for up to 200 × 50 ms = 10 s
// and then reads the path whether or not the file appeared.
std::string waitForFile(const std::string& path)
{
    for (int i = 0; i < 200 && !fs::exists(path); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return ReadWholeFile(path);
}

//! What desktop-file-validate says about an entry ("" when it passes).
std::string validatorComplaints(const std::string& entry)
{
    int status = -1;
    // Standard error is merged into the output, so the validator's messages land in the text that
    // is compared.
    const std::string output = commandOutput("desktop-file-validate " + quoted(entry) + " 2>&1", &status);
    // A nonzero exit gets a marker appended, so a failing run that printed nothing still differs
    // from "".
    return status == 0 ? output : output + "(exit status not 0)";
}

std::string kdeServiceMenuComplaints(const std::string& entry)
{
    // This is the exact text the validator prints for the KDE service menu. There is one error
    // each for MimeType and for Actions in a group of type Service, followed by the marker
    // validatorComplaints adds for the nonzero exit. Any further complaint makes the comparison
    // fail.
    return entry + ": error: key \"MimeType\" is present in group \"Desktop Entry\", but the type is \"Service\" while this "
                   "key is only valid for type \"Application\"\n"
         + entry + ": error: key \"Actions\" is present in group \"Desktop Entry\", but the type is \"Service\" while this "
                   "key is only valid for type \"Application\"\n(exit status not 0)";
}

//! The first line of "gio mime TYPE": the default application, or that there is none.
std::string gioDefault(const std::string& type)
{
    // LC_ALL=C keeps gio's text in English, so gioHasDefault can match "Default application for"
    // and gioDefaultFor can cut the line at ": ".
    const std::string text = commandOutput("LC_ALL=C gio mime " + type + " 2>&1");
    // With no line feed in the text, find yields npos and substr keeps the whole text.
    return text.substr(0, text.find('\n'));
}

bool gioHasDefault(const std::string& type) { return gioDefault(type).starts_with("Default application for"); }

//! The application GLib opens each type with ("" where there is none), as
//! "gio mime TYPE" names it: all asked of GLib in one process.
std::vector<std::string> defaultApplications(const std::vector<std::string>& types)
{
    // For each type given on the command line, in order, the script prints the id of GLib's
    // default application, or an empty line when there is none.
    static const char* script = "import sys, gi\ngi.require_version('Gio', '2.0')\n"
                                "from gi.repository import Gio\n"
                                "for t in sys.argv[1:]:\n"
                                "    a = Gio.AppInfo.get_default_for_type(t, False)\n"
                                "    print(a.get_id() if a else '')\n";
    // Each type becomes its own quoted argument, so one interpreter start answers all of them.
    std::string command = "/usr/bin/python3 -c " + quoted(script);
    for (const std::string& type : types)
        command += " " + quoted(type);
    int status = -1;
    const std::string output = commandOutput(command + " 2>&1", &status);
    EXPECT_EQ(status, 0) << output;
    std::vector<std::string> defaults;
    // Collects each line that ends in a line feed. Anything printed on standard error shows up as
    // extra lines, which the size check below reports.
    for (std::size_t start = 0, end; (end = output.find('\n', start)) != std::string::npos; start = end + 1)
        defaults.push_back(output.substr(start, end - start));
    EXPECT_EQ(defaults.size(), types.size()) << output;
    // Resized to one entry per type even after a mismatch, so callers can index the result or
    // compare it without running past the end.
    defaults.resize(types.size());
    return defaults;
}

//! How many of the image types an application opens.
int imageTypesOpened()
{
    const std::vector<std::string> defaults = defaultApplications(ShellImageMimeTypes());
    // Counts the types whose answer is a non-empty id. For example, the answers {"v.desktop", "",
    // "v.desktop", ""} count 2.
    return int(defaults.size() - std::count(defaults.begin(), defaults.end(), std::string()));
}

//! A file name that breaks anything that builds a shell string.
const std::string awkwardName = "-a b \"q\" 'r' ;x.jpg";

} // namespace

TEST(Registration, writesTheClassKeysOnceHoweverOftenItRuns)
{
    ShellScene scene;
    ASSERT_EQ(registerWith(hostPath()), S_OK);
    // The store after the first run. The second run must write it back identically, so a repeat
    // adds no key and changes no value.
    const std::string firstStore = ReadWholeFile((scene.Config() / "Fernwick/Tagsmith.conf").string());
    ASSERT_EQ(registerWith(hostPath()), S_OK);

    EXPECT_EQ(ReadWholeFile((scene.Config() / "Fernwick/Tagsmith.conf").string()), firstStore);
    // Under ShellApprovedKey, the class id names a value that holds the display name.
    const auto approved = CImiRegistryKey::Open(ImiRegistryRoot::CurrentUser, ShellApprovedKey);
    ASSERT_TRUE(approved);
    EXPECT_EQ(approved->QueryString(clsid), "Tagsmith");
    const std::string classKey = ComClassKeyPath(CLSID_OrreryShlExt);
    EXPECT_EQ(defaultValue(classKey), "OrreryShlExt Class");
    EXPECT_EQ(ComInprocServerPath(CLSID_OrreryShlExt), libraryPath());
    // Read directly rather than through defaultValue, because the threading model is a named value
    // of InprocServer32.
    EXPECT_EQ(CImiRegistryKey::Open(ImiRegistryRoot::CurrentUser, classKey + "\\InprocServer32")->QueryString("ThreadingModel"),
              "Apartment");
    EXPECT_EQ(defaultValue(classKey + "\\ProgID"), "Orrery.OrreryShlExt.1");
    EXPECT_EQ(defaultValue(classKey + "\\VersionIndependentProgID"), "Orrery.OrreryShlExt");
    EXPECT_EQ(defaultValue(classKey + "\\TypeLib"), GuidToString(LIBID_OrreryLib));
    EXPECT_TRUE(keyExists(classKey + "\\Programmable"));
    // The ProgIDs lead back to the class: the versioned one holds the CLSID, and the
    // version-independent one names the versioned one as current.
    EXPECT_EQ(defaultValue(ComClassesPath("Orrery.OrreryShlExt.1\\CLSID")), clsid);
    EXPECT_EQ(defaultValue(ComClassesPath("Orrery.OrreryShlExt\\CurVer")), "Orrery.OrreryShlExt.1");
    // Both the context-menu handler list and the property-sheet handler list carry the class.
    EXPECT_TRUE(ComIsRegisteredHandler(ContextMenuHandlersKey, CLSID_OrreryShlExt));
    EXPECT_TRUE(ComIsRegisteredHandler(PropertySheetHandlersKey, CLSID_OrreryShlExt));
}

TEST(Registration, installsEachFileManagerEntryOnceAndKeepsTheUsersThunarActions)
{
    ShellScene scene;
    // The user's own uca.xml exists before registering. Its action must survive two registrations
    // unchanged and not doubled.
    fs::create_directories(scene.Config() / "Thunar");
    WriteText(scene.root, "config/Thunar/uca.xml", userThunarActions);
    ASSERT_EQ(registerWith(hostPath()), S_OK);
    ASSERT_EQ(registerWith(hostPath()), S_OK);

    const std::string actions = ReadWholeFile(thunarFile(scene));
    // After the second run, each user item appears once and each of the extension's actions
    // appears once. The extension adds 10 actions whose ids begin with "tagsmith-".
    EXPECT_EQ(occurrences(actions, "<unique-id>1234567890-1</unique-id>"), 1);
    EXPECT_EQ(occurrences(actions, "My own action"), 1);
    EXPECT_EQ(occurrences(actions, "<unique-id>tagsmith-export-xml</unique-id>"), 1);
    EXPECT_EQ(occurrences(actions, "<unique-id>tagsmith-"), 10);
    for (const std::string& path : FileManagerFilePaths())
        EXPECT_TRUE(fs::is_regular_file(path)) << path;
    EXPECT_TRUE(fs::is_regular_file(scene.Data() / "applications/tagsmith-shell-properties.desktop"));
    // The KDE service menu must carry the owner's execute bit.
    EXPECT_EQ(fs::status(scene.Data() / "kio/servicemenus/tagsmith-shell.desktop").permissions() & fs::perms::owner_exec,
              fs::perms::owner_exec);
}

TEST(Registration, isUndoneExactlyLeavingSharedKeysAndTheUsersOwnEntries)
{
    ShellScene scene;
    fs::create_directories(scene.Config() / "Thunar");
    WriteText(scene.root, "config/Thunar/uca.xml", userThunarActions);
    fs::create_directories(scene.Data() / "kio/servicemenus");
    const std::string userMenu = WriteText(scene.root, "data/kio/servicemenus/mine.desktop", "[Desktop Entry]\nType=Service\n");
    // Default settings are stored first. They belong to the program, not to registration, and must
    // still read back after unregistering.
    ShellScene::StoreSettings({});
    // The handler lists as another extension left them.
    ASSERT_TRUE(CImiRegistryKey::Create(ImiRegistryRoot::CurrentUser,
                                        ComClassesPath(std::string(ContextMenuHandlersKey) + "\\{other}"))->KeepEmpty());
    // These keys exist before registering, so unregistering must remove only the class's own
    // subkeys and keep these, even once they hold nothing of the class.
    ASSERT_TRUE(CImiRegistryKey::Create(ImiRegistryRoot::CurrentUser, ComClassesPath(PropertySheetHandlersKey))->KeepEmpty());
    ASSERT_TRUE(CImiRegistryKey::Create(ImiRegistryRoot::CurrentUser, ComClassesPath("CLSID"))->KeepEmpty());
    // Taken before registering, so equality after unregistering means every key and value
    // registration wrote to the store is gone.
    const std::string store = ReadWholeFile((scene.Config() / "Fernwick/Tagsmith.conf").string());
    ASSERT_EQ(registerWith(hostPath()), S_OK);

    ASSERT_EQ(DllUnregisterServer(), S_OK);

    const auto approved = CImiRegistryKey::Open(ImiRegistryRoot::CurrentUser, ShellApprovedKey);
    // Only the class's value must be gone; the approved key itself may remain.
    EXPECT_FALSE(approved && approved->QueryString(clsid));
    for (const std::string& gone : {ComClassKeyPath(CLSID_OrreryShlExt), ComClassesPath("Orrery.OrreryShlExt.1"),
                                    ComClassesPath("Orrery.OrreryShlExt"),
                                    ComClassesPath(std::string(ContextMenuHandlersKey) + "\\" + clsid),
                                    ComClassesPath(std::string(PropertySheetHandlersKey) + "\\" + clsid)})
        EXPECT_FALSE(keyExists(gone)) << gone;
    // These parent keys stay after unregistering, whichever of the test or registration made them.
    for (const std::string& kept : {ComClassesPath("CLSID"), ComClassesPath("*"), ComClassesPath("*\\ShellEx"),
                                    ComClassesPath(ContextMenuHandlersKey), ComClassesPath(PropertySheetHandlersKey)})
        EXPECT_TRUE(keyExists(kept)) << kept;
    EXPECT_EQ(ReadStoredSettings(), Settings {}) << "the program's own settings stay";
    // The program's own key must keep its "ver" value.
    EXPECT_TRUE(CImiRegistryKey::Open(ImiRegistryRoot::CurrentUser, TagsmithKeyPath)->QueryDword("ver"));
    EXPECT_EQ(ReadWholeFile((scene.Config() / "Fernwick/Tagsmith.conf").string()), store);

    for (const std::string& path : FileManagerFilePaths())
        EXPECT_FALSE(fs::exists(path)) << path;
    // The extension's Nautilus scripts folder is removed as a whole, not just emptied.
    EXPECT_FALSE(fs::exists(NautilusScriptsFolder()));
    // A service menu the user put in the same KDE folder stays.
    EXPECT_TRUE(fs::exists(userMenu));
    const std::string actions = ReadWholeFile(thunarFile(scene));
    // No id or name with the extension's prefix remains in the Thunar file, while the user's
    // action is still there exactly once.
    EXPECT_EQ(occurrences(actions, "tagsmith-"), 0);
    EXPECT_EQ(occurrences(actions, "My own action"), 1);
}

TEST(Registration, removesTheThunarFileOnlyWhenItMadeIt)
{
    ShellScene scene;
    // On the second run the Thunar file already exists. It must still count as made by
    // registration, so that unregistering deletes it.
    ASSERT_EQ(registerWith(hostPath()), S_OK);
    ASSERT_EQ(registerWith(hostPath()), S_OK);
    ASSERT_TRUE(fs::exists(thunarFile(scene)));
    std::string failure;
    ASSERT_EQ(UnregisterShellExtension(failure), S_OK) << failure;
    EXPECT_FALSE(fs::exists(thunarFile(scene)));
}

TEST(Registration, leavesAThunarFileItCannotReadAsItIs)
{
    ShellScene scene;
    fs::create_directories(scene.Config() / "Thunar");
    // The text breaks off inside an element, so it cannot be parsed as XML.
    const std::string broken = "<actions><action><name>half";
    WriteText(scene.root, "config/Thunar/uca.xml", broken);
    std::string failure;
    // Registration refuses to rewrite a file it cannot parse, names the file in the failure text
    // and returns E_FAIL.
    EXPECT_EQ(RegisterShellExtension({libraryPath(), hostPath()}, failure), E_FAIL);
    EXPECT_NE(failure.find("uca.xml"), std::string::npos) << failure;
    EXPECT_EQ(ReadWholeFile(thunarFile(scene)), broken);
    // Unregistering likewise refuses rather than guessing which lines are its own, and leaves the
    // file's bytes as they were.
    EXPECT_EQ(UnregisterShellExtension(failure), E_FAIL);
    EXPECT_NE(failure.find("uca.xml"), std::string::npos) << failure;
    EXPECT_EQ(ReadWholeFile(thunarFile(scene)), broken);
}

TEST(Registration, installsDesktopEntriesTheValidatorAccepts)
{
    ShellScene scene;
    ASSERT_TRUE(toolPresent("desktop-file-validate")) << "desktop-file-utils is missing (tools/dev.sh installs it)";
    // The host is never run in this test, so the output name given to echoHost is never written.
    ASSERT_EQ(registerWith(echoHost(scene, "unused")), S_OK);
    EXPECT_EQ(validatorComplaints((scene.Data() / "applications/tagsmith-shell-properties.desktop").string()), "");
    // KDE's service menus are services with MIME types and actions, which the
    // validator knows for applications only: those two complaints, no other.
    const std::string menu = (scene.Data() / "kio/servicemenus/tagsmith-shell.desktop").string();
    // Comparing against the exact complaint text means any new validator error makes the test
    // fail.
    EXPECT_EQ(validatorComplaints(menu), kdeServiceMenuComplaints(menu));
    const std::string entry = ReadWholeFile((scene.Data() / "applications/tagsmith-shell-properties.desktop").string());
    // The Open With entry declares image types, with TIFF and JPEG leading the list and DNG among
    // them.
    EXPECT_NE(entry.find("MimeType=image/tiff;image/jpeg;"), std::string::npos);
    EXPECT_NE(entry.find("image/x-adobe-dng;"), std::string::npos);
}

TEST(Registration, letsGlibsLauncherPassAnAwkwardFileNameUnchanged)
{
    ShellScene scene;
    ASSERT_TRUE(toolPresent("gio")) << "libglib2.0-bin is missing (tools/dev.sh installs it)";
    const std::string out = (scene.root.Path() / "received").string();
    ASSERT_EQ(registerWith(echoHost(scene, out)), S_OK);
    // Copies the test image into the scene under awkwardName.
    const std::string image = scene.Copy("exif.jpg", awkwardName);

    int status = -1;
    const std::string entry = (scene.Data() / "applications/tagsmith-shell-properties.desktop").string();
    // gio launch starts the desktop entry on the image as a file manager's Open With would,
    // expanding the Exec field codes itself.
    const std::string output = commandOutput("gio launch " + quoted(entry) + " " + quoted(image) + " 2>&1", &status);
    ASSERT_EQ(status, 0) << output;

    // The host must have received the properties mode, "--" and then the path unchanged as its
    // third argument.
    EXPECT_EQ(arguments(waitForFile(out)), (std::vector<std::string> {"--properties", "--", image}));
    std::string error;
    // The host's own parser reads that same argv: after "--", the name's leading "-" is not taken
    // as an option.
    const auto parsed = ParseShellHostArguments({"--properties", "--", image}, error);
    ASSERT_TRUE(parsed) << error;
    EXPECT_EQ(parsed->files, std::vector<std::string> {image});
}

TEST(Registration, quotesExecArgumentsAsTheDesktopEntryRulesAsk)
{
    // No character in this path needs quoting, so it is written as it is.
    EXPECT_EQ(DesktopExecArgument("/usr/bin/tagsmith-shell"), "/usr/bin/tagsmith-shell");
    // A blank forces double quotes around the whole argument.
    EXPECT_EQ(DesktopExecArgument("/opt/my tools/host"), "\"/opt/my tools/host\"");
    // Inside double quotes, "$" and the quote each get a backslash, and key-file escaping then
    // doubles that backslash. In the file, each is therefore preceded by two backslashes.
    EXPECT_EQ(DesktopExecArgument("/o/$x\"y"), "\"/o/\\\\$x\\\\\"y\"");
    // "%" begins a field code, so it is doubled; on its own it does not force quotes.
    EXPECT_EQ(DesktopExecArgument("/o/100%"), "/o/100%%");
    // A backslash forces quotes. Quoting doubles it to two backslashes, and key-file escaping
    // doubles each of those again, giving four.
    EXPECT_EQ(DesktopExecArgument("/o/a\\b"), "\"/o/a\\\\\\\\b\"") << "quoted, then escaped for the key file";
    // The apostrophe closes the single-quoted string, is written with a backslash, and the quoting
    // then starts again.
    EXPECT_EQ(ShellQuote("/o/it's"), "'/o/it'\\''s'");
    // Only the leading blank becomes \s and the inner blank stays; the backslash is doubled and
    // the tab becomes \t.
    EXPECT_EQ(KeyFileEscape(" a\\b\tc d"), "\\sa\\\\b\\tc d");
    // All five XML special characters are replaced by their entities.
    EXPECT_EQ(XmlTextEscape("a<b & 'c'>\""), "a&lt;b &amp; &apos;c&apos;&gt;&quot;");
}

TEST(TheHostProgram, findsTheRegisteredLibraryAndShowsItsMenu)
{
    ShellScene scene;
    std::string error;
    // Before registering, no library is recorded for the class, so loading fails.
    EXPECT_FALSE(CComLibrary::LoadRegistered(CLSID_OrreryShlExt, error)) << "not registered yet";
    ASSERT_EQ(registerWith(hostPath()), S_OK);
    const auto library = CComLibrary::LoadRegistered(CLSID_OrreryShlExt, error);
    ASSERT_TRUE(library) << error;
    const std::string image = scene.Copy("exif.jpg", "a.jpg");

    CComPtr<IShellExtInit> extension;
    // The text file is refused. The image is accepted and its extension object is kept in
    // extension.
    EXPECT_EQ(CreateShellExtension(*library, {scene.Write("a.txt", "x")}, extension), E_FAIL);
    ASSERT_EQ(CreateShellExtension(*library, {image}, extension), S_OK);
    // While the extension object is alive, the library reports that it cannot be unloaded.
    EXPECT_EQ(library->CanUnloadNow(), S_FALSE);
    const auto menu = extension.Query<IContextMenu>(IID_IContextMenu);
    QMenu host;
    // Both numbers are fixed by the test: the value QueryContextMenu returns and the number of
    // actions it puts into the host menu.
    EXPECT_EQ(menu->QueryContextMenu(&host, 0, 1, 100, CMF_NORMAL), 9);
    EXPECT_EQ(host.actions().size(), 6);

    CShellPropertySheet sheet({image});
    const auto pages = extension.Query<IShellPropSheetExt>(IID_IShellPropSheetExt);
    // The sheet's address travels through the intptr_t parameter. Exactly one page must be added,
    // and it must hold a child widget with the given object name.
    ASSERT_EQ(pages->AddPages(&CShellPropertySheet::AddPage, reinterpret_cast<std::intptr_t>(&sheet)), S_OK);
    EXPECT_EQ(sheet.PageCount(), 1);
    EXPECT_TRUE(sheet.findChild<QWidget*>(QStringLiteral("c236")));
}

TEST(TheHostProgram, readsItsCommandLine)
{
    struct Case {
        std::vector<std::string> arguments;
        bool valid;
        CShellHostArguments::Mode mode;
        unsigned verb;
        std::vector<std::string> files;
    };
    using Mode = CShellHostArguments::Mode;
    // Each case gives an argv and, when it is valid, the mode, verb number and files the parser
    // must yield; for invalid cases the other fields are not compared. After "--", everything is a
    // file, even "--menu" or a name starting with "-". An unknown verb, a mode that takes no files
    // being given one, a bare file name and an empty argv are all rejected.
    const std::vector<Case> cases = {
        {{"--menu", "a.jpg", "b.png"}, true, Mode::Menu, 0, {"a.jpg", "b.png"}},
        {{"--properties", "--", "-x.jpg"}, true, Mode::Properties, 0, {"-x.jpg"}},
        {{"--command", "clear-iptc", "a.jpg"}, true, Mode::Command, 7, {"a.jpg"}},
        {{"--command", "export-excel", "--", "--menu"}, true, Mode::Command, 2, {"--menu"}},
        {{"--register"}, true, Mode::Register, 0, {}},
        {{"--unregister"}, true, Mode::Unregister, 0, {}},
        {{"--command", "shred", "a.jpg"}, false, Mode::Menu, 0, {}},
        {{"--menu"}, true, Mode::Menu, 0, {}}, // told that no image is among the files
        {{"--properties", "--"}, true, Mode::Properties, 0, {}},
        {{"--command"}, false, Mode::Menu, 0, {}},
        {{"--register", "x"}, false, Mode::Menu, 0, {}},
        {{"a.jpg"}, false, Mode::Menu, 0, {}},
        {{}, false, Mode::Menu, 0, {}},
    };
    for (const Case& c : cases) {
        std::string error;
        const auto parsed = ParseShellHostArguments(c.arguments, error);
        ASSERT_EQ(parsed.has_value(), c.valid) << testing::PrintToString(c.arguments);
        if (!parsed) {
            // Every rejection carries usage text in the error.
            EXPECT_NE(error.find("usage"), std::string::npos);
            continue;
        }
        EXPECT_EQ(parsed->mode, c.mode);
        EXPECT_EQ(parsed->verb, c.verb);
        EXPECT_EQ(parsed->files, c.files);
    }
}

namespace {

//! A stand-in host at folder/tagsmith-shell (below the scene's root) that
//! records its arguments into out.
std::string echoHostIn(const ShellScene& scene, const std::string& folder, const std::string& out)
{
    fs::create_directories(scene.root.Path() / folder);
    const fs::path path = scene.root.Path() / folder / "tagsmith-shell";
    // The script writes out.part and then renames it to out, as echoHost does, but its output
    // paths pass through quoted().
    std::ofstream(path) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > " << quoted(out + ".part")
                        << "\nmv " << quoted(out + ".part") << " " << quoted(out) << "\n";
    fs::permissions(path, fs::perms::owner_all);
    return path.string();
}

//! Field codes expanded as Thunar and Nemo do: the files shell-quoted for
//! %F, '%' for "%%".
std::string expandFieldCodes(const std::string& command, const std::string& file)
{
    std::string result;
    for (std::size_t i = 0; i < command.size(); ++i) {
        // A "%" at the very end has no code after it, so it is copied as it is.
        if (command[i] != '%' || i + 1 == command.size()) {
            result += command[i];
            continue;
        }
        const char code = command[++i];
        // "%%" gives "%", "%F" gives the shell-quoted file, and any other code gives nothing. For
        // example, "run %F %%" with the file "a b" gives "run " + ShellQuote("a b") + " %".
        result += code == '%' ? std::string("%") : code == 'F' ? ShellQuote(file) : std::string();
    }
    return result;
}

//! The program argv of each Nemo action as Nemo gets it: read by GLib's key
//! file reader, field codes expanded as Nemo expands them (each path in the
//! quotes its Quote key names, else with its shell characters escaped by a
//! backslash), parsed by GLib's shell parser.
std::vector<std::vector<std::string>> nemoCommands(const std::vector<std::string>& files, const std::string& image)
{
    // The Python script follows the steps above, one key file per path. With Quote=single, the
    // image is single-quoted and each apostrophe written as '\''; otherwise each listed character
    // gets a backslash. Each parsed argv is printed with a NUL after every argument, then a \1
    // byte.
    static const char* script = R"(
import sys, gi
gi.require_version('GLib', '2.0')
from gi.repository import GLib
image = sys.argv[1]
for path in sys.argv[2:]:
    kf = GLib.KeyFile()
    kf.load_from_file(path, GLib.KeyFileFlags.NONE)
    command = kf.get_string('Nemo Action', 'Exec')
    quote = kf.get_string('Nemo Action', 'Quote') if 'Quote' in kf.get_keys('Nemo Action')[0] else ''
    if quote == 'single':
        path = "'" + image.replace("'", "'\\''") + "'"
    else:
        path = ''.join('\\' + c if c in ' \t\n\'"\\$`;&|<>()*?[]#~=%!{}' else c for c in image)
    out, i = '', 0
    while i < len(command):
        if command[i] == '%' and i + 1 < len(command):
            code = command[i + 1]
            out += '%' if code == '%' else path if code == 'F' else ''
            i += 2
        else:
            out += command[i]
            i += 1
    ok, argv = GLib.shell_parse_argv(out)
    sys.stdout.write('\0'.join(argv) + '\0\1')
)";
    // The image path comes first, followed by each action file.
    std::string command = "/usr/bin/python3 -c " + quoted(script) + " " + quoted(image);
    for (const std::string& file : files)
        command += " " + quoted(file);
    int status = -1;
    const std::string output = commandOutput(command + " 2>&1", &status);
    EXPECT_EQ(status, 0) << output;
    std::vector<std::vector<std::string>> commands;
    std::size_t start = 0;
    // The output is split at each \1 into one argv per action, and each argv is split at its NULs
    // by arguments. This works only as long as no argument contains a \1 byte.
    for (std::size_t end; (end = output.find('\1', start)) != std::string::npos; start = end + 1)
        commands.push_back(arguments(output.substr(start, end - start)));
    return commands;
}

//! The command of the Thunar action with unique id, as its XML reader reads it.
std::string thunarCommand(const std::string& ucaXml, const std::string& id)
{
    tinyxml2::XMLDocument document;
    // A file that cannot be loaded gives an empty command, which the caller asserts against.
    if (document.LoadFile(ucaXml.c_str()) != tinyxml2::XML_SUCCESS)
        return {};
    // Walks the action elements in order and returns the command of the first one whose unique-id
    // text equals id.
    for (auto* action = document.RootElement()->FirstChildElement("action"); action;
         action = action->NextSiblingElement("action"))
        if (const char* unique = action->FirstChildElement("unique-id")->GetText(); unique && unique == id)
            return action->FirstChildElement("command")->GetText();
    return {};
}

//! Runs /bin/sh -c command in folder; its exit status.
int runShellIn(const std::string& folder, const std::string& command)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The chdir file action runs the shell in folder, so any file a command from a file name
    // created relative to the current folder would appear there.
    // posix_spawn_file_actions_addchdir_np is a glibc extension.
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    std::string sh = "/bin/sh", c = "-c", text = command;
    char* argv[] = {sh.data(), c.data(), text.data(), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // A spawn that fails reports -1, and so does a child that did not exit normally.
    if (spawned != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> filesBelow(const fs::path& folder)
{
    std::vector<std::string> files;
    // The error_code overload makes an absent folder yield no files instead of throwing. Folders
    // themselves are not listed, so a tree holding only empty folders counts as empty.
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error); it != fs::recursive_directory_iterator(); ++it)
        if (!it->is_directory())
            files.push_back(it->path().string());
    return files;
}

//! Every file and folder below root, relative to it, sorted; folders end in "/".
std::vector<std::string> entriesBelow(const fs::path& root)
{
    std::vector<std::string> entries;
    std::error_code error;
    // The trailing "/" tells a folder from a file of the same name, and sorting lets two listings
    // compare with ==.
    for (auto it = fs::recursive_directory_iterator(root, error); it != fs::recursive_directory_iterator(); ++it)
        entries.push_back(fs::relative(it->path(), root).string() + (it->is_directory() ? "/" : ""));
    std::sort(entries.begin(), entries.end());
    return entries;
}

//! File operations under which files of one name cannot be opened for
//! reading (owned by another user, which root cannot stage for real).
class UnreadableFile : public CImiFileOps {
public:
    explicit UnreadableFile(std::string name) : name_(std::move(name)) {}
    int Open(const char* path, int flags, mode_t mode) override
    {
        // Only opens for reading alone (O_ACCMODE equal to O_RDONLY) of a file with exactly this
        // base name fail, with EACCES. Opens for writing, or for reading and writing, and opens of
        // any other name go to the base implementation.
        if ((flags & O_ACCMODE) == O_RDONLY && fs::path(path).filename() == name_) {
            errno = EACCES;
            return -1;
        }
        return CImiFileOps::Open(path, flags, mode);
    }

private:
    std::string name_;
};

} // namespace

TEST(Registration, writesEveryEntrySafelyFromAwkwardInstallFolders)
{
    // The validator is needed to check the entries, and gio to launch one of them.
    ASSERT_TRUE(toolPresent("desktop-file-validate") && toolPresent("gio"));
    ASSERT_EQ(std::system("/usr/bin/python3 -c 'import gi' 2>/dev/null"), 0) << "python3-gi is missing (tools/dev.sh)";
    // A home like /home/o'brien, and one folder with every character that
    // needs care: apostrophe, backslash, field code, blank, quote, dollar, backquote.
    for (const std::string folder : {"o'brien", "o'b \\ 50%f \"q\" $HOME `x` ;"}) {
        SCOPED_TRACE(folder);
        ShellScene scene;
        const std::string out = (scene.root.Path() / "received").string();
        // The host sits in the awkward folder, so every command registration writes must carry
        // that folder's name intact.
        const std::string host = echoHostIn(scene, folder, out);
        ASSERT_EQ(registerWith(host), S_OK);

        // Both desktop entries must pass the validator just as they do for a plain folder.
        EXPECT_EQ(validatorComplaints((scene.Data() / "applications/tagsmith-shell-properties.desktop").string()), "");
        const std::string menu = (scene.Data() / "kio/servicemenus/tagsmith-shell.desktop").string();
        EXPECT_EQ(validatorComplaints(menu), kdeServiceMenuComplaints(menu));

        // Open With through GLib's launcher, on a name with a blank, a quote and a '%'.
        const std::string image = scene.Copy("exif.jpg", "my \"best\" 100%.jpg");
        int status = -1;
        const std::string entry = (scene.Data() / "applications/tagsmith-shell-properties.desktop").string();
        // Launched through GLib, as a file manager's Open With would do.
        const std::string output = commandOutput("gio launch " + quoted(entry) + " " + quoted(image) + " 2>&1", &status);
        ASSERT_EQ(status, 0) << output;
        EXPECT_EQ(arguments(waitForFile(out)), (std::vector<std::string> {"--properties", "--", image}));
        // Removed so that the next waitForFile waits for the Thunar run's own output.
        fs::remove(out);

        // Nemo: GLib's key-file reader and shell parser give back the exact
        // host path, and a file name with a line feed whole.
        std::vector<std::string> nemoFiles;
        // Only Nemo's action files go to nemoCommands.
        for (const std::string& path : FileManagerFilePaths())
            if (path.ends_with(".nemo_action"))
                nemoFiles.push_back(path);
        // A name with a line feed and an apostrophe must come through as one argument. The file is
        // never created, because only the parsed argv is examined.
        const std::string twoLines = (scene.Images() / "two\nlines 'x'.jpg").string();
        for (const std::string& file : {image, twoLines})
            for (const auto& argv : nemoCommands(nemoFiles, file)) {
                // Each argv holds at least the host, a mode, "--" and the file. It must start with
                // the exact host path and end with "--" followed by the file.
                ASSERT_GE(argv.size(), 4u);
                EXPECT_EQ(argv.front(), host);
                EXPECT_EQ(argv.back(), file);
                EXPECT_EQ(argv[argv.size() - 2], "--");
            }

        // Thunar: the command through the shell, on a name that is a command.
        const std::string trap = scene.Write("$(touch x).jpg", "");
        const std::string command = thunarCommand(thunarFile(scene), "tagsmith-export-xml");
        ASSERT_FALSE(command.empty());
        // The shell runs in the images folder, which is where an x made by that substitution would
        // appear.
        EXPECT_EQ(runShellIn(scene.Images().string(), expandFieldCodes(command, trap)), 0);
        EXPECT_EQ(arguments(waitForFile(out)), (std::vector<std::string> {"--command", "export-xml", "--", trap}));
        EXPECT_FALSE(fs::exists(scene.Images() / "x")) << "the file name ran as a command";
    }
}

TEST(Registration, refusesAnInstallPathItCannotWriteSafely)
{
    struct Case {
        std::string folder;
        std::string reason;
    };
    // Each folder name holds something that cannot go into a desktop entry or key file as it is: a
    // tab, a line feed followed by an Exec line, or a byte that is not UTF-8.
    for (const Case& c : std::vector<Case> {{"tab\there", "control character"},
                                            {"line\nExec=rm -rf ~", "control character"},
                                            {"latin\xe9", "not UTF-8"}}) {
        SCOPED_TRACE(c.folder);
        ShellScene scene;
        std::string failure;
        // The host path is refused with its reason named, before anything is written in the data
        // or configuration folders.
        EXPECT_EQ(RegisterShellExtension({libraryPath(), "/opt/" + c.folder + "/tagsmith-shell"}, failure), E_FAIL);
        EXPECT_NE(failure.find(c.reason), std::string::npos) << failure;
        EXPECT_EQ(filesBelow(scene.Data()), std::vector<std::string> {});
        EXPECT_EQ(filesBelow(scene.Config()), std::vector<std::string> {});
        // The same folder in the library path is refused too, and the configuration folder still
        // stays empty.
        EXPECT_EQ(RegisterShellExtension({"/opt/" + c.folder + "/" + ShellLibraryName, hostPath()}, failure), E_FAIL);
        EXPECT_EQ(filesBelow(scene.Config()), std::vector<std::string> {});
    }
}

TEST(Registration, leavesAUserFileItCannotUseByteIdentical)
{
    struct Case {
        const char* name;
        std::string file; //!< below the configuration folder
        std::string content;
        const char* unreadable; //!< a file name the process may not read
        HRESULT unregistered = E_FAIL; //!< S_OK where the file names nothing of the extension's
    };
    // A document type that declares an entity, which the action's name then uses.
    const std::string doctype = "<?xml version=\"1.0\"?>\n<!DOCTYPE actions [<!ENTITY me \"Ann\">]>\n"
                                "<actions>\n<action><name>&me;'s action</name><unique-id>1</unique-id>"
                                "<command>true</command></action>\n</actions>\n";
    // Every case must make registration fail, name the file, rewrite nothing and register nothing.
    // The 5 << 20 blanks (5 MiB) push the actions file past 4 MB. A stray line that does not name
    // the entry still lets unregistering succeed.
    const std::vector<Case> cases = {
        {"unreadable actions", "Thunar/uca.xml", userThunarActions, "uca.xml"},
        {"actions with a document type", "Thunar/uca.xml", doctype, nullptr},
        {"half an actions file", "Thunar/uca.xml", "<actions><action><name>half", nullptr},
        {"actions file larger than 4 MB", "Thunar/uca.xml", userThunarActions + std::string(5 << 20, ' '), nullptr},
        {"unreadable associations", "mimeapps.list", "[Default Applications]\nimage/png=mine.desktop\n", "mimeapps.list"},
        {"associations with a stray line", "mimeapps.list", "[Default Applications]\nnot a key\n", nullptr, S_OK},
        {"associations with a stray line naming the entry", "mimeapps.list",
         "[Default Applications]\nnot a key\nimage/png=tagsmith-shell-properties.desktop\n", nullptr},
        {"associations not UTF-8", "mimeapps.list", "[Added Associations]\nimage/png=caf\xe9.desktop;\n", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShellScene scene;
        fs::create_directories((scene.Config() / c.file).parent_path());
        const std::string path = (scene.Config() / c.file).string();
        std::ofstream(path, std::ios::binary) << c.content;
        // The override makes the chosen file unreadable for as long as override lives, which is
        // this one case.
        UnreadableFile unreadable(c.unreadable ? c.unreadable : "");
        CImiFileOpsOverride override(unreadable);

        std::string failure;
        EXPECT_EQ(RegisterShellExtension({libraryPath(), hostPath()}, failure), E_FAIL);
        // The failure text names the file by its base name.
        EXPECT_NE(failure.find(fs::path(c.file).filename().string()), std::string::npos) << failure;
        EXPECT_EQ(ReadWholeFile(path), c.content);
        // Registration must stop before writing any entry or any registry key.
        EXPECT_FALSE(fs::exists(scene.Data() / "applications/tagsmith-shell-properties.desktop")) << "nothing written";
        EXPECT_FALSE(keyExists(ComClassKeyPath(CLSID_OrreryShlExt))) << "nothing registered";
        // Unregistering must also leave the file's bytes as they were.
        EXPECT_EQ(UnregisterShellExtension(failure), c.unregistered) << failure;
        EXPECT_EQ(ReadWholeFile(path), c.content);
    }
}

TEST(Registration, writesThroughLinkedUserFilesAndRestoresThemExactly)
{
    ShellScene scene;
    fs::create_directories(scene.root.Path() / "dotfiles");
    fs::create_directories(scene.Config() / "Thunar");
    const std::string actions = WriteText(scene.root, "dotfiles/uca.xml", userThunarActions);
    const std::string associations = WriteText(scene.root, "dotfiles/mimeapps.list", "[Default Applications]\nimage/png=mine.desktop\n");
    // Both user files are relative links into a dotfiles folder. Registration must write through
    // the links, not replace them with ordinary files.
    fs::create_symlink("../../dotfiles/uca.xml", thunarFile(scene));
    fs::create_symlink("../dotfiles/mimeapps.list", scene.Config() / "mimeapps.list");

    // Counted before registering: the number of image types that some application opens, which is
    // how many association lines registration is expected to extend.
    const int opened = imageTypesOpened();

    ASSERT_EQ(registerWith(hostPath()), S_OK);
    EXPECT_TRUE(fs::is_symlink(thunarFile(scene)));
    EXPECT_TRUE(fs::is_symlink(scene.Config() / "mimeapps.list"));
    EXPECT_EQ(occurrences(ReadWholeFile(actions), "<unique-id>tagsmith-"), 10);
    // The entry is added once for each type counted before registering.
    EXPECT_EQ(occurrences(ReadWholeFile(associations), OpenWithDesktopId), opened);

    std::string failure;
    ASSERT_EQ(UnregisterShellExtension(failure), S_OK) << failure;
    EXPECT_TRUE(fs::is_symlink(thunarFile(scene)));
    // Unregistering restores the link targets to their exact earlier bytes and leaves the links as
    // links.
    EXPECT_EQ(ReadWholeFile(actions), userThunarActions);
    EXPECT_EQ(ReadWholeFile(associations), "[Default Applications]\nimage/png=mine.desktop\n");
}

// A user file of registration whose path leads through a link that another
// user put in a folder anyone may write (sticky, as /tmp) is neither read
// nor written through it, whichever file it is and whether the link is the
// file's or a folder's on the way; registration stops with the link named
// and makes nothing.
TEST(Registration, neverFollowsAnotherUsersLinkInAFolderAnyoneMayWrite)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "links of other users are made as root";
    // A user id other than root's, used to own the links; the links are made as root and then
    // handed to it.
    constexpr uid_t otherUser = 65534;
    struct Case {
        const char* name;
        std::function<fs::path(const ShellScene&)> shared; //!< the folder anyone may write
        std::string below;                                 //!< the link's name in it
        std::string fileBelowLink;                         //!< the rest of the file's path past the link
    };
    const std::vector<Case> cases = {
        {"Thunar's actions", [](const ShellScene& scene) { return scene.Config() / "Thunar"; }, "uca.xml", ""},
        {"the associations", [](const ShellScene& scene) { return scene.Config(); }, "mimeapps.list", ""},
        {"the desktop entries' cache", [](const ShellScene& scene) { return scene.Data() / "applications"; },
         "mimeinfo.cache", ""},
        {"Thunar's folder on the way", [](const ShellScene& scene) { return scene.Config(); }, "Thunar",
         "uca.xml"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShellScene scene;
        const fs::path shared = c.shared(scene);
        fs::create_directories(shared);
        // Mode 01777 makes the folder writable by everyone and sets the sticky bit.
        ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
        const fs::path elsewhere = scene.root.Path() / "elsewhere";
        fs::create_directories(elsewhere);
        // The content at the link's target matches the kind of file the link is named for, so
        // registration would parse it if it followed the link.
        const std::string kept = c.below == "mimeapps.list" ? "[Default Applications]\nimage/png=mine.desktop\n"
            : c.below == "mimeinfo.cache"                    ? "[MIME Cache]\nimage/png=mine.desktop;\n"
                                                             : userThunarActions;
        // For a link to a folder, the file sits in elsewhere under its own name and the link
        // points at elsewhere, so the path through the link would reach it.
        const fs::path target = elsewhere / (c.fileBelowLink.empty() ? c.below : c.fileBelowLink);
        WriteText(scene.root, fs::relative(target, scene.root.Path()).string(), kept);
        const fs::path link = shared / c.below;
        fs::create_symlink(c.fileBelowLink.empty() ? target : elsewhere, link);
        // lchown changes the owner of the link itself, not of its target.
        ASSERT_EQ(::lchown(link.c_str(), otherUser, otherUser), 0);

        std::string failure;
        EXPECT_EQ(RegisterShellExtension({libraryPath(), hostPath()}, failure), E_FAIL);
        // The failure text must name the link and say that it is not followed.
        EXPECT_NE(failure.find("the symbolic link " + link.string() + " is not followed"), std::string::npos)
            << failure;
        EXPECT_EQ(ReadWholeFile(target.string()), kept);
        // Nothing was written next to the target either.
        EXPECT_EQ(entriesBelow(elsewhere), std::vector<std::string> {target.filename().string()});
        EXPECT_FALSE(fs::exists(scene.Data() / "applications/tagsmith-shell-properties.desktop")) << "nothing written";
        EXPECT_FALSE(keyExists(ComClassKeyPath(CLSID_OrreryShlExt))) << "nothing registered";
        EXPECT_TRUE(fs::is_symlink(link));
    }
}

TEST(Registration, offersOpenWithWithoutBecomingTheDefaultApplication)
{
    ASSERT_TRUE(toolPresent("gio"));
    ShellScene scene;
    // The user's own defaults and associations, with a comment and no final line feed.
    const std::string userList = "# mine\n[Default Applications]\nimage/png=mine.desktop;\n\n"
                                 "[Added Associations]\nimage/tiff=mine.desktop\ntext/plain=mine.desktop;";
    WriteText(scene.root, "config/mimeapps.list", userList);
    fs::create_directories(scene.Data() / "applications");
    WriteText(scene.root, "data/applications/mine.desktop",
              "[Desktop Entry]\nType=Application\nName=Mine\nExec=true %F\nMimeType=image/png;image/tiff;\n");
    // The default for each image type before registering, to compare against afterwards.
    const std::vector<std::string> before = defaultApplications(ShellImageMimeTypes());

    // Registered twice, so the checks also cover a repeated edit of the list.
    ASSERT_EQ(registerWith(hostPath()), S_OK);
    ASSERT_EQ(registerWith(hostPath()), S_OK);

    // The entry appears among JPEG's applications.
    EXPECT_NE(commandOutput("LC_ALL=C gio mime image/jpeg").find(OpenWithDesktopId), std::string::npos);
    EXPECT_EQ(defaultApplications(ShellImageMimeTypes()), before) << "types nothing opened stay so too";
    const std::string list = ReadWholeFile((scene.Config() / "mimeapps.list").string());
    // The user's TIFF line gains the entry after a ";" that is added between the two, and it keeps
    // its own lack of a trailing ";". The comment, the default group and the blank line stay in
    // place.
    EXPECT_TRUE(list.starts_with("# mine\n[Default Applications]\nimage/png=mine.desktop;\n\n[Added Associations]\n"
                                 "image/tiff=mine.desktop;tagsmith-shell-properties.desktop\n")) << list;
    // The user's MIME cache lists the entry as well.
    EXPECT_NE(ReadWholeFile((scene.Data() / "applications/mimeinfo.cache").string()).find(OpenWithDesktopId),
              std::string::npos);

    std::string failure;
    ASSERT_EQ(UnregisterShellExtension(failure), S_OK) << failure;
    // Unregistering gives back the list byte for byte, still without a final line feed.
    EXPECT_EQ(ReadWholeFile((scene.Config() / "mimeapps.list").string()), userList);
    EXPECT_EQ(commandOutput("LC_ALL=C gio mime image/jpeg").find(OpenWithDesktopId), std::string::npos);
}

TEST(Registration, associatesOpenWithOnlyWithTypesAnotherApplicationOpens)
{
    ASSERT_TRUE(toolPresent("gio"));
    ShellScene scene;
    // No system applications: only the user's own one opens PNG and TIFF.
    fs::create_directories(scene.root.Path() / "system");
    // XDG_DATA_DIRS names an empty folder, so GLib sees no system applications at all.
    const ScopedEnv system("XDG_DATA_DIRS", (scene.root.Path() / "system").string());
    fs::create_directories(scene.Data() / "applications");
    WriteText(scene.root, "data/applications/mine.desktop",
              "[Desktop Entry]\nType=Application\nName=Mine\nExec=true %F\nMimeType=image/png;image/tiff;\n");
    // The user's cache is built so that GLib knows mine.desktop; JPEG then has no default.
    ASSERT_EQ(std::system(("update-desktop-database " + quoted((scene.Data() / "applications").string())).c_str()), 0);
    ASSERT_FALSE(gioHasDefault("image/jpeg")) << gioDefault("image/jpeg");

    ASSERT_EQ(registerWith(hostPath()), S_OK);

    for (const char* type : {"image/png", "image/tiff"}) {
        // mine.desktop stays the default for PNG and TIFF, while the entry is offered beside it.
        EXPECT_TRUE(gioHasDefault(type) && gioDefault(type).ends_with(": mine.desktop")) << gioDefault(type);
        EXPECT_NE(commandOutput(std::string("LC_ALL=C gio mime ") + type).find(OpenWithDesktopId), std::string::npos) << type;
    }
    // JPEG gets no association because no other application opens it, so the entry never becomes
    // its only, and therefore default, application.
    EXPECT_FALSE(gioHasDefault("image/jpeg")) << "never the only application: " << gioDefault("image/jpeg");
    // Registration created the list with only an Added Associations group, holding one line for
    // each type that another application opens.
    EXPECT_EQ(ReadWholeFile((scene.Config() / "mimeapps.list").string()),
              "[Added Associations]\nimage/tiff=mine.desktop;tagsmith-shell-properties.desktop;\n"
              "image/png=mine.desktop;tagsmith-shell-properties.desktop;\n");
    const std::string entry = (scene.Data() / "applications" / OpenWithDesktopId).string();
    // The entry's own MimeType key names just those two types.
    EXPECT_NE(ReadWholeFile(entry).find("\nMimeType=image/tiff;image/png;\n"), std::string::npos) << ReadWholeFile(entry);
    EXPECT_EQ(validatorComplaints(entry), "");

    // Once no application opens any type, registering again takes back
    // every association it made.
    fs::remove(scene.Data() / "applications/mine.desktop");
    // With mine.desktop gone, registering again withdraws the entry from every type.
    ASSERT_EQ(registerWith(hostPath()), S_OK);
    // The MimeType key is left out entirely rather than written empty, and the entry still
    // validates.
    EXPECT_EQ(ReadWholeFile(entry).find("MimeType="), std::string::npos);
    EXPECT_EQ(validatorComplaints(entry), "");
    for (const char* type : {"image/jpeg", "image/png", "image/tiff"})
        EXPECT_FALSE(gioHasDefault(type)) << type << ": " << gioDefault(type);
    EXPECT_EQ(ReadWholeFile((scene.Config() / "mimeapps.list").string()).find(OpenWithDesktopId), std::string::npos);

    std::string failure;
    ASSERT_EQ(UnregisterShellExtension(failure), S_OK) << failure;
    // Registration made the list, so unregistering removes it.
    EXPECT_FALSE(fs::exists(scene.Config() / "mimeapps.list"));
}

TEST(Registration, editsOnlyItsOwnLinesOfTheMimeCacheEvenWithTheDesktopDatabaseToolAbsent)
{
    ASSERT_TRUE(toolPresent("gio"));
    ShellScene scene;
    // A PATH with gio but without update-desktop-database: the cache is
    // edited as text whatever tools there are.
    fs::create_directories(scene.root.Path() / "bin");
    // command -v finds the real gio and tr strips the line feed; a link to it is the only program
    // on the new PATH.
    fs::create_symlink(commandOutput("command -v gio | tr -d '\\n'"), scene.root.Path() / "bin/gio");
    const ScopedEnv path("PATH", (scene.root.Path() / "bin").string());
    fs::create_directories(scene.Data() / "applications");
    WriteText(scene.root, "data/applications/mine.desktop",
              "[Desktop Entry]\nType=Application\nName=Mine\nExec=/bin/true %F\nMimeType=image/png;\n");
    const std::string userCache = "[MIME Cache]\nimage/png=mine.desktop;\n";
    const std::string cache = WriteText(scene.root, "data/applications/mimeinfo.cache", userCache);
    // JPEG's default before registering, compared afterwards.
    const std::string jpegBefore = gioDefault("image/jpeg");

    ASSERT_EQ(registerWith(hostPath()), S_OK);
    ASSERT_EQ(registerWith(hostPath()), S_OK);

    const std::string written = ReadWholeFile(cache);
    // In the cache, the entry is appended to the user's PNG line after mine.desktop.
    EXPECT_TRUE(written.starts_with("[MIME Cache]\nimage/png=mine.desktop;tagsmith-shell-properties.desktop;\n")) << written;
    // One cache line gains the entry for each image type that some application opens.
    EXPECT_EQ(occurrences(written, OpenWithDesktopId), imageTypesOpened());
    EXPECT_NE(commandOutput("LC_ALL=C gio mime image/png").find(OpenWithDesktopId), std::string::npos);
    EXPECT_TRUE(gioDefault("image/png").ends_with(": mine.desktop")) << gioDefault("image/png");
    EXPECT_EQ(gioDefault("image/jpeg"), jpegBefore);

    std::string failure;
    ASSERT_EQ(UnregisterShellExtension(failure), S_OK) << failure;
    // Unregistering restores the cache text exactly, with no desktop database tool available.
    EXPECT_EQ(ReadWholeFile(cache), userCache);
}

TEST(Registration, leavesAFreshHomeAsItFoundIt)
{
    ShellScene scene;
    ASSERT_EQ(registerWith(hostPath()), S_OK);
    std::string failure;
    ASSERT_EQ(UnregisterShellExtension(failure), S_OK) << failure;
    // Only files are compared: no file registration wrote survives unregistering, in either
    // folder.
    EXPECT_EQ(filesBelow(scene.Config()), std::vector<std::string> {});
    EXPECT_EQ(filesBelow(scene.Data()), std::vector<std::string> {});
}

TEST(Registration, removesOnlyTheFoldersItMadeOnceNothingElseIsInThem)
{
    struct Case {
        const char* name;
        std::vector<std::string> userFolders; //!< below the scene's root, there before registering
        bool freshHome;                        //!< the data and configuration folders themselves missing
        std::string userFileAfter;             //!< a file the user puts into a folder registration made
    };
    const std::vector<Case> cases = {
        {"a fresh home", {}, true, ""},
        {"empty folders of the user's", {"data/nemo/actions", "data/kio/servicemenus", "data/applications", "config/Thunar"}, false, ""},
        {"a user's action in a folder registration made", {}, false, "data/nemo/actions/mine.nemo_action"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShellScene scene;
        // Both folders are taken away, so registration has to create them.
        if (c.freshHome) {
            fs::remove(scene.Config());
            fs::remove(scene.Data());
        }
        for (const std::string& folder : c.userFolders)
            fs::create_directories(scene.root.Path() / folder);
        // The tree before registering. Unregistering must leave exactly this, apart from the
        // folders that a user file later occupies.
        std::vector<std::string> expected = entriesBelow(scene.root.Path());

        ASSERT_EQ(registerWith(hostPath()), S_OK);
        ASSERT_EQ(registerWith(hostPath()), S_OK);
        // Each folder registration uses must exist after the second run.
        for (const char* made : {"data/nemo/actions", "data/nautilus/scripts/Tagsmith", "data/kio/servicemenus", "config/Thunar"})
            EXPECT_TRUE(fs::is_directory(scene.root.Path() / made)) << made;
        if (!c.userFileAfter.empty()) {
            WriteText(scene.root, c.userFileAfter, "[Nemo Action]\n");
            // The user's file and each folder leading to it join the expected tree, folders with a
            // trailing "/". For data/nemo/actions/mine.nemo_action this adds "data/nemo/actions/",
            // "data/nemo/" and "data/". Sorting and removing duplicates drops any of these that
            // were already listed, such as "data/".
            for (fs::path entry = c.userFileAfter; !entry.empty(); entry = entry.parent_path())
                expected.push_back(entry == fs::path(c.userFileAfter) ? entry.string() : entry.string() + "/");
            std::sort(expected.begin(), expected.end());
            expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
        }
        std::string failure;
        ASSERT_EQ(UnregisterShellExtension(failure), S_OK) << failure;

        // The result must be exactly the expected tree: folders registration made are gone unless
        // they hold the user's file.
        EXPECT_EQ(entriesBelow(scene.root.Path()), expected);
    }
}

namespace {

//! Every entry below root, byte for byte: a folder, a link and its target,
//! or a file's mode and content.
std::map<std::string, std::string> homeState(const fs::path& root)
{
    std::map<std::string, std::string> state;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(root, error); it != fs::recursive_directory_iterator(); ++it) {
        const std::string name = fs::relative(it->path(), root).string();
        // symlink_status describes a link itself, so a link is recorded by its target text and
        // never followed. The directory iterator does not descend through linked folders either.
        const fs::file_status status = it->symlink_status();
        // The mode is stored as the number of its permission bits, so a change of mode alone makes
        // two states differ.
        const std::string mode = std::to_string(int(status.permissions()));
        if (fs::is_symlink(status))
            state[name] = "link " + fs::read_symlink(it->path()).string();
        else if (fs::is_directory(status))
            state[name] = "folder " + mode;
        else
            state[name] = "file " + mode + " " + ReadWholeFile(it->path().string());
    }
    return state;
}

//! A viewer of the system's that opens JPEG, PNG and TIFF images, as the
//! only applications GLib knows besides the user's own. Its MIME cache is
//! the desktop database tool's, made once for every scene.
class SystemViewer {
public:
    explicit SystemViewer(const ShellScene& scene)
        : folder_(scene.root.Path() / "system"), dirs_("XDG_DATA_DIRS", folder_.string())
    {
        fs::create_directories(folder_ / "applications");
        WriteText(scene.root, "system/applications/viewer.desktop", entry);
        WriteText(scene.root, "system/applications/mimeinfo.cache", cache());
    }

private:
    static constexpr const char* entry = "[Desktop Entry]\nType=Application\nName=Viewer\nExec=/bin/true %F\n"
                                         "MimeType=image/jpeg;image/png;image/tiff;\n";

    static const std::string& cache()
    {
        // The cache is built once per test process, in a temporary folder, by
        // update-desktop-database, and then kept. Every scene gets the same cache text without
        // running the tool again.
        static const std::string made = [] {
            const TempFolder folder;
            WriteText(folder, "viewer.desktop", entry);
            EXPECT_EQ(std::system(("update-desktop-database " + quoted(folder.Path().string())).c_str()), 0);
            return ReadWholeFile(folder / "mimeinfo.cache");
        }();
        return made;
    }

    fs::path folder_;
    ScopedEnv dirs_;
};

//! Makes the entries below root what homeState read (any other goes).
void restoreHomeState(const fs::path& root, const std::map<std::string, std::string>& state)
{
    // Everything below root is removed first, so entries that are not in the state do not survive.
    for (const fs::directory_entry& entry : fs::directory_iterator(root))
        fs::remove_all(entry.path());
    // Parents sort before what they hold; folders get their modes last.
    for (const auto& [name, what] : state) {
        const fs::path path = root / name;
        if (what.starts_with("link ")) {
            // A link is recreated with its recorded target text, which need not exist.
            fs::create_symlink(what.substr(5), path);
        } else if (what.starts_with("folder ")) {
            fs::create_directory(path);
        } else {
            // For "file 420 abc", the content starts after the space found from index 5, here at
            // index 9. The mode is the 3 characters starting at index 5, "420".
            const std::size_t content = what.find(' ', 5) + 1;
            std::ofstream(path, std::ios::binary) << what.substr(content);
            fs::permissions(path, fs::perms(std::stoi(what.substr(5, content - 6))));
        }
    }
    // Folder modes are set last, so a folder recorded as read-only does not block creating what it
    // holds.
    for (const auto& [name, what] : state)
        if (what.starts_with("folder "))
            fs::permissions(root / name, fs::perms(std::stoi(what.substr(7))));
}

// GLib's defaults for all image types, in the order ShellImageMimeTypes lists them.
std::vector<std::string> imageTypeDefaults() { return defaultApplications(ShellImageMimeTypes()); }

//! File operations under which nothing can be made, replaced or removed in
//! some folders, as when they are read-only (root passes over the mode bits
//! the test sets too).
class ReadOnlyFolders : public CImiFileOps {
public:
    explicit ReadOnlyFolders(std::vector<fs::path> folders) : folders_(std::move(folders)) {}
    int Open(const char* path, int flags, mode_t mode) override
    {
        // Opens that may write, create or truncate are refused inside a listed folder. O_RDONLY is
        // zero, so an open for reading alone never matches the mask and always passes.
        return (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC)) && refused(path) ? -1 : CImiFileOps::Open(path, flags, mode);
    }
    int CreateExclusive(const char* path, mode_t mode) override
    {
        return refused(path) ? -1 : CImiFileOps::CreateExclusive(path, mode);
    }
    int Rename(const char* from, const char* to) override
    {
        // A rename is refused when either its source or its destination lies in a listed folder;
        // Exchange below follows the same rule.
        return refused(from) || refused(to) ? -1 : CImiFileOps::Rename(from, to);
    }
    int Exchange(const char* from, const char* to) override
    {
        return refused(from) || refused(to) ? -1 : CImiFileOps::Exchange(from, to);
    }
    // A hard link is refused only when its new name would be in a listed folder.
    int Link(const char* from, const char* to) override { return refused(to) ? -1 : CImiFileOps::Link(from, to); }
    int Unlink(const char* path) override { return refused(path) ? -1 : CImiFileOps::Unlink(path); }
    int Mkdir(const char* path, mode_t mode) override { return refused(path) ? -1 : CImiFileOps::Mkdir(path, mode); }
    int Rmdir(const char* path) override { return refused(path) ? -1 : CImiFileOps::Rmdir(path); }

private:
    //! Whether path lies directly in a read-only folder (setting errno).
    bool refused(const char* path) const
    {
        // weakly_canonical resolves links and ".." even in paths that do not fully exist, so
        // different spellings of the same folder compare equal. Only entries directly inside a
        // listed folder are refused, not deeper ones.
        const fs::path parent = fs::weakly_canonical(fs::path(path).parent_path());
        for (const fs::path& folder : folders_)
            if (parent == fs::weakly_canonical(folder)) {
                errno = EACCES;
                return true;
            }
        return false;
    }
    std::vector<fs::path> folders_;
};

} // namespace

TEST(Registration, leavesEveryKindOfHomeAsItFoundItAndNeverBecomesTheDefault)
{
    ASSERT_TRUE(toolPresent("gio") && toolPresent("update-desktop-database"));
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files; //!< below the scene's root, with content
        std::vector<std::pair<std::string, std::string>> links; //!< link -> target
        std::vector<std::string> readOnly;                        //!< folders below the scene's root
        HRESULT registered;
        std::string failureNames; //!< in the failure text when registration fails
        HRESULT unregistered = S_OK;
        std::string listAfter = {}; //!< the mimeapps.list once unregistered, when not as before
    };
    const std::string thunarOwn = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<actions>\n<action>\n\t<name>Mine</name>\n"
                                  "\t<unique-id>tagsmith-mine</unique-id>\n\t<command>true %f</command>\n</action>\n</actions>\n";
    const std::string ownEntry = "[Desktop Entry]\nType=Application\nName=Mine\nExec=/bin/true %F\nMimeType=image/tiff;\n";
    // The first cases are lists and caches that are odd but usable, and registration must succeed
    // on them. In the read-only cases registration fails with the access error and names what it
    // could not write; E_ACCESSDENIED comes where the store's own folder cannot be created.
    const std::vector<Case> cases = {
        {"a line naming an application that is gone", {{"config/mimeapps.list", "[Added Associations]\nimage/jpeg=gone-viewer.desktop;\n"}}, {}, {}, S_OK, ""},
        {"a key given twice",
         {{"config/mimeapps.list", "[Added Associations]\nimage/jpeg=viewer.desktop;\nimage/png=gone.desktop;\nimage/jpeg=gone.desktop;\n"}},
         {}, {}, S_OK, ""},
        {"lines ended by CRLF",
         {{"config/mimeapps.list", "[Default Applications]\r\nimage/gif=viewer.desktop\r\n\r\n[Added Associations]\r\nimage/png=viewer.desktop;\r\n"}},
         {}, {}, S_OK, ""},
        {"a line of the user's that lists the entry",
         {{"config/mimeapps.list", "[Added Associations]\nimage/png=viewer.desktop;tagsmith-shell-properties.desktop;\n"}}, {}, {}, S_OK, "",
         S_OK, "[Added Associations]\nimage/png=viewer.desktop;\n"},
        {"own entries without a cache", {{"data/applications/mine.desktop", ownEntry}}, {}, {}, S_OK, ""},
        {"own entries with a stale cache",
         {{"data/applications/mine.desktop", ownEntry}, {"data/applications/mimeinfo.cache", "[MIME Cache]\nimage/tiff=old.desktop;\n"}},
         {}, {}, S_OK, ""},
        {"a Thunar action of the user's named tagsmith-", {{"config/Thunar/uca.xml", thunarOwn}}, {}, {}, S_OK, ""},
        {"a read-only Nemo actions folder", {{"data/nemo/actions/mine.nemo_action", "[Nemo Action]\n"}}, {}, {"data/nemo/actions"},
         E_FAIL, "nemo/actions/tagsmith-"},
        {"a read-only configuration folder", {{"config/Fernwick/Tagsmith.conf", "[General]\n"}}, {}, {"config"}, E_FAIL, "uca.xml"},
        {"a read-only configuration folder without settings", {}, {}, {"config"}, E_ACCESSDENIED, "Fernwick: cannot be made"},
        {"actions linked to a read-only file", {{"dotfiles/uca.xml", thunarOwn}}, {{"config/Thunar/uca.xml", "../../dotfiles/uca.xml"}},
         {"dotfiles"}, E_FAIL, "uca.xml"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShellScene scene;
        const SystemViewer viewer(scene);
        for (const auto& [path, content] : c.files) {
            fs::create_directories((scene.root.Path() / path).parent_path());
            WriteText(scene.root, path, content);
        }
        for (const auto& [link, target] : c.links) {
            fs::create_directories((scene.root.Path() / link).parent_path());
            fs::create_symlink(target, scene.root.Path() / link);
        }
        std::vector<fs::path> readOnly;
        for (const std::string& folder : c.readOnly) {
            readOnly.push_back(scene.root.Path() / folder);
            // Both the mode bits and the override are applied, because a run as root passes over
            // the bits and the override refuses the writes anyway.
            fs::permissions(readOnly.back(), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                            fs::perm_options::remove);
        }
        const auto before = homeState(scene.root.Path());
        auto after = before;
        // Where the user's own line listed the entry, unregistering takes it from that line too.
        // The recorded list keeps its "file MODE " prefix and gets the new content: for "file 420
        // text", the prefix ends at index 9.
        if (!c.listAfter.empty()) {
            // The entry leaves every association line, the user's own too.
            std::string& list = after["config/mimeapps.list"];
            list = list.substr(0, list.find(' ', 5) + 1) + c.listAfter;
        }
        const std::vector<std::string> defaults = imageTypeDefaults();
        // The viewer must be GLib's default for the second image type, which shows that
        // SystemViewer is in effect.
        ASSERT_EQ(defaults[1], "viewer.desktop");
        {
            ReadOnlyFolders folders(readOnly);
            CImiFileOpsOverride override(folders);
            std::string failure;

            // Unregistering with nothing registered takes nothing else away.
            EXPECT_EQ(UnregisterShellExtension(failure), c.unregistered) << failure;
            EXPECT_EQ(homeState(scene.root.Path()), after);

            // Registering now, under the same override.
            EXPECT_EQ(RegisterShellExtension({libraryPath(), hostPath()}, failure), c.registered) << failure;
            if (c.registered != S_OK) {
                // A refused registration names the file or folder involved along with the access
                // error text, and gives back every byte it changed.
                EXPECT_NE(failure.find(c.failureNames), std::string::npos) << failure;
                EXPECT_NE(failure.find(std::strerror(EACCES)), std::string::npos) << failure;
                EXPECT_EQ(homeState(scene.root.Path()), before) << "a failed registration undoes all it wrote";
            } else {
                // A registration that succeeds must change something in the home.
                EXPECT_NE(homeState(scene.root.Path()), before);
            }
            EXPECT_EQ(imageTypeDefaults(), defaults) << "never the default application";
            const std::string list = ReadWholeFile((scene.Config() / "mimeapps.list").string());
            // When the list uses CRLF, the added association follows it: the new line ends in CRLF
            // and every LF still follows a CR.
            if (list.find('\r') != std::string::npos) {
                EXPECT_NE(list.find("image/png=viewer.desktop;tagsmith-shell-properties.desktop;\r\n"), std::string::npos) << list;
                for (std::size_t at = list.find('\n'); at != std::string::npos; at = list.find('\n', at + 1))
                    EXPECT_EQ(list[at - 1], '\r') << list;
            }

            EXPECT_EQ(UnregisterShellExtension(failure), c.unregistered) << failure;
        }
        // Once the override has ended, the home must equal the expected state.
        EXPECT_EQ(homeState(scene.root.Path()), after);
        EXPECT_EQ(imageTypeDefaults(), defaults);
        for (const fs::path& folder : readOnly)
            fs::permissions(folder, fs::perms::owner_write, fs::perm_options::add);
    }
}

TEST(Registration, takesOneRegistrationAtATime)
{
    ShellScene scene;
    const auto before = homeState(scene.root.Path());
    int status = -1;
    // Three registrations start at once in the background and the shell waits for them. One
    // unregistration afterwards must then undo everything, so the concurrent runs cannot have left
    // work unrecorded. The status checked is that of the unregistration, the last command.
    const std::string host = quoted(hostPath());
    const std::string output = commandOutput("(" + host + " --register & " + host + " --register & " + host
                                                 + " --register & wait) 2>&1; " + host + " --unregister 2>&1",
                                             &status);
    EXPECT_EQ(status, 0) << output;
    EXPECT_EQ(homeState(scene.root.Path()), before) << output;
}

namespace {

//! Runs the built host program with one argument; its exit status and what it printed.
std::pair<int, std::string> runHostProgram(const std::string& argument)
{
    int status = -1;
    const std::string output = commandOutput(quoted(hostPath()) + " " + argument + " 2>&1", &status);
    // The exit code when the program exited normally, otherwise -1.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

//! What a file manager built on GLib does when the user opens a file with
//! an application from its Open With menu: it records the application as
//! the one last used for the file's type.
void openWithAsAFileManagerDoes(const std::string& type)
{
    // set_as_last_used_for_type writes the user's list so that the application leads the type's
    // line. The script's exit status says whether GLib reported success.
    const std::string script = "import sys, gi\ngi.require_version('Gio', '2.0')\nfrom gi.repository import Gio\n"
                               "sys.exit(0 if Gio.DesktopAppInfo.new(sys.argv[1]).set_as_last_used_for_type(sys.argv[2]) else 1)\n";
    int status = -1;
    const std::string output = commandOutput("/usr/bin/python3 -c " + quoted(script) + " " + quoted(OpenWithDesktopId) + " "
                                                 + quoted(type) + " 2>&1",
                                             &status);
    ASSERT_EQ(status, 0) << output;
}

std::string gioDefaultFor(const std::string& type)
{
    const std::string line = gioDefault(type);
    const std::size_t colon = line.rfind(": ");
    // The id after the last ": " of gio's first line when that line names a default, otherwise "".
    return line.starts_with("Default application for") && colon != std::string::npos ? line.substr(colon + 2) : "";
}

} // namespace

TEST(Registration, takesTheDefaultBackWhereAFileManagerMadeTheOpenWithEntryIt)
{
    ASSERT_TRUE(toolPresent("gio") && toolPresent("update-desktop-database"));
    ASSERT_EQ(std::system("/usr/bin/python3 -c 'import gi' 2>/dev/null"), 0) << "python3-gi is missing (tools/dev.sh)";
    ShellScene scene;
    const SystemViewer viewer(scene);
    const auto before = homeState(scene.root.Path());
    // Registered through the host program, so its command-line path is exercised too.
    ASSERT_EQ(runHostProgram("--register").first, 0);
    const std::string list = (scene.Config() / "mimeapps.list").string();
    const std::string registered = ReadWholeFile(list);
    // After registering, the viewer, not the entry, is JPEG's default.
    ASSERT_EQ(gioDefaultFor("image/jpeg"), "viewer.desktop");

    // Open With in the file manager: GLib puts the entry first.
    openWithAsAFileManagerDoes("image/jpeg");
    // GLib puts the entry first on JPEG's line, which makes the entry the default.
    ASSERT_NE(ReadWholeFile(list).find("image/jpeg=tagsmith-shell-properties.desktop;viewer.desktop;"), std::string::npos)
        << ReadWholeFile(list);
    ASSERT_EQ(gioDefaultFor("image/jpeg"), OpenWithDesktopId);

    // Registering again takes it back.
    const auto [status, output] = runHostProgram("--register");
    EXPECT_EQ(status, 0) << output;
    // Success prints exactly one line.
    EXPECT_EQ(output, "The file-manager extension is registered.\n");
    EXPECT_EQ(gioDefaultFor("image/jpeg"), "viewer.desktop");
    // The list returns exactly to what the first registration wrote.
    EXPECT_EQ(ReadWholeFile(list), registered);

    // So does the extension the host makes for the file that the Open With
    // entry passes it.
    openWithAsAFileManagerDoes("image/jpeg");
    ASSERT_EQ(gioDefaultFor("image/jpeg"), OpenWithDesktopId);
    {
        std::string error;
        const auto library = CComLibrary::LoadRegistered(CLSID_OrreryShlExt, error);
        ASSERT_TRUE(library) << error;
        CComPtr<IShellExtInit> extension;
        // Creating the extension for a JPEG takes the default back in the same way, without any
        // new registration.
        ASSERT_EQ(CreateShellExtension(*library, {scene.Copy("exif.jpg", "a.jpg")}, extension), S_OK);
        EXPECT_EQ(gioDefaultFor("image/jpeg"), "viewer.desktop");
        EXPECT_EQ(ReadWholeFile(list), registered);
    }
    // Removed so that only registration's own effects remain for the final comparison.
    fs::remove(scene.Images() / "a.jpg");

    // Unregistering takes the entry from every line, whoever wrote it.
    openWithAsAFileManagerDoes("image/jpeg");
    openWithAsAFileManagerDoes("image/x-canon-cr2"); // a type the entry was never offered for
    {
        const auto [unregistered, said] = runHostProgram("--unregister");
        EXPECT_EQ(unregistered, 0) << said;
        EXPECT_EQ(said, "The file-manager extension is unregistered.\n");
    }
    // Even the lines GLib wrote, including the CR2 line, are cleaned up, leaving the home as it
    // was before registering.
    EXPECT_EQ(homeState(scene.root.Path()), before);
    EXPECT_EQ(gioDefaultFor("image/jpeg"), "viewer.desktop");
}

TEST(Registration, takesTheDefaultBackFromTheUsersOwnLinesToo)
{
    struct Case {
        const char* name;
        std::string list;
        std::string takenBack;
    };
    const std::string id = OpenWithDesktopId;
    // Where the entry leads an Added Associations line, it moves behind the others; where it is
    // alone on such a line, the line goes. In Default Applications the entry is removed, a line
    // left empty goes, and CRLF is kept. Already behind the others, or in another group, nothing
    // changes.
    const std::vector<Case> cases = {
        {"first of an association line", "[Added Associations]\nimage/jpeg=" + id + ";viewer.desktop;\n",
         "[Added Associations]\nimage/jpeg=viewer.desktop;" + id + ";\n"},
        {"alone on an association line", "[Added Associations]\nimage/x-sony-arw=" + id + ";\nimage/png=a.desktop\n",
         "[Added Associations]\nimage/png=a.desktop\n"},
        {"a default application", "[Default Applications]\r\nimage/jpeg=" + id + ";b.desktop\r\nimage/png=" + id + "\r\n",
         "[Default Applications]\r\nimage/jpeg=b.desktop\r\n"},
        {"already behind the others", "[Added Associations]\nimage/jpeg=viewer.desktop;" + id + "\n",
         "[Added Associations]\nimage/jpeg=viewer.desktop;" + id + "\n"},
        {"named in lines of other groups", "[Removed Associations]\nimage/jpeg=" + id + ";\n",
         "[Removed Associations]\nimage/jpeg=" + id + ";\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = c.list;
        std::string failure;
        ASSERT_TRUE(TakeBackDefaultAssociations(text, id, failure)) << failure;
        EXPECT_EQ(text, c.takenBack);
    }
    // A group header given twice makes the text ambiguous, so the call fails and leaves the text
    // as it was.
    std::string duplicated = "[Added Associations]\n[Added Associations]\nimage/jpeg=" + id + ";\n";
    std::string failure;
    EXPECT_FALSE(TakeBackDefaultAssociations(duplicated, id, failure));
    EXPECT_EQ(duplicated, "[Added Associations]\n[Added Associations]\nimage/jpeg=" + id + ";\n");
}

TEST(Registration, saysWhyItFailedInOneSentenceForEachCause)
{
    struct Case {
        const char* argument;
        bool mimeAppsNotUtf8;
        std::vector<std::string> sentences; //!< after the scene's configuration folder
    };
    // Each sentence follows the configuration folder's path, names the file, and says that the
    // file was left as it is.
    const std::string thunar = "/Thunar/uca.xml: not a well-formed XML file; it was left as it is.";
    const std::string mimeApps = "/mimeapps.list: is not UTF-8 text; it was left as it is.";
    const std::vector<Case> cases = {
        {"--register", false, {thunar}},
        {"--unregister", false, {thunar}},
        {"--unregister", true, {thunar, mimeApps}},
    };
    // Each run must exit with status 1 and print one line per file it could not use, in the
    // expected order.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.argument) + (c.mimeAppsNotUtf8 ? " with two files it cannot use" : ""));
        ShellScene scene;
        fs::create_directories(scene.Config() / "Thunar");
        WriteText(scene.root, "config/Thunar/uca.xml", "<actions><action><name>half");
        if (c.mimeAppsNotUtf8)
            WriteText(scene.root, "config/mimeapps.list", "[Added Associations]\nimage/png=caf\xe9.desktop;\n");
        std::string expected;
        for (const std::string& sentence : c.sentences)
            expected += scene.Config().string() + sentence + "\n";

        const auto [status, output] = runHostProgram(c.argument);

        EXPECT_EQ(status, 1);
        EXPECT_EQ(output, expected);
    }
}

TEST(Registration, takesAwayTheGroupItMadeOnceEmptyAndKeepsTheUsersOwn)
{
    ASSERT_TRUE(toolPresent("gio") && toolPresent("update-desktop-database"));
    struct Case {
        const char* name;
        std::string listBefore; //!< none when empty
        std::string userCommand; //!< run once registered, in the list's folder; "%s" is the list
        std::string listAfter;   //!< none when the list is to be gone
    };
    const std::string id = OpenWithDesktopId;
    const std::vector<Case> cases = {
        {"a group GLib writes after it", "", "gio mime image/png viewer.desktop >/dev/null",
         "[Default Applications]\nimage/png=viewer.desktop\n"},
        {"a group the user writes after it", "", "printf '\\n[Mine]\\nkey=value\\n' >> %s", "[Mine]\nkey=value\n"},
        {"a group of the user's before and after it", "[Default Applications]\nimage/gif=viewer.desktop\n",
         "printf '\\n[Mine]\\nkey=value\\n' >> %s", "[Default Applications]\nimage/gif=viewer.desktop\n\n[Mine]\nkey=value\n"},
        {"a comment of the user's in it", "", "printf '# mine\\n' >> %s", "[Added Associations]\n# mine\n"},
        {"a line of the user's in it", "", "printf 'image/gif=viewer.desktop;\\n' >> %s",
         "[Added Associations]\nimage/gif=viewer.desktop;\n"},
        // The group the user's choice of the entry made stays, empty: the
        // list is no longer one registration made and nothing else.
        {"the entry made the default by the user", "", "gio mime image/png " + id + " >/dev/null", "[Default Applications]\n"},
        {"nothing of the user's", "", "true", ""},
    };
    ShellScene scene;
    const SystemViewer viewer(scene);
    const std::string list = (scene.Config() / "mimeapps.list").string();
    // Registering into the same home writes the same files each time: each
    // home is registered once and given back to every case that starts from it.
    const auto fresh = homeState(scene.root.Path());
    // Home snapshots keyed by the list they started from. The first case with a given list
    // registers; later cases with the same list restore its snapshot.
    std::map<std::string, std::map<std::string, std::string>> registeredHomes; //!< by the list before
    for (const Case& c : cases) {
        for (const bool registerAgain : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (registerAgain ? ", registered again" : ""));
            auto registered = registeredHomes.find(c.listBefore);
            if (registered == registeredHomes.end()) {
                restoreHomeState(scene.root.Path(), fresh);
                if (!c.listBefore.empty())
                    WriteText(scene.root, "config/mimeapps.list", c.listBefore);
                ASSERT_EQ(runHostProgram("--register").first, 0);
                registered = registeredHomes.emplace(c.listBefore, homeState(scene.root.Path())).first;
            } else {
                restoreHomeState(scene.root.Path(), registered->second);
            }
            // Registration must have added an Added Associations group before the user's command
            // runs.
            ASSERT_NE(ReadWholeFile(list).find("[Added Associations]\n"), std::string::npos) << ReadWholeFile(list);
            std::string command = c.userCommand;
            // "%s" in the user's command is replaced by the quoted path of the list.
            if (const std::size_t at = command.find("%s"); at != std::string::npos)
                command.replace(at, 2, quoted(list));
            ASSERT_EQ(std::system(command.c_str()), 0) << command;
            if (registerAgain) {
                const std::string written = ReadWholeFile(list);
                ASSERT_EQ(runHostProgram("--register").first, 0);
                // Registering again after the user's change must not move the group: its offset in
                // the list stays the same.
                EXPECT_EQ(ReadWholeFile(list).find("[Added Associations]"), written.find("[Added Associations]"))
                    << "the group keeps its place: " << ReadWholeFile(list);
            }

            const auto [status, output] = runHostProgram("--unregister");
            EXPECT_EQ(status, 0) << output;
            // An empty listAfter means the list must be gone, since registration made it and
            // nothing of the user's is left in it.
            if (c.listAfter.empty()) {
                EXPECT_FALSE(fs::exists(list)) << ReadWholeFile(list);
            } else {
                EXPECT_EQ(ReadWholeFile(list), c.listAfter);
            }
        }
    }
}

namespace {

//! Turns this version's registration into what the version before it left:
//! its record's names, its Nautilus script names (a "-" for each "/"), and
//! the MIME cache rebuilt by the desktop database tool, as it did.
void makeItTheEarlierVersionsRegistration(const ShellScene& scene, bool cacheWasThere)
{
    auto record = CImiRegistryKey::Open(ImiRegistryRoot::CurrentUser, "SOFTWARE\\Fernwick\\Tagsmith\\ShellExtension");
    ASSERT_TRUE(record);
    // The group flag and the separator are copied into the older value names, using 0 and "" when
    // absent. CreatedMimeCache is 1 only when registration made the cache, and every newer value
    // is then deleted.
    ASSERT_TRUE(record->SetDword("CreatedAddedAssociations", record->QueryDword("CreatedAddedAssociationGroup").value_or(0)));
    ASSERT_TRUE(record->SetString("AddedAssociationsSeparator", record->QueryString("AddedAssociationSeparator").value_or("")));
    ASSERT_TRUE(record->SetDword("CreatedMimeCache", cacheWasThere ? 0 : 1));
    for (const char* later : {"CreatedAddedAssociationGroup", "AddedAssociationSeparator", "AddedAssociationExtendedKeys",
                              "CreatedMimeCacheGroup", "MimeCacheSeparator", "MimeCacheLines", "MimeCacheExtendedKeys",
                              "MimeCacheRebuiltEarlier"})
        record->DeleteValue(later);
    // Script names carry U+2215 where a "/" would stand; each one becomes "-", giving the older
    // names.
    for (const fs::directory_entry& script : fs::directory_iterator(NautilusScriptsFolder())) {
        std::string name = script.path().filename().string();
        for (std::size_t at; (at = name.find("\u2215")) != std::string::npos;)
            name.replace(at, std::string("\u2215").size(), "-");
        fs::rename(script.path(), script.path().parent_path() / name);
    }
    // The cache is rebuilt from the folder's entries by the desktop database tool.
    ASSERT_EQ(std::system(("update-desktop-database " + quoted((scene.Data() / "applications").string())).c_str()), 0);
}

} // namespace

TEST(Registration, takesBackWhatTheVersionBeforeRegisteredWhetherItRegistersAgainOrNot)
{
    ASSERT_TRUE(toolPresent("gio") && toolPresent("update-desktop-database"));
    ShellScene scene;
    const SystemViewer viewer(scene);
    const auto before = homeState(scene.root.Path());
    ASSERT_EQ(runHostProgram("--register").first, 0);
    makeItTheEarlierVersionsRegistration(scene, false);
    const auto earlier = homeState(scene.root.Path());
    for (const bool registerAgain : {false, true}) {
        SCOPED_TRACE(registerAgain ? "registered again first" : "unregistered straight away");
        // Both paths start from the same older state.
        restoreHomeState(scene.root.Path(), earlier);
        const std::string cache = ReadWholeFile((scene.Data() / "applications/mimeinfo.cache").string());
        ASSERT_NE(cache.find("image/jpeg=tagsmith-shell-properties.desktop;\n"), std::string::npos) << cache;
        // The Nautilus script exists under its "-" name.
        ASSERT_TRUE(fs::exists(NautilusScriptsFolder() + "/Export EXIF-IPTC Info: XML"));

        if (registerAgain) {
            // A line of a type nothing else opens, as the first versions' entry listed every type.
            const std::string cachePath = (scene.Data() / "applications/mimeinfo.cache").string();
            std::ofstream(cachePath, std::ios::app) << "image/x-sony-arw=" << OpenWithDesktopId << ";\n";
            // That line alone makes the entry GLib's default for the type.
            ASSERT_EQ(gioDefaultFor("image/x-sony-arw"), OpenWithDesktopId);
            const auto [status, output] = runHostProgram("--register");
            ASSERT_EQ(status, 0) << output;
            // Registering again withdraws that line.
            EXPECT_EQ(gioDefaultFor("image/x-sony-arw"), "") << "never the only application";
            // There are ten scripts, each under its U+2215 name, so the "-" copies were renamed
            // rather than doubled.
            EXPECT_EQ(filesBelow(NautilusScriptsFolder()).size(), 10u) << "each script once";
            EXPECT_TRUE(fs::exists(NautilusScriptsFolder() + "/Export EXIF\u2215IPTC Info: XML"));
        }
        const auto [status, output] = runHostProgram("--unregister");
        EXPECT_EQ(status, 0) << output;
        EXPECT_EQ(output, "The file-manager extension is unregistered.\n");
        // Either way, unregistering leaves the home as it was before the first registration.
        EXPECT_EQ(homeState(scene.root.Path()), before);
    }
}

TEST(Registration, saysWhatTheVersionBeforeChangedThatCannotBeUndone)
{
    ASSERT_TRUE(toolPresent("gio") && toolPresent("update-desktop-database"));
    ShellScene scene;
    const SystemViewer viewer(scene);
    // The user's own entry and a cache the user's tools left stale.
    fs::create_directories(scene.Data() / "applications");
    WriteText(scene.root, "data/applications/mine.desktop",
              "[Desktop Entry]\nType=Application\nName=Mine\nExec=/bin/true %F\nMimeType=image/png;\n");
    WriteText(scene.root, "data/applications/mimeinfo.cache", "[MIME Cache]\nimage/png=old.desktop;\n");
    ASSERT_EQ(runHostProgram("--register").first, 0);
    // The cache existed before, so its rebuild cannot be undone; only the entry's own lines can be
    // removed.
    makeItTheEarlierVersionsRegistration(scene, true);

    const auto [status, output] = runHostProgram("--unregister");
    EXPECT_EQ(status, 0) << output;
    const std::string cachePath = (scene.Data() / "applications/mimeinfo.cache").string();
    // The note about the cache comes before the success line, and the exit status stays 0.
    EXPECT_EQ(output, cachePath + ": an earlier version may have rebuilt it from the entries of its folder, which cannot be "
                                  "undone now; only the extension's own lines were taken from it.\n"
                                  "The file-manager extension is unregistered.\n");
    EXPECT_EQ(ReadWholeFile(cachePath).find(OpenWithDesktopId), std::string::npos) << ReadWholeFile(cachePath);
    // The rebuild put mine.desktop on PNG's line, and it stays, because only the entry's own lines
    // are taken out.
    EXPECT_NE(ReadWholeFile(cachePath).find("image/png=mine.desktop;"), std::string::npos) << ReadWholeFile(cachePath);
}

TEST(Registration, unregisteringWithNothingRegisteredSucceedsWhateverTheUsersFiles)
{
    ShellScene scene;
    // The same group appears twice, yet with nothing registered there is nothing to take from the
    // list, so it is not rejected.
    const std::string list = "[Added Associations]\nimage/png=a.desktop;\n\n[Added Associations]\nimage/png=b.desktop;\n";
    WriteText(scene.root, "config/mimeapps.list", list);
    const auto before = homeState(scene.root.Path());
    const auto [status, output] = runHostProgram("--unregister");
    EXPECT_EQ(status, 0) << output;
    EXPECT_EQ(output, "The file-manager extension is unregistered.\n");
    EXPECT_EQ(homeState(scene.root.Path()), before);
}

TEST(Registration, endsTheThunarActionsItAddsAsTheFileEndsItsLines)
{
    ShellScene scene;
    fs::create_directories(scene.Config() / "Thunar");
    std::string crlf;
    // The fixture with every LF turned into CRLF.
    for (char c : userThunarActions)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    WriteText(scene.root, "config/Thunar/uca.xml", crlf);
    ASSERT_EQ(registerWith(hostPath()), S_OK);
    ASSERT_EQ(registerWith(hostPath()), S_OK);

    const std::string actions = ReadWholeFile(thunarFile(scene));
    EXPECT_EQ(occurrences(actions, "<unique-id>tagsmith-"), 10);
    // Every LF in the result follows a CR, so the added actions end their lines the same way the
    // file does.
    EXPECT_EQ(occurrences(actions, "\n"), occurrences(actions, "\r\n")) << actions;
    std::string failure;
    ASSERT_EQ(UnregisterShellExtension(failure), S_OK) << failure;
    EXPECT_EQ(ReadWholeFile(thunarFile(scene)), crlf);
}

TEST(Registration, keepsRecordedWhatUnregisteringCannotRemoveAndNeverLeavesTheEntryTheDefault)
{
    ASSERT_TRUE(toolPresent("gio") && toolPresent("update-desktop-database"));
    struct Case {
        const char* readOnly; //!< a folder below the scene's root; none: the store cannot be read
        //! Files below the scene's root left besides those registration made in the folder.
        std::vector<std::string> alsoLeft;
    };
    const std::vector<Case> cases = {
        // The entry stays listed in the cache: the user's list keeps the lines that put the viewer first.
        {"data/applications", {"config/mimeapps.list"}},
        {"data/nemo/actions", {}},
        {"data/nautilus/scripts/Tagsmith", {}},
        {"data/kio/servicemenus", {}},
        {"config/Thunar", {}},
        {"config", {}},
        {nullptr, {"config/Fernwick/Tagsmith.conf"}},
    };
    // One registration, whose home every case starts from.
    ShellScene scene;
    const SystemViewer viewer(scene);
    const auto before = homeState(scene.root.Path());
    const std::vector<std::string> defaults = imageTypeDefaults();
    ASSERT_EQ(registerWith(hostPath()), S_OK);
    const auto registered = homeState(scene.root.Path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.readOnly ? c.readOnly : "a store that cannot be read");
        restoreHomeState(scene.root.Path(), registered);
        std::vector<std::string> left = c.alsoLeft;
        // Expected to stay: every file registration created directly in the read-only folder, plus
        // the case's extra files.
        for (const auto& [name, state] : registered)
            if (c.readOnly && !before.contains(name) && state.starts_with("file ")
                && fs::path(name).parent_path() == c.readOnly)
                left.push_back(name);

        std::string failure;
        HRESULT result = S_OK;
        if (c.readOnly) {
            const fs::path folder = scene.root.Path() / c.readOnly;
            fs::permissions(folder, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                            fs::perm_options::remove);
            ReadOnlyFolders folders({folder});
            CImiFileOpsOverride override(folders);
            result = UnregisterShellExtension(failure);
            std::error_code gone; // when the run took the folder away
            // The error_code overload keeps a folder that the run removed from throwing here.
            fs::permissions(folder, fs::perms::owner_write, fs::perm_options::add, gone);
        } else {
            const fs::path store = scene.Config() / "Fernwick/Tagsmith.conf";
            const std::string stored = ReadWholeFile(store.string());
            // A stray line makes the store unreadable, so unregistering has no record to work from
            // and must remove nothing. The store is then put back.
            std::ofstream(store, std::ios::app) << "not a line\n";
            result = UnregisterShellExtension(failure);
            std::ofstream(store, std::ios::trunc) << stored;
            EXPECT_EQ(homeState(scene.root.Path()), registered) << "nothing removed without the record";
        }

        EXPECT_NE(result, S_OK) << failure;
        // One line for each file that stays, as it was.
        EXPECT_EQ(occurrences(failure, "\n") + 1, int(left.size())) << failure;
        const auto now = homeState(scene.root.Path());
        for (const std::string& name : left) {
            const std::string told = (scene.root.Path() / name).string() + ": ";
            // Each file left must be named at the start of a line and keep its registered state. A
            // file that no longer exists compares as "" and fails.
            EXPECT_TRUE(failure.starts_with(told) || failure.find("\n" + told) != std::string::npos)
                << name << " is not told of: " << failure;
            EXPECT_EQ(now.contains(name) ? now.at(name) : "", registered.at(name)) << name;
        }
        EXPECT_EQ(imageTypeDefaults(), defaults) << "never the default application";

        // The record kept what is still there: a later run finishes the work.
        EXPECT_EQ(UnregisterShellExtension(failure), S_OK) << failure;
        EXPECT_EQ(homeState(scene.root.Path()), before);
    }
}

namespace {

//! Runs the built host program with one argument as a plain user runs it:
//! run as root, it goes without the capabilities that pass over a folder's
//! mode. Its exit status and what it printed.
std::pair<int, std::string> runHostProgramAsPlainUser(const std::string& argument)
{
    const std::string dropped = "-dac_override,-dac_read_search,-fowner";
    // Run as root, setpriv drops DAC override, DAC read-search and fowner from the inheritable and
    // bounding sets, so folder modes bind the host. Any other user runs it directly.
    const std::string plainUser = ::geteuid() == 0 ? "setpriv --inh-caps=" + dropped + " --bounding-set=" + dropped + " " : "";
    int status = -1;
    const std::string output = commandOutput(plainUser + quoted(hostPath()) + " " + argument + " 2>&1", &status);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

//! The lines of a text, sorted.
std::vector<std::string> sortedLines(const std::string& text)
{
    std::vector<std::string> lines;
    for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    std::sort(lines.begin(), lines.end());
    return lines;
}

//! Runs its work when it ends.
struct AtEnd {
    std::function<void()> work;
    ~AtEnd() { work(); }
};

} // namespace

TEST(Registration, namesEachThingItMadeAndCannotRemoveAndKeepsItRecordedForALaterRun)
{
    ASSERT_TRUE(toolPresent("gio") && toolPresent("update-desktop-database") && toolPresent("setpriv"));
    struct Case {
        const char* name;
        std::string readOnly;  //!< a folder below the scene's root, made read-only
        std::string immutable; //!< or a file below it, made immutable
        std::vector<std::string> told; //!< the sentences, each after the scene's root and "/"
    };
    // One registration into a home without a configuration folder, whose
    // home every case starts from.
    ShellScene scene;
    const SystemViewer viewer(scene);
    // The configuration folder is removed, so registration creates it and its later removal can be
    // refused.
    fs::remove(scene.Config());
    const std::string root = scene.root.Path().string();
    const std::string denied = std::string(": cannot be removed (") + std::strerror(EACCES) + ").";
    const std::string entry = std::string("data/applications/") + OpenWithDesktopId;
    const std::vector<Case> cases = {
        {"a read-only Nautilus scripts folder", "data/nautilus/scripts", {}, {"data/nautilus/scripts/Tagsmith" + denied}},
        {"a read-only KDE folder", "data/kio", {}, {"data/kio/servicemenus" + denied}},
        {"a read-only data folder", "data", {},
         {"data/applications" + denied, "data/kio" + denied, "data/nautilus" + denied, "data/nemo" + denied}},
        // The configuration folder goes last, after the store, which is made
        // again to keep the record when that folder cannot be removed.
        {"a read-only folder above the configuration folder", ".", {}, {"config" + denied}},
        // The user's lines keep the viewer first while the entry is there
        // for a rebuilt cache to list.
        {"an immutable Open With entry", {}, entry,
         {entry + ": cannot be removed (" + std::strerror(EPERM) + ").",
          "config/mimeapps.list: the Open With entry's lines were left in it, since without them the entry, listed "
          "again in " + root + "/data/applications/mimeinfo.cache once that is rebuilt from its folder, would open the "
          "image types."}},
    };
    const auto before = homeState(scene.root.Path());
    const std::vector<std::string> defaults = imageTypeDefaults();
    ASSERT_EQ(runHostProgram("--register").first, 0);
    const auto registered = homeState(scene.root.Path());
    std::vector<std::string> notStaged;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restoreHomeState(scene.root.Path(), registered);
        const fs::path readOnly = scene.root.Path() / c.readOnly;
        const fs::path immutable = scene.root.Path() / c.immutable;
        // The immutable flag can only be set where the process and the file system allow it. Where
        // it cannot be set, the case is noted and skipped.
        if (!c.immutable.empty() && !testsupport::SetInodeFlag(immutable, FS_IMMUTABLE_FL, true)) {
            notStaged.push_back(c.name);
            continue;
        }
        const auto perms = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
        if (!c.readOnly.empty())
            fs::permissions(readOnly, perms, fs::perm_options::remove);
        {
            // The folder's write bit and the file's flag are restored when this block ends, before
            // the second run.
            const AtEnd restored {[&] {
                if (!c.readOnly.empty())
                    fs::permissions(readOnly, fs::perms::owner_write, fs::perm_options::add);
                if (!c.immutable.empty())
                    testsupport::SetInodeFlag(immutable, FS_IMMUTABLE_FL, false);
            }};
            // The run must fail with status 1 and print one sentence per item left, in any order.
            const auto [status, output] = runHostProgramAsPlainUser("--unregister");
            EXPECT_EQ(status, 1) << output;
            std::string expected;
            for (const std::string& sentence : c.told)
                expected += root + "/" + sentence + "\n";
            EXPECT_EQ(sortedLines(output), sortedLines(expected));
            if (!c.immutable.empty()) {
                // As installers of other applications do in the user's folder.
                const std::string folder = (scene.Data() / "applications").string();
                // Rebuilding the cache from the folder, which still holds the immutable entry,
                // must not make the entry the default, because the user's list keeps the viewer's
                // lines.
                EXPECT_EQ(std::system(("update-desktop-database " + quoted(folder)).c_str()), 0);
                EXPECT_EQ(imageTypeDefaults(), defaults) << "never the default application";
                // The tool wrote this cache, not registration, so it is removed before the final
                // comparison.
                fs::remove(folder + "/mimeinfo.cache"); // the tool's, not registration's
            }
        }

        // The record kept what is still there: a later run finishes the work.
        const auto [status, output] = runHostProgramAsPlainUser("--unregister");
        EXPECT_EQ(status, 0) << output;
        EXPECT_EQ(output, "The file-manager extension is unregistered.\n");
        EXPECT_EQ(homeState(scene.root.Path()), before);
    }
    // Cases that could not be staged are printed rather than failed.
    if (!notStaged.empty()) {
        std::string names;
        for (const std::string& name : notStaged)
            names += "\n  " + name;
        std::cout << "Not staged here (needs root and chattr):" << names << "\n";
    }
}

// A folder registration made that now holds a file of the user's stays, and
// is never named, whatever its parent allows: the system may refuse its
// removal for the parent's mode before it looks inside. Run as a plain user
// in a home whose data folder is the usual one below it.
TEST(Registration, neverNamesAFolderThatStaysForTheUsersFilesWhateverItsParentAllows)
{
    ASSERT_TRUE(toolPresent("setpriv"));
    struct Case {
        const char* name;
        std::vector<std::string> userFolders; //!< below the home, there before registering
        std::string userFile; //!< put into a folder registration made
        std::string readOnly; //!< the parent of that folder, made read-only
    };
    const std::vector<Case> cases = {
        { "KDE's service menus", {}, ".local/share/kio/servicemenus/mine.desktop", ".local/share/kio" },
        { "Nautilus's scripts", {}, ".local/share/nautilus/scripts/mine", ".local/share/nautilus" },
        { "the applications", { ".local/share/kio", ".local/share/nemo", ".local/share/nautilus" },
            ".local/share/applications/mine.desktop", ".local/share" },
        { "the data folder", {}, ".local/share/mine", ".local" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShellScene scene;
        const fs::path home = scene.root.Path();
        // The data folder is the usual one below the home, so all its parents lie inside the
        // scene.
        const ScopedEnv data("XDG_DATA_HOME", (home / ".local/share").string());
        fs::remove(scene.Data());
        for (const std::string& folder : c.userFolders)
            fs::create_directories(home / folder);
        std::vector<std::string> expected = entriesBelow(home);
        // The user's file and each folder leading to it join the expected tree.
        for (fs::path entry = c.userFile; !entry.empty(); entry = entry.parent_path())
            expected.push_back(entry == fs::path(c.userFile) ? entry.string() : entry.string() + "/");
        std::sort(expected.begin(), expected.end());
        expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
        ASSERT_EQ(runHostProgramAsPlainUser("--register").first, 0);
        // The folder that will hold the user's file must be one that registration created.
        ASSERT_TRUE(fs::is_directory((home / c.userFile).parent_path())) << "made by registration";
        WriteText(scene.root, c.userFile, "mine\n");
        const fs::path readOnly = home / c.readOnly;
        // With its parent read-only, the folder cannot be removed even once empty. Because it
        // holds the user's file, it must stay without ever being named.
        fs::permissions(readOnly, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
            fs::perm_options::remove);
        {
            const AtEnd restored { [&] {
                fs::permissions(readOnly, fs::perms::owner_write, fs::perm_options::add);
            } };
            const auto [status, output] = runHostProgramAsPlainUser("--unregister");
            EXPECT_EQ(status, 0) << output;
            // Only the success line is printed: the folder that stays is not reported.
            EXPECT_EQ(output, "The file-manager extension is unregistered.\n");
        }
        EXPECT_EQ(ReadWholeFile((home / c.userFile).string()), "mine\n");
        // Nothing of registration's is left to finish, and its own folders are gone.
        const auto [status, output] = runHostProgramAsPlainUser("--unregister");
        EXPECT_EQ(status, 0) << output;
        EXPECT_EQ(output, "The file-manager extension is unregistered.\n");
        // The tree is what it was before registering, plus the user's file and the folders that
        // hold it.
        EXPECT_EQ(entriesBelow(home), expected);
    }
}
