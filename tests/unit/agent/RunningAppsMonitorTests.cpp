/*
 * Exercises RunningAppsMonitor against a simulated clock, scheduler and workspace, so each
 * workspace notice and each timer tick happens exactly when a test triggers it. The fixture
 * registers one observer before start that counts calls and records the snapshot read inside each
 * call. That lets tests check both what a snapshot holds and whether a change was reported.
 * Workspace notices rebuild the snapshot synchronously, while secure input is only sampled by a
 * one-second tick, and observers hear only real changes.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "Agent/Control/RunningAppsMonitor.h"
#include "platform/sim/SimClock.h"
#include "platform/sim/SimScheduler.h"
#include "platform/sim/SimWorkspace.h"

namespace kovrel {
namespace {

using namespace std::chrono_literals;
using Ids = std::vector<std::string>;

class RunningAppsMonitorTest : public ::testing::Test {
protected:
    // Workspace state is set before start, and the observer is registered before start, so the
    // notice that start sends is counted.
    RunningAppsMonitorTest() {
        workspace.own = "app.kovrel.Agent";
        workspace.running = {{"org.example.Files", true}, {"org.example.Editor", true}};
        workspace.frontmost = "org.example.Editor";
        // Reading snapshot() inside the callback records the state as it stood when observers were
        // told, not the state at the end of the test.
        subscription = monitor.observe([this] {
            ++calls;
            seen.push_back(monitor.snapshot());
        });
    }

    // Members are built in declaration order, so the clock exists before the scheduler that reads
    // it, and both exist before the monitor.
    SimClock clock;
    SimScheduler scheduler{clock};
    SimWorkspace workspace;
    RunningAppsMonitor monitor{workspace, scheduler};
    Subscription subscription;
    int calls = 0;
    std::vector<RunningAppsSnapshot> seen;
};

// Before start nothing is read or registered: a launch, secure input and five simulated seconds
// leave the default snapshot, no calls and zero workspace registrations.
TEST_F(RunningAppsMonitorTest, StaysEmptyAndSilentUntilStarted) {
    workspace.launch({"org.example.Mail", true});
    workspace.secureInput = true;
    scheduler.advance(5s);

    EXPECT_EQ(monitor.snapshot(), RunningAppsSnapshot{});
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(workspace.registrationCount(), 0u);
}

// Start reads the workspace and notifies once; running ids keep the workspace's order, and secure
// input starts false.
TEST_F(RunningAppsMonitorTest, StartBuildsTheFirstSnapshotAndTellsObserversOnce) {
    monitor.start();

    EXPECT_EQ(calls, 1);
    EXPECT_EQ(
        monitor.snapshot(),
        (RunningAppsSnapshot{"org.example.Editor", {"org.example.Files", "org.example.Editor"}, false}));
}

// Only entries flagged regular with a bundle id other than workspace.own are listed, and
// duplicates stay, so two Files instances give two ids. The frontmost id is not filtered, so the
// accessory Helper is still reported in front.
TEST_F(RunningAppsMonitorTest, ListsOnlyRegularApplicationsWithABundleIdOtherThanTheAgentItself) {
    workspace.running = {{"org.example.Files", true},
                         {"org.example.Helper", false},  // accessory
                         {std::nullopt, true},
                         {"app.kovrel.Agent", true},
                         {"org.example.Files", true}};  // a second instance
    workspace.frontmost = "org.example.Helper";
    monitor.start();
    EXPECT_EQ(monitor.snapshot(),
              (RunningAppsSnapshot{"org.example.Helper", {"org.example.Files", "org.example.Files"}}));

    // The agent's own window in front is reported as it is.
    workspace.activate("app.kovrel.Agent");
    // The activation is reflected at once, with no scheduler advance.
    EXPECT_EQ(monitor.snapshot().frontmostBundleId, "app.kovrel.Agent");
    EXPECT_EQ(monitor.snapshot().runningBundleIds, (Ids{"org.example.Files", "org.example.Files"}));
}

// Counters are reset after start so only later notices count. Of the five workspace events,
// activating Files, launching Mail and terminating Editor change the snapshot, giving exactly
// three calls; the repeated activation and the accessory Daemon do not.
TEST_F(RunningAppsMonitorTest, EachNoticeRebuildsTheSnapshotAndOnlyARealChangeIsTold) {
    monitor.start();
    calls = 0;
    seen.clear();

    workspace.activate("org.example.Files");
    workspace.sendActivation();  // already in front: no change
    workspace.launch({"org.example.Mail", true});
    workspace.launch({"org.example.Daemon", false});  // not listed: no change
    workspace.terminate("org.example.Editor");

    ASSERT_EQ(calls, 3);
    EXPECT_EQ(seen[0],
              (RunningAppsSnapshot{"org.example.Files", {"org.example.Files", "org.example.Editor"}}));
    EXPECT_EQ(seen[1],
              (RunningAppsSnapshot{"org.example.Files",
                                   {"org.example.Files", "org.example.Editor", "org.example.Mail"}}));
    EXPECT_EQ(seen[2], (RunningAppsSnapshot{"org.example.Files", {"org.example.Files", "org.example.Mail"}}));

    // A nullopt frontmost is a change too, and makes the fourth call.
    workspace.activate(std::nullopt);
    EXPECT_EQ(monitor.snapshot().frontmostBundleId, std::nullopt);
    EXPECT_EQ(calls, 4);
}

TEST_F(RunningAppsMonitorTest, SecureInputIsSeenOnTheNextOneSecondTickAndReadsNothingElse) {
    monitor.start();
    calls = 0;
    // The read counter is captured so the test can show that the tick never rereads the running
    // list.
    const int runningReads = workspace.runningReads;

    workspace.secureInput = true;
    // The tick fires one full second after start: at 999ms nothing has happened, and the extra 1ms
    // brings one notice.
    scheduler.advance(999ms);
    EXPECT_EQ(calls, 0);
    scheduler.advance(1ms);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(monitor.snapshot().secureInput);

    scheduler.advance(3s);  // unchanged: silent
    EXPECT_EQ(calls, 1);

    workspace.secureInput = false;
    scheduler.advance(1s);
    EXPECT_EQ(calls, 2);
    EXPECT_FALSE(monitor.snapshot().secureInput);

    // The tick only looks at secure input; the rest of the snapshot is untouched.
    EXPECT_EQ(workspace.runningReads, runningReads);
    EXPECT_EQ(monitor.snapshot().runningBundleIds, (Ids{"org.example.Files", "org.example.Editor"}));
}

// Observers run in the order they registered, and one added during a notification is not called in
// that same round, so "late" never appears.
TEST_F(RunningAppsMonitorTest, ObserversAreCalledInRegistrationOrderOverACopyOfTheList) {
    std::vector<std::string> order;
    // A separate monitor keeps the fixture's observer out of the recorded order.
    RunningAppsMonitor fresh{workspace, scheduler};
    std::vector<Subscription> kept;
    kept.push_back(fresh.observe([&] {
        order.push_back("first");
        kept.push_back(fresh.observe([&] { order.push_back("late"); }));
    }));
    kept.push_back(fresh.observe([&] { order.push_back("second"); }));

    fresh.start();
    EXPECT_EQ(order, (Ids{"first", "second"}));
}

// The monitor is destroyed inside the block and leaves no active timer; the later notices and
// ticks must reach nothing of it, and the test succeeds by running them without fault.
TEST(RunningAppsMonitor, NoticesAndTicksAfterTheMonitorIsGoneDoNothing) {
    SimClock clock;
    SimScheduler scheduler{clock};
    SimWorkspace workspace;
    {
        RunningAppsMonitor monitor{workspace, scheduler};
        monitor.start();
    }
    EXPECT_EQ(scheduler.activeTimerCount(), 0u);
    workspace.secureInput = true;
    workspace.launch({"org.example.Mail", true});
    scheduler.advance(2s);
}

}  // namespace
}  // namespace kovrel
