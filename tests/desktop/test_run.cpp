/*
 * Tests the desktop program's command-line front end. JoinArguments turns an argument vector into
 * one command line. Dispatch runs that line, or a script file named by a lone argument, and
 * returns a RunOutcome: its text is the result message and its openWindow flag asks for the
 * window. Other tests start the built program, and the shell extension's helper, as child
 * processes. They check exit status, output without a display, the shared libraries loaded, and
 * how an unwritable settings store is reported. Settings are kept out of the real profile by
 * pointing XDG_CONFIG_HOME or HOME at a TempFolder.
 */
#include "desktop/command.h"
#include "desktop/commandline.h"
#include "desktop/run.h"
#include "desktop/settingspersistence.h"
#include "editing/efllist.h"
#include "metadata/registry/imiserver.h"
#include "metadata/registry/tagsregistryserver.h"
#include "platform/fileops/imifileops.h"
#include "platform/registry/imiregistrykey.h"
#include "support/plainuser.h"
#include "tests/desktop/programrun.h"
#include "tests/desktop/textfiles.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Tests compare the result text against this exact string, character for character, so it must
// match the program's message as it is spelled.
const std::string success = "Operation has been compliting successfully";

} // namespace

TEST(JoinedArguments, quoteOnlyTheArgumentsThatHoldBlanks)
{
    // Only an argument that holds a blank is wrapped in double quotes; every other argument passes
    // through bare.
    EXPECT_EQ(JoinArguments({ "/pics", "ExportXML" }), "/pics ExportXML");
    EXPECT_EQ(JoinArguments({ "/my pics", "ImportXML", "/data/a b.xml" }), "\"/my pics\" ImportXML \"/data/a b.xml\"");
    // The argument "North," has no blank, so its trailing comma stays bare; only the last value,
    // which holds blanks, is quoted.
    EXPECT_EQ(JoinArguments({ "/a.jpg", "Exif/Image/Artist", "Studio", "North,", "Exif/Image/ImageDescription",
                  "A quoted value" }),
        "/a.jpg Exif/Image/Artist Studio North, Exif/Image/ImageDescription \"A quoted value\"");
}

TEST(Dispatch, runsJoinedArgumentsAsOneCommandLine)
{
    TempFolder root;
    ASSERT_EQ(::mkdir((root / "my pics").c_str(), 0700), 0);
    // The folder name holds a blank, so success here shows that the quoting added by JoinArguments
    // survives the parse back into a path.
    EXPECT_EQ(Dispatch({ root / "my pics", "ClearExif" }).text, success);
    // A lone folder argument, or a lone command name, is not a complete command and yields "Syntax
    // error".
    EXPECT_EQ(Dispatch({ root / "my pics" }).text, "Syntax error");
    EXPECT_EQ(Dispatch({ "ClearExif" }).text, "Syntax error");
    // A missing path is named in the message exactly as it was given.
    EXPECT_EQ(Dispatch({ root / "none", "ExportXML" }).text, "Unable to find path " + (root / "none"));
}

TEST(Dispatch, storesAStartUpFolderAndAsksForTheWindow)
{
    TempFolder root;
    TempFolder config;
    ScopedEnv redirect("XDG_CONFIG_HOME", config.Path().string());
    ASSERT_EQ(::mkdir((root / "my pics").c_str(), 0700), 0);

    // The folder arrives already wrapped in double quotes; the cwd value checked below holds the
    // bare path, so the quotes are stripped before the folder is stored.
    const RunOutcome outcome = Dispatch({ "StartUpFolder", "\"" + (root / "my pics") + "\"" });
    // Even after storing the folder, StartUpFolder asks for the window to open.
    EXPECT_TRUE(outcome.openWindow);
    // Opening the key from outside Dispatch proves the value reached the store under the
    // redirected XDG_CONFIG_HOME.
    const auto key = ZAVEzi::CImiRegistryKey::Open(ZAVEzi::ImiRegistryRoot::CurrentUser, ZAVEzi::TagsmithKeyPath);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->QueryString("cwd"), root / "my pics");
}

TEST(Dispatch, leavesADamagedSettingsFileAsItIsAndSaysSoOnStandardError)
{
    TempFolder root;
    TempFolder config;
    ScopedEnv redirect("XDG_CONFIG_HOME", config.Path().string());
    ASSERT_EQ(::mkdir((root / "pics").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((config / "Fernwick").c_str(), 0700), 0);
    // The last line of this settings file is cut off mid-name, so the file cannot be read whole;
    // the test requires it to survive byte for byte.
    const std::string damaged = "[SOFTWARE]\nFernwick\\Tagsmith\\ver=dword:00000403\nFernwick\\Tagsmith\\Se";
    const std::string store = WriteText(config, "Fernwick/Tagsmith.conf", damaged);

    // Both problems go to standard error, not into outcome.text, so stderr is captured around the
    // call.
    testing::internal::CaptureStderr();
    const RunOutcome outcome = Dispatch({ "StartUpFolder", root / "pics" });
    const std::string told = testing::internal::GetCapturedStderr();
    // The window is still requested even though the start-up folder could not be kept.
    EXPECT_TRUE(outcome.openWindow);
    EXPECT_NE(told.find("The settings file " + store + " cannot be read whole"), std::string::npos) << told;
    EXPECT_NE(told.find("The start-up folder is not kept: " + store + ": cannot be written ("), std::string::npos)
        << told;
    // The damaged store is neither rewritten nor truncated.
    EXPECT_EQ(ReadWholeFile(store), damaged);
}

namespace {

//! Every path below folder, folders ending in "/".
std::vector<std::string> EntriesBelow(const std::filesystem::path& folder)
{
    // Folders get a trailing "/", so a folder standing where a file of the same name stood shows
    // up as a difference.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        names.push_back(
            std::filesystem::relative(entry.path(), folder).string() + (entry.is_directory() ? "/" : ""));
    // Sorting makes two listings comparable whatever order the directory iterator yields.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

// A settings store the user cannot write, as a plain user meets it: neither
// the start-up folder nor the extension's registration is kept, and each
// says why, naming the store or the folder that refuses; the window is told
// at its start, also in the process whose write was refused. Nothing of the
// user's is changed or removed.
TEST(TheSettingsStore, tellsWhyASettingOrARecordCannotBeKept)
{
    // TAGSMITH_BUILD_DIR is supplied at build time; the helper is expected in the shellext folder
    // beneath it.
    const std::string shell = std::string(TAGSMITH_BUILD_DIR) + "/shellext/tagsmith-shell";
    // Without the helper, the registration checks below would fail for an unrelated reason.
    ASSERT_TRUE(std::filesystem::exists(shell)) << shell;
    // The expected messages embed the C library's own wording for the error, so they match
    // whatever text strerror gives on this system.
    const std::string denied = std::strerror(EACCES);
    // stage damages the store or its folder after the store is written; cause builds the expected
    // reason from the two paths; storeIsAFolder adds the "cannot be read whole" expectations.
    struct Case {
        const char* name;
        std::function<void(const std::string& folder, const std::string& store)> stage;
        //! What the programs say, given the store and its folder.
        std::function<std::string(const std::string& folder, const std::string& store)> cause;
        bool storeIsAFolder;
    };
    std::vector<Case> cases = {
        { "a read-only settings folder",
            [](const std::string& folder, const std::string&) { ::chmod(folder.c_str(), 0555); },
            [&](const std::string& folder, const std::string& store) {
                // With the folder read-only, the reason names the folder, because the write fails
                // when a new file is created there.
                return store + ": cannot be written (cannot create a file in the folder " + folder + ": "
                    + denied + ")";
            },
            false },
        { "a read-only store",
            [](const std::string&, const std::string& store) { ::chmod(store.c_str(), 0444); },
            [&](const std::string&, const std::string& store) {
                // Here only the store is read-only and the folder stays writable; the reason holds
                // nothing but the error text.
                return store + ": cannot be written (" + denied + ")";
            },
            false },
        { "a folder in the store's place",
            [](const std::string&, const std::string& store) {
                // The store file is swapped for an empty directory of the same name, which yields
                // EISDIR and also makes the store unreadable as a file.
                std::filesystem::remove(store);
                std::filesystem::create_directory(store);
            },
            [](const std::string&, const std::string& store) {
                return store + ": cannot be written (" + std::strerror(EISDIR) + ")";
            },
            true },
    };
    // Changing a link's owner to another user with lchown needs privilege, so this case is added
    // only when the suite runs as root.
    if (::geteuid() == 0) {
        // The store a link that another user put in a settings folder anyone
        // may write (sticky, as /tmp): the writer never follows it.
        cases.push_back({ "another user's link in a shared settings folder",
            [](const std::string& folder, const std::string& store) {
                // The real store moves aside and a symbolic link to it takes its place; the link
                // is then given to uid 65534, and the folder is made world-writable with the
                // sticky bit.
                std::filesystem::rename(store, store + ".real");
                std::filesystem::create_symlink(store + ".real", store);
                ::lchown(store.c_str(), 65534, 65534);
                ::chmod(folder.c_str(), 01777);
            },
            [](const std::string&, const std::string& store) {
                return store + ": cannot be written (the symbolic link " + store
                    + " is not followed: another user owns it in a folder that anyone may write: "
                    + std::strerror(EACCES) + ")";
            },
            false });
    }
    // The store holds one cwd value; after each case its bytes are compared with this text to show
    // that nothing was rewritten.
    const std::string stored = "[SOFTWARE]\nFernwick\\Tagsmith\\cwd=sz:/earlier\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh home, so the permissions staged by one case cannot carry over to
        // the next.
        TempFolder home;
        ASSERT_EQ(::mkdir((home / "pics").c_str(), 0700), 0);
        std::filesystem::create_directories(home.Path() / ".config/Fernwick");
        const std::string folder = home / ".config/Fernwick";
        const std::string store = WriteText(home, ".config/Fernwick/Tagsmith.conf", stored);
        c.stage(folder, store);
        // The listing is taken after staging, so the only thing compared later is what the
        // programs themselves made or removed.
        const std::vector<std::string> before = EntriesBelow(home.Path());
        const std::string cause = c.cause(folder, store);
        // Clearing the display variables keeps the program off any window system; clearing the XDG
        // variables makes it locate its settings under HOME, which is the temporary home.
        const std::string environment
            = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u XDG_CONFIG_HOME -u XDG_DATA_HOME HOME='"
            + home.Path().string() + "' ";

        // The program runs as a plain user, so the permission bits staged above take effect.
        const testsupport::ChildResult startUp = testsupport::RunAsPlainUser(
            environment + "'" + programPath() + "' StartUpFolder '" + (home / "pics") + "'");
        // A folder in the store's place is no store that can be read whole.
        const std::string unreadable = "The settings file " + store
            + " cannot be read whole: it is a folder. It is left as it is: nothing is written to it, and the "
              "program "
              "works with its default settings.\n";
        // The batch command says the setting is not kept and why, whatever
        // stopped it, after what it says of a store it cannot read whole.
        if (c.storeIsAFolder) {
            // Only the folder case expects the unreadable-store message, and it must come before
            // the "not kept" message.
            EXPECT_NE(startUp.output.find(unreadable), std::string::npos) << startUp.output;
        }
        // Every case, whatever blocked the write, must state the same cause that is built from the
        // store and folder paths.
        EXPECT_NE(startUp.output.find("The start-up folder is not kept: " + cause + ".\n"), std::string::npos)
            << startUp.output;

        const testsupport::ChildResult registration
            = testsupport::RunAsPlainUser(environment + "'" + shell + "' --register");
        // The helper must exit with status 1 and print exactly the cause plus ".\n", with no other
        // output.
        EXPECT_EQ(registration.status, 1) << registration.output;
        EXPECT_EQ(registration.output, cause + ".\n");

        // The window, started in a process whose write was refused.
        const std::string window = testsupport::InChildAsPlainUser([&] {
            ScopedEnv config("XDG_CONFIG_HOME", home / ".config");
            ScopedEnv data("XDG_DATA_HOME", home / ".local/share");
            // Store runs before LoadSettings in the same child process, so the problems list
            // reflects a write this process has already been refused.
            const bool kept = CommandStartUpFolder(home / "pics").Store();
            ZAVEzi::SettingsBundle records;
            ZAVEzi::CEflList list;
            std::vector<std::string> problems;
            ZAVEzi::CImiServer server;
            ZAVEzi::LoadSettings(records, list, server.GetRegistry(), &problems);
            // If Store ever succeeded, the leading "kept" would make the comparison below fail.
            std::string text = kept ? "kept\n" : "";
            for (const std::string& problem : problems)
                text += problem + "\n";
            return text;
        });
        // A folder store gives only the unreadable-store problem; every other case gives the
        // "cannot be kept" message built from the cause.
        EXPECT_EQ(window,
            c.storeIsAFolder ? unreadable
                             : "The settings cannot be kept: " + cause
                    + ". The program works with them as they are, and what changes now is lost when it "
                      "closes.\n");

        ::chmod(folder.c_str(), 0700);
        // Folder permissions are restored first, so the recursive listing can enter the folder;
        // equal listings mean no file was made or removed.
        EXPECT_EQ(EntriesBelow(home.Path()), before) << "nothing made or removed";
        // The folder case checks the directory still stands; the others check the store bytes are
        // unchanged.
        if (c.storeIsAFolder)
            EXPECT_TRUE(std::filesystem::is_directory(store));
        else
            EXPECT_EQ(ReadWholeFile(store), stored);
    }
}

TEST(Dispatch, refusesAStartUpFolderThatIsNoFolder)
{
    TempFolder root;
    TempFolder config;
    ScopedEnv redirect("XDG_CONFIG_HOME", config.Path().string());
    const std::string file = WriteText(root, "a.jpg", "x");
    // The three inputs are a missing path, a regular file and the empty string; each is refused
    // the same way and no window is requested.
    for (const auto& folder : { root / "none", file, std::string() }) {
        const RunOutcome outcome = Dispatch({ "StartUpFolder", folder });
        EXPECT_FALSE(outcome.openWindow);
        EXPECT_EQ(outcome.text, "Directory does not exists");
    }
    // No settings key exists afterwards, so a refused folder leaves no store behind.
    EXPECT_FALSE(ZAVEzi::CImiRegistryKey::Open(ZAVEzi::ImiRegistryRoot::CurrentUser, ZAVEzi::TagsmithKeyPath));
}

TEST(Dispatch, runsAScriptUntilItsFirstFailingLine)
{
    TempFolder root;
    ASSERT_EQ(::mkdir((root / "pics").c_str(), 0700), 0);
    // The third line would fail to parse if it were reached.
    const std::string script = WriteText(root, "script.txt",
        root / "pics" + " ClearExif\r\n\r\n" + root / "missing" + " ExportXML\n\f" + root / "pics" + " ImportXML\n");
    // The run stops at the second line and reports its message; reaching the third line would have
    // produced ImportXML's syntax error instead.
    EXPECT_EQ(Dispatch({ script }).text, "Unable to find path " + (root / "missing"));
}

TEST(Dispatch, endsAScriptOfOnlySucceedingOrNoLinesWithTheSuccessText)
{
    TempFolder root;
    ASSERT_EQ(::mkdir((root / "pics").c_str(), 0700), 0);
    // An empty script, and a script of line breaks only, both count as success.
    EXPECT_EQ(Dispatch({ WriteText(root, "empty.txt", "") }).text, success);
    EXPECT_EQ(Dispatch({ WriteText(root, "breaks.txt", "\r\n\n\f\r") }).text, success);
    EXPECT_EQ(Dispatch({ WriteText(root, "two.txt", root / "pics" + " ExportXML\n" + root / "pics" + " ClearExif") }).text,
        success);
    // ImportXML with no file path fails at parse time with a message specific to that parameter.
    EXPECT_EQ(Dispatch({ WriteText(root, "bad.txt", root / "pics" + " ImportXML\n") }).text,
        "Syntax error in parameter path to XML file");
}

TEST(Dispatch, refusesAScriptThatIsNoReadableFile)
{
    TempFolder root;
    // The FIFO is refused with the same message as a missing file; if it were opened for reading,
    // the test would hang.
    ASSERT_EQ(::mkfifo((root / "fifo.txt").c_str(), 0600), 0); // would block a reader
    for (const auto& name : { root / "missing.txt", root / "fifo.txt" })
        EXPECT_EQ(Dispatch({ name }).text, "Invalid file name: " + name);
}

TEST(TheProgram, exitsWithZeroOnlyForTheSuccessTextWithoutADisplay)
{
    TempFolder root;
    TempFolder config;
    ASSERT_EQ(::mkdir((root / "pics").c_str(), 0700), 0);
    const struct {
        std::vector<std::string> arguments;
        std::string text;
        int status;
    } cases[] = {
        { { root / "pics", "ClearExif" }, success, 0 },
        { { root / "pics" }, "Syntax error", 1 },
        { { root / "missing", "ExportCSV" }, "Unable to find path " + (root / "missing"), 1 },
        { { root / "missing.txt" }, "Invalid file name: " + (root / "missing.txt"), 1 },
        { { "StartUpFolder", root / "missing" }, "Directory does not exists", 1 },
    };
    const std::string state = root / "state";
    for (const auto& c : cases) {
        // XDG_STATE_HOME is pointed at a folder that does not exist yet, so that any folder the
        // program creates there can be detected.
        const ProgramResult result = waitForProgram(startProgram(c.arguments, config, { "XDG_STATE_HOME=" + state }));
        // Without a display, the program prints the result text framed by a newline before it and
        // a newline after it.
        EXPECT_EQ(result.output, "\n" + c.text + "\n") << c.arguments.front();
        // Status is 0 only for the success text; every failure message gives 1.
        EXPECT_EQ(result.status, c.status) << c.arguments.front();
    }
    // A run that does not crash creates no state folder.
    EXPECT_FALSE(std::filesystem::exists(state)) << "a run without a crash report leaves no folder";
}

TEST(JoinedArguments, keepTheCommaAfterAQuotedValueOutsideItsQuotes)
{
    // The shell form: Exif/Image/ImageDescription "A quoted value", Exif/Image/Make Acme
    const std::string line = JoinArguments(
        { "/a.jpg", "Exif/Image/Description", "A quoted value,", "Exif/Image/Make", "Acme" });
    // The comma is moved out of the quoted value, so the parser still sees it as the separator
    // between two tag and value pairs.
    EXPECT_EQ(line, "/a.jpg Exif/Image/Description \"A quoted value\", Exif/Image/Make Acme");
    const CommandLine parsed(line);
    // A dynamic_cast to a reference throws std::bad_cast if the line did not parse into a metadata
    // edit.
    const auto& edit = dynamic_cast<const CommandEditMetadata&>(parsed.GetCommand());
    // Tag names come back with a leading "/" added.
    EXPECT_EQ(edit.Names(), (std::vector<std::string> { "/Exif/Image/Description", "/Exif/Image/Make" }));
    EXPECT_EQ(edit.Values(), (std::vector<std::string> { "A quoted value", "Acme" }));
    // The path is taken whole, whatever it holds.
    EXPECT_EQ(JoinArguments({ "/my pics,", "ExportXML" }), "\"/my pics,\" ExportXML");
}

namespace {

//! The shared libraries the program loaded while it ran with arguments, as
//! the dynamic loader reports them (LD_DEBUG=files: the libraries linked in
//! and those opened later with dlopen).
std::string LoadedLibraries(const std::vector<std::string>& arguments, const TempFolder& config, int& status)
{
    // LD_DEBUG and LD_DEBUG_OUTPUT are set in this process, so the child inherits them; the loader
    // adds the process id to the output name, hence the whole folder is read below.
    TempFolder log;
    ::setenv("LD_DEBUG", "files", 1);
    ::setenv("LD_DEBUG_OUTPUT", (log / "loader").c_str(), 1);
    const ProgramResult result = runProgram(arguments, config);
    ::unsetenv("LD_DEBUG");
    ::unsetenv("LD_DEBUG_OUTPUT");
    // The variables are already unset at this point, so later runs in this process write no loader
    // log.
    status = result.status;
    std::string report;
    for (const auto& entry : std::filesystem::directory_iterator(log.Path()))
        report += ReadWholeFile(entry.path().string());
    return report;
}

} // namespace

TEST(TheBatchProgram, loadsNoWindowLibraries)
{
    TempFolder config;
    TempFolder pictures;
    std::filesystem::copy_file(testsupport::Fixture("exif.jpg"), pictures / "a.jpg");
    for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
             { pictures / "a.jpg", "ExportXML" },
             { pictures / "a.jpg", "Exif/Image/Artist", "Studio" },
             { pictures.Path().string(), "ClearExif" },
         }) {
        int status = -1;
        const std::string loaded = LoadedLibraries(arguments, config, status);
        EXPECT_EQ(status, 0) << arguments.back();
        // Finding libexiv2 proves the report was actually written and read, so the absence checks
        // below mean something.
        EXPECT_NE(loaded.find("libexiv2"), std::string::npos) << "the loader's report is read";
        // No batch command may load a Qt window library or the program's own window library,
        // whether linked in or opened later.
        for (const char* library : { "libQt6Widgets", "libQt6Gui", "libQt6DBus", "libtagsmithwindow" })
            EXPECT_EQ(loaded.find(library), std::string::npos) << arguments.back() << " loads " << library;
    }

    // Nor does the program name them among the libraries it needs.
    FILE* ldd = ::popen(("ldd " + programPath()).c_str(), "r");
    // popen returns null if the shell cannot be started.
    ASSERT_TRUE(ldd);
    std::string needed;
    char buffer[4096];
    // The loop reads until fread returns 0, appending only the bytes actually read.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, ldd)) > 0;)
        needed.append(buffer, n);
    ::pclose(ldd);
    // QtCore must be needed, which shows ldd listed the program; the GUI libraries must not
    // appear.
    EXPECT_NE(needed.find("libQt6Core"), std::string::npos) << needed;
    for (const char* library : { "libQt6Widgets", "libQt6Gui", "libQt6DBus" })
        EXPECT_EQ(needed.find(library), std::string::npos) << needed;
}

namespace {

// Throws from every rename, as a failing allocation or a library would.
class ThrowingRename : public ZAVEzi::CImiFileOps {
public:
    // Every rename the file operations make through the override throws instead of returning an
    // error code.
    int Rename(const char*, const char*) override { throw std::runtime_error("injected failure"); }
};

} // namespace

TEST(Dispatch, endsARunWhoseImageThrowsWithAFailureThatNamesIt)
{
    TempFolder pics;
    TempFolder data;
    ScopedEnv trash("XDG_DATA_HOME", data.Path().string());
    const std::string image = pics / "a.jpg";
    // A fresh copy of the fixture; its bytes are kept so the test can show the image is untouched
    // after each throwing run.
    std::filesystem::copy_file(std::string(TAGSMITH_FIXTURES) + "/exif.jpg", image);
    const std::string before = ReadWholeFile(image);
    for (const std::vector<std::string>& arguments : { std::vector<std::string> { image, "ClearExif" },
             std::vector<std::string> { image, "ExportXML" }, std::vector<std::string> { pics.Path().string(), "ClearExif" } }) {
        SCOPED_TRACE(arguments[0] + " " + arguments[1]);
        ThrowingRename throwing;
        // The override lasts only for this iteration, so ReadWholeFile and the directory walk
        // below use the normal operations.
        ZAVEzi::CImiFileOpsOverride override(throwing);
        testing::internal::CaptureStderr();
        const RunOutcome outcome = Dispatch(arguments);
        const std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_NE(outcome.text, success);
        // The exception's message must reach standard error, so the failure names its cause.
        EXPECT_NE(errors.find("injected failure"), std::string::npos) << errors;
        // The image keeps its original bytes even though its write was interrupted by the throw.
        EXPECT_EQ(ReadWholeFile(image), before);
        for (const auto& entry : std::filesystem::directory_iterator(pics.Path()))
            EXPECT_NE(entry.path().filename().string().rfind("IMI", 0), 0u) << entry.path();
    }
}
