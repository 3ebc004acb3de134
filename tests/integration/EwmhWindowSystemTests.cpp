// Window control against a real display server (Xvfb) and window manager (openbox), both started here: the
// test's own client windows are listed by process, read back, minimised, restored and raised, and the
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
#include "platform/linux/EwmhWindowSystem.h"
#include "platform/linux/X11Connection.h"
#include "support/XServer.h"

namespace kovrel {
namespace {

using testing::TestXClient;

constexpr int waitMs = 10000;

class EwmhWindowSystemTest : public ::testing::Test {
protected:
    QTemporaryDir temporary;
    std::filesystem::path root{temporary.path().toStdString()};
};

TEST_F(EwmhWindowSystemTest, ListsReadsAndControlsTheWindowsOfAProcess) {
    XServer server;
    if (auto why = server.start(true, root / "home"); !why.empty()) GTEST_SKIP() << why;
    TestXClient client(server.display);
    ASSERT_TRUE(client.ok());
    EwmhWindowSystem windows(std::make_shared<X11Connection>(server.display));

    const long pid = getpid();
    const long otherPid = static_cast<long>(server.serverPid());
    const Window first = client.open({.netName = "Première fenêtre", .wmName = "legacy", .pid = pid});
    const Window other = client.open({.netName = "Someone else", .pid = otherPid});
    // Kept with another process's window, so that it does not follow ours when they are raised.
    const Window dialog = client.open({.wmName = "Only WM_NAME", .pid = pid, .transientFor = other});
    const Window utility =
        client.open({.pid = pid, .windowType = std::string("_NET_WM_WINDOW_TYPE_UTILITY")});
    const Window second = client.open({.netName = "Second", .pid = pid});
    // Newest on top, front to back; another process's windows are not among them.
    const std::vector<WindowHandle> expected{second, utility, dialog, first};
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return windows.windows(static_cast<std::int32_t>(pid)).value == expected; }, waitMs));
    const auto listed = windows.windows(static_cast<std::int32_t>(pid));
    EXPECT_EQ(listed.status, WindowStatus::success);
    EXPECT_EQ(listed.value, expected);
    EXPECT_EQ(windows.windows(static_cast<std::int32_t>(otherPid)).value, std::vector<WindowHandle>{other});
    EXPECT_EQ(windows.windows(999999).value, std::vector<WindowHandle>{});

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

    // Minimise and restore, as the window manager carries them out.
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

    // Raising makes the window the active one and the front of its process's windows.
    EXPECT_EQ(windows.raise(first), WindowStatus::success);
    EXPECT_TRUE(QTest::qWaitFor([&] { return client.active() == first; }, waitMs));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return windows.windows(static_cast<std::int32_t>(pid)).value->front() == first; }, waitMs));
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
    EwmhWindowSystem windows(std::make_shared<X11Connection>(server.display));
    const Window kept = client.open({.netName = "kept", .pid = getpid()});
    const Window gone = client.open({.netName = "gone", .pid = getpid()});
    EXPECT_TRUE(QTest::qWaitFor([&] { return windows.windows(getpid()).value->size() == 2; }, waitMs));
    client.close(gone);

    // Closed by its owner, or a handle that never was a window.
    for (const WindowHandle window : {static_cast<WindowHandle>(gone), WindowHandle{0x7fffff}}) {
        EXPECT_EQ(windows.title(window).status, WindowStatus::invalidUIElement);
        EXPECT_EQ(windows.subrole(window).status, WindowStatus::invalidUIElement);
        EXPECT_EQ(windows.flag(window, WindowFlag::minimized).status, WindowStatus::invalidUIElement);
        EXPECT_EQ(windows.flag(window, WindowFlag::main).status, WindowStatus::invalidUIElement);
        EXPECT_EQ(windows.setFlag(window, WindowFlag::minimized, true), WindowStatus::invalidUIElement);
        EXPECT_EQ(windows.setFlag(window, WindowFlag::minimized, false), WindowStatus::invalidUIElement);
        EXPECT_EQ(windows.raise(window), WindowStatus::invalidUIElement);
    }
    // The list read before the manager noticed may still name it; the survivors are still listed.
    const auto listed = windows.windows(getpid());
    EXPECT_EQ(listed.status, WindowStatus::success);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return windows.windows(getpid()).value == std::vector<WindowHandle>{kept}; }, waitMs));
}

TEST_F(EwmhWindowSystemTest, WithoutAWindowManagerOnlyPlainReadsWork) {
    XServer server;
    if (auto why = server.start(false, root / "home"); !why.empty()) GTEST_SKIP() << why;
    auto client = std::make_unique<TestXClient>(server.display);
    ASSERT_TRUE(client->ok());
    EwmhWindowSystem windows(std::make_shared<X11Connection>(server.display));
    const Window window = client->open({.netName = "unmanaged", .pid = getpid()});

    EXPECT_EQ(windows.windows(getpid()).status, WindowStatus::attributeUnsupported);
    EXPECT_EQ(windows.raise(window), WindowStatus::attributeUnsupported);
    EXPECT_EQ(windows.setFlag(window, WindowFlag::minimized, true), WindowStatus::attributeUnsupported);
    EXPECT_EQ(windows.setFlag(window, WindowFlag::minimized, false), WindowStatus::attributeUnsupported);
    EXPECT_EQ(windows.title(window).value, "unmanaged");

    // A display that went away is a plain failure. (Xlib would end the process for the test's own client.)
    client.reset();
    server.stop();
    EXPECT_EQ(windows.windows(getpid()).status, WindowStatus::failure);
    EXPECT_EQ(windows.raise(window), WindowStatus::failure);
    EXPECT_EQ(windows.title(window).status, WindowStatus::failure);
}

}  // namespace
}  // namespace kovrel
