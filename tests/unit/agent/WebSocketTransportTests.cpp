/*
 * Drives WebSocketTransport over a simulated connection whose Control handle lets each test act as
 * the peer: deliver messages, report states and complete sends. Every test starts from a started
 * transport whose four owner callbacks append short tags to events, so assertions compare what the
 * owner saw as a list of strings. A simulated clock drives the send-stall timeout, and the
 * simulated logger holds the server lines the transport writes. The cases cover receive
 * completions, closing exactly once from any direction, close-after-send, and cutting off a peer
 * whose unsent backlog passes the bound or the ceiling.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "Agent/Core/WebSocketTransport.h"
#include "platform/sim/SimClock.h"
#include "platform/sim/SimLogger.h"
#include "platform/sim/SimNetworkConnection.h"

namespace kovrel {
namespace {

// Copies the text byte for byte. onReceive turns the bytes back into text, so payloads read back
// as written.
std::vector<std::uint8_t> bytesOf(std::string_view text) {
    return {text.begin(), text.end()};
}

class WebSocketTransportTest : public ::testing::Test {
protected:
    // Each test begins with its own started transport and empty event list.
    void SetUp() override { makeTransport(); }

    // A fresh transport over a fresh connection, started, with the owner's events recorded.
    void makeTransport() {
        // The connection itself is moved into the transport, and peer keeps a Control to it so the
        // test can still drive it afterwards.
        auto connection = std::make_unique<SimNetworkConnection>();
        peer = connection->control();
        // Cleared because makeTransport may run again inside one test, while the logger is not
        // reset and keeps lines from earlier transports.
        events.clear();
        // create hands back a shared_ptr, which lets a test watch the transport's lifetime through
        // a weak_ptr.
        transport = WebSocketTransport::create(std::move(connection), logger, clock);
        // Records the payload after "receive ", so an empty message shows as "receive " with a
        // trailing space.
        transport->onReceive = [this](std::vector<std::uint8_t> bytes) {
            events.push_back("receive " + std::string(bytes.begin(), bytes.end()));
        };
        transport->onClose = [this] { events.push_back("close"); };
        transport->onHandshakeFailure = [this] { events.push_back("handshakeFailure"); };
        transport->onReady = [this] { events.push_back("ready"); };
        // The callbacks are all installed before start, so every report from the connection finds
        // its recorder in place.
        transport->start();
    }

    std::vector<SimLogger::Entry> serverLog() const { return logger.entries(); }

    SimLogger logger;
    SimClock clock;
    // Given a value from a throwaway connection only so the member has one. makeTransport
    // overwrites it before any test reads it.
    SimNetworkConnection::Control peer = SimNetworkConnection().control();
    std::shared_ptr<WebSocketTransport> transport;
    std::vector<std::string> events;
};

// Right after start exactly one receive is outstanding: the transport asks for one message at a
// time.
TEST_F(WebSocketTransportTest, StartsTheConnectionAndAsksForOneMessage) {
    EXPECT_TRUE(peer.isStarted());
    EXPECT_TRUE(peer.isReceiving());
    EXPECT_EQ(peer.receiveRequests(), 1);
}

// One row per kind of receive completion. message carries optional content, an optional opcode and
// an optional error.
struct ReceiveCase {
    const char* name;
    ReceivedMessage message;
    std::vector<std::string> events;  // what the owner sees
    bool asksAgain;                   // another receive follows
    std::optional<std::string> log;   // the one line written, if any
};

// gtest prints the parameter in test listings and failures; the case name says it all.
void PrintTo(const ReceiveCase& receive, std::ostream* out) {
    *out << receive.name;
}

class WebSocketTransportReceiveTest : public WebSocketTransportTest,
                                      public ::testing::WithParamInterface<ReceiveCase> {};

// A completion that keeps the transport open must lead to exactly one more receive. One that ends
// it must cancel the connection, mark the transport closed and ask for nothing more. The log then
// holds either nothing or exactly the one server info line given.
TEST_P(WebSocketTransportReceiveTest, HandlesOneCompletion) {
    const ReceiveCase& c = GetParam();
    ASSERT_TRUE(peer.deliver(c.message));

    EXPECT_EQ(events, c.events);
    EXPECT_EQ(peer.receiveRequests(), c.asksAgain ? 2 : 1);
    EXPECT_EQ(peer.isReceiving(), c.asksAgain);
    EXPECT_EQ(peer.isCancelled(), !c.asksAgain);
    EXPECT_EQ(transport->isClosed(), !c.asksAgain);
    if (c.log) {
        const std::vector<SimLogger::Entry> expected{{LogCategory::server, LogLevel::info, *c.log}};
        EXPECT_EQ(serverLog(), expected);
    } else {
        EXPECT_TRUE(serverLog().empty());
    }
}

// Shared by the error rows and by the failed-state test.
const NetworkError peerReset{false, "Connection reset by peer"};

// Text and binary alike reach onReceive, the empty message included. Other opcodes and content
// without an opcode are dropped silently while receiving goes on. A close frame, any error, or a
// completion carrying nothing ends the transport and logs why, with "(null)" where no error came.
INSTANTIATE_TEST_SUITE_P(Completions, WebSocketTransportReceiveTest,
                         ::testing::Values(ReceiveCase{"Text",
                                                       {bytesOf("{}"), WebSocketOpcode::text, std::nullopt},
                                                       {"receive {}"},
                                                       true,
                                                       std::nullopt},
                                           ReceiveCase{"Binary",
                                                       {bytesOf("{}"), WebSocketOpcode::binary, std::nullopt},
                                                       {"receive {}"},
                                                       true,
                                                       std::nullopt},
                                           ReceiveCase{"EmptyText",
                                                       {bytesOf(""), WebSocketOpcode::text, std::nullopt},
                                                       {"receive "},
                                                       true,
                                                       std::nullopt},
                                           ReceiveCase{"OtherOpcodeDropped",
                                                       {bytesOf("x"), WebSocketOpcode::other, std::nullopt},
                                                       {},
                                                       true,
                                                       std::nullopt},
                                           ReceiveCase{"ContentWithoutMetadataDropped",
                                                       {bytesOf("x"), std::nullopt, std::nullopt},
                                                       {},
                                                       true,
                                                       std::nullopt},
                                           ReceiveCase{"ControlFrameWithoutContent",
                                                       {std::nullopt, WebSocketOpcode::other, std::nullopt},
                                                       {},
                                                       true,
                                                       std::nullopt},
                                           ReceiveCase{"CloseFrame",
                                                       {std::nullopt, WebSocketOpcode::close, std::nullopt},
                                                       {"close"},
                                                       false,
                                                       "수신 종료: (null)"},
                                           ReceiveCase{"CloseFrameWithContent",
                                                       {bytesOf("bye"), WebSocketOpcode::close, std::nullopt},
                                                       {"close"},
                                                       false,
                                                       "수신 종료: (null)"},
                                           ReceiveCase{"Error",
                                                       {std::nullopt, std::nullopt, peerReset},
                                                       {"close"},
                                                       false,
                                                       "수신 종료: Connection reset by peer"},
                                           // An error wins over content that came with it.
                                           ReceiveCase{"ErrorWithContent",
                                                       {bytesOf("{}"), WebSocketOpcode::text, peerReset},
                                                       {"close"},
                                                       false,
                                                       "수신 종료: Connection reset by peer"},
                                           ReceiveCase{"NothingAtAll",
                                                       {std::nullopt, std::nullopt, std::nullopt},
                                                       {"close"},
                                                       false,
                                                       "수신 종료: (null)"}),
                         [](const ::testing::TestParamInfo<ReceiveCase>& info) {
                             // The case name becomes the test's name suffix.
                             return std::string(info.param.name);
                         });

TEST_F(WebSocketTransportTest, MessagesAreHandedUpInOrder) {
    ASSERT_TRUE(peer.deliverText("one"));
    ASSERT_TRUE(peer.deliverBinary(bytesOf("two")));
    ASSERT_TRUE(peer.deliverText("three"));
    EXPECT_EQ(events, (std::vector<std::string>{"receive one", "receive two", "receive three"}));
    // Four requests: the one from start plus one after each of the three deliveries.
    EXPECT_EQ(peer.receiveRequests(), 4);
}

TEST_F(WebSocketTransportTest, ClosedFromInsideOnReceiveAsksForNothingMore) {
    // Replacing onReceive drops its recorder, so the only event left is the close.
    transport->onReceive = [this](std::vector<std::uint8_t>) { transport->close(); };
    ASSERT_TRUE(peer.deliverText("{}"));
    // Still one request: closing from inside the callback stops the follow-up receive.
    EXPECT_EQ(peer.receiveRequests(), 1);
    EXPECT_EQ(events, std::vector<std::string>{"close"});
}

TEST_F(WebSocketTransportTest, TlsFailureReportsTheHandshakeFailureThenCloses) {
    // A TLS error is the one failure reported as a handshake failure. It comes before the close,
    // and the connection is cancelled.
    ASSERT_TRUE(peer.failWithTlsError("psk identity not found"));

    EXPECT_EQ(events, (std::vector<std::string>{"handshakeFailure", "close"}));
    EXPECT_TRUE(peer.isCancelled());
    const std::vector<SimLogger::Entry> expected{
        {LogCategory::server, LogLevel::info, "연결 실패: psk identity not found"}};
    EXPECT_EQ(serverLog(), expected);
}

TEST_F(WebSocketTransportTest, OtherFailureClosesWithoutAHandshakeFailure) {
    // A failed state without a TLS error closes plainly but logs the same "connection failed" line
    // with the error text.
    ASSERT_TRUE(peer.reportState(NetworkConnectionState::failed, peerReset));
    EXPECT_EQ(events, std::vector<std::string>{"close"});
    EXPECT_EQ(logger.count("연결 실패: Connection reset by peer"), 1u);
}

TEST_F(WebSocketTransportTest, ReadyStateIsReportedAndClosesNothing) {
    ASSERT_TRUE(peer.reportState(NetworkConnectionState::ready));
    EXPECT_EQ(events, std::vector<std::string>{"ready"});
    EXPECT_FALSE(transport->isClosed());
}

// Whichever side closes first, onClose fires once and the connection is cancelled once. Every
// later close or cancelled report is ignored and logs nothing.
TEST_F(WebSocketTransportTest, ClosesOnceWhateverClosesIt) {
    // The platform's own cancellation closes the transport...
    ASSERT_TRUE(peer.reportCancelled());
    EXPECT_EQ(events, std::vector<std::string>{"close"});
    EXPECT_EQ(peer.cancelCount(), 1);

    // ...and nothing after that closes it again.
    transport->close();
    peer.reportCancelled();
    EXPECT_EQ(events, std::vector<std::string>{"close"});
    EXPECT_EQ(peer.cancelCount(), 1);
    EXPECT_TRUE(serverLog().empty());
}

TEST_F(WebSocketTransportTest, CloseCancelsTheConnectionAndTheLaterCancelledReportDoesNothing) {
    transport->close();
    // The second close is a no-op: one event, one cancel.
    transport->close();
    ASSERT_TRUE(peer.reportCancelled());

    EXPECT_EQ(events, std::vector<std::string>{"close"});
    EXPECT_EQ(peer.cancelCount(), 1);
    EXPECT_FALSE(peer.isAborted());  // polite: what was sent still goes out
    EXPECT_TRUE(transport->isClosed());
}

TEST_F(WebSocketTransportTest, OwnerMayDropTheTransportInOnClose) {
    std::weak_ptr<WebSocketTransport> weak = transport;
    // The owner destroys the transport from inside its own close callback. The expired weak_ptr
    // and the released connection show both are gone afterwards.
    transport->onClose = [this] { transport.reset(); };
    ASSERT_TRUE(peer.deliverClose());
    EXPECT_TRUE(weak.expired());
    EXPECT_TRUE(peer.isGone());
}

TEST_F(WebSocketTransportTest, SendsEachMessageAndLogsAFailedSend) {
    // The second send goes out without waiting for the first to complete. sentTexts lists both in
    // order.
    transport->send(R"({"type":"pong"})", false);
    transport->send(R"({"type":"ack"})", false);
    EXPECT_EQ(peer.sentTexts(), (std::vector<std::string>{R"({"type":"pong"})", R"({"type":"ack"})"}));

    ASSERT_TRUE(peer.completeNextSend());
    // Only the failed completion is logged, as an error.
    ASSERT_TRUE(peer.completeNextSend(NetworkError{false, "Broken pipe"}));

    const std::vector<SimLogger::Entry> expected{
        {LogCategory::server, LogLevel::error, "전송 실패: Broken pipe"}};
    EXPECT_EQ(serverLog(), expected);
    EXPECT_FALSE(transport->isClosed());  // a failed ordinary send closes nothing
}

TEST_F(WebSocketTransportTest, CloseAfterSendClosesOnceTheMessageIsProcessed) {
    // Runs once with a successful and once with a failed completion, on a fresh transport each
    // pass. Because the logger is shared, exactly one failure line is expected in total.
    for (const bool sendFails : {false, true}) {
        SCOPED_TRACE(sendFails);
        makeTransport();
        // With true, the transport stays open until this send completes, whether or not it
        // succeeds, and then closes with a single cancel.
        transport->send("bye", true);
        EXPECT_FALSE(transport->isClosed());
        EXPECT_TRUE(events.empty());

        ASSERT_TRUE(peer.completeNextSend(
            sendFails ? std::optional<NetworkError>(NetworkError{false, "Broken pipe"}) : std::nullopt));
        EXPECT_TRUE(transport->isClosed());
        EXPECT_EQ(events, std::vector<std::string>{"close"});
        EXPECT_EQ(peer.cancelCount(), 1);
    }
    EXPECT_EQ(logger.count("전송 실패: Broken pipe"), 1u);
}

TEST_F(WebSocketTransportTest, PeerThatStopsReadingIsCutOffOnceNothingGoesOutPastTheUnsentBound) {
    using namespace std::chrono_literals;
    // One mebibyte per send. The loop stops at the bound, and the EXPECT_EQ below holds only if
    // the bound is a whole number of mebibytes.
    const std::string mebibyte(1u << 20, 'x');
    constexpr std::uint64_t bound = WebSocketTransport::maximumUnsentBytes;
    for (std::uint64_t sent = 0; sent < bound; sent += mebibyte.size())
        transport->send(mebibyte, false);
    EXPECT_EQ(peer.unsentByteCount(), bound);

    // Past the bound the peer still has time to take what waits.
    transport->send("x", false);
    clock.advance(WebSocketTransport::sendStallTimeout - 1ms);
    // At sendStallTimeout - 1ms the backlog has stood past the bound with nothing taken, but not
    // yet long enough.
    transport->send("x", false);
    EXPECT_FALSE(transport->isClosed());

    // Having taken nothing for that long, it is cut off at the next send.
    clock.advance(1ms);
    // A full sendStallTimeout over the bound with nothing taken: this send cuts the peer off.
    transport->send("x", false);
    EXPECT_TRUE(transport->isClosed());
    EXPECT_EQ(events, std::vector<std::string>{"close"});
    // Aborted, not cancelled, so the queued backlog is thrown away instead of waiting behind a
    // polite close.
    EXPECT_TRUE(peer.isAborted());
    EXPECT_EQ(peer.cancelCount(), 0);  // no polite close queued behind the backlog
    const std::vector<SimLogger::Entry> expected{
        {LogCategory::server, LogLevel::info,
         "전송 대기 데이터가 " + std::to_string(bound + 3) + "바이트라 연결을 끊습니다"}};
    EXPECT_EQ(serverLog(), expected);

    // After the cut-off a send is dropped without a second log line.
    transport->send("late", false);
    EXPECT_EQ(serverLog().size(), 1u);
}

TEST_F(WebSocketTransportTest, APeerThatStopsReadingIsCutOffOnTheOwnersTickWithNothingMoreSent) {
    using namespace std::chrono_literals;
    const std::string mebibyte(1u << 20, 'x');
    // With <= the loop sends one mebibyte more than the bound, so the backlog stands past it.
    for (std::uint64_t sent = 0; sent <= WebSocketTransport::maximumUnsentBytes; sent += mebibyte.size())
        transport->send(mebibyte, false);

    // Nothing more is sent to a peer that has stopped; the tick alone must end it.
    clock.advance(WebSocketTransport::sendStallTimeout - 1ms);
    // checkSendBacklog applies the same stall rule as send, so the owner's tick can end a peer
    // that is never sent to again.
    transport->checkSendBacklog();
    EXPECT_FALSE(transport->isClosed());
    clock.advance(1ms);
    transport->checkSendBacklog();
    EXPECT_TRUE(transport->isClosed());
    EXPECT_TRUE(peer.isAborted());
    EXPECT_EQ(events, std::vector<std::string>{"close"});
    EXPECT_EQ(serverLog().size(), 1u);
    // A tick after the close adds no log line.
    transport->checkSendBacklog();
    EXPECT_EQ(serverLog().size(), 1u);
}

TEST_F(WebSocketTransportTest, APeerThatTakesALittleNowAndThenIsCutOffPastTheCeiling) {
    using namespace std::chrono_literals;
    // Replies to a phone that takes one of them a second while it asks for two: it never stalls, but what
    // waits for it grows. Past the ceiling beyond the largest message it is cut off at once.
    const std::string mebibyte(1u << 20, 'x');
    // Sampled before each second's sends, so it sees the backlog after the previous second's
    // completion.
    std::uint64_t mostWaiting = 0;
    for (int second = 0; second < 40 && !transport->isClosed(); ++second) {
        mostWaiting = std::max(mostWaiting, peer.unsentByteCount());
        // Two mebibytes are queued and one is taken each second, so the backlog grows by about one
        // mebibyte a second and never stalls. Only unsentCeiling ends it, through the tick. The
        // 40-second limit must exceed the seconds that growth needs.
        transport->send(mebibyte, false);
        transport->send(mebibyte, false);
        clock.advance(1s);
        peer.completeNextSend();
        transport->checkSendBacklog();
    }
    EXPECT_TRUE(transport->isClosed());
    EXPECT_TRUE(peer.isAborted());
    // Bounds the largest sample: it never exceeds one message past the ceiling, and it came within
    // two messages of the ceiling before the cut-off.
    EXPECT_LE(mostWaiting, mebibyte.size() + WebSocketTransport::unsentCeiling);
    EXPECT_GT(mostWaiting, WebSocketTransport::unsentCeiling - 2 * mebibyte.size());
    ASSERT_EQ(serverLog().size(), 1u);
    EXPECT_TRUE(serverLog()[0].text.starts_with("전송 대기 데이터가 ")) << serverLog()[0].text;
}

TEST_F(WebSocketTransportTest, MessagesLargerThanTheUnsentBoundReachAPeerThatReads) {
    using namespace std::chrono_literals;
    // A big deck's sync: the profile alone is past the bound, and more follows before any of it is out.
    const std::string profile(WebSocketTransport::maximumUnsentBytes + 1, 'p');
    transport->send("apps", false);
    transport->send(profile, false);
    transport->send("state", false);
    EXPECT_FALSE(transport->isClosed());

    // A slow link: within each stretch of time a little goes out, and updates keep coming meanwhile.
    for (int step = 0; step < 4; ++step) {
        clock.advance(WebSocketTransport::sendStallTimeout - 1ms);
        ASSERT_TRUE(peer.completeNextSend());
        clock.advance(1ms);
        transport->send(step % 2 == 0 ? profile : std::string("state"), false);
        ASSERT_FALSE(transport->isClosed()) << step;
    }
    EXPECT_TRUE(serverLog().empty());

    // Once it has taken everything, the watch starts afresh: a later stall is judged on its own.
    ASSERT_GT(peer.completeSends(), 0u);
    EXPECT_EQ(peer.unsentByteCount(), 0u);
    // The stall watch restarts from this send. The old progress does not carry over, so the
    // cut-off comes exactly sendStallTimeout later.
    transport->send(profile, false);
    clock.advance(WebSocketTransport::sendStallTimeout - 1ms);
    transport->send("state", false);
    EXPECT_FALSE(transport->isClosed());
    clock.advance(1ms);
    transport->send("state", false);
    EXPECT_TRUE(transport->isClosed());
}

TEST_F(WebSocketTransportTest, SendAfterCloseIsDroppedSilently) {
    transport->close();
    transport->send("late", false);
    transport->send("late", true);

    // Sends after close are dropped before reaching the connection, close-after-send included,
    // with no extra event or log.
    EXPECT_TRUE(peer.sentMessages().empty());
    EXPECT_EQ(events, std::vector<std::string>{"close"});
    EXPECT_TRUE(serverLog().empty());
}

}  // namespace
}  // namespace kovrel
