#include "platform/display/imidisplay.h"

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace ZAVEzi {

namespace {

//! How long a remote X server may take to accept the connection.
constexpr int connectTimeoutMs = 5000;

std::string variable(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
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
    pollfd wait {fd, POLLOUT, 0};
    int ready;
    while ((ready = ::poll(&wait, 1, connectTimeoutMs)) < 0 && errno == EINTR) {
    }
    int error = 0;
    socklen_t length = sizeof error;
    return ready == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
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

//! An X server answers at display ("[host]:number[.screen]", or a socket path).
bool xServerAnswers(const std::string& display)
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

//! A Wayland compositor answers at name (a path, or a name in XDG_RUNTIME_DIR).
bool compositorAnswers(const std::string& name)
{
    if (name.front() == '/')
        return localSocketAnswers(name, false);
    const std::string runtime = variable("XDG_RUNTIME_DIR");
    return !runtime.empty() && localSocketAnswers(runtime + "/" + name, false);
}

} // namespace

CImiDisplayChoice ChooseDisplay()
{
    if (!variable("QT_QPA_PLATFORM").empty())
        return {};
    const std::string x = variable("DISPLAY");
    const std::string wayland = variable("WAYLAND_DISPLAY");
    if (x.empty() && wayland.empty())
        return {NoDisplayMessage, {}};
    const bool xAnswers = !x.empty() && xServerAnswers(x);
    const bool waylandAnswers = !wayland.empty() && compositorAnswers(wayland);
    if (xAnswers)
        return {{}, !wayland.empty() && !waylandAnswers ? "xcb" : ""};
    if (waylandAnswers)
        return {{}, "wayland"};
    std::string tried;
    if (!x.empty() && !wayland.empty())
        tried = "DISPLAY=" + x + " and WAYLAND_DISPLAY=" + wayland + " do not answer";
    else if (!x.empty())
        tried = "DISPLAY=" + x + " does not answer, and WAYLAND_DISPLAY is not set";
    else
        tried = "WAYLAND_DISPLAY=" + wayland + " does not answer, and DISPLAY is not set";
    return {"The window needs a display, and none is available (" + tried + ").", {}};
}

} // namespace ZAVEzi
