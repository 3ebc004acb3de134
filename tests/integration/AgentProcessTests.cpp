// The real kovrel-agent process, seen from outside: its identity file, its TLS pre-shared-key server, its
// DNS-SD record, one agent per user, the orderly quit on SIGTERM, inert mode, and its menu on a desktop
// with and without a tray host.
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
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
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
#include "Agent/Core/WebSocketTransport.h"
#include "platform/linux/FileCredentialStore.h"
#include "platform/linux/PosixFileSystem.h"
#include "platform/linux/SecureRandom.h"
#include "platform/linux/SystemWallClock.h"
#include "platform/sim/SimLogger.h"
#include "shared/Base64.h"
#include "shared/Envelope.h"
#include "shared/MessageCodec.h"
#include "shared/PreSharedKey.h"
#include "shared/Profile.h"
#include "shared/Uuid.h"
#include "tests/support/DesktopTools.h"
#include "tests/support/RawTlsClient.h"
#include "tests/support/RunningAgent.h"
#include "tests/support/TestPhone.h"
#include "tests/support/XServer.h"


namespace kovrel {
namespace {

using namespace std::chrono_literals;

constexpr std::chrono::milliseconds startTimeout = agentStartTimeout;

class AgentProcessTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(sandbox.valid()); }

    QString path(const char* folder) const { return sandbox.path(folder); }
    std::filesystem::path dataDirectory() const { return sandbox.dataDirectory(); }
    std::optional<std::string> agentIdText() const { return sandbox.agentIdText(); }

    AgentSandbox sandbox;
    QProcessEnvironment& environment = sandbox.environment;
};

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

TEST_F(AgentProcessTest, ServesAProfileFarLargerThanItsUnsentBoundToAPhoneThatReads) {
    // A key sequence of 350,000 keys: some ten megabytes of valid profile, which goes out as one message.
    constexpr std::size_t keys = 350000;
    std::filesystem::create_directories(dataDirectory());
    Profile profile{Uuid::random(), {}};
    profile.pages.push_back(Page{Uuid::random(), "Long", std::nullopt, {}});
    profile.pages.back().buttons.emplace_back(
        Uuid::random(), 0, 0, "Everything", Action::keySequence(std::vector<KeyCombo>(keys, KeyCombo{}), 0));
    const std::string file = profile.toJson().dump();
    ASSERT_GT(file.size(), WebSocketTransport::maximumUnsentBytes + (1u << 20));
    std::ofstream(dataDirectory() / "profiles.json") << file;

    const SeededPhone paired = seedPairedPhone(dataDirectory());
    AgentProcess agent(environment);
    ASSERT_TRUE(agent.started());
    // Reading ten megabytes of profile takes a while in the sanitizer build.
    const auto port = agent.waitForPort(120s);
    ASSERT_TRUE(port.has_value()) << agent.errorOutput();
    // Twice, so that the second connection gets the deck again in full.
    for (int connection = 0; connection < 2; ++connection) {
        SCOPED_TRACE(connection);
        TestPhone phone(paired.key);
        ASSERT_TRUE(phone.connect(*port)) << phone.lastError();
        ASSERT_TRUE(
            phone.sendJson({{"id", Uuid::random().text()}, {"type", "ping"}, {"token", paired.token}}));
        std::set<std::string> received;
        while (!(received.contains("pong") && received.contains("profile.sync") &&
                 received.contains("state.push"))) {
            const auto message = phone.nextJson(60s);
            ASSERT_TRUE(message.has_value())
                << "received so far: " << received.size() << "; " << phone.lastError();
            const std::string type = message->value("type", "");
            if (type == "profile.sync") {
                const auto& sequence = (*message)["payload"]["profile"]["pages"][0]["buttons"][0]["action"];
                EXPECT_EQ(sequence["combos"].size(), keys);
            }
            received.insert(type);
        }
        EXPECT_TRUE(phone.isOpen());
        phone.close();
        ASSERT_TRUE(phone.waitClosed());
    }

    // A phone that reads slowly but steadily, some 64 KiB at a time, gets all of it too.
    RawTlsClient slow(paired.key);
    ASSERT_TRUE(slow.connectEncrypted(*port));
    ASSERT_TRUE(slow.upgrade());
    slow.stopReading(64 * 1024);
    slow.writeTextFrame(QByteArray::fromStdString(R"({"id":")" + Uuid::random().text() + R"(","token":")" +
                                                  paired.token + R"(","type":"ping"})"));
    const auto wholeDeck = [&] {
        const ServerFrames frames = serverFrames(slow.input());
        const QByteArray whole = slow.input().left(frames.complete);
        return whole.contains(R"("type":"profile.sync")") && whole.contains(R"("type":"state.push")") &&
               whole.contains(R"("type":"pong")");
    };
    // Wakes the wait while the phone's socket, full, reports nothing.
    QTimer pace;
    pace.start(20);
    const bool received = TestPhone::waitUntil(
        [&] {
            if (slow.isDisconnected()) return true;
            slow.readSome(64 * 1024);
            return wholeDeck();
        },
        120s);
    EXPECT_TRUE(received && wholeDeck()) << slow.input().size() << " bytes read";
    EXPECT_FALSE(slow.isDisconnected());
    EXPECT_GT(serverFrames(slow.input()).payloadBytes, file.size());

    EXPECT_EQ(agent.errorOutput().find("전송 대기 데이터가"), std::string::npos);
    EXPECT_EQ(agent.terminate(), 0) << lastOutput(agent.errorOutput());
}

TEST_F(AgentProcessTest, APhoneThatStopsReadingIsCutOffAndTheAgentsMemoryComesBack) {
    const SeededPhone paired = seedPairedPhone(dataDirectory());
    AgentProcess agent(environment);
    ASSERT_TRUE(agent.started());
    const auto port = agent.waitForPort();
    ASSERT_TRUE(port.has_value()) << agent.errorOutput();

    RawTlsClient phone(paired.key);
    ASSERT_TRUE(phone.connectEncrypted(*port));
    ASSERT_TRUE(phone.upgrade());
    const auto envelope = [&](const std::string& type) {
        return QByteArray::fromStdString(R"({"id":")" + Uuid::random().text() + R"(","token":")" + paired.token +
                                         R"(","type":")" + type + R"("})");
    };
    phone.writeTextFrame(envelope("ping"));
    ASSERT_TRUE(TestPhone::waitUntil([&] { return phone.input().contains("pong"); }));
    const double baselineMiB = residentMiB(agent.pid());

    // Each request is answered with an error that repeats its type: a hundred mebibytes of replies for a
    // phone that takes none of them. Then the phone says nothing more.
    phone.stopReading(64 * 1024);
    const std::string longType((1u << 20) - 200, 'x');
    // Paced, so that each is handled before the next comes: the replies, not the requests, pile up.
    double peakMiB = baselineMiB;
    for (int i = 0; i < 100; ++i) {
        phone.writeTextFrame(envelope(longType));
        TestPhone::waitUntil([] { return false; }, 20ms);
        peakMiB = std::max(peakMiB, residentMiB(agent.pid()));
    }
    const bool cutOff = TestPhone::waitUntil(
        [&] {
            peakMiB = std::max(peakMiB, residentMiB(agent.pid()));
            // Cut for what waits to go out to it, or, where the agent fell behind the phone, for what
            // waits to be handled.
            const std::string output = agent.errorOutput();
            return output.find("전송 대기 데이터가") != std::string::npos ||
                   output.find("처리 대기 요청이") != std::string::npos;
        },
        60s);
    ASSERT_TRUE(cutOff) << "peak " << peakMiB << " MiB; " << agent.errorOutput().substr(0, 4000);
    double afterMiB = residentMiB(agent.pid());
    TestPhone::waitUntil(
        [&] {
            afterMiB = residentMiB(agent.pid());
            return afterMiB < baselineMiB + 16;
        },
        5s);
    std::printf("RSS: %.1f MiB before, %.1f at most, %.1f after the cut\n", baselineMiB, peakMiB, afterMiB);
#if !defined(__SANITIZE_ADDRESS__)
    // The address sanitizer keeps freed memory in quarantine: there the resident size says nothing of it.
    EXPECT_LT(peakMiB - baselineMiB, 64);
    EXPECT_LT(afterMiB - baselineMiB, 16);
#endif

    // Others are served as before.
    TestPhone other(paired.key);
    ASSERT_TRUE(other.connect(*port)) << other.lastError();
    EXPECT_TRUE(other.pingWithToken(paired.token));
    EXPECT_EQ(agent.terminate(), 0) << lastOutput(agent.errorOutput());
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
    // Without a display too the running agent takes the request; it has no menu to show.
    EXPECT_NE(second.errorOutput().find("it was asked to show its menu"), std::string::npos)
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


// The agent on a desktop as a person meets it: Xvfb with openbox, a tray host (trayer) that may come after
// the agent and go before it, xdotool for the person's keys and clicks.
class AgentOnADesktopTest : public AgentProcessTest {
protected:
    void SetUp() override {
        AgentProcessTest::SetUp();
        for (const char* tool : {"Xvfb", "openbox", "trayer", "xdotool"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                GTEST_SKIP() << tool << " is not installed";
        }
        ASSERT_EQ(x.start(true, std::filesystem::path(path("home").toStdString())), "");
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        environment.insert(QStringLiteral("DISPLAY"), QString::fromStdString(x.display));
        environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    }

    void TearDown() override { stopTray(); }

    std::string xdotool(const QStringList& arguments) {
        return runDesktopTool(environment, QStringLiteral("xdotool"), arguments);
    }

    // The agent's shown windows: the menu window, the tray icon, an open menu.
    std::vector<std::string> shownAgentWindows() {
        const QString found =
            QString::fromStdString(xdotool({"search", "--onlyvisible", "--class", "^kovrel-agent$"}));
        std::vector<std::string> windows;
        for (const QString& line : found.split('\n', Qt::SkipEmptyParts)) windows.push_back(line.toStdString());
        return windows;
    }

    // The menu window when it is shown.
    std::string shownMenuWindow() {
        return xdotool({"search", "--onlyvisible", "--name", "^Kovrel$"});
    }

    void startTray() {
        tray.setProcessEnvironment(environment);
        tray.start(QStringLiteral("trayer"), {"--edge", "top", "--align", "right", "--widthtype", "request",
                                              "--height", "24", "--SetDockType", "true"});
        ASSERT_TRUE(tray.waitForStarted());
    }

    void stopTray() {
        if (tray.state() == QProcess::NotRunning) return;
        tray.terminate();
        tray.waitForFinished(3000);
    }

    XServer x;
    QProcess tray;
};

TEST_F(AgentOnADesktopTest, WithoutATrayClosingTheMenuWindowKeepsItAndASecondStartBringsItBack) {
    AgentProcess agent(environment);
    ASSERT_TRUE(agent.started());
    std::string window;
    ASSERT_TRUE(pollUntil([&] { return !(window = shownMenuWindow()).empty(); }, startTimeout))
        << agent.errorOutput();

    xdotool({"windowactivate", "--sync", QString::fromStdString(window)});
    // Typed as a person does, into the focused window: sent to a named window, xdotool mixes events it
    // sends to the window with the server's own key state and may leave F4 down under the manager's grab.
    // The first key typed on a fresh display switches the keyboard to xdotool's device, and openbox
    // drops and takes back its key bindings on the notice: now and then Alt+F4 slips through to the
    // window in between, and, as a person would, the test presses it again.
    bool closed = false;
    for (int press = 0; press < 3 && !closed; ++press) {
        xdotool({"key", "alt+F4"});
        closed = pollUntil([&] { return shownMenuWindow().empty(); }, 2s);
    }
    ASSERT_TRUE(closed);
    EXPECT_TRUE(agent.running());
    // Minimised, not gone.
    EXPECT_EQ(xdotool({"search", "--name", "^Kovrel$"}), window);

    AgentProcess second(environment);
    ASSERT_TRUE(second.started());
    EXPECT_NE(second.waitForExit(), 0);
    EXPECT_NE(second.errorOutput().find("it was asked to show its menu"), std::string::npos)
        << second.errorOutput();
    ASSERT_TRUE(pollUntil([&] { return shownMenuWindow() == window; }, 5s));
    EXPECT_TRUE(pollUntil([&] { return xdotool({"getactivewindow"}) == window; }, 5s));

    // The window's quit entry answers the same keys as the tray's.
    xdotool({"windowactivate", "--sync", QString::fromStdString(window)});
    xdotool({"key", "--clearmodifiers", "ctrl+q"});
    EXPECT_EQ(agent.waitForExit(), 0) << agent.errorOutput();
}

TEST_F(AgentOnADesktopTest, ATrayHostThatComesTakesTheMenuWhichStaysOpenWhilePhonesConnect) {
    const SeededPhone paired = seedPairedPhone(dataDirectory());
    AgentProcess agent(environment);
    ASSERT_TRUE(agent.started());
    const auto port = agent.waitForPort();
    ASSERT_TRUE(port.has_value()) << agent.errorOutput();
    std::string window;
    ASSERT_TRUE(pollUntil([&] { return !(window = shownMenuWindow()).empty(); }, startTimeout));

    // The panel starts after the agent, as an autostarted agent often does.
    startTray();
    ASSERT_TRUE(pollUntil([&] { return shownMenuWindow().empty() && shownAgentWindows().size() == 1; }, 10s))
        << "shown: " << shownAgentWindows().size();
    const std::string icon = shownAgentWindows().front();

    // The menu opened from the icon stays open while phones come and go.
    std::size_t shown = 1;
    for (int attempt = 0; attempt < 3 && shown == 1; ++attempt) {
        xdotool({"mousemove", "--window", QString::fromStdString(icon), "11", "11", "click", "1"});
        pollUntil([&] { return (shown = shownAgentWindows().size()) > 1; }, 3s);
    }
    ASSERT_EQ(shown, 2u) << "the tray's menu did not open";
    for (int round = 0; round < 3; ++round) {
        TestPhone phone(paired.key);
        ASSERT_TRUE(phone.connect(*port)) << phone.lastError();
        // Watched for a while: the menu used to close itself about a second after a change.
        const auto menuCloses = [&] { return shownAgentWindows().size() != 2; };
        ASSERT_FALSE(pollUntil(menuCloses, 1500ms)) << "closed after a phone connected, round " << round;
        phone.close();
        ASSERT_FALSE(pollUntil(menuCloses, 1500ms)) << "closed after a phone left, round " << round;
    }
    xdotool({"key", "Escape"});
    ASSERT_TRUE(pollUntil([&] { return shownAgentWindows().size() == 1; }, 5s));

    // A second start opens the tray's menu.
    AgentProcess second(environment);
    ASSERT_TRUE(second.started());
    EXPECT_NE(second.waitForExit(), 0);
    EXPECT_TRUE(pollUntil([&] { return shownAgentWindows().size() == 2; }, 5s)) << second.errorOutput();
    xdotool({"key", "Escape"});

    // The panel goes: the window comes back.
    stopTray();
    EXPECT_TRUE(pollUntil([&] { return shownMenuWindow() == window; }, 10s));
    EXPECT_EQ(agent.terminate(), 0) << agent.errorOutput();
}

}  // namespace
}  // namespace kovrel
