/*
 * Tests MessageRouter, which answers each Envelope through a reply callback. It first checks the
 * token against the token store (pair.request excepted), then looks up the handler for the message
 * type in the table given at construction. Its reply carries the request's id and no token. The
 * router itself answers unauthorized and unsupported requests. A handler gets the request, a
 * HandlerContext and a cancellation flag, and may answer later through its completion.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Agent/Core/MessageRouter.h"
#include "shared/ErrorCode.h"
#include "tests/support/FakeTokens.h"
#include "tests/support/RecordingHandler.h"

namespace kovrel {
namespace {

// FakeTokens maps only this token to pairedDevice, so any other token, empty included, is unknown.
const std::string validToken = "valid-token";
const Uuid pairedDevice = Uuid::random();

Envelope envelope(Message message, std::optional<std::string> token) {
    return Envelope{Uuid::random(), std::move(token), std::move(message)};
}

Message actionRun() {
    return Message::actionRun(ActionRun{Uuid::random()});
}
Message pairRequest() {
    return Message::pairRequest(PairRequest{"Phone", "key", std::nullopt, std::nullopt});
}

// The router holds the same handlers as the fixture, so their recorded calls stay readable; each
// answers ack at once unless a test clears answer.
class MessageRouterTest : public ::testing::Test {
protected:
    MessageRouterTest() {
        tokens->devices[validToken] = pairedDevice;
        pairing->answer = Message::ack();
        action->answer = Message::ack();
    }

    MessageRouter makeRouter() {
        return MessageRouter(*tokens,
                             {{MessageType::pairRequest(), pairing}, {MessageType::actionRun(), action}});
    }

    // The reply of a route whose handler (if any) answers at once.
    Envelope routeNow(MessageRouter& router, const Envelope& request) {
        std::optional<Envelope> reply;
        router.route(request, HandlerContext{Uuid::random()}, [&reply](Envelope answer) { reply = answer; });
        // A reply is expected before route returns. If none came, the request is returned, so
        // later comparisons fail instead of reading an empty optional.
        EXPECT_TRUE(reply.has_value());
        return reply.value_or(request);
    }

    std::shared_ptr<FakeTokens> tokens = std::make_shared<FakeTokens>();
    std::shared_ptr<RecordingHandler> pairing = std::make_shared<RecordingHandler>();
    std::shared_ptr<RecordingHandler> action = std::make_shared<RecordingHandler>();
};

// An unknown type without a token gets unauthorized rather than unsupported, so the token check
// runs first. With a valid token, an unknown, empty or agent-side type gets invalidMessage naming
// the type. pair.request reaches its handler with a missing or unknown token.
TEST_F(MessageRouterTest, GatesTokenBeforeLookingUpTheHandler) {
    const Message unauthorized = Message::error(ErrorPayload{ErrorCode::unauthorized(), std::nullopt});
    auto unsupported = [](const std::string& type) {
        return Message::error(ErrorPayload{ErrorCode::invalidMessage(), "unsupported type " + type});
    };
    struct Case {
        const char* name;
        Message message;
        std::optional<std::string> token;
        Message expected;
        std::size_t actionCalls;
        std::size_t pairingCalls;
    };
    const std::vector<Case> cases{
        {"action without token", actionRun(), std::nullopt, unauthorized, 0, 0},
        {"action with unknown token", actionRun(), "stolen", unauthorized, 0, 0},
        {"action with empty token", actionRun(), "", unauthorized, 0, 0},
        {"action with valid token", actionRun(), validToken, Message::ack(), 1, 0},
        {"unknown type without token", Message::unknown(MessageType("foo.bar")), std::nullopt, unauthorized,
         0, 0},
        {"unknown type with token", Message::unknown(MessageType("foo.bar")), validToken,
         unsupported("foo.bar"), 0, 0},
        {"empty type with token", Message::unknown(MessageType("")), validToken, unsupported(""), 0, 0},
        {"agent type ack", Message::ack(), validToken, unsupported("ack"), 0, 0},
        {"agent type pong", Message::pong(), validToken, unsupported("pong"), 0, 0},
        {"agent type apps.list", Message::appsList(AppsList{}), validToken, unsupported("apps.list"), 0, 0},
        {"pair.request without token", pairRequest(), std::nullopt, Message::ack(), 0, 1},
        {"pair.request with unknown token", pairRequest(), "stolen", Message::ack(), 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pairing->calls.clear();
        action->calls.clear();
        // A fresh router for each case keeps one case's state out of the next.
        MessageRouter router = makeRouter();
        const Envelope request = envelope(c.message, c.token);

        const Envelope reply = routeNow(router, request);

        EXPECT_EQ(reply.id, request.id);
        EXPECT_EQ(reply.token, std::nullopt);
        EXPECT_EQ(reply.message, c.expected);
        EXPECT_EQ(action->calls.size(), c.actionCalls);
        EXPECT_EQ(pairing->calls.size(), c.pairingCalls);
    }
}

// With no handlers at all, an authorized action.run gets the same unsupported error.
TEST_F(MessageRouterTest, EmptyTableAnswersEveryAuthorizedTypeAsUnsupported) {
    MessageRouter router(*tokens, {});
    const Envelope reply = routeNow(router, envelope(actionRun(), validToken));
    EXPECT_EQ(reply.message, Message::error(ErrorPayload{ErrorCode::invalidMessage(),
                                                         std::string("unsupported type action.run")}));
}

TEST_F(MessageRouterTest, HandlerGetsRequestSessionAndCancellationAndMayAnswerLater) {
    // With no answer set, the handler holds its completion, so route returns without a reply.
    action->answer.reset();
    MessageRouter router = makeRouter();
    const Envelope request = envelope(actionRun(), validToken);
    const Uuid sessionId = Uuid::random();
    CancellationFlag cancellation;
    std::vector<Envelope> replies;

    router.route(
        request, HandlerContext{sessionId}, [&replies](Envelope reply) { replies.push_back(reply); },
        cancellation);

    ASSERT_EQ(action->calls.size(), 1u);
    EXPECT_TRUE(replies.empty());
    EXPECT_EQ(action->calls[0].request, request);
    EXPECT_EQ(action->calls[0].context.sessionId, sessionId);
    // Cancelling the caller's flag shows through the flag the handler received, so both share one
    // state.
    cancellation.cancel();
    EXPECT_TRUE(action->calls[0].cancellation.isCancelled());

    const Message answer = Message::error(ErrorPayload{ErrorCode::buttonNotFound(), std::string("X")});
    // A late completion is wrapped with the request's id and no token, and sent through the
    // original reply callback.
    action->calls[0].completion(answer);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0], (Envelope{request.id, std::nullopt, answer}));
}

// deviceIdForEnvelope resolves only the valid token, giving nullopt when the token is missing or
// unknown.
TEST_F(MessageRouterTest, DeviceIdForEnvelopeLooksUpThePresentedToken) {
    MessageRouter router = makeRouter();
    EXPECT_EQ(router.deviceIdForEnvelope(envelope(actionRun(), std::nullopt)), std::nullopt);
    EXPECT_EQ(router.deviceIdForEnvelope(envelope(actionRun(), "stolen")), std::nullopt);
    EXPECT_EQ(router.deviceIdForEnvelope(envelope(actionRun(), validToken)), pairedDevice);
}

}  // namespace
}  // namespace kovrel
