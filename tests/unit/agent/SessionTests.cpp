/*
 * Tests Session, which takes raw bytes from a MessageTransport, decodes envelopes and binds the
 * connection to a device on its first valid token. It answers ping itself, gates pair.request by
 * generation and binding, and routes everything else through a MessageRouter. Ordered requests run
 * one at a time per session, and sessions share RequestTurns, so waiting requests from several
 * phones are served round robin; slider requests are routed beside them. The fixture wires a
 * FakeTransport, FakeTokens and RecordingHandlers whose completions tests often call by hand,
 * while SimScheduler and SimClock make each turn of the loop and each timing explicit. Later tests
 * cover queue bounds, cancellation on close, weak ownership and encode failures.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Agent/Core/Session.h"
#include "Agent/Core/WebSocketTransport.h"
#include "platform/sim/SimClock.h"
#include "platform/sim/SimLogger.h"
#include "platform/sim/SimNetworkConnection.h"
#include "platform/sim/SimScheduler.h"
#include "shared/ErrorCode.h"
#include "shared/MessageCodec.h"
#include "tests/support/FakeTokens.h"
#include "tests/support/RecordingHandler.h"

namespace kovrel {
namespace {

using namespace std::chrono_literals;

// Stands in for the wire: it counts starts, keeps every text sent, and runs onClose on the first
// close only.
class FakeTransport : public MessageTransport {
public:
    void start() override { ++starts; }
    void send(std::string text, bool closeAfterSend) override {
        // No Session path in these tests asks to close after sending, so any such request fails
        // the test.
        EXPECT_FALSE(closeAfterSend);
        sent.push_back(std::move(text));
    }
    void close() override {
        // A second close returns early, which is why closing both the transport and the session
        // still yields one close callback.
        if (closed) return;
        closed = true;
        if (onClose) onClose();
    }
    bool isClosed() const override { return closed; }

    // What the phone sees, in wire order.
    std::vector<Envelope> sentEnvelopes() const {
        // Decodes every sent text back into an envelope; a text that does not decode fails the
        // test and is skipped.
        std::vector<Envelope> result;
        for (const std::string& text : sent) {
            Expected<Envelope> decoded = MessageCodec::decode(text);
            EXPECT_TRUE(decoded.ok()) << text;
            if (decoded) result.push_back(decoded.value());
        }
        return result;
    }

    int starts = 0;
    bool closed = false;
    std::vector<std::string> sent;
};

// These tokens are mapped to the two device ids in the fixture constructor; any other token is
// unknown to FakeTokens.
const std::string phoneToken = "phone-token";
const std::string otherToken = "other-token";
const Uuid phoneDevice = Uuid::random();
const Uuid otherDevice = Uuid::random();

// Expected replies built the way the session builds them, so tests compare whole messages;
// unauthorized carries no detail.
Message unauthorized() {
    return Message::error(ErrorPayload{ErrorCode::unauthorized(), std::nullopt});
}
Message pairingRefused() {
    return Message::error(ErrorPayload{ErrorCode::pairingFailed(),
                                       std::string("not a pairing connection for the current window")});
}
Message decodeFailed() {
    return Message::error(ErrorPayload{ErrorCode::invalidMessage(), std::string("decode failed")});
}
Message actionRun() {
    return Message::actionRun(ActionRun{Uuid::random()});
}
Message controlGet() {
    return Message::controlGet(ControlGet{Uuid::random()});
}
Message controlValue(double level) {
    return Message::controlValue(ControlValue{Uuid::random(), level, std::nullopt});
}
Message pairRequest() {
    return Message::pairRequest(PairRequest{"Phone", "key", std::nullopt, std::nullopt});
}

class SessionTest : public ::testing::Test {
protected:
    SessionTest() {
        tokens->devices[phoneToken] = phoneDevice;
        tokens->devices[otherToken] = otherDevice;
        pairing->answer = Message::ack();
        // Only these types have handlers; ping is answered by the session itself, and unknown
        // types get an unsupported-type error.
        router = std::make_shared<MessageRouter>(*tokens, MessageRouter::HandlerTable{
                                                              {MessageType::pairRequest(), pairing},
                                                              {MessageType::actionRun(), action},
                                                              {MessageType::controlGet(), slider},
                                                              {MessageType::controlSet(), slider},
                                                          });
        // The generation is passed twice: as a getter read at each pair.request and as the value
        // when the session was accepted, so incrementing the field simulates a newer pairing
        // window.
        session = Session::create(
            transport, router, [this] { return generation; }, generation, [this] { return clock.now(); },
            turns, logger);
        // The close callback must receive this very session.
        session->setOnClose([this](const std::shared_ptr<Session>& closed) {
            EXPECT_EQ(closed.get(), session.get());
            ++closeCalls;
        });
        // The push sent here, under a fresh id, is why the first envelope on the wire is often not
        // a reply.
        session->setOnAuthenticated([this](const std::shared_ptr<Session>& bound) {
            EXPECT_EQ(bound.get(), session.get());
            ++authenticatedCalls;
            // What the sync coordinator does: push at once, ahead of the reply.
            bound->send(Envelope{Uuid::random(), std::nullopt, Message::ack()});
        });
        // Start comes after the callbacks are set, so the first binding and close are seen.
        session->start();
    }

    // Sends a phone's envelope as the phone would, and returns it.
    Envelope receive(Message message, std::optional<std::string> token = phoneToken) {
        // The default token is phoneToken, so the first receive of a test binds the session to
        // phoneDevice.
        Envelope request{Uuid::random(), std::move(token), std::move(message)};
        Expected<std::string, EncodeError> text = MessageCodec::encode(request);
        EXPECT_TRUE(text.ok());
        receiveText(text.value());
        return request;
    }
    void receiveText(const std::string& text) {
        ASSERT_TRUE(transport->onReceive);
        // onReceive is installed by the session's start and takes the raw bytes the connection
        // would deliver.
        transport->onReceive(std::vector<std::uint8_t>(text.begin(), text.end()));
    }

    // Another connection of the same agent: same router, same turns.
    std::shared_ptr<Session> otherSession(const std::shared_ptr<FakeTransport>& carrier) {
        // The other session sets no callbacks, so it sends no push on binding and its transport
        // sees only replies.
        auto other = Session::create(
            carrier, router, [this] { return generation; }, generation, [this] { return clock.now(); }, turns,
            logger);
        other->start();
        return other;
    }
    static void receiveOn(FakeTransport& carrier, Message message, std::optional<std::string> token) {
        const std::string text =
            MessageCodec::encode(Envelope{Uuid::random(), std::move(token), std::move(message)}).value();
        carrier.onReceive(std::vector<std::uint8_t>(text.begin(), text.end()));
    }

    std::vector<Envelope> sent() const { return transport->sentEnvelopes(); }
    // Counts log lines that contain the timing marker, one per timed request.
    std::size_t timingLines() const { return logger.count(" 처리 "); }

    SimClock clock;
    SimScheduler scheduler{clock};
    // One RequestTurns shared by every session in the fixture, which is what lets sessions take
    // turns with each other.
    std::shared_ptr<RequestTurns> turns = RequestTurns::create(scheduler, clock);
    SimLogger logger;
    std::int64_t generation = 7;
    std::shared_ptr<FakeTokens> tokens = std::make_shared<FakeTokens>();
    std::shared_ptr<RecordingHandler> pairing = std::make_shared<RecordingHandler>();
    std::shared_ptr<RecordingHandler> action = std::make_shared<RecordingHandler>();
    std::shared_ptr<RecordingHandler> slider = std::make_shared<RecordingHandler>();
    std::shared_ptr<MessageRouter> router;
    std::shared_ptr<FakeTransport> transport = std::make_shared<FakeTransport>();
    std::shared_ptr<Session> session;
    int closeCalls = 0;
    int authenticatedCalls = 0;
};

// lastActivity starts at the creation time, and closing from both ends still calls onClose once.
TEST_F(SessionTest, StartsTransportAndClosesWithItOnce) {
    EXPECT_EQ(transport->starts, 1);
    EXPECT_FALSE(session->isClosed());
    EXPECT_EQ(session->lastActivity(), clock.now());

    transport->close();
    session->close();

    EXPECT_TRUE(session->isClosed());
    EXPECT_EQ(closeCalls, 1);
}

// After close the session sends, routes, binds and logs nothing, and the posted work left behind
// does nothing either.
TEST_F(SessionTest, ClosedSessionIgnoresEverything) {
    session->close();
    receive(Message::ping());
    receive(actionRun());
    receiveText("not json");
    session->send(Envelope{Uuid::random(), std::nullopt, Message::ack()});
    scheduler.runUntilIdle();

    EXPECT_TRUE(transport->sent.empty());
    EXPECT_TRUE(action->calls.empty());
    EXPECT_EQ(session->deviceId(), std::nullopt);
    EXPECT_EQ(authenticatedCalls, 0);
    EXPECT_TRUE(logger.entries().empty());
}

// A message that fails to decode gets a decode-failure error with no token, under its own id when
// the id field parses. A lowercase id is accepted, an id wrapped in braces is not and gets a fresh
// id, and a known type missing its payload still fails to decode.
TEST_F(SessionTest, UndecodableMessageIsAnsweredUnderItsOwnIdWhenThatReads) {
    const Uuid id = Uuid::random();
    std::string lower = id.text();
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    struct Case {
        const char* name;
        std::string text;
        std::optional<Uuid> replyId;  // none: a fresh id
    };
    const std::vector<Case> cases{
        {"not JSON", "not json", std::nullopt},
        {"array", "[1,2]", std::nullopt},
        {"action without payload", R"({"id":")" + lower + R"(","type":"action.run","token":"phone-token"})",
         id},
        {"id with braces", R"({"id":"{)" + id.text() + R"(}","type":"ping","token":"phone-token"})",
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        transport->sent.clear();
        logger.clear();
        // Advancing one second per case means a refreshed lastActivity would equal now, so the
        // less-than check proves no refresh.
        clock.advance(1s);

        receiveText(c.text);
        scheduler.runUntilIdle();

        const std::vector<Envelope> replies = sent();
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_EQ(replies[0].message, decodeFailed());
        EXPECT_EQ(replies[0].token, std::nullopt);
        if (c.replyId)
            EXPECT_EQ(replies[0].id, *c.replyId);
        else
            EXPECT_NE(replies[0].id, id);
        ASSERT_EQ(logger.entries().size(), 1u);
        EXPECT_EQ(logger.entries()[0].category, LogCategory::server);
        EXPECT_EQ(logger.entries()[0].level, LogLevel::info);
        // The logged line starts with the decode-failure prefix and never contains the token.
        EXPECT_TRUE(logger.entries()[0].text.starts_with("디코딩 실패: ")) << logger.entries()[0].text;
        EXPECT_EQ(logger.entries()[0].text.find(phoneToken), std::string::npos);
        // Never routed, never binds, never counts as activity.
        EXPECT_TRUE(action->calls.empty());
        EXPECT_EQ(session->deviceId(), std::nullopt);
        EXPECT_LT(session->lastActivity(), clock.now());
    }
}

// The first valid token binds and fires onAuthenticated once, and its push leaves before the pong.
// A later valid token of another device is still answered, making three envelopes, but changes no
// binding.
TEST_F(SessionTest, FirstValidTokenBindsOnceAndItsPushesLeaveBeforeTheReply) {
    const Envelope first = receive(Message::ping());

    EXPECT_EQ(session->deviceId(), phoneDevice);
    EXPECT_EQ(authenticatedCalls, 1);
    std::vector<Envelope> replies = sent();
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_NE(replies[0].id, first.id);  // the push from onAuthenticated
    EXPECT_EQ(replies[1], (Envelope{first.id, std::nullopt, Message::pong()}));

    // Another device's valid token neither rebinds nor authenticates again.
    receive(Message::ping(), otherToken);
    EXPECT_EQ(session->deviceId(), phoneDevice);
    EXPECT_EQ(authenticatedCalls, 1);
    EXPECT_EQ(sent().size(), 3u);
}

// The device id is already set when receive returns, and the push from binding precedes the reply
// to the request.
TEST_F(SessionTest, BindingHappensBeforeTheRequestIsRouted) {
    action->answer = Message::ack();
    const Envelope request = receive(actionRun());
    EXPECT_EQ(session->deviceId(), phoneDevice);

    scheduler.runPosted();

    ASSERT_EQ(action->calls.size(), 1u);
    const std::vector<Envelope> replies = sent();
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_NE(replies[0].id, request.id);  // the push from binding leaves first
    EXPECT_EQ(replies[1], (Envelope{request.id, std::nullopt, Message::ack()}));
}

// With nothing ahead of it a request is routed at once, without a turn of the main loop; one that arrives
// while another runs still waits its turn, and the queue empties back to the immediate path.
TEST_F(SessionTest, RequestRunsAtOnceWhenNothingIsAheadAndWaitsItsTurnOtherwise) {
    // The ping binds first, so the action below is routed with nothing ahead of it.
    receive(Message::ping());
    const Envelope first = receive(actionRun());
    ASSERT_EQ(action->calls.size(), 1u);  // no scheduler turn was needed
    EXPECT_EQ(action->calls[0].request, first);

    const Envelope second = receive(actionRun());
    scheduler.runUntilIdle();
    ASSERT_EQ(action->calls.size(), 1u);  // the first is still running

    // Completing the first request does not start the second from inside that call; it only starts
    // once the scheduler turns.
    action->calls[0].completion(Message::ack());
    EXPECT_EQ(action->calls.size(), 1u);  // resumed on a later turn, not inside the first one's reply
    scheduler.runUntilIdle();
    ASSERT_EQ(action->calls.size(), 2u);
    EXPECT_EQ(action->calls[1].request, second);

    action->calls[1].completion(Message::ack());
    scheduler.runUntilIdle();  // the loop turned: its turn is free again
    const Envelope third = receive(actionRun());
    ASSERT_EQ(action->calls.size(), 3u);
    EXPECT_EQ(action->calls[2].request, third);
    action->calls[2].completion(Message::ack());

    // Replies leave in arrival order, so the last three ids are first, second and third.
    std::vector<Uuid> replyIds;
    for (const Envelope& reply : sent()) replyIds.push_back(reply.id);
    ASSERT_GE(replyIds.size(), 3u);
    EXPECT_EQ(std::vector<Uuid>(replyIds.end() - 3, replyIds.end()),
              (std::vector<Uuid>{first.id, second.id, third.id}));
}

// Each case advances two seconds, then checks that lastActivity either moved to now or stayed put.
// Only a tokenless pair.request and a valid token refresh it; a tokenless ping, an unknown token
// and an unknown type do not. The last case also binds the session.
TEST_F(SessionTest, OnlyValidTokenOrPairRequestCountsAsActivity) {
    struct Case {
        const char* name;
        Message message;
        std::optional<std::string> token;
        bool refreshes;
    };
    const std::vector<Case> cases{
        {"ping without token", Message::ping(), std::nullopt, false},
        {"action with unknown token", actionRun(), "stolen", false},
        {"unknown type without token", Message::unknown(MessageType("foo")), std::nullopt, false},
        {"pair.request without token", pairRequest(), std::nullopt, true},
        {"ping with valid token", Message::ping(), phoneToken, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = session->lastActivity();
        clock.advance(2s);
        receive(c.message, c.token);
        scheduler.runUntilIdle();
        EXPECT_EQ(session->lastActivity(), c.refreshes ? clock.now() : before);
    }
}

// A tokenless pair.request passes while the getter still returns the generation the session was
// created with, which is 7. After the increment it returns 8 and the request is refused with
// pairingFailed, yet it still refreshes activity.
TEST_F(SessionTest, PairRequestPassesOnlyOnAnUnboundConnectionOfTheCurrentGeneration) {
    const Envelope passing = receive(pairRequest(), std::nullopt);
    scheduler.runUntilIdle();
    EXPECT_EQ(pairing->calls.size(), 1u);
    EXPECT_EQ(sent().back(), (Envelope{passing.id, std::nullopt, Message::ack()}));

    // A window opened after this connection was accepted.
    ++generation;
    clock.advance(1s);
    const Envelope stale = receive(pairRequest(), std::nullopt);
    scheduler.runUntilIdle();
    EXPECT_EQ(pairing->calls.size(), 1u);
    EXPECT_EQ(sent().back(), (Envelope{stale.id, std::nullopt, pairingRefused()}));
    EXPECT_EQ(session->lastActivity(), clock.now());
}

// A valid token on pair.request binds and authenticates, but the request never reaches the pairing
// handler. Refused pair.requests are not timed.
TEST_F(SessionTest, PairRequestWithValidTokenBindsAndIsRefused) {
    const Envelope request = receive(pairRequest(), phoneToken);
    scheduler.runUntilIdle();

    EXPECT_EQ(session->deviceId(), phoneDevice);
    EXPECT_EQ(authenticatedCalls, 1);
    EXPECT_TRUE(pairing->calls.empty());
    EXPECT_EQ(sent().back(), (Envelope{request.id, std::nullopt, pairingRefused()}));

    // Once bound, even a tokenless pair.request is refused.
    const Envelope again = receive(pairRequest(), std::nullopt);
    scheduler.runUntilIdle();
    EXPECT_TRUE(pairing->calls.empty());
    EXPECT_EQ(sent().back(), (Envelope{again.id, std::nullopt, pairingRefused()}));
    EXPECT_EQ(timingLines(), 0u);
}

// Ping never goes through the scheduler: nothing is posted. A tokenless ping on a bound session is
// still unauthorized, so binding does not stand in for a token. Reply 0 is the push; sent[2] is
// the raw unauthorized reply, which has no detail key.
TEST_F(SessionTest, PingIsAnsweredByTheSessionOnItsOwnToken) {
    const Envelope valid = receive(Message::ping());
    const Envelope tokenless = receive(Message::ping(), std::nullopt);  // on a bound session
    const Envelope unknown = receive(Message::ping(), "stolen");
    EXPECT_EQ(scheduler.postedCount(), 0u);  // answered on the spot, never routed
    scheduler.runUntilIdle();

    std::vector<Envelope> replies = sent();
    ASSERT_EQ(replies.size(), 4u);
    EXPECT_EQ(replies[1], (Envelope{valid.id, std::nullopt, Message::pong()}));
    EXPECT_EQ(replies[2], (Envelope{tokenless.id, std::nullopt, unauthorized()}));
    EXPECT_EQ(replies[3], (Envelope{unknown.id, std::nullopt, unauthorized()}));
    EXPECT_EQ(transport->sent[2].find("detail"), std::string::npos);
    EXPECT_EQ(timingLines(), 0u);
}

// The first request binds and starts at once, while the second and the unknown-type request wait
// behind it; the handler context carries this session's id.
TEST_F(SessionTest, OrderedRequestsAreHandledOneAtATimeInArrivalOrderAndTimedFromReceipt) {
    const Envelope first = receive(actionRun());
    const Envelope second = receive(actionRun());
    const Envelope third = receive(Message::unknown(MessageType("foo.bar")));
    scheduler.runUntilIdle();
    ASSERT_EQ(action->calls.size(), 1u);  // the second waits for the first
    EXPECT_EQ(action->calls[0].request, first);
    EXPECT_EQ(action->calls[0].context.sessionId, session->id());

    // Timing runs from receipt and is truncated to whole milliseconds. All three arrive at time 0:
    // the first ends at 30.9ms and logs 30ms; the second ends at 50.9ms and logs 50ms; the unknown
    // type is answered at once when its turn comes, also at 50.9ms, and logs 50ms.
    clock.advance(30ms + 900us);
    action->calls[0].completion(Message::ack());
    action->calls[0].completion(Message::ack());  // a second answer changes nothing
    scheduler.runUntilIdle();
    ASSERT_EQ(action->calls.size(), 2u);
    EXPECT_EQ(action->calls[1].request, second);

    clock.advance(20ms);
    const Message failed = Message::error(ErrorPayload{ErrorCode::buttonNotFound(), std::string("B")});
    action->calls[1].completion(failed);
    scheduler.runUntilIdle();

    const std::vector<Envelope> replies = sent();
    ASSERT_EQ(replies.size(), 4u);  // push, then the three replies in order
    EXPECT_EQ(replies[1], (Envelope{first.id, std::nullopt, Message::ack()}));
    EXPECT_EQ(replies[2], (Envelope{second.id, std::nullopt, failed}));
    EXPECT_EQ(replies[3].id, third.id);
    EXPECT_EQ(replies[3].message, Message::error(ErrorPayload{ErrorCode::invalidMessage(),
                                                              std::string("unsupported type foo.bar")}));

    std::vector<std::string> timing;
    for (const SimLogger::Entry& entry : logger.entries()) {
        EXPECT_EQ(entry.category, LogCategory::server);
        EXPECT_EQ(entry.level, LogLevel::defaultLevel);
        timing.push_back(entry.text);
    }
    EXPECT_EQ(timing, (std::vector<std::string>{"action.run 처리 30ms → ack", "action.run 처리 50ms → error",
                                                "foo.bar 처리 50ms → error"}));
}

// A controlGet arriving while an action runs is routed and answered at once, ahead of the action,
// and it logs no timing line; the action's later reply logs the only one.
TEST_F(SessionTest, SliderRequestsOvertakeASlowOrderedRequestAndAreNotTimed) {
    slider->answer = controlValue(0.5);
    const Envelope slow = receive(actionRun());
    const Envelope get = receive(controlGet());
    scheduler.runUntilIdle();

    ASSERT_EQ(action->calls.size(), 1u);
    ASSERT_EQ(slider->calls.size(), 1u);
    EXPECT_EQ(slider->calls[0].context.sessionId, session->id());
    std::vector<Envelope> replies = sent();
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[1].id, get.id);
    EXPECT_EQ(replies[1].message.kind(), Message::Case::controlValue);
    EXPECT_EQ(timingLines(), 0u);

    action->calls[0].completion(Message::ack());
    scheduler.runUntilIdle();
    replies = sent();
    ASSERT_EQ(replies.size(), 3u);
    EXPECT_EQ(replies[2], (Envelope{slow.id, std::nullopt, Message::ack()}));
    EXPECT_EQ(timingLines(), 1u);
}

TEST_F(SessionTest, CloseStopsEveryQueuedAndRunningRequestAndSendsNothingAfter) {
    receive(Message::ping());  // bind first, so that only replies are left to watch
    const std::size_t sentBeforeClose = transport->sent.size();
    // The session is bound, so this action starts at once and keeps running.
    receive(actionRun());
    std::vector<std::shared_ptr<const Session::Task>> tasks;
    scheduler.runUntilIdle();
    ASSERT_EQ(action->calls.size(), 1u);
    // Requests are queued behind the running one; a slider request is in progress beside them.
    for (int i = 0; i < 2; ++i) {
        Envelope request{Uuid::random(), phoneToken, actionRun()};
        std::string text = MessageCodec::encode(request).value();
        // Calling session->receive directly returns the task handle for each request, so the test
        // can check its state after close.
        tasks.push_back(session->receive(std::vector<std::uint8_t>(text.begin(), text.end())));
    }
    {
        Envelope request{Uuid::random(), phoneToken, controlGet()};
        std::string text = MessageCodec::encode(request).value();
        tasks.push_back(session->receive(std::vector<std::uint8_t>(text.begin(), text.end())));
    }
    scheduler.runUntilIdle();
    ASSERT_EQ(slider->calls.size(), 1u);

    // Closing from the transport side cancels the running action, the slider request and both
    // queued tasks.
    transport->close();

    EXPECT_EQ(closeCalls, 1);
    EXPECT_TRUE(action->calls[0].cancellation.isCancelled());
    EXPECT_TRUE(slider->calls[0].cancellation.isCancelled());
    for (const auto& task : tasks) {
        ASSERT_NE(task, nullptr);
        EXPECT_TRUE(task->isCancelled());
    }

    // Completions that arrive after close send nothing, and the queued actions are never routed,
    // yet every task reports finished.
    action->calls[0].completion(Message::ack());
    slider->calls[0].completion(controlValue(0.1));
    scheduler.runUntilIdle();

    EXPECT_EQ(action->calls.size(), 1u);  // the queued ones routed nothing
    EXPECT_EQ(transport->sent.size(), sentBeforeClose);
    for (const auto& task : tasks) EXPECT_TRUE(task->isFinished());
}

TEST_F(SessionTest, DroppedSessionIsNotKeptAliveByQueuedRequests) {
    receive(actionRun());  // still running when the session goes
    receive(actionRun());
    // The test holds the only strong reference, so the weak pointer expires at once: neither the
    // queue nor the turns keep the session alive.
    std::weak_ptr<Session> weak = session;
    session.reset();
    EXPECT_TRUE(weak.expired());

    scheduler.runUntilIdle();
    action->calls[0].completion(Message::ack());
    scheduler.runUntilIdle();
    // The completion and the queued request find no session, so nothing beyond the binding push is
    // routed or sent.
    EXPECT_EQ(action->calls.size(), 1u);    // the queued one routed nothing
    EXPECT_EQ(transport->sent.size(), 1u);  // only the push sent while binding
    receiveText("{}");                      // the transport's callbacks hold the session weakly
    transport->close();
}

// A phone's burst read in one go and another phone's press: the burst's first press starts at once, the
// rest wait for the end of the turn, where both phones take turns round robin, all in that one turn of the
// loop (a posted marker shows each turn).
TEST_F(SessionTest, SessionsTakeTurnsRoundRobinAtTheEndOfTheTurn) {
    std::string trace;
    Uuid first;  // the flooding phone's session
    // The handler completes synchronously and appends A for the flooding phone's session and B for
    // any other, reading first through a reference set after the session exists.
    struct Tracer : MessageHandler {
        std::string& trace;
        const Uuid& first;
        Tracer(std::string& t, const Uuid& f) : trace(t), first(f) {}
        void handle(const Envelope&, const HandlerContext& context, std::function<void(Message)> completion,
                    CancellationFlag) override {
            trace += context.sessionId == first ? "A" : "B";
            completion(Message::ack());
        }
    };
    // The router is replaced, so the session is recreated on it; the fixture's callbacks are not
    // set on this one, so binding sends no push.
    router = std::make_shared<MessageRouter>(
        *tokens,
        MessageRouter::HandlerTable{{MessageType::actionRun(), std::make_shared<Tracer>(trace, first)}});
    session = Session::create(
        transport, router, [this] { return generation; }, generation, [this] { return clock.now(); }, turns,
        logger);
    session->start();
    first = session->id();
    const auto otherTransport = std::make_shared<FakeTransport>();
    const auto other = otherSession(otherTransport);

    for (int i = 0; i < 4; ++i) receive(actionRun());  // one read of the socket carried four presses
    receiveOn(*otherTransport, actionRun(), otherToken);
    EXPECT_EQ(trace, "A");
    // Nothing is posted: the waiting presses are held by the shared turns, not queued as scheduler
    // tasks.
    EXPECT_EQ(scheduler.postedCount(), 0u);
    std::function<void()> marker = [&] {
        trace += "|";
        if (trace.size() < 8) scheduler.post(marker);
    };
    scheduler.post(marker);
    scheduler.runUntilIdle();

    // A is the press started at once and | is the marker's first run. ABAA are A's three waiting
    // presses and B's one, served round robin before the marker runs again. The two final bars are
    // reposts that stop once the trace reaches eight characters.
    EXPECT_EQ(trace, "A|ABAA||");
    EXPECT_EQ(session->queuedRequestCount(), 0u);
    EXPECT_EQ(otherTransport->sent.size(), 1u);
}

// A request that does not end (a key sequence with a long pause) holds the queue; what piles up behind it
// is bounded in count and in bytes, and a phone past either bound is cut off and its backlog freed.
TEST_F(SessionTest, QueueBeyondItsBoundCutsThePhoneOffAndFreesTheBacklog) {
    // Each case uses a fresh session on its own carrier, sharing the fixture's router and action
    // handler, whose recorded calls are cleared each time.
    struct Case {
        const char* name;
        std::size_t waiting;
        std::size_t typeLength;  // an unrouted type of this length makes a request of about that many bytes
        bool cutOff;
    };
    // (1 << 20) - 200 is 1,048,376 characters of type name, leaving room for the envelope's other
    // fields so each request comes to about a mebibyte. Sixteen such requests fit and a
    // seventeenth does not, so the byte bound lies between them.
    const std::size_t large = (1u << 20) - 200;
    const std::vector<Case> cases{
        {"as many small requests as the bound", Session::maximumQueuedRequests, 8, false},
        {"one small request more", Session::maximumQueuedRequests + 1, 8, true},
        {"sixteen requests of nearly a mebibyte", 16, large, false},
        {"a seventeenth", 17, large, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto carrier = std::make_shared<FakeTransport>();
        const auto held = otherSession(carrier);
        int closes = 0;
        held->setOnClose([&](const std::shared_ptr<Session>&) { ++closes; });
        logger.clear();
        action->calls.clear();
        receiveOn(*carrier, actionRun(), phoneToken);  // never answered
        scheduler.runUntilIdle();
        ASSERT_EQ(action->calls.size(), 1u);
        const std::size_t sentBefore = carrier->sent.size();

        // Sending stops once the session is closed, so a cut-off case delivers only up to the
        // first request past the bound.
        for (std::size_t i = 0; i < c.waiting && !held->isClosed(); ++i) {
            receiveOn(*carrier, Message::unknown(MessageType(std::string(c.typeLength, 'x'))), phoneToken);
        }
        scheduler.runUntilIdle();

        EXPECT_EQ(held->isClosed(), c.cutOff);
        EXPECT_EQ(carrier->closed, c.cutOff);
        EXPECT_EQ(closes, c.cutOff ? 1 : 0);
        // The queue-limit message is logged exactly once when the phone is cut off.
        EXPECT_EQ(logger.count("처리 대기 요청이"), c.cutOff ? 1u : 0u);
        EXPECT_EQ(carrier->sent.size(), sentBefore);  // the held request still holds every other one
        if (c.cutOff) {
            EXPECT_EQ(held->queuedRequestCount(), 0u);
            EXPECT_EQ(held->queuedByteCount(), 0u);
            EXPECT_TRUE(action->calls[0].cancellation.isCancelled());
        } else {
            // After the held request is acked, each waiting unknown-type request gets an
            // unsupported-type error, so the carrier gains one reply plus one per waiting request.
            EXPECT_EQ(held->queuedRequestCount(), c.waiting);
            // Once the held request ends, the queue drains in order.
            action->calls[0].completion(Message::ack());
            scheduler.runUntilIdle();
            EXPECT_EQ(held->queuedRequestCount(), 0u);
            EXPECT_EQ(carrier->sent.size(), sentBefore + 1 + c.waiting);
        }
    }
}

// A phone that sends faster than the agent takes its messages leaves most of them in the connection, which
// hands over one per turn of the loop: they count toward the bound as much as those in the session's queue.
TEST_F(SessionTest, MessagesWaitingInTheConnectionCountTowardTheBound) {
    struct Case {
        const char* name;
        ReceivedBacklog unread;
        bool cutOff;
    };
    const std::vector<Case> cases{
        {"short of both bounds", {Session::maximumQueuedRequests - 1, 1024}, false},
        {"past the count", {Session::maximumQueuedRequests, 0}, true},
        {"past the bytes", {1, Session::maximumQueuedBytes}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A real WebSocketTransport over a simulated connection, whose peer control can report
        // messages still unread in the connection.
        auto connection = std::make_unique<SimNetworkConnection>();
        const SimNetworkConnection::Control peer = connection->control();
        const auto carrier = WebSocketTransport::create(std::move(connection), logger, clock);
        const auto held = Session::create(
            carrier, router, [this] { return generation; }, generation, [this] { return clock.now(); }, turns,
            logger);
        held->start();
        logger.clear();
        action->calls.clear();
        const auto text = [](Message message) {
            return MessageCodec::encode(Envelope{Uuid::random(), phoneToken, std::move(message)}).value();
        };
        ASSERT_TRUE(peer.deliverText(text(actionRun())));  // never answered
        scheduler.runUntilIdle();
        ASSERT_EQ(action->calls.size(), 1u);

        // The unread backlog is added to the one queued request. Count cases: maximum minus one
        // unread plus one queued reaches the bound exactly and passes, while maximum unread plus
        // one queued exceeds it. Byte case: maximumQueuedBytes unread plus the queued request's
        // bytes exceeds the byte bound.
        peer.setReceivedBacklog(c.unread);
        ASSERT_TRUE(peer.deliverText(text(actionRun())));
        scheduler.runUntilIdle();

        EXPECT_EQ(held->isClosed(), c.cutOff);
        // Cutting the phone off also cancels the underlying connection.
        EXPECT_EQ(peer.isCancelled(), c.cutOff);
        EXPECT_EQ(logger.count("처리 대기 요청이"), c.cutOff ? 1u : 0u);
        EXPECT_EQ(held->queuedRequestCount(), c.cutOff ? 0u : 1u);
    }
}

TEST_F(SessionTest, ReplyThatCannotBeEncodedIsLoggedAndNotSent) {
    // The ping binds first, so the push is already counted in before and the log is cleared before
    // the failing reply.
    receive(Message::ping());
    const std::size_t before = transport->sent.size();
    logger.clear();
    // A NaN level cannot be encoded, so the slider's answer is logged at error level and nothing
    // is sent.
    slider->answer = controlValue(std::numeric_limits<double>::quiet_NaN());

    receive(controlGet());
    scheduler.runUntilIdle();

    EXPECT_EQ(transport->sent.size(), before);
    ASSERT_EQ(logger.entries().size(), 1u);
    EXPECT_EQ(logger.entries()[0].category, LogCategory::server);
    EXPECT_EQ(logger.entries()[0].level, LogLevel::error);
    EXPECT_TRUE(logger.entries()[0].text.starts_with("인코딩 실패: ")) << logger.entries()[0].text;
}

}  // namespace
}  // namespace kovrel
