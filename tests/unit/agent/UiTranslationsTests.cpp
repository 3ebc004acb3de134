/*
 * Checks how UiTranslations picks a language and installs its texts. resolve turns a stored choice
 * and the system's language list into one code. apply loads the files for that code, which uiText
 * then reads until the object goes away.
 */
#include <gtest/gtest.h>

#include <QLocale>
#include <QStringList>
#include <optional>
#include <string>
#include <vector>

#include "Agent/UI/UiText.h"
#include "Agent/UI/UiTranslations.h"

namespace kovrel {
namespace {

TEST(UiTranslationsTest, TheChoiceWinsThenTheFirstSystemLanguageTheAgentHasThenTheKeys) {
    struct Case {
        std::optional<std::string> chosen;
        QStringList system;
        std::string expected;
    };
    // A choice wins only if the agent has texts for it: "de" and "" fall through to the system
    // list. There the first entry whose language part is known wins, ignoring case and region, and
    // with none the keys' own "ko" is used.
    const std::vector<Case> cases{
        {"ja", {"en-US", "en"}, "ja"},
        {"ko", {"ja-JP"}, "ko"},
        {std::nullopt, {"de-DE", "ja-JP", "en"}, "ja"},
        {std::nullopt, {"en_GB.UTF-8"}, "en"},
        {std::nullopt, {"JA"}, "ja"},
        {"de", {"en-US"}, "en"},  // a code stored by hand that the agent has no texts for
        {std::nullopt, {"de-DE", "fr"}, "ko"},
        {std::nullopt, {"C"}, "ko"},
        {std::nullopt, {}, "ko"},
        {"", {"en"}, "en"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chosen.value_or("(none)") + " / " + c.system.join(',').toStdString());
        EXPECT_EQ(UiTranslations::resolve(c.chosen, c.system), c.expected);
    }
}

TEST(UiTranslationsTest, EveryComponentsTextsLoadForTheLanguageAndGoAwayWithTheTranslations) {
    {
        UiTranslations translations;
        EXPECT_EQ(translations.apply("ja"), "ja");
        // The menu's and the pairing window's files at least.
        EXPECT_GE(translations.loadedCount(), 2u);
        EXPECT_EQ(uiText("Kovrel 종료"), "Kovrelを終了");
        EXPECT_EQ(QLocale().language(), QLocale::Japanese);

        EXPECT_EQ(translations.apply("en"), "en");
        EXPECT_EQ(uiText("Kovrel 종료"), "Quit Kovrel");
        EXPECT_EQ(uiText("기기 %lld대 연결됨", {"2"}), "Devices connected: 2");

        // Applying "ko" unloads every file, so uiText gives keys back unchanged.
        EXPECT_EQ(translations.apply("ko"), "ko");
        EXPECT_EQ(translations.loadedCount(), 0u);
        EXPECT_EQ(uiText("Kovrel 종료"), "Kovrel 종료");
        // Left applied so the end of the scope must undo it, restoring the plain key and the
        // system locale.
        translations.apply("ja");
    }
    EXPECT_EQ(uiText("Kovrel 종료"), "Kovrel 종료");
    EXPECT_EQ(QLocale(), QLocale::system());
}

}  // namespace
}  // namespace kovrel
