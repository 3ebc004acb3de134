/*
 * Checks SystemControlService, which reads, sets and mute-toggles the volume through
 * SimAudioOutput, hands brightness to FakeBrightness and answers each request through a completion
 * callback. call and tap run one request and expect exactly one answer before they return when the
 * sim answers at once. speaker installs device 42 as the default output with a given mute switch
 * and volume. Results are compared with same, which explains a mismatch in readable words. The
 * last two tests hold the sim's answers to check queueing, the joining of slider moves and
 * per-step errors.
 */
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "Agent/Control/SystemControlService.h"
#include "platform/sim/SimAudioOutput.h"
#include "platform/sim/SimLogger.h"
#include "support/FakeBrightness.h"

namespace kovrel {
namespace {

using Reading = SystemControlServicing::Reading;
using Result = Expected<Reading, ServiceError>;
using Writes = std::vector<std::string>;

ServiceError unavailable(std::string detail) {
    // Every failure here is controlUnavailable with a detail text, so errors are told apart by the
    // detail.
    return ServiceError{ErrorCode::controlUnavailable(), std::move(detail)};
}

::testing::AssertionResult same(const Result& actual, const Result& expected) {
    // First a reading against an error, then equal values or equal errors, and only on mismatch a
    // message with the level and mute state.
    if (actual.ok() != expected.ok()) {
        return ::testing::AssertionFailure()
               << (actual.ok() ? "a reading, expected the error " + expected.error().detail.value_or("")
                               : "the error " + actual.error().detail.value_or("") + ", expected a reading");
    }
    if (actual.ok() ? actual.value() == expected.value() : actual.error() == expected.error()) {
        return ::testing::AssertionSuccess();
    }
    if (!actual.ok()) return ::testing::AssertionFailure() << "error " << actual.error().detail.value_or("");
    return ::testing::AssertionFailure() << "level " << actual->level << " muted "
                                         << (actual->isMuted ? (*actual->isMuted ? "yes" : "no") : "none");
}

class SystemControlServiceTest : public ::testing::Test {
protected:
    Result call(const std::function<void(SystemControlServicing::Completion)>& start) {
        std::vector<Result> results;
        start([&](Result result) { results.push_back(std::move(result)); });
        EXPECT_EQ(results.size(), 1u);
        // If no answer came, a failing result is returned instead of reading front() of an empty
        // vector.
        return results.empty() ? Result(unavailable("no answer")) : results.front();
    }
    Result volume() {
        return call([&](auto done) { service.level(SystemControl::volume, done); });
    }
    Result setVolume(double level) {
        return call([&](auto done) { service.setLevel(SystemControl::volume, level, done); });
    }
    std::optional<ServiceError> tap(SystemControl control) {
        std::vector<std::optional<ServiceError>> results;
        service.toggleMute(control, [&](std::optional<ServiceError> failed) { results.push_back(std::move(failed)); });
        EXPECT_EQ(results.size(), 1u);
        return results.empty() ? unavailable("no answer") : results.front();
    }
    SimAudioOutput::Device& speaker(std::optional<std::uint32_t> mute, std::optional<float> volume) {
        // Rebuilding device 42 on each call resets every status field, so one case's failure
        // settings do not leak into the next.
        audio.defaultDevice = 42;
        audio.devices[42] = SimAudioOutput::Device{mute, volume};
        return audio.devices[42];
    }

    FakeBrightness brightness;
    SimAudioOutput audio;
    SimLogger logger;
    SystemControlService service{brightness, audio, logger};
};

TEST_F(SystemControlServiceTest, ReadsTheDefaultOutputsVolumeAndMute) {
    struct Case {
        const char* name;
        std::function<void()> setUp;
        Result expected;
    };
    // Mute 1 reads as muted; a missing or unreadable mute switch gives no mute value but still a
    // volume; a failing device query or missing volume gives an error with the status.
    const std::vector<Case> cases{
        {"muted", [&] { speaker(1, 0.4F); }, Reading{0.4F, true}},
        {"no mute switch", [&] { speaker(std::nullopt, 0.25F); }, Reading{0.25, std::nullopt}},
        {"unreadable mute", [&] { speaker(0, 0.25F).muteReadStatus = 3; }, Reading{0.25, std::nullopt}},
        {"no device", [&] { audio.defaultDevice = 0; }, unavailable("no output device (0)")},
        {"device query fails",
         [&] {
             speaker(0, 0.5F);
             audio.defaultDeviceStatus = -10;
         },
         unavailable("no output device (-10)")},
        {"no volume", [&] { speaker(0, std::nullopt); }, unavailable("volume not supported")},
        {"volume unreadable", [&] { speaker(0, 0.5F).volumeReadStatus = 561211770; },
         unavailable("volume read 561211770")},
    };
    for (const Case& c : cases) {
        // Reset per case so the defaultDevice and status changes of earlier cases do not carry
        // over.
        audio = SimAudioOutput{};
        c.setUp();
        EXPECT_TRUE(same(volume(), c.expected)) << c.name;
    }
    // Volume requests must never touch the brightness service.
    EXPECT_EQ(brightness.levelCalls, 0);
}

TEST_F(SystemControlServiceTest, SettingTheVolumeClampsAndUnmutesAboveZero) {
    struct Case {
        double level;
        std::uint32_t mutedBefore;
        Reading expected;
        Writes writes;
    };
    // Levels are clamped to 0 to 1. A level above zero clears a set mute switch; 0.0 leaves it
    // muted; an unmuted output gets no mute write.
    const std::vector<Case> cases{
        {0.4, 1, {0.4, false}, {"volume 42 0.4", "mute 42 0"}},
        {0.0, 1, {0.0, true}, {"volume 42 0"}},
        {1.5, 0, {1.0, false}, {"volume 42 1"}},
        {-0.2, 0, {0.0, false}, {"volume 42 0"}},
    };
    for (const Case& c : cases) {
        speaker(c.mutedBefore, 0.7F);
        audio.writes.clear();
        EXPECT_TRUE(same(setVolume(c.level), c.expected)) << c.level;
        EXPECT_EQ(audio.writes, c.writes) << c.level;
    }
}

TEST_F(SystemControlServiceTest, FailedVolumeWriteIsLoggedAndReported) {
    speaker(1, 0.7F).volumeWriteStatus = 7;
    EXPECT_TRUE(same(setVolume(0.4), unavailable("volume write 7")));
    // The volume write fails, so the unmute write that would follow is never tried.
    EXPECT_EQ(audio.writes, Writes{"volume 42 0.4"});  // no unmute after a failed write
    EXPECT_EQ(logger.entries(), (std::vector<SimLogger::Entry>{
                                    {LogCategory::service, LogLevel::error, "음량 설정 실패: 7"}}));

    // The unmute that follows a good write may fail: the answer says the output is still muted.
    speaker(1, 0.7F).muteWriteStatus = 9;
    // The volume write succeeds but the unmute fails with 9, so the reading says muted: true.
    EXPECT_TRUE(same(setVolume(0.4), Reading{0.4, true}));
}

TEST_F(SystemControlServiceTest, TapTogglesTheMuteSwitch) {
    speaker(0, 0.7F);
    EXPECT_EQ(tap(SystemControl::volume), std::nullopt);
    // The volume stays at 0.7 through both taps; only the switch flips, 0 to 1 and back.
    EXPECT_EQ(audio.devices[42].mute, 1u);
    EXPECT_EQ(tap(SystemControl::volume), std::nullopt);
    EXPECT_EQ(audio.devices[42].mute, 0u);
    EXPECT_EQ(audio.devices[42].volume, 0.7F);

    audio.devices[42].muteWriteStatus = 9;
    // A failed switch write or missing device is reported through the optional error.
    EXPECT_EQ(tap(SystemControl::volume), unavailable("mute write 9"));

    audio.defaultDevice = 0;
    EXPECT_EQ(tap(SystemControl::volume), unavailable("no output device (0)"));
}

TEST_F(SystemControlServiceTest, TapWithoutAMuteSwitchRemembersTheVolume) {
    SimAudioOutput::Device& device = speaker(std::nullopt, 0.6F);
    // With no switch, muting writes volume 0 and remembers 0.6; the next tap writes 0.6 back and
    // forgets it.
    EXPECT_EQ(tap(SystemControl::volume), std::nullopt);
    EXPECT_EQ(device.volume, 0.0F);
    EXPECT_EQ(service.volumeBeforeMute(), 0.6F);
    EXPECT_EQ(tap(SystemControl::volume), std::nullopt);
    EXPECT_EQ(device.volume, 0.6F);
    EXPECT_EQ(service.volumeBeforeMute(), std::nullopt);

    // At 0 with nothing remembered, the tap brings the sound back at half volume.
    device.volume = 0.0F;
    EXPECT_EQ(tap(SystemControl::volume), std::nullopt);
    EXPECT_EQ(device.volume, 0.5F);

    // A restore that fails keeps the remembered volume for the next tap.
    EXPECT_EQ(tap(SystemControl::volume), std::nullopt);
    device.volumeWriteStatus = 4;
    EXPECT_EQ(tap(SystemControl::volume), unavailable("volume write 4"));
    EXPECT_EQ(service.volumeBeforeMute(), 0.5F);
    device.volumeWriteStatus = 0;
    EXPECT_EQ(tap(SystemControl::volume), std::nullopt);
    EXPECT_EQ(device.volume, 0.5F);

    // A volume the tap cannot read leaves everything as it was.
    device.volumeReadStatus = 2;
    // Reading fails first, so no write is made and the volume stays 0.5.
    EXPECT_EQ(tap(SystemControl::volume), unavailable("volume read 2"));
    EXPECT_EQ(device.volume, 0.5F);
}

TEST_F(SystemControlServiceTest, BrightnessGoesToTheBrightnessService) {
    // FakeBrightness answers 0.5 with no mute value, since brightness has no mute switch.
    EXPECT_TRUE(same(call([&](auto done) { service.level(SystemControl::brightness, done); }),
                     Reading{0.5, std::nullopt}));
    brightness.levelAnswer = unavailable("no display responded");
    EXPECT_TRUE(same(call([&](auto done) { service.level(SystemControl::brightness, done); }),
                     unavailable("no display responded")));

    EXPECT_TRUE(same(call([&](auto done) { service.setLevel(SystemControl::brightness, 1.5, done); }),
                     Reading{1.0, std::nullopt}));
    brightness.setAnswer = unavailable("no display responded");
    EXPECT_TRUE(same(call([&](auto done) { service.setLevel(SystemControl::brightness, -1, done); }),
                     unavailable("no display responded")));
    // Brightness levels are clamped before they go out, 1.5 to 1.0 and -1 to 0.0, even when the
    // service then answers an error.
    EXPECT_EQ(brightness.setLevels, (std::vector<double>{1.0, 0.0}));

    // A tap on brightness succeeds without any audio write.
    EXPECT_EQ(tap(SystemControl::brightness), std::nullopt);
    EXPECT_TRUE(audio.writes.empty());
}

// The sound server answers later: requests take their turn in the order they came, a flood of slider
// moves costs a write for the newest level and not one per move, and every request is answered in order.
TEST_F(SystemControlServiceTest, RequestsWhileTheServerWorksAreAnsweredInOrderAndSlidersJoin) {
    // Starts muted, so the first set also writes an unmute.
    speaker(1, 0.7F);
    audio.holdAnswers = true;
    std::vector<std::string> answers;
    auto record = [&](std::string name) {
        return [&answers, name](Result result) {
            std::ostringstream text;
            text << name << " ";
            if (result) {
                text << result->level << (result->isMuted.value_or(false) ? " muted" : " unmuted");
            } else {
                text << result.error().detail.value_or("");
            }
            answers.push_back(text.str());
        };
    };

    service.setLevel(SystemControl::volume, 0.1, record("set"));
    for (int i = 1; i <= 10000; ++i) service.setLevel(SystemControl::volume, i / 10000.0 * 0.5, record("flood"));
    service.level(SystemControl::volume, record("get"));
    service.level(SystemControl::volume, record("get"));
    service.toggleMute(SystemControl::volume, [&](std::optional<ServiceError> failed) {
        answers.push_back(failed ? "tap " + failed->detail.value_or("") : "tap");
    });
    service.setLevel(SystemControl::volume, 0.3, record("last"));
    // Nothing is answered, and nothing waits on the server beyond the first request's first step.
    EXPECT_TRUE(answers.empty());
    // Only the first request's device query is with the server; the rest wait in the service.
    EXPECT_EQ(audio.waitingRequests(), 1u);

    audio.answerAll();
    // The first set, the flood in one write of its newest level, both reads in one, the tap, the last set.
    EXPECT_EQ(audio.writes, (Writes{"volume 42 0.1", "mute 42 0", "volume 42 0.5", "mute 42 1", "volume 42 0.3",
                                    "mute 42 0"}));
    EXPECT_EQ(audio.devices[42].volume, 0.3F);
    // 1 set, 10000 flood moves, 2 reads, 1 tap and 1 last set: each answered once, in order.
    ASSERT_EQ(answers.size(), 1u + 10000u + 2u + 1u + 1u);
    EXPECT_EQ(answers[0], "set 0.1 unmuted");
    // Each flood request is answered with the level it asked for. The first asked 1 / 10000 × 0.5
    // = 5e-05, though only 0.5 was written.
    EXPECT_EQ(answers[1], "flood 5e-05 unmuted");
    EXPECT_EQ(answers[10000], "flood 0.5 unmuted");
    EXPECT_EQ(answers[10001], "get 0.5 unmuted");
    EXPECT_EQ(answers[10002], "get 0.5 unmuted");
    EXPECT_EQ(answers[10003], "tap");
    EXPECT_EQ(answers[10004], "last 0.3 unmuted");
}

// A request the server did not answer in time gets the error of the step it was at; the next one is
// served again.
TEST_F(SystemControlServiceTest, ARequestTheServerLeftUnansweredGetsTheErrorOfItsStep) {
    // The first held step fails with 8. The read is still at its device query, so it gets "no
    // output device (8)".
    speaker(0, 0.7F);
    audio.holdAnswers = true;
    std::vector<Result> results;
    service.level(SystemControl::volume, [&](Result result) { results.push_back(std::move(result)); });
    service.setLevel(SystemControl::volume, 0.2, [&](Result result) { results.push_back(std::move(result)); });
    constexpr std::int32_t timedOut = 8;
    ASSERT_TRUE(audio.answerNext(timedOut));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(same(results[0], unavailable("no output device (8)")));

    // The set's device query succeeds; its volume write then fails with 8, so the set gets "volume
    // write 8" and nothing stays pending.
    ASSERT_TRUE(audio.answerNext());  // the set's device
    ASSERT_TRUE(audio.answerNext(timedOut));
    ASSERT_EQ(results.size(), 2u);
    EXPECT_TRUE(same(results[1], unavailable("volume write 8")));
    EXPECT_EQ(audio.answerAll(), 0u);

    audio.holdAnswers = false;
    // Once answers are no longer held, a plain read gives 0.7 and unmuted again.
    EXPECT_TRUE(same(volume(), Reading{0.7F, false}));
}

}  // namespace
}  // namespace kovrel
