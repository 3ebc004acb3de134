// The key recorder on a simulated key-down monitor: what one press records, which presses cancel, and
// that every ending leaves nothing installed before the caller's callback runs.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Agent/Control/KeyboardLayoutService.h"
#include "Agent/UI/KeyRecordingService.h"
#include "platform/KeyEventPosting.h"
#include "platform/sim/SimKeyDownMonitor.h"
#include "platform/sim/SimKeyboardLayout.h"

namespace kovrel {
namespace {

// The constructor gives both keys labels in the simulated layout, so recorded combinations have a
// label.
constexpr std::uint16_t keyK = 40;
constexpr std::uint16_t keyA = 0;
// Raw caps-lock flag bit, passed alongside KeyEventFlags to show it never becomes a modifier.
constexpr std::uint64_t capsLock = 0x10000;

class KeyRecordingServiceTest : public ::testing::Test {
protected:
    KeyRecordingServiceTest() {
        keyboard.keys[keyK] = {"k", "K"};
        keyboard.keys[keyA] = {"a", "A"};
    }

    // Starts a recording whose callbacks append to `recorded` and count `cancels`.
    void start() {
        recorder->startRecording([this](const KeyCombo& combo) { recorded.push_back(combo); },
                                 [this] { ++cancels; });
    }

    // A recording installs one key-down monitor and one resign-active observer; every way of
    // ending must remove both.
    bool nothingInstalled() const { return keyDowns.monitorCount() == 0 && keyDowns.resignObserverCount() == 0; }

    SimKeyboardLayout keyboard;
    KeyboardLayoutService layout{keyboard};
    SimKeyDownMonitor keyDowns;
    // Held through unique_ptr so a test can destroy the recorder mid-recording.
    std::unique_ptr<KeyRecordingService> recorder = std::make_unique<KeyRecordingService>(layout, keyDowns);
    std::vector<KeyCombo> recorded;
    int cancels = 0;
};

TEST_F(KeyRecordingServiceTest, OnePressRecordsOneCombinationAndIsConsumed) {
    using enum KeyModifier::Value;
    struct Case {
        const char* name;
        std::uint16_t keyCode;
        std::uint64_t flags;
        std::set<KeyModifier> modifiers;
    };
    // Escape with shift or command is recorded as a combination rather than cancelling. Function,
    // numeric-pad and caps-lock bits are dropped, leaving only control in the last case.
    const std::vector<Case> cases{
        {"command-shift-K", keyK, KeyEventFlags::command | KeyEventFlags::shift, {command, shift}},
        {"plain key", keyA, 0, {}},
        {"option and control", keyA, KeyEventFlags::option | KeyEventFlags::control, {option, control}},
        {"shift-escape records", KeyRecordingService::escapeKeyCode, KeyEventFlags::shift, {shift}},
        {"command-escape records", KeyRecordingService::escapeKeyCode, KeyEventFlags::command, {command}},
        {"function, keypad and caps lock never count", keyA,
         KeyEventFlags::function | KeyEventFlags::numericPad | capsLock | KeyEventFlags::control, {control}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        recorded.clear();
        cancels = 0;
        start();
        // pressKey returns true when the monitor consumed the press, meaning no window received
        // it.
        EXPECT_TRUE(keyDowns.pressKey(c.keyCode, c.flags));
        ASSERT_EQ(recorded.size(), 1u);
        // The label is whatever KeyboardLayoutService::label gives for the key code.
        EXPECT_EQ(recorded[0], (KeyCombo{c.keyCode, c.modifiers, layout.label(c.keyCode)}));
        EXPECT_EQ(cancels, 0);
        EXPECT_TRUE(nothingInstalled());
        EXPECT_FALSE(recorder->isRecording());
        // The recording took one press: the next goes to the windows.
        EXPECT_FALSE(keyDowns.pressKey(keyA));
        EXPECT_EQ(recorded.size(), 1u);
    }
    // The last case pressed keyA, which the layout maps to a and A; its label is A.
    EXPECT_EQ(recorded.back().keyLabel, std::optional<std::string>("A"));
}

// Escape with only caps lock and fn cancels and is consumed. The next Escape passes through and
// causes no second cancel.
TEST_F(KeyRecordingServiceTest, EscapeAloneCancelsOnceAndReachesNoWindow) {
    start();
    // Caps lock and fn are not among the modifiers that make Escape a combination.
    EXPECT_TRUE(keyDowns.pressKey(KeyRecordingService::escapeKeyCode, capsLock | KeyEventFlags::function));
    EXPECT_EQ(cancels, 1);
    EXPECT_TRUE(recorded.empty());
    EXPECT_TRUE(nothingInstalled());
    EXPECT_FALSE(keyDowns.pressKey(KeyRecordingService::escapeKeyCode));
    EXPECT_EQ(cancels, 1);
}

// Losing activation cancels once. A second resign and a later press find nothing installed.
TEST_F(KeyRecordingServiceTest, LosingActivationCancels) {
    start();
    keyDowns.resignActive();
    EXPECT_EQ(cancels, 1);
    EXPECT_TRUE(nothingInstalled());
    keyDowns.resignActive();
    EXPECT_FALSE(keyDowns.pressKey(keyK));
    EXPECT_EQ(cancels, 1);
    EXPECT_TRUE(recorded.empty());
}

TEST_F(KeyRecordingServiceTest, EndingWithoutCancelCallbackEndsQuietly) {
    // A null cancel callback is allowed: ending by Escape or by losing activation still uninstalls
    // without calling anything.
    recorder->startRecording([this](const KeyCombo& combo) { recorded.push_back(combo); }, nullptr);
    EXPECT_TRUE(keyDowns.pressKey(KeyRecordingService::escapeKeyCode));
    EXPECT_TRUE(nothingInstalled());
    recorder->startRecording([this](const KeyCombo& combo) { recorded.push_back(combo); }, nullptr);
    keyDowns.resignActive();
    EXPECT_TRUE(nothingInstalled());
    EXPECT_TRUE(recorded.empty());
}

TEST_F(KeyRecordingServiceTest, StartingAgainDropsTheEarlierRecordingSilently) {
    int firstRecords = 0;
    int firstCancels = 0;
    // Starting again replaces this recording: one monitor and one observer remain, and the first
    // callbacks are never called, not even cancel.
    recorder->startRecording([&](const KeyCombo&) { ++firstRecords; }, [&] { ++firstCancels; });
    start();
    EXPECT_EQ(keyDowns.monitorCount(), 1u);
    EXPECT_EQ(keyDowns.resignObserverCount(), 1u);
    EXPECT_EQ(firstCancels, 0);

    EXPECT_TRUE(keyDowns.pressKey(keyK));
    EXPECT_EQ(firstRecords, 0);
    EXPECT_EQ(recorded.size(), 1u);
    keyDowns.resignActive();
    EXPECT_EQ(firstCancels, 0);
    EXPECT_EQ(cancels, 0);
}

TEST_F(KeyRecordingServiceTest, StopEndsWithoutCallbacksAndIsHarmlessWhenIdle) {
    // stopRecording calls neither callback, and does nothing when idle or repeated.
    recorder->stopRecording();
    start();
    recorder->stopRecording();
    recorder->stopRecording();
    EXPECT_TRUE(nothingInstalled());
    EXPECT_FALSE(keyDowns.pressKey(keyK));
    keyDowns.resignActive();
    EXPECT_TRUE(recorded.empty());
    EXPECT_EQ(cancels, 0);
}

// Every ending has stopped the recording before the callback runs, so the callback can start the next
// one; the press that ended the first is not seen again by the second.
TEST_F(KeyRecordingServiceTest, CallbacksMayStartTheNextRecording) {
    int restarts = 0;
    // Checks that the recorder has already stopped, then starts a new recording whose cancel
    // restarts once more.
    std::function<void()> restart = [&] {
        ++restarts;
        EXPECT_FALSE(recorder->isRecording());
        recorder->startRecording([&](const KeyCombo& combo) { recorded.push_back(combo); },
                                 [&] { restart(); });
    };
    recorder->startRecording(
        [&](const KeyCombo& combo) {
            recorded.push_back(combo);
            restart();
        },
        [&] { restart(); });

    // Command-K is recorded once and the callback starts the next recording. The same press is not
    // seen again, and only one monitor is installed.
    EXPECT_TRUE(keyDowns.pressKey(keyK, KeyEventFlags::command));
    EXPECT_EQ(recorded.size(), 1u);
    EXPECT_TRUE(recorder->isRecording());
    EXPECT_EQ(keyDowns.monitorCount(), 1u);

    EXPECT_TRUE(keyDowns.pressKey(KeyRecordingService::escapeKeyCode));  // cancels, restarts
    keyDowns.resignActive();                                              // cancels, restarts
    // One restart after the recorded press, one after Escape, one after losing activation.
    EXPECT_EQ(restarts, 3);
    EXPECT_TRUE(recorder->isRecording());
    EXPECT_EQ(keyDowns.monitorCount(), 1u);
    EXPECT_EQ(keyDowns.resignObserverCount(), 1u);

    // This recording's record callback does not restart, so the recorder ends idle.
    EXPECT_TRUE(keyDowns.pressKey(keyA));
    ASSERT_EQ(recorded.size(), 2u);
    EXPECT_EQ(recorded[1].keyCode, keyA);
    EXPECT_FALSE(recorder->isRecording());
}

TEST_F(KeyRecordingServiceTest, APressAfterTheRecorderIsGonePassesThrough) {
    start();
    // Destroying the recorder uninstalls everything, so later presses pass through and losing
    // activation calls nothing.
    recorder.reset();
    EXPECT_TRUE(nothingInstalled());
    EXPECT_FALSE(keyDowns.pressKey(keyK));
    keyDowns.resignActive();
    EXPECT_TRUE(recorded.empty());
    EXPECT_EQ(cancels, 0);
}

}  // namespace
}  // namespace kovrel
