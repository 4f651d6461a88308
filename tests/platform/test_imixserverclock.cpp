// The X server's clock, against the times the server gives the key events it
// makes: keys typed through its test extension, as a keyboard's reach it.

#include "platform/display/imixserverclock.h"

#include "support/scopedenv.h"
#include "support/tempfolder.h"
#include "support/xserver.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include <sys/uio.h>

#include <xcb/xcb.h>
#include <xcb/xcbext.h>

using namespace ZAVEzi;

namespace {

//! A keyboard on the server: taps a key through the server's test extension
//! (XTEST, which stamps the key's events as a real keyboard's) and reads the
//! press as the window with the keyboard's focus gets it.
class ServerKeyboard {
public:
    explicit ServerKeyboard(const std::string& display)
    {
        connection_ = xcb_connect(display.c_str(), nullptr);
        if (xcb_connection_has_error(connection_))
            return;
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        const char name[] = "XTEST";
        const std::unique_ptr<xcb_query_extension_reply_t, decltype(&std::free)> extension {
            xcb_query_extension_reply(connection_, xcb_query_extension(connection_, sizeof name - 1, name), nullptr),
            &std::free
        };
        if (!extension || !extension->present)
            return;
        testOpcode_ = extension->major_opcode;
        const std::uint32_t keys = XCB_EVENT_MASK_KEY_PRESS;
        xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &keys);
        xcb_set_input_focus(connection_, XCB_INPUT_FOCUS_POINTER_ROOT, root_, XCB_CURRENT_TIME);
        sync();
    }
    ~ServerKeyboard()
    {
        if (connection_)
            xcb_disconnect(connection_);
    }
    ServerKeyboard(const ServerKeyboard&) = delete;
    ServerKeyboard& operator=(const ServerKeyboard&) = delete;

    bool Works() const { return testOpcode_ != 0; }

    //! Taps the Return key; the time of its press, none when it never came.
    std::optional<std::uint32_t> Tap()
    {
        fakeKey(XCB_KEY_PRESS);
        fakeKey(XCB_KEY_RELEASE);
        xcb_flush(connection_);
        while (xcb_generic_event_t* event = xcb_wait_for_event(connection_)) {
            const bool press = (event->response_type & 0x7f) == XCB_KEY_PRESS;
            const std::uint32_t time = press ? reinterpret_cast<xcb_key_press_event_t*>(event)->time : 0;
            const bool error = event->response_type == 0;
            std::free(event);
            if (press)
                return time;
            if (error)
                break;
        }
        return std::nullopt;
    }

private:
    //! The round trip that makes the server handle what was sent before.
    void sync()
    {
        std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    }

    //! The test extension's FakeInput request, as its protocol lays it out.
    void fakeKey(std::uint8_t type)
    {
        struct {
            std::uint8_t major;
            std::uint8_t minor = 2; // FakeInput
            std::uint16_t length = 9; // in 4-byte units
            std::uint8_t type;
            std::uint8_t detail = 36; // Return on the server's default keymap
            std::uint16_t pad0 = 0;
            std::uint32_t time = 0; // at once
            std::uint32_t root;
            std::uint8_t pad1[8] = {};
            std::int16_t rootX = 0;
            std::int16_t rootY = 0;
            std::uint8_t pad2[7] = {};
            std::uint8_t device = 0;
        } request;
        static_assert(sizeof request == 36);
        request.major = testOpcode_;
        request.type = type;
        request.root = root_;
        iovec parts[3];
        parts[2] = { &request, sizeof request };
        xcb_protocol_request_t raw {};
        raw.count = 1;
        raw.isvoid = 1;
        xcb_send_request(connection_, XCB_REQUEST_RAW, parts + 2, &raw);
    }

    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = 0;
    std::uint8_t testOpcode_ = 0;
};

//! How far b lies after a, on X's wrapping 32-bit clock.
std::int32_t after(std::uint32_t a, std::uint32_t b)
{
    return std::int32_t(b - a);
}

} // namespace

// The time read lies between the keys typed before and after it, and goes on
// with the server's clock: a key's time tells whether it came before.
TEST(TheXServerClock, tellsTheTimeByWhichTheServerStampsTheKeys)
{
    testsupport::TempFolder folder;
    const testsupport::XServer server(folder.Path());
    ASSERT_TRUE(server.Started()) << "Xvfb and xauth are needed";
    const testsupport::ScopedEnv authority("XAUTHORITY", server.Authority());
    ServerKeyboard keyboard(server.Display());
    ASSERT_TRUE(keyboard.Works()) << "the server has no test extension";
    CImiXServerClock clock(server.Display());

    // Keys are typed until the server's clock has moved on: then a time read
    // now lies after the first key's.
    const std::optional<std::uint32_t> first = keyboard.Tap();
    ASSERT_TRUE(first);
    std::optional<std::uint32_t> before = first;
    while (before && *before == *first)
        before = keyboard.Tap();
    ASSERT_TRUE(before);
    const std::optional<std::uint32_t> now = clock.Now();
    const std::optional<std::uint32_t> later = keyboard.Tap();
    ASSERT_TRUE(now);
    ASSERT_TRUE(later);
    EXPECT_GT(after(*first, *now), 0);
    EXPECT_GE(after(*before, *now), 0);
    EXPECT_GE(after(*now, *later), 0);

    std::optional<std::uint32_t> moved = later;
    while (moved && *moved == *now)
        moved = keyboard.Tap();
    ASSERT_TRUE(moved);
    const std::optional<std::uint32_t> next = clock.Now();
    ASSERT_TRUE(next);
    EXPECT_GE(after(*moved, *next), 0) << "the clock stood still";
}

TEST(TheXServerClock, tellsNoTimeWhereNoServerAnswers)
{
    CImiXServerClock clock(testsupport::UnansweredDisplay());
    EXPECT_EQ(clock.Now(), std::nullopt);
    EXPECT_EQ(clock.Now(), std::nullopt);
}
