#pragma once

// An X server of the test's own: Xvfb on a display number that no other
// server uses, started with an authorisation file, so that it takes only the
// clients that show that file's cookie (as a display does after su, sudo or
// ssh, where the user's cookie is not the one it expects).

#include "support/argumentlist.h"
#include "support/eventwait.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

//! True when no X server holds display number: neither its lock file nor
//! its socket is there.
inline bool DisplayIsFree(int number)
{
    const std::string text = std::to_string(number);
    std::error_code error;
    return !std::filesystem::exists("/tmp/.X" + text + "-lock", error)
        && !std::filesystem::exists("/tmp/.X11-unix/X" + text, error);
}

//! ":number" of a display no server answers on (a developer's own Xvfb may
//! hold any given one); empty when none from first on is free.
inline std::string UnansweredDisplay(int first = 77)
{
    for (int number = first; number < first + 300; ++number)
        if (DisplayIsFree(number))
            return ":" + std::to_string(number);
    return {};
}

class XServer {
public:
    //! Starts the server; its authorisation file is folder/"xauthority".
    explicit XServer(const std::filesystem::path& folder)
        : authority_((folder / "xauthority").string())
    {
        for (int number = 90; number < 400 && pid_ < 0; ++number) {
            if (!DisplayIsFree(number))
                continue;
            const std::string display = ":" + std::to_string(number);
            if (writeCookie(display))
                start(display);
        }
    }
    ~XServer()
    {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGTERM);
        while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    bool Started() const { return pid_ > 0; }
    //! ":number".
    const std::string& Display() const { return display_; }
    //! The file that holds the cookie the server expects.
    const std::string& Authority() const { return authority_; }

private:
    bool writeCookie(const std::string& display)
    {
        std::random_device random;
        std::string cookie;
        for (int i = 0; i < 32; ++i)
            cookie += "0123456789abcdef"[random() % 16];
        std::filesystem::remove(authority_);
        const std::string command = "xauth -q -f '" + authority_ + "' add '" + display + "' . " + cookie + " 2>/dev/null";
        return std::system(command.c_str()) == 0;
    }

    //! Starts Xvfb at display and waits until it takes clients (it writes its
    //! number on the pipe then), or until it has ended.
    void start(const std::string& display)
    {
        int ready[2];
        if (::pipe(ready) != 0)
            return;
        ::fcntl(ready[0], F_SETFD, FD_CLOEXEC);
        const std::string readyFd = std::to_string(ready[1]);
        // -noreset: a server resets when its last client leaves, and a client
        // that connects during the reset is refused; the tests start clients
        // side by side.
        std::vector<std::string> words = { "Xvfb", display, "-auth", authority_, "-displayfd", readyFd,
            "-nolisten", "tcp", "-noreset", "-screen", "0", "800x600x24" };
        const std::vector<char*> argv = ArgumentList(words);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        pid_t child = -1;
        const int spawned = posix_spawnp(&child, "Xvfb", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(ready[1]);
        std::string said;
        if (spawned == 0) {
            pollfd wait { ready[0], POLLIN, 0 };
            char byte = 0;
            while (said.find('\n') == std::string::npos && ::poll(&wait, 1, EventWaitMs) == 1 && ::read(ready[0], &byte, 1) == 1)
                said += byte;
        }
        ::close(ready[0]);
        if (spawned == 0 && said == display.substr(1) + "\n") {
            pid_ = child;
            display_ = display;
            return;
        }
        if (spawned == 0) {
            ::kill(child, SIGTERM);
            while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
    }

    std::string authority_;
    std::string display_;
    pid_t pid_ = -1;
};

} // namespace testsupport
