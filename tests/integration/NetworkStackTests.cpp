// The network stack on real loopback sockets: the Qt listener and connection under the WebSocket
// transport, against the test phone and a few raw clients.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QAbstractEventDispatcher>
#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWebSocket>
#include <QtEndian>
#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "Agent/Core/WebSocketTransport.h"
#include "platform/qt/QtNetworkConnection.h"
#include "platform/qt/QtNetworkListener.h"
#include "platform/sim/SimLogger.h"
#include "shared/KovrelNetwork.h"
#include "tests/support/EchoServer.h"
#include "tests/support/RawTlsClient.h"
#include "tests/support/TestPhone.h"

namespace kovrel {
namespace {

using namespace std::chrono_literals;

PreSharedKey makeKey(std::string identity, std::uint8_t seed) {
    PreSharedKey key;
    key.identity = std::move(identity);
    for (std::size_t i = 0; i < key.keyData.size(); ++i)
        key.keyData[i] = static_cast<std::uint8_t>(seed + i * 7);
    return key;
}

const PreSharedKey deviceKey = makeKey("6F1C2D3E-4A5B-4C6D-8E7F-9A0B1C2D3E4F", 1);
const PreSharedKey invitationKey = makeKey("kovrel-pair-invite", 2);
const PreSharedKey codeKey = makeKey("kovrel-pair-code", 3);

std::vector<std::uint8_t> bytesOf(std::string_view text) {
    return {text.begin(), text.end()};
}
std::string textOf(const std::vector<std::uint8_t>& bytes) {
    return {bytes.begin(), bytes.end()};
}

// Reads again what the agent sent, and finds it ending short of `echoed` bytes without a close frame: the
// connection was cut, not closed politely.
void expectCutShort(RawTlsClient& client, quint64 echoed) {
    client.resumeReading();
    EXPECT_TRUE(client.waitDisconnected(20s));
    const ServerFrames frames = serverFrames(client.input());
    EXPECT_LT(frames.payloadBytes, echoed);
    EXPECT_TRUE(
        std::none_of(frames.opcodes.begin(), frames.opcodes.end(), [](int opcode) { return opcode == 0x8; }));
}

// Connects the raw client, upgrades it, and waits for the server's record of it.
bool upgradedOn(EchoServer& server, RawTlsClient& client) {
    return client.connectEncrypted(server.port()) && client.upgrade() && server.waitForPeers(1);
}

TEST(NetworkStackTest, ListedIdentityWithItsKeyExchangesMessages) {
    EchoServer server({deviceKey, invitationKey, codeKey});
    ASSERT_TRUE(server.start()) << server.failure();

    for (const PreSharedKey& key : {deviceKey, invitationKey, codeKey}) {
        SCOPED_TRACE(key.identity);
        TestPhone phone(key);
        ASSERT_TRUE(phone.connect(server.port())) << phone.lastError();
        ASSERT_TRUE(phone.sendText(R"({"type":"ping"})"));
        EXPECT_EQ(phone.nextText(), R"({"type":"ping"})");
        // Non-ASCII text survives both directions unchanged.
        ASSERT_TRUE(phone.sendText("연결 ✓"));
        EXPECT_EQ(phone.nextText(), "연결 ✓");

        const NetworkConnection& connection = server.peers().back()->transport->connection();
        EXPECT_EQ(connection.preSharedKeyIdentity(), key.identity);
        EXPECT_EQ(connection.peerAddress(), "127.0.0.1");
        EXPECT_NE(connection.peerPort(), 0);
        EXPECT_EQ(server.peers().back()->count("handshakeFailure"), 0);
    }
}

struct RefusalCase {
    const char* name;
    TestPhone::Options options;
};

// gtest prints the parameter in test listings and failures; the case name says it all.
void PrintTo(const RefusalCase& refusal, std::ostream* out) {
    *out << refusal.name;
}

class RefusedHandshakeTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(RefusedHandshakeTest, IsRefusedAndReportedOnItsOwnConnection) {
    EchoServer server({deviceKey, codeKey});
    ASSERT_TRUE(server.start()) << server.failure();

    TestPhone phone(GetParam().options);
    EXPECT_FALSE(phone.connect(server.port()));

    ASSERT_TRUE(server.waitForClose(0));
    ASSERT_EQ(server.peers().size(), 1u);
    EXPECT_EQ(server.peer(0).events, (std::vector<std::string>{"handshakeFailure", "close"}));
    EXPECT_FALSE(server.peer(0).transport->connection().preSharedKeyIdentity().has_value());
    const auto entries = server.logger().entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].category, LogCategory::server);
    EXPECT_EQ(entries[0].level, LogLevel::info);
    EXPECT_TRUE(entries[0].text.starts_with("연결 실패: ")) << entries[0].text;

    // The refusal ended that connection alone: a good phone still gets in.
    TestPhone good(deviceKey);
    EXPECT_TRUE(good.connect(server.port())) << good.lastError();
}

std::vector<std::uint8_t> keyBytes(const PreSharedKey& key) {
    return {key.keyData.begin(), key.keyData.end()};
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, RefusedHandshakeTest,
    ::testing::Values(
        RefusalCase{"UnknownIdentity", {"00000000-0000-0000-0000-000000000000", keyBytes(deviceKey)}},
        RefusalCase{"WrongKey", {deviceKey.identity, keyBytes(codeKey)}},
        RefusalCase{"Tls13Only", {deviceKey.identity, keyBytes(deviceKey), QSsl::TlsV1_3, {}}},
        RefusalCase{"CertificateSuitesOnly",
                    {deviceKey.identity,
                     keyBytes(deviceKey),
                     QSsl::TlsV1_2,
                     {"ECDHE-RSA-AES128-GCM-SHA256", "ECDHE-ECDSA-AES128-GCM-SHA256", "AES128-GCM-SHA256"}}}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

TEST(NetworkStackTest, PeerThatLeavesBeforeTlsIsNoHandshakeFailure) {
    EchoServer server({deviceKey});
    ASSERT_TRUE(server.start()) << server.failure();

    QTcpSocket socket;
    socket.connectToHost(QHostAddress(QHostAddress::LocalHost), server.port());
    ASSERT_TRUE(TestPhone::waitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }));
    ASSERT_TRUE(server.waitForPeers(1));
    socket.disconnectFromHost();

    ASSERT_TRUE(server.waitForClose(0));
    EXPECT_EQ(server.peer(0).events, std::vector<std::string>{"close"});
    EXPECT_EQ(server.logger().count("연결 실패: "), 1u);
}

TEST(NetworkStackTest, OwnerCanDropPeersStuckInAHandshake) {
    EchoServer server({deviceKey});
    ASSERT_TRUE(server.start()) << server.failure();

    // One peer never starts TLS; the other completes TLS and never asks for the WebSocket upgrade.
    QTcpSocket silent;
    bool silentGone = false;
    QObject::connect(&silent, &QTcpSocket::disconnected, &silent, [&] { silentGone = true; });
    silent.connectToHost(QHostAddress(QHostAddress::LocalHost), server.port());
    ASSERT_TRUE(server.waitForPeers(1));
    RawTlsClient encryptedOnly(deviceKey);
    ASSERT_TRUE(encryptedOnly.connectEncrypted(server.port()));
    ASSERT_TRUE(server.waitForPeers(2));

    // What the liveness sweep does to a silent connection.
    server.peer(0).transport->close();
    server.peer(1).transport->close();

    EXPECT_TRUE(TestPhone::waitUntil([&] { return silentGone; }));
    EXPECT_TRUE(encryptedOnly.waitDisconnected());
    for (std::size_t i = 0; i < 2; ++i) EXPECT_EQ(server.peer(i).events, std::vector<std::string>{"close"});
    EXPECT_TRUE(server.logger().entries().empty());
}

// The first flight of a phone's TLS handshake, its whole hello, as a TCP server that never answers gets it.
QByteArray phoneHello(const PreSharedKey& key) {
    QTcpServer catcher;
    if (!catcher.listen(QHostAddress(QHostAddress::LocalHost))) return {};
    const TestPhone::Options options{key.identity,
                                     std::vector<std::uint8_t>(key.keyData.begin(), key.keyData.end())};
    QSslSocket phone;
    phone.setSslConfiguration(TestPhone::tlsConfiguration(options));
    phone.connectToHostEncrypted(QStringLiteral("127.0.0.1"), catcher.serverPort());
    QByteArray hello;
    QTcpSocket* caught = nullptr;
    // A record: a five-byte header whose last two bytes give the length of what follows.
    const auto whole = [&] {
        if (caught == nullptr && catcher.hasPendingConnections()) caught = catcher.nextPendingConnection();
        if (caught != nullptr) hello += caught->readAll();
        return hello.size() >= 5 &&
               hello.size() >= 5 + ((static_cast<quint8>(hello[3]) << 8) | static_cast<quint8>(hello[4]));
    };
    return TestPhone::waitUntil(whole) ? hello : QByteArray();
}

TEST(NetworkStackTest, BytesAreNoProgressInTheHandshakesAnAnsweredHelloIsAndAKeyGoesFurthest) {
    EchoServer server({deviceKey});
    ASSERT_TRUE(server.start()) << server.failure();
    const QByteArray hello = phoneHello(deviceKey);
    ASSERT_FALSE(hello.isEmpty());

    // A peer that sends a byte, the first of a TLS record, so that TLS waits for the rest.
    QTcpSocket byte;
    byte.connectToHost(QHostAddress(QHostAddress::LocalHost), server.port());
    ASSERT_TRUE(TestPhone::waitUntil([&] { return byte.state() == QAbstractSocket::ConnectedState; }));
    byte.write("\x16", 1);
    ASSERT_TRUE(server.waitForPeers(1));
    // A peer that sends a phone's whole hello, and nothing more.
    QTcpSocket helloOnly;
    helloOnly.connectToHost(QHostAddress(QHostAddress::LocalHost), server.port());
    ASSERT_TRUE(TestPhone::waitUntil([&] { return helloOnly.state() == QAbstractSocket::ConnectedState; }));
    helloOnly.write(hello);
    ASSERT_TRUE(server.waitForPeers(2));
    TestPhone phone(deviceKey);
    ASSERT_TRUE(phone.connect(server.port())) << phone.lastError();
    ASSERT_TRUE(server.waitForPeers(3));

    const auto progress = [&](std::size_t peer) {
        return server.peer(peer).transport->connection().handshakeProgress();
    };
    EXPECT_TRUE(TestPhone::waitUntil([&] { return progress(1) == HandshakeProgress::answered; }));
    EXPECT_EQ(progress(2), HandshakeProgress::secured);
    // Long read by now, before the others were answered.
    EXPECT_EQ(progress(0), HandshakeProgress::connected);
    EXPECT_FALSE(server.peer(0).closed());
}

TEST(NetworkStackTest, BinaryMessageIsHandedUpLikeText) {
    EchoServer server({deviceKey});
    ASSERT_TRUE(server.start()) << server.failure();
    TestPhone phone(deviceKey);
    ASSERT_TRUE(phone.connect(server.port())) << phone.lastError();

    const std::vector<std::uint8_t> payload = bytesOf(R"({"id":"1","type":"ping"})");
    ASSERT_TRUE(phone.sendBinary(payload));

    const auto echo = phone.nextMessage();
    ASSERT_TRUE(echo.has_value());
    EXPECT_TRUE(echo->isText);  // every message the agent sends is text
    EXPECT_EQ(echo->data.toStdString(), textOf(payload));
    EXPECT_EQ(server.peer(0).received, std::vector<std::vector<std::uint8_t>>{payload});
}

// Messages that arrive in one read are handed over in that turn of the loop, one after another: a turn of
// their own each would cost the loop a wake-up per message.
TEST(NetworkStackTest, MessagesOfOneReadAreHandedOverInOneTurnOfTheLoop) {
    EchoServer server({deviceKey});
    ASSERT_TRUE(server.start()) << server.failure();
    RawTlsClient client(deviceKey);
    ASSERT_TRUE(client.connectEncrypted(server.port()));
    ASSERT_TRUE(client.upgrade());
    ASSERT_TRUE(server.waitForPeers(1));
    QObject turns;
    int turn = 0;
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, &turns,
                     [&] { ++turn; });
    std::vector<std::pair<std::string, int>> handedOver;
    server.peer(0).transport->onReceive = [&](std::vector<std::uint8_t> bytes) {
        handedOver.emplace_back(textOf(bytes), turn);
    };

    client.write(RawTlsClient::textFrame("one") + RawTlsClient::textFrame("two") +
                 RawTlsClient::textFrame("three"));

    ASSERT_TRUE(TestPhone::waitUntil([&] { return handedOver.size() == 3; }));
    const int first = handedOver[0].second;
    EXPECT_EQ(handedOver,
              (std::vector<std::pair<std::string, int>>{{"one", first}, {"two", first}, {"three", first}}));
}

TEST(NetworkStackTest, CloseFrameClosesTheTransportOnce) {
    EchoServer server({deviceKey});
    ASSERT_TRUE(server.start()) << server.failure();
    TestPhone phone(deviceKey);
    ASSERT_TRUE(phone.connect(server.port())) << phone.lastError();

    phone.close();

    ASSERT_TRUE(server.waitForClose(0));
    EXPECT_TRUE(phone.waitClosed());
    EXPECT_EQ(server.peer(0).events, std::vector<std::string>{"close"});
    EXPECT_TRUE(server.peer(0).transport->isClosed());
    const std::vector<SimLogger::Entry> expected{{LogCategory::server, LogLevel::info, "수신 종료: (null)"}};
    EXPECT_EQ(server.logger().entries(), expected);
}

TEST(NetworkStackTest, PeerThatVanishesEndsInputWithAnError) {
    EchoServer server({deviceKey});
    ASSERT_TRUE(server.start()) << server.failure();
    TestPhone phone(deviceKey);
    ASSERT_TRUE(phone.connect(server.port())) << phone.lastError();

    phone.abort();

    ASSERT_TRUE(server.waitForClose(0));
    EXPECT_EQ(server.peer(0).events, std::vector<std::string>{"close"});
    EXPECT_EQ(server.logger().count("수신 종료: "), 1u);
    EXPECT_EQ(server.logger().count("수신 종료: The remote host closed the connection"), 1u);
}

TEST(NetworkStackTest, CloseAfterSendDeliversTheMessageThenCloses) {
    EchoServer server({deviceKey});
    ASSERT_TRUE(server.start()) << server.failure();
    // A small notice, and one too big to leave the socket before the owner drops the connection.
    const std::string notice =
        R"({"id":"X","payload":{"code":"UNAUTHORIZED","detail":"device removed"},"type":"error"})";
    const std::string large(4u << 20, 'x');
    for (const std::string& message : {notice, large}) {
        SCOPED_TRACE(message.size());
        TestPhone phone(deviceKey);
        ASSERT_TRUE(phone.connect(server.port())) << phone.lastError();
        ASSERT_TRUE(server.waitForPeers(server.peers().size()));
        EchoServer::Peer& peer = *server.peers().back();
        peer.dropTransportOnClose = true;
        std::weak_ptr<WebSocketTransport> transport = peer.transport;

        transport.lock()->send(message, true);
        EXPECT_FALSE(transport.lock()->isClosed());  // only once the message has been handed over

        const std::optional<std::string> received = phone.nextText(20s);
        EXPECT_TRUE(received == message) << (received ? received->size() : 0) << " bytes received";
        EXPECT_TRUE(phone.waitClosed());
        EXPECT_EQ(phone.closeCode(), QWebSocketProtocol::CloseCodeNormal);
        EXPECT_EQ(peer.events, std::vector<std::string>{"close"});
        EXPECT_TRUE(transport.expired());
    }
}

TEST(NetworkStackTest, MessageSizeIsCappedAtOneMebibyte) {
    EchoServer server({deviceKey});
    ASSERT_TRUE(server.start()) << server.failure();
    TestPhone phone(deviceKey);
    ASSERT_TRUE(phone.connect(server.port())) << phone.lastError();

    const std::string largest(QtNetworkConnection::maximumIncomingMessageSize, 'a');
    ASSERT_TRUE(phone.sendText(largest));
    const auto echo = phone.nextText(20s);
    ASSERT_TRUE(echo.has_value());
    EXPECT_EQ(echo->size(), largest.size());

    ASSERT_TRUE(phone.sendText(largest + "a"));
    EXPECT_TRUE(phone.waitClosed(20s));
    EXPECT_EQ(phone.closeCode(), QWebSocketProtocol::CloseCodeTooMuchData);
    ASSERT_TRUE(server.waitForClose(0));
    EXPECT_EQ(server.peer(0).received.size(), 1u);
    EXPECT_EQ(server.peer(0).count("close"), 1);
    EXPECT_EQ(server.logger().count("수신 종료: WebSocket closed with code 1009"), 1u);
}

TEST(NetworkStackTest, OversizedFrameIsRefusedOnItsHeaderAlone) {
    EchoServer server({deviceKey});
    ASSERT_TRUE(server.start()) << server.failure();
    RawTlsClient client(deviceKey);
    ASSERT_TRUE(client.connectEncrypted(server.port()));
    ASSERT_TRUE(client.upgrade());

    // A masked text frame that announces a terabyte and sends none of it.
    QByteArray header;
    header.append(char(0x81));
    header.append(char(0x80 | 127));
    const quint64 length = quint64(1) << 40;
    char big[8];
    qToBigEndian(length, big);
    header.append(big, 8);
    header.append("\x01\x02\x03\x04", 4);
    client.write(header);

    EXPECT_TRUE(client.waitDisconnected());
    ASSERT_TRUE(server.waitForClose(0));
    EXPECT_TRUE(server.peer(0).received.empty());
    // The agent's close frame carries code 1009 (0x03F1).
    EXPECT_TRUE(client.input().startsWith(QByteArray("\x88", 1))) << client.input().toHex().toStdString();
    EXPECT_TRUE(client.input().mid(2, 2) == QByteArray("\x03\xF1", 2))
        << client.input().toHex().toStdString();
}

TEST(NetworkStackTest, PeerThatStopsReadingIsCutOffInsteadOfGrowingTheAgent) {
    EchoServer server({deviceKey});
    ASSERT_TRUE(server.start()) << server.failure();
    RawTlsClient client(deviceKey);
    ASSERT_TRUE(client.connectEncrypted(server.port()));
    ASSERT_TRUE(client.upgrade());
    client.stopReading(64 * 1024);

    // The echoes of this many mebibytes fill the kernel's buffers and leave more than the bound with the
    // agent; small messages follow, as a phone's pings would, until the agent gives up on the peer.
    const QByteArray mebibyte(1 << 20, 'a');
    constexpr int mebibytes = 24;
    ASSERT_TRUE(server.waitForPeers(1));
    EchoServer::Peer& peer = server.peer(0);
    int written = 0;
    QElapsedTimer sinceLastMebibyte;
    while (!peer.closed()) {
        const std::size_t before = peer.received.size();
        if (written < mebibytes) {
            client.writeTextFrame(mebibyte);
            sinceLastMebibyte.start();
        } else {
            ASSERT_LT(sinceLastMebibyte.elapsed(), 20000) << "still open";
            TestPhone::waitUntil([&] { return peer.closed(); }, 250ms);
            if (peer.closed()) break;
            client.writeTextFrame("ping");
        }
        ++written;
        ASSERT_TRUE(
            TestPhone::waitUntil([&] { return peer.received.size() > before || peer.closed(); }, 20s));
    }

    const auto entries = server.logger().entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].level, LogLevel::info);
    EXPECT_TRUE(entries[0].text.starts_with("전송 대기 데이터가 ")) << entries[0].text;
    // Dropped, not closed politely behind the backlog: once the peer reads again it finds the echoes
    // cut short and the connection ending without a close frame.
    expectCutShort(client, static_cast<quint64>(mebibytes) * mebibyte.size());
}

// The client stops reading and sends messages of a mebibyte whose echoes the kernel's buffers cannot hold,
// below the transport's own bound; then the server closes politely, behind the echoes.
bool closedPolitelyBehindEchoes(EchoServer& server, RawTlsClient& client, int mebibytes) {
    if (!upgradedOn(server, client)) return false;
    client.stopReading(64 * 1024);
    const QByteArray mebibyte(1 << 20, 'a');
    for (int i = 0; i < mebibytes; ++i) client.writeTextFrame(mebibyte);
    const auto received = [&] { return server.peer(0).received.size() == static_cast<std::size_t>(mebibytes); };
    if (!TestPhone::waitUntil(received, 20s)) return false;
    server.peer(0).transport->close();
    return true;
}

TEST(NetworkStackTest, APoliteCloseToAPeerThatStoppedReadingIsCutAtItsDeadline) {
    EchoServer server({deviceKey});
    ASSERT_TRUE(server.start()) << server.failure();
    RawTlsClient client(deviceKey);
    constexpr int mebibytes = 6;
    ASSERT_TRUE(closedPolitelyBehindEchoes(server, client, mebibytes));

    TestPhone::waitUntil([] { return false; }, QtNetworkConnection::politeCloseDeadline + 1s);
    // Cut: the peer that reads again finds the echoes short and no close frame.
    expectCutShort(client, quint64{mebibytes} << 20);
}

TEST(NetworkStackTest, APoliteCloseStillUnderWayWhenTheAgentQuitsGoesWithTheApplication) {
    RawTlsClient client(deviceKey);
    constexpr int mebibytes = 4;
    {
        EchoServer server({deviceKey});
        ASSERT_TRUE(server.start()) << server.failure();
        ASSERT_TRUE(closedPolitelyBehindEchoes(server, client, mebibytes));
    }
    // The connection is gone and its close still waits on the peer. A quitting agent's event loop runs
    // neither the close's deadline nor its deletion: the application has to hold it, or it and its
    // backlog are never freed.
    const QList<QWebSocket*> closing =
        QCoreApplication::instance()->findChildren<QWebSocket*>(Qt::FindDirectChildrenOnly);
    ASSERT_EQ(closing.size(), 1);
    delete closing.front();  // as the application's end does
    expectCutShort(client, quint64{mebibytes} << 20);
}

TEST(NetworkStackTest, OnlyBytesTheAgentHasNotReadYetCountAsUnreadInput) {
    EchoServer server({deviceKey});
    ASSERT_TRUE(server.start()) << server.failure();
    RawTlsClient client(deviceKey);
    ASSERT_TRUE(upgradedOn(server, client));
    const NetworkConnection& connection = server.peer(0).transport->connection();

    // The start of a message whose rest does not come: read, and held by the agent, it says nothing of
    // the peer now, however long it waits.
    const QByteArray frame = RawTlsClient::textFrame(QByteArray(1000, 'a'));
    client.write(frame.left(500));
    TestPhone::waitUntil([] { return false; }, 300ms);
    EXPECT_FALSE(connection.hasUnreadInput());

    // Sent while the agent's loop is busy elsewhere: still in the kernel, not read yet.
    client.write(frame.mid(500));
    client.flush();
    EXPECT_TRUE(connection.hasUnreadInput());
    ASSERT_TRUE(TestPhone::waitUntil([&] { return !server.peer(0).received.empty(); }));
    EXPECT_FALSE(connection.hasUnreadInput());
}

TEST(NetworkStackTest, PingFrameIsAnsweredWithoutReachingTheTransport) {
    EchoServer server({deviceKey});
    ASSERT_TRUE(server.start()) << server.failure();
    TestPhone phone(deviceKey);
    ASSERT_TRUE(phone.connect(server.port())) << phone.lastError();

    EXPECT_TRUE(phone.ping("kovrel"));
    EXPECT_TRUE(phone.ping(QByteArray()));

    EXPECT_TRUE(server.peer(0).events.empty());
    EXPECT_FALSE(server.peer(0).transport->isClosed());
    ASSERT_TRUE(phone.sendText("still open"));
    EXPECT_EQ(phone.nextText(), "still open");
}

TEST(NetworkStackTest, NewRunOnTheSamePortAdmitsTheNewKeysAndKeepsOpenConnections) {
    EchoServer server({deviceKey, codeKey});
    ASSERT_TRUE(server.start()) << server.failure();
    const std::uint16_t port = server.port();
    TestPhone paired(deviceKey);
    ASSERT_TRUE(paired.connect(port)) << paired.lastError();

    server.setKeys({deviceKey});
    ASSERT_TRUE(server.start(port)) << server.failure();
    EXPECT_EQ(server.port(), port);

    ASSERT_TRUE(paired.sendText("after restart"));
    EXPECT_EQ(paired.nextText(), "after restart");
    TestPhone staleCode(codeKey);
    EXPECT_FALSE(staleCode.connect(port));
    TestPhone device(deviceKey);
    EXPECT_TRUE(device.connect(port)) << device.lastError();
}

TEST(NetworkStackTest, TakenPortFailsCreationAndStopEndsListening) {
    EchoServer first({deviceKey});
    ASSERT_TRUE(first.start()) << first.failure();

    EchoServer second({deviceKey});
    EXPECT_FALSE(second.start(first.port()));
    EXPECT_FALSE(second.failure().empty());

    TestPhone before(deviceKey);
    ASSERT_TRUE(before.connect(first.port())) << before.lastError();
    first.stop();
    TestPhone after(deviceKey);
    EXPECT_FALSE(after.connect(first.port()));
    ASSERT_TRUE(before.sendText("still here"));
    EXPECT_EQ(before.nextText(), "still here");
}

TEST(NetworkStackTest, StoppedRunReportsNothing) {
    QtNetworkListener listener{QHostAddress(QHostAddress::LocalHost)};
    bool ready = false;
    NetworkListening::Handlers handlers;
    handlers.ready = [&](std::uint16_t) { ready = true; };
    ASSERT_FALSE(listener.start(KovrelNetwork::parameters({deviceKey}, true), 0, handlers).has_value());
    listener.stop();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_FALSE(ready);
}

TEST(NetworkStackTest, OutOfDescriptorsTheRunWaitsForOneAndKeepsItsPort) {
    QtNetworkListener listener{QHostAddress(QHostAddress::LocalHost)};
    std::uint16_t port = 0;
    std::vector<std::unique_ptr<NetworkConnection>> taken;
    std::vector<std::string> stalls;
    std::vector<std::string> failures;
    NetworkListening::Handlers handlers;
    handlers.ready = [&](std::uint16_t boundPort) { port = boundPort; };
    handlers.failed = [&](const std::string& error) { failures.push_back(error); };
    handlers.acceptStalled = [&](const std::string& error) { stalls.push_back(error); };
    handlers.newConnection = [&](std::unique_ptr<NetworkConnection> connection) {
        taken.push_back(std::move(connection));
    };
    ASSERT_FALSE(listener.start(KovrelNetwork::parameters({deviceKey}, true), 0, handlers).has_value());
    ASSERT_TRUE(TestPhone::waitUntil([&] { return port != 0; }));

    // Three peers wait in the kernel's queue while the process cannot open one more descriptor.
    std::vector<int> peers;
    for (int i = 0; i < 3; ++i) {
        const int peer = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(peer, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(peer, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        peers.push_back(peer);
    }
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    const int lowestFree = ::dup(0);
    ASSERT_GE(lowestFree, 0);
    ::close(lowestFree);
    const rlimit exhausted{static_cast<rlim_t>(lowestFree), saved.rlim_max};
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &exhausted), 0);
    const bool stalled = TestPhone::waitUntil([&] { return !stalls.empty(); }, 2s);
    // Long enough for a spinning loop to report again or for a failed run to show.
    TestPhone::waitUntil([] { return false; }, 300ms);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);

    ASSERT_TRUE(stalled);
    EXPECT_EQ(stalls, std::vector<std::string>{std::strerror(EMFILE)});
    EXPECT_TRUE(taken.empty());
    // Once a descriptor is free again, the waiting peers are taken, on the same run and port.
    EXPECT_TRUE(TestPhone::waitUntil([&] { return taken.size() == peers.size(); }));
    EXPECT_TRUE(failures.empty());
    EXPECT_EQ(stalls.size(), 1u);
    for (const int peer : peers) ::close(peer);
}

}  // namespace
}  // namespace kovrel
