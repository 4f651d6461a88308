#include "platform/display/imixserverclock.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include <xcb/xcb.h>

namespace ZAVEzi {

namespace {

//! The property whose change the server stamps with its time.
constexpr const char* TimeProperty = "_TAGSMITH_SERVER_TIME";

struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <class T> using Reply = std::unique_ptr<T, FreeReply>;

} // namespace

CImiXServerClock::CImiXServerClock(std::string display) : display_(std::move(display)) {}

CImiXServerClock::~CImiXServerClock()
{
    disconnect();
}

std::optional<std::uint32_t> CImiXServerClock::Now()
{
    if (!connection_ && (unreachable_ || !connect())) {
        unreachable_ = true;
        return std::nullopt;
    }
    // Appending nothing changes no value, but the server still tells the
    // change, stamped with its time.
    xcb_change_property(connection_, XCB_PROP_MODE_APPEND, window_, property_, XCB_ATOM_STRING, 8, 0, nullptr);
    xcb_flush(connection_);
    // The window is ours and seen by nobody: nothing else comes on this
    // connection but the answer, or the server's error in its place.
    while (const Reply<xcb_generic_event_t> event { xcb_wait_for_event(connection_) }) {
        if (event->response_type == 0)
            break;
        if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
            continue;
        const auto* change = reinterpret_cast<const xcb_property_notify_event_t*>(event.get());
        if (change->window == window_ && change->atom == property_)
            return change->time;
    }
    // The connection broke, or the server refused the change.
    disconnect();
    unreachable_ = true;
    return std::nullopt;
}

bool CImiXServerClock::connect()
{
    connection_ = xcb_connect(display_.empty() ? nullptr : display_.c_str(), nullptr);
    if (xcb_connection_has_error(connection_)) {
        disconnect();
        return false;
    }
    const xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    const xcb_intern_atom_cookie_t atom = xcb_intern_atom(connection_, 0, std::uint16_t(std::strlen(TimeProperty)), TimeProperty);
    const Reply<xcb_intern_atom_reply_t> interned { xcb_intern_atom_reply(connection_, atom, nullptr) };
    if (!screens.rem || !interned) {
        disconnect();
        return false;
    }
    property_ = interned->atom;
    window_ = xcb_generate_id(connection_);
    const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    const xcb_void_cookie_t created = xcb_create_window_checked(connection_, XCB_COPY_FROM_PARENT, window_,
        screens.data->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
        &events);
    if (const Reply<xcb_generic_error_t> error { xcb_request_check(connection_, created) }) {
        disconnect();
        return false;
    }
    return true;
}

void CImiXServerClock::disconnect()
{
    if (connection_)
        xcb_disconnect(connection_);
    connection_ = nullptr;
    window_ = 0;
    property_ = 0;
}

} // namespace ZAVEzi
