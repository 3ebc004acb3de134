// Window control against a real display server (Xvfb) and window manager (openbox), both started here: the
// test's own client windows are listed by application, read back, minimised, restored and raised, and the
// results are read back from the server. Skipped where Xvfb or openbox is not installed.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <QTest>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "TestXClient.h"
#include "platform/linux/ApplicationIdentityResolver.h"
#include "platform/linux/EwmhWindowSystem.h"
#include "platform/linux/X11ClientWindows.h"
#include "platform/linux/X11Connection.h"
#include "platform/qt/QtScheduler.h"
#include "platform/sim/SimApplicationCatalog.h"
#include "support/XServer.h"

namespace kovrel {
namespace {

using testing::TestXClient;

constexpr int waitMs = 10000;

// The X windows behind a listing's handles.
std::vector<Window> ids(const WindowReading<std::vector<WindowHandle>>& reading) {
    std::vector<Window> windows;
    for (const WindowHandle handle : reading.value.value_or(std::vector<WindowHandle>{}))
        windows.push_back(X11ClientWindows::windowOf(handle));
    return windows;
}

class EwmhWindowSystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* id : {"kovrelmine", "kovrelother"}) catalog.install(id, {id, std::nullopt});
    }

    EwmhWindowSystem windowSystem(const std::string& display) {
        return EwmhWindowSystem(std::make_shared<X11ClientWindows>(std::make_shared<X11Connection>(display),
                                                                   resolver, scheduler));
    }

    QTemporaryDir temporary;
    std::filesystem::path root{temporary.path().toStdString()};
    SimApplicationCatalog catalog;
    ApplicationIdentityResolver resolver{catalog};
    QtScheduler scheduler;
};

TEST_F(EwmhWindowSystemTest, ListsReadsAndControlsTheWindowsOfAnApplication) {
    XServer server;
    if (auto why = server.start(true, root / "home"); !why.empty()) GTEST_SKIP() << why;
    TestXClient client(server.display);
    ASSERT_TRUE(client.ok());
    EwmhWindowSystem windows = windowSystem(server.display);

    const long pid = getpid();
    const long otherPid = static_cast<long>(server.serverPid());
    const Window first = client.open(
        {.netName = "Première fenêtre", .wmName = "legacy", .instance = "kovrelmine", .className = "Mine", .pid = pid});
    const Window other =
        client.open({.netName = "Someone else", .instance = "kovrelother", .className = "Other", .pid = otherPid});
    // Kept with another application's window, so that it does not follow ours when they are raised. It
    // names no class: its process's first window speaks for it.
    const Window dialog = client.open({.wmName = "Only WM_NAME", .pid = pid, .transientFor = other});
    const Window utility = client.open({.instance = "kovrelmine",
                                        .className = "Mine",
                                        .pid = pid,
                                        .windowType = std::string("_NET_WM_WINDOW_TYPE_UTILITY")});
    // Another process, and one that names none: the same application all the same.
    const Window second =
        client.open({.netName = "Second", .instance = "kovrelmine", .className = "Mine", .pid = otherPid});
    const Window third = client.open({.netName = "Third", .instance = "kovrelmine", .className = "Mine"});
    // Newest on top, front to back; another application's windows are not among them.
    const std::vector<Window> expected{third, second, utility, dialog, first};
    EXPECT_TRUE(QTest::qWaitFor([&] { return ids(windows.windows("kovrelmine")) == expected; }, waitMs));
    const auto listed = windows.windows("kovrelmine");
    EXPECT_EQ(listed.status, WindowStatus::success);
    EXPECT_EQ(ids(listed), expected);
    EXPECT_EQ(ids(windows.windows("kovrelother")), std::vector<Window>{other});
    EXPECT_EQ(windows.windows("org.example.Nothing").value, std::vector<WindowHandle>{});
    // Each window under its own process, or none.
    const struct {
        WindowHandle handle;
        std::int32_t pid;
    } owners[] = {{listed.value->at(0), 0}, {listed.value->at(1), static_cast<std::int32_t>(otherPid)},
                  {listed.value->at(4), static_cast<std::int32_t>(pid)}};
    for (const auto& owner : owners) {
        EXPECT_EQ(windows.owner(owner.handle).value, (WindowOwner{owner.pid, "kovrelmine"})) << owner.pid;
    }
    client.close(third);

    const struct {
        Window window;
        int titleStatus;
        std::optional<std::string> title;
        std::string subrole;
    } readings[] = {
        {first, WindowStatus::success, "Première fenêtre", standardWindowSubrole},
        {dialog, WindowStatus::success, "Only WM_NAME", "AXDialog"},
        {utility, WindowStatus::noValue, std::nullopt, "AXFloatingWindow"},
    };
    for (const auto& reading : readings) {
        const auto title = windows.title(reading.window);
        EXPECT_EQ(title.status, reading.titleStatus) << reading.subrole;
        EXPECT_EQ(title.value, reading.title) << reading.subrole;
        EXPECT_EQ(windows.subrole(reading.window).value, reading.subrole);
    }

    // Minimise and restore, as the window manager carries them out. The main window is the application's
    // front-most one that is not minimised, whichever process shows it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return ids(windows.windows("kovrelmine")).front() == second; }, waitMs));
    EXPECT_EQ(windows.flag(second, WindowFlag::minimized).value, false);
    EXPECT_EQ(windows.flag(second, WindowFlag::main).value, true);
    EXPECT_EQ(windows.setFlag(second, WindowFlag::minimized, true), WindowStatus::success);
    EXPECT_TRUE(QTest::qWaitFor([&] { return client.hidden(second); }, waitMs));
    EXPECT_EQ(windows.flag(second, WindowFlag::minimized).value, true);
    // With the front window minimised, the next one is the main one.
    EXPECT_EQ(windows.flag(second, WindowFlag::main).value, false);
    EXPECT_EQ(windows.flag(utility, WindowFlag::main).value, true);
    EXPECT_EQ(windows.setFlag(second, WindowFlag::minimized, false), WindowStatus::success);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !client.hidden(second) && client.active() == second; }, waitMs));
    EXPECT_EQ(windows.flag(second, WindowFlag::minimized).value, false);

    // Raising makes the window the active one and the front of its application's windows.
    EXPECT_EQ(windows.raise(first), WindowStatus::success);
    EXPECT_TRUE(QTest::qWaitFor([&] { return client.active() == first; }, waitMs));
    EXPECT_TRUE(QTest::qWaitFor([&] { return ids(windows.windows("kovrelmine")).front() == first; }, waitMs));
    EXPECT_EQ(windows.flag(first, WindowFlag::main).value, true);
    EXPECT_EQ(windows.flag(second, WindowFlag::main).value, false);
    EXPECT_EQ(windows.setFlag(second, WindowFlag::main, true), WindowStatus::success);
    EXPECT_TRUE(QTest::qWaitFor([&] { return client.active() == second; }, waitMs));
}

TEST_F(EwmhWindowSystemTest, AWindowThatIsGoneIsAnInvalidElement) {
    XServer server;
    if (auto why = server.start(true, root / "home"); !why.empty()) GTEST_SKIP() << why;
    TestXClient client(server.display);
    ASSERT_TRUE(client.ok());
    EwmhWindowSystem windows = windowSystem(server.display);
    const Window kept = client.open({.netName = "kept", .instance = "kovrelmine", .pid = getpid()});
    const Window gone = client.open({.netName = "gone", .instance = "kovrelmine", .pid = getpid()});
    EXPECT_TRUE(QTest::qWaitFor([&] { return windows.windows("kovrelmine").value->size() == 2; }, waitMs));
    const WindowHandle goneHandle = windows.windows("kovrelmine").value->front();
    ASSERT_EQ(X11ClientWindows::windowOf(goneHandle), gone);
    client.close(gone);

    // Closed by its owner, by the handle it was listed under or by its id, or a handle that never was a
    // window.
    for (const WindowHandle window : {goneHandle, static_cast<WindowHandle>(gone), WindowHandle{0x7fffff}}) {
        EXPECT_EQ(windows.title(window).status, WindowStatus::invalidUIElement);
        EXPECT_EQ(windows.subrole(window).status, WindowStatus::invalidUIElement);
        EXPECT_EQ(windows.owner(window).status, WindowStatus::invalidUIElement);
        EXPECT_EQ(windows.flag(window, WindowFlag::minimized).status, WindowStatus::invalidUIElement);
        EXPECT_EQ(windows.flag(window, WindowFlag::main).status, WindowStatus::invalidUIElement);
        EXPECT_EQ(windows.setFlag(window, WindowFlag::minimized, true), WindowStatus::invalidUIElement);
        EXPECT_EQ(windows.setFlag(window, WindowFlag::minimized, false), WindowStatus::invalidUIElement);
        EXPECT_EQ(windows.raise(window), WindowStatus::invalidUIElement);
    }
    EXPECT_EQ(ids(windows.windows("kovrelmine")), std::vector<Window>{kept});
}

TEST_F(EwmhWindowSystemTest, AWindowIdTheServerGivesOutAgainIsANewWindow) {
    XServer server;
    if (auto why = server.start(true, root / "home"); !why.empty()) GTEST_SKIP() << why;
    EwmhWindowSystem windows = windowSystem(server.display);
    // A client that ends frees its ids; the next client to connect gets the same range and, doing the same,
    // the same window id.
    Window first = 0;
    WindowHandle firstHandle = 0;
    {
        TestXClient ended(server.display);
        ASSERT_TRUE(ended.ok());
        first = ended.open({.netName = "before", .instance = "kovrelother"});
        ASSERT_TRUE(QTest::qWaitFor([&] { return ids(windows.windows("kovrelother")) == std::vector<Window>{first}; },
                                    waitMs));
        firstHandle = windows.windows("kovrelother").value->front();
    }
    TestXClient next(server.display);
    ASSERT_TRUE(next.ok());
    const Window again = next.open({.netName = "after", .instance = "kovrelother"});
    if (again != first) GTEST_SKIP() << "the server gave the new window another id";
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto listed = windows.windows("kovrelother");
            return listed.value && listed.value->size() == 1 && listed.value->front() != firstHandle;
        },
        waitMs));
    EXPECT_EQ(windows.title(firstHandle).status, WindowStatus::invalidUIElement);
    EXPECT_EQ(windows.raise(firstHandle), WindowStatus::invalidUIElement);
    EXPECT_EQ(windows.title(windows.windows("kovrelother").value->front()).value, "after");
}

TEST_F(EwmhWindowSystemTest, WithoutAWindowManagerOnlyPlainReadsWork) {
    XServer server;
    if (auto why = server.start(false, root / "home"); !why.empty()) GTEST_SKIP() << why;
    auto client = std::make_unique<TestXClient>(server.display);
    ASSERT_TRUE(client->ok());
    EwmhWindowSystem windows = windowSystem(server.display);
    const Window window = client->open({.netName = "unmanaged", .instance = "kovrelmine", .pid = getpid()});

    EXPECT_EQ(windows.windows("kovrelmine").status, WindowStatus::attributeUnsupported);
    EXPECT_EQ(windows.raise(window), WindowStatus::attributeUnsupported);
    EXPECT_EQ(windows.setFlag(window, WindowFlag::minimized, true), WindowStatus::attributeUnsupported);
    EXPECT_EQ(windows.setFlag(window, WindowFlag::minimized, false), WindowStatus::attributeUnsupported);
    EXPECT_EQ(windows.title(window).value, "unmanaged");

    // A display that went away is a plain failure. (Xlib would end the process for the test's own client.)
    client.reset();
    server.stop();
    EXPECT_EQ(windows.windows("kovrelmine").status, WindowStatus::failure);
    EXPECT_EQ(windows.raise(window), WindowStatus::failure);
    EXPECT_EQ(windows.title(window).status, WindowStatus::failure);
}

}  // namespace
}  // namespace kovrel
