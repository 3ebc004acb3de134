/*
 * Drives KeyHoldHandler over a real KeyHoldService that runs on a simulated scheduler and a
 * recording key injector, with FakeButtons supplying the profile. Each request goes through
 * reply(), which wraps the message in an envelope for one session and collects what the handler
 * answers. The tests check both the reply and the injected key events. Downs and ups from two
 * sessions share one press. Anything that is not a key-hold action, or not action.down or
 * action.up, is refused without touching keys or timers. A refused key-down leaves nothing to
 * lift.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Agent/Control/KeyHoldHandler.h"
#include "Agent/Control/KeyHoldService.h"
#include "platform/sim/SimClock.h"
#include "support/RecordingKeyInjector.h"
#include "platform/sim/SimLogger.h"
#include "platform/sim/SimScheduler.h"
#include "support/FakeButtons.h"

namespace kovrel {
namespace {

using Event = RecordingKeyInjector::Event;

// Builds the whole error message the handler is expected to send, so cases can compare replies
// with a single EXPECT_EQ.
Message error(const ErrorCode& code, std::string detail) {
    return Message::error(ErrorPayload{code, std::move(detail)});
}

class KeyHoldHandlerTest : public ::testing::Test {
protected:
    // Sends `message` as if from `session` and returns the one reply. If the handler answers zero
    // times or more than once, the size check fails. With no reply, a ping is returned; no case
    // expects a ping, so the comparison that follows fails instead of reading an empty vector.
    Message reply(Message message, const Uuid& session) {
        std::vector<Message> replies;
        handler.handle(
            Envelope{Uuid::random(), std::nullopt, std::move(message)}, HandlerContext{session},
            [&](Message answer) { replies.push_back(std::move(answer)); }, CancellationFlag{});
        EXPECT_EQ(replies.size(), 1u);
        return replies.empty() ? Message::ping() : replies.front();
    }
    Message down(const Uuid& button, const Uuid& session) { return reply(Message::actionDown({button}), session); }
    Message up(const Uuid& button, const Uuid& session) { return reply(Message::actionUp({button}), session); }

    SimClock clock;
    SimScheduler scheduler{clock};
    RecordingKeyInjector keys;
    SimLogger logger;
    // Member order matters here: keys, scheduler and logger must exist before holds, and buttons
    // and holds before handler.
    KeyHoldService holds{keys, KeyHoldService::scheduleOn(scheduler), logger};
    FakeButtons buttons;
    KeyHoldHandler handler{buttons, holds};
    // Shift with key code 0. The hold button and the combo button carry this same combination, so
    // only the action kind tells them apart.
    const KeyCombo shiftA{0, {KeyModifier::shift}, "A"};
    const Uuid holdButton = buttons.add(Action::keyHold(shiftA));
    const Uuid comboButton = buttons.add(Action::keyCombo(shiftA));
    const Uuid phone1 = Uuid::random();
    const Uuid phone2 = Uuid::random();
};

// The first down presses the key. The first up leaves it down because phone2 still holds it. Only
// the last up lifts it.
TEST_F(KeyHoldHandlerTest, DownAndUpOfTwoPhonesPressAndLiftOnce) {
    EXPECT_EQ(down(holdButton, phone1), Message::ack());
    EXPECT_EQ(down(holdButton, phone2), Message::ack());
    EXPECT_EQ(up(holdButton, phone1), Message::ack());
    EXPECT_EQ(keys.events, std::vector<Event>{RecordingKeyInjector::down(0, {KeyModifier::shift})});
    EXPECT_EQ(up(holdButton, phone2), Message::ack());
    EXPECT_EQ(keys.events, (std::vector<Event>{RecordingKeyInjector::down(0, {KeyModifier::shift}),
                                               RecordingKeyInjector::up(0, {KeyModifier::shift})}));
}

TEST_F(KeyHoldHandlerTest, RefusesWhatItCannotHold) {
    const Uuid missing = Uuid::random();
    const Uuid unknownKind = buttons.add(Action::makeUnsupported("macro"));
    struct Case {
        Message request;
        Message expected;
    };
    // A missing button is reported by its id text, and a non-hold action by its kind name. Any
    // other message type is invalid, even an unknown one whose name reads "action.down". An up is
    // always acknowledged.
    const std::vector<Case> cases{
        {Message::actionDown({missing}), error(ErrorCode::buttonNotFound(), missing.text())},
        {Message::actionDown({comboButton}), error(ErrorCode::unsupportedAction(), "keyCombo")},
        {Message::actionDown({unknownKind}), error(ErrorCode::unsupportedAction(), "macro")},
        {Message::actionRun({holdButton}), error(ErrorCode::invalidMessage(), "expected action.down or action.up")},
        {Message::controlGet({holdButton}), error(ErrorCode::invalidMessage(), "expected action.down or action.up")},
        {Message::unknown(MessageType("action.down")),
         error(ErrorCode::invalidMessage(), "expected action.down or action.up")},
        // An up for a button never pressed, or not in the profile at all, is harmless.
        {Message::actionUp({holdButton}), Message::ack()},
        {Message::actionUp({missing}), Message::ack()},
    };
    // Every request comes from phone1; none may inject a key or leave a timer running.
    for (const Case& c : cases) EXPECT_EQ(reply(c.request, phone1), c.expected);
    EXPECT_TRUE(keys.events.empty());
    EXPECT_EQ(scheduler.activeTimerCount(), 0u);
}

// Each refusal from the injector becomes the reply unchanged, through ServiceError::toMessage.
TEST_F(KeyHoldHandlerTest, KeyDownRefusalIsTheReplyAndLeavesNothingToLift) {
    for (const ServiceError& refusal :
         {ServiceError{ErrorCode::axNotTrusted()}, ServiceError{ErrorCode::secureInput()},
          ServiceError{ErrorCode::activationFailed(), "CGEvent keyDown"}}) {
        keys.refusal = refusal;
        EXPECT_EQ(down(holdButton, phone1), refusal.toMessage());
        // The refusal is cleared before the up, so a key that had been held would now be lifted;
        // the empty event list at the end shows nothing was held.
        keys.refusal.reset();
        EXPECT_EQ(up(holdButton, phone1), Message::ack());
    }
    EXPECT_TRUE(keys.events.empty());
}

}  // namespace
}  // namespace kovrel
