// The X11 key backends against a real display server (Xvfb): key events posted through XTEST arrive at a
// window of the test's own as the keys at the Mac keys' positions, with their modifiers pressed around
// them and shared modifiers held until the last press lets go, and a held key comes up whatever became of
// the keymap meanwhile; the keymap is read again only when the server changes it; keys another XTEST
// client left down can be let go; key labels come from the current layout. Skipped where Xvfb is not
// installed.

#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Agent/Control/KeyHoldService.h"
#include "Agent/Control/KeyInjectService.h"
#include "Agent/Control/KeyboardLayoutService.h"
#include "platform/linux/KeyInputFactory.h"
#include "platform/linux/UnavailableKeyEventPoster.h"
#include "platform/linux/UnavailableKeyboardLayout.h"
#include "platform/linux/X11Connection.h"
#include "platform/linux/X11KeyEventPoster.h"
#include "platform/linux/X11Keymap.h"
#include "platform/linux/X11KeymapCache.h"
#include "platform/linux/X11KeyboardLayout.h"
#include "platform/sim/SimAccessibility.h"
#include "platform/sim/SimKeyboardLayout.h"
#include "platform/sim/SimLogger.h"
#include "platform/sim/SimWorkspace.h"
#include "support/XServer.h"

// Last: Xlib defines macros (None, Bool, Status) that clash with names in the headers above.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace kovrel {
namespace {

constexpr std::uint64_t control = 0x40000;
constexpr std::uint64_t option = 0x80000;
constexpr std::uint64_t shift = 0x20000;
constexpr std::uint64_t command = 0x100000;
constexpr std::uint64_t function = 0x800000;
constexpr std::uint64_t numericPad = 0x200000;

struct KeyEvent {
    bool press;
    unsigned keycode;
    unsigned state;

    friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

std::ostream& operator<<(std::ostream& out, const KeyEvent& event) {
    return out << (event.press ? "press " : "release ") << event.keycode << " state " << event.state;
}

class KeyInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto why = server.start(false, home.path().toStdString()); !why.empty()) GTEST_SKIP() << why;
        x11 = X11Connection::openIfUsable(server.display);
        ASSERT_TRUE(x11);
        // The test's own client: a focused window that hears every key.
        display = XOpenDisplay(server.display.c_str());
        ASSERT_NE(display, nullptr);
        window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 50, 50, 0, 0, 0);
        XSelectInput(display, window, KeyPressMask | KeyReleaseMask);
        XMapWindow(display, window);
        XSync(display, False);
        XSetInputFocus(display, window, RevertToParent, CurrentTime);
        XSync(display, False);
    }

    void TearDown() override {
        if (display != nullptr) XCloseDisplay(display);
    }

    // The key events that reached the window since the last call.
    std::vector<KeyEvent> arrived() {
        // The poster does not wait for the server: its events are handled once its connection's are.
        x11->sync([](Display*) {});
        XSync(display, False);
        std::vector<KeyEvent> events;
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == KeyPress || event.type == KeyRelease)
                events.push_back({event.type == KeyPress, event.xkey.keycode, event.xkey.state});
        }
        return events;
    }

    unsigned keycode(KeySym keysym) const { return XKeysymToKeycode(display, keysym); }

    bool isDown(unsigned code) {
        x11->sync([](Display*) {});
        char keys[32];
        XQueryKeymap(display, keys);
        return (keys[code / 8] & (1 << (code % 8))) != 0;
    }

    bool anyDown() {
        x11->sync([](Display*) {});
        char keys[32];
        XQueryKeymap(display, keys);
        return std::ranges::any_of(keys, [](char byte) { return byte != 0; });
    }

    // Loads a keymap of these layouts, the first one current, and lets the backends hear of it.
    void setLayouts(const char* layouts) {
        const QString setxkbmap = QStandardPaths::findExecutable("setxkbmap");
        if (setxkbmap.isEmpty()) GTEST_SKIP() << "setxkbmap is not installed";
        ASSERT_EQ(QProcess::execute(setxkbmap,
                                    {"-display", QString::fromStdString(server.display), "-layout", layouts}),
                  0)
            << layouts;
        settle();
    }

    // Hands the backends' connection every notice the server sent it so far, as the event loop would.
    void settle() {
        x11->sync([](Display*) {});
        x11->dispatchEvents();
    }

    QTemporaryDir home;
    XServer server;
    std::shared_ptr<X11Connection> x11;
    Display* display = nullptr;
    Window window = 0;
};

TEST_F(KeyInputTest, KeysArriveAtTheirPositionsWithModifiersAroundThem) {
    X11KeyEventPoster poster(x11);
    const unsigned a = keycode(XK_a);
    const unsigned shiftKey = keycode(XK_Shift_L);
    const unsigned super = keycode(XK_Super_L);
    const unsigned controlKey = keycode(XK_Control_L);
    const unsigned alt = keycode(XK_Alt_L);

    ASSERT_TRUE(poster.post(0x00, command | shift, true, std::nullopt));
    ASSERT_TRUE(poster.post(0x00, command | shift, false, std::nullopt));
    EXPECT_EQ(arrived(), (std::vector<KeyEvent>{{true, shiftKey, 0},
                                                {true, super, ShiftMask},
                                                {true, a, ShiftMask | Mod4Mask},
                                                {false, a, ShiftMask | Mod4Mask},
                                                {false, super, ShiftMask | Mod4Mask},
                                                {false, shiftKey, ShiftMask}}));

    ASSERT_TRUE(poster.post(0x00, control | option, true, std::nullopt));
    ASSERT_TRUE(poster.post(0x00, control | option, false, std::nullopt));
    EXPECT_EQ(arrived(), (std::vector<KeyEvent>{{true, controlKey, 0},
                                                {true, alt, ControlMask},
                                                {true, a, ControlMask | Mod1Mask},
                                                {false, a, ControlMask | Mod1Mask},
                                                {false, alt, ControlMask | Mod1Mask},
                                                {false, controlKey, ControlMask}}));

    // Flags with no key of their own add nothing.
    const struct {
        std::uint16_t mac;
        std::uint64_t flags;
        KeySym keysym;
    } keys[] = {
        {0x24, 0, XK_Return},
        {0x31, 0, XK_space},
        {0x35, 0, XK_Escape},
        {0x33, 0, XK_BackSpace},
        {0x75, function, XK_Delete},
        {0x60, function, XK_F5},
        {0x6F, function, XK_F12},
        {0x7B, function | numericPad, XK_Left},
        {0x7E, function | numericPad, XK_Up},
        {0x53, 0, XK_KP_End},
        {0x4C, 0, XK_KP_Enter},
        {0x12, 0, XK_1},
        {0x32, 0, XK_grave},
        {0x2A, 0, XK_backslash},
    };
    for (const auto& key : keys) {
        ASSERT_TRUE(poster.post(key.mac, key.flags, true, std::nullopt)) << key.mac;
        ASSERT_TRUE(poster.post(key.mac, key.flags, false, std::nullopt)) << key.mac;
        const unsigned expected = keycode(key.keysym);
        EXPECT_EQ(arrived(), (std::vector<KeyEvent>{{true, expected, 0}, {false, expected, 0}})) << key.mac;
    }
}

TEST_F(KeyInputTest, PositionsHoldWhateverTheLayout) {
    setLayouts("de");
    X11KeyEventPoster poster(x11);
    // The Mac's Z key is where a German keyboard has Y.
    ASSERT_TRUE(poster.post(0x06, 0, true, std::nullopt));
    ASSERT_TRUE(poster.post(0x06, 0, false, std::nullopt));
    const unsigned y = keycode(XK_y);
    EXPECT_EQ(arrived(), (std::vector<KeyEvent>{{true, y, 0}, {false, y, 0}}));
}

TEST_F(KeyInputTest, ASharedModifierStaysDownUntilTheLastPressLetsGo) {
    X11KeyEventPoster poster(x11);
    const unsigned a = keycode(XK_a);
    const unsigned s = keycode(XK_s);
    const unsigned super = keycode(XK_Super_L);

    ASSERT_TRUE(poster.post(0x00, command, true, std::nullopt));
    ASSERT_TRUE(poster.post(0x01, command, true, std::nullopt));
    ASSERT_TRUE(poster.post(0x00, command, false, std::nullopt));
    EXPECT_EQ(arrived(),
              (std::vector<KeyEvent>{
                  {true, super, 0}, {true, a, Mod4Mask}, {true, s, Mod4Mask}, {false, a, Mod4Mask}}));
    EXPECT_TRUE(isDown(super));
    EXPECT_TRUE(isDown(s));

    ASSERT_TRUE(poster.post(0x01, command, false, std::nullopt));
    EXPECT_EQ(arrived(), (std::vector<KeyEvent>{{false, s, Mod4Mask}, {false, super, Mod4Mask}}));
    EXPECT_FALSE(isDown(super));
    EXPECT_EQ(poster.holdCount(super), 0);

    // The same key held by two presses lifts with the second release only. (Whether the server passes on
    // the second press of a key that is down is its own affair.)
    ASSERT_TRUE(poster.post(0x00, 0, true, std::nullopt));
    ASSERT_TRUE(poster.post(0x00, 0, true, std::nullopt));
    ASSERT_TRUE(poster.post(0x00, 0, false, std::nullopt));
    EXPECT_TRUE(isDown(a));
    const auto pressed = arrived();
    ASSERT_FALSE(pressed.empty());
    EXPECT_EQ(pressed.front(), (KeyEvent{true, a, 0}));
    for (const auto& event : pressed) EXPECT_TRUE(event.press) << event;
    ASSERT_TRUE(poster.post(0x00, 0, false, std::nullopt));
    EXPECT_FALSE(isDown(a));
    EXPECT_EQ(arrived(), (std::vector<KeyEvent>{{false, a, 0}}));

    // The command key posted with its own flag goes down and up once.
    ASSERT_TRUE(poster.post(0x37, command, true, std::nullopt));
    ASSERT_TRUE(poster.post(0x37, command, false, std::nullopt));
    EXPECT_EQ(arrived(), (std::vector<KeyEvent>{{true, super, 0}, {false, super, Mod4Mask}}));
    EXPECT_FALSE(isDown(super));
}

TEST_F(KeyInputTest, AKeyWithoutCounterpartPostsNothing) {
    X11KeyEventPoster poster(x11);
    for (const std::uint16_t mac : {0x34, 0x3F, 0x200}) {
        EXPECT_FALSE(poster.post(mac, command | control, true, std::nullopt)) << mac;
        EXPECT_FALSE(poster.post(mac, command | control, false, std::nullopt)) << mac;
    }
    EXPECT_TRUE(arrived().empty());
    EXPECT_EQ(poster.holdCount(keycode(XK_Super_L)), 0);
}

TEST_F(KeyInputTest, ALostDisplayDropsTheHeldKeysAndPostsAgainOnceBack) {
    X11KeyEventPoster poster(x11);
    ASSERT_TRUE(poster.post(0x00, command, true, std::nullopt));
    const unsigned super = keycode(XK_Super_L);
    EXPECT_EQ(poster.holdCount(super), 1);

    XCloseDisplay(display);
    display = nullptr;
    const int number = server.displayNumber;
    server.stop();
    EXPECT_FALSE(poster.post(0x00, command, false, std::nullopt));

    ASSERT_EQ(server.start(false, home.path().toStdString(), number), "");
    // The new display holds none of the old presses: the command key is pressed afresh.
    ASSERT_TRUE(poster.post(0x01, command, true, std::nullopt));
    EXPECT_EQ(poster.holdCount(super), 1);
    ASSERT_TRUE(poster.post(0x01, command, false, std::nullopt));
    EXPECT_EQ(poster.holdCount(super), 0);
}

TEST_F(KeyInputTest, TheKeymapIsReadOnceAndAgainOnlyWhenTheServerChangesIt) {
    X11KeymapCache keymaps(x11);
    X11KeyEventPoster poster(x11, [&] { return keymaps.current(); });
    for (int i = 0; i < 20; ++i) {
        const auto posted = poster.postPress(0x00, command, std::nullopt);
        ASSERT_TRUE(posted.down && posted.up) << i;
    }
    settle();
    EXPECT_EQ(arrived().size(), 80u);
    EXPECT_EQ(keymaps.reads(), 1u);

    KeySym b = XK_b;
    const struct {
        const char* change;
        std::function<void()> make;
        unsigned reads;
        std::optional<std::uint32_t> layout;
    } changes[] = {
        {"another keymap", [&] { setLayouts("us,ru"); }, 2, 0},
        // The group is state, not keymap: followed without reading.
        {"a group switch", [&] { XkbLockGroup(display, XkbUseCoreKbd, 1); }, 2, 1},
        {"a core mapping change", [&] { XChangeKeyboardMapping(display, keycode(XK_a), 1, &b, 1); }, 3, {}},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.change);
        c.make();
        XSync(display, False);
        settle();
        ASSERT_TRUE(poster.postPress(0x00, 0, std::nullopt).up);
        EXPECT_EQ(keymaps.reads(), c.reads);
        if (c.layout) {
            EXPECT_EQ(keymaps.currentLayout(), c.layout);
        }
    }
}

// The key-up of a held key goes to the keys its key-down pressed, whatever became of the keymap meanwhile.
TEST_F(KeyInputTest, AHeldKeyComesUpAfterTheKeymapChangedOrCouldNotBeRead) {
    X11KeymapCache keymaps(x11);
    bool unreadable = false;
    X11KeyEventPoster poster(x11, [&]() -> std::shared_ptr<const X11Keymap> {
        return unreadable ? nullptr : keymaps.current();
    });
    SimKeyboardLayout layout;
    KeyboardLayoutService layoutService{layout};
    SimAccessibility accessibility{true};
    SimWorkspace workspace;
    SimLogger logger;
    KeyInjectService keys{layoutService, accessibility, workspace, poster, logger};
    KeyHoldService holds{keys, [](auto, auto) { return std::function<void()>([] {}); }, logger};
    const Uuid session = Uuid::random();
    const Uuid button = Uuid::random();
    // Command + shift + left arrow.
    const KeyCombo combo{0x7B, {KeyModifier::command, KeyModifier::shift}, std::nullopt};

    for (const bool lookupFails : {false, true}) {
        SCOPED_TRACE(lookupFails ? "keymap unreadable" : "keymap changed");
        unreadable = false;
        setLayouts("us");
        ASSERT_EQ(holds.hold(session, button, combo), std::nullopt);
        EXPECT_TRUE(isDown(keycode(XK_Left)));
        EXPECT_TRUE(isDown(keycode(XK_Super_L)));

        setLayouts("fr");
        unreadable = lookupFails;
        holds.release(session, button);
        EXPECT_FALSE(anyDown());
        EXPECT_TRUE(logger.entries().empty());
    }
}

TEST_F(KeyInputTest, KeysLeftDownOnTheSyntheticKeyboardGoUpExceptOurOwn) {
    X11KeyEventPoster poster(x11);
    ASSERT_TRUE(poster.post(0x0B, 0, true, std::nullopt));  // B, held by this poster
    // Another XTEST client presses and goes away without letting go, as a killed one would.
    Display* other = XOpenDisplay(server.display.c_str());
    ASSERT_NE(other, nullptr);
    XTestFakeKeyEvent(other, keycode(XK_Shift_L), True, 0);
    XTestFakeKeyEvent(other, keycode(XK_a), True, 0);
    XSync(other, False);
    XCloseDisplay(other);
    ASSERT_TRUE(isDown(keycode(XK_a)));

    EXPECT_EQ(poster.releaseKeysLeftDown(), 2u);
    EXPECT_FALSE(isDown(keycode(XK_a)));
    EXPECT_FALSE(isDown(keycode(XK_Shift_L)));
    EXPECT_TRUE(isDown(keycode(XK_b)));
    EXPECT_EQ(poster.releaseKeysLeftDown(), 0u);

    ASSERT_TRUE(poster.post(0x0B, 0, false, std::nullopt));
    EXPECT_FALSE(anyDown());
}

TEST_F(KeyInputTest, LabelsComeFromTheCurrentLayoutOrTheFirstThatTypesASCII) {
    X11KeyboardLayout layout(x11);
    const struct {
        const char* layouts;
        std::optional<bool> ascii;
        std::uint16_t mac;
        bool shift;
        std::optional<std::string> text;
    } cases[] = {
        {"us", true, 0x00, false, "a"},
        {"us", true, 0x00, true, "A"},
        {"us", true, 0x12, true, "!"},
        {"us", true, 0x31, false, " "},
        {"us", true, 0x24, false, "\r"},
        {"us", true, 0x53, false, "1"},
        {"us", true, 0x7B, false, std::nullopt},
        {"us", true, 0x34, false, std::nullopt},
        {"de", true, 0x06, false, "y"},
        {"de", true, 0x29, true, "\xC3\x96"},   // Ö
        {"de", true, 0x18, false, "\xC2\xB4"},  // ´, a dead key: its accent standing alone
        {"de", true, 0x18, true, "`"},
        {"fr", true, 0x21, true, "\xC2\xA8"},  // ¨
        {"ru,us", false, 0x00, false, "a"},
        {"ru,us", false, 0x0C, true, "Q"},
        {"ru", false, 0x00, false, std::nullopt},
    };
    for (const auto& c : cases) {
        setLayouts(c.layouts);
        EXPECT_EQ(layout.currentSourceIsASCIICapable(), c.ascii) << c.layouts;
        EXPECT_EQ(layout.translate(c.mac, c.shift), c.text) << c.layouts << " " << c.mac << " " << c.shift;
    }

    // Switching layouts is seen at the next reading.
    setLayouts("us,ru");
    EXPECT_EQ(layout.currentSourceIsASCIICapable(), true);
    ASSERT_TRUE(XkbLockGroup(display, XkbUseCoreKbd, 1));
    XSync(display, False);
    settle();
    EXPECT_EQ(layout.currentSourceIsASCIICapable(), false);
    EXPECT_EQ(layout.translate(0x00, false), "a");
}

TEST_F(KeyInputTest, TheFactoryChoosesByTheProbe) {
    auto poster = KeyInputFactory::makeKeyEventPosting(x11);
    auto layout = KeyInputFactory::makeKeyboardLayoutReading(x11);
    EXPECT_NE(dynamic_cast<X11KeyEventPoster*>(poster.get()), nullptr);
    EXPECT_NE(dynamic_cast<X11KeyboardLayout*>(layout.get()), nullptr);
    EXPECT_TRUE(poster->post(0x00, 0, true, std::nullopt));
    EXPECT_TRUE(poster->post(0x00, 0, false, std::nullopt));
    EXPECT_EQ(arrived().size(), 2u);

    auto noPoster = KeyInputFactory::makeKeyEventPosting(nullptr);
    auto noLayout = KeyInputFactory::makeKeyboardLayoutReading(nullptr);
    ASSERT_NE(dynamic_cast<UnavailableKeyEventPoster*>(noPoster.get()), nullptr);
    ASSERT_NE(dynamic_cast<UnavailableKeyboardLayout*>(noLayout.get()), nullptr);
    EXPECT_FALSE(noPoster->post(0x00, command, true, std::nullopt));
    EXPECT_EQ(noLayout->currentSourceIsASCIICapable(), false);
    EXPECT_EQ(noLayout->translate(0x00, false), std::nullopt);
    EXPECT_TRUE(arrived().empty());
}

}  // namespace
}  // namespace kovrel
