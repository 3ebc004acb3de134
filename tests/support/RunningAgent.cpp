/*
 * Helpers for tests that run the agent as a separate process. AgentSandbox gives it private home,
 * data, runtime and config folders and an environment without a session bus or display.
 * AgentProcess starts the binary in that environment and watches its standard error for the port
 * and other lines. seedPairedPhone() writes a paired device into the data folder before start, so
 * a test phone can authenticate, and residentMiB() and listeningPorts() read the running process
 * from /proc.
 */
#include "tests/support/RunningAgent.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <vector>

#include "Agent/Core/DeviceStore.h"
#include "platform/linux/FileCredentialStore.h"
#include "platform/linux/PosixFileSystem.h"
#include "platform/linux/SecureRandom.h"
#include "platform/linux/SystemWallClock.h"
#include "platform/sim/SimLogger.h"
#include "shared/Base64.h"
#include "tests/support/TestPhone.h"

#ifndef KOVREL_AGENT_BINARY
#error "KOVREL_AGENT_BINARY must name the built kovrel-agent executable"
#endif

namespace kovrel {

QString agentBinaryPath() { return QStringLiteral(KOVREL_AGENT_BINARY); }

// A process's's resident memory now, from the kernel's status of the process.
double residentMiB(qint64 pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        // The kernel gives VmRSS in kB, so 204800 kB reads as 200 MiB.
        if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
    }
    return 0;
}

std::set<std::uint16_t> listeningPorts(qint64 pid) {
    std::set<std::string> inodes;
    const std::filesystem::path fds = "/proc/" + std::to_string(pid) + "/fd";
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(fds, error)) {
        std::error_code linkError;
        const std::string target = std::filesystem::read_symlink(entry.path(), linkError).string();
        // A socket descriptor links to socket:[12345], and the substring keeps 12345, the inode
        // that the tcp tables name.
        if (!linkError && target.starts_with("socket:[")) inodes.insert(target.substr(8, target.size() - 9));
    }
    std::set<std::uint16_t> ports;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream file(table);
        std::string line;
        std::getline(file, line);  // header
        while (std::getline(file, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
            fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >>
                inode;
            if (state != "0A" || !inodes.contains(inode)) continue;  // 0A: LISTEN
            ports.insert(
                static_cast<std::uint16_t>(std::stoul(local.substr(local.find(':') + 1), nullptr, 16)));
        }
    }
    return ports;
}

AgentSandbox::AgentSandbox() {
    // Any failed step returns with valid_ left false.
    if (!root_.isValid()) return;
    for (const char* folder : {"home", "data", "runtime", "config"}) {
        if (!QDir(root_.path()).mkdir(folder)) return;
    }
    // Owner-only access, as the XDG base directory rules ask of the runtime folder.
    if (!QFile::setPermissions(path("runtime"),
                               QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)) {
        return;
    }
    environment.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
    environment.insert(QStringLiteral("HOME"), path("home"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), path("data"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), path("runtime"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), path("config"));
    // No session bus: no Secret Service (the user's keyring stays untouched), no desktop services.
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), "unix:path=" + path("no-session-bus"));
    // No display: the agent must serve without one, and never touches the user's desktop.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("app.kovrel.Agent.*.info=true"));
    // Sanitizer settings reach the agent only when the test itself has them.
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
        if (qEnvironmentVariableIsSet(name)) environment.insert(name, qEnvironmentVariable(name));
    }
    valid_ = true;
}

std::optional<std::string> AgentSandbox::agentIdText() const {
    std::ifstream file(dataDirectory() / "agent.json");
    if (!file) return std::nullopt;
    // Parsing runs without exceptions. Broken JSON yields a discarded value, which is not an
    // object, so the answer is none.
    const auto json = nlohmann::json::parse(file, nullptr, false);
    if (!json.is_object() || !json.contains("id") || !json["id"].is_string()) return std::nullopt;
    return json["id"].get<std::string>();
}

AgentProcess::AgentProcess(const QProcessEnvironment& environment, const QString& program) {
    process_.setProcessEnvironment(environment);
    process_.setProgram(program);
    // Standard error is collected as it arrives, whenever the event loop runs.
    QObject::connect(&process_, &QProcess::readyReadStandardError,
                     [this] { stderr_ += process_.readAllStandardError().toStdString(); });
    process_.start();
}

AgentProcess::~AgentProcess() {
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

bool AgentProcess::started() { return process_.waitForStarted(static_cast<int>(agentStartTimeout.count())); }

std::string AgentProcess::errorOutput() {
    // Drains what came in since the last readyRead, so callers see the output even when no event
    // loop has run.
    stderr_ += process_.readAllStandardError().toStdString();
    return stderr_;
}

bool AgentProcess::waitForOutput(const std::string& fragment, std::chrono::milliseconds timeout) {
    // Ends early when the agent stops, and then succeeds only if the fragment had been written.
    return TestPhone::waitUntil([&] { return errorOutput().find(fragment) != std::string::npos || !running(); },
                                timeout) &&
           errorOutput().find(fragment) != std::string::npos;
}

std::optional<std::uint16_t> AgentProcess::waitForPort(std::chrono::milliseconds timeout) {
    // Matches the agent's server-start log line and takes its number as the port. None when the
    // agent stops or the time runs out.
    static const QRegularExpression startedLine(QStringLiteral("서버 시작: 포트 (\\d+)"));
    std::optional<std::uint16_t> port;
    TestPhone::waitUntil(
        [&] {
            const auto match = startedLine.match(QString::fromStdString(errorOutput()));
            if (match.hasMatch()) port = static_cast<std::uint16_t>(match.captured(1).toUInt());
            return port.has_value() || !running();
        },
        timeout);
    return port;
}

std::optional<int> AgentProcess::terminate() {
    process_.terminate();
    return waitForExit();
}

std::optional<int> AgentProcess::waitForExit() {
    // None when the process outlives the time-out or ends by a crash; otherwise its exit code.
    if (!TestPhone::waitUntil([this] { return process_.state() == QProcess::NotRunning; }, agentStartTimeout)) {
        return std::nullopt;
    }
    if (process_.exitStatus() != QProcess::NormalExit) return std::nullopt;
    return process_.exitCode();
}

std::string lastOutput(const std::string& output, std::size_t bytes) {
    if (output.size() <= bytes) return output;
    std::size_t start = output.size() - bytes;
    while (start < output.size() && (static_cast<unsigned char>(output[start]) & 0xC0) == 0x80) ++start;
    return "…" + output.substr(start);
}

SeededPhone seedPairedPhone(const std::filesystem::path& dataDirectory) {
    PosixFileSystem files;
    SecureRandom random;
    SystemWallClock wallClock;
    SimLogger logger;
    FileCredentialStore credentials(files, dataDirectory / FileCredentialStore::fileName);
    DeviceStore store(dataDirectory, files, credentials, wallClock, logger);
    const Uuid deviceId = Uuid::random();
    // A 32-byte secret and a token of 32 random bytes, both base64url. The device is dated now, in
    // whole seconds.
    const std::vector<std::uint8_t> secret = random.bytes(32);
    const std::string token = base64URLEncode(random.bytes(32));
    store.setDevices({PairedDevice{deviceId, "Test phone", token, base64URLEncode(secret),
                                   std::chrono::time_point_cast<std::chrono::seconds>(wallClock.now())}});
    (void)store.save();
    // The phone gets the same device id and token, and a pre-shared key made by forDevice from
    // that id and secret.
    return SeededPhone{deviceId, token, PreSharedKey::forDevice(deviceId, secret)};
}

}  // namespace kovrel
