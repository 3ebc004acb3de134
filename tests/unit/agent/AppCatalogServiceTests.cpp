/*
 * Tests AppCatalogService over a simulated application catalogue. appInfo looks up a bundle id and
 * builds the entry from the catalogue's name and icon. It then caches each answer, including a
 * missing one, so later changes to the catalogue go unseen. The simulation counts lookups, which
 * is how these tests observe both the caching and the icon size that was requested.
 */
#include <gtest/gtest.h>

#include "Agent/Control/AppCatalogService.h"
#include "platform/sim/SimApplicationCatalog.h"

namespace kovrel {
namespace {

// The icon bytes come back exactly as the catalogue held them, so any byte sequence serves.
const std::vector<std::uint8_t> png{0x89, 'P', 'N', 'G'};

TEST(AppCatalogService, BuildsTheEntryFromTheInstalledApplicationWithA120PixelIcon) {
    SimApplicationCatalog apps;
    apps.install("org.example.Editor", {"Editor", png});
    AppCatalogService catalog(apps);

    EXPECT_EQ(catalog.appInfo("org.example.Editor"), (AppInfo{"org.example.Editor", "Editor", png}));
    ASSERT_EQ(apps.lookups.size(), 1u);
    // The single lookup asks the catalogue for a 120-pixel icon.
    EXPECT_EQ(apps.lookups[0].iconPixels, 120);
}

TEST(AppCatalogService, DropsOnlyATrailingAppSuffixFromTheName) {
    struct Case {
        std::string shown;
        std::string name;
    };
    // Only an exact, case-sensitive ".app" at the very end is removed. ".app" on its own becomes
    // an empty name rather than being kept.
    for (const auto& [shown, name] : std::vector<Case>{{"Safari.app", "Safari"},
                                                       {"Safari", "Safari"},
                                                       {"My.app Tool", "My.app Tool"},
                                                       {"Tool.APP", "Tool.APP"},
                                                       {".app", ""}}) {
        SimApplicationCatalog apps;
        apps.install("id", {shown, std::nullopt});
        AppCatalogService catalog(apps);
        auto info = catalog.appInfo("id");
        ASSERT_TRUE(info) << shown;
        EXPECT_EQ(info->name, name) << shown;
    }
}

TEST(AppCatalogService, RemembersEveryAnswerForTheLifeOfTheProcess) {
    SimApplicationCatalog apps;
    apps.install("org.example.Editor", {"Editor", std::nullopt});
    AppCatalogService catalog(apps);

    // Not installed, and an entry without icon: both remembered.
    EXPECT_EQ(catalog.appInfo("org.example.Missing"), std::nullopt);
    EXPECT_EQ(catalog.appInfo("org.example.Editor"), (AppInfo{"org.example.Editor", "Editor", std::nullopt}));

    // Changing the catalogue after the first answers has no effect: both cached results come back
    // unchanged, and no third lookup is made.
    apps.install("org.example.Missing", {"Missing", png});
    apps.install("org.example.Editor", {"Renamed", png});
    EXPECT_EQ(catalog.appInfo("org.example.Missing"), std::nullopt);
    EXPECT_EQ(catalog.appInfo("org.example.Editor"), (AppInfo{"org.example.Editor", "Editor", std::nullopt}));
    EXPECT_EQ(apps.lookups.size(), 2u);
}

TEST(AppCatalogService, MatchesBundleIdsExactly) {
    SimApplicationCatalog apps;
    apps.install("org.example.Editor", {"Editor", png});
    AppCatalogService catalog(apps);

    EXPECT_TRUE(catalog.appInfo("org.example.Editor"));
    EXPECT_EQ(catalog.appInfo("org.example.editor"), std::nullopt);
    // The differently cased id counts as a separate key, so it makes a second lookup and is not
    // found.
    EXPECT_EQ(apps.lookups.size(), 2u);
}

}  // namespace
}  // namespace kovrel
