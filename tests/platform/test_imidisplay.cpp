// The display check before a program's windows: it connects as the platform
// that Qt will use does, and tells which variable led nowhere.

#include "platform/display/imidisplay.h"

#include "support/scopedenv.h"
#include "support/tempfolder.h"
#include "support/xserver.h"

#include <QLibraryInfo>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <optional>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace ZAVEzi;
using testsupport::ScopedEnv;

namespace {

//! The variables the check reads, each set or unset for one case.
struct Environment {
    // A variable mapped to nullopt and a variable left out of the map are both unset for the case.
    std::map<std::string, std::optional<std::string>> values;
};

// Sets or unsets each variable that ChooseDisplay reads, then calls it. The ScopedEnv objects
// restore the variables when scoped is destroyed on return, which happens after the result has
// been built.
CImiDisplayChoice chooseWith(const Environment& environment)
{
    std::vector<std::unique_ptr<ScopedEnv>> scoped;
    // Every name in this list is forced, including those a case leaves out, so variables from the
    // tester's own session (a desktop's DISPLAY, HOME or plugin paths) cannot reach the check.
    for (const char* name : { "DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "QT_QPA_PLATFORM", "XAUTHORITY",
             "XDG_RUNTIME_DIR", "QT_QPA_PLATFORM_PLUGIN_PATH", "QT_PLUGIN_PATH", "HOME" }) {
        const auto value = environment.values.find(name);
        scoped.push_back(std::make_unique<ScopedEnv>(
            name, value == environment.values.end() ? std::nullopt : value->second));
    }
    return ChooseDisplay();
}

// Wraps the clauses in the complete message that the check puts in problem.
std::string sentence(const std::string& clauses)
{
    return "The window needs a display, and none is available (" + clauses + ").";
}

//! A compositor's socket that takes connections (nobody answers them).
class ListeningSocket {
public:
    // Binds a Unix stream socket at path and listens with a backlog of 4. Connections queue
    // without ever being accepted, which is enough for a client's connect to succeed.
    explicit ListeningSocket(const std::string& path)
    {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        // The copy includes the terminating NUL, so sun_path is a complete C string.
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        // listening_ is true only if both bind and listen succeed; the test asserts on it before
        // relying on the socket.
        listening_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(fd_, 4) == 0;
    }
    ~ListeningSocket() { ::close(fd_); }
    bool Listening() const { return listening_; }

private:
    int fd_ = -1;
    bool listening_ = false;
};

// Looks for Qt's Wayland platform plugin in Qt's own plugins folder; the expected outcome of a
// Wayland case depends on whether it is there.
bool qtWaylandInstalled()
{
    const std::filesystem::path platforms = QLibraryInfo::path(QLibraryInfo::PluginsPath).toStdString() + "/platforms";
    return std::filesystem::exists(platforms / "libqwayland-generic.so");
}

} // namespace

TEST(TheDisplayCheck, takesAnXDisplayOnlyWithItsCookieAndAScreenItHas)
{
    testsupport::TempFolder folder;
    const testsupport::XServer server(folder.Path());
    ASSERT_TRUE(server.Started()) << "Xvfb and xauth are needed";
    const std::string display = server.Display();
    // HOME points at the temporary folder, so with XAUTHORITY unset the check cannot find the
    // tester's own cookies.
    const std::string home = folder.Path().string();
    struct Case {
        Environment environment;
        std::string problem; //!< empty: taken
    };
    // The display and its screen .0 are accepted. A wrong cookie path, an unset cookie, screen .5
    // (which the server lacks) and a malformed name are refused. Each refusal also says
    // WAYLAND_DISPLAY is unset, because that is the only other route.
    const std::vector<Case> cases = {
        { { { { "DISPLAY", display }, { "XAUTHORITY", server.Authority() } } }, "" },
        { { { { "DISPLAY", display + ".0" }, { "XAUTHORITY", server.Authority() } } }, "" },
        // The cookie of another user (su, sudo, ssh) or none at all.
        { { { { "DISPLAY", display }, { "XAUTHORITY", "/nonexistent" } } },
            sentence("DISPLAY=" + display + " refuses the connection with XAUTHORITY=/nonexistent, and WAYLAND_DISPLAY "
                     "is not set") },
        { { { { "DISPLAY", display }, { "HOME", home } } },
            sentence("DISPLAY=" + display + " refuses the connection with XAUTHORITY not set, and WAYLAND_DISPLAY "
                     "is not set") },
        { { { { "DISPLAY", display + ".5" }, { "XAUTHORITY", server.Authority() } } },
            sentence("DISPLAY=" + display + ".5 names a screen that the display does not have, and WAYLAND_DISPLAY "
                     "is not set") },
        { { { { "DISPLAY", "no display" } } },
            sentence("DISPLAY=no display is not a display name, and WAYLAND_DISPLAY is not set") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.environment.values.at("DISPLAY").value_or(""));
        const CImiDisplayChoice choice = chooseWith(c.environment);
        EXPECT_EQ(choice.problem, c.problem);
        // With only DISPLAY set, platform stays empty whether X is taken or refused.
        EXPECT_EQ(choice.platform, "");
    }
}

TEST(TheDisplayCheck, triesThePlatformsQtIsToldToUseInTheirOrder)
{
    testsupport::TempFolder folder;
    const testsupport::XServer server(folder.Path());
    ASSERT_TRUE(server.Started()) << "Xvfb and xauth are needed";
    const std::string display = server.Display();
    // XDG_RUNTIME_DIR points at a folder holding no compositor socket.
    const std::string runtime = folder.Path().string();
    struct Case {
        std::string platform;
        std::optional<std::string> display;
        std::optional<std::string> authority;
        std::string problem; //!< empty: taken
    };
    // QT_QPA_PLATFORM is a ';'-separated list. Names are matched case-insensitively ("XCB"), and
    // options after ':' are not part of the name. offscreen and minimal need no display. A refusal
    // names the variable and then each listed platform's failure in the list's order. An unknown
    // name is reported as not installed, and ";" names no platform at all.
    const std::vector<Case> cases = {
        { "xcb", display, server.Authority(), "" },
        { "XCB:nograb", display, server.Authority(), "" },
        { "wayland;xcb", display, server.Authority(), "" },
        { "offscreen", std::nullopt, std::nullopt, "" },
        { "minimal:enable_fonts", std::nullopt, std::nullopt, "" },
        { "xcb", std::nullopt, std::nullopt, sentence("QT_QPA_PLATFORM=xcb, and DISPLAY is not set") },
        { "xcb", display, "/nonexistent",
            sentence("QT_QPA_PLATFORM=xcb, and DISPLAY=" + display + " refuses the connection with XAUTHORITY=/nonexistent") },
        { "xcb", display + ".5", server.Authority(),
            sentence("QT_QPA_PLATFORM=xcb, and DISPLAY=" + display + ".5 names a screen that the display does not have") },
        { "wayland", std::nullopt, std::nullopt, sentence("QT_QPA_PLATFORM=wayland, and WAYLAND_DISPLAY is not set") },
        { "wayland;xcb", std::nullopt, std::nullopt,
            sentence("QT_QPA_PLATFORM=wayland;xcb, WAYLAND_DISPLAY is not set, and DISPLAY is not set") },
        { "nosuch", std::nullopt, std::nullopt, sentence("QT_QPA_PLATFORM=nosuch, and Qt's platform nosuch is not installed") },
        { ";", std::nullopt, std::nullopt, sentence("QT_QPA_PLATFORM=; names no platform") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.platform + " " + c.display.value_or("-"));
        const CImiDisplayChoice choice = chooseWith({ { { "QT_QPA_PLATFORM", c.platform }, { "DISPLAY", c.display },
            { "XAUTHORITY", c.authority }, { "XDG_RUNTIME_DIR", runtime } } });
        EXPECT_EQ(choice.problem, c.problem);
        // Whenever QT_QPA_PLATFORM is set, platform stays empty.
        EXPECT_EQ(choice.platform, "") << "Qt reads the variable itself";
    }
}

TEST(TheDisplayCheck, asksForTheOnePlatformThatAnswersAndForQtsWaylandSupport)
{
    testsupport::TempFolder folder;
    const testsupport::XServer server(folder.Path());
    ASSERT_TRUE(server.Started()) << "Xvfb and xauth are needed";
    const std::string runtime = folder.Path().string();
    // A listening socket named wayland-5 in the runtime folder acts as a compositor that accepts
    // connections.
    const ListeningSocket compositor(runtime + "/wayland-5");
    ASSERT_TRUE(compositor.Listening());

    // X answers, the compositor named is gone: X, asked for by name.
    CImiDisplayChoice choice = chooseWith({ { { "DISPLAY", server.Display() }, { "XAUTHORITY", server.Authority() },
        { "WAYLAND_DISPLAY", "wayland-9" }, { "XDG_RUNTIME_DIR", runtime } } });
    // No socket exists for wayland-9, so only X answers, and X is named as xcb because
    // WAYLAND_DISPLAY is set but leads nowhere.
    EXPECT_EQ(choice.problem, "");
    EXPECT_EQ(choice.platform, "xcb");

    // The compositor answers, X refuses the program.
    choice = chooseWith({ { { "DISPLAY", server.Display() }, { "XAUTHORITY", "/nonexistent" },
        { "WAYLAND_DISPLAY", "wayland-5" }, { "XDG_RUNTIME_DIR", runtime } } });
    // With X refusing the cookie and the compositor answering, the result depends on the plugin:
    // wayland is chosen if the plugin is installed; otherwise the problem states both causes.
    if (qtWaylandInstalled()) {
        EXPECT_EQ(choice.problem, "");
        EXPECT_EQ(choice.platform, "wayland");
    } else {
        EXPECT_EQ(choice.problem,
            sentence("DISPLAY=" + server.Display()
                + " refuses the connection with XAUTHORITY=/nonexistent, and WAYLAND_DISPLAY=wayland-5 answers, but "
                  "Qt's Wayland support is not installed"));
    }
}
