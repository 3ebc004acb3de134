// The PulseAudio backend against a private PulseAudio server of the test's own (a unix socket in a temporary
// folder, null sinks, no session bus), read back and driven with pactl: what the backend writes is what the
// server plays, what pactl changes the backend reads, the default sink is followed when it changes, a server
// that hangs or goes away costs a request a bounded wait and an error status and never holds up the caller,
// and without a server the factory gives the backend without an output device. Skipped where pulseaudio or
// pactl is not installed.

#include <gtest/gtest.h>
#include <pulse/def.h>
#include <pulse/volume.h>
#include <signal.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Agent/Control/SystemControlService.h"
#include "platform/linux/AudioOutputFactory.h"
#include "platform/linux/PulseAudioOutput.h"
#include "platform/linux/UnavailableAudioOutput.h"
#include "platform/qt/QtScheduler.h"
#include "platform/sim/SimLogger.h"
#include "support/FakeBrightness.h"
#include "support/PulseServer.h"

namespace kovrel {
namespace {

// Points this process's libpulse at `server` (a socket path) for the life of the object.
class PulseClientEnvironment {
public:
    PulseClientEnvironment(const QString& server, const QString& folder) {
        set("PULSE_SERVER", ("unix:" + server).toStdString());
        set("PULSE_COOKIE", (folder + "/cookie").toStdString());
    }
    ~PulseClientEnvironment() {
        for (const auto& [name, value] : saved_) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
    }

private:
    void set(const std::string& name, const std::string& value) {
        const char* old = std::getenv(name.c_str());
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        ::setenv(name.c_str(), value.c_str(), 1);
    }

    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// A percentage of the nominal volume, rounded as the backend rounds what it writes.
int percent(int value) {
    return static_cast<int>((static_cast<long>(PA_VOLUME_NORM) * value + 50) / 100);
}

// The answer a port request got, once it came: the status and the value read.
template <typename Value>
struct Answer {
    std::int32_t status = 0;
    Value value{};
};

// Asks the port and returns at once; the answer lands in the returned slot when it comes.
template <typename Value, typename Call>
std::shared_ptr<std::optional<Answer<Value>>> ask(Call call) {
    auto slot = std::make_shared<std::optional<Answer<Value>>>();
    call([slot](std::int32_t status, Value value) { *slot = Answer<Value>{status, value}; });
    return slot;
}

template <typename Call>
std::shared_ptr<std::optional<Answer<int>>> askWrite(Call call) {
    auto slot = std::make_shared<std::optional<Answer<int>>>();
    call([slot](std::int32_t status) { *slot = Answer<int>{status, 0}; });
    return slot;
}

// Runs the event loop until the answer came; a status no backend gives when it never does.
template <typename Value>
Answer<Value> await(const std::shared_ptr<std::optional<Answer<Value>>>& slot) {
    if (!QTest::qWaitFor([&] { return slot->has_value(); }, PulseServer::waitMs)) return {-999, Value{}};
    return **slot;
}

class PulseAudioOutputTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto why = server.start({"first", "second"}); !why.empty()) GTEST_SKIP() << why;
        backend = PulseAudioOutput::connect(scheduler);
        ASSERT_NE(backend, nullptr);
    }

    Answer<std::uint32_t> defaultOutput() {
        return await(ask<std::uint32_t>([&](auto done) { backend->defaultOutputDevice(done); }));
    }
    std::uint32_t defaultDevice() {
        const auto answer = defaultOutput();
        EXPECT_EQ(answer.status, 0);
        EXPECT_NE(answer.value, 0u);
        return answer.value;
    }
    Answer<float> volume(std::uint32_t device) {
        return await(ask<float>([&](auto done) { backend->volume(device, done); }));
    }
    Answer<std::uint32_t> mute(std::uint32_t device) {
        return await(ask<std::uint32_t>([&](auto done) { backend->mute(device, done); }));
    }
    std::int32_t setVolume(std::uint32_t device, float value) {
        return await(askWrite([&](auto done) { backend->setVolume(device, value, done); })).status;
    }
    std::int32_t setMute(std::uint32_t device, std::uint32_t value) {
        return await(askWrite([&](auto done) { backend->setMute(device, value, done); })).status;
    }

    QtScheduler scheduler;
    QTemporaryDir folder;
    PulseServer server{folder.path()};
    PulseClientEnvironment client{server.socket(), folder.path()};
    std::unique_ptr<PulseAudioOutput> backend;
};

TEST_F(PulseAudioOutputTest, WritesReachTheServer) {
    const std::uint32_t device = defaultDevice();
    EXPECT_TRUE(backend->hasVolume(device));
    EXPECT_TRUE(backend->hasMute(device));

    ASSERT_EQ(setVolume(device, 0.3F), 0);
    EXPECT_EQ(server.channelVolumes("first"), (std::vector<int>{percent(30), percent(30)}));
    EXPECT_EQ(server.pactl({"get-sink-volume", "first"}).value_or("").count("30%"), 2);

    ASSERT_EQ(setMute(device, 1), 0);
    EXPECT_EQ(server.muted("first"), true);
    ASSERT_EQ(setMute(device, 0), 0);
    EXPECT_EQ(server.muted("first"), false);

    // The other sink is untouched.
    EXPECT_EQ(server.channelVolumes("second"), (std::vector<int>{percent(100), percent(100)}));
}

TEST_F(PulseAudioOutputTest, ReadsWhatTheServerHas) {
    const std::uint32_t device = defaultDevice();
    const struct {
        QStringList channels;
        float volume;
    } cases[] = {
        {{"55%"}, 0.55F},
        {{"0%"}, 0.0F},
        // The loudest channel counts; an amplified sink reads above 1.
        {{"20%", "70%"}, 0.70F},
        {{"150%"}, 1.5F},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.channels.join(" ").toStdString());
        ASSERT_TRUE(server.pactl(QStringList{"set-sink-volume", "first"} + c.channels));
        const auto read = volume(device);
        ASSERT_EQ(read.status, 0);
        // pactl rounds percentages down to the server's steps.
        EXPECT_NEAR(read.value, c.volume, 2.0 / PA_VOLUME_NORM);
    }

    ASSERT_TRUE(server.pactl({"set-sink-mute", "first", "1"}));
    EXPECT_EQ(mute(device).value, 1u);
    ASSERT_TRUE(server.pactl({"set-sink-mute", "first", "0"}));
    const auto unmuted = mute(device);
    EXPECT_EQ(unmuted.status, 0);
    EXPECT_EQ(unmuted.value, 0u);
}

TEST_F(PulseAudioOutputTest, SettingTheVolumeKeepsTheBalance) {
    const std::uint32_t device = defaultDevice();
    const struct {
        QStringList before;
        float volume;
        std::vector<int> after;
    } cases[] = {
        {{"40%", "80%"}, 0.5F, {percent(25), percent(50)}},
        {{"80%", "40%"}, 1.0F, {percent(100), percent(50)}},
        // Silent on every channel: no balance is left, all channels get the volume.
        {{"0%", "0%"}, 0.3F, {percent(30), percent(30)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before.join(" ").toStdString());
        ASSERT_TRUE(server.pactl(QStringList{"set-sink-volume", "first"} + c.before));
        ASSERT_EQ(setVolume(device, c.volume), 0);
        const auto after = server.channelVolumes("first");
        ASSERT_EQ(after.size(), c.after.size());
        for (std::size_t i = 0; i < after.size(); ++i)
            EXPECT_NEAR(after[i], c.after[i], 2) << "channel " << i;
    }
}

TEST_F(PulseAudioOutputTest, FollowsTheDefaultSink) {
    const std::uint32_t first = defaultDevice();
    ASSERT_TRUE(server.pactl({"set-default-sink", "second"}));
    const std::uint32_t second = defaultDevice();
    EXPECT_NE(second, first);

    ASSERT_EQ(setVolume(second, 0.3F), 0);
    EXPECT_EQ(server.channelVolumes("second"), (std::vector<int>{percent(30), percent(30)}));
    EXPECT_EQ(server.channelVolumes("first"), (std::vector<int>{percent(100), percent(100)}));

    // The sink that was the default still answers under its own id.
    const auto read = volume(first);
    ASSERT_EQ(read.status, 0);
    EXPECT_FLOAT_EQ(read.value, 1.0F);
}

TEST_F(PulseAudioOutputTest, ASinkThatIsGoneAnswersNoSuchEntity) {
    const auto module = server.pactl({"load-module", "module-null-sink", "sink_name=third"});
    ASSERT_TRUE(module);
    ASSERT_TRUE(server.pactl({"set-default-sink", "third"}));
    const std::uint32_t device = defaultDevice();
    ASSERT_TRUE(server.pactl({"unload-module", module->trimmed()}));

    EXPECT_EQ(volume(device).status, PA_ERR_NOENTITY);
    EXPECT_EQ(setVolume(device, 0.5F), PA_ERR_NOENTITY);
    EXPECT_EQ(mute(device).status, PA_ERR_NOENTITY);
    EXPECT_EQ(setMute(device, 1), PA_ERR_NOENTITY);
    EXPECT_EQ(volume(0).status, PA_ERR_NOENTITY);
    EXPECT_FALSE(backend->hasVolume(0));
    EXPECT_FALSE(backend->hasMute(0));

    // The server falls back to another sink.
    EXPECT_NE(defaultDevice(), device);
}

// Requests to a server that stopped answering return at once; each is answered with the time-out status
// after its bounded wait, while the caller's loop goes on; when the server wakes, it is served again.
TEST_F(PulseAudioOutputTest, AHungServerNeverHoldsUpTheCaller) {
    backend = PulseAudioOutput::connect(scheduler, PulseAudioOutput::defaultTimeout, std::chrono::milliseconds(300));
    ASSERT_NE(backend, nullptr);
    const std::uint32_t device = defaultDevice();

    server.freeze();
    const auto output = ask<std::uint32_t>([&](auto done) { backend->defaultOutputDevice(done); });
    const auto read = ask<float>([&](auto done) { backend->volume(device, done); });
    const auto write = askWrite([&](auto done) { backend->setVolume(device, 0.3F, done); });
    EXPECT_FALSE(output->has_value() || read->has_value() || write->has_value());
    EXPECT_EQ(await(output).status, PA_ERR_TIMEOUT);
    EXPECT_EQ(await(read).status, PA_ERR_TIMEOUT);
    EXPECT_EQ(await(write).status, PA_ERR_TIMEOUT);
    server.thaw();
    ASSERT_TRUE(server.pactl({"info"}));

    // The abandoned requests still reach the server when it wakes and their answers come too late to
    // matter; new requests are answered again.
    ASSERT_EQ(setVolume(device, 0.6F), 0);
    const auto again = volume(device);
    ASSERT_EQ(again.status, 0);
    EXPECT_NEAR(again.value, 0.6F, 1.0 / PA_VOLUME_NORM);
}

TEST_F(PulseAudioOutputTest, AServerThatWentAwayIsReachedAgainWhenBack) {
    defaultDevice();
    server.stop();
    const auto gone = defaultOutput();
    EXPECT_NE(gone.status, 0);
    EXPECT_NE(gone.status, PA_ERR_TIMEOUT);
    EXPECT_EQ(gone.value, 0u);

    ASSERT_EQ(server.start({"again"}), "");
    const std::uint32_t again = defaultDevice();
    ASSERT_EQ(setVolume(again, 0.3F), 0);
    EXPECT_EQ(server.channelVolumes("again"), (std::vector<int>{percent(30), percent(30)}));
}

// The control service on the real backend: raising the slider of a muted output unmutes it, a tap mutes.
TEST_F(PulseAudioOutputTest, DrivesTheVolumeControl) {
    FakeBrightness brightness;
    SimLogger logger;
    SystemControlService controls(brightness, *backend, logger);
    ASSERT_TRUE(server.pactl({"set-sink-mute", "first", "1"}));

    std::optional<Expected<SystemControlServicing::Reading, ServiceError>> answer;
    controls.setLevel(SystemControl::volume, 0.4, [&](auto result) { answer = std::move(result); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, PulseServer::waitMs));
    ASSERT_TRUE(*answer);
    EXPECT_DOUBLE_EQ((*answer)->level, 0.4);
    EXPECT_EQ((*answer)->isMuted, false);
    EXPECT_EQ(server.channelVolumes("first"), (std::vector<int>{percent(40), percent(40)}));
    EXPECT_EQ(server.muted("first"), false);

    std::optional<std::optional<ServiceError>> tapped;
    controls.toggleMute(SystemControl::volume, [&](std::optional<ServiceError> failed) { tapped = failed; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return tapped.has_value(); }, PulseServer::waitMs));
    EXPECT_EQ(*tapped, std::nullopt);
    EXPECT_EQ(server.muted("first"), true);
}

TEST(PulseAudioOutputFactoryTest, WithoutAServerTheDesktopHasNoOutputDevice) {
    QTemporaryDir folder;
    PulseClientEnvironment client(folder.path() + "/nothing-listens-here", folder.path());
    QtScheduler scheduler;
    EXPECT_EQ(PulseAudioOutput::connect(scheduler), nullptr);

    auto audio = AudioOutputFactory::make(scheduler);
    ASSERT_NE(dynamic_cast<UnavailableAudioOutput*>(audio.get()), nullptr);
    const auto output = await(ask<std::uint32_t>([&](auto done) { audio->defaultOutputDevice(done); }));
    EXPECT_EQ(output.status, 0);
    EXPECT_EQ(output.value, 0u);

    // What the phone hears then.
    FakeBrightness brightness;
    SimLogger logger;
    SystemControlService controls(brightness, *audio, logger);
    std::optional<Expected<SystemControlServicing::Reading, ServiceError>> answer;
    controls.level(SystemControl::volume, [&](auto result) { answer = std::move(result); });
    ASSERT_TRUE(answer && !*answer);
    EXPECT_EQ(answer->error().detail, "no output device (0)");
}

TEST(PulseAudioOutputFactoryTest, AServerWithoutSinksHasNoOutputDevice) {
    QTemporaryDir folder;
    PulseServer server(folder.path());
    if (auto why = server.start({}); !why.empty()) GTEST_SKIP() << why;
    PulseClientEnvironment client(server.socket(), folder.path());

    QtScheduler scheduler;
    auto audio = AudioOutputFactory::make(scheduler);
    ASSERT_NE(dynamic_cast<PulseAudioOutput*>(audio.get()), nullptr);
    const auto output = await(ask<std::uint32_t>([&](auto done) { audio->defaultOutputDevice(done); }));
    EXPECT_EQ(output.status, 0);
    EXPECT_EQ(output.value, 0u);
}

}  // namespace
}  // namespace kovrel
