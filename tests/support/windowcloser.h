/*
 * Acts as a user who closes every window a program maps on an X display. The constructor connects
 * with the given authorisation file and subscribes to the root window's substructure events.
 * CloseUntilExit then waits on the X socket and the process together, answering each MapNotify
 * with a WM_DELETE_WINDOW client message until the process exits or the time runs out. Connected()
 * is false when the connection failed.
 */
#pragma once

// A user at an X display who closes every window a program shows (as the
// title bar's close button does: the window manager's WM_DELETE_WINDOW
// message) until the program ends.

#include "support/scopedenv.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <xcb/xcb.h>

namespace testsupport {

class WindowCloser {
public:
    WindowCloser(const std::string& display, const std::string& authority)
    {
        // xcb_connect reads XAUTHORITY while connecting; the variable is put back when the
        // constructor returns.
        const ScopedEnv cookie("XAUTHORITY", authority);
        connection_.reset(xcb_connect(display.c_str(), nullptr));
        // On failure root_ stays 0, which Connected() reports.
        if (xcb_connection_has_error(connection_.get()))
            return;
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_.get())).data->root;
        // SubstructureNotify on the root delivers a MapNotify for each top-level window that is
        // mapped.
        const std::uint32_t events = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection_.get(), root_, XCB_CW_EVENT_MASK, &events);
        protocols_ = atom("WM_PROTOCOLS");
        deleteWindow_ = atom("WM_DELETE_WINDOW");
        xcb_flush(connection_.get());
    }

    bool Connected() const { return root_ != 0; }
    int Closed() const { return closed_; }

    //! Closes each window that appears until the process pid ends; its exit
    //! status (as waitpid gives it), or -1 when it is still running after
    //! timeoutMs (it is killed then).
    int CloseUntilExit(pid_t pid, int timeoutMs)
    {
        // A pidfd becomes readable when the process ends. Where it cannot be opened, poll watches
        // only the X socket and wakes at least every 100 ms, so waitpid is still checked.
        const int ended = int(::syscall(SYS_pidfd_open, pid, 0));
        pollfd waits[2] = { { xcb_get_file_descriptor(connection_.get()), POLLIN, 0 }, { ended, POLLIN, 0 } };
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        int status = 0;
        for (auto now = std::chrono::steady_clock::now(); now < deadline; now = std::chrono::steady_clock::now()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
            ::poll(waits, ended >= 0 ? 2 : 1, ended >= 0 ? int(left) : std::min(int(left), 100));
            // Drains every queued event, since xcb may already hold several after one read.
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection_.get())) {
                // Masking with 0x7F drops the flag that marks events sent by another client.
                if ((event->response_type & 0x7F) == XCB_MAP_NOTIFY)
                    close(reinterpret_cast<xcb_map_notify_event_t*>(event)->window);
                std::free(event);
            }
            // With WNOHANG, waitpid returns 0 while the process still runs.
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                if (ended >= 0)
                    ::close(ended);
                return status;
            }
        }
        // On timeout the process is killed and reaped, so it leaves no zombie.
        if (ended >= 0)
            ::close(ended);
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return -1;
    }

private:
    struct Disconnect {
        void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
    };

    xcb_atom_t atom(const char* name)
    {
        const auto cookie = xcb_intern_atom(connection_.get(), 0, std::uint16_t(std::strlen(name)), name);
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
            xcb_intern_atom_reply(connection_.get(), cookie, nullptr), &std::free);
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }

    void close(xcb_window_t window)
    {
        xcb_client_message_event_t message {};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = protocols_;
        message.data.data32[0] = deleteWindow_;
        message.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(connection_.get(), 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
        xcb_flush(connection_.get());
        // Counts messages sent, not windows that did close.
        ++closed_;
    }

    std::unique_ptr<xcb_connection_t, Disconnect> connection_;
    xcb_window_t root_ = 0;
    xcb_atom_t protocols_ = XCB_ATOM_NONE;
    xcb_atom_t deleteWindow_ = XCB_ATOM_NONE;
    int closed_ = 0;
};

} // namespace testsupport
