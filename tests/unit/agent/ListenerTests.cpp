/*
 * Tests the agent's Listener by driving simulated network, DNS-SD, clock and scheduler objects by
 * hand, then checking the published status, the advertisement, the session table and the log. A
 * fixture builds one listener per test over fake pre-shared keys, fake tokens, a router with an
 * empty handler table and a sync coordinator over a null deck. Helpers open connections and bind
 * them to a device with a ping that carries a token. Time moves only through SimScheduler, so
 * deadlines, retries and sweeps are checked to the millisecond. Pairing events reach the listener
 * through FakeKeys::notify, and several tests recreate the listener for each case on the same
 * simulations.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "Agent/Core/Listener.h"
#include "Agent/Core/WebSocketTransport.h"
#include "platform/sim/SimClock.h"
#include "platform/sim/SimDnsSdAdvertiser.h"
#include "platform/sim/SimLogger.h"
#include "platform/sim/SimNetworkListener.h"
#include "platform/sim/SimScheduler.h"
#include "shared/KovrelNetwork.h"
#include "tests/support/FakeTokens.h"
#include "tests/support/NullDeck.h"

namespace kovrel {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Key provider whose public fields are what the listener reads back through the overrides. The two
// counters record how often the listener asks for window expiry and reports a failed handshake.
// Tests change the fields first and call notify afterwards, so the listener sees the new state
// when it reacts.
class FakeKeys : public PreSharedKeyProviding {
public:
    std::vector<PreSharedKey> preSharedKeys() const override { return keys; }
    std::int64_t pairingGeneration() const override { return generation; }
    std::set<Uuid> pairedDeviceIds() const override { return paired; }
    // The silence test expects six calls after six simulated seconds, one for each second of that
    // run.
    void expireWindowIfNeeded() override { ++expiryChecks; }
    void recordHandshakeFailure() override { ++handshakeFailures; }
    // The returned Subscription belongs to the listener; the teardown test checks that `observers`
    // is empty once the listener is gone.
    Subscription observe(PairingObserver observer) override { return observers.observe(std::move(observer)); }

    // Passes the event to whatever was registered through observe, which in these tests is the
    // listener.
    void notify(const PairingEvent& event) { observers.notify(event); }

    std::vector<PreSharedKey> keys;
    std::int64_t generation = 0;
    std::set<Uuid> paired;
    int expiryChecks = 0;
    int handshakeFailures = 0;
    ObserverList<const PairingEvent&> observers;
};


// Every byte of keyData is `fill`, so the fixture's two keys differ by their fill value as well as
// their identity.
PreSharedKey key(const std::string& identity, std::uint8_t fill) {
    PreSharedKey result;
    result.identity = identity;
    result.keyData.fill(fill);
    return result;
}

// Its text appears upper-cased in the advertised "id" record, as the first test expects.
const Uuid agentId = *Uuid::parse("0a0b0c0d-0e0f-4a1b-8c2d-3e4f5a6b7c8d");
const Uuid deviceA = *Uuid::parse("11111111-1111-4111-8111-111111111111");
const Uuid deviceB = *Uuid::parse("22222222-2222-4222-8222-222222222222");

// Members are declared so that each one the listener references is built before `listener` and
// destroyed after it: the clock comes before the scheduler built on it, and `listener` is the last
// but one member.
class ListenerTest : public ::testing::Test {
protected:
    // Both devices get a key, paired status and a token. The status callback is installed before
    // any start, so every status the listener publishes lands in `statuses`.
    ListenerTest() {
        keys.keys = {key(deviceA.text(), 1), key(deviceB.text(), 2)};
        keys.paired = {deviceA, deviceB};
        tokens->devices = {{"token-a", deviceA}, {"token-b", deviceB}};
        listener->setOnStatusChange([this](const ServerStatus& status) { statuses.push_back(status); });
    }

    // Started and ready on `port`.
    void startReady(std::uint16_t port = 41000) {
        // The simulated listener reports nothing until told to, so the status stays "starting"
        // until reportReady runs.
        listener->start();
        ASSERT_TRUE(network.reportReady(port));
    }

    // Returns a connection already past its handshakes. With a token, it also sends a ping
    // carrying that token, which binds the session to the token's device, and completeSends
    // flushes the reply so no send stays pending. Without a token the session stays unbound.
    SimNetworkConnection::Control connect(std::optional<std::string> token = std::nullopt) {
        SimNetworkConnection::Control control = network.connect();
        control.reportState(NetworkConnectionState::ready);
        if (token) {
            control.deliverText(json{{"id", Uuid::random().text()}, {"type", "ping"}, {"token", *token}}.dump());
            control.completeSends();
        }
        return control;
    }

    // Linear scan of the session table for the first session bound to `device`; returns nullptr
    // when none is bound yet, for example before the ping.
    std::shared_ptr<Session> sessionOf(const Uuid& device) const {
        for (const auto& [id, session] : listener->sessions()) {
            if (session->deviceId() == device) return session;
        }
        return nullptr;
    }

    SimNetworkListener network;
    SimDnsSdAdvertiser advertiser;
    SimClock clock;
    SimScheduler scheduler{clock};
    SimLogger logger;
    FakeKeys keys;
    std::shared_ptr<FakeTokens> tokens = std::make_shared<FakeTokens>();
    // The handler table is empty, yet the flood test still expects a pong in reply to a ping.
    std::shared_ptr<MessageRouter> router = std::make_shared<MessageRouter>(*tokens, MessageRouter::HandlerTable{});
    NullDeck deck;
    std::shared_ptr<SyncCoordinator> sync = SyncCoordinator::create(deck);
    // Port 0 on the first start and the injected simulations are all it needs; tests that loop
    // over cases replace it with Listener::create again.
    std::shared_ptr<Listener> listener =
        Listener::create(router, sync, keys, agentId, "Studio", {network, advertiser, scheduler, clock, logger});
    // Every status published through the callback, in order.
    std::vector<ServerStatus> statuses;
};

// Checks the first start: it listens on port 0 with parameters built from the current keys, and it
// advertises nothing until the network reports a port.
TEST_F(ListenerTest, ListensWithTheKeysAndAdvertisesTheReadyPort) {
    listener->start();
    ASSERT_EQ(network.starts().size(), 1u);
    EXPECT_EQ(network.starts()[0].port, 0);
    EXPECT_EQ(network.starts()[0].parameters, KovrelNetwork::parameters(keys.keys, true));
    // Before ready the phase is starting and no connection is counted.
    EXPECT_EQ(listener->status(), (ServerStatus{ServerStatus::Phase::starting(), 0}));
    EXPECT_FALSE(advertiser.current);

    ASSERT_TRUE(network.reportReady(41000));
    EXPECT_EQ(listener->status(), (ServerStatus{ServerStatus::Phase::listening(), 0}));
    // One status has been published between construction and this point.
    EXPECT_EQ(statuses.size(), 1u);
    // The service carries the instance name, the service type, the port the network reported
    // (41000 here) and the agent id as an upper-case "id" record.
    EXPECT_EQ(advertiser.current,
              (DnsSdService{"Studio", "_kovrel._tcp", 41000, {{"id", "0A0B0C0D-0E0F-4A1B-8C2D-3E4F5A6B7C8D"}}}));
    EXPECT_TRUE(logger.contains("서버 시작: 포트 41000"));

    // Every connection counts, authenticated or not.
    connect();
    // One connection without a token and one bound to device A: the count is 2.
    connect("token-a");
    EXPECT_EQ(listener->status().connectedCount, 2);
}

// Builds its own objects instead of using the fixture, because the instance name is a
// Listener::create argument. An empty name falls back to a fixed label. A 70-character name is cut
// to 63, the longest DNS label allowed.
TEST(ListenerInstanceName, AnEmptyOrOverlongComputerNameStillAdvertisesAValidLabel) {
    for (const auto& [name, advertised] : std::vector<std::pair<std::string, std::string>>{
             {"", "Mac"}, {std::string(70, 'x'), std::string(63, 'x')}}) {
        SimNetworkListener network;
        SimDnsSdAdvertiser advertiser;
        SimClock clock;
        SimScheduler scheduler{clock};
        SimLogger logger;
        FakeKeys keys;
        FakeTokens tokens;
        auto router = std::make_shared<MessageRouter>(tokens, MessageRouter::HandlerTable{});
        NullDeck deck;
        auto sync = SyncCoordinator::create(deck);
        auto listener = Listener::create(router, sync, keys, Uuid::random(), name,
                                         {network, advertiser, scheduler, clock, logger});
        listener->start();
        ASSERT_TRUE(network.reportReady(41000));
        ASSERT_TRUE(advertiser.current);
        EXPECT_EQ(advertiser.current->instanceName, advertised);
    }
}

// Two key-changing events in a row produce one rebuild on the port already in use, and existing
// sessions survive it.
TEST_F(ListenerTest, PairingEventsRebuildOnceOnTheSamePortWithoutClosingSessions) {
    startReady();
    const SimNetworkConnection::Control phone = connect("token-a");
    // A new key added before the events; the rebuilt listener must carry it in its parameters.
    keys.keys.push_back(key("code", 9));

    // A successful pairing reports both events in a row.
    keys.notify(PairingEvent::windowChanged());
    keys.notify(PairingEvent::devicesChanged());
    // The old listener is dropped at notify time, while the new one waits for the scheduler to run
    // its posted work.
    EXPECT_FALSE(listener->hasListener());
    EXPECT_FALSE(network.isRunning());
    scheduler.runPosted();

    // One start from startReady plus exactly one rebuild, though two events arrived.
    ASSERT_EQ(network.starts().size(), 2u);
    // Reusing 41000 keeps the advertised port valid for phones that already found it.
    EXPECT_EQ(network.starts()[1].port, 41000);
    EXPECT_EQ(network.starts()[1].parameters, KovrelNetwork::parameters(keys.keys, true));
    EXPECT_FALSE(phone.isCancelled());
    EXPECT_EQ(listener->status().phase, ServerStatus::Phase::listening());

    // Events that change no key do not rebuild.
    keys.notify(PairingEvent::paired("Phone"));
    keys.notify(PairingEvent::tooManyAttempts());
    scheduler.runPosted();
    EXPECT_EQ(network.starts().size(), 2u);
}

// A failure publishes the reason, withdraws the advertisement and restarts after exactly one
// second on port 0.
TEST_F(ListenerTest, FailuresRestartAfterOneSecondOnAnyPort) {
    startReady();

    ASSERT_TRUE(network.reportFailed("network down"));
    EXPECT_EQ(listener->status().phase, ServerStatus::Phase::failed("network down"));
    EXPECT_TRUE(logger.contains("서버 실패, 다시 시작합니다: network down"));
    EXPECT_FALSE(advertiser.current);
    // At 999 ms only the first start exists; the extra millisecond triggers the second.
    scheduler.advance(999ms);
    EXPECT_EQ(network.starts().size(), 1u);
    scheduler.advance(1ms);
    ASSERT_EQ(network.starts().size(), 2u);
    EXPECT_EQ(network.starts()[1].port, 0);
    ASSERT_TRUE(network.reportReady(42000));
    EXPECT_EQ(listener->status().phase, ServerStatus::Phase::listening());
    EXPECT_EQ(advertiser.current->port, 42000);

    // A listener that cannot be created leaves the status alone and tries any port a second later.
    network.failNextStart("address in use");
    keys.notify(PairingEvent::windowChanged());
    scheduler.runPosted();
    // The failed attempt is still recorded as a start, with the old port.
    EXPECT_EQ(network.starts().back().port, 42000);
    EXPECT_TRUE(logger.contains("리스너 생성 실패, 다른 포트로 다시 시도합니다: address in use"));
    EXPECT_EQ(listener->status().phase, ServerStatus::Phase::listening());
    scheduler.advance(1s);
    EXPECT_EQ(network.starts().back().port, 0);
    EXPECT_TRUE(network.isRunning());

    // Waiting shows as failed but keeps the listener and its port.
    ASSERT_TRUE(network.reportReady(43000));
    const std::size_t startsBefore = network.starts().size();
    ASSERT_TRUE(network.reportWaiting("no route"));
    EXPECT_EQ(listener->status().phase, ServerStatus::Phase::failed("no route"));
    scheduler.advance(2s);
    EXPECT_EQ(network.starts().size(), startsBefore);
    EXPECT_EQ(listener->port(), 43000);
}

// The ping at time 0 is the last activity. At six seconds the session is still open; the sweep at
// seven closes it.
TEST_F(ListenerTest, SilenceLongerThanSixSecondsClosesASessionAfterTellingTheOwner) {
    startReady();
    const SimNetworkConnection::Control phone = connect("token-a");
    const std::shared_ptr<Session> session = sessionOf(deviceA);
    ASSERT_TRUE(session);
    std::vector<std::string> seenAtClose;
    // Records what the callback can still see, to show that the owner is told before the session
    // leaves the sync peers and the session table.
    listener->setOnSessionClosed([&](const Uuid& sessionId) {
        seenAtClose.push_back(sessionId == session->id() ? "session" : "other");
        if (sync->peers().contains(sessionId)) seenAtClose.push_back("still attached");
        if (listener->sessions().contains(sessionId)) seenAtClose.push_back("still in table");
    });

    scheduler.advance(6s);
    EXPECT_FALSE(phone.isCancelled());
    // Six sweeps ran in six seconds, one expiry check each.
    EXPECT_EQ(keys.expiryChecks, 6);
    scheduler.advance(1s);
    EXPECT_TRUE(phone.isCancelled());
    EXPECT_TRUE(session->isClosed());
    // The callback saw its own session while it was still attached and still in the table.
    EXPECT_EQ(seenAtClose, (std::vector<std::string>{"session", "still attached", "still in table"}));
    EXPECT_TRUE(listener->sessions().empty());
    EXPECT_TRUE(sync->peers().empty());
    EXPECT_EQ(listener->status().connectedCount, 0);
    // Exactly one timeout line for one closed session.
    EXPECT_EQ(logger.count("생존 확인 시간 초과로 연결을 끊습니다"), 1u);
}

// Bytes waiting unread in the socket count as activity, so at eight seconds the phone is still
// open although it has been silent longer than six.
TEST_F(ListenerTest, APhoneWhoseMessagesWaitUnreadIsNotSilent) {
    startReady();
    const SimNetworkConnection::Control phone = connect("token-a");
    ASSERT_TRUE(sessionOf(deviceA));
    // The agent was busy: what the phone sent meanwhile is still in the socket when the sweep comes.
    phone.setUnreadBytes(true);
    scheduler.advance(8s);
    EXPECT_FALSE(phone.isCancelled());
    // Read, and it was nothing that counts: silence is judged again.
    phone.setUnreadBytes(false);
    scheduler.advance(1s);
    EXPECT_TRUE(phone.isCancelled());
}

// A send larger than the transport's bound that never drains aborts the connection after
// sendStallTimeout, with no liveness line.
TEST_F(ListenerTest, APhoneThatStopsReadingIsCutOffOnTheTickOnceNothingGoesOut) {
    startReady();
    const SimNetworkConnection::Control phone = connect("token-a");
    const std::shared_ptr<Session> session = sessionOf(deviceA);
    ASSERT_TRUE(session);
    // A reply past the transport's bound that the phone never takes; nothing is sent to it afterwards.
    session->send(Envelope{Uuid::random(), std::nullopt,
                           Message::error(ErrorPayload{ErrorCode::invalidMessage(),
                                                       std::string(WebSocketTransport::maximumUnsentBytes, 'x')})});
    // The detail alone is maximumUnsentBytes long, so with the envelope around it the unsent count
    // is over the bound.
    ASSERT_GT(phone.unsentByteCount(), WebSocketTransport::maximumUnsentBytes);
    // One second short of the stall timeout, nothing is aborted yet.
    scheduler.advance(WebSocketTransport::sendStallTimeout - 1s);
    EXPECT_FALSE(phone.isAborted());
    scheduler.advance(1s);
    // Cut off by the stall, before the liveness sweep would have closed it politely.
    EXPECT_TRUE(phone.isAborted());
    EXPECT_TRUE(session->isClosed());
    EXPECT_EQ(logger.count("생존 확인 시간 초과로 연결을 끊습니다"), 0u);
    EXPECT_EQ(listener->status().connectedCount, 0);
}

// A window change prunes, one second later, only unbound connections opened under an earlier
// pairing generation.
TEST_F(ListenerTest, WindowChangePrunesOnlyUnboundConnectionsOfAnEarlierWindowAfterOneSecond) {
    startReady();
    const SimNetworkConnection::Control stale = connect();
    const SimNetworkConnection::Control bound = connect("token-a");
    // Connections opened before this line were made under generation 0, and `fresh` under
    // generation 1.
    keys.generation = 1;
    const SimNetworkConnection::Control fresh = connect();

    keys.notify(PairingEvent::windowChanged());
    scheduler.advance(999ms);
    EXPECT_FALSE(stale.isCancelled());
    scheduler.advance(1ms);
    EXPECT_TRUE(stale.isCancelled());
    EXPECT_FALSE(bound.isCancelled());
    EXPECT_FALSE(fresh.isCancelled());
    // Of the three connections, `stale` is gone: 2 remain.
    EXPECT_EQ(listener->status().connectedCount, 2);
}

// Removing device A sends each of A's two sessions an UNAUTHORIZED notice and closes it once the
// notice has gone out. B and the anonymous connection are left alone.
TEST_F(ListenerTest, UnpairingNotifiesAndClosesOnlyThatDevicesSessions) {
    startReady();
    const SimNetworkConnection::Control first = connect("token-a");
    const SimNetworkConnection::Control second = connect("token-a");
    const SimNetworkConnection::Control other = connect("token-b");
    const SimNetworkConnection::Control anonymous = connect();
    // Snapshot of B's sent count, to show afterwards that nothing more reached it.
    const std::size_t otherSent = other.sentTexts().size();

    keys.paired = {deviceB};
    keys.notify(PairingEvent::devicesChanged());

    for (const SimNetworkConnection::Control* removed : {&first, &second}) {
        const std::vector<std::string> sent = removed->sentTexts();
        ASSERT_FALSE(sent.empty());
        const json notice = json::parse(sent.back());
        EXPECT_EQ(notice.at("type"), "error");
        EXPECT_EQ(notice.at("payload"), (json{{"code", "UNAUTHORIZED"}, {"detail", "device removed"}}));
        // The notice carries no token field.
        EXPECT_FALSE(notice.contains("token"));
        EXPECT_FALSE(removed->isCancelled());  // not before the notice has gone out
        removed->completeSends();
        // Completing the sends is what lets the cancel happen.
        EXPECT_TRUE(removed->isCancelled());
    }
    // One line for each closed session: two.
    EXPECT_EQ(logger.count("해제된 기기의 연결을 끊습니다"), 2u);
    EXPECT_EQ(other.sentTexts().size(), otherSent);
    EXPECT_FALSE(other.isCancelled());
    EXPECT_TRUE(anonymous.sentTexts().empty());
    EXPECT_FALSE(anonymous.isCancelled());
    // `other` and `anonymous` remain.
    EXPECT_EQ(listener->status().connectedCount, 2);
}

// A connection still in its handshakes five seconds after it was opened is cancelled. The deadline
// counts from each connection's own start and stops mattering once it is ready.
TEST_F(ListenerTest, ConnectionStillInItsHandshakesAfterFiveSecondsIsClosed) {
    startReady();
    // Never reports ready: it stays in its handshakes.
    const SimNetworkConnection::Control stuck = network.connect();
    const SimNetworkConnection::Control phone = connect();
    scheduler.advance(1s);
    const SimNetworkConnection::Control late = network.connect();
    // Opened at one second, so its deadline would fall at six; it is ready before that.
    late.reportState(NetworkConnectionState::ready);  // finished after its start, within its deadline

    scheduler.advance(3999ms);
    EXPECT_FALSE(stuck.isCancelled());
    scheduler.advance(1ms);
    // 3999 ms plus the first second is 5000 ms after `stuck` opened.
    EXPECT_TRUE(stuck.isCancelled());
    EXPECT_FALSE(phone.isCancelled());
    EXPECT_FALSE(late.isCancelled());
    EXPECT_EQ(listener->status().connectedCount, 2);
    // Closing `stuck` writes the same timeout line as the silence sweep, once.
    EXPECT_EQ(logger.count("생존 확인 시간 초과로 연결을 끊습니다"), 1u);

    scheduler.advance(1s);
    // At six seconds `late` is past its own deadline but already ready, so it stays.
    EXPECT_FALSE(late.isCancelled());
}

// A connection in its handshakes: its peer's address and how far it has got.
struct Place {
    std::string address;
    // Defaults to connected, the earliest stage. The cases below treat connected as less far than
    // answered, and answered as less far than secured.
    HandshakeProgress progress = HandshakeProgress::connected;
};

// Calls `place` with each index from 0 to count - 1, in order.
std::vector<Place> places(std::size_t count, const std::function<Place(std::size_t)>& place) {
    std::vector<Place> result;
    for (std::size_t i = 0; i < count; ++i) result.push_back(place(i));
    return result;
}

// Which place a newcomer takes when the places are full: the places oldest first, the newcomer's address,
// and the place whose connection is closed for it (none: there is a free place).
TEST_F(ListenerTest, NewcomerTakesAPlaceFromTheAddressHoldingTheMost) {
    using enum HandshakeProgress;
    // The cases rely on the listener's table holding this many connections in their handshakes
    // before a newcomer must take one.
    constexpr std::size_t all = Listener::maximumPendingHandshakes;
    const std::string a = "192.0.2.1";
    const std::string b = "192.0.2.2";
    struct Case {
        const char* name;
        std::vector<Place> places;
        std::string newcomer;
        std::optional<std::size_t> yields;
    };
    const std::vector<Case> cases{
        {"a free place",
         places(all - 1, [](std::size_t i) { return Place{"192.0.2." + std::to_string(i % 8)}; }),
         "198.51.100.7", std::nullopt},
        {"the address holding the most, though another's have got nowhere",
         places(all,
                [&](std::size_t i) {
                    // Address a holds the first forty places, all answered. a holds the most, so
                    // it loses its oldest place, index 0, even though b's places are at an earlier
                    // stage.
                    return i < 40 ? Place{a, answered} : Place{b, connected};
                }),
         "198.51.100.7", 0},
        {"its connection that has got least far",
         places(all,
                [&](std::size_t i) {
                    // All from a: index 0 secured, 1 to 4 answered, the rest connected. The oldest
                    // of the least far, index 5, yields.
                    return Place{a, i == 0 ? secured : i < 5 ? answered : connected};
                }),
         "198.51.100.7", 5},
        {"answered before secured",
         places(all,
                [&](std::size_t i) {
                    // Indices 0 to 2 secured, the rest answered: the oldest answered place, index
                    // 3, yields.
                    return Place{a, i < 3 ? secured : answered};
                }),
         "198.51.100.7", 3},
        {"the newcomer counts for its own address",
         places(all, [&](std::size_t i) { return Place{i < all / 2 ? a : b}; }), b, all / 2},
        {"equal addresses: the least far across them",
         places(all,
                [&](std::size_t i) {
                    // a and b alternate with equal counts, and only index 9 is connected, so it
                    // yields whichever address holds it.
                    return Place{i % 2 == 0 ? a : b, i == 9 ? connected : answered};
                }),
         "198.51.100.7", 9},
        {"one place each from more addresses than places",
         places(all,
                [](std::size_t i) {
                    // Every address holds one place, so no address holds more. The least far is
                    // connected, and its oldest is index 1, because index 0 has answered.
                    return Place{"10.0.0." + std::to_string(i), i == 0 ? answered : connected};
                }),
         "10.0.1.1", 1},
    };
    // Each case gets a fresh listener. The previous case's `held` connections go out of scope at
    // the end of its iteration.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        listener = Listener::create(router, sync, keys, agentId, "Studio",
                                    {network, advertiser, scheduler, clock, logger});
        startReady();
        std::vector<SimNetworkConnection::Control> held;
        for (std::size_t i = 0; i < c.places.size(); ++i) {
            // Distinct peer ports 50000 + i, so each connection can be told apart.
            held.push_back(network.connect(c.places[i].address, static_cast<std::uint16_t>(50000 + i)));
            held.back().reach(c.places[i].progress);
        }
        // Each connection in its handshakes already has a session, so the table is full before the
        // newcomer arrives.
        ASSERT_EQ(listener->sessions().size(), c.places.size());

        const SimNetworkConnection::Control newcomer = network.connect(c.newcomer, 40000);
        EXPECT_TRUE(newcomer.isStarted());
        EXPECT_FALSE(newcomer.isCancelled());
        for (std::size_t i = 0; i < held.size(); ++i) {
            // `c.yields` is an optional: when it is nullopt it equals no index, so nothing may be
            // cancelled.
            EXPECT_EQ(held[i].isCancelled(), c.yields == i) << "place " << i;
        }
        EXPECT_EQ(listener->status().connectedCount, static_cast<std::int64_t>(listener->sessions().size()));
        // Nothing of this is worth a line (a peer opening connections in a loop would fill the log): the
        // one line is the listener's start.
        EXPECT_EQ(logger.entries().size(), 1u);
        // Clearing the log lets the next case's start be its only line again.
        logger.clear();
    }
}

// Two addresses hold half the places each; one connection of the first leaves its handshakes, and from then
// on the second holds the most: a newcomer takes its place from the second.
TEST_F(ListenerTest, EveryWayOutOfTheHandshakesGivesItsPlaceBackToItsAddress) {
    constexpr std::size_t half = Listener::maximumPendingHandshakes / 2;
    using Exit = std::function<void(const SimNetworkConnection::Control& leaving)>;
    const std::vector<std::pair<const char*, Exit>> exits{
        {"ready", [](const auto& leaving) { leaving.reportState(NetworkConnectionState::ready); }},
        {"tls failure", [](const auto& leaving) { leaving.failWithTlsError("unknown psk identity"); }},
        {"peer gone",
         [](const auto& leaving) {
             leaving.reportState(NetworkConnectionState::failed, NetworkError{false, "reset"});
         }},
        {"closed by the agent",
         [this](const auto& leaving) {
             for (const auto& [id, session] : listener->sessions()) {
                 // A reference dynamic_cast throws std::bad_cast if a session's transport is of
                 // another type.
                 const auto& transport = dynamic_cast<const WebSocketTransport&>(session->transport());
                 if (transport.connection().peerPort() == 50000) {
                     // The agent closes the transport of the session whose peer port is 50000, the
                     // leaving connection.
                     session->transport().close();
                     break;
                 }
             }
             // The agent's close must cancel the connection at once.
             ASSERT_TRUE(leaving.isCancelled());
         }},
        {"handshake deadline", [this](const auto&) { scheduler.advance(Listener::handshakeDeadline - 1s); }},
    };
    for (const auto& [name, leave] : exits) {
        SCOPED_TRACE(name);
        listener = Listener::create(router, sync, keys, agentId, "Studio",
                                    {network, advertiser, scheduler, clock, logger});
        startReady();
        // The first place is a second older than the others, for the deadline to end it alone.
        const SimNetworkConnection::Control leaving = network.connect("192.0.2.1", 50000);
        scheduler.advance(1s);
        std::vector<SimNetworkConnection::Control> held;
        for (std::size_t i = 1; i < 2 * half; ++i) {
            held.push_back(
                network.connect(i < half ? "192.0.2.1" : "192.0.2.2", static_cast<std::uint16_t>(50000 + i)));
        }
        leave(leaving);
        // A connection from a third address refills the freed place, so the newcomer finds the
        // table full again.
        network.connect("198.51.100.7", 40000);  // the place it gave back

        const SimNetworkConnection::Control newcomer = network.connect("198.51.100.8", 40001);
        EXPECT_FALSE(newcomer.isCancelled());
        EXPECT_TRUE(held[half - 1].isCancelled());  // the second address's oldest
        EXPECT_EQ(std::count_if(held.begin(), held.end(), [](const auto& c) { return c.isCancelled(); }), 1);
    }
}

// A flood of connections from a peer that reopens each one as soon as it is closed, while a phone tries to
// get in again and again. The phone's hello comes only after the flood has opened a few dozen connections
// more, and TLS answers it; then the flood goes on.
TEST_F(ListenerTest, NoFloodKeepsAPhoneOut) {
    const std::string phoneAddress = "192.0.2.10";
    struct Flood {
        const char* name;
        std::function<std::string(std::size_t)> address;
        HandshakeProgress progress;
    };
    const auto others = [](std::size_t i) { return "198.51.100." + std::to_string(2 + i % 8); };
    const std::vector<Flood> floods{
        {"one other address, sending nothing", [](std::size_t) { return std::string("198.51.100.2"); },
         HandshakeProgress::connected},
        {"eight other addresses, sending a byte", others, HandshakeProgress::connected},
        {"eight other addresses, sending whole hellos", others, HandshakeProgress::answered},
        {"the phone's own address, sending a byte", [&](std::size_t) { return phoneAddress; },
         HandshakeProgress::connected},
        {"a new address for every connection, sending a byte",
         [](std::size_t i) { return "2001:db8::" + std::to_string(i); }, HandshakeProgress::connected},
    };
    // Each flood runs on a fresh listener with one phone already bound, which must survive all ten
    // attempts.
    for (const Flood& flood : floods) {
        SCOPED_TRACE(flood.name);
        listener = Listener::create(router, sync, keys, agentId, "Studio",
                                    {network, advertiser, scheduler, clock, logger});
        startReady();
        const SimNetworkConnection::Control paired = connect("token-a");
        std::size_t opened = 0;
        const auto open = [&](std::size_t connections) {
            for (std::size_t i = 0; i < connections; ++i, ++opened) {
                // Peer ports wrap every 60000 connections to stay within 16 bits.
                network.connect(flood.address(opened), static_cast<std::uint16_t>(1000 + opened % 60000))
                    .reach(flood.progress);
            }
        };
        // 2000 flood connections first, far more than the handshake table holds.
        open(2000);
        for (int attempt = 0; attempt < 10; ++attempt) {
            SCOPED_TRACE(attempt);
            const SimNetworkConnection::Control phone = network.connect(phoneAddress, 60000);
            // Half a table of flood connections arrives between the phone's connect and its hello.
            open(Listener::maximumPendingHandshakes / 2);
            phone.reach(HandshakeProgress::answered);
            open(200);
            // Telling the two failures apart: never started means refused at accept, while started
            // and cancelled means another connection took its place.
            if (!phone.isStarted() || phone.isCancelled()) {
                ADD_FAILURE() << (phone.isStarted() ? "pushed out" : "refused");
                break;
            }
            phone.reportState(NetworkConnectionState::ready);
            EXPECT_TRUE(phone.deliverText(
                json{{"id", Uuid::random().text()}, {"type", "ping"}, {"token", "token-a"}}.dump()));
            phone.completeSends();
            EXPECT_NE(phone.sentTexts().back().find("\"pong\""), std::string::npos);
            // The phone closes its side each time, so the next attempt starts from nothing.
            phone.deliverClose();
        }
        EXPECT_FALSE(paired.isCancelled());
        std::size_t unbound = 0;
        for (const auto& [id, session] : listener->sessions()) {
            // No device id means the session is unbound, which counts every flood connection still
            // held.
            if (!session->deviceId()) ++unbound;
        }
        EXPECT_LE(unbound, Listener::maximumPendingHandshakes);
    }
}

// An accept stall caused by running out of descriptors frees one by cancelling a connection that
// has sent nothing. It is logged once per acceptStallLogInterval and never restarts the listener.
TEST_F(ListenerTest, RunningOutOfDescriptorsGivesOneBackFromASilentConnectionAndKeepsThePort) {
    startReady(41000);
    const SimNetworkConnection::Control started = network.connect("192.0.2.1", 50000);
    // Got as far as answered, so it is not taken as silent.
    started.reach(HandshakeProgress::answered);
    const SimNetworkConnection::Control silent = network.connect("192.0.2.2", 50001);
    const SimNetworkConnection::Control phone = connect("token-a");
    const std::size_t starts = network.starts().size();

    ASSERT_TRUE(network.reportAcceptStalled("Too many open files"));
    // Only the connection that sent nothing gives way.
    EXPECT_TRUE(silent.isCancelled());
    EXPECT_FALSE(started.isCancelled());
    EXPECT_FALSE(phone.isCancelled());
    EXPECT_EQ(logger.count("새 연결을 받을 수 없어 잠시 뒤 다시 받습니다: Too many open files"), 1u);
    // Not a failure of the listener: no restart, same port, same status.
    scheduler.advance(2s);
    EXPECT_EQ(network.starts().size(), starts);
    EXPECT_EQ(listener->port(), 41000);
    EXPECT_EQ(listener->status().phase, ServerStatus::Phase::listening());

    // Again and again under a flood: each time a silent connection gives way, the log says it once a minute.
    const SimNetworkConnection::Control next = network.connect("192.0.2.3", 50002);
    ASSERT_TRUE(network.reportAcceptStalled("Too many open files"));
    EXPECT_TRUE(next.isCancelled());
    EXPECT_FALSE(phone.isCancelled());
    // The first line was written two seconds before this point, so this stall falls 1 ms short of
    // the interval and writes nothing.
    scheduler.advance(Listener::acceptStallLogInterval - 2s - 1ms);
    ASSERT_TRUE(network.reportAcceptStalled("Too many open files"));
    EXPECT_EQ(logger.count("새 연결을 받을 수 없어"), 1u);
    scheduler.advance(1ms);
    // Exactly one interval after the first line, a second line is written.
    ASSERT_TRUE(network.reportAcceptStalled("Too many open files"));
    EXPECT_EQ(logger.count("새 연결을 받을 수 없어"), 2u);
}

// A rebuild is posted and a prune is due in a second when the listener goes away. Once it is gone,
// nothing it scheduled or subscribed to starts a listener or publishes a status.
TEST_F(ListenerTest, NothingItHandedOutReachesItOnceItIsGone) {
    startReady();
    const SimNetworkConnection::Control phone = connect("token-a");
    // A rebuild is posted and a prune is due in a second when the listener goes away.
    keys.notify(PairingEvent::windowChanged());
    const std::size_t starts = network.starts().size();
    const std::size_t published = statuses.size();

    listener.reset();
    // Destroying the listener ends its pairing subscription.
    EXPECT_TRUE(keys.observers.empty());
    keys.notify(PairingEvent::devicesChanged());
    // Ten seconds covers both the posted rebuild and the one-second prune.
    scheduler.advance(10s);

    EXPECT_EQ(network.starts().size(), starts);
    EXPECT_EQ(statuses.size(), published);
}

// A TLS failure in the handshakes is reported once to the key provider, and the failed connection
// is no longer counted.
TEST_F(ListenerTest, FailedHandshakesAreCounted) {
    startReady();
    const SimNetworkConnection::Control phone = network.connect();
    phone.failWithTlsError("unknown psk identity");
    EXPECT_EQ(keys.handshakeFailures, 1);
    EXPECT_EQ(listener->status().connectedCount, 0);
}

}  // namespace
}  // namespace kovrel
