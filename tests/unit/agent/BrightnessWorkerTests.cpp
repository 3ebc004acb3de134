#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Agent/Control/BrightnessWorker.h"
#include "platform/sim/SimClock.h"
#include "platform/sim/SimDisplayBrightness.h"
#include "platform/sim/SimLogger.h"

namespace kovrel {
namespace {

using std::chrono::seconds;
using Transcript = std::vector<std::string>;

class BrightnessWorkerTest : public ::testing::Test {
protected:
    SimClock clock;
    SimDisplayBrightness displays{&clock};
    SimLogger logger;
    BrightnessWorker worker{displays, clock, logger};
};

TEST_F(BrightnessWorkerTest, BuiltInPanelAloneIsReadAndWritten) {
    displays.builtIn = 0.25F;
    EXPECT_EQ(worker.read(), 0.25);
    EXPECT_EQ(displays.discoveryCount, 0u);  // the panel answered: the buses are left alone

    EXPECT_TRUE(worker.write(0.75));
    EXPECT_EQ(displays.builtInWrites, std::vector<float>{0.75F});
    EXPECT_EQ(displays.discoveryCount, 1u);
    EXPECT_TRUE(logger.contains("DDC 외부 모니터 0대"));
}

TEST_F(BrightnessWorkerTest, WritesEachDisplayScaledToItsOwnMaximum) {
    SimDdcDisplay& wide = displays.addExternal("wide");
    wide.maximum = 255;
    SimDdcDisplay& mute = displays.addExternal("mute");
    mute.answersReads = false;  // never tells its maximum: 100 is assumed
    SimDdcDisplay& zero = displays.addExternal("zero");
    zero.maximum = 0;  // a maximum of 0 is no maximum either

    EXPECT_TRUE(worker.write(0.5));
    EXPECT_EQ(wide.taken, std::vector<std::uint16_t>{128});  // 127.5 rounds away from zero
    EXPECT_EQ(mute.taken, std::vector<std::uint16_t>{50});
    EXPECT_EQ(zero.taken, std::vector<std::uint16_t>{50});
    EXPECT_TRUE(logger.contains("DDC 외부 모니터 3대"));

    // Maxima are kept: the next write reads nothing and sends only the Set VCP Feature requests.
    displays.transcript.clear();
    EXPECT_TRUE(worker.write(0.125));
    EXPECT_EQ(displays.transcript, (Transcript{"wide write 84 03 10 00 20 88", "mute write 84 03 10 00 0D A5",
                                               "zero write 84 03 10 00 0D A5"}));
    for (const auto& display : displays.externals) EXPECT_EQ(display->malformedRequests, 0u);
}

TEST_F(BrightnessWorkerTest, ReadTriesTheDisplayThatAnsweredLastFirst) {
    SimDdcDisplay& first = displays.addExternal("first");
    first.answersReads = false;
    SimDdcDisplay& second = displays.addExternal("second");
    second.current = 30;
    second.maximum = 120;

    EXPECT_EQ(worker.read(), 0.25);
    displays.transcript.clear();
    EXPECT_EQ(worker.read(), 0.25);
    EXPECT_EQ(displays.transcript,
              (Transcript{"second write 82 01 10 AC", "sleep 50000", "second read"}));

    // A display that reports more than its maximum is passed on as it is; the reply clamps it.
    second.current = 150;
    EXPECT_EQ(worker.read(), 1.25);
}

TEST_F(BrightnessWorkerTest, FailedReadAttemptsWaitAndRetryThreeTimes) {
    SimDdcDisplay& display = displays.addExternal("d");
    display.garbleReply = [](std::span<std::uint8_t> reply) {
        reply[3] = 0x01;  // unsupported VCP code
        reply[10] ^= 0x01;
    };
    EXPECT_EQ(worker.read(), std::nullopt);
    Transcript attempt{"d write 82 01 10 AC", "sleep 50000", "d read", "sleep 50000"};
    Transcript expected{"discover"};
    for (int i = 0; i < 3; ++i) expected.insert(expected.end(), attempt.begin(), attempt.end());
    EXPECT_EQ(displays.transcript, expected);

    // A failed first write still waits and reads: the display may have got it.
    display.garbleReply = nullptr;
    display.failingWrites = 1;
    displays.transcript.clear();
    EXPECT_EQ(worker.read(), 0.5);
    EXPECT_EQ(displays.transcript, (Transcript{"d write 82 01 10 AC", "sleep 50000", "d read", "sleep 50000",
                                               "d write 82 01 10 AC", "sleep 50000", "d read"}));
}

TEST_F(BrightnessWorkerTest, FailedWriteIsRetriedOnceAfterAShortWait) {
    SimDdcDisplay& display = displays.addExternal("d");
    ASSERT_EQ(worker.read(), 0.5);  // learns the maximum
    struct Case {
        int failingWrites;
        bool took;
        Transcript transcript;
    };
    const std::string request = "d write 84 03 10 00 4B E3";
    for (const Case& c : std::vector<Case>{{1, true, {request, "sleep 20000", request}},
                                           {2, false, {request, "sleep 20000", request, "sleep 20000"}}}) {
        display.failingWrites = c.failingWrites;
        displays.transcript.clear();
        clock.advance(seconds(1));  // younger than 5 s since discovery: no second round
        EXPECT_EQ(worker.write(0.75), c.took);
        EXPECT_EQ(displays.transcript, c.transcript);
    }
}

TEST_F(BrightnessWorkerTest, RediscoversAfterAFailureAtMostEveryFiveSeconds) {
    EXPECT_EQ(worker.read(), std::nullopt);
    EXPECT_EQ(worker.read(), std::nullopt);
    EXPECT_FALSE(worker.write(0.5));
    EXPECT_EQ(displays.discoveryCount, 1u);

    clock.advance(seconds(5));
    SimDdcDisplay& late = displays.addExternal("late");
    EXPECT_EQ(worker.read(), 0.5);
    EXPECT_EQ(displays.discoveryCount, 2u);

    // Found displays stay cached while they answer, however much time passes.
    clock.advance(seconds(60));
    EXPECT_TRUE(worker.write(0.2));
    EXPECT_EQ(late.taken, std::vector<std::uint16_t>{20});
    EXPECT_EQ(displays.discoveryCount, 2u);

    // A write that reaches nothing rediscovers once, and writes what it finds then.
    displays.unplugAll();
    SimDdcDisplay& replacement = displays.addExternal("replacement");
    late.failingWrites = 2;
    EXPECT_TRUE(worker.write(0.3));
    EXPECT_EQ(displays.discoveryCount, 3u);
    EXPECT_EQ(replacement.taken, std::vector<std::uint16_t>{30});
}

TEST_F(BrightnessWorkerTest, DisplaysThatGoAwayLeaveNothingToIndex) {
    SimDdcDisplay& a = displays.addExternal("a");
    a.answersReads = false;
    SimDdcDisplay& b = displays.addExternal("b");
    ASSERT_EQ(worker.read(), 0.5);  // the second answered last

    // Both cached displays fail; rediscovery finds only the first, past which the remembered position lies.
    b.answersReads = false;
    a.answersReads = true;
    a.failingWrites = 3;
    displays.externals.pop_back();
    clock.advance(seconds(5));
    EXPECT_EQ(worker.read(), 0.5);
    EXPECT_EQ(displays.discoveryCount, 2u);

    // Then none at all.
    displays.unplugAll();
    a.answersReads = false;
    clock.advance(seconds(5));
    EXPECT_EQ(worker.read(), std::nullopt);
    clock.advance(seconds(5));
    EXPECT_EQ(worker.read(), std::nullopt);
    EXPECT_FALSE(worker.write(1.0));
    EXPECT_EQ(displays.discoveryCount, 4u);
}

}  // namespace
}  // namespace kovrel
