// The way back from a pressed key to its Mac key code, on a real display server (Xvfb): every key that
// posting sends for a Mac key code is named by that same code when it is pressed, so a recorded key is
// posted again at its place. Skipped where Xvfb is not installed.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/linux/MacKeyCodes.h"
#include "platform/linux/X11Connection.h"
#include "platform/linux/X11KeyEventPoster.h"
#include "platform/linux/XkbKeyPositions.h"
#include "support/XServer.h"

// Last: Xlib defines macros (None, Bool, Status) that clash with names in the headers above.
#include <X11/Xlib.h>

namespace kovrel {
namespace {

TEST(XkbKeyPositionsOnDisplayTest, EveryPostedKeyNamesItsOwnMacKeyCode) {
    QTemporaryDir home;
    XServer server;
    if (auto why = server.start(false, home.path().toStdString()); !why.empty()) GTEST_SKIP() << why;
    auto x11 = X11Connection::openIfUsable(server.display);
    ASSERT_TRUE(x11);
    Display* display = XOpenDisplay(server.display.c_str());
    ASSERT_NE(display, nullptr);
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 50, 50, 0, 0, 0);
    XSelectInput(display, window, KeyPressMask);
    XMapWindow(display, window);
    XSync(display, False);
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    XSync(display, False);

    X11KeyEventPoster poster(x11);
    const XkbKeyPositions positions(x11);
    int checked = 0;
    for (std::uint32_t mac = 0; mac <= 0x7F; ++mac) {
        const auto code = static_cast<std::uint16_t>(mac);
        if (!MacKeyCodes::xkbName(code)) continue;
        if (!poster.post(code, 0, true, std::nullopt)) continue;  // a key this keymap does not have
        ASSERT_TRUE(poster.post(code, 0, false, std::nullopt));
        // The poster does not wait for the server: its events are handled once its connection's are.
        x11->sync([](Display*) {});
        XSync(display, False);
        std::optional<unsigned> pressed;
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == KeyPress) pressed = event.xkey.keycode;
        }
        ASSERT_TRUE(pressed) << mac;
        EXPECT_EQ(positions.macKeyCode(*pressed), std::optional(code))
            << "Mac key " << mac << ", X key " << *pressed;
        ++checked;
    }
    // The letters, digits, punctuation, function keys, arrows and keypad at least.
    EXPECT_GT(checked, 90);
    EXPECT_EQ(positions.macKeyCode(0), std::nullopt);
    XCloseDisplay(display);
}

}  // namespace
}  // namespace kovrel
