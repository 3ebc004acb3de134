/*
 * Tests KeyInjectService against a simulated layout, accessibility check, workspace and event
 * poster. A key-down is checked in order: accessibility trust, then secure input, then the post
 * itself. press posts a down and an up that carry the same flag word and text. A key-up is never
 * guarded, and its failure is logged rather than returned. Other tests cover letting go of keys
 * left down by an earlier run, and attaching the layout's character to command shortcuts under a
 * non-ASCII-capable source.
 */
#include <gtest/gtest.h>

#include "Agent/Control/KeyInjectService.h"
#include "platform/sim/SimAccessibility.h"
#include "platform/sim/SimKeyEventPoster.h"
#include "platform/sim/SimKeyboardLayout.h"
#include "platform/sim/SimLogger.h"
#include "platform/sim/SimWorkspace.h"
#include "shared/ErrorCode.h"

namespace kovrel {
namespace {

using Event = SimKeyEventPoster::Event;
using Mods = std::set<KeyModifier>;

// Accessibility starts trusted; tests switch trust, secure input and failing posts themselves.
class KeyInjectServiceTest : public ::testing::Test {
protected:
    SimKeyboardLayout layout;
    KeyboardLayoutService layoutService{layout};
    SimAccessibility accessibility{true};
    SimWorkspace workspace;
    SimKeyEventPoster poster;
    SimLogger logger;
    KeyInjectService keys{layoutService, accessibility, workspace, poster, logger};
};

// Each case pins the exact flag word expected on both events of a press. Some key codes produce
// bits even without modifiers, and the function modifier adds none for key 36.
TEST_F(KeyInjectServiceTest, FlagWordsCombineModifiersAndPerKeyExtras) {
    const struct {
        std::uint16_t keyCode;
        Mods modifiers;
        std::uint64_t flags;
    } cases[] = {
        {123, {}, 0xA00000},
        {126, {KeyModifier::shift}, 0xA20000},
        {96, {KeyModifier::command}, 0x900000},
        {0, {KeyModifier::control}, 0x40000},
        {0, {}, 0},
        {0, {KeyModifier::control, KeyModifier::option, KeyModifier::shift, KeyModifier::command, KeyModifier::function}, 0x9E0000},
        {114, {}, 0x800000},
        {117, {KeyModifier::option}, 0x880000},
        {36, {KeyModifier::function}, 0x800000},
    };
    for (const auto& c : cases) {
        poster.events.clear();
        ASSERT_EQ(keys.press(c.keyCode, c.modifiers), std::nullopt);
        EXPECT_EQ(poster.events, (std::vector<Event>{{c.keyCode, c.flags, true, std::nullopt},
                                                     {c.keyCode, c.flags, false, std::nullopt}}))
            << c.keyCode;
    }
}

// Each case fails the check that should win plus every check after it. So the first case is
// refused for trust even though secure input and the post would also fail.
TEST_F(KeyInjectServiceTest, KeyDownChecksPermissionThenSecureInputThenTheEvent) {
    const struct {
        bool trusted;
        bool secure;
        bool eventFails;
        ServiceError error;
    } cases[] = {
        {false, true, true, {ErrorCode::axNotTrusted()}},
        {true, true, true, {ErrorCode::secureInput()}},
        {true, false, true, {ErrorCode::activationFailed(), "CGEvent keyDown"}},
    };
    for (const auto& c : cases) {
        accessibility.trusted = c.trusted;
        workspace.secureInput = c.secure;
        // `failing` holds pairs of key code and down-or-up; here only the down of key 4 fails.
        poster.failing = c.eventFails ? std::set<std::pair<std::uint16_t, bool>>{{4, true}} : std::set<std::pair<std::uint16_t, bool>>{};
        EXPECT_EQ(keys.keyDown(4, {}), c.error);
        EXPECT_EQ(keys.press(4, {}), c.error);
        // A press whose key-down failed posts no key-up either.
        EXPECT_TRUE(poster.events.empty());
    }
}

// The key-up of 36 fails twice: once in a bare keyUp while untrusted, and once inside press, which
// still succeeds. The result is two identical error lines and only the press's down among the
// posted events.
TEST_F(KeyInjectServiceTest, AFailedKeyUpIsLoggedAndThePressStillSucceeds) {
    poster.failing = {{36, false}};
    accessibility.trusted = false;  // key-up is never guarded
    keys.keyUp(36, {});
    accessibility.trusted = true;
    EXPECT_EQ(keys.press(36, {KeyModifier::command}), std::nullopt);
    EXPECT_EQ(poster.events.size(), 1u);
    EXPECT_EQ(logger.entries(LogCategory::service),
              (std::vector<SimLogger::Entry>(2, {LogCategory::service, LogLevel::error, "keyUp 실패: 36"})));
}

// Three keys are reported left down. The first call lets them go and logs the count; the second
// finds none and logs nothing.
TEST_F(KeyInjectServiceTest, KeysLeftDownFromAnEarlierRunAreLetGoAndCounted) {
    poster.leftDown = 3;
    keys.releaseKeysLeftDown();
    keys.releaseKeysLeftDown();
    EXPECT_EQ(poster.leftDown, 0u);
    EXPECT_EQ(logger.entries(), (std::vector<SimLogger::Entry>{
                                    {LogCategory::service, LogLevel::info, "이전 실행이 누른 채 남긴 키 3개를 뗍니다"}}));
}

// Under a non-ASCII-capable source, a command shortcut carries the layout's character, shifted
// when shift is held. There is no text without command, for key 36 (whose text is a carriage
// return), or when the source is ASCII-capable.
TEST_F(KeyInjectServiceTest, CommandShortcutsUnderANonLatinSourceCarryTheLatinCharacter) {
    layout.keys[0] = {"a", "A"};
    layout.keys[36] = {"\r", "\r"};
    const struct {
        bool asciiCapable;
        std::uint16_t keyCode;
        Mods modifiers;
        std::optional<std::string> text;
    } cases[] = {
        {false, 0, {KeyModifier::command, KeyModifier::shift}, "A"},
        {false, 0, {KeyModifier::command}, "a"},
        {false, 0, {KeyModifier::shift}, std::nullopt},
        {false, 36, {KeyModifier::command}, std::nullopt},
        {true, 0, {KeyModifier::command}, std::nullopt},
    };
    for (const auto& c : cases) {
        layout.asciiCapable = c.asciiCapable;
        poster.events.clear();
        ASSERT_EQ(keys.press(c.keyCode, c.modifiers), std::nullopt);
        ASSERT_EQ(poster.events.size(), 2u);
        EXPECT_EQ(poster.events[0].text, c.text);
        EXPECT_EQ(poster.events[1].text, c.text);
        // The attached text never changes the flag word.
        EXPECT_EQ(poster.events[0].flags, poster.events[1].flags);
    }
}

}  // namespace
}  // namespace kovrel
