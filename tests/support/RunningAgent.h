#pragma once

// The real kovrel-agent process for end-to-end tests: a sandbox of temporary HOME and XDG folders, the process
// with everything it writes to stderr, and a phone paired before the agent starts.
//
// The sandbox gives the agent no display and an unreachable session bus by default, so it never touches the
// user's files, desktop or keyring (its credentials go to a file in the temporary data folder). Tests that want a
// display or a bus set DISPLAY / DBUS_SESSION_BUS_ADDRESS / QT_QPA_PLATFORM in `environment` themselves.

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "shared/PreSharedKey.h"
#include "shared/Uuid.h"

namespace kovrel {

inline constexpr std::chrono::milliseconds agentStartTimeout{10000};

// The built kovrel-agent executable.
QString agentBinaryPath();

// The TCP ports on which the process has a listening socket: its socket descriptors matched against the
// kernel's tables of listening TCP sockets.
std::set<std::uint16_t> listeningPorts(qint64 pid);

// The process's resident memory now, in MiB.
double residentMiB(qint64 pid);

// Temporary HOME, XDG data/runtime/config folders and the environment that points the agent at them.
class AgentSandbox {
public:
    AgentSandbox();

    bool valid() const { return valid_; }
    QString path(const char* folder) const { return root_.path() + "/" + folder; }
    std::filesystem::path dataDirectory() const {
        return std::filesystem::path(path("data").toStdString()) / "Kovrel";
    }
    // The agent's id from its identity file, once it wrote one.
    std::optional<std::string> agentIdText() const;

    QProcessEnvironment environment;

private:
    QTemporaryDir root_;
    bool valid_ = false;
};

// One agent process with everything it wrote to stderr.
class AgentProcess {
public:
    explicit AgentProcess(const QProcessEnvironment& environment, const QString& program = agentBinaryPath());
    ~AgentProcess();
    AgentProcess(const AgentProcess&) = delete;
    AgentProcess& operator=(const AgentProcess&) = delete;

    bool started();
    qint64 pid() const { return process_.processId(); }
    bool running() const { return process_.state() == QProcess::Running; }

    // Everything written to stderr so far.
    std::string errorOutput();
    bool waitForOutput(const std::string& fragment, std::chrono::milliseconds timeout = agentStartTimeout);
    // The port from the listener's "server started" line.
    std::optional<std::uint16_t> waitForPort(std::chrono::milliseconds timeout = agentStartTimeout);
    // SIGTERM, then the exit code of a normal exit (none for a crash or no exit in time).
    std::optional<int> terminate();
    std::optional<int> waitForExit();

private:
    QProcess process_;
    std::string stderr_;
};

// The end of an agent's output, where what went wrong at its exit is (a sanitizer's report, its last
// lines), cut at a character.
std::string lastOutput(const std::string& output, std::size_t bytes = 4000);

// A phone paired before the agent starts: its device entry and credentials where the agent reads them.
struct SeededPhone {
    Uuid deviceId;
    std::string token;
    PreSharedKey key;
};

SeededPhone seedPairedPhone(const std::filesystem::path& dataDirectory);

}  // namespace kovrel
