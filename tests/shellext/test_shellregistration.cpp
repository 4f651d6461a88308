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

#include <QMenu>

#include <chrono>
#include <thread>

#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

using namespace ZAVEzi;
using namespace shelltest;

namespace {

const std::string clsid = GuidToString(CLSID_OrreryShlExt);

std::string libraryPath() { return buildDir() + "/shellext/" + ShellLibraryName; }
std::string hostPath() { return buildDir() + "/shellext/" + ShellHostProgramName; }

HRESULT registerWith(const std::string& host)
{
    std::string failure;
    const HRESULT result = RegisterShellExtension({libraryPath(), host}, failure);
    EXPECT_EQ(failure, "");
    return result;
}

bool keyExists(const std::string& path)
{
    return CImiRegistryKey::Open(ImiRegistryRoot::CurrentUser, path).has_value();
}

std::optional<std::string> defaultValue(const std::string& path)
{
    const auto key = CImiRegistryKey::Open(ImiRegistryRoot::CurrentUser, path);
    return key ? key->QueryString("") : std::nullopt;
}

int occurrences(const std::string& text, const std::string& part)
{
    int count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

std::string thunarFile(const ShellScene& scene) { return (scene.Config() / "Thunar/uca.xml").string(); }

const std::string userThunarActions = R"(<?xml version="1.0" encoding="UTF-8"?>
<actions>
<action>
	<icon>utilities-terminal</icon>
	<name>Open Terminal Here</name>
	<unique-id>1234567890-1</unique-id>
	<command>exo-open --working-directory %f --launch TerminalEmulator</command>
	<description>My own action</description>
	<patterns>*</patterns>
	<directories/>
</action>
</actions>
)";

//! A stand-in host that writes each argument it gets, NUL-terminated, into out.
std::string echoHost(const ShellScene& scene, const std::string& out)
{
    fs::create_directories(scene.root.Path() / "host dir");
    const std::string path = (scene.root.Path() / "host dir/echo host").string();
    WriteText(scene.root, "host dir/echo host",
              "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > '" + out + ".part'\nmv '" + out + ".part' '" + out + "'\n");
    fs::permissions(path, fs::perms::owner_all);
    return path;
}

std::vector<std::string> arguments(const std::string& nulTerminated)
{
    std::vector<std::string> list;
    std::size_t start = 0;
    for (std::size_t end; (end = nulTerminated.find('\0', start)) != std::string::npos; start = end + 1)
        list.push_back(nulTerminated.substr(start, end - start));
    return list;
}

std::string waitForFile(const std::string& path)
{
    for (int i = 0; i < 200 && !fs::exists(path); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return ReadWholeFile(path);
}

int runProgram(const std::vector<std::string>& argv)
{
    std::vector<char*> pointers;
    std::vector<std::string> copy = argv;
    for (auto& text : copy)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, pointers[0], nullptr, nullptr, pointers.data(), environ) != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

//! A file name that breaks anything that builds a shell string.
const std::string awkwardName = "-a b \"q\" 'r' ;x.jpg";

} // namespace

TEST(Registration, writesTheClassKeysOnceHoweverOftenItRuns)
{
    ShellScene scene;
    ASSERT_EQ(registerWith(hostPath()), S_OK);
    const std::string firstStore = ReadWholeFile((scene.Config() / "Fernwick/Tagsmith.conf").string());
    ASSERT_EQ(registerWith(hostPath()), S_OK);

    EXPECT_EQ(ReadWholeFile((scene.Config() / "Fernwick/Tagsmith.conf").string()), firstStore);
    const auto approved = CImiRegistryKey::Open(ImiRegistryRoot::CurrentUser, ShellApprovedKey);
    ASSERT_TRUE(approved);
    EXPECT_EQ(approved->QueryString(clsid), "Tagsmith");
    const std::string classKey = ComClassKeyPath(CLSID_OrreryShlExt);
    EXPECT_EQ(defaultValue(classKey), "OrreryShlExt Class");
    EXPECT_EQ(ComInprocServerPath(CLSID_OrreryShlExt), libraryPath());
    EXPECT_EQ(CImiRegistryKey::Open(ImiRegistryRoot::CurrentUser, classKey + "\\InprocServer32")->QueryString("ThreadingModel"),
              "Apartment");
    EXPECT_EQ(defaultValue(classKey + "\\ProgID"), "Orrery.OrreryShlExt.1");
    EXPECT_EQ(defaultValue(classKey + "\\VersionIndependentProgID"), "Orrery.OrreryShlExt");
    EXPECT_EQ(defaultValue(classKey + "\\TypeLib"), GuidToString(LIBID_OrreryLib));
    EXPECT_TRUE(keyExists(classKey + "\\Programmable"));
    EXPECT_EQ(defaultValue(ComClassesPath("Orrery.OrreryShlExt.1\\CLSID")), clsid);
    EXPECT_EQ(defaultValue(ComClassesPath("Orrery.OrreryShlExt\\CurVer")), "Orrery.OrreryShlExt.1");
    EXPECT_TRUE(ComIsRegisteredHandler(ContextMenuHandlersKey, CLSID_OrreryShlExt));
    EXPECT_TRUE(ComIsRegisteredHandler(PropertySheetHandlersKey, CLSID_OrreryShlExt));
}

TEST(Registration, installsEachFileManagerEntryOnceAndKeepsTheUsersThunarActions)
{
    ShellScene scene;
    fs::create_directories(scene.Config() / "Thunar");
    WriteText(scene.root, "config/Thunar/uca.xml", userThunarActions);
    ASSERT_EQ(registerWith(hostPath()), S_OK);
    ASSERT_EQ(registerWith(hostPath()), S_OK);

    const std::string actions = ReadWholeFile(thunarFile(scene));
    EXPECT_EQ(occurrences(actions, "<unique-id>1234567890-1</unique-id>"), 1);
    EXPECT_EQ(occurrences(actions, "My own action"), 1);
    EXPECT_EQ(occurrences(actions, "<unique-id>tagsmith-export-xml</unique-id>"), 1);
    EXPECT_EQ(occurrences(actions, "<unique-id>tagsmith-"), 10);
    for (const std::string& path : FileManagerFilePaths())
        EXPECT_TRUE(fs::is_regular_file(path)) << path;
    EXPECT_TRUE(fs::is_regular_file(scene.Data() / "applications/tagsmith-shell-properties.desktop"));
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
    ShellScene::StoreSettings({});
    ASSERT_EQ(registerWith(hostPath()), S_OK);

    ASSERT_EQ(DllUnregisterServer(), S_OK);

    const auto approved = CImiRegistryKey::Open(ImiRegistryRoot::CurrentUser, ShellApprovedKey);
    EXPECT_FALSE(approved && approved->QueryString(clsid));
    for (const std::string& gone : {ComClassKeyPath(CLSID_OrreryShlExt), ComClassesPath("Orrery.OrreryShlExt.1"),
                                    ComClassesPath("Orrery.OrreryShlExt"),
                                    ComClassesPath(std::string(ContextMenuHandlersKey) + "\\" + clsid),
                                    ComClassesPath(std::string(PropertySheetHandlersKey) + "\\" + clsid)})
        EXPECT_FALSE(keyExists(gone)) << gone;
    for (const std::string& kept : {ComClassesPath("CLSID"), ComClassesPath("*"), ComClassesPath("*\\ShellEx"),
                                    ComClassesPath(ContextMenuHandlersKey), ComClassesPath(PropertySheetHandlersKey)})
        EXPECT_TRUE(keyExists(kept)) << kept;
    EXPECT_EQ(ReadStoredSettings(), Settings {}) << "the program's own settings stay";
    EXPECT_TRUE(CImiRegistryKey::Open(ImiRegistryRoot::CurrentUser, TagsmithKeyPath)->QueryDword("ver"));

    for (const std::string& path : FileManagerFilePaths())
        EXPECT_FALSE(fs::exists(path)) << path;
    EXPECT_FALSE(fs::exists(NautilusScriptsFolder()));
    EXPECT_TRUE(fs::exists(userMenu));
    const std::string actions = ReadWholeFile(thunarFile(scene));
    EXPECT_EQ(occurrences(actions, "tagsmith-"), 0);
    EXPECT_EQ(occurrences(actions, "My own action"), 1);
}

TEST(Registration, removesTheThunarFileOnlyWhenItMadeIt)
{
    ShellScene scene;
    ASSERT_EQ(registerWith(hostPath()), S_OK);
    ASSERT_EQ(registerWith(hostPath()), S_OK);
    ASSERT_TRUE(fs::exists(thunarFile(scene)));
    ASSERT_EQ(UnregisterShellExtension(), S_OK);
    EXPECT_FALSE(fs::exists(thunarFile(scene)));
}

TEST(Registration, leavesAThunarFileItCannotReadAsItIs)
{
    ShellScene scene;
    fs::create_directories(scene.Config() / "Thunar");
    const std::string broken = "<actions><action><name>half";
    WriteText(scene.root, "config/Thunar/uca.xml", broken);
    std::string failure;
    EXPECT_EQ(RegisterShellExtension({libraryPath(), hostPath()}, failure), E_FAIL);
    EXPECT_NE(failure.find("uca.xml"), std::string::npos) << failure;
    EXPECT_EQ(ReadWholeFile(thunarFile(scene)), broken);
    ASSERT_EQ(UnregisterShellExtension(), S_OK);
    EXPECT_EQ(ReadWholeFile(thunarFile(scene)), broken);
}

TEST(Registration, installsDesktopEntriesTheValidatorAccepts)
{
    ShellScene scene;
    ASSERT_TRUE(toolPresent("desktop-file-validate")) << "desktop-file-utils is missing (tools/dev.sh installs it)";
    ASSERT_EQ(registerWith(echoHost(scene, "unused")), S_OK);
    for (const char* entry : {"applications/tagsmith-shell-properties.desktop", "kio/servicemenus/tagsmith-shell.desktop"}) {
        int status = -1;
        const std::string output
            = commandOutput("desktop-file-validate " + quoted((scene.Data() / entry).string()) + " 2>&1", &status);
        EXPECT_EQ(status, 0) << entry << "\n" << output;
        EXPECT_EQ(output, "") << entry;
    }
    const std::string entry = ReadWholeFile((scene.Data() / "applications/tagsmith-shell-properties.desktop").string());
    EXPECT_NE(entry.find("MimeType=image/tiff;image/jpeg;"), std::string::npos);
    EXPECT_NE(entry.find("image/x-adobe-dng;"), std::string::npos);
}

TEST(Registration, letsGlibsLauncherPassAnAwkwardFileNameUnchanged)
{
    ShellScene scene;
    ASSERT_TRUE(toolPresent("gio")) << "libglib2.0-bin is missing (tools/dev.sh installs it)";
    const std::string out = (scene.root.Path() / "received").string();
    ASSERT_EQ(registerWith(echoHost(scene, out)), S_OK);
    const std::string image = scene.Copy("exif.jpg", awkwardName);

    int status = -1;
    const std::string entry = (scene.Data() / "applications/tagsmith-shell-properties.desktop").string();
    const std::string output = commandOutput("gio launch " + quoted(entry) + " " + quoted(image) + " 2>&1", &status);
    ASSERT_EQ(status, 0) << output;

    EXPECT_EQ(arguments(waitForFile(out)), (std::vector<std::string> {"--properties", "--", image}));
    std::string error;
    const auto parsed = ParseShellHostArguments({"--properties", "--", image}, error);
    ASSERT_TRUE(parsed) << error;
    EXPECT_EQ(parsed->files, std::vector<std::string> {image});
}

TEST(Registration, givesNautilusScriptsTheFilesAsArguments)
{
    ShellScene scene;
    const std::string out = (scene.root.Path() / "received").string();
    ASSERT_EQ(registerWith(echoHost(scene, out)), S_OK);
    const std::string script = NautilusScriptsFolder() + "/Clear Info: EXIF";

    ASSERT_EQ(runProgram({script, awkwardName, "b.jpg"}), 0);

    EXPECT_EQ(arguments(waitForFile(out)), (std::vector<std::string> {"--command", "clear-exif", "--", awkwardName, "b.jpg"}));
}

TEST(Registration, quotesExecArgumentsAsTheDesktopEntryRulesAsk)
{
    EXPECT_EQ(DesktopExecArgument("/usr/bin/tagsmith-shell"), "/usr/bin/tagsmith-shell");
    EXPECT_EQ(DesktopExecArgument("/opt/my tools/host"), "\"/opt/my tools/host\"");
    EXPECT_EQ(DesktopExecArgument("/o/$x\"y"), "\"/o/\\\\$x\\\\\"y\"");
    EXPECT_EQ(DesktopExecArgument("/o/100%"), "/o/100%%");
    EXPECT_EQ(ShellQuote("/o/it's"), "'/o/it'\\''s'");
}

TEST(TheHostProgram, findsTheRegisteredLibraryAndShowsItsMenu)
{
    ShellScene scene;
    std::string error;
    EXPECT_FALSE(CComLibrary::LoadRegistered(CLSID_OrreryShlExt, error)) << "not registered yet";
    ASSERT_EQ(registerWith(hostPath()), S_OK);
    const auto library = CComLibrary::LoadRegistered(CLSID_OrreryShlExt, error);
    ASSERT_TRUE(library) << error;
    const std::string image = scene.Copy("exif.jpg", "a.jpg");

    CComPtr<IShellExtInit> extension;
    EXPECT_EQ(CreateShellExtension(*library, {scene.Write("a.txt", "x")}, extension), E_FAIL);
    ASSERT_EQ(CreateShellExtension(*library, {image}, extension), S_OK);
    EXPECT_EQ(library->CanUnloadNow(), S_FALSE);
    const auto menu = extension.Query<IContextMenu>(IID_IContextMenu);
    QMenu host;
    EXPECT_EQ(menu->QueryContextMenu(&host, 0, 1, 100, CMF_NORMAL), 9);
    EXPECT_EQ(host.actions().size(), 6);

    CShellPropertySheet sheet({image});
    const auto pages = extension.Query<IShellPropSheetExt>(IID_IShellPropSheetExt);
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
    const std::vector<Case> cases = {
        {{"--menu", "a.jpg", "b.png"}, true, Mode::Menu, 0, {"a.jpg", "b.png"}},
        {{"--properties", "--", "-x.jpg"}, true, Mode::Properties, 0, {"-x.jpg"}},
        {{"--command", "clear-iptc", "a.jpg"}, true, Mode::Command, 7, {"a.jpg"}},
        {{"--command", "export-excel", "--", "--menu"}, true, Mode::Command, 2, {"--menu"}},
        {{"--register"}, true, Mode::Register, 0, {}},
        {{"--unregister"}, true, Mode::Unregister, 0, {}},
        {{"--command", "shred", "a.jpg"}, false, Mode::Menu, 0, {}},
        {{"--menu"}, false, Mode::Menu, 0, {}},
        {{"--register", "x"}, false, Mode::Menu, 0, {}},
        {{"a.jpg"}, false, Mode::Menu, 0, {}},
        {{}, false, Mode::Menu, 0, {}},
    };
    for (const Case& c : cases) {
        std::string error;
        const auto parsed = ParseShellHostArguments(c.arguments, error);
        ASSERT_EQ(parsed.has_value(), c.valid) << testing::PrintToString(c.arguments);
        if (!parsed) {
            EXPECT_NE(error.find("usage"), std::string::npos);
            continue;
        }
        EXPECT_EQ(parsed->mode, c.mode);
        EXPECT_EQ(parsed->verb, c.verb);
        EXPECT_EQ(parsed->files, c.files);
    }
}
