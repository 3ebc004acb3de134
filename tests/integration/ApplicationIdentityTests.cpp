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
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TestXClient.h"
#include "platform/linux/ApplicationIdentityResolver.h"
#include "platform/linux/EwmhWorkspace.h"
#include "platform/linux/X11Connection.h"
#include "platform/linux/X11DesktopApplications.h"
#include "platform/linux/XdgApplicationCatalog.h"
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
    EwmhWorkspace workspace(connection, resolver);
    X11DesktopApplications desktop(connection, resolver);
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

}  // namespace
}  // namespace kovrel
