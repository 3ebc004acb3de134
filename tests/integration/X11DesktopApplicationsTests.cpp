// Installed and running applications on a real desktop: desktop entries in a temporary data folder found
// and launched through GIO, and client windows on Xvfb with openbox tied back to their entries.
// GIO reads the data folders once per process, so every test here shares one folder made at first use.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "TestXClient.h"
#include "Agent/App/OpenFileLimit.h"
#include "platform/linux/SessionBus.h"
#include "platform/linux/X11Connection.h"
#include "platform/linux/X11DesktopApplications.h"
#include "platform/linux/XdgApplicationCatalog.h"
#include "platform/qt/QtScheduler.h"
#include "support/XServer.h"
#include "tests/support/DesktopEntryFiles.h"
#include "tests/support/ScopedEnv.h"

namespace kovrel {
namespace {

namespace fs = std::filesystem;
using testing::TestXClient;

constexpr int waitMs = 10000;

struct DataHome {
    QTemporaryDir temporary;
    fs::path root{temporary.path().toStdString()};
    fs::path applications = root / "data" / "applications";
    fs::path launchOutput = root / "launched";
    fs::path script = root / "launch.sh";
    fs::path environmentOutput = root / "environment";

    DataHome() {
        fs::create_directories(applications / "sub");
        entry(applications / "org.example.Probe.desktop", "Exec=true\nStartupWMClass=KovrelProbe\n");
        // Quoted arguments, a shell character and a field code with nothing to expand.
        entry(applications / "org.example.Launch.desktop",
              "Exec=" + script.string() + " \"two words\" \"a;touch " + (root / "pwned").string() +
                  "\" %f\nStartupNotify=true\n");
        // What a launched program gets: its soft open-file limit and its environment; and some output.
        const std::string partial = (root / "environment-partial").string();
        entry(applications / "org.example.Environment.desktop",
              "Exec=sh -c \"echo kovrel-child-noise >&2; echo kovrel-child-output; ulimit -Sn > " + partial +
                  "; env >> " + partial + "; mv " + partial + " " + environmentOutput.string() +
                  "\"\nStartupNotify=true\n");
        entry(applications / "org.example.Broken.desktop", "Exec=/nonexistent/kovrel-missing-program\n");
        entry(applications / "xvfbish.desktop", "Exec=Xvfb :99\n");
        entry(applications / "sub" / "inner.desktop", "Exec=true\n");
        // What ids with a path in them would reach if they were let through.
        entry(applications / ".hidden.desktop", "Exec=true\n");
        entry(root / "data" / "outside.desktop", "Exec=true\n");
        std::ofstream(script)
            << "#!/bin/sh\nprintf '%s\\n' \"$$\" \"$#\" \"$1\" \"$2\" \"$DESKTOP_STARTUP_ID\" > "
            << root.string() << "/partial && mv " << root.string() << "/partial " << launchOutput.string()
            << "\nexec sleep 30\n";
        chmod(script.c_str(), 0755);
        setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        setenv("XDG_DATA_DIRS", (root / "nothing").c_str(), 1);
    }

    static void entry(const fs::path& path, const std::string& extra) {
        writeFile(path, desktopEntry(path.filename().string(), extra));
    }

    // The lines the launched script wrote: its pid, its argument count, its first two arguments and its
    // startup-notification id.
    std::vector<std::string> launched() const {
        std::ifstream in(launchOutput);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
};

DataHome& dataHome() {
    static DataHome home;
    return home;
}

class X11DesktopApplicationsTest : public ::testing::Test {
protected:
    X11DesktopApplicationsTest() : home(dataHome()) { fs::remove(home.launchOutput); }
    ~X11DesktopApplicationsTest() override {
        for (const int pid : started) kill(pid, SIGTERM);
    }

    // Opens the location and waits for the completion; its error, or none.
    std::optional<std::string> open(DesktopApplications& applications, const std::string& location) {
        int calls = 0;
        std::optional<std::string> error;
        applications.openApplication(location, true, [&](std::optional<std::string> failure) {
            ++calls;
            error = std::move(failure);
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return calls > 0; }, waitMs));
        QCoreApplication::processEvents();
        EXPECT_EQ(calls, 1) << location;
        return error;
    }

    // Launches the script's entry and waits until the program runs; its pid.
    int launchScript(DesktopApplications& applications) {
        const auto location = applications.installedApplicationLocation("org.example.Launch");
        EXPECT_TRUE(location.has_value());
        if (!location) return 0;
        EXPECT_EQ(open(applications, *location), std::nullopt);
        EXPECT_TRUE(QTest::qWaitFor([&] { return home.launched().size() == 5; }, waitMs));
        const auto lines = home.launched();
        if (lines.size() != 5) return 0;
        const int pid = std::atoi(lines[0].c_str());
        started.push_back(pid);
        return pid;
    }

    // The client windows of this display, as the agent shares them between its backends.
    std::shared_ptr<X11ClientWindows> clients(const std::string& display) {
        return std::make_shared<X11ClientWindows>(std::make_shared<X11Connection>(display), resolver,
                                                  scheduler);
    }

    DataHome& home;
    XdgApplicationCatalog catalog{"C"};
    ApplicationIdentityResolver resolver{catalog};
    QtScheduler scheduler;
    std::vector<int> started;
};

TEST_F(X11DesktopApplicationsTest, FindsInstalledEntriesAndRefusesIdsThatAreNoFileNames) {
    X11DesktopApplications applications(clients(":65533"), resolver);
    EXPECT_EQ(applications.installedApplicationLocation("org.example.Probe"),
              (home.applications / "org.example.Probe.desktop").string());
    EXPECT_EQ(applications.installedApplicationLocation("sub-inner"),
              (home.applications / "sub" / "inner.desktop").string());
    for (const std::string& id : {std::string("org.example.Missing"), std::string("org.example.probe"),
                                  std::string(""), std::string("../outside"), std::string("sub/inner"),
                                  std::string(".hidden"), std::string("org.example.Probe\0x", 19)}) {
        EXPECT_EQ(applications.installedApplicationLocation(id), std::nullopt) << id;
    }
}

TEST_F(X11DesktopApplicationsTest, LaunchesThroughGioWithoutAShell) {
    X11DesktopApplications applications(clients(":65533"), resolver);
    const int pid = launchScript(applications);
    EXPECT_GT(pid, 0);
    EXPECT_EQ(home.launched(), (std::vector<std::string>{std::to_string(pid), "2", "two words",
                                                         "a;touch " + (home.root / "pwned").string(), ""}));
    EXPECT_FALSE(fs::exists(home.root / "pwned"));

    const auto broken = open(applications, (home.applications / "org.example.Broken.desktop").string());
    ASSERT_TRUE(broken.has_value());
    EXPECT_FALSE(broken->empty());
    EXPECT_TRUE(open(applications, home.script.string()).has_value());
    EXPECT_TRUE(open(applications, (home.root / "nothing-here.desktop").string()).has_value());
}

TEST_F(X11DesktopApplicationsTest, TiesRunningWindowsToTheirEntries) {
    XServer server;
    if (auto why = server.start(true, home.root / "home"); !why.empty()) GTEST_SKIP() << why;
    TestXClient client(server.display);
    ASSERT_TRUE(client.ok());
    X11DesktopApplications applications(clients(server.display), resolver);
    client.watchStartup();
    const int launched = launchScript(applications);
    ASSERT_GT(launched, 0);
    // The launch was announced to the window manager under the id the program got.
    const std::string startupId = home.launched()[4];
    EXPECT_TRUE(startupId.starts_with("kovrel-")) << startupId;
    EXPECT_TRUE(QTest::qWaitFor([&] { return !client.startupMessages().empty(); }, waitMs));
    EXPECT_EQ(client.startupMessages(),
              std::vector<std::string>{"new: ID=\"" + startupId +
                                       "\" NAME=\"org.example.Launch.desktop\" SCREEN=0"});

    const int own = getpid();
    const auto xvfb = static_cast<int>(server.serverPid());
    const auto openbox = static_cast<int>(server.windowManagerPid());
    const Window probe = client.open({.instance = "kovrelprobe", .className = "KovrelProbe", .pid = own});
    const Window script = client.open({.pid = launched});
    const Window scriptDialog = client.open({.pid = launched, .transientFor = script});
    client.open({.pid = xvfb});
    client.open({.instance = "nobody", .className = "Nobody", .pid = openbox});
    client.open({.netName = "no process"});

    const auto path = [&](const char* file) {
        return std::optional<std::string>((home.applications / file).string());
    };
    // Class first, then the launch record, then the program's name; one entry per process, and one per
    // window that names no process.
    const std::vector<ApplicationProcess> expected{
        {own, "org.example.Probe", path("org.example.Probe.desktop"), true, false},
        {launched, "org.example.Launch", path("org.example.Launch.desktop"), true, false},
        {xvfb, "xvfbish", path("xvfbish.desktop"), true, false},
        {openbox, std::nullopt, std::nullopt, true, false},
        {0, std::nullopt, std::nullopt, true, false},
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return applications.runningApplications() == expected; }, waitMs));
    EXPECT_EQ(applications.runningApplications(), expected);
    EXPECT_EQ(applications.runningApplications("org.example.Launch"),
              std::vector<ApplicationProcess>{expected[1]});
    EXPECT_EQ(applications.runningApplications("org.example.launch"), std::vector<ApplicationProcess>{});
    EXPECT_EQ(applications.runningApplication(xvfb), expected[2]);

    client.activate(probe);
    EXPECT_TRUE(QTest::qWaitFor([&] { return applications.frontmostApplication() == expected[0]; }, waitMs));

    // Hiding minimises every window of the process; opening it again brings it back instead of a new copy.
    applications.hide(expected[1]);
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return client.hidden(script) && client.hidden(scriptDialog); }, waitMs));
    EXPECT_EQ(applications.runningApplication(launched)->hidden, true);
    EXPECT_FALSE(client.hidden(probe));
    fs::remove(home.launchOutput);
    EXPECT_EQ(open(applications, *expected[1].location), std::nullopt);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const Window active = client.active();
            return (active == script || active == scriptDialog) && !client.hidden(active);
        },
        waitMs));
    EXPECT_EQ(applications.runningApplication(launched)->hidden, false);
    QTest::qWait(200);
    EXPECT_FALSE(fs::exists(home.launchOutput));

    // A process whose windows are all closed still runs; one that ended does not.
    client.close(script);
    client.close(scriptDialog);
    EXPECT_TRUE(QTest::qWaitFor([&] { return applications.runningApplications().size() == 4; }, waitMs));
    EXPECT_EQ(applications.runningApplication(launched)->bundleId, "org.example.Launch");
    kill(launched, SIGKILL);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !applications.runningApplication(launched); }, waitMs));
}

// Right after a hide the manager may still name the minimised window active; nothing is in front then, so a
// second press brings the application back instead of hiding it again.
TEST_F(X11DesktopApplicationsTest, MinimisedActiveWindowIsNotInFront) {
    XServer server;
    if (auto why = server.start(false, home.root / "home"); !why.empty()) GTEST_SKIP() << why;
    TestXClient client(server.display);
    ASSERT_TRUE(client.ok());
    X11DesktopApplications applications(clients(server.display), resolver);
    const int own = getpid();
    const Window window = client.open({.instance = "kovrelprobe", .className = "KovrelProbe", .pid = own});
    const Window root = client.root();
    client.setLongs(root, "_NET_CLIENT_LIST", XA_WINDOW, {window});
    client.setLongs(root, "_NET_ACTIVE_WINDOW", XA_WINDOW, {window});
    ASSERT_TRUE(applications.frontmostApplication().has_value());
    EXPECT_EQ(applications.frontmostApplication()->pid, own);

    client.setLongs(window, "_NET_WM_STATE", XA_ATOM, {client.atom("_NET_WM_STATE_HIDDEN")});
    EXPECT_EQ(applications.frontmostApplication(), std::nullopt);
}

// A launched program gets the user's environment and not the agent's adjustments to its own: the soft
// open-file limit the agent started with, no guard against starting a session bus, and a startup id that
// carries the X server's time of the launch; what it prints does not land in the agent's output.
TEST_F(X11DesktopApplicationsTest, LaunchedProgramsGetTheUsersEnvironment) {
    XServer server;
    if (auto why = server.start(true, home.root / "home"); !why.empty()) GTEST_SKIP() << why;
    X11DesktopApplications applications(clients(server.display), resolver);

    // As the agent starts in a session with a low soft limit and no session bus.
    const auto before = OpenFileLimit::current();
    ASSERT_TRUE(before) << before.error();
    if (before->hard < 64) GTEST_SKIP() << "hard open-file limit " << before->hard << " leaves nothing to raise";
    const std::uint64_t userLimit = std::min<std::uint64_t>(before->hard / 2, 256);
    const rlimit low{static_cast<rlim_t>(userLimit), static_cast<rlim_t>(before->hard)};
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    ASSERT_TRUE(OpenFileLimit::raiseToHardLimit());
    ScopedEnv noBus("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    ScopedEnv noRuntime("XDG_RUNTIME_DIR", (home.root / "no-runtime").string());
    SessionBus::preventAutolaunch();
    ASSERT_STREQ(std::getenv("DBUS_SESSION_BUS_ADDRESS"), SessionBus::unreachableAddress);

    // The agent's own output, caught while it launches.
    const fs::path agentOutput = home.root / "agent-stderr";
    const int caught = ::open(agentOutput.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(caught, 0);
    const int savedStderr = ::dup(2);
    const int savedStdout = ::dup(1);
    ::dup2(caught, 2);
    ::dup2(caught, 1);
    const auto location = applications.installedApplicationLocation("org.example.Environment");
    std::optional<std::string> failure = std::string("no entry");
    if (location) failure = open(applications, *location);
    const bool ran = QTest::qWaitFor([&] { return fs::exists(home.environmentOutput); }, waitMs);
    ::dup2(savedStdout, 1);
    ::dup2(savedStderr, 2);
    ::close(savedStdout);
    ::close(savedStderr);
    ::close(caught);
    const rlimit restored{static_cast<rlim_t>(before->soft), static_cast<rlim_t>(before->hard)};
    ::setrlimit(RLIMIT_NOFILE, &restored);
    ASSERT_EQ(failure, std::nullopt);
    ASSERT_TRUE(ran);

    std::ifstream in(home.environmentOutput);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), std::to_string(userLimit));
    std::optional<std::string> startupId;
    for (const std::string& line : lines) {
        EXPECT_FALSE(line.starts_with("DBUS_SESSION_BUS_ADDRESS=")) << line;
        if (line.starts_with("DESKTOP_STARTUP_ID=")) startupId = line.substr(std::string("DESKTOP_STARTUP_ID=").size());
    }
    ASSERT_TRUE(startupId.has_value());
    const auto stamp = startupId->rfind("_TIME");
    ASSERT_NE(stamp, std::string::npos) << *startupId;
    const std::string time = startupId->substr(stamp + 5);
    EXPECT_FALSE(time.empty());
    EXPECT_EQ(time.find_first_not_of("0123456789"), std::string::npos) << *startupId;
    EXPECT_GT(std::strtoull(time.c_str(), nullptr, 10), 0u) << *startupId;

    std::ifstream agent(agentOutput);
    const std::string printed((std::istreambuf_iterator<char>(agent)), std::istreambuf_iterator<char>());
    EXPECT_EQ(printed.find("kovrel-child-"), std::string::npos) << printed;

    fs::remove(home.environmentOutput);
}

}  // namespace
}  // namespace kovrel
