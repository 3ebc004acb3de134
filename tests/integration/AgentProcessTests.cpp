// The real kovrel-agent process, seen from outside: its identity file, its TLS pre-shared-key server, its
// DNS-SD record, one agent per user, the orderly quit on SIGTERM, and inert mode.
//
// Each agent gets a temporary HOME and XDG folders, no display and an unreachable session bus, so it never
// touches the user's files, desktop or keyring (its credentials go to a file in the temporary data folder).

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Agent/Core/DeviceStore.h"
#include "platform/linux/FileCredentialStore.h"
#include "platform/linux/PosixFileSystem.h"
#include "platform/linux/SecureRandom.h"
#include "platform/linux/SystemWallClock.h"
#include "platform/sim/SimLogger.h"
#include "shared/Base64.h"
#include "shared/Envelope.h"
#include "shared/MessageCodec.h"
#include "shared/PreSharedKey.h"
#include "shared/Uuid.h"
#include "tests/support/TestPhone.h"

#ifndef KOVREL_AGENT_BINARY
#error "KOVREL_AGENT_BINARY must name the built kovrel-agent executable"
#endif

namespace kovrel {
namespace {

using namespace std::chrono_literals;

constexpr std::chrono::milliseconds startTimeout{10000};

// The TCP ports on which the process has a listening socket: its socket descriptors matched against the
// kernel's tables of listening TCP sockets.
std::set<std::uint16_t> listeningPorts(qint64 pid) {
    std::set<std::string> inodes;
    const std::filesystem::path fds = "/proc/" + std::to_string(pid) + "/fd";
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(fds, error)) {
        std::error_code linkError;
        const std::string target = std::filesystem::read_symlink(entry.path(), linkError).string();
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

// One agent process with everything it wrote to stderr.
class AgentProcess {
public:
    explicit AgentProcess(const QProcessEnvironment& environment) {
        process_.setProcessEnvironment(environment);
        process_.setProgram(QStringLiteral(KOVREL_AGENT_BINARY));
        QObject::connect(&process_, &QProcess::readyReadStandardError,
                         [this] { stderr_ += process_.readAllStandardError().toStdString(); });
        process_.start();
    }

    ~AgentProcess() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }

    bool started() { return process_.waitForStarted(static_cast<int>(startTimeout.count())); }
    qint64 pid() const { return process_.processId(); }
    bool running() const { return process_.state() == QProcess::Running; }

    // Everything written to stderr so far.
    std::string errorOutput() {
        stderr_ += process_.readAllStandardError().toStdString();
        return stderr_;
    }

    bool waitForOutput(const std::string& fragment, std::chrono::milliseconds timeout = startTimeout) {
        return TestPhone::waitUntil(
                   [&] { return errorOutput().find(fragment) != std::string::npos || !running(); },
                   timeout) &&
               errorOutput().find(fragment) != std::string::npos;
    }

    // The port from the listener's "server started" line.
    std::optional<std::uint16_t> waitForPort() {
        static const QRegularExpression started(QStringLiteral("서버 시작: 포트 (\\d+)"));
        std::optional<std::uint16_t> port;
        TestPhone::waitUntil(
            [&] {
                const auto match = started.match(QString::fromStdString(errorOutput()));
                if (match.hasMatch()) port = static_cast<std::uint16_t>(match.captured(1).toUInt());
                return port.has_value() || !running();
            },
            startTimeout);
        return port;
    }

    // SIGTERM, then the exit code of a normal exit (none for a crash or no exit in time).
    std::optional<int> terminate() {
        process_.terminate();
        if (!TestPhone::waitUntil([this] { return process_.state() == QProcess::NotRunning; },
                                  startTimeout)) {
            return std::nullopt;
        }
        if (process_.exitStatus() != QProcess::NormalExit) return std::nullopt;
        return process_.exitCode();
    }

    std::optional<int> waitForExit() {
        if (!TestPhone::waitUntil([this] { return process_.state() == QProcess::NotRunning; },
                                  startTimeout)) {
            return std::nullopt;
        }
        if (process_.exitStatus() != QProcess::NormalExit) return std::nullopt;
        return process_.exitCode();
    }

private:
    QProcess process_;
    std::string stderr_;
};

class AgentProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        for (const char* folder : {"home", "data", "runtime", "config"})
            ASSERT_TRUE(QDir(root.path()).mkdir(folder));
        ASSERT_TRUE(QFile::setPermissions(
            path("runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        environment.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
        environment.insert(QStringLiteral("HOME"), path("home"));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), path("data"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), path("runtime"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), path("config"));
        // No session bus: no Secret Service (the user's keyring stays untouched), no desktop services.
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), "unix:path=" + path("no-session-bus"));
        // No display: the agent must serve without one, and never touches the user's desktop.
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("QT_LOGGING_RULES"),
                           QStringLiteral("app.kovrel.Agent.*.info=true"));
        for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
            if (qEnvironmentVariableIsSet(name)) environment.insert(name, qEnvironmentVariable(name));
        }
    }

    QString path(const char* folder) const { return root.path() + "/" + folder; }
    std::filesystem::path dataDirectory() const {
        return std::filesystem::path(path("data").toStdString()) / "Kovrel";
    }

    std::optional<std::string> agentIdText() const {
        std::ifstream file(dataDirectory() / "agent.json");
        if (!file) return std::nullopt;
        const auto json = nlohmann::json::parse(file, nullptr, false);
        if (!json.is_object() || !json.contains("id") || !json["id"].is_string()) return std::nullopt;
        return json["id"].get<std::string>();
    }

    QTemporaryDir root;
    QProcessEnvironment environment;
};

// A phone paired before the agent starts: its device entry and credentials where the agent reads them.
struct SeededPhone {
    Uuid deviceId;
    std::string token;
    PreSharedKey key;
};

SeededPhone seedPairedPhone(const std::filesystem::path& dataDirectory) {
    PosixFileSystem files;
    SecureRandom random;
    SystemWallClock wallClock;
    SimLogger logger;
    FileCredentialStore credentials(files, dataDirectory / FileCredentialStore::fileName);
    DeviceStore store(dataDirectory, files, credentials, wallClock, logger);
    const Uuid deviceId = Uuid::random();
    const std::vector<std::uint8_t> secret = random.bytes(32);
    const std::string token = base64URLEncode(random.bytes(32));
    store.setDevices({PairedDevice{deviceId, "Test phone", token, base64URLEncode(secret),
                                   std::chrono::time_point_cast<std::chrono::seconds>(wallClock.now())}});
    EXPECT_TRUE(store.save().ok());
    return SeededPhone{deviceId, token, PreSharedKey::forDevice(deviceId, secret)};
}

TEST_F(AgentProcessTest, KeepsItsIdentityAcrossRestartsAndQuitsCleanlyOnSigterm) {
    std::string firstId;
    {
        AgentProcess agent(environment);
        ASSERT_TRUE(agent.started());
        // The identity is made long before the listener starts.
        ASSERT_TRUE(agent.waitForPort().has_value()) << agent.errorOutput();
        ASSERT_TRUE(agentIdText().has_value());
        firstId = *agentIdText();
        static const QRegularExpression upperCaseUuid(
            QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
        EXPECT_TRUE(upperCaseUuid.match(QString::fromStdString(firstId)).hasMatch()) << firstId;
        EXPECT_EQ(agent.terminate(), 0) << agent.errorOutput();
    }
    AgentProcess again(environment);
    ASSERT_TRUE(again.started());
    ASSERT_TRUE(again.waitForPort().has_value()) << again.errorOutput();
    EXPECT_EQ(agentIdText(), firstId);
    EXPECT_EQ(again.terminate(), 0) << again.errorOutput();
}

TEST_F(AgentProcessTest, AcceptsOnlyPairedPhonesKeys) {
    const SeededPhone paired = seedPairedPhone(dataDirectory());
    AgentProcess agent(environment);
    ASSERT_TRUE(agent.started());
    const auto port = agent.waitForPort();
    ASSERT_TRUE(port.has_value()) << agent.errorOutput();
    EXPECT_TRUE(listeningPorts(agent.pid()).contains(*port));

    TestPhone phone(paired.key);
    ASSERT_TRUE(phone.connect(*port)) << phone.lastError();
    const Uuid pingId = Uuid::random();
    const auto ping = MessageCodec::encode(Envelope{pingId, paired.token, Message::ping()});
    ASSERT_TRUE(ping.ok());
    ASSERT_TRUE(phone.sendText(*ping));
    // The token binds the session to the device: the deck follows the pong, in whatever order.
    std::set<std::string> received;
    while (!(received.contains("pong") && received.contains("profile.sync"))) {
        const auto message = phone.nextJson();
        ASSERT_TRUE(message.has_value()) << "received so far: " << received.size();
        const std::string type = message->value("type", "");
        if (type == "pong") {
            EXPECT_EQ(message->value("id", ""), pingId.text());
        }
        received.insert(type);
    }

    // An identity the agent does not know, and the paired identity with another key.
    TestPhone stranger(Uuid::random().text(), SecureRandom().bytes(32));
    EXPECT_FALSE(stranger.connect(*port));
    TestPhone impostor(paired.deviceId.text(), SecureRandom().bytes(32));
    EXPECT_FALSE(impostor.connect(*port));

    EXPECT_EQ(agent.terminate(), 0) << agent.errorOutput();
}

TEST_F(AgentProcessTest, SecondAgentOfTheSameUserRefusesToStart) {
    AgentProcess first(environment);
    ASSERT_TRUE(first.started());
    ASSERT_TRUE(first.waitForPort().has_value()) << first.errorOutput();

    AgentProcess second(environment);
    ASSERT_TRUE(second.started());
    const auto status = second.waitForExit();
    ASSERT_TRUE(status.has_value());
    EXPECT_NE(*status, 0);
    EXPECT_NE(second.errorOutput().find("another agent is already running"), std::string::npos)
        << second.errorOutput();

    EXPECT_TRUE(first.running());
    EXPECT_EQ(first.terminate(), 0) << first.errorOutput();
}

TEST_F(AgentProcessTest, InertModeListensNowhere) {
    environment.insert(QStringLiteral("XCTestConfigurationFilePath"), QString());
    AgentProcess agent(environment);
    ASSERT_TRUE(agent.started());
    // Printed once the container is built, which is when the listener would have started.
    ASSERT_TRUE(agent.waitForOutput("without its menu")) << agent.errorOutput();
    EXPECT_TRUE(agentIdText().has_value());
    EXPECT_TRUE(agent.running());
    EXPECT_TRUE(listeningPorts(agent.pid()).empty());
    EXPECT_EQ(agent.errorOutput().find("서버 시작"), std::string::npos) << agent.errorOutput();
    EXPECT_EQ(agent.terminate(), 0) << agent.errorOutput();
}

// Runs a program and returns what it wrote to stdout, or none when it could not run or failed.
std::optional<std::string> runProgram(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        return std::nullopt;
    }
    return process.readAllStandardOutput().toStdString();
}

TEST_F(AgentProcessTest, AdvertisesItsIdAndPortByDnsSd) {
    if (!runProgram(QStringLiteral("avahi-daemon"), {QStringLiteral("--check")})) {
        GTEST_SKIP()
            << "no avahi-daemon runs (scripts/run-tests.sh starts one on the loopback interface as root)";
    }
    AgentProcess agent(environment);
    ASSERT_TRUE(agent.started());
    const auto port = agent.waitForPort();
    ASSERT_TRUE(port.has_value()) << agent.errorOutput();
    ASSERT_TRUE(agentIdText().has_value());
    const std::string txt = "\"id=" + *agentIdText() + "\"";

    // A resolved record: =;interface;protocol;name;type;domain;host;address;port;txt
    // Each browse takes about a second, which paces the loop; nothing else would wake an event loop here.
    std::optional<QStringList> record;
    const auto deadline = std::chrono::steady_clock::now() + startTimeout;
    while (!record && std::chrono::steady_clock::now() < deadline) {
        const auto output = runProgram(QStringLiteral("avahi-browse"),
                                       {QStringLiteral("-rpt"), QStringLiteral("_kovrel._tcp")});
        for (const QString& line : QString::fromStdString(output.value_or("")).split('\n')) {
            const QStringList fields = line.split(';');
            if (fields.size() >= 10 && fields[0] == "=" && fields[9].contains(QString::fromStdString(txt))) {
                record = fields;
            }
        }
    }
    ASSERT_TRUE(record.has_value()) << "no record with TXT " << txt << "\n" << agent.errorOutput();
    EXPECT_EQ((*record)[4], "_kovrel._tcp");
    EXPECT_EQ((*record)[8].toUInt(), *port);
    EXPECT_EQ(agent.terminate(), 0) << agent.errorOutput();
}

// The processes of this user whose environment carries HOME=`home`: what the agent started, directly or
// through a helper, for that home.
std::vector<std::pair<int, std::string>> processesWithHome(const QString& home) {
    const std::string wanted = "HOME=" + home.toStdString();
    std::vector<std::pair<int, std::string>> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream environ(entry.path() / "environ", std::ios::binary);
        std::string variable;
        bool matches = false;
        while (std::getline(environ, variable, '\0')) matches = matches || variable == wanted;
        if (!matches) continue;
        std::ifstream commandFile(entry.path() / "comm");
        std::string command;
        std::getline(commandFile, command);
        found.emplace_back(std::stoi(name), command);
    }
    return found;
}

TEST_F(AgentProcessTest, UnderADisplayWithoutSessionBusStartsNoBus) {
    const QString xvfbProgram = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfbProgram.isEmpty()) GTEST_SKIP() << "Xvfb is not installed";
    QProcess xvfb;
    xvfb.setProgram(xvfbProgram);
    // -noreset: the agent probes the display before Qt connects; a server that resets when its last client
    // leaves would drop Qt in between.
    xvfb.setArguments({"-displayfd", "1", "-nolisten", "tcp", "-noreset", "-screen", "0", "640x480x24"});
    xvfb.start();
    ASSERT_TRUE(xvfb.waitForStarted(static_cast<int>(startTimeout.count())));
    QByteArray display;
    while (!display.contains('\n') && xvfb.waitForReadyRead(static_cast<int>(startTimeout.count())))
        display += xvfb.readAllStandardOutput();
    ASSERT_TRUE(display.contains('\n')) << "Xvfb reported no display number";

    // A plain X session: a display, no bus address, no per-user bus socket.
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    environment.insert(QStringLiteral("DISPLAY"), ":" + QString::fromLatin1(display.trimmed()));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    {
        AgentProcess agent(environment);
        ASSERT_TRUE(agent.started());
        ASSERT_TRUE(agent.waitForPort().has_value()) << agent.errorOutput();
        EXPECT_EQ(agent.terminate(), 0) << agent.errorOutput();
    }

    const auto leftBehind = processesWithHome(path("home"));
    for (const auto& [pid, command] : leftBehind) {
        ADD_FAILURE() << "left running: " << command << " (" << pid << ")";
        ::kill(pid, SIGTERM);
    }
    EXPECT_FALSE(QDir(path("home") + "/.dbus").exists());
    xvfb.terminate();
    xvfb.waitForFinished(5000);
}

}  // namespace
}  // namespace kovrel
