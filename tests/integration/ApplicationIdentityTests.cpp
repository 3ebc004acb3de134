// One application-identity resolver behind the running-applications monitor and behind activation and
// window control, on Xvfb with openbox: windows of programs that run the same executable are told apart by
// their class, then by their launch record, and by the executable only last; both sides agree on what runs
// and on what is in front.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Agent/Control/AppActivator.h"
#include "Agent/Control/AppSwitchService.h"
#include "Agent/Control/WindowService.h"
#include "TestXClient.h"
#include "platform/linux/ApplicationIdentityResolver.h"
#include "platform/linux/EwmhWindowSystem.h"
#include "platform/linux/EwmhWorkspace.h"
#include "platform/linux/X11Connection.h"
#include "platform/linux/X11DesktopApplications.h"
#include "platform/linux/XdgApplicationCatalog.h"
#include "platform/qt/QtScheduler.h"
#include "platform/sim/SimAccessibility.h"
#include "platform/sim/SimLogger.h"
#include "shared/ErrorCode.h"
#include "support/XServer.h"
#include "tests/support/DesktopEntryFiles.h"

extern char** environ;

namespace kovrel {
namespace {

namespace fs = std::filesystem;
using testing::TestXClient;

constexpr int waitMs = 10000;

// A program that runs until the test ends, as the shell runs it with these extra variables.
class Program {
public:
    Program(const std::string& script, const std::vector<std::string>& variables) {
        std::vector<std::string> environment = variables;
        for (char** variable = environ; *variable != nullptr; ++variable) environment.emplace_back(*variable);
        std::vector<char*> envp;
        for (auto& variable : environment) envp.push_back(variable.data());
        envp.push_back(nullptr);
        std::string shell = "/bin/sh", dashC = "-c", command = script;
        char* argv[] = {shell.data(), dashC.data(), command.data(), nullptr};
        if (posix_spawn(&pid_, "/bin/sh", nullptr, nullptr, argv, envp.data()) != 0) pid_ = 0;
    }
    ~Program() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    int pid() const { return pid_; }
    // Whether it runs `name` by now (the shell has replaced itself).
    bool runs(const std::string& name) const {
        std::error_code error;
        return fs::read_symlink("/proc/" + std::to_string(pid_) + "/exe", error).filename() == name;
    }

private:
    pid_t pid_ = 0;
};

class ApplicationIdentityTest : public ::testing::Test {
protected:
    ApplicationIdentityTest()
        : root(temporary.path().toStdString()), applications(root / "data" / "applications") {
        fs::create_directories(applications);
        // Two terminals that run one program, told apart by class only, like xterm -class.
        entry("org.example.TermA.desktop", "Exec=sleep 300\nStartupWMClass=KovrelTermA\n");
        entry("org.example.TermB.desktop", "Exec=sleep 300\nStartupWMClass=KovrelTermB\n");
        entry("org.example.Launched.desktop", "Exec=true\n");
        setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        setenv("XDG_DATA_DIRS", (root / "nothing").c_str(), 1);
    }

    void entry(const std::string& file, const std::string& extra) {
        writeFile(applications / file, desktopEntry(file, extra));
    }

    QTemporaryDir temporary;
    fs::path root;
    fs::path applications;
};

TEST_F(ApplicationIdentityTest,
       WindowsOfOneProgramWithTheirOwnEntriesAreTwoApplicationsAndTheRightOneIsInFront) {
    XServer server;
    if (auto why = server.start(true, root / "home"); !why.empty()) GTEST_SKIP() << why;
    TestXClient client(server.display);
    ASSERT_TRUE(client.ok());

    const Program termA("exec sleep 300", {});
    const Program termB("exec sleep 300", {});
    // Started from the entry by a launcher: GIO records the entry for the very process it started.
    const std::string launchedFile = (applications / "org.example.Launched.desktop").string();
    const Program launched("export GIO_LAUNCHED_DESKTOP_FILE_PID=$$; exec sleep 300",
                           {"GIO_LAUNCHED_DESKTOP_FILE=" + launchedFile});
    // Its child inherits the variable, but the record names another process: only the program counts.
    const Program child("exec sleep 300",
                        {"GIO_LAUNCHED_DESKTOP_FILE=" + launchedFile, "GIO_LAUNCHED_DESKTOP_FILE_PID=1"});
    // Started from one entry, its window says it is another application's: what the window says counts.
    const Program relaunched("export GIO_LAUNCHED_DESKTOP_FILE_PID=$$; exec sleep 300",
                             {"GIO_LAUNCHED_DESKTOP_FILE=" + launchedFile});
    for (const Program* program : {&termA, &termB, &launched, &child, &relaunched}) {
        ASSERT_GT(program->pid(), 0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return program->runs("sleep"); }, waitMs));
    }

    XdgApplicationCatalog catalog("C");
    ApplicationIdentityResolver resolver(catalog);
    const auto connection = std::make_shared<X11Connection>(server.display);
    QtScheduler scheduler;
    auto clients = std::make_shared<X11ClientWindows>(connection, resolver, scheduler);
    EwmhWorkspace workspace(clients, scheduler);
    X11DesktopApplications desktop(clients, resolver);
    ASSERT_TRUE(workspace.connected());

    const Window windowA = client.open({.instance = "sleep", .className = "KovrelTermA", .pid = termA.pid()});
    const Window windowB = client.open({.instance = "sleep", .className = "KovrelTermB", .pid = termB.pid()});
    client.open({.instance = "sleep", .className = "Unknown", .pid = launched.pid()});
    client.open({.instance = "sleep", .className = "Unknown", .pid = child.pid()});
    client.open({.instance = "sleep", .className = "KovrelTermB", .pid = relaunched.pid()});

    using App = RunningApplication;
    const std::vector<App> expected{{"org.example.TermA", true},
                                    {"org.example.TermB", true},
                                    {"org.example.Launched", true},
                                    // The program's name is shared by both terminals: the first entry.
                                    {"org.example.TermA", true},
                                    {"org.example.TermB", true}};
    EXPECT_TRUE(QTest::qWaitFor([&] { return workspace.runningApplications() == expected; }, waitMs));
    const auto running = desktop.runningApplications();
    ASSERT_EQ(running.size(), expected.size());
    for (std::size_t i = 0; i < running.size(); ++i)
        EXPECT_EQ(running[i].bundleId, expected[i].bundleId) << i;
    EXPECT_EQ(desktop.runningApplications("org.example.TermB").size(), 2u);
    EXPECT_EQ(desktop.runningApplications("org.example.TermB").front().pid, termB.pid());

    for (const auto& [window, bundleId] :
         {std::pair{windowB, "org.example.TermB"}, std::pair{windowA, "org.example.TermA"},
          std::pair{windowB, "org.example.TermB"}}) {
        client.activate(window);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                const auto front = desktop.frontmostApplication();
                return workspace.frontmostBundleId() == bundleId && front && front->bundleId == bundleId;
            },
            waitMs))
            << bundleId;
    }

    // A window that is gone says nothing of itself, and ties nothing to an entry.
    client.close(windowB);
    const auto gone = ApplicationIdentityResolver::describeWindow(*connection, windowB, 0);
    EXPECT_TRUE(gone.className.empty() && gone.instanceName.empty() && gone.applicationId.empty());
    EXPECT_EQ(resolver.resolve(gone), std::nullopt);
    EXPECT_TRUE(connection->connected());
}

// Everyday programs that never name their process: xmessage, one process per window. An application is
// every window that its entry claims, and every part of window control acts on the same windows.
class ApplicationWindowsTest : public ApplicationIdentityTest {
protected:
    ApplicationWindowsTest() {
        // Claims every xmessage window by its class; the two below claim theirs by instance name, which is
        // the closer match.
        entry("org.example.Amsg.desktop", "Exec=xmessage any\nStartupWMClass=Xmessage\n");
        entry("org.example.Notes.desktop", "Exec=xmessage notes\nStartupWMClass=kovrelnotes\n");
        entry("org.example.Kovrelmsg.desktop", "Exec=xmessage msg\nStartupWMClass=kovrelmsg\n");
    }

    struct Desktop {
        Desktop(const std::string& display, ApplicationIdentityResolver& resolver)
            : clients(std::make_shared<X11ClientWindows>(std::make_shared<X11Connection>(display), resolver,
                                                         scheduler)),
              workspace(clients, scheduler),
              applications(clients, resolver),
              windowSystem(clients) {}

        QtScheduler scheduler;
        std::shared_ptr<X11ClientWindows> clients;
        EwmhWorkspace workspace;
        X11DesktopApplications applications;
        EwmhWindowSystem windowSystem;
        SimAccessibility accessibility{true};
        SimLogger logger;
        AppActivator activator{applications, logger};
        WindowService service{activator, applications, windowSystem, accessibility, logger};
        AppSwitchService switcher{activator, service, applications};
    };

    static std::unique_ptr<Program> xmessage(const std::string& display, const std::string& name,
                                             const std::string& title) {
        return std::make_unique<Program>("exec xmessage -name " + name + " -title '" + title + "' " + name,
                                         std::vector<std::string>{"DISPLAY=" + display});
    }

    // Waits for the outcome of an asynchronous operation.
    static std::optional<ServiceError> completed(const std::function<void(ServiceCompletion)>& operation) {
        std::optional<std::optional<ServiceError>> outcome;
        operation([&](std::optional<ServiceError> failure) { outcome = failure; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return outcome.has_value(); }, waitMs));
        return outcome.value_or(ServiceError{ErrorCode::activationFailed(), "no outcome"});
    }

    static std::vector<std::string> titles(const std::vector<WindowInfo>& windows) {
        std::vector<std::string> found;
        for (const auto& window : windows) found.push_back(window.title);
        std::sort(found.begin(), found.end());
        return found;
    }
};

TEST_F(ApplicationWindowsTest, AnApplicationIsEveryWindowItsEntryClaimsWhicheverProcessShowsIt) {
    if (access("/usr/bin/xmessage", X_OK) != 0) GTEST_SKIP() << "xmessage is not installed";
    XServer server;
    if (auto why = server.start(true, root / "home"); !why.empty()) GTEST_SKIP() << why;
    TestXClient client(server.display);
    ASSERT_TRUE(client.ok());
    XdgApplicationCatalog catalog("C");
    ApplicationIdentityResolver resolver(catalog);
    Desktop desktop(server.display, resolver);

    const std::string notes = "org.example.Notes";
    const auto first = xmessage(server.display, "kovrelnotes", "first note");
    auto second = xmessage(server.display, "kovrelnotes", "second note");
    const auto other = xmessage(server.display, "kovrelmsg", "other message");
    const std::vector<std::string> both{"first note", "second note"};
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto listed = desktop.service.windows(notes);
            return listed.ok() && titles(listed.value()) == both &&
                   desktop.service.windowTitles("org.example.Kovrelmsg").value() ==
                       std::vector<std::string>{"other message"};
        },
        waitMs));
    // The monitor, the running copies and the windows agree; the closer claim wins over the class.
    const auto running = desktop.workspace.runningApplications();
    EXPECT_EQ(std::count(running.begin(), running.end(), RunningApplication{notes, true}), 2);
    EXPECT_EQ(std::count(running.begin(), running.end(), RunningApplication{"org.example.Kovrelmsg", true}), 1);
    EXPECT_EQ(std::count(running.begin(), running.end(), RunningApplication{"org.example.Amsg", true}), 0);
    EXPECT_EQ(desktop.applications.runningApplications(notes).size(), 2u);
    EXPECT_TRUE(desktop.service.windows("org.example.Amsg").value().empty());
    auto editorTitles = desktop.service.windowTitles(notes).value();
    std::sort(editorTitles.begin(), editorTitles.end());
    EXPECT_EQ(editorTitles, both);
    const auto activeTitle = [&] { return desktop.windowSystem.title(client.active()).value.value_or(""); };

    // Focusing by title finds a window of either process, and the application is then in front.
    const struct {
        std::string owner;
        std::string text;
        std::string title;
    } focused[] = {{notes, "second", "second note"},
                   {notes, "FIRST", "first note"},
                   {"org.example.Kovrelmsg", "message", "other message"},
                   {notes, "second note", "second note"}};
    for (const auto& [owner, text, title] : focused) {
        EXPECT_EQ(completed([&](ServiceCompletion done) {
                      desktop.service.focusWindow(owner, text, std::move(done));
                  }),
                  std::nullopt)
            << title;
        EXPECT_TRUE(QTest::qWaitFor([&] { return activeTitle() == title; }, waitMs)) << title;
        EXPECT_TRUE(QTest::qWaitFor([&] { return desktop.workspace.frontmostBundleId() == owner; }, waitMs));
    }

    // The next window of the application is the other process's.
    EXPECT_EQ(completed([&](ServiceCompletion done) {
                  desktop.switcher.switchTo(notes, FrontmostBehavior::nextWindow, std::move(done));
              }),
              std::nullopt);
    EXPECT_TRUE(QTest::qWaitFor([&] { return activeTitle() == "first note"; }, waitMs));

    // Hiding takes every window of the application away; showing it again brings every one back.
    std::vector<Window> noteWindows;
    const auto listedNotes = desktop.windowSystem.windows(notes);
    for (const WindowHandle handle : listedNotes.value.value_or(std::vector<WindowHandle>{}))
        noteWindows.push_back(X11ClientWindows::windowOf(handle));
    ASSERT_EQ(noteWindows.size(), 2u);
    const auto allHidden = [&](bool hidden) {
        return std::all_of(noteWindows.begin(), noteWindows.end(),
                           [&](Window window) { return client.hidden(window) == hidden; });
    };
    EXPECT_EQ(completed([&](ServiceCompletion done) {
                  desktop.switcher.switchTo(notes, FrontmostBehavior::hide, std::move(done));
              }),
              std::nullopt);
    EXPECT_TRUE(QTest::qWaitFor([&] { return allHidden(true); }, waitMs));
    EXPECT_TRUE(desktop.applications.runningApplications(notes).front().hidden);
    EXPECT_EQ(completed([&](ServiceCompletion done) { desktop.activator.activate(notes, std::move(done)); }),
              std::nullopt);
    EXPECT_TRUE(QTest::qWaitFor([&] { return allHidden(false); }, waitMs));

    // Minimising everything reaches windows without a process too, and restores them all.
    std::vector<Window> everything = noteWindows;
    everything.push_back(X11ClientWindows::windowOf(
        desktop.windowSystem.windows("org.example.Kovrelmsg").value.value().at(0)));
    const auto everythingHidden = [&](bool hidden) {
        return std::all_of(everything.begin(), everything.end(),
                           [&](Window window) { return client.hidden(window) == hidden; });
    };
    EXPECT_EQ(desktop.service.toggleMinimizeAll(), std::nullopt);
    EXPECT_TRUE(QTest::qWaitFor([&] { return everythingHidden(true); }, waitMs));
    EXPECT_EQ(desktop.service.toggleMinimizeAll(), std::nullopt);
    EXPECT_TRUE(QTest::qWaitFor([&] { return everythingHidden(false); }, waitMs));

    // A reference stays with its window: the other process ending takes only its own window's.
    const auto before = desktop.service.windows(notes).value();
    second.reset();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return titles(desktop.service.windows(notes).value()) == std::vector<std::string>{"first note"}; },
        waitMs));
    const auto after = desktop.service.windows(notes).value();
    const auto kept = std::find_if(before.begin(), before.end(),
                                   [](const WindowInfo& window) { return window.title == "first note"; });
    ASSERT_NE(kept, before.end());
    EXPECT_EQ(after.at(0).ref, kept->ref);
}

}  // namespace
}  // namespace kovrel
