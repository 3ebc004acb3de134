#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon.h>

#include <QChar>
#include <QList>
#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/linux/XkbDeadKeys.h"

namespace kovrel {
namespace {

TEST(XkbDeadKeysTest, ADeadKeyShowsItsAccentStandingAlone) {
    const struct {
        std::uint32_t keysym;
        std::optional<std::string> shown;
    } cases[] = {
        {XKB_KEY_dead_acute, "\u00B4"},
        {XKB_KEY_dead_grave, "`"},
        {XKB_KEY_dead_circumflex, "^"},
        {XKB_KEY_dead_tilde, "~"},
        {XKB_KEY_dead_diaeresis, "\u00A8"},
        {XKB_KEY_dead_cedilla, "\u00B8"},
        {XKB_KEY_dead_caron, "\u02C7"},
        {XKB_KEY_dead_abovering, "\u02DA"},
        {XKB_KEY_dead_belowdot, std::nullopt},  // an accent with no form of its own
        {XKB_KEY_acute, std::nullopt},          // the accent itself is no dead key
        {XKB_KEY_a, std::nullopt},
        {XKB_KEY_NoSymbol, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(XkbDeadKeys::spacingCharacter(c.keysym), c.shown) << std::hex << c.keysym;
    }
}

// Whatever a dead key shows is one visible character that stands by itself on a key cap: no combining
// mark (it would sit on the cap's edge or vanish) and no blank.
TEST(XkbDeadKeysTest, EveryShownAccentIsOneVisibleCharacterOfItsOwn) {
    for (std::uint32_t keysym = 0xfe50; keysym <= 0xfe9f; ++keysym) {
        char name[64];
        if (xkb_keysym_get_name(keysym, name, sizeof name) <= 0 ||
            !std::string_view(name).starts_with("dead_"))
            continue;
        const auto text = XkbDeadKeys::spacingCharacter(keysym);
        if (!text) continue;
        const auto characters = QString::fromStdString(*text).toUcs4();
        ASSERT_EQ(characters.size(), 1) << name;
        const auto category = QChar::category(characters.front());
        EXPECT_NE(category, QChar::Mark_NonSpacing) << name;
        EXPECT_NE(category, QChar::Mark_SpacingCombining) << name;
        EXPECT_NE(category, QChar::Mark_Enclosing) << name;
        EXPECT_FALSE(QChar::isSpace(characters.front())) << name;
    }
}

}  // namespace
}  // namespace kovrel
