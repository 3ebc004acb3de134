/*
 * Tests KeyHoldService, which presses a combination through the injector on its first hold and
 * lifts it when its last holder lets go. Holders are identified by session and button, each with
 * its own timer on the simulated scheduler that releases it after holdTimeout. Holds share a press
 * when key code and modifiers match, whatever their labels. The tests step simulated time to the
 * nanosecond and check the injected events and the timeout log line. They also cover releasing a
 * session, releasing everything, refused key-downs, and a timer that fires after the service is
 * gone.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Agent/Control/KeyHoldService.h"
#include "platform/sim/SimClock.h"
#include "support/RecordingKeyInjector.h"
#include "platform/sim/SimLogger.h"
#include "platform/sim/SimScheduler.h"

namespace kovrel {
namespace {

using std::chrono::seconds;
using Event = RecordingKeyInjector::Event;

// Only distinct key codes for the injector to record; their values carry no meaning here.
constexpr std::uint16_t keyA = 0;
constexpr std::uint16_t keyB = 11;
// The exact line the service logs when a hold times out; tests look it up by text.
constexpr const char* timeoutLine = "키 유지 30초 초과로 뗍니다";

class KeyHoldServiceTest : public ::testing::Test {
protected:
    static KeyCombo combo(std::uint16_t code, std::set<KeyModifier> modifiers = {},
                          std::optional<std::string> label = std::nullopt) {
        return KeyCombo{code, std::move(modifiers), std::move(label)};
    }

    SimClock clock;
    SimScheduler scheduler{clock};
    RecordingKeyInjector keys;
    SimLogger logger;
    // Held through unique_ptr so TimerThatOutlivesTheServiceOnlyLogs can destroy the service while
    // a timer is still scheduled.
    std::unique_ptr<KeyHoldService> service =
        std::make_unique<KeyHoldService>(keys, KeyHoldService::scheduleOn(scheduler), logger);
    const Uuid phone1 = Uuid::random();
    const Uuid phone2 = Uuid::random();
    const Uuid button1 = Uuid::random();
    const Uuid button2 = Uuid::random();
};

TEST_F(KeyHoldServiceTest, HoldersOfTheSameKeyShareOnePress) {
    struct Case {
        const char* name;
        KeyCombo first;
        KeyCombo second;
        bool shared;
    };
    // The label is not part of a hold's identity. One extra modifier or another key code makes a
    // separate press.
    const std::vector<Case> cases{
        {"same combination", combo(keyA, {KeyModifier::command}), combo(keyA, {KeyModifier::command}), true},
        {"labels differ", combo(keyA, {KeyModifier::shift}, "A"), combo(keyA, {KeyModifier::shift}, "a"), true},
        {"one modifier more", combo(keyA, {KeyModifier::shift}), combo(keyA, {KeyModifier::shift, KeyModifier::option}),
         false},
        {"other key code", combo(keyA), combo(keyB), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The service is reused across cases. Each case releases both holders, so the next one
        // starts with no keys held and no timers.
        keys.events.clear();
        ASSERT_FALSE(service->hold(phone1, button1, c.first));
        ASSERT_FALSE(service->hold(phone2, button2, c.second));
        service->release(phone1, button1);
        // Snapshot taken after the first holder lets go: for a shared combination it holds only
        // the first down.
        const std::vector<Event> whileSecondHolds = keys.events;
        service->release(phone2, button2);

        const Event down1 = RecordingKeyInjector::down(c.first.keyCode, c.first.modifiers);
        const Event up1 = RecordingKeyInjector::up(c.first.keyCode, c.first.modifiers);
        const Event down2 = RecordingKeyInjector::down(c.second.keyCode, c.second.modifiers);
        const Event up2 = RecordingKeyInjector::up(c.second.keyCode, c.second.modifiers);
        if (c.shared) {
            EXPECT_EQ(whileSecondHolds, std::vector<Event>{down1});
            EXPECT_EQ(keys.events, (std::vector<Event>{down1, up1}));
        } else {
            // Separate combinations are pressed and lifted on their own, in the order of the
            // calls.
            EXPECT_EQ(keys.events, (std::vector<Event>{down1, down2, up1, up2}));
        }
        // Each release cancels its holder's timer.
        EXPECT_EQ(scheduler.activeTimerCount(), 0u);
    }
}

// Timeline: the first down is at 0 s and a repeat at 20 s. Nothing happens at 30 s minus 1 ns. The
// release lands at exactly 30 s, so the timeout counts from the first down.
TEST_F(KeyHoldServiceTest, SafetyReleaseComesThirtySecondsAfterTheFirstDown) {
    ASSERT_FALSE(service->hold(phone1, button1, combo(keyA)));
    scheduler.advance(seconds(20));
    // A second down for the same button neither presses again nor restarts the timer.
    ASSERT_FALSE(service->hold(phone1, button1, combo(keyA)));
    scheduler.advance(seconds(10) - std::chrono::nanoseconds(1));
    EXPECT_EQ(keys.events, std::vector<Event>{RecordingKeyInjector::down(keyA)});
    EXPECT_FALSE(logger.contains(timeoutLine));

    scheduler.advance(std::chrono::nanoseconds(1));
    EXPECT_EQ(keys.events, (std::vector<Event>{RecordingKeyInjector::down(keyA), RecordingKeyInjector::up(keyA)}));
    // The timeout writes exactly one info line in the service category.
    EXPECT_EQ(logger.entries(LogCategory::service),
              (std::vector<SimLogger::Entry>{{LogCategory::service, LogLevel::info, timeoutLine}}));

    // The late up from the phone finds nothing to let go.
    service->release(phone1, button1);
    // Still only the down and the timeout's up.
    EXPECT_EQ(keys.events.size(), 2u);
}

// Timers are per holder. phone1's fires at 30 s and drops only phone1, leaving the key down.
// phone2's fires at 40 s and lifts the key. Each timeout logs its own line, so there are two.
TEST_F(KeyHoldServiceTest, TimeoutOfOneHolderKeepsTheKeyDownForTheOther) {
    ASSERT_FALSE(service->hold(phone1, button1, combo(keyA)));
    scheduler.advance(seconds(10));
    ASSERT_FALSE(service->hold(phone2, button2, combo(keyA)));
    scheduler.advance(seconds(20));
    EXPECT_EQ(keys.events, std::vector<Event>{RecordingKeyInjector::down(keyA)});
    scheduler.advance(seconds(10));
    EXPECT_EQ(keys.events, (std::vector<Event>{RecordingKeyInjector::down(keyA), RecordingKeyInjector::up(keyA)}));
    EXPECT_EQ(logger.count(timeoutLine), 2u);
}

TEST_F(KeyHoldServiceTest, ClosedSessionLetsGoOfItsKeysButNotOfSharedOnes) {
    const Uuid button3 = Uuid::random();
    ASSERT_FALSE(service->hold(phone1, button1, combo(keyA)));
    ASSERT_FALSE(service->hold(phone1, button2, combo(keyB, {KeyModifier::control})));
    ASSERT_FALSE(service->hold(phone2, button3, combo(keyB, {KeyModifier::control})));
    keys.events.clear();

    // phone1 held A alone, so A is lifted. Control-B stays down for phone2, whose timer is the
    // only one left.
    service->releaseAll(phone1);
    EXPECT_EQ(keys.events, std::vector<Event>{RecordingKeyInjector::up(keyA)});
    EXPECT_EQ(scheduler.activeTimerCount(), 1u);

    service->releaseAll(phone1);  // nothing left: nothing happens
    EXPECT_EQ(keys.events.size(), 1u);

    // Lifts the remaining shared key and cancels every timer; a second call finds nothing to do.
    service->releaseEverything();
    EXPECT_EQ(keys.events, (std::vector<Event>{RecordingKeyInjector::up(keyA), RecordingKeyInjector::up(keyB, {KeyModifier::control})}));
    EXPECT_EQ(scheduler.activeTimerCount(), 0u);
    service->releaseEverything();
    EXPECT_EQ(keys.events.size(), 2u);
}

// A refused key-down returns the error and registers no holder: no timer starts, and a later
// release or releaseEverything injects no key-up.
TEST_F(KeyHoldServiceTest, RefusedKeyDownHoldsNothing) {
    keys.refusal = ServiceError{ErrorCode::axNotTrusted()};
    EXPECT_EQ(service->hold(phone1, button1, combo(keyA)), ServiceError{ErrorCode::axNotTrusted()});
    EXPECT_EQ(scheduler.activeTimerCount(), 0u);

    service->release(phone1, button1);
    service->releaseEverything();
    EXPECT_TRUE(keys.events.empty());

    // Once the key can go down, the same button holds normally.
    keys.refusal.reset();
    ASSERT_FALSE(service->hold(phone1, button1, combo(keyA)));
    EXPECT_EQ(keys.events, std::vector<Event>{RecordingKeyInjector::down(keyA)});
}

// The destroyed service's timer still fires on the scheduler, but it only logs the timeout line;
// no key-up is injected.
TEST_F(KeyHoldServiceTest, TimerThatOutlivesTheServiceOnlyLogs) {
    ASSERT_FALSE(service->hold(phone1, button1, combo(keyA)));
    service.reset();
    scheduler.advance(KeyHoldService::holdTimeout);
    EXPECT_EQ(keys.events, std::vector<Event>{RecordingKeyInjector::down(keyA)});
    EXPECT_EQ(logger.count(timeoutLine), 1u);
}

}  // namespace
}  // namespace kovrel
