/*
 * Tests MenuBarPresenter, which builds a MenuBarViewState from the listener status, the pairing
 * service, login items, the accessibility poll, the stored language and the app version, and
 * notifies its observer on every state write. The fixture takes its simulated collaborators from
 * MenuRig, and make builds the presenter and counts its notifications. A test sets up the fakes,
 * calls make, then drives the fakes and reads state(). Construction already does work: it fills
 * the fixed texts, registers the login item on a first launch and reads the language choice.
 */
#include <gtest/gtest.h>

#include <QLocale>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Agent/UI/MenuBarPresenter.h"
#include "support/MenuRig.h"

namespace kovrel {
namespace {

using namespace std::chrono_literals;
using Tone = MenuBarViewState::Tone;
using State = LoginItems::State;

// Noon UTC, so the date is the same in every time zone a test machine may have.
const auto january5 = std::chrono::sys_days{std::chrono::year{2024} / 1 / 5} + 12h;

// The id is fresh on every call, and the two optional fields stay empty.
PairedDevice device(std::string name, std::chrono::system_clock::time_point pairedAt = january5) {
    return PairedDevice{Uuid::random(), std::move(name), std::nullopt, std::nullopt, pairedAt};
}

class MenuBarPresenterTest : public ::testing::Test, protected MenuRig {
protected:
    // One test changes the process-wide default QLocale; setting it back to C after each test
    // keeps that out of later tests.
    ~MenuBarPresenterTest() override { QLocale::setDefault(QLocale::c()); }

    // Each call replaces the previous presenter and subscription, so calling make again over the
    // same fakes acts as the next launch.
    MenuBarPresenter& make(std::string version = "1.2.0") {
        presenter = makePresenter(pairing, std::move(version));
        subscription = presenter->observe([this] { ++notifications; });
        return *presenter;
    }

    FakePairing pairing;
    std::unique_ptr<MenuBarPresenter> presenter;
    Subscription subscription;
    int notifications = 0;
};

// With the listener up and no connections the status is neutral. With no stored language, "system"
// is the marked option and there is no relaunch entry.
TEST_F(MenuBarPresenterTest, ConstructionFillsEveryFixedText) {
    server.current = ServerStatus{ServerStatus::Phase::listening(), 0};
    const auto& state = make("2.0.1").state();

    EXPECT_EQ(state.statusText, "아이폰 연결 대기 중");
    EXPECT_EQ(state.statusTone, Tone::neutral);
    EXPECT_EQ(state.accessibilityText, std::nullopt);
    EXPECT_EQ(state.loginItemTitle, "로그인 시 자동 실행");
    EXPECT_EQ(state.devicesHeader, "페어링된 기기 없음");
    EXPECT_TRUE(state.devices.empty());
    EXPECT_EQ(state.versionText, "버전 2.0.1 \u00B7 기능과 구성은 업데이트로 바뀔 수 있어요");
    EXPECT_EQ(state.languageTitle, "언어");
    const std::vector<MenuBarViewState::LanguageOption> options{{"system", "시스템 설정 따르기", true},
                                                                {"en", "English", false},
                                                                {"ko", "한국어", false},
                                                                {"ja", "日本語", false}};
    EXPECT_EQ(state.languageOptions, options);
    EXPECT_EQ(state.relaunchTitle, std::nullopt);
    EXPECT_EQ(loginItems.registerCalls, 0u);
}

TEST_F(MenuBarPresenterTest, FirstLaunchRegistersTheLoginItemOnceEvenWhenThatFails) {
    // Clearing the defaults and resetting the login items makes the next make a first launch in
    // both rounds.
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails);
        defaults.values.clear();
        loginItems = SimLoginItems{};
        if (fails) loginItems.failure = "denied";

        make();
        EXPECT_EQ(loginItems.registerCalls, 1u);
        // The switch follows the reported state, so after a denied registration it shows off.
        EXPECT_EQ(presenter->state().isLoginItemOn, !fails);
        presenter.reset();

        make();  // the next launch
        // The attempt was recorded in the defaults, so the second launch does not register again
        // even after a failure.
        EXPECT_EQ(loginItems.registerCalls, 1u);
    }
}

// A failed phase is negative. Listening with one or more connections is positive and shows the
// count; listening with none reads as waiting.
TEST_F(MenuBarPresenterTest, StatusLineFollowsEveryListenerReport) {
    make();
    struct Case {
        ServerStatus status;
        std::string text;
        Tone tone;
    };
    const std::vector<Case> cases{
        {{ServerStatus::Phase::starting(), 0}, "서버 시작 중", Tone::neutral},
        {{ServerStatus::Phase::failed("Address in use"), 0}, "서버를 시작하지 못했어요", Tone::negative},
        {{ServerStatus::Phase::listening(), 1}, "기기 1대 연결됨", Tone::positive},
        {{ServerStatus::Phase::listening(), 12}, "기기 12대 연결됨", Tone::positive},
        {{ServerStatus::Phase::listening(), 0}, "아이폰 연결 대기 중", Tone::neutral},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        notifications = 0;
        server.publish(c.status);
        EXPECT_EQ(presenter->state().statusText, c.text);
        EXPECT_EQ(presenter->state().statusTone, c.tone);
        // Every publish gives at least two notifications; an unchanged status gives exactly two,
        // so nothing is compared before writing.
        EXPECT_GE(notifications, 2);
    }
    // The same status again still notifies: every write does.
    notifications = 0;
    server.publish(server.current);
    EXPECT_EQ(notifications, 2);
}

// After the reset, server reports, pairing events and accessibility polls must not reach the
// destroyed presenter, though the fixture still holds its subscription.
TEST_F(MenuBarPresenterTest, CallbacksOutlivingThePresenterDoNothing) {
    make();
    presenter.reset();
    server.publish({ServerStatus::Phase::listening(), 3});
    pairing.observers.notify(PairingEvent::devicesChanged());
    systemAccessibility.trusted = false;
    accessibility.startPolling();
    scheduler.advance(3s);
    EXPECT_EQ(notifications, 0);
}

// Enabled and requiresApproval both show the switch on, and only requiresApproval adds the
// approval line.
TEST_F(MenuBarPresenterTest, LoginItemSwitchShowsTheReportedStatus) {
    struct Case {
        State reported;
        bool on;
        bool approval;
    };
    const std::vector<Case> cases{{State::enabled, true, false},
                                  {State::requiresApproval, true, true},
                                  {State::notRegistered, false, false},
                                  {State::notFound, false, false}};
    make();
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.reported));
        loginItems.current = c.reported;
        // The menu opening re-reads the status: a change made outside shows at the next opening.
        presenter->statusShown();
        EXPECT_EQ(presenter->state().isLoginItemOn, c.on);
        EXPECT_EQ(presenter->state().loginItemApprovalText,
                  c.approval ? std::optional<std::string>(
                                   "⚠︎ 시스템 설정에서 자동 실행을 허용해 주세요…")
                             : std::nullopt);
    }
}

// With approval pending, turning the switch off calls unregister and clears the approval line.
TEST_F(MenuBarPresenterTest, SwitchRegistersUnregistersAndDropsFailures) {
    loginItems.current = State::requiresApproval;
    make();
    presenter->setLoginItemEnabled(false);  // off while approval is pending unregisters
    EXPECT_EQ(loginItems.unregisterCalls, 1u);
    EXPECT_FALSE(presenter->state().isLoginItemOn);
    EXPECT_EQ(presenter->state().loginItemApprovalText, std::nullopt);

    loginItems.failure = "no permission";
    presenter->setLoginItemEnabled(true);
    EXPECT_EQ(loginItems.registerCalls, 1u);
    EXPECT_FALSE(presenter->state().isLoginItemOn);  // what the desktop reports, not what was asked
    EXPECT_TRUE(logger.contains("로그인 항목 등록 실패: no permission"));

    // Opening the settings goes straight to the login items, once.
    presenter->openLoginItemSettings();
    EXPECT_EQ(loginItems.settingsOpenCount, 1u);
}

// The date follows the default QLocale when make runs, so the locale is set first; the name is
// shown as stored, markup included.
TEST_F(MenuBarPresenterTest, DeviceRowsCarryTheMediumDateOfTheLocale) {
    struct Case {
        const char* locale;
        std::string dateText;
    };
    const std::vector<Case> cases{
        {"en_US", "Jan 5, 2024 연결"}, {"ko_KR", "2024. 1. 5. 연결"}, {"ja_JP", "2024/01/05 연결"}};
    const auto phone = device("Mina's <b>iPhone</b>");
    pairing.storedDevices = {phone, device("Pad")};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        QLocale::setDefault(QLocale(QString::fromLatin1(c.locale)));
        const auto& state = make().state();
        EXPECT_EQ(state.devicesHeader, "페어링된 기기");
        ASSERT_EQ(state.devices.size(), 2u);
        EXPECT_EQ(state.devices[0],
                  (MenuBarViewState::DeviceRow{phone.id, "Mina's <b>iPhone</b>", c.dateText}));
        EXPECT_EQ(state.devices[1].name, "Pad");
    }
}

// storedDevices already holds a device, but paired, windowChanged and tooManyAttempts leave the
// rows as built at construction; only devicesChanged reads them again.
TEST_F(MenuBarPresenterTest, OnlyDevicesChangedRebuildsTheDeviceRows) {
    make();
    pairing.storedDevices = {device("Phone")};
    for (const auto& event :
         {PairingEvent::paired("Phone"), PairingEvent::windowChanged(), PairingEvent::tooManyAttempts()}) {
        pairing.observers.notify(event);
        EXPECT_TRUE(presenter->state().devices.empty());
        EXPECT_EQ(presenter->state().devicesHeader, "페어링된 기기 없음");
    }
    pairing.observers.notify(PairingEvent::devicesChanged());
    ASSERT_EQ(presenter->state().devices.size(), 1u);
    EXPECT_EQ(presenter->state().devicesHeader, "페어링된 기기");

    // Unpairing goes to the service; the rows change when the service reports it.
    presenter->unpair(pairing.storedDevices[0].id);
    // unpair only forwards the id; the row stays until the service reports devicesChanged without
    // it.
    EXPECT_EQ(pairing.removed, std::vector<Uuid>{pairing.storedDevices[0].id});
    EXPECT_EQ(presenter->state().devices.size(), 1u);
    pairing.storedDevices.clear();
    pairing.observers.notify(PairingEvent::devicesChanged());
    EXPECT_TRUE(presenter->state().devices.empty());
}

// The warning shows once the scheduler runs a poll that finds the app untrusted, and it clears on
// the next trusted poll; requestAccessibility prompts once.
TEST_F(MenuBarPresenterTest, AccessibilityWarningFollowsThePoll) {
    make();
    accessibility.startPolling();
    EXPECT_EQ(presenter->state().accessibilityText, std::nullopt);

    systemAccessibility.trusted = false;
    scheduler.advance(2s);
    EXPECT_EQ(presenter->state().accessibilityText,
              "⚠︎ 창 전환에 손쉬운 사용 권한이 필요해요…");
    presenter->requestAccessibility();
    EXPECT_EQ(systemAccessibility.promptCount, 1u);

    systemAccessibility.trusted = true;
    scheduler.advance(2s);
    EXPECT_EQ(presenter->state().accessibilityText, std::nullopt);
}

// The marked option is the first stored language when it is offered, and "system" when nothing is
// stored. An unknown first entry such as "fr" reports "system" as the id yet marks no option.
TEST_F(MenuBarPresenterTest, LanguagePickerMarksTheStoredChoiceAndOffersRelaunchOnlyOnChange) {
    struct Case {
        std::optional<std::vector<std::string>> stored;
        std::string selectedId;
    };
    const std::vector<Case> cases{{std::nullopt, "system"},
                                  {std::vector<std::string>{"ja", "en"}, "ja"},
                                  {std::vector<std::string>{"fr"}, "system"}};  // unknown: no option marked
    for (const auto& c : cases) {
        SCOPED_TRACE(c.selectedId);
        // Removing the key first keeps each round from seeing the previous round's choice.
        defaults.remove(AppLanguageService::languagesKey);
        if (c.stored) defaults.setStringList(AppLanguageService::languagesKey, *c.stored);
        make();
        EXPECT_EQ(presenter->selectedLanguageId(), c.selectedId);
        EXPECT_EQ(presenter->state().relaunchTitle, std::nullopt);
        int marked = 0;
        for (const auto& option : presenter->state().languageOptions) marked += option.isSelected ? 1 : 0;
        EXPECT_EQ(marked, c.stored && c.stored->front() == "fr" ? 0 : 1);
    }
}

// Choosing stores a one-element list, while "system" removes the key. The relaunch entry shows
// only while the choice differs from the one read at construction, "system" here.
TEST_F(MenuBarPresenterTest, ChoosingALanguageStoresItAndTheRelaunchEntryTracksTheStartChoice) {
    make();
    presenter->chooseLanguage("ko");
    EXPECT_EQ(defaults.stringList(AppLanguageService::languagesKey), std::vector<std::string>{"ko"});
    EXPECT_EQ(presenter->selectedLanguageId(), "ko");
    EXPECT_EQ(presenter->state().relaunchTitle, "다시 실행해서 언어 적용");

    presenter->chooseLanguage("system");
    EXPECT_FALSE(defaults.values.contains(AppLanguageService::languagesKey));
    EXPECT_EQ(presenter->selectedLanguageId(), "system");
    EXPECT_EQ(presenter->state().relaunchTitle, std::nullopt);

    presenter->chooseLanguage("ja");
    // Relaunching arranges the restart first, then quits once.
    presenter->relaunch();
    EXPECT_TRUE(relaunching.arranged);
    EXPECT_EQ(relaunching.quitCalls, 1u);
}

TEST_F(MenuBarPresenterTest, OpeningAWindowBringsTheAgentToTheFrontFirst) {
    make();
    presenter->openWindow([this] { lifecycle.calls.push_back("open pairing"); });
    // bringToFront comes before the callback's own entry.
    EXPECT_EQ(lifecycle.calls, (std::vector<std::string>{"bringToFront", "open pairing"}));
}

}  // namespace
}  // namespace kovrel
