// The shared X11 connection against a real display server (Xvfb): X errors come back as values and never end
// the process, a lost display ends nothing and is opened again when asked, and the backends made by the
// factories share one connection, or answer as a desktop without a display when none is usable.
// Skipped where Xvfb is not installed.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/AccessibilityFactory.h"
#include "platform/linux/EwmhWorkspace.h"
#include "platform/linux/UnavailableAccessibility.h"
#include "platform/linux/UnavailableWorkspace.h"
#include "platform/linux/WorkspaceFactory.h"
#include "platform/linux/X11Accessibility.h"
#include "platform/linux/X11Connection.h"
#include "platform/qt/QtScheduler.h"
#include "platform/sim/SimApplicationCatalog.h"
#include "support/XServer.h"

// Last: Xlib defines macros (None, Bool, Status) that clash with names in the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <xcb/xcb.h>

namespace kovrel {
namespace {

namespace fs = std::filesystem;

// Connections this process holds to the X server of `displayNumber`. Only those count: other libraries
// (GIO's D-Bus worker, say) may open sockets of their own at any moment.
int openXConnections(int displayNumber) {
    const std::string serverSocket = "/.X11-unix/X" + std::to_string(displayNumber);
    int connections = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        // A descriptor that is not a socket fails getpeername.
        sockaddr_un peer{};
        socklen_t length = sizeof peer;
        const int descriptor = std::stoi(entry.path().filename().string());
        if (::getpeername(descriptor, reinterpret_cast<sockaddr*>(&peer), &length) != 0 ||
            peer.sun_family != AF_UNIX || length <= offsetof(sockaddr_un, sun_path))
            continue;
        // An abstract address starts with a zero byte; Xlib tries that one first.
        std::string path(peer.sun_path, length - offsetof(sockaddr_un, sun_path));
        if (!path.empty() && path.front() == '\0') path.erase(0, 1);
        while (!path.empty() && path.back() == '\0') path.pop_back();
        if (path.ends_with(serverSocket)) ++connections;
    }
    return connections;
}

class X11ConnectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto why = server.start(false, home.path().toStdString()); !why.empty()) GTEST_SKIP() << why;
    }

    QTemporaryDir home;
    XServer server;
};

TEST_F(X11ConnectionTest, ErrorsOfAVanishedWindowAreValues) {
    X11Connection connection(server.display);
    ASSERT_TRUE(connection.connect());
    X11Connection::Window window = 0;
    ASSERT_EQ(connection.sync([&](Display* display) {
        window = XCreateSimpleWindow(display, connection.rootWindow(), 0, 0, 10, 10, 0, 0, 0);
    }),
              std::nullopt);
    const auto name = connection.atom("WM_NAME");
    ASSERT_EQ(connection.sync([&](Display* display) { XDestroyWindow(display, window); }), std::nullopt);

    const struct {
        const char* what;
        std::optional<X11Error> error;
        int requestCode;
    } cases[] = {
        {"readLongs",
         [&] {
             auto r = connection.readLongs(window, name, XA_STRING);
             return r ? std::nullopt : std::optional(r.error());
         }(),
         X_GetProperty},
        {"readText",
         [&] {
             auto r = connection.readText(window, name);
             return r ? std::nullopt : std::optional(r.error());
         }(),
         X_GetProperty},
        {"sendClientMessage",
         connection.sendClientMessage(window, window, name, {1, 2, 3, 4, 5}, NoEventMask), X_SendEvent},
        {"addEventMask", connection.addEventMask(window, PropertyChangeMask), X_GetWindowAttributes},
        // The answer to the last request ends the wait: the error of one before it has come by then.
        {"a request before an answered one", connection.sync([&](Display* display) {
             XMapWindow(display, window);
             XWindowAttributes attributes{};
             XGetWindowAttributes(display, connection.rootWindow(), &attributes);
         }),
         X_MapWindow},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(c.error) << c.what;
        EXPECT_EQ(c.error->errorCode, BadWindow) << c.what;
        EXPECT_EQ(c.error->resourceId, window) << c.what;
        EXPECT_EQ(c.error->requestCode, c.requestCode) << c.what;
    }

    // An error of a request sent outside a capture belongs to nobody: the next capture does not inherit it.
    XSelectInput(connection.display(), window, PropertyChangeMask);
    EXPECT_EQ(connection.sync([](Display*) {}), std::nullopt);
    // Only the first error of a capture is reported, and the connection goes on answering.
    const auto first = connection.sync([&](Display* display) {
        XMapWindow(display, window);
        XDeleteProperty(display, connection.rootWindow(), 0xfffffff);
    });
    ASSERT_TRUE(first);
    EXPECT_EQ(first->requestCode, X_MapWindow);
    EXPECT_TRUE(connection.connected());
    const auto rootName = connection.readText(connection.rootWindow(), name);
    ASSERT_TRUE(rootName);
    EXPECT_EQ(*rootName, std::nullopt);
}

TEST_F(X11ConnectionTest, ALostDisplayIsOpenedAgainWhenAsked) {
    X11Connection connection(server.display);
    ASSERT_TRUE(connection.connect());
    EXPECT_NE(connection.atom("_KOVREL_TEST"), 0u);
    const unsigned generation = connection.generation();
    int connects = 0;
    connection.onConnected([&] { ++connects; });

    const int number = server.displayNumber;
    server.stop();
    // The loss is seen on the next round trip, and ends nothing.
    EXPECT_FALSE(connection.hasExtension("XTEST"));
    EXPECT_FALSE(connection.connected());
    EXPECT_EQ(connection.display(), nullptr);
    EXPECT_EQ(connection.atom("_KOVREL_TEST"), 0u);
    EXPECT_FALSE(connection.readLongs(0, 0, 0));
    EXPECT_FALSE(connection.connect());
    EXPECT_EQ(connects, 0);

    XServer again;
    if (auto why = again.start(false, home.path().toStdString(), number); !why.empty()) GTEST_SKIP() << why;
    ASSERT_TRUE(connection.connect());
    EXPECT_EQ(connects, 1);
    EXPECT_GT(connection.generation(), generation);
    EXPECT_TRUE(connection.hasExtension("XTEST"));
    // Atoms are interned again on the new server.
    const auto atom = connection.atom("_KOVREL_TEST");
    Display* other = XOpenDisplay(again.display.c_str());
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(atom, XInternAtom(other, "_KOVREL_TEST", True));
    XCloseDisplay(other);
}

// Counts the property changes the listeners are handed.
struct PropertyChanges : X11EventListening {
    void handleEvent(const XEvent& event) override { count += event.type == PropertyNotify ? 1 : 0; }
    int count = 0;
};

TEST_F(X11ConnectionTest, PeekShowsWhatHasArrivedAndLeavesItForTheListeners) {
    X11Connection connection(server.display);
    ASSERT_TRUE(connection.connect());
    PropertyChanges listener;
    connection.addEventListener(listener);
    ASSERT_FALSE(connection.addEventMask(connection.rootWindow(), PropertyChangeMask));
    const auto atom = connection.atom("_KOVREL_PEEK");

    // Another client's change, made and waited for there: it has reached this connection's socket, though
    // nothing was asked of the server here.
    Display* other = XOpenDisplay(server.display.c_str());
    ASSERT_NE(other, nullptr);
    const unsigned char value = 1;
    for (int i = 0; i < 3; ++i)
        XChangeProperty(other, DefaultRootWindow(other), atom, XA_STRING, 8, PropModeReplace, &value, 1);
    XSync(other, False);

    // Each peeker keeps its own place: it is shown every event once, and the listeners still get them all.
    std::uint64_t mine = 0;
    std::uint64_t theirs = 0;
    const auto seen = [&](std::uint64_t& place) {
        int properties = 0;
        EXPECT_TRUE(
            connection.peek(place, [&](const XEvent& event) { properties += event.type == PropertyNotify; }));
        return properties;
    };
    EXPECT_EQ(seen(mine), 3);
    EXPECT_EQ(seen(mine), 0);
    EXPECT_EQ(seen(theirs), 3);
    struct Numbers : X11EventListening {
        explicit Numbers(X11Connection& c) : connection(c) {}
        void handleEvent(const XEvent&) override { numbers.push_back(connection.dispatchedEvent()); }
        X11Connection& connection;
        std::vector<std::uint64_t> numbers;
    } numbers(connection);
    connection.addEventListener(numbers);
    connection.dispatchEvents();
    EXPECT_EQ(listener.count, 3);
    // Numbered as the peeks saw them, so that a listener that peeks can tell what it has taken in already.
    ASSERT_EQ(numbers.numbers.size(), 3U);
    EXPECT_EQ(numbers.numbers.back(), mine);
    EXPECT_EQ(connection.dispatchedEvent(), 0U);
    connection.removeEventListener(numbers);
    std::uint64_t fresh = 0;
    EXPECT_EQ(seen(fresh), 0);

    // A wait for a reply through XCB reads the events that came before it, where the socket no longer shows
    // them: told of the wait, the next peek still finds them.
    XChangeProperty(other, DefaultRootWindow(other), atom, XA_STRING, 8, PropModeReplace, &value, 1);
    XSync(other, False);
    xcb_connection_t* xcb = XGetXCBConnection(connection.display());
    std::free(xcb_get_input_focus_reply(xcb, xcb_get_input_focus(xcb), nullptr));
    connection.afterXcbReplies();
    EXPECT_EQ(seen(mine), 1);
    connection.dispatchEvents();
    EXPECT_EQ(listener.count, 4);

    // What `send` writes is carried out with no further word from this side.
    EXPECT_TRUE(connection.send(
        [&](Display* display) { XDeleteProperty(display, connection.rootWindow(), atom); }));
    const auto present = [&] {
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        Atom type = None;
        unsigned char* data = nullptr;
        XGetWindowProperty(other, DefaultRootWindow(other), atom, 0, 1, False, AnyPropertyType, &type, &format,
                           &count, &after, &data);
        if (data != nullptr) XFree(data);
        return type != None;
    };
    for (int tries = 0; tries < 2000 && present(); ++tries) usleep(1000);
    EXPECT_FALSE(present());
    XCloseDisplay(other);

    server.stop();
    EXPECT_FALSE(connection.peek(mine, [](const XEvent&) {}));
    EXPECT_FALSE(connection.send([](Display*) {}));
    connection.removeEventListener(listener);
}

TEST_F(X11ConnectionTest, AccessibilitySeesTheDisplayGoAndComeBack) {
    X11Accessibility accessibility(std::make_shared<X11Connection>(server.display));
    EXPECT_TRUE(accessibility.isTrusted());
    EXPECT_TRUE(accessibility.isTrustedPrompting());

    const int number = server.displayNumber;
    server.stop();
    EXPECT_FALSE(accessibility.isTrusted());
    EXPECT_FALSE(accessibility.isTrusted());

    XServer again;
    if (auto why = again.start(false, home.path().toStdString(), number); !why.empty()) GTEST_SKIP() << why;
    EXPECT_TRUE(accessibility.isTrusted());
}

TEST_F(X11ConnectionTest, TheFactoriesBackendsShareOneConnection) {
    SimApplicationCatalog applications;
    ApplicationIdentityResolver identities(applications);
    auto x11 = X11Connection::openIfUsable(server.display);
    ASSERT_TRUE(x11);
    auto accessibility = AccessibilityFactory::make(x11);
    QtScheduler scheduler;
    auto workspace =
        WorkspaceFactory::make(std::make_shared<X11ClientWindows>(x11, identities, scheduler), scheduler);
    ASSERT_TRUE(dynamic_cast<X11Accessibility*>(accessibility.get()));
    auto* ewmh = dynamic_cast<EwmhWorkspace*>(workspace.get());
    ASSERT_TRUE(ewmh);
    EXPECT_TRUE(accessibility->isTrusted());
    EXPECT_TRUE(workspace->runningApplications().empty());
    EXPECT_EQ(workspace->frontmostBundleId(), std::nullopt);
    EXPECT_EQ(openXConnections(server.displayNumber), 1);

    // A display lost under both is opened again for both by whichever asks first.
    const int number = server.displayNumber;
    server.stop();
    EXPECT_FALSE(accessibility->isTrusted());
    EXPECT_FALSE(ewmh->connected());
    XServer again;
    if (auto why = again.start(false, home.path().toStdString(), number); !why.empty()) GTEST_SKIP() << why;
    EXPECT_TRUE(accessibility->isTrusted());
    EXPECT_TRUE(ewmh->connected());
    EXPECT_EQ(openXConnections(number), 1);
}

TEST(X11BackendFactories, WithoutAUsableDisplayTheBackendsAnswerAsADesktopWithoutOne) {
    SimApplicationCatalog applications;
    applications.install("org.example.App", {"App", std::nullopt});
    ApplicationIdentityResolver identities(applications);
    // Nothing listens on this display number.
    auto x11 = X11Connection::openIfUsable(":65533");
    EXPECT_EQ(x11, nullptr);

    auto accessibility = AccessibilityFactory::make(x11);
    ASSERT_TRUE(dynamic_cast<UnavailableAccessibility*>(accessibility.get()));
    EXPECT_FALSE(accessibility->isTrusted());
    EXPECT_FALSE(accessibility->isTrustedPrompting());
    accessibility->openAccessibilitySettings();

    QtScheduler scheduler;
    auto workspace = WorkspaceFactory::make(nullptr, scheduler);
    ASSERT_TRUE(dynamic_cast<UnavailableWorkspace*>(workspace.get()));
    int notices = 0;
    const Subscription activation = workspace->onActivation([&] { ++notices; });
    const Subscription launch = workspace->onLaunch([&] { ++notices; });
    const Subscription termination = workspace->onTermination([&] { ++notices; });
    EXPECT_TRUE(workspace->runningApplications().empty());
    EXPECT_EQ(workspace->frontmostBundleId(), std::nullopt);
    EXPECT_EQ(workspace->ownBundleId(), "app.kovrel.Agent");
    EXPECT_FALSE(workspace->secureInputEnabled());
    EXPECT_EQ(notices, 0);
    EXPECT_EQ(WorkspaceFactory::make(nullptr, scheduler, "")->ownBundleId(), std::nullopt);
}

}  // namespace
}  // namespace kovrel
