/*
 * Drives the action handler that runs a deck button's action on action.run: it looks the button up
 * in FakeButtons, then types keys through KeyInjectService, activates applications and windows
 * through the simulated desktop, or toggles a system control through FakeControls. Replies arrive
 * through a callback, some only after the scheduler runs, so tests either collect them with run or
 * drive everything to idle with reply. Key events are stamped with the simulated clock, which
 * makes pauses between combinations visible as time differences. Missing permission, secure input
 * and failed posts become error replies and stop further typing.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <limits>

#include "Agent/Control/ActionHandler.h"
#include "Agent/Control/KeyInjectService.h"
#include "platform/sim/SimAccessibility.h"
#include "platform/sim/SimClock.h"
#include "platform/sim/SimDesktopApplications.h"
#include "platform/sim/SimKeyEventPoster.h"
#include "platform/sim/SimKeyboardLayout.h"
#include "platform/sim/SimLogger.h"
#include "platform/sim/SimScheduler.h"
#include "platform/sim/SimWindowSystem.h"
#include "platform/sim/SimWorkspace.h"
#include "shared/ErrorCode.h"
#include "support/FakeButtons.h"

namespace kovrel {
namespace {

using namespace std::chrono_literals;
using Event = SimKeyEventPoster::Event;
using Open = SimDesktopApplications::OpenRequest;

// Records each toggled control and completes toggles with answer; level reads and writes fail with
// controlUnavailable, so any use of them would show up as an error reply.
class FakeControls : public SystemControlServicing {
public:
    // The action handler only toggles; levels belong to the control handler.
    void level(SystemControl, Completion completion) override {
        completion(ServiceError{ErrorCode::controlUnavailable(), "not read in these tests"});
    }
    void setLevel(SystemControl, double, Completion completion) override {
        completion(ServiceError{ErrorCode::controlUnavailable(), "not set in these tests"});
    }
    void toggleMute(SystemControl control, ServiceCompletion completion) override {
        toggled.push_back(control);
        completion(answer);
    }
    std::vector<SystemControl::Value> toggled;
    // Empty means the toggle succeeds; a set error is passed to the completion unchanged.
    std::optional<ServiceError> answer;
};

class ActionHandlerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Mail is installed and running as process 20 with two windows, handles 1 and 2, which the
        // focus and minimise tests act on.
        applications.installed["org.example.Mail"] = "/apps/mail.desktop";
        applications.running = {{20, "org.example.Mail", "/apps/mail.desktop"}};
        windowSystem.add(20, {.handle = 1, .title = "Inbox"});
        windowSystem.add(20, {.handle = 2, .title = "Drafts"});
    }

    // Starts handling; the replies collect in `replies`.
    void run(const Uuid& buttonId, CancellationFlag cancellation = {}) {
        // Each call uses fresh envelope and session ids; the scheduler is not driven here, so
        // replies holds only what the handler answered without it.
        handler.handle(Envelope{Uuid::random(), "token", Message::actionRun(ActionRun{buttonId})},
                       HandlerContext{Uuid::random()}, [this](Message reply) { replies.push_back(std::move(reply)); },
                       std::move(cancellation));
    }
    // Handles and drives the scheduler until nothing is left; the one reply.
    Message reply(const Uuid& buttonId) {
        // Cleared first so the count check sees only this button's reply.
        replies.clear();
        run(buttonId);
        scheduler.runUntilIdle();
        EXPECT_EQ(replies.size(), 1u);
        // Falling back to an ack keeps the caller's comparison running when the count check above
        // has already failed.
        return replies.empty() ? Message::ack() : replies.front();
    }
    static Message error(const ErrorCode& code, std::optional<std::string> detail = std::nullopt) {
        return Message::error(ErrorPayload{code, std::move(detail)});
    }
    // A key event without modifiers, at `at` or else now.
    Event down(std::uint16_t code, std::optional<std::chrono::nanoseconds> at = std::nullopt) const {
        // Times default to now because a combination's down and up are posted at the same instant.
        return {code, 0, true, std::nullopt, at.value_or(clock.now())};
    }
    Event up(std::uint16_t code, std::optional<std::chrono::nanoseconds> at = std::nullopt) const {
        return {code, 0, false, std::nullopt, at.value_or(clock.now())};
    }
    static KeyCombo key(std::uint16_t code) { return KeyCombo{code, {}, std::nullopt}; }

    SimClock clock;
    SimScheduler scheduler{clock};
    SimLogger logger;
    // Trusted from the start; tests withdraw trust to see axNotTrusted.
    SimAccessibility accessibility{true};
    SimWorkspace workspace;
    SimKeyboardLayout layout;
    SimKeyEventPoster poster{&clock};
    SimDesktopApplications applications;
    SimWindowSystem windowSystem{applications};
    KeyboardLayoutService layoutService{layout};
    KeyInjectService keys{layoutService, accessibility, workspace, poster, logger};
    AppActivator activator{applications, logger};
    WindowService windows{activator, applications, windowSystem, accessibility, logger};
    AppSwitchService appSwitch{activator, windows, applications};
    FakeControls controls;
    FakeButtons buttons;
    // The handler shares the test's scheduler, on which sequence pauses and deferred replies run.
    ActionHandler handler{buttons, appSwitch, windows, controls, keys, scheduler};
    std::vector<Message> replies;
};

TEST_F(ActionHandlerTest, RefusesOtherMessagesUnknownButtonsAndUnsupportedKinds) {
    const Uuid id = buttons.add(Action::keyCombo(key(0)));
    for (const Message& message : {Message::actionDown(ActionRun{id}), Message::ping()}) {
        replies.clear();
        handler.handle(Envelope{Uuid::random(), "token", message}, HandlerContext{},
                       [this](Message reply) { replies.push_back(std::move(reply)); }, CancellationFlag{});
        // Both action.down and ping are refused before any button lookup, with the same
        // invalidMessage detail.
        EXPECT_EQ(replies, (std::vector<Message>{error(ErrorCode::invalidMessage(), "expected action.run")}));
    }

    const Uuid missing = Uuid::random();
    EXPECT_EQ(reply(missing), error(ErrorCode::buttonNotFound(), missing.text()));

    // An action the handler cannot run reports its kind as detail, even one named like a supported
    // kind, and types nothing.
    const Uuid future = buttons.add(Action::unsupported("launchRocket", JSONValue::object({{"kind", JSONValue::string("launchRocket")}})));
    EXPECT_EQ(reply(future), error(ErrorCode::unsupportedAction(), "launchRocket"));
    const Uuid dial = buttons.add(Action::unsupported("systemControl", JSONValue::object({{"kind", JSONValue::string("systemControl")}})));
    EXPECT_EQ(reply(dial), error(ErrorCode::unsupportedAction(), "systemControl"));
    EXPECT_TRUE(poster.events.empty());
}

TEST_F(ActionHandlerTest, KeyButtonsAreTypedOnceAndKeyErrorsPassThrough) {
    const Uuid combo = buttons.add(Action::keyCombo(KeyCombo{0, {KeyModifier::command}, "A"}));
    const Uuid hold = buttons.add(Action::keyHold(key(49)));
    EXPECT_EQ(reply(combo), Message::ack());
    EXPECT_EQ(reply(hold), Message::ack());
    // The command modifier shows as flags 0x100000 on both the down and the up; the hold with no
    // modifiers is typed as one plain down and up.
    EXPECT_EQ(poster.events, (std::vector<Event>{{0, 0x100000, true, std::nullopt, clock.now()},
                                                 {0, 0x100000, false, std::nullopt, clock.now()},
                                                 down(49),
                                                 up(49)}));
    workspace.secureInput = true;
    // Secure input and withdrawn trust are checked before posting, so the event count stays at
    // four.
    EXPECT_EQ(reply(combo), error(ErrorCode::secureInput()));
    accessibility.trusted = false;
    EXPECT_EQ(reply(hold), error(ErrorCode::axNotTrusted()));
    EXPECT_EQ(poster.events.size(), 4u);
}

TEST_F(ActionHandlerTest, SequencesPauseBetweenCombinationsOnly) {
    const struct {
        std::int64_t delayMs;
        std::chrono::nanoseconds gap;
    } cases[] = {{200, 200ms}, {0, 0ms}, {-20, 0ms}};
    for (const auto& c : cases) {
        poster.events.clear();
        const Uuid id = buttons.add(Action::keySequence({key(0), key(1), key(2)}, c.delayMs));
        const auto start = clock.now();
        EXPECT_EQ(reply(id), Message::ack());
        EXPECT_EQ(poster.events, (std::vector<Event>{down(0, start), up(0, start), down(1, start + c.gap),
                                                     up(1, start + c.gap), down(2, start + 2 * c.gap),
                                                     up(2, start + 2 * c.gap)}));
    }
}

TEST_F(ActionHandlerTest, AnEmptySequenceNeedsNoPermission) {
    accessibility.trusted = false;
    // With nothing to type, no permission check is made.
    EXPECT_EQ(reply(buttons.add(Action::keySequence({}, 50))), Message::ack());
}

TEST_F(ActionHandlerTest, ASequenceStopsWhereAPressFails) {
    const Uuid id = buttons.add(Action::keySequence({key(0), key(1), key(2)}, 50));
    // Secure input turns on right after key 0 goes up, so the check before key 1 fails and the
    // sequence stops there.
    poster.afterPost = [this](const Event& event) {
        if (event.keyCode == 0 && !event.down) workspace.secureInput = true;
    };
    const auto start = clock.now();
    EXPECT_EQ(reply(id), error(ErrorCode::secureInput()));
    EXPECT_EQ(poster.events, (std::vector<Event>{down(0, start), up(0, start)}));

    poster.afterPost = nullptr;
    workspace.secureInput = false;
    poster.events.clear();
    // Key 1's down and key 2's up fail; in the order 2, 1, 0 the failed up of key 2 is only logged
    // and typing goes on, while the failed down of key 1 ends the sequence with activationFailed.
    poster.failing = {{1, true}, {2, false}};
    EXPECT_EQ(reply(buttons.add(Action::keySequence({key(2), key(1), key(0)}, 0))),
              error(ErrorCode::activationFailed(), "CGEvent keyDown"));
    EXPECT_EQ(poster.events.size(), 1u);  // key 2 went down, its failed up was logged
    EXPECT_TRUE(logger.contains("keyUp 실패: 2"));
}

TEST_F(ActionHandlerTest, AClosedSessionStopsTheSequenceDuringItsPause) {
    // The largest pause keeps the sequence waiting between key 0 and key 1 for the whole test.
    const Uuid id = buttons.add(Action::keySequence({key(0), key(1)}, std::numeric_limits<std::int64_t>::max()));
    CancellationFlag cancellation;
    run(id, cancellation);
    scheduler.advance(24h);
    EXPECT_EQ(poster.events.size(), 2u);
    EXPECT_EQ(scheduler.activeTimerCount(), 1u);

    // Cancelling removes the pending pause timer and posts the ack rather than replying inside
    // cancel; key 1 is never typed.
    cancellation.cancel();
    EXPECT_TRUE(replies.empty());  // not from inside the session's close
    EXPECT_EQ(scheduler.activeTimerCount(), 0u);
    scheduler.runPosted();
    EXPECT_EQ(replies, (std::vector<Message>{Message::ack()}));
    EXPECT_EQ(poster.events.size(), 2u);
}

TEST_F(ActionHandlerTest, PausesAreClampedToARangeThatCannotOverflow) {
    EXPECT_EQ(ActionHandler::sequencePause(-5), 0ns);
    EXPECT_EQ(ActionHandler::sequencePause(200), 200ms);
    const auto longest = ActionHandler::sequencePause(std::numeric_limits<std::int64_t>::max());
    EXPECT_GT(longest, std::chrono::hours(24 * 365 * 100));
    EXPECT_LE(longest, std::chrono::nanoseconds::max() / 2);
    // max/1,000,000 milliseconds already exceeds the ceiling once turned into nanoseconds, so it
    // clamps to the same value as the largest input.
    EXPECT_EQ(ActionHandler::sequencePause(std::numeric_limits<std::int64_t>::max() / 1'000'000), longest);
}

TEST_F(ActionHandlerTest, ApplicationAndWindowButtonsAnswerWhenTheDesktopHasActed) {
    // Held completions show that the ack waits until the desktop has finished opening the
    // application.
    applications.holdOpenCompletions = true;
    const Uuid app = buttons.add(Action::focusApp("org.example.Mail", FrontmostBehavior::nextWindow));
    run(app);
    EXPECT_TRUE(replies.empty());
    applications.completeNextOpen();
    EXPECT_EQ(replies, (std::vector<Message>{Message::ack()}));

    // With Mail frontmost, nextWindow makes window 2 main and raises it.
    applications.frontmostPid = 20;
    EXPECT_EQ(reply(app), Message::ack());
    EXPECT_EQ(windowSystem.log, (std::vector<std::string>{"main 2 true", "raise 2"}));

    applications.holdOpenCompletions = false;
    applications.openError = "not allowed";
    // An open error reaches the reply as activationFailed with its message; an id that is not
    // installed gives appNotFound with the id as detail.
    EXPECT_EQ(reply(buttons.add(Action::focusWindow("org.example.Mail", "inbox"))),
              error(ErrorCode::activationFailed(), "not allowed"));
    EXPECT_EQ(reply(buttons.add(Action::focusApp("org.example.Gone"))), error(ErrorCode::appNotFound(), "org.example.Gone"));
}

TEST_F(ActionHandlerTest, SystemAndMinimiseButtons) {
    // With no answer set the toggle succeeds; a set answer comes back with its code and detail
    // unchanged, and both controls were toggled in order.
    EXPECT_EQ(reply(buttons.add(Action::systemControl(SystemControl::brightness))), Message::ack());
    controls.answer = ServiceError{ErrorCode::controlUnavailable(), "volume read 561211770"};
    EXPECT_EQ(reply(buttons.add(Action::systemControl(SystemControl::volume))),
              error(ErrorCode::controlUnavailable(), "volume read 561211770"));
    EXPECT_EQ(controls.toggled, (std::vector<SystemControl::Value>{SystemControl::brightness, SystemControl::volume}));

    const Uuid minimise = buttons.add(Action::minimizeAllWindows());
    // Both of Mail's windows are minimised; the same button fails with axNotTrusted once trust is
    // withdrawn.
    EXPECT_EQ(reply(minimise), Message::ack());
    EXPECT_EQ(windowSystem.log, (std::vector<std::string>{"minimized 1 true", "minimized 2 true"}));
    accessibility.trusted = false;
    EXPECT_EQ(reply(minimise), error(ErrorCode::axNotTrusted()));
}

}  // namespace
}  // namespace kovrel
