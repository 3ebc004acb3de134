// The sliders and the held keys end to end: the real agent with a pre-paired phone and a seeded deck,
// its volume on a private PulseAudio server's null sink (read back with pactl), its brightness on a fake
// backlight device, and its held keys on an Xvfb display (read back with XQueryKeymap). Skipped where
// pulseaudio, pactl or Xvfb is not installed.

#include <gtest/gtest.h>

#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "tests/support/PulseServer.h"
#include "tests/support/RunningAgent.h"
#include "tests/support/SliderDeck.h"
#include "tests/support/TestPhone.h"
#include "tests/support/XServer.h"

// Last: Xlib defines macros (None, Bool, Status) that clash with names in the headers above.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace kovrel {
namespace {

using nlohmann::json;

// The phone's side of a request: the reply with the request's id, skipping the agent's pushes.
class Phone {
public:
    Phone(const SeededPhone& paired, std::uint16_t port) : token_(paired.token), phone_(paired.key) {
        connected_ = phone_.connect(port);
    }

    bool connected() const { return connected_; }
    TestPhone& socket() { return phone_; }

    // Sends the envelope text with `payloadText` spliced in as it stands, so that numbers JSON cannot
    // carry as values (1e999) reach the agent as a phone would write them. A text the agent cannot read
    // as JSON at all is answered under an id of its own: one request is in flight at a time, so that
    // answer is the reply too.
    std::optional<json> requestRaw(const std::string& type, const std::string& payloadText) {
        const std::string id = Uuid::random().text();
        const std::string text = R"({"id":")" + id + R"(","payload":)" + payloadText + R"(,"token":")" +
                                 token_ + R"(","type":")" + type + R"("})";
        if (!phone_.sendText(text)) return std::nullopt;
        while (auto message = phone_.nextJson()) {
            if (message->value("id", "") == id) return message;
            if (message->value("type", "") == "error" &&
                message->value("payload", json::object()).value("detail", "") == "decode failed") {
                return message;
            }
        }
        return std::nullopt;
    }

    std::optional<json> request(const std::string& type, const json& payload) {
        return requestRaw(type, payload.dump());
    }

    std::optional<json> ping() {
        const std::string id = Uuid::random().text();
        if (!phone_.sendJson(json{{"id", id}, {"token", token_}, {"type", "ping"}})) return std::nullopt;
        while (auto message = phone_.nextJson()) {
            if (message->value("id", "") == id) return message;
        }
        return std::nullopt;
    }

    std::optional<json> onButton(const std::string& type, const Uuid& button) {
        return request(type, json{{"buttonId", button.text()}});
    }

    std::optional<json> setLevel(const Uuid& button, double level) {
        return request("control.set", json{{"buttonId", button.text()}, {"level", level}});
    }

private:
    std::string token_;
    TestPhone phone_;
    bool connected_ = false;
};

// "ack", or the error's code and detail, or the value's level and mute state: what a test compares.
std::string summary(const std::optional<json>& reply) {
    if (!reply) return "no reply";
    const std::string type = reply->value("type", "");
    if (type == "ack") return "ack";
    const json payload = reply->value("payload", json::object());
    if (type == "error") return "error " + payload.value("code", "") + " " + payload.value("detail", "");
    if (type == "control.value") {
        char level[32];
        std::snprintf(level, sizeof level, "%.3f", payload.value("level", -1.0));
        std::string text = std::string("level ") + level;
        if (payload.contains("isMuted")) text += payload["isMuted"].get<bool>() ? " muted" : " unmuted";
        return text;
    }
    return type + " " + payload.dump();
}

class SlidersAndHeldKeysTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sandbox.valid());
        paired = seedPairedPhone(sandbox.dataDirectory());
        ASSERT_TRUE(deck.seed(sandbox.dataDirectory()));
        backlight.exportTo(sandbox.environment);
    }

    // Starts the agent and connects the phone.
    void start() {
        agent = std::make_unique<AgentProcess>(sandbox.environment);
        ASSERT_TRUE(agent->started());
        const auto port = agent->waitForPort();
        ASSERT_TRUE(port.has_value()) << agent->errorOutput();
        this->port = *port;
        phone = std::make_unique<Phone>(paired, *port);
        ASSERT_TRUE(phone->connected()) << phone->socket().lastError();
    }

    // The sound server of this test, the agent pointed at it.
    std::string startSound() {
        if (auto why = pulse.start({"testsink"}); !why.empty()) return why;
        const QProcessEnvironment sound = pulse.environment();
        for (const char* name : {"PULSE_SERVER", "PULSE_COOKIE", "PULSE_RUNTIME_PATH", "PULSE_STATE_PATH"})
            sandbox.environment.insert(name, sound.value(name));
        return {};
    }

    QString volumeText() const { return pulse.pactl({"get-sink-volume", "testsink"}).value_or("none"); }
    std::optional<bool> muted() const { return pulse.muted("testsink"); }
    // The volume in pactl's whole percent of the first channel.
    int volumePercent() const {
        static const QRegularExpression percent(R"((\d+)%)");
        const auto match = percent.match(volumeText());
        return match.hasMatch() ? match.captured(1).toInt() : -1;
    }

    AgentSandbox sandbox;
    SeededPhone paired;
    SliderDeck deck;
    QTemporaryDir devices;
    FakeBacklight backlight{devices.path().toStdString(), 1000, 500};
    QTemporaryDir soundFolder;
    PulseServer pulse{soundFolder.path()};
    std::unique_ptr<AgentProcess> agent;
    std::uint16_t port = 0;
    std::unique_ptr<Phone> phone;
};

TEST_F(SlidersAndHeldKeysTest, VolumeSliderAndTapReachTheSoundServer) {
    if (auto why = startSound(); !why.empty()) GTEST_SKIP() << why;
    start();

    EXPECT_EQ(summary(phone->setLevel(deck.volume, 0.3)), "level 0.300 unmuted");
    EXPECT_EQ(volumePercent(), 30) << volumeText().toStdString();
    EXPECT_EQ(muted(), false);

    // The tap mutes, and the slider's reading says so.
    EXPECT_EQ(summary(phone->onButton("action.run", deck.volume)), "ack");
    EXPECT_EQ(muted(), true);
    EXPECT_EQ(summary(phone->onButton("control.get", deck.volume)), "level 0.300 muted");

    // What the server is changed to by someone else is what the phone reads.
    ASSERT_TRUE(pulse.pactl({"set-sink-volume", "testsink", "55%"}));
    EXPECT_EQ(summary(phone->onButton("control.get", deck.volume)), "level 0.550 muted");

    // Moving the slider of a muted output off zero unmutes it; a second tap mutes again, a third unmutes.
    EXPECT_EQ(summary(phone->setLevel(deck.volume, 0.4)), "level 0.400 unmuted");
    EXPECT_EQ(muted(), false);
    EXPECT_EQ(volumePercent(), 40);
    EXPECT_EQ(summary(phone->onButton("action.run", deck.volume)), "ack");
    EXPECT_EQ(summary(phone->setLevel(deck.volume, 0)), "level 0.000 muted");
    EXPECT_EQ(muted(), true);
    EXPECT_EQ(summary(phone->onButton("action.run", deck.volume)), "ack");
    EXPECT_EQ(muted(), false);

    EXPECT_EQ(agent->terminate(), 0) << agent->errorOutput();
}

// A sound server that stops answering holds up nobody but the volume requests: another phone's ping is
// answered at once while the volume request waits out its bounded wait and gets the error; when the server
// goes on, the volume works again.
TEST_F(SlidersAndHeldKeysTest, AStoppedSoundServerHoldsUpOnlyTheVolume) {
    if (auto why = startSound(); !why.empty()) GTEST_SKIP() << why;
    start();
    ASSERT_EQ(summary(phone->setLevel(deck.volume, 0.3)), "level 0.300 unmuted");
    Phone other(paired, port);
    ASSERT_TRUE(other.connected()) << other.socket().lastError();

    pulse.freeze();
    const std::string id = Uuid::random().text();
    ASSERT_TRUE(phone->socket().sendJson(json{{"id", id},
                                              {"token", paired.token},
                                              {"type", "control.get"},
                                              {"payload", json{{"buttonId", deck.volume.text()}}}}));
    EXPECT_EQ(summary(other.ping()), "pong {}");
    // By then the volume request has not been answered: the ping did not wait for it.
    std::optional<json> volumeReply;
    while (phone->socket().pendingMessageCount() > 0) {
        const auto message = phone->socket().nextJson(std::chrono::milliseconds(0));
        EXPECT_FALSE(message && message->value("id", "") == id) << "answered before the ping";
    }
    while (!volumeReply) {
        const auto message = phone->socket().nextJson(std::chrono::seconds(10));
        if (!message) break;
        if (message->value("id", "") == id) volumeReply = message;
    }
    EXPECT_EQ(summary(volumeReply), "error CONTROL_UNAVAILABLE no output device (8)");

    pulse.thaw();
    EXPECT_EQ(summary(phone->setLevel(deck.volume, 0.6)), "level 0.600 unmuted");
    EXPECT_EQ(volumePercent(), 60);
    EXPECT_EQ(agent->terminate(), 0) << agent->errorOutput();
}

// A slider dragged through ten thousand levels at once: every move is answered, in order, another phone
// is served meanwhile, and the output ends at the last level.
TEST_F(SlidersAndHeldKeysTest, AFloodOfSliderMovesEndsAtTheLastLevel) {
    if (auto why = startSound(); !why.empty()) GTEST_SKIP() << why;
    start();
    Phone other(paired, port);
    ASSERT_TRUE(other.connected()) << other.socket().lastError();

    constexpr int moves = 10000;
    std::vector<std::string> ids;
    for (int i = 1; i <= moves; ++i) {
        ids.push_back(Uuid::random().text());
        const double level = (i % 100) / 100.0;
        ASSERT_TRUE(phone->socket().sendJson(
            json{{"id", ids.back()},
                 {"token", paired.token},
                 {"type", "control.set"},
                 {"payload", json{{"buttonId", deck.volume.text()}, {"level", i == moves ? 0.42 : level}}}}));
    }
    EXPECT_EQ(summary(other.ping()), "pong {}");

    const std::unordered_set<std::string> sent(ids.begin(), ids.end());
    std::size_t next = 0;
    std::string last;
    while (next < ids.size()) {
        const auto message = phone->socket().nextJson(std::chrono::seconds(10));
        if (!message) break;
        const std::string messageId = message->value("id", "");
        if (!sent.contains(messageId)) continue;
        ASSERT_EQ(messageId, ids[next]) << "reply " << next << " out of order";
        last = summary(message);
        ++next;
    }
    EXPECT_EQ(next, ids.size());
    EXPECT_EQ(last, "level 0.420 unmuted");
    EXPECT_EQ(volumePercent(), 42);
    EXPECT_EQ(agent->terminate(), 0) << agent->errorOutput();
}

TEST_F(SlidersAndHeldKeysTest, LevelsOutsideTheSliderOrNotANumberNeverReachTheDevice) {
    if (auto why = startSound(); !why.empty()) GTEST_SKIP() << why;
    start();

    ASSERT_EQ(summary(phone->setLevel(deck.volume, 0.3)), "level 0.300 unmuted");
    const struct {
        const char* level;
        std::string reply;
        int percent;
    } cases[] = {
        {"1.5", "level 1.000 unmuted", 100},
        {"-0.2", "level 0.000 unmuted", 0},
        {"0.25", "level 0.250 unmuted", 25},
        // Beyond a double, and NaN (no JSON at all): the message is refused whole, before any handler.
        {"1e999", "error INVALID_MESSAGE decode failed", 25},
        {"-1e999", "error INVALID_MESSAGE decode failed", 25},
        {"NaN", "error INVALID_MESSAGE decode failed", 25},
        {"\"0.5\"", "error INVALID_MESSAGE decode failed", 25},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        const std::string payload =
            std::string(R"({"buttonId":")") + deck.volume.text() + R"(","level":)" + c.level + "}";
        const std::string reply = summary(phone->requestRaw("control.set", payload));
        EXPECT_EQ(reply, c.reply);
        EXPECT_EQ(volumePercent(), c.percent);
    }

    const Uuid stranger = Uuid::random();
    EXPECT_EQ(summary(phone->setLevel(stranger, 0.5)), "error BUTTON_NOT_FOUND " + stranger.text());
    EXPECT_EQ(summary(phone->setLevel(deck.unknownControl, 0.5)), "error UNSUPPORTED_ACTION systemControl");
    EXPECT_EQ(summary(phone->onButton("control.get", deck.unknownControl)),
              "error UNSUPPORTED_ACTION systemControl");
    EXPECT_EQ(summary(phone->onButton("control.get", deck.combo)), "error UNSUPPORTED_ACTION keyCombo");
    EXPECT_EQ(summary(phone->setLevel(deck.hold, 0.5)), "error UNSUPPORTED_ACTION keyHold");
    EXPECT_EQ(volumePercent(), 25);

    // Still serving.
    EXPECT_EQ(summary(phone->onButton("control.get", deck.volume)), "level 0.250 unmuted");
    EXPECT_EQ(agent->terminate(), 0) << agent->errorOutput();
}

TEST_F(SlidersAndHeldKeysTest, BrightnessSliderDrivesTheBacklight) {
    start();

    EXPECT_EQ(summary(phone->onButton("control.get", deck.brightness)), "level 0.500");
    const struct {
        double level;
        std::string reply;
        std::uint32_t value;
    } cases[] = {
        {0.25, "level 0.250", 250},
        {1.5, "level 1.000", 1000},
        {-0.2, "level 0.000", 0},
        {0.8, "level 0.800", 800},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        EXPECT_EQ(summary(phone->setLevel(deck.brightness, c.level)), c.reply);
        EXPECT_EQ(backlight.value(), c.value);
    }
    EXPECT_EQ(summary(phone->onButton("control.get", deck.brightness)), "level 0.800");

    // Set by the desktop's own keys: the slider reads what the panel has.
    ASSERT_TRUE(backlight.setValue(300));
    EXPECT_EQ(summary(phone->onButton("control.get", deck.brightness)), "level 0.300");

    // A tap on brightness does nothing.
    EXPECT_EQ(summary(phone->onButton("action.run", deck.brightness)), "ack");
    EXPECT_EQ(backlight.value(), 300u);

    // The panel gone: no display answers, the agent says so and keeps serving.
    backlight.remove();
    EXPECT_EQ(summary(phone->onButton("control.get", deck.brightness)),
              "error CONTROL_UNAVAILABLE no display responded");
    EXPECT_EQ(summary(phone->setLevel(deck.brightness, 0.5)),
              "error CONTROL_UNAVAILABLE no display responded");
    EXPECT_EQ(summary(phone->ping()).substr(0, 4), "pong");

    EXPECT_EQ(agent->terminate(), 0) << agent->errorOutput();
}

// Held keys on an X display the test reads back itself.
class HeldKeysTest : public SlidersAndHeldKeysTest {
protected:
    void SetUp() override {
        SlidersAndHeldKeysTest::SetUp();
        if (HasFatalFailure()) return;
        if (auto why = x.start(false, sandbox.path("home").toStdString()); !why.empty()) GTEST_SKIP() << why;
        display = XOpenDisplay(x.display.c_str());
        ASSERT_NE(display, nullptr);
        keyA = XKeysymToKeycode(display, XK_a);
        shift = XKeysymToKeycode(display, XK_Shift_L);
        sandbox.environment.insert("DISPLAY", QString::fromStdString(x.display));
    }

    void TearDown() override {
        if (display != nullptr) XCloseDisplay(display);
    }

    bool isDown(unsigned code) {
        char keys[32];
        XQueryKeymap(display, keys);
        return (keys[code / 8] & (1 << (code % 8))) != 0;
    }
    // Shift and A: the held combination.
    bool heldDown() { return isDown(keyA) && isDown(shift); }
    bool anyDown() {
        char keys[32];
        XQueryKeymap(display, keys);
        for (const char byte : keys) {
            if (byte != 0) return true;
        }
        return false;
    }
    // The agent's events reach the server independently of this client's: poll the server's state until
    // it holds (no Qt event marks the change, so the phone's event wait would not look again in time).
    static bool becomes(const std::function<bool()>& state, int timeoutMs = 3000) {
        return QTest::qWaitFor(state, timeoutMs);
    }

    XServer x;
    Display* display = nullptr;
    unsigned keyA = 0, shift = 0;
};

TEST_F(HeldKeysTest, DownHoldsTheCombinationUntilUp) {
    start();
    ASSERT_FALSE(anyDown());

    EXPECT_EQ(summary(phone->onButton("action.down", deck.hold)), "ack");
    EXPECT_TRUE(becomes([&] { return heldDown(); }));
    // A second down changes nothing; one up lets go.
    EXPECT_EQ(summary(phone->onButton("action.down", deck.hold)), "ack");
    EXPECT_TRUE(heldDown());
    EXPECT_EQ(summary(phone->onButton("action.up", deck.hold)), "ack");
    EXPECT_TRUE(becomes([&] { return !anyDown(); }));
    EXPECT_EQ(summary(phone->onButton("action.up", deck.hold)), "ack");
    EXPECT_FALSE(anyDown());

    EXPECT_EQ(agent->terminate(), 0) << agent->errorOutput();
}

TEST_F(HeldKeysTest, WhatCannotBeHeldIsRefusedAndLeavesNoKeyDown) {
    start();
    const Uuid stranger = Uuid::random();
    const struct {
        const char* type;
        Uuid button;
        std::string reply;
    } cases[] = {
        {"action.up", deck.hold, "ack"},  // never pressed
        {"action.up", stranger, "ack"},
        {"action.down", stranger, "error BUTTON_NOT_FOUND " + stranger.text()},
        {"action.down", deck.combo, "error UNSUPPORTED_ACTION keyCombo"},
        {"action.down", deck.volume, "error UNSUPPORTED_ACTION systemControl"},
        {"action.down", deck.unknownControl, "error UNSUPPORTED_ACTION systemControl"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.button.text());
        EXPECT_EQ(summary(phone->onButton(c.type, c.button)), c.reply);
        EXPECT_FALSE(anyDown());
    }
    // A message without a button id is refused before any key is touched.
    EXPECT_EQ(summary(phone->request("action.down", json::object())), "error INVALID_MESSAGE decode failed");
    // The agent is still there, and still holds what it should.
    EXPECT_EQ(summary(phone->onButton("action.down", deck.hold)), "ack");
    EXPECT_TRUE(becomes([&] { return heldDown(); }));
    EXPECT_EQ(summary(phone->onButton("action.up", deck.hold)), "ack");
    EXPECT_TRUE(becomes([&] { return !anyDown(); }));

    EXPECT_EQ(agent->terminate(), 0) << agent->errorOutput();
}

TEST_F(HeldKeysTest, AClosedSessionLetsGoOfItsKeys) {
    const struct {
        const char* how;
        bool closeFrame;
    } cases[] = {{"close frame", true}, {"dropped connection", false}};
    start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        if (!phone) {
            phone = std::make_unique<Phone>(paired, port);
            ASSERT_TRUE(phone->connected()) << phone->socket().lastError();
        }
        ASSERT_EQ(summary(phone->onButton("action.down", deck.hold)), "ack");
        ASSERT_TRUE(becomes([&] { return heldDown(); }));
        if (c.closeFrame) {
            phone->socket().close();
        } else {
            phone->socket().abort();
        }
        EXPECT_TRUE(becomes([&] { return !anyDown(); }));
        phone.reset();
    }
    EXPECT_EQ(agent->terminate(), 0) << agent->errorOutput();
}

TEST_F(HeldKeysTest, SigtermLeavesNoKeyDownAndTheNextStartLiftsWhatAKillLeft) {
    start();
    ASSERT_EQ(summary(phone->onButton("action.down", deck.hold)), "ack");
    ASSERT_TRUE(becomes([&] { return heldDown(); }));
    // The phone stays connected: no session close lets go of the key first.
    EXPECT_EQ(agent->terminate(), 0) << agent->errorOutput();
    EXPECT_FALSE(anyDown());

    // The display server itself lifts nothing for a client that goes away: an agent killed outright
    // leaves the key down. What SIGTERM did above is the agent's own release.
    start();
    ASSERT_EQ(summary(phone->onButton("action.down", deck.hold)), "ack");
    ASSERT_TRUE(becomes([&] { return heldDown(); }));
    agent.reset();  // SIGKILL
    EXPECT_FALSE(becomes([&] { return !heldDown(); }, 500));

    // The next agent lets go of them as it starts, before any phone can press, and says so.
    start();
    EXPECT_FALSE(anyDown());
    EXPECT_TRUE(agent->waitForOutput("이전 실행이 누른 채 남긴 키 2개를 뗍니다")) << agent->errorOutput();
    EXPECT_EQ(agent->terminate(), 0) << agent->errorOutput();
}

}  // namespace
}  // namespace kovrel
