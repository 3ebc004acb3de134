// The composition root on simulated ports: what it builds, what it starts (nothing in inert mode), the
// agent's name and data directory, the order in which its services hear each other, and its
// will-terminate hooks.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Agent/App/AgentContainer.h"
#include "Agent/UI/UiTranslations.h"
#include "platform/sim/SimClock.h"
#include "platform/sim/SimCredentialStore.h"
#include "platform/sim/SimDnsSdAdvertiser.h"
#include "platform/sim/SimFileSystem.h"
#include "platform/sim/SimLogger.h"
#include "platform/sim/SimNetworkListener.h"
#include "platform/sim/SimRandom.h"
#include "platform/sim/SimScheduler.h"
#include "platform/sim/SimWallClock.h"
#include "platform/sim/SimWorkQueue.h"
#include "shared/Envelope.h"
#include "shared/KeyCombo.h"
#include "shared/JsonRead.h"
#include "tests/support/SimDesktopPorts.h"

namespace kovrel {
namespace {

using namespace std::chrono_literals;

const std::filesystem::path dataDirectory = "/home/ada/.local/share/Kovrel";

class AgentContainerTest : public ::testing::Test, protected SimDesktopPorts {
protected:
    AgentPorts ports() {
        return AgentPorts{
            AgentPorts::System{
                clock,
                wallClock,
                random,
                files,
                logger,
                scheduler,
                [this](const std::filesystem::path& directory) {
                    credentialDirectory = directory;
                    return std::make_unique<SimCredentialStore>();
                },
                [this] { return computerName; },
                [this](const char* name) -> std::optional<std::string> {
                    auto it = environment.find(name);
                    if (it == environment.end()) return std::nullopt;
                    return it->second;
                },
                [](const std::string&) -> std::unique_ptr<WorkQueue> { return std::make_unique<SimWorkQueue>(); },
            },
            AgentPorts::Network{network, advertiser},
            desktopPorts([this](const std::optional<std::string>& chosen) {
                appliedLanguages.push_back(chosen);
                translations.apply(chosen);
            }),
        };
    }

    std::unique_ptr<AgentContainer> build() { return std::make_unique<AgentContainer>(ports()); }

    SimClock clock;
    SimScheduler scheduler{clock};
    SimWallClock wallClock;
    SimRandom random;
    SimFileSystem files;
    SimLogger logger;
    SimNetworkListener network;
    SimDnsSdAdvertiser advertiser;
    std::optional<std::string> computerName = std::string("studio");
    std::map<std::string, std::string> environment{{"HOME", "/home/ada"}};
    std::optional<std::filesystem::path> credentialDirectory;
    std::vector<std::optional<std::string>> appliedLanguages;
    // The real translations: what the container applies shows in the texts its presenters build.
    UiTranslations translations;
};

// The reply the router gives at once to a message without a token.
std::optional<Envelope> routeWithoutToken(AgentContainer& container, Message message) {
    std::optional<Envelope> reply;
    container.router().route(Envelope{Uuid::random(), std::nullopt, std::move(message)},
                             HandlerContext{Uuid::random()},
                             [&reply](Envelope envelope) { reply = std::move(envelope); });
    return reply;
}

TEST_F(AgentContainerTest, InertModeBuildsEverythingAndStartsNothing) {
    for (const std::string value : {"", "/tmp/tests.xctestconfiguration"}) {
        SCOPED_TRACE("XCTestConfigurationFilePath=\"" + value + "\"");
        environment[AgentContainer::inertModeVariable] = value;
        accessibility.checkCount = 0;
        keyEvents.leftDown = 2;
        auto container = build();

        EXPECT_TRUE(container->isInert());
        // Built: stores loaded, identity saved, listener waiting in its first status.
        EXPECT_EQ(container->dataDirectory(), dataDirectory);
        EXPECT_EQ(credentialDirectory, dataDirectory);
        auto agentJson = files.contents(dataDirectory / "agent.json");
        ASSERT_TRUE(agentJson.has_value());
        EXPECT_EQ(json::requireString(Json::parse(*agentJson), "id").value(), container->agentId().text());
        EXPECT_EQ(container->listener().status().phase, ServerStatus::Phase::starting());
        EXPECT_EQ(container->listener().status().connectedCount, 0);
        EXPECT_EQ(container->profileStore().url(), dataDirectory / "profiles.json");
        EXPECT_EQ(container->deviceStore().url(), dataDirectory / "devices.json");

        // Started: nothing. No listener run, no advertisement, no workspace notices, no timer.
        EXPECT_TRUE(network.starts().empty());
        EXPECT_TRUE(advertiser.history.empty());
        EXPECT_EQ(workspace.registrationCount(), 0u);
        EXPECT_EQ(scheduler.activeTimerCount(), 0u);
        EXPECT_FALSE(container->listener().hasListener());
        EXPECT_EQ(keyEvents.leftDown, 2u) << "no key touched";

        // Nothing listens to the pairing service either: opening a window restarts no listener.
        container->pairing().openWindow();
        scheduler.advance(5s);
        EXPECT_TRUE(network.starts().empty());
        EXPECT_EQ(accessibility.checkCount, 1u) << "read once at construction, never polled";
    }
}

// A kill during an atomic write leaves its temporary file; the next start clears them before any store
// reads, and only in the data directory.
TEST_F(AgentContainerTest, StartRemovesLeftoverTemporaryFilesOfTheDataDirectoryOnly) {
    const auto leftover = dataDirectory / ".devices.json.tmp-4242-7";
    const auto elsewhere = std::filesystem::path("/home/ada/.devices.json.tmp-4242-7");
    files.putFile(leftover, "[{\"id\":");
    files.putFile(elsewhere, "not ours");
    files.putFile(dataDirectory / "devices.json", "[]");

    auto container = build();

    EXPECT_FALSE(files.contents(leftover));
    EXPECT_EQ(files.contents(elsewhere), "not ours");
    EXPECT_EQ(files.contents(dataDirectory / "devices.json"), "[]");
}

TEST_F(AgentContainerTest, StartsMonitorPollAndListenerOutsideInertMode) {
    keyEvents.leftDown = 2;
    auto container = build();

    EXPECT_FALSE(container->isInert());
    // What an agent killed mid-hold left down went up.
    EXPECT_EQ(keyEvents.leftDown, 0u);
    EXPECT_EQ(workspace.registrationCount(), 3u);
    ASSERT_EQ(network.starts().size(), 1u);
    EXPECT_EQ(network.starts()[0].port, 0) << "the first run takes any port";
    ASSERT_TRUE(network.reportReady(49152));
    scheduler.runPosted();
    EXPECT_EQ(container->listener().status().phase, ServerStatus::Phase::listening());
    ASSERT_TRUE(advertiser.current.has_value());
    EXPECT_EQ(advertiser.current->port, 49152);
    EXPECT_EQ(advertiser.current->instanceName, "studio");

    const std::size_t readsBefore = accessibility.checkCount;
    scheduler.advance(AccessibilityService::pollInterval);
    EXPECT_EQ(accessibility.checkCount, readsBefore + 1);

    // The listener follows the pairing service: a new window means a new run with the window's keys.
    container->pairing().openWindow();
    scheduler.runPosted();
    EXPECT_EQ(network.starts().size(), 2u);
}

TEST_F(AgentContainerTest, RoutesOnlyPairingRequestsSoFar) {
    environment[AgentContainer::inertModeVariable] = "";
    auto container = build();

    // Without an open window the pairing service itself refuses: the request reached the pairing handler.
    const auto pairing = routeWithoutToken(
        *container, Message::pairRequest(PairRequest{"Ada's phone", "AAAA", std::nullopt, std::nullopt}));
    ASSERT_TRUE(pairing.has_value());
    const auto* pairingError = pairing->message.payloadIf<ErrorPayload>();
    ASSERT_NE(pairingError, nullptr);
    EXPECT_EQ(pairingError->code, ErrorCode::pairingFailed());

    // Every other type needs a paired device's token.
    const auto ping = routeWithoutToken(*container, Message::ping());
    ASSERT_TRUE(ping.has_value());
    const auto* pingError = ping->message.payloadIf<ErrorPayload>();
    ASSERT_NE(pingError, nullptr);
    EXPECT_EQ(pingError->code, ErrorCode::unauthorized());
}

TEST_F(AgentContainerTest, AgentNameIsTheComputerNameAndMacOnlyWithoutOne) {
    struct Case {
        std::optional<std::string> computerName;
        std::string agentName;
        std::string instanceName;
    };
    const std::vector<Case> cases{
        {"studio", "studio", "studio"},
        {std::nullopt, "Mac", "Mac"},
        // An empty name is kept; only the DNS-SD label, which cannot be empty, falls back.
        {"", "", "Mac"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.computerName.value_or("(none)"));
        computerName = c.computerName;
        auto container = build();
        EXPECT_EQ(container->agentName(), c.agentName);
        ASSERT_TRUE(network.reportReady(50000));
        scheduler.runPosted();
        ASSERT_TRUE(advertiser.current.has_value());
        EXPECT_EQ(advertiser.current->instanceName, c.instanceName);
        container.reset();
        network.stop();
    }
}

TEST_F(AgentContainerTest, DataDirectoryFollowsXdgDataHome) {
    struct Case {
        std::map<std::string, std::string> environment;
        std::filesystem::path expected;
    };
    const std::vector<Case> cases{
        {{{"HOME", "/home/ada"}, {"XDG_DATA_HOME", "/srv/data"}}, "/srv/data/Kovrel"},
        {{{"HOME", "/home/ada"}}, "/home/ada/.local/share/Kovrel"},
        // Empty and relative values are invalid by the XDG rules and ignored.
        {{{"HOME", "/home/ada"}, {"XDG_DATA_HOME", ""}}, "/home/ada/.local/share/Kovrel"},
        {{{"HOME", "/home/ada"}, {"XDG_DATA_HOME", "data"}}, "/home/ada/.local/share/Kovrel"},
    };
    for (const Case& c : cases) {
        const auto reader = [&c](const char* name) -> std::optional<std::string> {
            auto it = c.environment.find(name);
            if (it == c.environment.end()) return std::nullopt;
            return it->second;
        };
        EXPECT_EQ(AgentContainer::dataDirectory(reader), c.expected);
    }
}

TEST_F(AgentContainerTest, DeckStateHearsStoreAndMonitorBeforeLaterObservers) {
    auto container = build();
    std::vector<std::string> heard;
    const Subscription deck = container->deckState().observe([&heard](DeckStateEvent event) {
        heard.push_back(event == DeckStateEvent::profileChanged ? "deck:profile" : "deck:state");
    });
    // Registered after construction, like the editor that comes after the deck-state service.
    const Subscription profile = container->profileStore().observe([&heard] { heard.push_back("later:profile"); });
    const Subscription state = container->runningApps().observe([&heard] { heard.push_back("later:state"); });

    ASSERT_TRUE(container->profileStore().update(container->profileStore().profile()).ok());
    workspace.launch(RunningApplication{"org.example.Files", true});

    const std::vector<std::string> expected{"deck:profile", "later:profile", "deck:state", "later:state"};
    EXPECT_EQ(heard, expected);
}

TEST_F(AgentContainerTest, QuittingRunsWillTerminateHooksInOrder) {
    environment[AgentContainer::inertModeVariable] = "";
    auto container = build();
    std::vector<int> calls;
    const Subscription first = container->onWillTerminate([&calls] { calls.push_back(1); });
    const Subscription second = container->onWillTerminate([&calls] { calls.push_back(2); });

    // What QCoreApplication::quit emits on its way out of the event loop.
    ASSERT_TRUE(QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection));
    EXPECT_EQ(calls, (std::vector<int>{1, 2}));

    // A container that is gone hears nothing.
    container.reset();
    ASSERT_TRUE(QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection));
    EXPECT_EQ(calls.size(), 2u);
}


// Keys held by a phone go up when its session closes and when the agent quits (SIGTERM quits the loop).
TEST_F(AgentContainerTest, HeldKeysGoUpWhenTheSessionClosesAndWhenTheAgentQuits) {
    environment[AgentContainer::inertModeVariable] = "";
    auto container = build();
    const Uuid firstSession = Uuid::random();
    const Uuid secondSession = Uuid::random();
    const KeyCombo combo{0x00, {KeyModifier::shift}, "A"};
    ASSERT_FALSE(container->keyHolds().hold(firstSession, Uuid::random(), combo));
    ASSERT_FALSE(container->keyHolds().hold(secondSession, Uuid::random(), KeyCombo{0x01, {}, "S"}));
    const auto downs = [&] {
        return std::count_if(keyEvents.events.begin(), keyEvents.events.end(), [](const auto& e) { return e.down; });
    };
    const auto ups = [&] {
        return std::count_if(keyEvents.events.begin(), keyEvents.events.end(), [](const auto& e) { return !e.down; });
    };
    ASSERT_EQ(ups(), 0);
    ASSERT_GT(downs(), 0);

    container->keyHolds().releaseAll(firstSession);  // what the listener's session-closed hook calls
    const auto afterFirst = ups();
    EXPECT_GT(afterFirst, 0);

    ASSERT_TRUE(QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection));
    EXPECT_EQ(ups(), downs());
}

TEST_F(AgentContainerTest, EditorPresenterFollowsTheSavedProfileAfterTheDeckState) {
    environment[AgentContainer::inertModeVariable] = "";
    defaultApplications.defaults[DefaultApplicationRole::webBrowser] = "org.mozilla.firefox";
    applications.install("org.mozilla.firefox", {"Firefox", std::nullopt});
    auto container = build();
    EditorPresenter& editor = container->editorPresenter();
    // The seed's first button, the desktop's browser, is selected from the start.
    ASSERT_TRUE(editor.state().inspector.has_value());
    EXPECT_EQ(editor.state().inspector->label, "Firefox");

    std::vector<std::string> heard;
    const Subscription deck = container->deckState().observe([&heard](DeckStateEvent event) {
        if (event == DeckStateEvent::profileChanged) heard.push_back("deck");
    });
    const Subscription seen = editor.observe([&heard] {
        if (heard.empty() || heard.back() != "editor") heard.push_back("editor");
    });
    editor.setBehaviorOfSelected(FrontmostBehavior::nextWindow);
    EXPECT_EQ(container->profileStore().profile().pages[0].buttons[0].action,
              Action::focusApp("org.mozilla.firefox", FrontmostBehavior::nextWindow));
    EXPECT_EQ(editor.state().inspector->behavior, FrontmostBehavior::nextWindow);
    // The deck state (and the phones behind it) hear the saved profile before the editor redraws.
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard.front(), "deck");
}

TEST_F(AgentContainerTest, TheStoredLanguageChoiceShowsInEveryTextThePresentersBuild) {
    // A single text where a list was written still reads as that choice.
    defaults.values[AppLanguageService::languagesKey] = std::string("ja");
    auto container = build();
    EXPECT_EQ(appliedLanguages, (std::vector<std::optional<std::string>>{"ja"}));
    EXPECT_EQ(container->menuBarPresenter().state().loginItemTitle, "ログイン時に自動起動");
    EXPECT_EQ(container->menuBarPresenter().state().devicesHeader, "ペアリング済みのデバイスはありません");
    container->pairingWindowPresenter().startNewCode();
    EXPECT_EQ(container->pairingWindowPresenter().state().title, "iPhoneを接続");
    container.reset();

    // English the same way; Korean needs no translation: its texts are the keys.
    defaults.values[AppLanguageService::languagesKey] = std::vector<std::string>{"en"};
    container = build();
    EXPECT_EQ(container->menuBarPresenter().state().loginItemTitle, "Start at Login");
    container.reset();
    defaults.values[AppLanguageService::languagesKey] = std::vector<std::string>{"ko"};
    container = build();
    EXPECT_EQ(container->menuBarPresenter().state().loginItemTitle, "로그인 시 자동 실행");
    container.reset();

    // Inert mode reads no settings: the system's language, whatever is stored.
    environment[AgentContainer::inertModeVariable] = "";
    defaults.values[AppLanguageService::languagesKey] = std::vector<std::string>{"ja"};
    appliedLanguages.clear();
    container = build();
    EXPECT_EQ(appliedLanguages, (std::vector<std::optional<std::string>>{std::nullopt}));
}

}  // namespace
}  // namespace kovrel
