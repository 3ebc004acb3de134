/*
 * Tests AppLanguageService over simulated user defaults and relaunching. The selected language is
 * read from the value stored under languagesKey, and select writes or removes that key. relaunch
 * quits only after a restart has been arranged. The inert variant keeps its choice in memory and
 * never touches either dependency.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Agent/UI/AppLanguageService.h"
#include "platform/sim/SimLogger.h"
#include "platform/sim/SimRelaunching.h"
#include "platform/sim/SimUserDefaults.h"

namespace kovrel {
namespace {

class AppLanguageServiceTest : public ::testing::Test {
protected:
    SimUserDefaults defaults;
    SimRelaunching relaunching;
    SimLogger logger;
    AppLanguageService service{defaults, relaunching, logger};
};

TEST_F(AppLanguageServiceTest, SelectedIsTheFirstStoredCodeAndAnythingOddReadsAsNone) {
    struct Case {
        const char* name;
        std::optional<SimUserDefaults::Value> stored;
        std::optional<std::string> expected;
    };
    // Only a non-empty list or a plain string yields a code, and for a list it is the first
    // element. A bool, a number, an empty list or a missing key all read as no choice.
    const std::vector<Case> cases{
        {"list", std::vector<std::string>{"ja", "en"}, "ja"},
        {"single text", std::string("ko"), "ko"},  // how a one-element list reads back from an INI file
        {"empty list", std::vector<std::string>{}, std::nullopt},
        {"a bool", true, std::nullopt},
        {"a number", 7LL, std::nullopt},
        {"nothing", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared in each case so an earlier value cannot leak into the case that stores nothing.
        defaults.values.clear();
        if (c.stored) defaults.values[AppLanguageService::languagesKey] = *c.stored;
        EXPECT_EQ(service.selected(), c.expected);
    }
}

TEST_F(AppLanguageServiceTest, SelectStoresOneCodeAndNoneRemovesTheKey) {
    service.select("ko");
    // select stores a one-element list, the shape that selected reads back.
    EXPECT_EQ(defaults.stringList(AppLanguageService::languagesKey), std::vector<std::string>{"ko"});
    EXPECT_EQ(service.selected(), "ko");

    service.select(std::nullopt);
    EXPECT_FALSE(defaults.values.contains(AppLanguageService::languagesKey));
    EXPECT_EQ(service.selected(), std::nullopt);
}

TEST_F(AppLanguageServiceTest, RelaunchQuitsOnlyOnceTheRestartIsArranged) {
    // If arranging the restart fails, nothing quits, and the failure text is logged.
    relaunching.failure = "binary deleted";
    service.relaunch();
    EXPECT_EQ(relaunching.quitCalls, 0u);
    EXPECT_TRUE(logger.contains("다시 실행을 준비하지 못해 계속 실행합니다: binary deleted"));

    relaunching.failure.reset();
    service.relaunch();
    EXPECT_TRUE(relaunching.arranged);
    EXPECT_EQ(relaunching.quitCalls, 1u);
}

TEST(InertAppLanguageServiceTest, KeepsTheChoiceInMemoryAndNeverRestarts) {
    InertAppLanguageService service;
    EXPECT_EQ(service.selected(), std::nullopt);
    service.select("ja");
    EXPECT_EQ(service.selected(), "ja");
    service.relaunch();
    service.select(std::nullopt);
    EXPECT_EQ(service.selected(), std::nullopt);
}

}  // namespace
}  // namespace kovrel
