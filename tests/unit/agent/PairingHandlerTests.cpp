/*
 * Tests PairingHandler against a fake PairingServicing that returns a preset outcome from pair and
 * records every request it gets. Each case sends one message through handle and checks the single
 * reply. A pair request is passed to the service and answered with pair OK on success. On failure
 * the reply is an error carrying the service's code and detail. Any other message is refused as
 * invalid and never reaches the service.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Agent/Core/PairingHandler.h"
#include "shared/ErrorCode.h"

namespace kovrel {
namespace {

// Answers pair with whatever the test set, and keeps every request.
class FakePairing : public PairingServicing {
public:
    std::optional<PairingWindow> window() const override { return std::nullopt; }
    std::vector<PairedDevice> devices() const override { return {}; }
    void openWindow() override {}
    void closeWindow() override {}
    void expireWindowIfNeeded() override {}
    // Records the request and then returns whatever answer holds; every other override does
    // nothing.
    Expected<PairOK, ServiceError> pair(const PairRequest& request) override {
        requests.push_back(request);
        return answer;
    }
    void removeDevice(const Uuid&) override {}
    Subscription observe(PairingObserver) override { return {}; }

    // Until a test sets it, the answer is a pairing failure.
    Expected<PairOK, ServiceError> answer = ServiceError{ErrorCode::pairingFailed(), "unset"};
    std::vector<PairRequest> requests;
};

class PairingHandlerTest : public ::testing::Test {
protected:
    // The reply, which must come exactly once and before handle returns.
    Message reply(Message message) {
        std::vector<Message> replies;
        handler.handle(
            Envelope{Uuid::random(), std::nullopt, std::move(message)}, HandlerContext{Uuid::random()},
            [&](Message answer) { replies.push_back(std::move(answer)); }, CancellationFlag{});
        EXPECT_EQ(replies.size(), 1u);
        // If no reply came, this returns an ack so the test can go on; the EXPECT above has
        // already reported the failure.
        return replies.empty() ? Message::ack() : replies.front();
    }

    FakePairing pairing;
    PairingHandler handler{pairing};
    // 43 characters, the length of 32 bytes in unpadded base64url; the handler tests only compare
    // it for equality.
    const PairRequest request{"Phone", std::string(43, 'k'), Uuid::random(), "old-token"};
};

TEST_F(PairingHandlerTest, AnswersWithThePairingOutcome) {
    const PairOK ok{Uuid::random(), Uuid::random(), "Studio Mac", std::string(43, 'p')};
    pairing.answer = ok;
    EXPECT_EQ(reply(Message::pairRequest(request)), Message::pairOK(ok));
    EXPECT_EQ(pairing.requests, std::vector<PairRequest>{request});

    for (const auto& failure : {ServiceError{ErrorCode::pairingFailed(), "pairing window closed"},
                                ServiceError{ErrorCode::pairingFailed(), "save failed: disk full"}}) {
        pairing.answer = failure;
        EXPECT_EQ(reply(Message::pairRequest(request)),
                  Message::error(ErrorPayload{failure.code, failure.detail}));
    }
}

TEST_F(PairingHandlerTest, RefusesEveryOtherMessage) {
    const Message expected =
        Message::error(ErrorPayload{ErrorCode::invalidMessage(), std::string("expected pair.request")});
    for (const Message& message :
         {Message::ping(), Message::pairOK(PairOK{}), Message::unknown(MessageType("pair.request"))}) {
        EXPECT_EQ(reply(message), expected);
    }
    // None of the refused messages reached the service.
    EXPECT_TRUE(pairing.requests.empty());
}

}  // namespace
}  // namespace kovrel
