#include "platform/display/imidisplay.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QLibraryInfo>
#include <QPluginLoader>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <xcb/xcb.h>

namespace ZAVEzi {

namespace {

//! How long a display may take to accept the connection (and an X server
//! to take the client).
constexpr int connectTimeoutMs = 5000;

std::string variable(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

//! Waits at most connectTimeoutMs for fd to be ready for events; false on
//! a timeout.
bool waitFor(int fd, short events)
{
    pollfd wait {fd, events, 0};
    int ready;
    while ((ready = ::poll(&wait, 1, connectTimeoutMs)) < 0 && errno == EINTR) {
    }
    return ready == 1;
}

//! Connects fd to address, waiting at most connectTimeoutMs.
bool connectWithin(int fd, const sockaddr* address, socklen_t size)
{
    const int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    if (::connect(fd, address, size) == 0)
        return true;
    if (errno != EINPROGRESS)
        return false;
    int error = 0;
    socklen_t length = sizeof error;
    return waitFor(fd, POLLOUT) && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
}

//! A local socket at path (abstract: a name without a file) accepts a connection.
bool localSocketAnswers(const std::string& path, bool abstract)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const std::size_t offset = abstract ? 1 : 0;
    if (path.empty() || path.size() + offset >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path + offset, path.data(), path.size());
    const socklen_t size = socklen_t(offsetof(sockaddr_un, sun_path) + offset + path.size() + (abstract ? 0 : 1));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool answered = connectWithin(fd, reinterpret_cast<const sockaddr*>(&address), size);
    ::close(fd);
    return answered;
}

bool tcpAnswers(const std::string& host, int port)
{
    addrinfo hints {};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0)
        return false;
    bool answered = false;
    for (const addrinfo* at = found; at && !answered; at = at->ai_next) {
        const int fd = ::socket(at->ai_family, at->ai_socktype | SOCK_CLOEXEC, at->ai_protocol);
        if (fd < 0)
            continue;
        answered = connectWithin(fd, at->ai_addr, at->ai_addrlen);
        ::close(fd);
    }
    ::freeaddrinfo(found);
    return answered;
}

//! An X server's socket answers at display ("[host]:number[.screen]", or a
//! socket path).
bool xSocketAnswers(const std::string& display)
{
    if (display.front() == '/')
        return localSocketAnswers(display.substr(0, display.rfind(':')), false)
               || localSocketAnswers(display, false);
    const std::size_t colon = display.rfind(':');
    if (colon == std::string::npos)
        return false;
    std::string host = display.substr(0, colon);
    if (const std::size_t slash = host.find('/'); slash != std::string::npos)
        host = host.substr(slash + 1); // "tcp/host" or "unix/host"
    const std::string number = display.substr(colon + 1, display.find('.', colon) - colon - 1);
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos || number.size() > 5)
        return false;
    if (host.empty() || host == "unix" || display.starts_with("unix/")) {
        const std::string socket = "/tmp/.X11-unix/X" + number;
        return localSocketAnswers(socket, true) || localSocketAnswers(socket, false);
    }
    return tcpAnswers(host, 6000 + std::stoi(number));
}

//! What an X client learns of display.
enum class XAnswer { Taken, Silent, Refused, NoScreen, NotAName };

//! Connects to display as Qt's X platform does (the library reads the
//! authorisation named by XAUTHORITY, and the screen the name asks for must
//! be one of the server's). In a child process: the library writes the
//! server's refusal on standard error, and a server that never answers is
//! left after connectTimeoutMs.
XAnswer askXServer(const std::string& display)
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return XAnswer::Silent;
    const pid_t child = ::fork();
    if (child == 0) {
        if (const int null = ::open("/dev/null", O_WRONLY); null >= 0)
            ::dup2(null, STDERR_FILENO);
        int screen = 0;
        xcb_connection_t* connection = xcb_connect(display.c_str(), &screen);
        XAnswer answer = XAnswer::Refused;
        switch (xcb_connection_has_error(connection)) {
        case 0:
            answer = screen >= 0 && screen < xcb_setup_roots_length(xcb_get_setup(connection)) ? XAnswer::Taken
                                                                                               : XAnswer::NoScreen;
            break;
        case XCB_CONN_CLOSED_INVALID_SCREEN:
            answer = XAnswer::NoScreen;
            break;
        case XCB_CONN_CLOSED_PARSE_ERR:
            answer = XAnswer::NotAName;
            break;
        default:
            break;
        }
        const char byte = char(answer);
        (void)!::write(ends[1], &byte, 1);
        ::_exit(0);
    }
    ::close(ends[1]);
    XAnswer answer = XAnswer::Silent;
    char byte = 0;
    if (child > 0 && waitFor(ends[0], POLLIN) && ::read(ends[0], &byte, 1) == 1)
        answer = XAnswer(byte);
    ::close(ends[0]);
    if (child > 0) {
        if (answer == XAnswer::Silent)
            ::kill(child, SIGKILL);
        while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    return answer;
}

//! Empty when the X display of DISPLAY takes this program as a client;
//! else the clause that says why not.
std::string xDisplayProblem()
{
    const std::string display = variable("DISPLAY");
    if (display.empty())
        return "DISPLAY is not set";
    const std::string named = "DISPLAY=" + display;
    switch (askXServer(display)) {
    case XAnswer::Taken:
        return {};
    case XAnswer::NoScreen:
        return named + " names a screen that the display does not have";
    case XAnswer::NotAName:
        return named + " is not a display name";
    case XAnswer::Refused:
        if (xSocketAnswers(display)) {
            const std::string authority = variable("XAUTHORITY");
            return named + " refuses the connection with "
                   + (authority.empty() ? std::string("XAUTHORITY not set") : "XAUTHORITY=" + authority);
        }
        break;
    case XAnswer::Silent:
        break;
    }
    return named + " does not answer";
}

//! Empty when the Wayland compositor that a client would reach accepts a
//! connection; else the clause that says why not. Without WAYLAND_DISPLAY a
//! client tries "wayland-0" (only asked for when Qt's platform is named).
std::string compositorProblem()
{
    if (!variable("WAYLAND_SOCKET").empty())
        return {}; // a connection handed down by the compositor that started us
    const std::string name = variable("WAYLAND_DISPLAY");
    const std::string named = name.empty() ? "WAYLAND_DISPLAY is not set" : "WAYLAND_DISPLAY=" + name;
    if (!name.empty() && name.front() == '/')
        return localSocketAnswers(name, false) ? std::string() : named + " does not answer";
    const std::string runtime = variable("XDG_RUNTIME_DIR");
    if (runtime.empty())
        return name.empty() ? named : named + " does not answer with XDG_RUNTIME_DIR not set";
    if (localSocketAnswers(runtime + "/" + (name.empty() ? "wayland-0" : name), false))
        return {};
    return name.empty() ? named : named + " does not answer";
}

std::string lowered(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return text;
}

//! Qt holds a platform plugin that answers to name, in the folders its
//! application object will look in.
bool platformInstalled(const std::string& name)
{
    QStringList folders;
    if (const QString direct = qEnvironmentVariable("QT_QPA_PLATFORM_PLUGIN_PATH"); !direct.isEmpty())
        folders << direct << direct + QStringLiteral("/platforms");
    for (const QString& path : qEnvironmentVariable("QT_PLUGIN_PATH").split(QDir::listSeparator(), Qt::SkipEmptyParts))
        folders << path + QStringLiteral("/platforms");
    folders << QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms");
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error)
        folders << QString::fromStdString((program.parent_path() / "platforms").string());
    const QString key = QString::fromStdString(name);
    for (const QString& folder : folders) {
        for (const QFileInfo& file : QDir(folder).entryInfoList({QStringLiteral("*.so")}, QDir::Files)) {
            const QJsonObject data = QPluginLoader(file.absoluteFilePath()).metaData();
            if (!data.value(QStringLiteral("IID")).toString().contains(QStringLiteral("QPlatformIntegrationFactory")))
                continue;
            for (const QJsonValue& entry : data.value(QStringLiteral("MetaData")).toObject().value(QStringLiteral("Keys")).toArray())
                if (entry.toString().compare(key, Qt::CaseInsensitive) == 0)
                    return true;
        }
    }
    return false;
}

//! Empty when the platform name (lower case) can start; else why not.
std::string platformProblem(const std::string& name)
{
    const bool x = name == "xcb";
    const bool wayland = name.starts_with("wayland");
    std::string problem = x ? xDisplayProblem() : wayland ? compositorProblem() : std::string();
    if (!problem.empty() || platformInstalled(name))
        return problem;
    if (wayland) {
        const std::string display = variable("WAYLAND_DISPLAY");
        return (display.empty() ? "the compositor" : "WAYLAND_DISPLAY=" + display)
               + " answers, but Qt's Wayland support is not installed";
    }
    return "Qt's platform " + name + " is not installed";
}

//! "a", "a, and b", "a, b, and c".
std::string listed(const std::vector<std::string>& clauses)
{
    std::string text;
    for (std::size_t i = 0; i < clauses.size(); ++i) {
        if (i > 0)
            text += i + 1 == clauses.size() ? ", and " : ", ";
        text += clauses[i];
    }
    return text;
}

std::string noDisplay(const std::vector<std::string>& clauses)
{
    return "The window needs a display, and none is available (" + listed(clauses) + ").";
}

//! The platforms QT_QPA_PLATFORM names, tried in order as Qt does: the first
//! that can start is Qt's.
CImiDisplayChoice choosePlatformNamed(const std::string& names)
{
    std::vector<std::string> clauses {"QT_QPA_PLATFORM=" + names};
    std::size_t start = 0;
    while (start <= names.size()) {
        const std::size_t end = std::min(names.find(';', start), names.size());
        const std::string entry = names.substr(start, end - start);
        start = end + 1;
        if (entry.empty())
            continue;
        const std::string problem = platformProblem(lowered(entry.substr(0, entry.find(':'))));
        if (problem.empty())
            return {};
        if (std::find(clauses.begin(), clauses.end(), problem) == clauses.end())
            clauses.push_back(problem);
    }
    if (clauses.size() == 1)
        clauses.front() += " names no platform";
    return {noDisplay(clauses), {}};
}

} // namespace

CImiDisplayChoice ChooseDisplay()
{
    if (const std::string named = variable("QT_QPA_PLATFORM"); !named.empty())
        return choosePlatformNamed(named);
    const std::string x = variable("DISPLAY");
    const std::string wayland = variable("WAYLAND_DISPLAY");
    if (x.empty() && wayland.empty())
        return {NoDisplayMessage, {}};
    const std::string xProblem = xDisplayProblem();
    std::string waylandProblem = wayland.empty() ? "WAYLAND_DISPLAY is not set" : compositorProblem();
    if (!x.empty() && xProblem.empty())
        return {{}, !wayland.empty() && !waylandProblem.empty() ? "xcb" : ""};
    if (!wayland.empty() && waylandProblem.empty()) {
        waylandProblem = platformProblem("wayland");
        if (waylandProblem.empty())
            return {{}, "wayland"};
    }
    const std::string silent = " does not answer";
    if (xProblem == "DISPLAY=" + x + silent && waylandProblem == "WAYLAND_DISPLAY=" + wayland + silent)
        return {noDisplay({"DISPLAY=" + x + " and WAYLAND_DISPLAY=" + wayland + " do not answer"}), {}};
    // The variable that is set comes first.
    if (x.empty())
        return {noDisplay({waylandProblem, xProblem}), {}};
    return {noDisplay({xProblem, waylandProblem}), {}};
}

CImiPlatformRequest::CImiPlatformRequest(const CImiDisplayChoice& choice)
{
    if (choice.platform.empty())
        return;
    set_ = ::setenv("QT_QPA_PLATFORM", choice.platform.c_str(), 1) == 0;
}

void CImiPlatformRequest::End()
{
    if (set_)
        ::unsetenv("QT_QPA_PLATFORM");
    set_ = false;
}

} // namespace ZAVEzi
