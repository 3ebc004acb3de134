/*
 * Tests KeyboardLayoutService over a simulated layout whose `keys` map gives each key code its
 * unshifted and shifted text. label prefers a fixed table for special keys, then the layout's text
 * uppercased, then "#" followed by the code. character returns the layout's text exactly as given,
 * but skips special keys and whitespace-only text.
 */
#include <gtest/gtest.h>

#include "Agent/Control/KeyboardLayoutService.h"
#include "platform/sim/SimKeyboardLayout.h"

namespace kovrel {
namespace {

class KeyboardLayoutServiceTest : public ::testing::Test {
protected:
    SimKeyboardLayout layout;
    KeyboardLayoutService service{layout};
};

// Key 36 takes the table's label over the layout's x. Key 1 has only an unshifted ß and gets SS,
// so the text is uppercased. Space, newline and the unmapped key 7 fall back to "#" and the code.
TEST_F(KeyboardLayoutServiceTest, LabelsComeFromTheTableThenTheLayoutThenTheCode) {
    layout.keys[0] = {"a", "A"};
    layout.keys[1] = {"\u00DF", std::nullopt};  // ß
    layout.keys[10] = {" ", " "};
    layout.keys[11] = {"\n", std::nullopt};
    layout.keys[36] = {"x", "X"};  // the table wins over the layout
    const struct {
        std::uint16_t keyCode;
        const char* label;
    } cases[] = {
        {49, "Space"}, {36, "\u21A9"}, {113, "F15"}, {123, "\u2190"}, {76, "\u2324"}, {0, "A"},
        {1, "SS"},     {10, "#10"},    {11, "#11"},  {7, "#7"},
    };
    for (const auto& c : cases) EXPECT_EQ(service.label(c.keyCode), c.label) << c.keyCode;
}

// Leading spaces are kept, and missing shifted text gives nothing. Key 122 is skipped without
// asking the layout at all, as the unchanged translate count shows.
TEST_F(KeyboardLayoutServiceTest, CharactersSkipSpecialKeysAndBlankTextButKeepTheTextAsItCame) {
    layout.keys[0] = {"a", "A"};
    layout.keys[2] = {" d", std::nullopt};
    layout.keys[49] = {" ", " "};
    layout.keys[122] = {"x", "x"};
    EXPECT_EQ(service.character(0, false), "a");
    EXPECT_EQ(service.character(0, true), "A");
    EXPECT_EQ(service.character(2, false), " d");
    EXPECT_EQ(service.character(2, true), std::nullopt);
    EXPECT_EQ(service.character(49, false), std::nullopt);
    layout.translateCount = 0;
    EXPECT_EQ(service.character(122, false), std::nullopt);
    EXPECT_EQ(layout.translateCount, 0);
}

// When the source reports nothing, it counts as ASCII-capable; only an explicit false gives false.
TEST_F(KeyboardLayoutServiceTest, AnUnknownSourceCountsAsASCIICapable) {
    for (const auto& [reported, expected] : {std::pair{std::optional<bool>{}, true},
                                             std::pair{std::optional<bool>{true}, true},
                                             std::pair{std::optional<bool>{false}, false}}) {
        layout.asciiCapable = reported;
        EXPECT_EQ(service.isASCIICapable(), expected);
    }
}

}  // namespace
}  // namespace kovrel
