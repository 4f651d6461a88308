#pragma once

// The X server's clock: the one by which it stamps every event it sends, a
// key's press and release included (Qt's X platform hands that time on as
// the event's timestamp). The server has no request that tells the time; it
// tells it in an event of a property changed, as every X client asks it.

#include <cstdint>
#include <optional>
#include <string>

struct xcb_connection_t;

namespace ZAVEzi {

class CImiXServerClock {
public:
    //! The clock of the X server at display; empty: DISPLAY's, the one Qt's
    //! X platform connects to. It connects on the first Now, with a
    //! connection of its own.
    explicit CImiXServerClock(std::string display = {});
    ~CImiXServerClock();
    CImiXServerClock(const CImiXServerClock&) = delete;
    CImiXServerClock& operator=(const CImiXServerClock&) = delete;

    //! The server's time now, in milliseconds as X's event times count
    //! them (32 bits, wrapping after 49.7 days): no earlier than the time of
    //! any event the server made before, no later than that of any event it
    //! makes afterwards. A round trip to the server. None when it cannot be
    //! reached (then and from then on).
    std::optional<std::uint32_t> Now();

private:
    bool connect();
    void disconnect();

    std::string display_;
    xcb_connection_t* connection_ = nullptr;
    std::uint32_t window_ = 0; //!< ours, never shown: its property is changed
    std::uint32_t property_ = 0;
    bool unreachable_ = false;
};

} // namespace ZAVEzi
