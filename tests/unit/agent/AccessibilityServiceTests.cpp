/*
 * Exercises the accessibility-permission service on a simulated clock and scheduler: the service
 * reads the permission when built, rereads it every two seconds only after startPolling, and calls
 * its observers once per change. The fixture's make rebuilds the service and re-registers one
 * counting observer, so tests that loop over initial states clear calls and seen themselves.
 * requestAccess prompts in every case, opens the settings only while untrusted, and reports a
 * fresh reading at once. Destroying the service cancels its poll timer.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "Agent/Control/AccessibilityService.h"
#include "platform/sim/SimAccessibility.h"
#include "platform/sim/SimClock.h"
#include "platform/sim/SimScheduler.h"

namespace kovrel {
namespace {

using namespace std::chrono_literals;

class AccessibilityServiceTest : public ::testing::Test {
protected:
    // Builds the service against the permission as it stands and counts calls of one observer, which also
    // records the state it saw when called.
    AccessibilityService& make(bool trusted) {
        // Set before construction because the service takes its first reading in its constructor;
        // without polling, a later change is never seen.
        accessibility.trusted = trusted;
        service = std::make_unique<AccessibilityService>(accessibility, scheduler);
        // The observer reads isTrusted inside the call, so seen shows that the state is already
        // updated when observers run.
        subscription = service->observe([this] {
            ++calls;
            seen.push_back(service->isTrusted());
        });
        return *service;
    }

    SimClock clock;
    SimScheduler scheduler{clock};
    SimAccessibility accessibility;
    std::unique_ptr<AccessibilityService> service;
    Subscription subscription;
    int calls = 0;
    std::vector<bool> seen;
};

TEST_F(AccessibilityServiceTest, WithoutPollingKeepsTheStateReadAtConstruction) {
    for (bool initial : {false, true}) {
        SCOPED_TRACE(initial);
        // The fixture lives across both iterations, so counters are cleared by hand; make replaces
        // the service and the subscription.
        calls = 0;
        auto& s = make(initial);
        EXPECT_EQ(s.isTrusted(), initial);

        accessibility.trusted = !initial;
        scheduler.advance(10s);

        EXPECT_EQ(s.isTrusted(), initial);
        EXPECT_EQ(calls, 0);
        // No active timer shows that nothing polls until startPolling is called.
        EXPECT_EQ(scheduler.activeTimerCount(), 0u);
    }
}

TEST_F(AccessibilityServiceTest, PollNoticesAGrantOrWithdrawalWithinTwoSecondsAndTellsObserversOnce) {
    for (bool initial : {false, true}) {
        SCOPED_TRACE(initial);
        calls = 0;
        seen.clear();
        auto& s = make(initial);
        s.startPolling();
        // Time passes before the change to show the poll keeps its own two-second grid from
        // startPolling, not from the change: 500 ms plus 1499 ms is one millisecond short of the
        // first reading at 2000 ms.
        scheduler.advance(500ms);

        accessibility.trusted = !initial;
        scheduler.advance(1499ms);  // 1.999 s after the poll started: not read yet
        EXPECT_EQ(s.isTrusted(), initial);
        EXPECT_EQ(calls, 0);

        scheduler.advance(1ms);
        EXPECT_EQ(s.isTrusted(), !initial);
        EXPECT_EQ(seen, std::vector<bool>{!initial});  // observer sees the new state

        scheduler.advance(20s);  // ten more polls finding the same state
        EXPECT_EQ(calls, 1);

        service.reset();  // stops its poll before the next service takes the scheduler
    }
}

TEST_F(AccessibilityServiceTest, PollsThatFindTheSameStateCallNobody) {
    auto& s = make(false);
    s.startPolling();
    const auto readsBefore = accessibility.checkCount;

    scheduler.advance(20s);

    // checkCount is taken after startPolling, so the reading made at construction is not counted.
    EXPECT_EQ(accessibility.checkCount - readsBefore, 10u);  // it did read, every two seconds
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(s.isTrusted());
}

TEST_F(AccessibilityServiceTest, EveryChangeIsHeardAcrossAGrantAndAWithdrawal) {
    auto& s = make(false);
    s.startPolling();

    accessibility.trusted = true;
    scheduler.advance(4s);
    accessibility.trusted = false;
    scheduler.advance(4s);
    accessibility.trusted = true;
    scheduler.advance(4s);

    // Each four-second step spans two polls and only the first sees a change, so three changes
    // give exactly three calls.
    EXPECT_EQ(seen, (std::vector<bool>{true, false, true}));
}

TEST_F(AccessibilityServiceTest, RequestAccessWhileTrustedNeitherOpensSettingsNorCallsObservers) {
    auto& s = make(true);

    s.requestAccess();

    // The prompt is shown even when already trusted; trust only skips opening the settings.
    EXPECT_EQ(accessibility.promptCount, 1u);
    EXPECT_EQ(accessibility.settingsOpenCount, 0u);
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(s.isTrusted());
}

TEST_F(AccessibilityServiceTest, RequestAccessWhileUntrustedPromptsAndOpensSettingsInTheSameCall) {
    auto& s = make(false);

    s.requestAccess();

    EXPECT_EQ(accessibility.promptCount, 1u);
    EXPECT_EQ(accessibility.settingsOpenCount, 1u);
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(s.isTrusted());
}

// The permission changed since the last poll: requesting reads it at once instead of waiting for the poll.
TEST_F(AccessibilityServiceTest, RequestAccessReportsAChangeSinceTheLastReadingAtOnce) {
    struct Case {
        bool known;
        bool actual;
        std::size_t settingsOpened;
    };
    // Case {false, true, 0}: the fresh reading is trusted, so the settings stay closed; {true,
    // false, 1}: the reading is untrusted, so they open. The settings counter belongs to the
    // shared simulated accessibility and is reset per case.
    for (const Case& c : {Case{false, true, 0}, Case{true, false, 1}}) {
        SCOPED_TRACE(c.known);
        calls = 0;
        seen.clear();
        accessibility.settingsOpenCount = 0;
        auto& s = make(c.known);
        s.startPolling();

        accessibility.trusted = c.actual;
        s.requestAccess();

        EXPECT_EQ(seen, std::vector<bool>{c.actual});
        EXPECT_EQ(accessibility.settingsOpenCount, c.settingsOpened);

        scheduler.advance(4s);  // the poll finds nothing new
        // One call means the poll after requestAccess compares against the reading requestAccess
        // took and stays silent.
        EXPECT_EQ(calls, 1);

        service.reset();
    }
}

TEST_F(AccessibilityServiceTest, ObserversRunInRegistrationOrderAndOneAddedDuringACallWaitsForTheNextChange) {
    auto& s = make(false);
    std::vector<std::string> order;
    std::vector<Subscription> kept;
    kept.push_back(s.observe([&] {
        order.push_back("menu");
        // Registered during the first notification only; it must not run in that same round, only
        // from the second change on.
        if (order.size() == 1) kept.push_back(s.observe([&] { order.push_back("late"); }));
    }));
    kept.push_back(s.observe([&] { order.push_back("editor"); }));
    s.startPolling();

    accessibility.trusted = true;
    scheduler.advance(2s);
    EXPECT_EQ(order, (std::vector<std::string>{"menu", "editor"}));
    EXPECT_EQ(calls, 1);  // the fixture's observer, registered first

    order.clear();
    accessibility.trusted = false;
    scheduler.advance(2s);
    EXPECT_EQ(order, (std::vector<std::string>{"menu", "editor", "late"}));
}

TEST_F(AccessibilityServiceTest, StartingTwiceKeepsOnePollAndDestructionStopsIt) {
    auto& s = make(false);
    // A second startPolling adds no second timer, so one change still makes one call.
    s.startPolling();
    s.startPolling();
    EXPECT_EQ(scheduler.activeTimerCount(), 1u);

    accessibility.trusted = true;
    scheduler.advance(2s);
    EXPECT_EQ(calls, 1);

    service.reset();
    EXPECT_EQ(scheduler.activeTimerCount(), 0u);
    accessibility.trusted = false;
    scheduler.advance(10s);  // would touch the destroyed service if the poll outlived it
    EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace kovrel
