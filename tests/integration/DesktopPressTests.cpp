// A press on the phone acting on a real X11 desktop: the real agent with a paired phone and a deck of every
// kind of button, under Xvfb with openbox, the test's own application (kovrel-recording-window) installed
// as desktop entries in the agent's data folder. What each press did is read back from the X server:
// windows on _NET_CLIENT_LIST, _NET_ACTIVE_WINDOW, _NET_WM_STATE_HIDDEN and WM_STATE, the keys the
// recording window received, and the server's keymap (no key may be left down after any press).
//
// Also the desktops that cannot do it all: no display at all, and an X server without a window manager.

#include <gtest/gtest.h>
#include <signal.h>

#include <QTest>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "shared/Profile.h"
#include "shared/Uuid.h"
#include "tests/support/RecordingWindow.h"
#include "tests/support/RunningAgent.h"
#include "tests/support/TestPhone.h"
#include "tests/support/XServer.h"

// Last: Xlib defines macros (None, Bool, Status) that clash with names in the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include "TestXClient.h"

namespace kovrel {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

constexpr int waitMs = 5000;

// Mac virtual key codes, as profiles store them.
constexpr std::uint16_t macA = 0;
constexpr std::uint16_t macS = 1;
constexpr std::uint16_t macH = 4;
constexpr std::uint16_t macI = 34;
constexpr std::uint16_t macReturn = 36;

const std::string editorId = "kovrel-editor";
const std::string viewerId = "kovrel-viewer";
const std::string editorClass = "KovrelEditor";
const std::string viewerClass = "KovrelViewer";

// Windows vanish while they are read (an application quits): while this lives, an X error only means "no
// value", where Xlib's own handler would end the test process.
class IgnoredXErrors {
public:
    IgnoredXErrors() : previousHandler_(XSetErrorHandler([](Display*, XErrorEvent*) { return 0; })) {}
    ~IgnoredXErrors() { XSetErrorHandler(previousHandler_); }
    IgnoredXErrors(const IgnoredXErrors&) = delete;
    IgnoredXErrors& operator=(const IgnoredXErrors&) = delete;

private:
    XErrorHandler previousHandler_;
};

// What the test reads back from the X server, on a connection of its own that closes before Xlib's error
// handler comes back.
class DesktopReader : private IgnoredXErrors, public testing::TestXClient {
public:
    explicit DesktopReader(const std::string& display) : TestXClient(display) {}

    // The managed windows of this class, in the window manager's list order.
    std::vector<Window> windowsOfClass(const std::string& className) {
        std::vector<Window> found;
        for (const auto window : longs(root(), "_NET_CLIENT_LIST", XA_WINDOW)) {
            if (classOf(window) == className) found.push_back(window);
        }
        return found;
    }
    // Top-level windows of this class, managed or not (no window manager keeps a list).
    std::vector<Window> topLevelWindowsOfClass(const std::string& className) {
        std::vector<Window> found;
        Window rootReturn = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (XQueryTree(display(), root(), &rootReturn, &parent, &children, &count) != 0) {
            for (unsigned i = 0; i < count; ++i) {
                if (classOf(children[i]) == className) found.push_back(children[i]);
            }
        }
        if (children != nullptr) XFree(children);
        return found;
    }
    std::string classOf(Window window) {
        XClassHint hint{};
        std::string name;
        if (XGetClassHint(display(), window, &hint) != 0) {
            if (hint.res_class != nullptr) name = hint.res_class;
            XFree(hint.res_name);
            XFree(hint.res_class);
        }
        return name;
    }
    std::string title(Window window) {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        std::string text;
        if (XGetWindowProperty(display(), window, atom("_NET_WM_NAME"), 0, 1024, False, atom("UTF8_STRING"),
                               &type, &format, &count, &after, &data) == Success &&
            data != nullptr) {
            text.assign(reinterpret_cast<const char*>(data), count);
        }
        if (data != nullptr) XFree(data);
        return text;
    }
    Window inputFocus() {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(display(), &focus, &revert);
        return focus;
    }
    // Minimised as the ICCCM state says (hidden() is what the window manager publishes).
    bool iconic(Window window) {
        const auto state = longs(window, "WM_STATE", atom("WM_STATE"));
        return !state.empty() && state.front() == IconicState;
    }
    long pidOf(Window window) {
        const auto pids = longs(window, "_NET_WM_PID", XA_CARDINAL);
        return pids.empty() ? 0 : static_cast<long>(pids.front());
    }
    // The X keycodes the server holds down now.
    std::vector<unsigned> keysDown() {
        char keys[32] = {};
        XQueryKeymap(display(), keys);
        std::vector<unsigned> down;
        for (unsigned code = 0; code < 256; ++code) {
            if ((keys[code / 8] >> (code % 8)) & 1) down.push_back(code);
        }
        return down;
    }
    unsigned keycode(KeySym symbol) { return XKeysymToKeycode(display(), symbol); }

    // Returns once the window manager has handled every request that reached the X server before this
    // call: it answers a request for frame extents (of a window of ours that it does not manage) by setting
    // them, and it handles requests in the order they arrive. False when it did not answer in time.
    bool settle() {
        const Window probe = XCreateSimpleWindow(display(), root(), 0, 0, 1, 1, 0, 0, 0);
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = probe;
        event.xclient.message_type = atom("_NET_REQUEST_FRAME_EXTENTS");
        event.xclient.format = 32;
        XSendEvent(display(), root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
        XSync(display(), False);
        const bool answered =
            QTest::qWaitFor([&] { return !longs(probe, "_NET_FRAME_EXTENTS", XA_CARDINAL).empty(); }, waitMs);
        XDestroyWindow(display(), probe);
        XSync(display(), False);
        return answered;
    }
};

bool waitFor(const std::function<bool()>& condition, int timeoutMs = waitMs) {
    return QTest::qWaitFor(condition, timeoutMs);
}

KeyCombo combo(std::uint16_t keyCode, std::set<KeyModifier> modifiers = {}) {
    return KeyCombo{keyCode, std::move(modifiers), std::nullopt};
}

// The deck: one button of every kind the tests press, and a few that must fail.
struct Deck {
    Uuid focusEditor = Uuid::random();
    Uuid hideEditor = Uuid::random();
    Uuid focusViewer = Uuid::random();
    Uuid nextViewer = Uuid::random();
    Uuid viewerWindowTwo = Uuid::random();
    Uuid keyCombo = Uuid::random();
    Uuid keySequence = Uuid::random();
    Uuid keyHold = Uuid::random();
    Uuid minimizeAll = Uuid::random();
    Uuid teleport = Uuid::random();
    Uuid notInstalled = Uuid::random();
    Uuid outsideFolder = Uuid::random();
    Uuid hiddenEntry = Uuid::random();

    Profile profile() const {
        const std::vector<std::pair<Uuid, Action>> actions{
            {focusEditor, Action::focusApp(editorId, FrontmostBehavior::none)},
            {hideEditor, Action::focusApp(editorId, FrontmostBehavior::hide)},
            {focusViewer, Action::focusApp(viewerId, FrontmostBehavior::none)},
            {nextViewer, Action::focusApp(viewerId, FrontmostBehavior::nextWindow)},
            // Letter case does not matter.
            {viewerWindowTwo, Action::focusWindow(viewerId, "VIEWER 2")},
            {keyCombo, Action::keyCombo(combo(macA, {KeyModifier::control, KeyModifier::shift}))},
            {keySequence, Action::keySequence({combo(macH), combo(macI), combo(macReturn)}, 20)},
            {keyHold, Action::keyHold(combo(macS))},
            {minimizeAll, Action::minimizeAllWindows()},
            {teleport, Action::makeUnsupported("teleport")},
            {notInstalled, Action::focusApp("kovrel-missing", FrontmostBehavior::none)},
            {outsideFolder, Action::focusApp("../applications/" + editorId, FrontmostBehavior::none)},
            {hiddenEntry, Action::focusApp("." + editorId, FrontmostBehavior::none)},
        };
        Profile profile{Uuid::random(), {}};
        for (std::size_t i = 0; i < actions.size(); ++i) {
            const auto cell = static_cast<std::int64_t>(i % 8);
            if (cell == 0) profile.pages.push_back(Page{Uuid::random(), "Page", std::nullopt, {}});
            profile.pages.back().buttons.emplace_back(actions[i].first, cell / 4, cell % 4,
                                                      "Button " + std::to_string(i), actions[i].second);
        }
        return profile;
    }
};

class DesktopPressTest : public ::testing::Test {
protected:
    enum class Desktop { none, bareX, ewmh };

    // Starts the X server (for `desktop`), installs the applications, and starts the agent with a paired
    // phone connected. Skips when the X server or window manager is missing.
    void start(Desktop desktop) {
        ASSERT_TRUE(sandbox.valid());
        if (desktop != Desktop::none) {
            const std::string why = x.start(desktop == Desktop::ewmh, sandbox.path("home").toStdString());
            if (!why.empty()) GTEST_SKIP() << why;
            sandbox.environment.insert(QStringLiteral("DISPLAY"), QString::fromStdString(x.display));
            reader = std::make_unique<DesktopReader>(x.display);
            ASSERT_TRUE(reader->ok());
        }
        ASSERT_TRUE(std::filesystem::exists(recordingWindowBinaryPath().toStdString()));
        const auto applications = std::filesystem::path(sandbox.path("data").toStdString()) / "applications";
        ASSERT_TRUE(writeRecordingWindowEntry(applications, editorId, "Kovrel Editor", editorOptions()));
        ASSERT_TRUE(writeRecordingWindowEntry(applications, viewerId, "Kovrel Viewer", viewerOptions()));
        // An entry whose id no profile may name: a leading "." could walk out of a folder elsewhere.
        ASSERT_TRUE(writeRecordingWindowEntry(
            applications, "." + editorId, "Hidden Editor",
            {"Hidden Editor", "KovrelHidden", 1, sandbox.path("hidden.log").toStdString()}));

        std::filesystem::create_directories(sandbox.dataDirectory());
        const SeededPhone paired = seedPairedPhone(sandbox.dataDirectory());
        token = paired.token;
        std::ofstream(sandbox.dataDirectory() / "profiles.json") << deck.profile().toJson().dump(2);

        agent = std::make_unique<AgentProcess>(sandbox.environment);
        ASSERT_TRUE(agent->started());
        const auto port = agent->waitForPort();
        ASSERT_TRUE(port.has_value()) << agent->errorOutput();
        phone = std::make_unique<TestPhone>(paired.key);
        ASSERT_TRUE(phone->connect(*port)) << phone->lastError();
        const auto pong = request("ping", std::nullopt);
        ASSERT_EQ(pong.value("type", ""), "pong") << pong.dump();
    }

    void TearDown() override {
        if (agent) {
            EXPECT_TRUE(agent->running()) << agent->errorOutput();
            // The agent never logs the phone's token.
            EXPECT_EQ(agent->errorOutput().find(token), std::string::npos);
        }
    }

    RecordingWindowOptions editorOptions() const {
        return {"Kovrel Editor", editorClass, 1, sandbox.path("editor.log").toStdString()};
    }
    RecordingWindowOptions viewerOptions() const {
        return {"Kovrel Viewer", viewerClass, 2, sandbox.path("viewer.log").toStdString()};
    }

    // Sends one request and returns the reply with its id; pushes on the way are skipped.
    json request(const std::string& type, const std::optional<json>& payload) {
        const std::string id = Uuid::random().text();
        json envelope{{"id", id}, {"type", type}, {"token", token}};
        if (payload) envelope["payload"] = *payload;
        if (!phone->sendJson(envelope)) return json{{"type", "send failed"}};
        while (const auto message = phone->nextJson(10s)) {
            if (message->value("id", "") == id) return *message;
        }
        return json{{"type", "no reply"}};
    }
    json press(const Uuid& button) { return request("action.run", json{{"buttonId", button.text()}}); }

    static void expectAck(const json& reply) { EXPECT_EQ(reply.value("type", ""), "ack") << reply.dump(); }
    static void expectError(const json& reply, const std::string& code,
                            const std::optional<std::string>& detail) {
        ASSERT_EQ(reply.value("type", ""), "error") << reply.dump();
        const json payload = reply.value("payload", json::object());
        EXPECT_EQ(payload.value("code", ""), code) << reply.dump();
        if (detail) {
            EXPECT_EQ(payload.value("detail", ""), *detail) << reply.dump();
        } else {
            EXPECT_FALSE(payload.contains("detail")) << reply.dump();
        }
    }

    // The agent answers once its key events are written, not once the server has carried them out.
    void expectNoKeyDown() {
        if (reader) {
            std::vector<unsigned> down;
            waitFor([&] { return (down = reader->keysDown()).empty(); });
            EXPECT_EQ(down, std::vector<unsigned>{});
        }
    }

    // Waits until `count` windows of the class are managed and returns them.
    std::vector<Window> waitForWindows(const std::string& className, std::size_t count) {
        std::vector<Window> windows;
        waitFor([&] {
            windows = reader->windowsOfClass(className);
            return windows.size() == count;
        });
        return windows;
    }
    // Whether the window becomes the active one and gets the keyboard focus.
    bool waitActive(Window window) {
        return waitFor([&] { return reader->active() == window && reader->inputFocus() == window; });
    }
    // Launches the viewer by its button and settles on its first window in front (each new window takes the
    // focus as it maps): both windows, or none when either step failed.
    std::vector<Window> launchViewerInFront() {
        expectAck(press(deck.focusViewer));
        const auto viewer = waitForWindows(viewerClass, 2);
        if (viewer.size() != 2) {
            ADD_FAILURE() << "the viewer has " << viewer.size() << " windows";
            return {};
        }
        reader->activate(viewer[0]);
        if (!waitActive(viewer[0])) {
            ADD_FAILURE() << "the viewer's first window did not come to the front";
            return {};
        }
        return viewer;
    }

    AgentSandbox sandbox;
    XServer x;
    std::unique_ptr<DesktopReader> reader;
    Deck deck;
    std::string token;
    std::unique_ptr<AgentProcess> agent;
    std::unique_ptr<TestPhone> phone;
};

TEST_F(DesktopPressTest, FocusAppLaunchesAnApplicationThatIsNotRunningAndActivatesOneThatIs) {
    start(Desktop::ewmh);
    if (IsSkipped() || HasFatalFailure()) return;

    expectAck(press(deck.focusEditor));
    const auto editor = waitForWindows(editorClass, 1);
    ASSERT_EQ(editor.size(), 1u);
    EXPECT_TRUE(waitActive(editor.front()));

    // Another application comes to the front by itself.
    RecordingWindow viewer(x.display, viewerOptions());
    ASSERT_TRUE(viewer.started());
    const auto viewerWindows = waitForWindows(viewerClass, 2);
    ASSERT_EQ(viewerWindows.size(), 2u);
    reader->activate(viewerWindows.front());
    ASSERT_TRUE(waitActive(viewerWindows.front()));

    // The running editor is brought back, not started again.
    expectAck(press(deck.focusEditor));
    EXPECT_TRUE(waitActive(editor.front()));
    EXPECT_EQ(reader->windowsOfClass(editorClass), editor);
    expectNoKeyDown();
}

TEST_F(DesktopPressTest, KeyCombinationsAndSequencesArriveInTheFocusedWindow) {
    start(Desktop::ewmh);
    if (IsSkipped() || HasFatalFailure()) return;
    RecordingWindow editor(x.display, editorOptions());
    ASSERT_TRUE(editor.started());
    const auto windows = waitForWindows(editorClass, 1);
    ASSERT_EQ(windows.size(), 1u);
    expectAck(press(deck.focusEditor));
    ASSERT_TRUE(waitActive(windows.front()));

    const unsigned a = reader->keycode(XK_a);
    const unsigned h = reader->keycode(XK_h);
    const unsigned i = reader->keycode(XK_i);
    const unsigned enter = reader->keycode(XK_Return);
    const unsigned s = reader->keycode(XK_s);
    const std::set<unsigned> modifierKeys{reader->keycode(XK_Control_L), reader->keycode(XK_Shift_L)};
    // The presses and releases of the keys other than modifiers, in order, with the modifier state.
    const auto typed = [&] {
        std::vector<std::tuple<bool, unsigned, unsigned>> keys;
        for (const auto& key : editor.keys()) {
            if (!modifierKeys.contains(key.keycode))
                keys.emplace_back(key.press, key.keycode,
                                  key.state & (ShiftMask | ControlMask | Mod1Mask | Mod4Mask));
        }
        return keys;
    };

    expectAck(press(deck.keyCombo));
    expectNoKeyDown();
    expectAck(press(deck.keySequence));
    expectNoKeyDown();
    // Typed once, not held: holding is for action.down and action.up.
    expectAck(press(deck.keyHold));
    expectNoKeyDown();

    using Key = std::tuple<bool, unsigned, unsigned>;
    const std::vector<Key> expected{{true, a, ControlMask | ShiftMask},
                                    {false, a, ControlMask | ShiftMask},
                                    {true, h, 0u},
                                    {false, h, 0u},
                                    {true, i, 0u},
                                    {false, i, 0u},
                                    {true, enter, 0u},
                                    {false, enter, 0u},
                                    {true, s, 0u},
                                    {false, s, 0u}};
    EXPECT_TRUE(waitFor([&] { return typed().size() >= expected.size(); }));
    EXPECT_EQ(typed(), expected);
    // Every modifier that went down came up again.
    std::map<unsigned, int> held;
    for (const auto& key : editor.keys()) held[key.keycode] += key.press ? 1 : -1;
    for (const auto& [code, balance] : held) EXPECT_EQ(balance, 0) << "keycode " << code;
}

TEST_F(DesktopPressTest, AnApplicationInFrontDoesWhatItsButtonAsks) {
    start(Desktop::ewmh);
    if (IsSkipped() || HasFatalFailure()) return;

    const auto viewer = launchViewerInFront();
    ASSERT_EQ(viewer.size(), 2u);

    // nextWindow: the viewer's other window comes forward.
    const Window first = reader->active();
    const Window second = first == viewer[0] ? viewer[1] : viewer[0];
    expectAck(press(deck.nextViewer));
    EXPECT_TRUE(waitActive(second));
    expectAck(press(deck.nextViewer));
    EXPECT_TRUE(waitActive(first));

    // none: nothing changes.
    expectAck(press(deck.focusViewer));
    EXPECT_EQ(reader->active(), first);
    EXPECT_FALSE(reader->hidden(viewer[0]) || reader->hidden(viewer[1]));

    // hide: the editor in front is minimised, and only it.
    expectAck(press(deck.hideEditor));
    const auto editor = waitForWindows(editorClass, 1);
    ASSERT_EQ(editor.size(), 1u);
    ASSERT_TRUE(waitActive(editor.front()));
    expectAck(press(deck.hideEditor));
    EXPECT_TRUE(waitFor([&] { return reader->hidden(editor.front()) && reader->iconic(editor.front()); }));
    EXPECT_FALSE(reader->hidden(viewer[0]) || reader->hidden(viewer[1]));

    // Not in front any more (once the window manager has moved the focus on): the same button brings it back.
    ASSERT_TRUE(waitFor([&] { return reader->active() != editor.front(); }));
    expectAck(press(deck.hideEditor));
    EXPECT_TRUE(waitActive(editor.front()));
    EXPECT_FALSE(reader->hidden(editor.front()));
    expectNoKeyDown();
}

TEST_F(DesktopPressTest, FocusWindowRaisesTheWindowWhoseTitleHoldsTheText) {
    start(Desktop::ewmh);
    if (IsSkipped() || HasFatalFailure()) return;

    // Not running: no window matches, so the application is launched.
    expectAck(press(deck.viewerWindowTwo));
    const auto viewer = waitForWindows(viewerClass, 2);
    ASSERT_EQ(viewer.size(), 2u);
    const Window one = reader->title(viewer[0]) == "Kovrel Viewer 1" ? viewer[0] : viewer[1];
    const Window two = one == viewer[0] ? viewer[1] : viewer[0];
    ASSERT_EQ(reader->title(two), "Kovrel Viewer 2");

    reader->activate(one);
    ASSERT_TRUE(waitActive(one));
    expectAck(press(deck.viewerWindowTwo));
    EXPECT_TRUE(waitActive(two));
    expectNoKeyDown();
}

TEST_F(DesktopPressTest, MinimizeAllWindowsTwiceMinimisesThenRestores) {
    start(Desktop::ewmh);
    if (IsSkipped() || HasFatalFailure()) return;
    RecordingWindow editor(x.display, editorOptions());
    RecordingWindow viewer(x.display, viewerOptions());
    ASSERT_TRUE(editor.started() && viewer.started());
    auto windows = waitForWindows(editorClass, 1);
    const auto viewerWindows = waitForWindows(viewerClass, 2);
    ASSERT_EQ(windows.size(), 1u);
    ASSERT_EQ(viewerWindows.size(), 2u);
    windows.insert(windows.end(), viewerWindows.begin(), viewerWindows.end());

    const auto all = [&](bool minimised) {
        return std::all_of(windows.begin(), windows.end(), [&](Window window) {
            return reader->hidden(window) == minimised && reader->iconic(window) == minimised;
        });
    };
    expectAck(press(deck.minimizeAll));
    EXPECT_TRUE(waitFor([&] { return all(true); }));
    expectAck(press(deck.minimizeAll));
    EXPECT_TRUE(waitFor([&] { return all(false); }));
    expectNoKeyDown();
}

TEST_F(DesktopPressTest, WindowsListShowsTheRealWindowsAndFocusRaisesOne) {
    start(Desktop::ewmh);
    if (IsSkipped() || HasFatalFailure()) return;
    const auto viewer = launchViewerInFront();
    ASSERT_EQ(viewer.size(), 2u);
    const Window front = reader->active();

    const json list = request("windows.list", json{{"buttonId", deck.focusViewer.text()}});
    ASSERT_EQ(list.value("type", ""), "windows") << list.dump();
    EXPECT_EQ(list["payload"].value("bundleId", ""), viewerId);
    const json windows = list["payload"].value("windows", json::array());
    ASSERT_EQ(windows.size(), 2u) << list.dump();
    std::map<std::string, json> byTitle;
    for (const auto& window : windows) byTitle[window.value("title", "")] = window;
    ASSERT_EQ(byTitle.size(), 2u) << list.dump();
    ASSERT_TRUE(byTitle.contains("Kovrel Viewer 1") && byTitle.contains("Kovrel Viewer 2")) << list.dump();
    // The main window is the one in front.
    const std::string frontTitle = reader->title(front);
    const std::string backTitle = frontTitle == "Kovrel Viewer 1" ? "Kovrel Viewer 2" : "Kovrel Viewer 1";
    EXPECT_TRUE(byTitle[frontTitle].value("isMain", false)) << list.dump();
    EXPECT_FALSE(byTitle[backTitle].value("isMain", true)) << list.dump();
    EXPECT_FALSE(byTitle[backTitle].value("isMinimized", true)) << list.dump();
    const std::string backRef = byTitle[backTitle].value("ref", "");
    const Window back = front == viewer[0] ? viewer[1] : viewer[0];

    expectAck(request("windows.focus", json{{"windowRef", backRef}, {"buttonId", deck.focusViewer.text()}}));
    EXPECT_TRUE(waitActive(back));

    // Listed again, the same windows keep their references.
    const json again = request("windows.list", json{{"buttonId", deck.focusViewer.text()}});
    std::set<std::string> refs;
    for (const auto& window : again["payload"].value("windows", json::array()))
        refs.insert(window.value("ref", ""));
    EXPECT_TRUE(refs.contains(backRef)) << again.dump();

    // A reference held for another application's button, a reference never given, and one that is no UUID.
    expectError(request("windows.focus", json{{"windowRef", backRef}, {"buttonId", deck.focusEditor.text()}}),
                "WINDOW_NOT_FOUND", "stale ref");
    const Uuid unknown = Uuid::random();
    expectError(request("windows.focus", json{{"windowRef", unknown.text()}}), "WINDOW_NOT_FOUND",
                unknown.text());
    expectError(request("windows.focus", json{{"windowRef", "window-1"}}), "INVALID_MESSAGE",
                "decode failed");
    // Windows of a button without an application.
    expectError(request("windows.list", json{{"buttonId", deck.keyCombo.text()}}), "UNSUPPORTED_ACTION",
                "keyCombo");

    // The application quit: its references are stale.
    const long pid = reader->pidOf(back);
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGKILL), 0);
    ASSERT_TRUE(waitFor([&] { return reader->windowsOfClass(viewerClass).empty(); }));
    expectError(request("windows.focus", json{{"windowRef", backRef}}), "WINDOW_NOT_FOUND", "stale ref");
    expectNoKeyDown();
}

// The window to focus is not its application's front window, and another application is in front: the
// raise and the activation that follows go out before the window manager restacks, so the activation must
// not bring back the application's old front window. Repeated, since it depends on timing.
TEST_F(DesktopPressTest, FocusingABackWindowLeavesThatWindowActive) {
    start(Desktop::ewmh);
    if (IsSkipped() || HasFatalFailure()) return;
    RecordingWindow editor(x.display, editorOptions());
    RecordingWindow viewer(x.display, viewerOptions());
    ASSERT_TRUE(editor.started() && viewer.started());
    const auto editorWindow = waitForWindows(editorClass, 1);
    const auto viewerWindows = waitForWindows(viewerClass, 2);
    ASSERT_EQ(editorWindow.size(), 1u);
    ASSERT_EQ(viewerWindows.size(), 2u);
    std::map<std::string, Window> byTitle;
    for (const Window window : viewerWindows) byTitle[reader->title(window)] = window;
    const Window one = byTitle["Kovrel Viewer 1"];
    const Window two = byTitle["Kovrel Viewer 2"];
    ASSERT_TRUE(one != None && two != None);

    const json list = request("windows.list", json{{"buttonId", deck.focusViewer.text()}});
    std::map<Window, std::string> refs;
    for (const auto& window : list["payload"].value("windows", json::array()))
        refs[window.value("title", "") == "Kovrel Viewer 1" ? one : two] = window.value("ref", "");
    ASSERT_EQ(refs.size(), 2u) << list.dump();

    constexpr int rounds = 12;
    for (int round = 0; round < rounds; ++round) {
        // By reference, to either window; by title, to the second one.
        const bool byReference = round % 3 != 2;
        const Window wanted = byReference && round % 2 == 0 ? one : two;
        const Window other = wanted == one ? two : one;
        reader->activate(other);
        ASSERT_TRUE(waitActive(other)) << "round " << round;
        reader->activate(editorWindow.front());
        ASSERT_TRUE(waitActive(editorWindow.front())) << "round " << round;

        if (byReference) {
            expectAck(request("windows.focus",
                              json{{"windowRef", refs[wanted]}, {"buttonId", deck.focusViewer.text()}}));
        } else {
            expectAck(press(deck.viewerWindowTwo));
        }
        // Twice: once for the requests sent before the reply, once for the focus events they gave rise to,
        // which the window manager publishes as the active window when it reads them.
        ASSERT_TRUE(reader->settle() && reader->settle()) << "round " << round;
        EXPECT_EQ(reader->active(), wanted)
            << "round " << round << (byReference ? " by reference" : " by title");
    }
    expectNoKeyDown();
}

TEST_F(DesktopPressTest, BadPressesGetTheirErrorsAndLeaveNoKeyDown) {
    start(Desktop::ewmh);
    if (IsSkipped() || HasFatalFailure()) return;
    const Uuid unknown = Uuid::random();
    struct Case {
        const char* what;
        std::string type;
        json payload;
        std::string code;
        std::optional<std::string> detail;
    };
    const std::vector<Case> cases{
        {"no such button", "action.run", {{"buttonId", unknown.text()}}, "BUTTON_NOT_FOUND", unknown.text()},
        {"a kind this agent does not know",
         "action.run",
         {{"buttonId", deck.teleport.text()}},
         "UNSUPPORTED_ACTION",
         "teleport"},
        {"an application that is not installed",
         "action.run",
         {{"buttonId", deck.notInstalled.text()}},
         "APP_NOT_FOUND",
         "kovrel-missing"},
        {"an id that reaches outside the applications folder",
         "action.run",
         {{"buttonId", deck.outsideFolder.text()}},
         "APP_NOT_FOUND",
         "../applications/" + editorId},
        {"an id with a leading dot",
         "action.run",
         {{"buttonId", deck.hiddenEntry.text()}},
         "APP_NOT_FOUND",
         "." + editorId},
        {"a button id that is no UUID",
         "action.run",
         {{"buttonId", "button-1"}},
         "INVALID_MESSAGE",
         "decode failed"},
        {"windows of no such button",
         "windows.list",
         {{"buttonId", unknown.text()}},
         "BUTTON_NOT_FOUND",
         unknown.text()},
        {"focus through no such button",
         "windows.focus",
         {{"windowRef", Uuid::random().text()}, {"buttonId", unknown.text()}},
         "BUTTON_NOT_FOUND",
         unknown.text()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        expectError(request(c.type, c.payload), c.code, c.detail);
        expectNoKeyDown();
    }
    // Nothing was launched by any of them, and the agent still answers.
    EXPECT_TRUE(reader->windowsOfClass(editorClass).empty());
    EXPECT_TRUE(reader->windowsOfClass("KovrelHidden").empty());
    EXPECT_EQ(request("ping", std::nullopt).value("type", ""), "pong");
}

TEST_F(DesktopPressTest, WithoutADisplayPressesAnswerThatTheDesktopCannotBeDriven) {
    start(Desktop::none);
    if (IsSkipped() || HasFatalFailure()) return;
    struct Case {
        Uuid button;
        std::string code;
        std::optional<std::string> detail;
    };
    const std::vector<Case> cases{
        {deck.keyCombo, "AX_NOT_TRUSTED", std::nullopt},
        {deck.keySequence, "AX_NOT_TRUSTED", std::nullopt},
        {deck.keyHold, "AX_NOT_TRUSTED", std::nullopt},
        {deck.minimizeAll, "AX_NOT_TRUSTED", std::nullopt},
        // Nothing can be launched without a desktop: the application is as good as not installed.
        {deck.focusEditor, "APP_NOT_FOUND", editorId},
        {deck.viewerWindowTwo, "APP_NOT_FOUND", viewerId},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code + " " + c.detail.value_or(""));
        expectError(press(c.button), c.code, c.detail);
    }
    expectError(request("windows.list", json{{"buttonId", deck.focusViewer.text()}}), "AX_NOT_TRUSTED",
                std::nullopt);
    expectError(request("windows.focus", json{{"windowRef", Uuid::random().text()}}), "AX_NOT_TRUSTED",
                std::nullopt);
}

TEST_F(DesktopPressTest, WithoutAWindowManagerKeysStillGoOutAndWindowsAreNotSeen) {
    start(Desktop::bareX);
    if (IsSkipped() || HasFatalFailure()) return;

    expectAck(press(deck.keyCombo));
    expectNoKeyDown();
    expectAck(press(deck.keySequence));
    expectNoKeyDown();
    // No manager keeps a client list: no application counts as running, and there is nothing to minimise.
    const json list = request("windows.list", json{{"buttonId", deck.focusViewer.text()}});
    ASSERT_EQ(list.value("type", ""), "windows") << list.dump();
    EXPECT_EQ(list["payload"].value("windows", json::array()), json::array());
    expectAck(press(deck.minimizeAll));
    // Launching needs no window manager.
    expectAck(press(deck.focusEditor));
    EXPECT_TRUE(waitFor([&] { return !reader->topLevelWindowsOfClass(editorClass).empty(); }));
    expectNoKeyDown();
}

}  // namespace
}  // namespace kovrel
