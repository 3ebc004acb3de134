/*
 * Drives the deck-state service over a real profile store and running-apps monitor that sit on
 * simulated files, clock, scheduler and workspace. It checks which bundle ids the current profile
 * references, the catalogue info returned for them, lookup of a button by id, and the order in
 * which change events reach observers. The fixture builds the service last, so it subscribes to
 * the store and the monitor before any observer a test adds. show() pushes a profile through the
 * store and fails the test if the store refuses it.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Agent/Control/DeckStateService.h"
#include "platform/sim/SimApplicationCatalog.h"
#include "platform/sim/SimClock.h"
#include "platform/sim/SimDefaultApplications.h"
#include "platform/sim/SimFileSystem.h"
#include "platform/sim/SimLogger.h"
#include "platform/sim/SimScheduler.h"
#include "platform/sim/SimWallClock.h"
#include "platform/sim/SimWorkspace.h"

namespace kovrel {
namespace {

using Ids = std::set<std::string>;

// Builds a distinct UUID by writing n zero-padded into the last group, so id(7) ends in
// 000000000007; the parse result is used unchecked, so callers pass small non-negative numbers.
Uuid id(int n) {
    char text[37];
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", n);
    return *Uuid::parse(text);
}

// Every helper button sits in row 0 at column n % 4 with label B followed by n, e.g. button(5) is
// B5 at column 1; equal n gives equal ids, which the lookup test uses to make two buttons share
// one.
DeckButton button(int n, Action action, std::optional<ButtonIcon> icon = std::nullopt) {
    return DeckButton(id(n), 0, n % 4, "B" + std::to_string(n), std::move(icon), std::move(action));
}

// Page ids count up from id(100) in page order and the profile id is always id(1), so two calls
// with equal pages give equal profiles, which the lookup test compares on.
Profile profileWith(std::vector<std::vector<DeckButton>> pages) {
    Profile profile{id(1), {}};
    int page = 100;
    for (auto& buttons : pages)
        profile.pages.push_back(Page{id(page++), "P", std::nullopt, std::move(buttons)});
    return profile;
}

class DeckStateServiceTest : public ::testing::Test {
protected:
    // ASSERT_TRUE in a helper returns only from the helper; the calling test goes on, already
    // marked failed.
    void show(const Profile& profile) { ASSERT_TRUE(store.update(profile)); }

    SimFileSystem files;
    SimLogger logger;
    SimWallClock wallClock;
    SimApplicationCatalog apps;
    AppCatalogService catalog{apps};
    SimDefaultApplications desktop;
    DefaultApplicationChooser seedApplications{desktop, apps};
    ProfileStore store{"/data/Kovrel", catalog, seedApplications, files, logger, wallClock};
    SimClock clock;
    SimScheduler scheduler{clock};
    SimWorkspace workspace;
    RunningAppsMonitor monitor{workspace, scheduler};
    // Declared after the store and the monitor, so it is built after them and destroyed before
    // them.
    DeckStateService deck{store, monitor, catalog};
};

TEST_F(DeckStateServiceTest, ReferencedBundleIdsComeFromApplicationIconsAndApplicationAndWindowButtons) {
    const KeyCombo copy{8, {KeyModifier::command}, "C"};
    struct Case {
        const char* name;
        Profile profile;
        Ids ids;
    };
    const std::vector<Case> cases{
        {"system controls and keys with symbols",
         profileWith({{button(1, Action::systemControl(SystemControl::volume), ButtonIcon::symbol("speaker")),
                       button(2, Action::keyCombo(copy), ButtonIcon::symbol("doc")),
                       button(3, Action::keySequence({copy}, 50)), button(4, Action::keyHold(copy)),
                       button(5, Action::minimizeAllWindows())}}),
         {}},
        {"application and window button of one application, on two pages",
         profileWith({{button(1, Action::focusApp("org.example.Mail"))},
                      {button(2, Action::focusWindow("org.example.Mail", "Inbox"))}}),
         {"org.example.Mail"}},
        {"an application icon on a key button",
         profileWith({{button(1, Action::keyCombo(copy), ButtonIcon::app("org.example.Editor"))}}),
         {"org.example.Editor"}},
        {"icon and action naming different applications",
         profileWith(
             {{button(1, Action::focusApp("org.example.Mail"), ButtonIcon::app("org.example.Editor"))}}),
         {"org.example.Editor", "org.example.Mail"}},
        {"unrecognised action and icon",
         profileWith(
             {{button(1, Action::makeUnsupported("launchRocket"), ButtonIcon::makeUnsupported("emoji"))}}),
         {}},
    };
    // All cases share one fixture; each show replaces the whole profile, so the expected set
    // reflects only that case's buttons, and an id named on two pages appears once because Ids is
    // a set.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        show(c.profile);
        EXPECT_EQ(deck.referencedBundleIds(), c.ids);
    }
}

TEST_F(DeckStateServiceTest, AppInfosAreSortedByBundleIdAndLeaveOutApplicationsNotInstalled) {
    apps.install("org.example.b", {"B", std::nullopt});
    apps.install("org.example.a", {"A", std::vector<std::uint8_t>{1, 2}});
    apps.install("org.example.Z", {"Z", std::nullopt});

    auto infos = deck.appInfos({"org.example.b", "org.example.gone", "org.example.a", "org.example.Z"});

    // Sorted by plain byte order, so the upper-case Z comes before a; the id with no installed
    // application is left out.
    EXPECT_EQ(infos, (std::vector<AppInfo>{{"org.example.Z", "Z", std::nullopt},
                                           {"org.example.a", "A", std::vector<std::uint8_t>{1, 2}},
                                           {"org.example.b", "B", std::nullopt}}));
}

TEST_F(DeckStateServiceTest, ButtonFindsTheFirstButtonWithTheIdInTheCurrentProfile) {
    auto first = button(7, Action::focusApp("org.example.First"));
    auto second = button(7, Action::focusApp("org.example.Second"));
    show(profileWith({{button(1, Action::minimizeAllWindows()), first}, {second}}));

    EXPECT_EQ(deck.button(id(7)), first);
    EXPECT_EQ(deck.button(id(99)), std::nullopt);

    // Always the profile current at the moment of asking.
    show(profileWith({{second}}));
    EXPECT_EQ(deck.button(id(7)), second);
    EXPECT_EQ(deck.profile(), profileWith({{second}}));
}

TEST_F(DeckStateServiceTest, EveryStoreAndMonitorChangeBecomesOneEventBeforeLaterObserversHearIt) {
    std::vector<std::string> heard;
    const Subscription deckEvents = deck.observe([&](DeckStateEvent event) {
        heard.push_back(event == DeckStateEvent::profileChanged ? "profileChanged" : "stateChanged");
    });
    // The editor registers after the deck-state service.
    const Subscription editorProfile = store.observe([&] { heard.push_back("editor: profile"); });
    const Subscription editorApps = monitor.observe([&] {
        heard.push_back("editor: apps");
        EXPECT_EQ(deck.snapshot(), monitor.snapshot());
    });

    // Showing the profile the store already holds still gives one profileChanged per update, so
    // the service forwards every store notice without comparing profiles.
    const Profile unchanged = store.profile();
    show(unchanged);
    show(unchanged);
    workspace.running = {{"org.example.Mail", true}};
    monitor.start();
    workspace.secureInput = true;
    scheduler.advance(std::chrono::seconds(1));

    EXPECT_EQ(heard, (std::vector<std::string>{"profileChanged", "editor: profile", "profileChanged",
                                               "editor: profile", "stateChanged", "editor: apps",
                                               "stateChanged", "editor: apps"}));
}

TEST(DeckStateService, StopsListeningOnceItIsGone) {
    SimFileSystem files;
    SimLogger logger;
    SimWallClock wallClock;
    SimApplicationCatalog apps;
    AppCatalogService catalog{apps};
    SimDefaultApplications desktop;
    DefaultApplicationChooser seedApplications{desktop, apps};
    ProfileStore store{"/data/Kovrel", catalog, seedApplications, files, logger, wallClock};
    SimClock clock;
    SimScheduler scheduler{clock};
    SimWorkspace workspace;
    RunningAppsMonitor monitor{workspace, scheduler};
    int heard = 0;
    {
        // A block of its own lets the service and its subscription die while the store and the
        // monitor it listened to live on.
        DeckStateService deck{store, monitor, catalog};
        const Subscription counting = deck.observe([&](DeckStateEvent) { ++heard; });
    }
    ASSERT_TRUE(store.update(Profile::seed()));
    workspace.running = {{"org.example.Mail", true}};
    monitor.start();
    EXPECT_EQ(heard, 0);
}

}  // namespace
}  // namespace kovrel
