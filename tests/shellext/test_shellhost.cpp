// The host program as a file manager starts it: what the user sees when
// something goes wrong (no display, not registered, no image, many failed
// files) and the exit status that tells a script.

#include "platform/display/imidisplay.h"
#include "shellext/host/shellhost.h"
#include "shellext/filemanagerentries.h"
#include "shellext/shellexports.h"
#include "shellext/shellregistration.h"
#include "shellext/shellverbs.h"
#include "tests/shellext/shellscene.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QMessageBox>
#include <QScreen>
#include <QTextEdit>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>

#include "support/argumentlist.h"
#include "support/eventwait.h"
#include "support/scopedenv.h"
#include "support/windowcloser.h"
#include "support/xserver.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace ZAVEzi;
using namespace shelltest;

namespace {

// The host program built under the build directory's shellext folder.
std::string hostPath() { return buildDir() + "/shellext/" + ShellHostProgramName; }

//! Registers the extension as a user does, with the built host program.
void registerExtension()
{
    int status = 0;
    const std::string output = commandOutput(quoted(hostPath()) + " --register 2>&1", &status);
    // A failed registration stops the test and shows what the host printed.
    ASSERT_EQ(status, 0) << output;
}

//! What a message box showed while the host ran, and whether it fit.
struct SeenBox {
    QString text;
    QString details;
    // The frame's size, widened to the size hint, so a box not yet laid out still reports the size
    // it asks for.
    QSize size;
    // Measured again after the details were opened, since that enlarges the box.
    QSize sizeWithDetails;
    // True only when the OK button's rectangle lies wholly within the box.
    bool okInside = false;
};

//! What the test does when no message box is open: by default it closes
//! the Properties window as a user would once done with it.
using IdleStep = std::function<void()>;

// Rejects each visible top-level dialog named propertySheet, which ends the Properties request as
// a user closing it would.
void closePropertySheet()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* sheet = qobject_cast<QDialog*>(widget); sheet && sheet->isVisible()
                                                         && sheet->objectName() == QStringLiteral("propertySheet"))
            sheet->reject();
}

//! Runs the host in this process; every message box it shows is looked at
//! and closed with its OK button, as a user would; otherwise idle runs.
int runHost(const CShellHostArguments& arguments, std::vector<SeenBox>& boxes, const IdleStep& idle = closePropertySheet)
{
    // The host runs in this process, so the timer fires inside the host's own event loops,
    // including those of its modal boxes.
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        bool sawBox = false;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (!box || !box->isVisible())
                continue;
            sawBox = true;
            SeenBox seen;
            seen.text = box->text();
            seen.details = box->detailedText();
            // QSize::expandedTo takes the larger width and the larger height of the two.
            seen.size = box->frameGeometry().size().expandedTo(box->sizeHint());
            QAbstractButton* ok = box->button(QMessageBox::Ok);
            // The button's top-left is mapped into the box's coordinates, and QRect::contains with
            // a rectangle is true only for full containment.
            seen.okInside = ok && box->rect().contains(QRect(ok->mapTo(box, QPoint(0, 0)), ok->size()));
            // Details are opened only when the box has some, and the size is measured after
            // processEvents lets the layout grow.
            if (!seen.details.isEmpty()) {
                // "Show Details..." opens the list below the text.
                for (QAbstractButton* button : box->buttons())
                    if (box->buttonRole(button) == QMessageBox::ActionRole)
                        button->click();
                QApplication::processEvents();
                seen.sizeWithDetails = box->frameGeometry().size().expandedTo(box->sizeHint());
            }
            boxes.push_back(seen);
            if (ok)
                ok->click();
        }
        // The idle step runs only on ticks that saw no box, so it never acts while a message waits
        // to be closed.
        if (!sawBox && idle)
            idle();
    });
    // Checks every 20 ms until the request returns.
    watcher.start(20);
    // The host's exit status for the request becomes runHost's result.
    return RunShellHostRequest(arguments);
}

// Arguments for the Properties mode over the given files.
CShellHostArguments properties(std::vector<std::string> files)
{
    CShellHostArguments arguments;
    arguments.mode = CShellHostArguments::Mode::Properties;
    arguments.files = std::move(files);
    return arguments;
}

// Arguments for one menu command, with the enum value as its verb number.
CShellHostArguments command(ShellMenuCommand verb, std::vector<std::string> files)
{
    CShellHostArguments arguments;
    arguments.mode = CShellHostArguments::Mode::Command;
    arguments.verb = static_cast<unsigned>(verb);
    arguments.files = std::move(files);
    return arguments;
}

} // namespace

TEST(TheHostProgram, saysItNeedsADisplayInsteadOfAborting)
{
    ShellScene scene;
    const std::string image = scene.Copy("exif.jpg", "a.jpg");
    int status = 0;
    // env -u removes every variable that could name a display, so the host finds none.
    const std::string output = commandOutput("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " + quoted(hostPath())
                                                 + " --command export-xml " + quoted(image) + " 2>&1",
                                             &status);
    // WIFEXITED is false when a signal ended the host, as an abort would.
    ASSERT_TRUE(WIFEXITED(status)) << "ended by a signal: " << output;
    EXPECT_EQ(WEXITSTATUS(status), 1) << output;
    // The host prints its sentence on its output streams, and the export never runs.
    EXPECT_NE(output.find(NoDisplayMessage), std::string::npos) << output;
    EXPECT_FALSE(fs::exists(image + ".xml"));
}

TEST(TheHostProgram, showsEveryFailureAUserWouldOtherwiseMiss)
{
    struct Case {
        bool registered;
        std::vector<std::string> names; //!< files in the images folder (made as text files)
        std::string text;
    };
    // One case has no registration, and two have no image in the selection. The empty selection
    // stands for the Open With entry started with no file.
    const std::vector<Case> cases = {
        {false, {"a.jpg"}, "Run tagsmith-shell --register first."},
        {true, {"notes.txt", "readme"}, "No image file among the selected files."},
        {true, {}, "No image file among the selected files."}, // the Open With entry started from a menu
    };
    for (const Case& c : cases) {
        ShellScene scene;
        if (c.registered)
            registerExtension();
        std::vector<std::string> files;
        for (const std::string& name : c.names)
            files.push_back(scene.Write(name, "text"));
        std::vector<SeenBox> boxes;

        // Each failure gives exit status 1 and exactly one box, which the watcher closes with OK.
        EXPECT_EQ(runHost(command(ShellMenuCommand::ExportXml, files), boxes), 1);

        ASSERT_EQ(boxes.size(), 1u) << c.text;
        // The box's text holds the expected sentence, and OK lies inside the box.
        EXPECT_NE(boxes[0].text.toStdString().find(c.text), std::string::npos) << boxes[0].text.toStdString();
        EXPECT_TRUE(boxes[0].okInside);
    }
}

TEST(TheHostProgram, fitsTwoThousandFailedFilesOnTheScreenAndFailsItsExitStatus)
{
    ShellScene scene;
    registerExtension();
    std::vector<std::string> files;
    for (int i = 0; i < 2000; ++i)
        files.push_back(scene.Write("broken " + std::to_string(i) + ".jpg", "text, not a picture"));
    std::vector<SeenBox> boxes;

    EXPECT_NE(runHost(command(ShellMenuCommand::ExportXml, files), boxes), 0);

    ASSERT_EQ(boxes.size(), 1u);
    const SeenBox& box = boxes[0];
    // The bound is the primary screen's available area, cut to 1280 by 800 when larger, so the box
    // must fit a small screen too.
    const QSize screen(1280, 800);
    // QSize::boundedTo takes the smaller width and the smaller height.
    const QSize available = QGuiApplication::primaryScreen()->availableGeometry().size().boundedTo(screen);
    EXPECT_LE(box.size.width(), available.width());
    EXPECT_LE(box.size.height(), available.height());
    EXPECT_LE(box.sizeWithDetails.width(), available.width());
    EXPECT_LE(box.sizeWithDetails.height(), available.height());
    EXPECT_TRUE(box.okInside);
    // Of 2000 failures, 10 lines are named and the rest are counted.
    EXPECT_NE(box.text.indexOf(QStringLiteral("and 1990 more")), -1) << box.text.toStdString();
    // The details name every file, one line each ending with a newline, so 2000 files give 2000
    // newlines.
    EXPECT_EQ(box.details.count(QLatin1Char('\n')), 2000) << "every file in the details";
    EXPECT_TRUE(box.details.contains(QString::fromStdString(files.back() + ": ")));
}

TEST(TheHostProgram, succeedsOnlyWhenEveryFileDid)
{
    ShellScene scene;
    registerExtension();
    const std::string image = scene.Copy("exif.jpg", "a.jpg");
    const std::string broken = scene.Write("b.jpg", "text");
    std::vector<SeenBox> boxes;

    // The boxes vector collects both runs: the first entry is the success message, the second the
    // failure.
    EXPECT_EQ(runHost(command(ShellMenuCommand::ExportXml, {image}), boxes), 0);
    // A single failed file among two is enough to make the exit status 1.
    EXPECT_EQ(runHost(command(ShellMenuCommand::ExportXml, {image, broken}), boxes), 1);

    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_TRUE(boxes[0].text.startsWith(QStringLiteral("Export completed.")));
    EXPECT_TRUE(boxes[1].text.contains(QString::fromStdString(broken)));
}

TEST(TheHostProgram, clearsTheIptcOrXmpOfATiffWithTheTagThatCarriesIt)
{
    ShellScene scene;
    registerExtension();
    // A TIFF carries its IPTC record and XMP packet in tags of its own
    // directory: each goes with its family, and only it.
    const struct {
        ShellMenuCommand verb;
        const char* closing;
        std::vector<std::string> gone;
        std::vector<std::string> kept;
    } cases[] = {
        { ShellMenuCommand::ClearIptc, "IPTC data has been cleared successfully.",
            { "Iptc.Application2.Caption", "Exif.Image.IPTCNAA" },
            { "Xmp.dc.title", "Exif.Image.XMLPacket", "Exif.Image.Artist", "Exif.Photo.DateTimeOriginal" } },
        { ShellMenuCommand::ClearXmp, "XMP data has been cleared successfully.",
            { "Xmp.dc.title", "Exif.Image.XMLPacket" },
            { "Iptc.Application2.Caption", "Exif.Image.IPTCNAA", "Exif.Image.Artist", "Exif.Photo.DateTimeOriginal" } },
    };
    // True when a line of the listing starts with the key followed by a space, so a key does not
    // match a longer key that begins with it.
    const auto holds = [](const std::string& listing, const std::string& key) {
        return listing.rfind(key + " ", 0) == 0 || listing.find("\n" + key + " ") != std::string::npos;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.closing);
        const std::string image = scene.Copy("tagged_iptc_xmp.tif", "a.tif");
        // Listing before the command proves each key meant to go was there to begin with.
        const std::string before = exiv2Listing(image);
        std::vector<SeenBox> boxes;
        // The clear succeeds with exit status 0 and shows the command's success text.
        EXPECT_EQ(runHost(command(c.verb, { image }), boxes), 0);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_TRUE(boxes[0].text.startsWith(QString::fromUtf8(c.closing))) << boxes[0].text.toStdString();
        const std::string after = exiv2Listing(image);
        for (const std::string& key : c.gone) {
            EXPECT_TRUE(holds(before, key)) << key;
            EXPECT_FALSE(holds(after, key)) << key;
        }
        for (const std::string& key : c.kept)
            EXPECT_TRUE(holds(after, key)) << key;
    }
}

TEST(TheHostProgram, failsThePropertiesWindowWhenAFileCannotBeReadOrWritten)
{
    struct Case {
        const char* name;
        bool readable;     //!< a picture, else a text file named .jpg
        bool edit;         //!< the user edits and saves through the Edit button
        bool moveAway;     //!< the picture's folder is moved while the edit dialog is open
        int status;
        std::string shown; //!< in the one message box and on standard error; none: no box
    };
    const std::vector<Case> cases = {
        {"a file that cannot be read", false, false, false, 1, "This file could not be read:"},
        {"a save that cannot be written", true, true, true, 1, "The changes could not be written into these files:"},
        {"a save that is written", true, true, false, 0, ""},
        {"a look without an edit", true, false, false, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShellScene scene;
        registerExtension();
        // An unreadable case is text under a .jpg name.
        const std::string image = c.readable ? scene.Copy("exif.jpg", "a.jpg") : scene.Write("a.jpg", "text");
        bool clicked = false;
        bool edited = false;
        // The user's step, run whenever no message box is open. It edits through the dialog once
        // it appears, otherwise clicks the Edit button once, and otherwise closes the sheet.
        const IdleStep user = [&] {
            // The dialog's class is the loaded library's copy: known by its name.
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (dialog && dialog->inherits("ZAVEzi::CEditMetadataPropertyDlg")) {
                // The images folder is moved before the edit is saved, so writing the changes into
                // the image fails.
                if (c.moveAway)
                    fs::rename(scene.Images(), scene.root.Path() / "moved");
                // Records whether the Artist field could be edited, compared below with whether
                // the case wanted an edit.
                edited = EditTheArtistField(*dialog);
                dialog->accept();
                return;
            }
            // The push button named c246 inside the modal window is the one clicked to open the
            // edit dialog.
            auto* button = QApplication::activeModalWidget()
                               ? QApplication::activeModalWidget()->findChild<QPushButton*>(QStringLiteral("c246"))
                               : nullptr;
            if (c.edit && !clicked && button) {
                clicked = true;
                // Queued: the edit dialog's loop must not run inside this step.
                QTimer::singleShot(0, button, &QPushButton::click);
                return;
            }
            // Closes the sheet at once when no edit is wanted, and otherwise only after the edit
            // was saved.
            if (!c.edit || edited)
                closePropertySheet();
        };
        std::vector<SeenBox> boxes;
        // Standard error is captured so the same failure can be checked there and in the box.
        testing::internal::CaptureStderr();
        const int status = runHost(properties({image}), boxes, user);
        const std::string errors = testing::internal::GetCapturedStderr();

        EXPECT_EQ(status, c.status);
        EXPECT_EQ(edited, c.edit);
        if (c.shown.empty()) {
            EXPECT_EQ(boxes.size(), 0u);
            // A request without failure writes nothing about the file to standard error.
            EXPECT_EQ(errors.find(image), std::string::npos) << errors;
            continue;
        }
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_TRUE(boxes[0].text.startsWith(QString::fromStdString(c.shown))) << boxes[0].text.toStdString();
        EXPECT_TRUE(boxes[0].text.contains(QString::fromStdString(image + ": "))) << boxes[0].text.toStdString();
        // The failure's heading and the file's line also reach standard error.
        EXPECT_NE(errors.find(c.shown), std::string::npos) << errors;
        EXPECT_NE(errors.find(image + ": "), std::string::npos) << errors;
    }
}

TEST(TheHostProgram, namesTheDisplayThatDoesNotAnswerInsteadOfAborting)
{
    ShellScene scene;
    const std::string image = scene.Copy("exif.jpg", "a.jpg");
    // A compositor's socket left behind: the name is there, nobody listens.
    const fs::path runtime = scene.root.Path() / "runtime";
    fs::create_directories(runtime);
    {
        // Binding a socket and closing it without listening leaves the socket's name in the folder
        // with nobody behind it.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        const std::string socket = (runtime / "wayland-77").string();
        ASSERT_LT(socket.size(), sizeof address.sun_path);
        // Copies the terminating NUL too, which the size check above leaves room for.
        std::memcpy(address.sun_path, socket.c_str(), socket.size() + 1);
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
    }
    // A display name with no server behind it, from the test support code.
    const std::string display = testsupport::UnansweredDisplay();
    ASSERT_FALSE(display.empty());
    struct Case {
        std::string environment; //!< for env(1)
        std::string named;       //!< in the sentence
    };
    // Every unanswered variable is named. When both fail, DISPLAY comes first and the verb turns
    // plural.
    const std::vector<Case> cases = {
        {"DISPLAY=localhost:10.0", "DISPLAY=localhost:10.0 does not answer"},
        {"DISPLAY=" + display, "DISPLAY=" + display + " does not answer"},
        {"WAYLAND_DISPLAY=wayland-77", "WAYLAND_DISPLAY=wayland-77 does not answer"},
        {"WAYLAND_DISPLAY=wayland-77 DISPLAY=" + display,
            "DISPLAY=" + display + " and WAYLAND_DISPLAY=wayland-77 do not answer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.environment);
        int status = 0;
        // XDG_RUNTIME_DIR points at the folder holding the dead socket, so a relative
        // WAYLAND_DISPLAY such as wayland-77 resolves to it.
        const std::string output
            = commandOutput("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_RUNTIME_DIR=" + quoted(runtime.string())
                                + " " + c.environment + " " + quoted(hostPath()) + " --command export-xml " + quoted(image)
                                + " 2>&1",
                            &status);
        ASSERT_TRUE(WIFEXITED(status)) << "ended by a signal: " << output;
        EXPECT_EQ(WEXITSTATUS(status), 1) << output;
        EXPECT_NE(output.find("The window needs a display, and none is available (" + c.named), std::string::npos) << output;
        // The host prints one sentence and one newline, not Qt's own diagnostics.
        EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << "one sentence: " << output;
        EXPECT_FALSE(fs::exists(image + ".xml"));
    }
}

// A display whose socket answers but which refuses this program (the
// cookie of another user after su, sudo or ssh; a screen it lacks), and a Qt
// platform named by the user that cannot start, are told of as the missing
// display is: one sentence and status 1, not Qt's abort.
TEST(TheHostProgram, saysWhyADisplayThatAnswersRefusesItInsteadOfAborting)
{
    ShellScene scene;
    const std::string image = scene.Copy("exif.jpg", "a.jpg");
    const auto original = testsupport::ReadFile(image);
    // A real X server with its own authority file, so the refusals below come from a display that
    // answers.
    const testsupport::XServer server(scene.root.Path());
    ASSERT_TRUE(server.Started()) << "Xvfb and xauth are needed";
    const std::string display = server.Display();
    const fs::path runtime = scene.root.Path() / "runtime";
    fs::create_directories(runtime);
    struct Case {
        std::string environment; //!< for env(1)
        std::string named;       //!< in the sentence
    };
    // Cases: a wrong authority file, a screen number the display lacks, a forced Qt platform
    // without its display, and a platform list whose first entry fails. Each reason is spelled out
    // with what else is missing.
    const std::vector<Case> cases = {
        {"DISPLAY=" + display + " XAUTHORITY=/nonexistent",
         "DISPLAY=" + display + " refuses the connection with XAUTHORITY=/nonexistent, and WAYLAND_DISPLAY is not set"},
        {"DISPLAY=" + display + ".5 XAUTHORITY=" + quoted(server.Authority()),
         "DISPLAY=" + display + ".5 names a screen that the display does not have, and WAYLAND_DISPLAY is not set"},
        {"QT_QPA_PLATFORM=xcb", "QT_QPA_PLATFORM=xcb, and DISPLAY is not set"},
        {"QT_QPA_PLATFORM=wayland", "QT_QPA_PLATFORM=wayland, and WAYLAND_DISPLAY is not set"},
        {"QT_QPA_PLATFORM='xcb:nograb;wayland' DISPLAY=" + display + " XAUTHORITY=/nonexistent",
         "QT_QPA_PLATFORM=xcb:nograb;wayland, DISPLAY=" + display
             + " refuses the connection with XAUTHORITY=/nonexistent, and WAYLAND_DISPLAY is not set"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.environment);
        int status = 0;
        // XAUTHORITY is removed as well, so only a case's own value can reach the host; "--" ends
        // the options before the image.
        const std::string output = commandOutput(
            "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u XAUTHORITY XDG_RUNTIME_DIR=" + quoted(runtime.string())
                + " " + c.environment + " " + quoted(hostPath()) + " --command clear-exif -- " + quoted(image) + " 2>&1",
            &status);
        ASSERT_TRUE(WIFEXITED(status)) << "ended by a signal: " << output;
        EXPECT_EQ(WEXITSTATUS(status), 1) << output;
        EXPECT_NE(output.find("The window needs a display, and none is available (" + c.named + ")."), std::string::npos)
            << output;
        EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << "one sentence: " << output;
        // The clear never ran, so the image keeps its bytes.
        EXPECT_EQ(testsupport::ReadFile(image), original);
    }
}

namespace {

//! Starts the built host with the environment less the display variables,
//! plus added; its standard error goes to errors.
pid_t startHost(const std::vector<std::string>& arguments, const std::vector<std::string>& added,
                const std::string& errors)
{
    std::vector<std::string> environment;
    // Copies this process's environment less the four variables that choose or authorize a
    // display, so only those in added can reach the host.
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        if (text.rfind("DISPLAY=", 0) != 0 && text.rfind("WAYLAND_DISPLAY=", 0) != 0
            && text.rfind("QT_QPA_PLATFORM=", 0) != 0 && text.rfind("XAUTHORITY=", 0) != 0)
            environment.push_back(text);
    }
    // Added entries come after the copied ones.
    environment.insert(environment.end(), added.begin(), added.end());
    std::vector<std::string> words = {hostPath()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    const std::vector<char*> envp = testsupport::ArgumentList(environment);
    const std::vector<char*> argv = testsupport::ArgumentList(words);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard error is opened on the errors file, created or truncated with
    // owner-only access.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t child = -1;
    // posix_spawn takes the host's path directly, with no PATH search.
    const int spawned = posix_spawn(&child, words.front().c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // -1 on a failed spawn, which the caller's ASSERT_GT catches.
    return spawned == 0 ? child : -1;
}

} // namespace

// Registered from the build tree, the extension's spreadsheet export finds
// the program's own driver (built beside the desktop program, not beside
// the host) with no driver registered with the driver manager.
TEST(TheHostProgram, runFromTheBuildExportsAWorkbookWithNoDriverRegistered)
{
    ShellScene scene;
    registerExtension();
    const std::string image = scene.Copy("exif.jpg", "a.jpg");
    // An empty ODBC configuration folder: with ODBCSYSINI and ODBCINI pointing here, no driver is
    // registered with the driver manager.
    const fs::path odbc = scene.root.Path() / "odbc";
    fs::create_directories(odbc);
    const fs::path runtime = scene.root.Path() / "runtime";
    fs::create_directories(runtime);
    // Owner-only permissions, as the XDG base directory specification requires of a runtime
    // directory.
    fs::permissions(runtime, fs::perms::owner_all);
    const testsupport::XServer server(scene.root.Path());
    ASSERT_TRUE(server.Started()) << "Xvfb and xauth are needed";
    // Connects to the same X server as the host, to close the windows the host opens there.
    testsupport::WindowCloser user(server.Display(), server.Authority());
    ASSERT_TRUE(user.Connected());
    const std::string errors = (scene.root.Path() / "errors.txt").string();

    const pid_t host = startHost({"--command", "export-excel", "--", image},
                                 {"DISPLAY=" + server.Display(), "XAUTHORITY=" + server.Authority(),
                                  "ODBCSYSINI=" + odbc.string(), "ODBCINI=" + (odbc / "odbc.ini").string(),
                                  "XDG_RUNTIME_DIR=" + runtime.string()},
                                 errors);
    ASSERT_GT(host, 0);
    // Closes windows until the host exits within the wait, returning its wait status, or -1 if it
    // did not end.
    const int status = user.CloseUntilExit(host, testsupport::EventWaitMs);

    ASSERT_NE(status, -1) << "the host did not end";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << ReadWholeFile(errors);
    EXPECT_EQ(ReadWholeFile(errors).find("The command failed"), std::string::npos) << ReadWholeFile(errors);
    // Exactly one window was closed, the completion message; a failure box would have been
    // another.
    EXPECT_EQ(user.Closed(), 1) << "the completion message";
    const std::string workbook = ReadWholeFile(image + ".xls");
    EXPECT_EQ(workbook.substr(0, 4), std::string("\xD0\xCF\x11\xE0")) << "a compound file";
}

TEST(TheHostProgram, readsTheFilesOfANautilusScriptFromItsSelection)
{
    // Nautilus runs a script through GLib's launcher, which expands the field
    // codes ("%f") in the file names it passes as arguments; the selection in
    // the environment holds every name whole.
    ASSERT_EQ(std::system("/usr/bin/python3 -c 'import gi' 2>/dev/null"), 0) << "python3-gi is missing (tools/dev.sh)";
    ShellScene scene;
    // A stand-in host that records its arguments and the selection it got.
    const std::string out = (scene.root.Path() / "received").string();
    fs::create_directories(scene.root.Path() / "bin");
    const std::string host = (scene.root.Path() / "bin/tagsmith-shell").string();
    std::ofstream(host) << "#!/bin/sh\n{ for a in \"$@\"; do printf '%s\\0' \"$a\"; done; printf '%s\\0' \"$"
                        << NautilusSelectionVariable << "\"; } > " << quoted(out + ".part") << "\nmv " << quoted(out + ".part")
                        << " " << quoted(out) << "\n";
    // The script must be executable to be started as the registered host.
    fs::permissions(host, fs::perms::owner_all);
    std::string failure;
    ASSERT_EQ(RegisterShellExtension({buildDir() + "/shellext/" + ShellLibraryName, host}, failure), S_OK) << failure;
    // A %f in the chosen name is the field code GLib's launcher would expand in arguments; the
    // selection variable must keep it whole.
    const std::string chosen = scene.Copy("exif.jpg", "photo%f.jpg");
    const std::string other = scene.Copy("exif.jpg", "photo.jpg");
    const std::string otherBytes = ReadWholeFile(other);

    // The Python snippet sets the two selection variables as Nautilus does, then starts the script
    // through Gio's AppInfo command line, which expands field codes in the names it passes.
    static const char* nautilus = R"(
import os, sys, gi
gi.require_version('Gio', '2.0')
from gi.repository import Gio, GLib
script, folder, names = sys.argv[1], sys.argv[2], sys.argv[3:]
os.chdir(folder)
paths = [os.path.join(folder, name) for name in names]
os.environ['NAUTILUS_SCRIPT_SELECTED_FILE_PATHS'] = ''.join(path + '\n' for path in paths)
os.environ['NAUTILUS_SCRIPT_SELECTED_URIS'] = ''.join(Gio.File.new_for_path(path).get_uri() + '\n' for path in paths)
command = GLib.shell_quote(script) + ''.join(' ' + GLib.shell_quote(name) for name in names)
Gio.AppInfo.create_from_commandline(command, None, Gio.AppInfoCreateFlags.NONE).launch([], None)
)";
    // The script the registration put in Nautilus's scripts folder for clearing EXIF.
    const std::string script = NautilusScriptsFolder() + "/Clear Info: EXIF";
    int status = -1;
    const std::string output = commandOutput("/usr/bin/python3 -c " + quoted(nautilus) + " " + quoted(script) + " "
                                                 + quoted(scene.Images().string()) + " 'photo%f.jpg' 2>&1",
                                             &status);
    ASSERT_EQ(status, 0) << output;
    // The script's program is started apart from it: its end is no event here.
    EXPECT_TRUE(testsupport::PollUntil([&out] { return fs::exists(out); }, 50));
    std::vector<std::string> received;
    const std::string recorded = ReadWholeFile(out);
    // Splits the record at each NUL. The last piece is the selection, the pieces before it the
    // arguments.
    for (std::size_t start = 0, end; (end = recorded.find('\0', start)) != std::string::npos; start = end + 1)
        received.push_back(recorded.substr(start, end - start));
    // Three arguments as the script passed them, plus the selection.
    ASSERT_EQ(received.size(), 4u);
    const std::string selection = received.back();
    received.pop_back();

    // The host, as the script started it, clears the file the user chose.
    std::string error;
    // The recorded arguments are parsed as the real host would parse them, and must ask for the
    // selection to be read.
    const auto arguments = ParseShellHostArguments(received, error);
    ASSERT_TRUE(arguments) << error;
    EXPECT_TRUE(arguments->nautilusSelection);
    const testsupport::ScopedEnv environment(NautilusSelectionVariable, selection);
    std::vector<SeenBox> boxes;
    EXPECT_EQ(runHost(*arguments, boxes), 0);

    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text.toStdString(), "EXIF data has been cleared successfully.");
    // The chosen file, whose name holds %f, loses its Exif data.
    EXPECT_EQ(exiv2Listing(chosen).find("Exif."), std::string::npos) << exiv2Listing(chosen);
    EXPECT_EQ(ReadWholeFile(other), otherBytes) << "the other file is never touched";
}

TEST(TheHostProgram, readsNautilusSelectionsAsLocalFilesOnly)
{
    struct Case {
        std::string uris;
        std::optional<std::vector<std::string>> files;
    };
    // Percent escapes are decoded, an empty host or localhost is accepted, and CRLF line ends are
    // tolerated. An empty list gives no files rather than an error. Other schemes, other hosts, an
    // incomplete escape and an escaped NUL are refused.
    const std::vector<Case> cases = {
        {"file:///p/photo%25f.jpg\n", std::vector<std::string> {"/p/photo%f.jpg"}},
        {"file:///p/a%20b.jpg\nfile://localhost/p/two%0Alines.jpg\n", std::vector<std::string> {"/p/a b.jpg", "/p/two\nlines.jpg"}},
        {"file:///p/caf%C3%A9.jpg\r\n", std::vector<std::string> {"/p/caf\xc3\xa9.jpg"}},
        {"", std::vector<std::string> {}},
        {"sftp://host/p/a.jpg\n", std::nullopt},
        {"file://otherhost/p/a.jpg\n", std::nullopt},
        {"file:///p/a%2.jpg\n", std::nullopt},
        {"file:///p/a%00.jpg\n", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uris);
        std::string error;
        // std::nullopt marks a refused list, which must also fill in error; a list that is
        // accepted leaves error empty.
        EXPECT_EQ(FilesFromUriList(c.uris, error), c.files);
        EXPECT_EQ(error.empty(), c.files.has_value()) << error;
    }
}

namespace {

//! A stand-in for the gio tool on PATH that answers "gio info -a
//! standard::target-uri -- LOCATIONS" for the URIs it is given as gvfs makes
//! the tool answer (a block for each, in their order), leaves any other
//! location and question to the real tool (which cannot resolve a
//! recent:/// URI without gvfs, and says so on standard error), and records
//! the arguments of each start, one line each, NUL-separated.
class GioStandIn {
public:
    GioStandIn(const ShellScene& scene, const std::vector<std::pair<std::string, std::string>>& targets)
        : bin_(scene.root.Path() / "gio-bin")
        , log_((scene.root.Path() / "gio-starts").string())
        , path_("PATH", bin_.string() + ":" + std::getenv("PATH"))
    {
        // The real gio's path, found before PATH changes, so the script can hand it every question
        // it does not answer itself.
        const std::string real = shelltest::quoted(commandOutput("command -v gio | tr -d '\\n'"));
        // The script logs each start as NUL-separated arguments ending in a newline, answers a
        // target-uri question per known URI with a block, and hands any other URI to the real tool
        // one at a time. A failure there makes the exit status 2.
        std::string script = "#!/bin/sh\n"
                             "{ for a in \"$@\"; do printf '%s\\0' \"$a\"; done; echo; } >> " + shelltest::quoted(log_) + "\n"
                             "answer() { printf 'display name: %s\\nuri: %s\\nattributes:\\n  standard::target-uri: %s\\n' "
                             "\"${2##*/}\" \"$1\" \"$2\"; }\n"
                             "[ \"$1 $2 $3\" = 'info -a standard::target-uri' ] || exec " + real + " \"$@\"\n"
                             "shift 3\n[ \"$1\" = -- ] && shift\nstatus=0\nfor uri in \"$@\"; do\n  case \"$uri\" in\n";
        // One case branch per known URI, each answering its target.
        for (const auto& [uri, target] : targets)
            script += "  " + shelltest::quoted(uri) + ") answer \"$uri\" " + shelltest::quoted(target) + " ;;\n";
        // An unknown URI goes to the real gio alone; the loop still answers the URIs after it.
        script += "  *) " + real + " info -a standard::target-uri -- \"$uri\" || status=2 ;;\n  esac\ndone\nexit $status\n";
        fs::create_directories(bin_);
        std::ofstream(bin_ / "gio") << script;
        fs::permissions(bin_ / "gio", fs::perms::owner_all);
    }

    //! The arguments of each start, in order.
    std::vector<std::vector<std::string>> Starts() const
    {
        std::vector<std::vector<std::string>> starts;
        // No log file means no start so far.
        const std::string log = fs::exists(log_) ? ReadWholeFile(log_) : std::string();
        // Each newline ends one start, and within it each NUL ends one argument.
        for (std::size_t start = 0, end; (end = log.find('\n', start)) != std::string::npos; start = end + 1) {
            std::vector<std::string> arguments;
            const std::string line = log.substr(start, end - start);
            for (std::size_t at = 0, nul; (nul = line.find('\0', at)) != std::string::npos; at = nul + 1)
                arguments.push_back(line.substr(at, nul - at));
            starts.push_back(std::move(arguments));
        }
        return starts;
    }

    // Removes the log, so the next Starts sees only later starts.
    void ForgetStarts() const { fs::remove(log_); }

    //! The arguments of a start that asks for the targets of uris.
    static std::vector<std::string> Question(const std::vector<std::string>& uris)
    {
        // The arguments the host is expected to pass when asking gio about uris, in order.
        std::vector<std::string> arguments {"info", "-a", "standard::target-uri", "--"};
        arguments.insert(arguments.end(), uris.begin(), uris.end());
        return arguments;
    }

private:
    fs::path bin_;
    std::string log_;
    testsupport::ScopedEnv path_;
};

std::string fileUri(const std::string& path)
{
    // A fully encoded file URI for a local path, as GIO would write it for the target.
    return QUrl::fromLocalFile(QString::fromStdString(path)).toString(QUrl::FullyEncoded).toStdString();
}

} // namespace

TEST(TheHostProgram, actsOnTheFilesRecentOrStarredItemsOfNautilusStandForAskingGioOnce)
{
    // Nautilus's Recent, Starred and Search views hand a script URIs of
    // their own, which GIO resolves (with its gvfs backends) to the files'
    // URIs. This machine's GIO has no gvfs daemon: a stand-in answers for it.
    ASSERT_TRUE(toolPresent("gio"));
    ShellScene scene;
    registerExtension();
    // The names hold quotes, shell metacharacters, a percent escape, multi-byte UTF-8 and glob
    // characters, so any quoting or decoding slip on the way shows up as a wrong file.
    const std::vector<std::string> names = {"photo one.jpg", "it's \"q\" ;$x\\y%41.jpg", "caf\xc3\xa9 \xc3\xbc \xe6\x97\xa5\xe6\x9c\xac.jpg",
                                            "plain.jpg", "[a]*?.jpg"};
    std::vector<std::string> photos;
    std::vector<std::pair<std::string, std::string>> targets;
    for (std::size_t i = 0; i < names.size(); ++i) {
        photos.push_back(scene.Copy("exif.jpg", names[i]));
        targets.emplace_back("recent:///" + std::to_string(40 + i) + "f8c2", fileUri(photos.back()));
    }
    // One recent item whose target is not a local file.
    targets.emplace_back("recent:///9d1e07", "sftp://camera/p/a.jpg");
    const std::string other = scene.Copy("exif.jpg", "other.jpg");
    const std::string otherBytes = ReadWholeFile(other);
    const GioStandIn gio(scene, targets);

    struct Case {
        const char* name;
        std::vector<std::string> selection; //!< the items, in order
        std::string message;
        std::vector<std::string> asked; //!< the items gio is asked about, in one start
    };
    // The refusal names the item as the file manager passed it.
    const std::string refused = "The file manager passed an item that is not a local file: ";
    // The refusal cases hold an item whose target is not local or an item gio cannot resolve. The
    // last case mixes recent items with one plain file URI.
    const std::vector<Case> cases = {
        {"an item of another view's among them", {targets[4].first, targets[5].first, targets[0].first},
         refused + targets[5].first, {targets[4].first, targets[5].first, targets[0].first}},
        {"an item GIO cannot read among them", {targets[0].first, "recent:///77aa01", targets[1].first},
         refused + "recent:///77aa01", {targets[0].first, "recent:///77aa01", targets[1].first}},
        {"an item GIO cannot read alone", {"recent:///77aa01"}, refused + "recent:///77aa01", {"recent:///77aa01"}},
        {"every item a local file's", {targets[0].first, targets[1].first, fileUri(photos[3]), targets[2].first, targets[4].first},
         "EXIF data has been cleared successfully.", {targets[0].first, targets[1].first, targets[2].first, targets[4].first}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gio.ForgetStarts();
        std::string selection;
        for (const std::string& item : c.selection)
            selection += item + "\n";
        const testsupport::ScopedEnv environment(NautilusSelectionVariable, selection);
        // The paths variable is emptied, so only the URI selection supplies the files.
        const testsupport::ScopedEnv paths("NAUTILUS_SCRIPT_SELECTED_FILE_PATHS", "");
        // No files in the arguments: the command takes its files from the selection alone.
        CShellHostArguments arguments = command(ShellMenuCommand::ClearExif, {});
        arguments.nautilusSelection = true;
        std::vector<SeenBox> boxes;
        const int status = runHost(arguments, boxes);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text.toStdString(), c.message);
        EXPECT_EQ(status, c.message.starts_with("EXIF") ? 0 : 1);
        // gio is started exactly once per run and asked only about the non-file items, in their
        // order; the plain file URI in the last case is not asked about.
        EXPECT_EQ(gio.Starts(), std::vector<std::vector<std::string>> {GioStandIn::Question(c.asked)});
        if (c.message.starts_with("EXIF"))
            continue;
        // A refused selection clears no photo, not even those whose items resolved.
        for (const std::string& photo : photos)
            EXPECT_NE(exiv2Listing(photo).find("Exif."), std::string::npos) << photo << ": a refused selection touches nothing";
    }
    // After the last case, which names all five photos, every one is cleared.
    for (const std::string& photo : photos)
        EXPECT_EQ(exiv2Listing(photo).find("Exif."), std::string::npos) << photo;
    EXPECT_EQ(ReadWholeFile(other), otherBytes) << "the other file is never touched";
}

TEST(TheHostProgram, resolvesEachItemAfterOnesGioCannotRead)
{
    ASSERT_TRUE(toolPresent("gio"));
    ShellScene scene;
    // The stand-in names each block by the target's last part, which holds
    // a line feed for recent:///4 (a display name GIO writes as it is).
    const std::vector<std::pair<std::string, std::string>> targets = {
        {"recent:///1", "file:///p/a%20b.jpg"}, {"recent:///2", "file:///p/caf%C3%A9.jpg"}, {"starred:///3", "sftp://h/c.jpg"},
        {"recent:///4", "file:///p/a\nuri: b.jpg"}};
    const GioStandIn gio(scene, targets);
    // Unknown items fail at the real gio, one item repeats, and items come from three views, so
    // the order of the answers must follow the order of the questions.
    const std::vector<std::string> uris = {"recent:///unknown", "recent:///1", "recent:///gone", "recent:///gone",
                                           "starred:///3", "recent:///2", "search:///x"};

    // An unresolved item gives an empty string in its place, and a non-local target is returned as
    // it is, left for the caller to refuse.
    EXPECT_EQ(GioTargetUris(uris),
              (std::vector<std::string> {"", "file:///p/a%20b.jpg", "", "", "sftp://h/c.jpg", "file:///p/caf%C3%A9.jpg", ""}));
    EXPECT_EQ(gio.Starts(), std::vector<std::vector<std::string>> {GioStandIn::Question(uris)});

    // An answer with a block too many for the locations is not guessed at:
    // each location is asked alone.
    gio.ForgetStarts();
    // Item 4's target has a line feed in its last part, so its answer holds one block more than
    // there are locations.
    const std::vector<std::string> broken = {"recent:///1", "recent:///4", "recent:///2"};
    EXPECT_EQ(GioTargetUris(broken), (std::vector<std::string> {"file:///p/a%20b.jpg", "", "file:///p/caf%C3%A9.jpg"}));
    // After the joint question, each location is asked alone. Item 4 then gives an empty string,
    // while the others resolve.
    EXPECT_EQ(gio.Starts(), (std::vector<std::vector<std::string>> {GioStandIn::Question(broken), GioStandIn::Question({broken[0]}),
                                                                     GioStandIn::Question({broken[1]}), GioStandIn::Question({broken[2]})}));
}

TEST(TheHostProgram, titlesThePropertiesWindowWithTheFileItShowsAfterAnEdit)
{
    ShellScene scene;
    registerExtension();
    const std::string first = scene.Copy("exif.jpg", "first.jpg");
    const std::string last = scene.Copy("exif.jpg", "last.jpg");
    bool clicked = false;
    bool edited = false;
    QString titleBefore;
    QString titleAfter;
    // The user's step: clicks Edit once and records the title, edits through the dialog once it
    // appears, then records the title again and closes the sheet.
    const IdleStep user = [&] {
        QWidget* modal = QApplication::activeModalWidget();
        auto* dialog = qobject_cast<QDialog*>(modal);
        if (dialog && dialog->inherits("ZAVEzi::CEditMetadataPropertyDlg")) {
            edited = EditTheArtistField(*dialog);
            dialog->accept();
            return;
        }
        auto* button = modal ? modal->findChild<QPushButton*>(QStringLiteral("c246")) : nullptr;
        // The click is queued, so the edit dialog's loop does not run inside this step.
        if (!clicked && button) {
            clicked = true;
            titleBefore = modal->windowTitle();
            QTimer::singleShot(0, button, &QPushButton::click);
            return;
        }
        // The title is read only after the edit was saved and while the sheet is still open.
        if (edited && modal) {
            titleAfter = modal->windowTitle();
            closePropertySheet();
        }
    };
    std::vector<SeenBox> boxes;

    EXPECT_EQ(runHost(properties({first, last}), boxes, user), 0);

    // The title names the first file shown, then ", ..." for the others.
    EXPECT_EQ(titleBefore.toStdString(), "first.jpg, ... Properties");
    EXPECT_EQ(titleAfter.toStdString(), "last.jpg, ... Properties") << "the page shows the last file written";
}
