// The X11 workspace against a real display server (Xvfb) and window manager (openbox), both started here:
// windows the test opens show up as running applications tied to desktop entries in temporary XDG folders,
// activation moves the frontmost application, and the notices come through the Qt event loop.
// Skipped where Xvfb or openbox is not installed.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <QTest>
#include <climits>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "TestXClient.h"
#include "platform/linux/EwmhWorkspace.h"
#include "platform/linux/X11Connection.h"
#include "platform/linux/XdgApplicationCatalog.h"
#include "platform/sim/SimClock.h"
#include "platform/sim/SimScheduler.h"
#include "support/XServer.h"
#include "tests/support/DesktopEntryFiles.h"
#include "tests/support/ScopedEnv.h"

// Last: Xlib defines macros (None, Bool, Status) that clash with names in the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace kovrel {

void PrintTo(const RunningApplication& app, std::ostream* out) {
    *out << (app.bundleId ? *app.bundleId : std::string("(none)")) << (app.regular ? "" : " (not regular)");
}

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::TestXClient;

constexpr int waitMs = 10000;

std::string hostName() {
    char host[HOST_NAME_MAX + 1] = {};
    gethostname(host, sizeof host - 1);
    return host;
}

class EwmhWorkspaceTest : public ::testing::Test {
protected:
    EwmhWorkspaceTest()
        : root(temporary.path().toStdString()),
          dataHome("XDG_DATA_HOME", (root / "data").string()),
          dataDirs("XDG_DATA_DIRS", (root / "nothing").string()) {
        writeEntry("org.example.Probe.desktop", "StartupWMClass=KovrelProbe\n");
        writeEntry("org.example.Gtk.desktop", "");
        writeEntry("kovrelcase.desktop", "");
    }

    void writeEntry(const std::string& file, const std::string& extra) {
        writeFile(root / "data" / "applications" / file, desktopEntry(file, "Exec=true\n" + extra));
    }

    // The client windows of the display, as the agent shares them between its backends.
    std::shared_ptr<X11ClientWindows> clientsOf(std::optional<std::string> display,
                                                ApplicationIdentityResolver& resolver) {
        return std::make_shared<X11ClientWindows>(std::make_shared<X11Connection>(std::move(display)),
                                                  resolver, scheduler);
    }

    QTemporaryDir temporary;
    fs::path root;
    ScopedEnv dataHome, dataDirs;
    SimClock clock;
    SimScheduler scheduler{clock};
};

TEST_F(EwmhWorkspaceTest, WithoutADisplayNothingRunsAndNothingBreaks) {
    ScopedEnv noDisplay("DISPLAY", std::nullopt);
    XdgApplicationCatalog catalog("C");
    ApplicationIdentityResolver resolver(catalog);
    for (const auto& name : {std::optional<std::string>(), std::optional<std::string>(":65533")}) {
        EwmhWorkspace workspace(clientsOf(name, resolver), scheduler);
        int notices = 0;
        const Subscription activation = workspace.onActivation([&] { ++notices; });
        const Subscription launch = workspace.onLaunch([&] { ++notices; });
        const Subscription termination = workspace.onTermination([&] { ++notices; });
        EXPECT_FALSE(workspace.connected());
        EXPECT_TRUE(workspace.runningApplications().empty());
        EXPECT_EQ(workspace.frontmostBundleId(), std::nullopt);
        EXPECT_EQ(workspace.ownBundleId(), "app.kovrel.Agent");
        EXPECT_FALSE(workspace.secureInputEnabled());
        QCoreApplication::processEvents();
        EXPECT_EQ(notices, 0);
    }
}

TEST_F(EwmhWorkspaceTest, FollowsWindowsOfAManagedDisplay) {
    XServer server;
    if (auto why = server.start(true, root / "home"); !why.empty()) GTEST_SKIP() << why;
    TestXClient client(server.display);
    ASSERT_TRUE(client.ok());

    XdgApplicationCatalog catalog("C");
    ApplicationIdentityResolver resolver(catalog);
    EwmhWorkspace workspace(clientsOf(server.display, resolver), scheduler);
    ASSERT_TRUE(workspace.connected());
    int launches = 0, terminations = 0, activations = 0;
    const Subscription launch = workspace.onLaunch([&] { ++launches; });
    const Subscription termination = workspace.onTermination([&] { ++terminations; });
    const Subscription activation = workspace.onActivation([&] { ++activations; });
    EXPECT_TRUE(workspace.runningApplications().empty());
    EXPECT_EQ(workspace.frontmostBundleId(), std::nullopt);
    EXPECT_FALSE(workspace.secureInputEnabled());

    using App = RunningApplication;
    const std::optional<std::string> probe = "org.example.Probe";
    const std::optional<std::string> own = "app.kovrel.Agent";
    std::vector<App> expected;
    std::vector<Window> windows;
    // One window at a time, so that the client list's order is known.
    const auto openAndWait = [&](const TestXClient::Properties& properties, App app) {
        const int launchesBefore = launches;
        windows.push_back(client.open(properties));
        expected.push_back(app);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return launches > launchesBefore && workspace.runningApplications() == expected; }, waitMs))
            << properties.className;
        EXPECT_EQ(workspace.runningApplications(), expected) << properties.className;
    };
    openAndWait({.instance = "kovrelprobe", .className = "KovrelProbe"}, {probe, true});
    openAndWait({.instance = "anything", .className = "Anything", .gtkApplicationId = "org.example.Gtk"},
                {"org.example.Gtk", true});
    openAndWait({.instance = "kovrelcase", .className = "KovrelCase"}, {"kovrelcase", true});
    openAndWait({.instance = "nobody", .className = "NobodyKnowsThis"}, {std::nullopt, true});
    // Windows of this very process are the agent's own, whatever their class says.
    openAndWait(
        {.instance = "kovrelprobe", .className = "KovrelProbe", .pid = getpid(), .machine = hostName()},
        {own, true});
    // Kept off the task bar, or not an ordinary window: running, but not regular.
    openAndWait({.instance = "kovrelprobe", .className = "KovrelProbe", .skipTaskbar = true}, {probe, false});
    openAndWait(
        {.instance = "kovrelprobe", .className = "KovrelProbe", .windowType = "_NET_WM_WINDOW_TYPE_UTILITY"},
        {probe, false});
    // Two windows of one process are one application; a second process is a second instance.
    const long other = static_cast<long>(server.serverPid());
    const long third = static_cast<long>(server.windowManagerPid());
    openAndWait({.instance = "kovrelprobe", .className = "KovrelProbe", .pid = other, .machine = hostName()},
                {probe, true});
    const int launchesBefore = launches;
    windows.push_back(client.open(
        {.instance = "kovrelprobe", .className = "KovrelProbe", .pid = other, .machine = hostName()}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return launches > launchesBefore; }, waitMs));
    EXPECT_EQ(workspace.runningApplications(), expected);
    openAndWait({.instance = "kovrelprobe", .className = "KovrelProbe", .pid = third, .machine = hostName()},
                {probe, true});

    // Activation moves the frontmost application, the agent's own included.
    const struct {
        std::size_t window;
        std::optional<std::string> bundleId;
    } fronts[] = {{0, probe}, {1, "org.example.Gtk"}, {4, own}, {3, std::nullopt}, {5, probe}};
    for (const auto& front : fronts) {
        const int activationsBefore = activations;
        client.activate(windows[front.window]);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return activations > activationsBefore && workspace.frontmostBundleId() == front.bundleId;
            },
            waitMs))
            << front.window;
    }

    // Closing a window ends its application.
    const int terminationsBefore = terminations;
    client.close(windows[1]);
    expected.erase(expected.begin() + 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return terminations > terminationsBefore; }, waitMs));
    EXPECT_EQ(workspace.runningApplications(), expected);
}

// A manager moves the focus in two steps, through no window at all. Told of both, the phones would see
// nothing in front on every switch; only that nothing stays in front is news.
TEST_F(EwmhWorkspaceTest, NothingActiveIsToldOnlyOnceItLasts) {
    XServer server;
    if (auto why = server.start(false, root / "home"); !why.empty()) GTEST_SKIP() << why;
    TestXClient manager(server.display);
    ASSERT_TRUE(manager.ok());
    const Window window = manager.open({.instance = "kovrelprobe", .className = "KovrelProbe"});
    manager.setLongs(manager.root(), "_NET_SUPPORTED", XA_ATOM,
                     {manager.atom("_NET_CLIENT_LIST"), manager.atom("_NET_ACTIVE_WINDOW")});
    manager.setLongs(manager.root(), "_NET_CLIENT_LIST", XA_WINDOW, {window});

    XdgApplicationCatalog catalog("C");
    ApplicationIdentityResolver resolver(catalog);
    const auto clients = clientsOf(server.display, resolver);
    const auto& connection = clients->connection();
    EwmhWorkspace workspace(clients, scheduler);
    ASSERT_TRUE(workspace.connected());
    std::vector<std::optional<std::string>> told;
    const Subscription activation =
        workspace.onActivation([&] { told.push_back(workspace.frontmostBundleId()); });
    // The manager has written the property when setLongs returns; a round trip brings every event it made
    // for this connection.
    const auto setActive = [&](Window active) {
        manager.setLongs(manager.root(), "_NET_ACTIVE_WINDOW", XA_WINDOW, {active});
        connection->sync([](Display*) {});
        connection->dispatchEvents();
    };
    using Told = std::vector<std::optional<std::string>>;
    const auto settle = EwmhWorkspace::nothingActiveSettle;

    // The second step comes a moment later.
    setActive(None);
    scheduler.advance(settle / 5);
    EXPECT_EQ(told, Told{});
    setActive(window);
    EXPECT_EQ(told, Told{"org.example.Probe"});
    scheduler.runUntilIdle();
    EXPECT_EQ(told, Told{"org.example.Probe"});

    // Nothing in front for good: told once, counted from the first moment, with nothing in front.
    setActive(None);
    scheduler.advance(settle - 1ms);
    setActive(None);
    EXPECT_EQ(told, Told{"org.example.Probe"});
    scheduler.advance(1ms);
    EXPECT_EQ(told, (Told{"org.example.Probe", std::nullopt}));
    scheduler.runUntilIdle();
    EXPECT_EQ(told, (Told{"org.example.Probe", std::nullopt}));
}

TEST_F(EwmhWorkspaceTest, ALostDisplayEndsNothingButTheWatch) {
    XServer server;
    if (auto why = server.start(false, root / "home"); !why.empty()) GTEST_SKIP() << why;
    XdgApplicationCatalog catalog("C");
    ApplicationIdentityResolver resolver(catalog);
    EwmhWorkspace workspace(clientsOf(server.display, resolver), scheduler);
    ASSERT_TRUE(workspace.connected());
    int notices = 0;
    const Subscription activation = workspace.onActivation([&] { ++notices; });
    const Subscription launch = workspace.onLaunch([&] { ++notices; });
    const Subscription termination = workspace.onTermination([&] { ++notices; });

    server.stop();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !workspace.connected(); }, waitMs));
    EXPECT_TRUE(workspace.runningApplications().empty());
    EXPECT_EQ(workspace.frontmostBundleId(), std::nullopt);
    EXPECT_EQ(notices, 0);
}

}  // namespace
}  // namespace kovrel
