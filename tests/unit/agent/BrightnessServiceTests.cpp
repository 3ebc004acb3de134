/*
 * Checks BrightnessService, which runs display reads and writes as jobs on a work queue. Each
 * job's result is posted back to the scheduler, which plays the main thread. Levels set while a
 * write is in flight are answered at once and collapse into one follow-up write of the latest
 * level. Only the caller that started the write hears its outcome. Results for a service destroyed
 * before its jobs ran are dropped. runJob drains one job and then the posted callbacks, so tests
 * advance both sides in step.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "Agent/Control/BrightnessService.h"
#include "platform/sim/SimClock.h"
#include "platform/sim/SimDisplayBrightness.h"
#include "platform/sim/SimLogger.h"
#include "platform/sim/SimScheduler.h"
#include "platform/sim/SimWorkQueue.h"

namespace kovrel {
namespace {

// Both a failed read and a failed write with no display set report this error.
const ServiceError noDisplay{ErrorCode::controlUnavailable(), "no display responded"};

// Where a set's outcome lands: empty while pending, then holding none (success) or the error.
using Outcome = std::optional<std::optional<ServiceError>>;
// in_place builds an outer value with an empty inner one, which means success; the next line holds
// the error instead.
const Outcome succeeded{std::in_place};
const Outcome failed{std::in_place, noDisplay};

class BrightnessServiceTest : public ::testing::Test {
protected:
    // Runs the next display job and delivers its result on the main thread.
    void runJob() {
        // An ASSERT inside this helper ends only runJob, not the calling test.
        ASSERT_TRUE(queue.runNext());
        scheduler.runPosted();
    }

    // The outcome lives in a shared_ptr so the callback can fill it after set returns.
    std::shared_ptr<Outcome> set(double level) {
        auto outcome = std::make_shared<Outcome>();
        service->setLevel(level, [outcome](std::optional<ServiceError> error) { *outcome = error; });
        return outcome;
    }

    SimClock clock;
    SimScheduler scheduler{clock};
    SimWorkQueue queue;
    SimDisplayBrightness displays{&clock};
    SimLogger logger;
    // Held by unique_ptr so a test can destroy the service while its jobs are still queued.
    std::unique_ptr<BrightnessService> service = std::make_unique<BrightnessService>(
        std::make_shared<BrightnessWorker>(displays, clock, logger), queue, scheduler);
};

TEST_F(BrightnessServiceTest, LevelsArrivingDuringAWriteCollapseIntoOneMoreWrite) {
    displays.builtIn = 0.0F;
    auto first = set(0.1);
    ASSERT_EQ(queue.pendingCount(), 1u);
    EXPECT_FALSE(first->has_value());

    for (int i = 1; i <= 10; ++i) {
        // The last pass gives 0.1 + 10 * 0.05 = 0.6, the only coalesced level that is written.
        auto coalesced = set(0.1 + i * 0.05);
        EXPECT_EQ(*coalesced, succeeded) << "answered at once";
    }
    EXPECT_EQ(queue.pendingCount(), 1u);

    runJob();  // the first write ends; the latest level goes next
    EXPECT_EQ(queue.pendingCount(), 1u);
    // The first caller's answer waits until the follow-up write also ends.
    EXPECT_FALSE(first->has_value());
    runJob();
    EXPECT_EQ(*first, succeeded);
    EXPECT_EQ(queue.pendingCount(), 0u);
    EXPECT_EQ(displays.builtInWrites, (std::vector<float>{0.1F, 0.6F}));
    // Once the loop has no level left, a new set must queue a fresh job.
    EXPECT_FALSE(service->isWriting());

    // The next set starts a write of its own.
    set(0.3);
    EXPECT_EQ(queue.pendingCount(), 1u);
}

// No built-in level is set, so both writes fail. The second set was coalesced and had already been
// told success; only the first learns of the failure.
TEST_F(BrightnessServiceTest, OnlyTheCallerOfTheWriteLoopHearsItFail) {
    auto first = set(0.5);
    auto second = set(0.7);
    runJob();
    runJob();
    EXPECT_EQ(*second, succeeded);
    EXPECT_EQ(*first, failed);
}

TEST_F(BrightnessServiceTest, LevelsAreClampedBeforeTheyReachTheDisplays) {
    displays.builtIn = 0.5F;
    for (double level : {1.5, -0.2, 0.0, 1.0}) {
        set(level);
        runJob();
    }
    // 1.5 reaches the display as 1.0 and -0.2 as 0.0; the bounds themselves pass unchanged.
    EXPECT_EQ(displays.builtInWrites, (std::vector<float>{1.0F, 0.0F, 0.0F, 1.0F}));
}

TEST_F(BrightnessServiceTest, ReadAnswersOnTheMainThreadAfterTheJob) {
    std::vector<Expected<double, ServiceError>> answers;
    auto keep = [&](Expected<double, ServiceError> answer) { answers.push_back(answer); };
    service->level(keep);
    EXPECT_TRUE(answers.empty());
    ASSERT_TRUE(queue.runNext());
    // The job has run, but the answer arrives only after the posted callbacks run.
    EXPECT_TRUE(answers.empty()) << "the result waits for the main thread";
    scheduler.runPosted();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].error(), noDisplay);

    displays.builtIn = 0.4F;
    service->level(keep);
    runJob();
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_FLOAT_EQ(static_cast<float>(answers[1].value()), 0.4F);
}

TEST_F(BrightnessServiceTest, ResultsForAServiceThatIsGoneAreDropped) {
    displays.builtIn = 0.5F;
    bool called = false;
    service->level([&](Expected<double, ServiceError>) { called = true; });
    service->setLevel(0.2, [&](std::optional<ServiceError>) { called = true; });
    // Queued jobs still run after this, but none of their results reach the callbacks.
    service.reset();
    while (queue.runNext()) {
    }
    scheduler.runPosted();
    EXPECT_FALSE(called);
}

}  // namespace
}  // namespace kovrel
