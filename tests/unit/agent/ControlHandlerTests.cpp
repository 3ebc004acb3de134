/*
 * Checks ControlHandler replies to control.get and control.set for buttons bound to the volume or
 * brightness system control. SystemControlService sits underneath over a fake brightness and a sim
 * audio output. Requests are checked in order: message type, then button, then action kind, then
 * level. A request rejected at any step reaches no service. Levels read or written are clamped to
 * 0 through 1. Service errors pass through as error messages. A brightness read may answer after
 * handle returns.
 */
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "Agent/Control/ControlHandler.h"
#include "Agent/Control/SystemControlService.h"
#include "platform/sim/SimAudioOutput.h"
#include "platform/sim/SimLogger.h"
#include "support/FakeButtons.h"
#include "support/FakeBrightness.h"

namespace kovrel {
namespace {

Message error(const ErrorCode& code, std::string detail) {
    return Message::error(ErrorPayload{code, std::move(detail)});
}

class ControlHandlerTest : public ::testing::Test {
protected:
    // Default device 7 starts at volume 0.25, which the volume get reads back as 0.25 and muted.
    ControlHandlerTest() {
        audio.defaultDevice = 7;
        audio.devices[7] = SimAudioOutput::Device{1, 0.25F};
    }

    // Every reply the request got so far.
    std::vector<Message> send(Message message) {
        // Shared so a reply delivered after handle returns still lands where lastReplies can see
        // it.
        auto replies = std::make_shared<std::vector<Message>>();
        handler.handle(
            Envelope{Uuid::random(), std::nullopt, std::move(message)}, HandlerContext{Uuid::random()},
            [replies](Message answer) { replies->push_back(std::move(answer)); }, CancellationFlag{});
        lastReplies = replies;
        return *replies;
    }
    Message reply(Message message) {
        auto replies = send(std::move(message));
        EXPECT_EQ(replies.size(), 1u);
        // An empty vector has already failed the count check; ping is returned so front is never
        // called on it.
        return replies.empty() ? Message::ping() : replies.front();
    }

    FakeBrightness brightness;
    SimAudioOutput audio;
    SimLogger logger;
    SystemControlService controls{brightness, audio, logger};
    FakeButtons buttons;
    ControlHandler handler{buttons, controls};
    std::shared_ptr<std::vector<Message>> lastReplies;
    // These come after buttons in declaration order, so the fake exists when they are added.
    const Uuid volumeButton = buttons.add(Action::systemControl(SystemControl::volume));
    const Uuid brightnessButton = buttons.add(Action::systemControl(SystemControl::brightness));
    const Uuid comboButton = buttons.add(Action::keyCombo(KeyCombo{0, {}, std::nullopt}));
};

// The cases prove the order. A missing button with a NaN level reports buttonNotFound, not a bad
// level. A key-combo button with an infinite level reports unsupportedAction. Only a known control
// button gets its level checked.
TEST_F(ControlHandlerTest, ChecksMessageButtonActionThenLevel) {
    const Uuid missing = Uuid::random();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    const Message wrongType = error(ErrorCode::invalidMessage(), "expected control.get or control.set");
    struct Case {
        Message request;
        Message expected;
    };
    const std::vector<Case> cases{
        {Message::actionRun({volumeButton}), wrongType},
        {Message::controlValue({volumeButton, 0.5, std::nullopt}), wrongType},
        {Message::unknown(MessageType("control.get")), wrongType},
        {Message::controlGet({missing}), error(ErrorCode::buttonNotFound(), missing.text())},
        {Message::controlSet({missing, nan}), error(ErrorCode::buttonNotFound(), missing.text())},
        {Message::controlGet({comboButton}), error(ErrorCode::unsupportedAction(), "keyCombo")},
        {Message::controlSet({comboButton, infinity}), error(ErrorCode::unsupportedAction(), "keyCombo")},
        {Message::controlSet({volumeButton, nan}), error(ErrorCode::invalidMessage(), "level")},
        {Message::controlSet({volumeButton, infinity}), error(ErrorCode::invalidMessage(), "level")},
        {Message::controlSet({brightnessButton, -infinity}), error(ErrorCode::invalidMessage(), "level")},
    };
    for (const Case& c : cases) EXPECT_EQ(reply(c.request), c.expected);
    // Every rejected request left both services untouched.
    EXPECT_TRUE(audio.writes.empty());
    EXPECT_TRUE(brightness.setLevels.empty());
    EXPECT_EQ(brightness.levelCalls, 0);
}

TEST_F(ControlHandlerTest, AnswersTheLevelWithTheMuteStateOfTheVolumeOnly) {
    EXPECT_EQ(reply(Message::controlGet({volumeButton})), Message::controlValue({volumeButton, 0.25, true}));
    // The set reply reports not muted, though the device started muted.
    EXPECT_EQ(reply(Message::controlSet({volumeButton, 0.3})),
              Message::controlValue({volumeButton, static_cast<double>(0.3), false}));
    EXPECT_EQ(audio.devices[7].volume, 0.3F);
    // 1.5 is clamped to 1.0 before it is written and answered.
    EXPECT_EQ(reply(Message::controlSet({volumeButton, 1.5})), Message::controlValue({volumeButton, 1.0, false}));

    EXPECT_EQ(reply(Message::controlGet({brightnessButton})),
              Message::controlValue({brightnessButton, 0.5, std::nullopt}));
    EXPECT_EQ(reply(Message::controlSet({brightnessButton, -0.2})),
              Message::controlValue({brightnessButton, 0.0, std::nullopt}));
}

TEST_F(ControlHandlerTest, KeepsReportedLevelsWithinTheSlidersRange) {
    // Values above 1 from the services are clamped on a read too.
    brightness.levelAnswer = 1.25;
    EXPECT_EQ(reply(Message::controlGet({brightnessButton})),
              Message::controlValue({brightnessButton, 1.0, std::nullopt}));
    audio.devices[7].volume = 1.53F;  // a sound server lets the volume go past full
    EXPECT_EQ(reply(Message::controlGet({volumeButton})), Message::controlValue({volumeButton, 1.0, true}));
}

TEST_F(ControlHandlerTest, PassesServiceErrorsOnAndAnswersLateBrightnessReads) {
    // A nonzero volume read status becomes controlUnavailable, with the status number in the
    // detail.
    audio.devices[7].volumeReadStatus = 561211770;
    EXPECT_EQ(reply(Message::controlGet({volumeButton})),
              error(ErrorCode::controlUnavailable(), "volume read 561211770"));
    brightness.setAnswer = ServiceError{ErrorCode::controlUnavailable(), "no display responded"};
    EXPECT_EQ(reply(Message::controlSet({brightnessButton, 0.5})),
              error(ErrorCode::controlUnavailable(), "no display responded"));

    brightness.deferred = true;
    // While deferred, the brightness read has not answered, so handle returns with no reply yet.
    EXPECT_TRUE(send(Message::controlGet({brightnessButton})).empty());
    ASSERT_EQ(brightness.pendingLevels.size(), 1u);
    // Completing the pending read sends the reply through the same callback, into lastReplies.
    brightness.pendingLevels.front()(0.75);
    EXPECT_EQ(*lastReplies, std::vector<Message>{Message::controlValue({brightnessButton, 0.75, std::nullopt})});
}

}  // namespace
}  // namespace kovrel
