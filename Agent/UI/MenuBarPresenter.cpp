/*
 * Builds the menu's view state field by field from its collaborators and passes the menu's choices
 * back to them. Every change goes through write, which notifies the state's observers after each
 * single assignment, so one refresh may notify several times. The constructor sets the fixed
 * texts, refreshes each part once and only then subscribes, wrapping each callback through
 * lifetime_'s guard. A language choice takes effect on relaunch, so the state compares the chosen
 * language with the one read at construction.
 */
#include "Agent/UI/MenuBarPresenter.h"

#include <QLocale>
#include <utility>

#include "Agent/UI/MediumDate.h"
#include "Agent/UI/UiText.h"

namespace kovrel {

namespace {

// One language the picker always offers: its code and its title.
struct FixedLanguage {
    const char* id;
    const char* title;  // shown as it is, in every language
};

constexpr FixedLanguage fixedLanguages[] = {{"en", "English"}, {"ko", "한국어"}, {"ja", "日本語"}};

}  // namespace

MenuBarPresenter::MenuBarPresenter(ServerStatusProviding& server, PairingServicing& pairing,
                                   AppLifecycleServicing& lifecycle, AccessibilityServicing& accessibility,
                                   LoginItemServicing& loginItem, AppLanguageServicing& language,
                                   std::string version)
    : server_(server),
      pairing_(pairing),
      lifecycle_(lifecycle),
      accessibility_(accessibility),
      loginItem_(loginItem),
      language_(language) {
    // Read before any choice can be made; refreshLanguages compares against it to decide whether
    // to offer a relaunch.
    launchLanguage_ = language_.selected();
    write(&MenuBarViewState::loginItemTitle, uiText("로그인 시 자동 실행"));
    write(&MenuBarViewState::versionText,
          uiText("버전 %@ · 기능과 구성은 업데이트로 바뀔 수 있어요", {version}));
    write(&MenuBarViewState::languageTitle, uiText("언어"));
    // Needs launchLanguage_ set above; otherwise the relaunch entry would compare against an empty
    // optional.
    refreshLanguages();
    // Runs before refreshLoginItem, so the first status read already reflects this registration.
    if (loginItem_.needsInitialSetup()) {
        // A failure is logged by the service and not retried: the attempt is recorded before it is made.
        (void)loginItem_.setEnabled(true);
    }
    refreshLoginItem();
    // The current status is read once here; later ones arrive through the callback set below.
    refreshStatus(server_.status());
    refreshDevices();
    refreshAccessibility();

    // Subscribing after the first refreshes means the state is complete before any callback writes
    // to it.
    accessibilitySubscription_ = accessibility_.observe(lifetime_.guard([this] { refreshAccessibility(); }));
    server_.setOnStatusChange(lifetime_.guard([this](const ServerStatus& status) { refreshStatus(status); }));
    pairingSubscription_ = pairing_.observe(lifetime_.guard([this](const PairingEvent& event) {
        // Other pairing events are ignored; only a change in the device list rewrites the rows.
        if (event.kind() == PairingEvent::Kind::devicesChanged) refreshDevices();
    }));
}

template <class T, class V>
void MenuBarPresenter::write(T MenuBarViewState::*field, V&& value) {
    // Notifies even when the value is unchanged; MenuBarDrawing skips a state equal to the one it
    // drew.
    state_.*field = std::forward<V>(value);
    stateObservers_.notify();
}

void MenuBarPresenter::refreshLanguages() {
    const auto chosen = language_.selected();
    std::vector<MenuBarViewState::LanguageOption> options;
    // The system entry is selected exactly when no language is chosen; with "ja" chosen only the
    // ja entry is selected.
    options.push_back({systemLanguageId, uiText("시스템 설정 따르기"), !chosen.has_value()});
    for (const auto& fixed : fixedLanguages) options.push_back({fixed.id, fixed.title, chosen == fixed.id});
    write(&MenuBarViewState::languageOptions, std::move(options));
    // Example: started with no choice, then "ko" chosen; chosen differs from launchLanguage_, so
    // the relaunch entry appears, and choosing the system entry again removes it.
    write(&MenuBarViewState::relaunchTitle,
          chosen == launchLanguage_ ? std::nullopt
                                    : std::optional<std::string>(uiText("다시 실행해서 언어 적용")));
}

void MenuBarPresenter::refreshLoginItem() {
    const auto status = loginItem_.status();
    // requiresApproval shows the switch on, together with the approval text below; only notEnabled
    // turns it off.
    write(&MenuBarViewState::isLoginItemOn, status != LoginItemStatus::notEnabled);
    write(&MenuBarViewState::loginItemApprovalText,
          status == LoginItemStatus::requiresApproval
              ? std::optional<std::string>(
                    uiText("⚠︎ 시스템 설정에서 자동 실행을 허용해 주세요…"))
              : std::nullopt);
}

void MenuBarPresenter::refreshStatus(const ServerStatus& status) {
    using Tone = MenuBarViewState::Tone;
    std::string text;
    Tone tone = Tone::neutral;
    // While listening, the tone follows the connected count: 0 gives the waiting text in the
    // neutral tone, 2 gives the connected text with "2" filled in and the positive tone.
    switch (status.phase.kind()) {
        case ServerStatus::Phase::Kind::starting:
            text = uiText("서버 시작 중");
            break;
        case ServerStatus::Phase::Kind::failed:
            // The reason is for the log, not for the menu.
            text = uiText("서버를 시작하지 못했어요");
            tone = Tone::negative;
            break;
        case ServerStatus::Phase::Kind::listening:
            if (status.connectedCount > 0) {
                text = uiText("기기 %lld대 연결됨", {std::to_string(status.connectedCount)});
                tone = Tone::positive;
            } else {
                text = uiText("아이폰 연결 대기 중");
            }
            break;
    }
    // Text and tone are written separately, so observers are notified twice.
    write(&MenuBarViewState::statusText, std::move(text));
    write(&MenuBarViewState::statusTone, tone);
}

void MenuBarPresenter::refreshDevices() {
    const auto devices = pairing_.devices();
    write(&MenuBarViewState::devicesHeader,
          devices.empty() ? uiText("페어링된 기기 없음") : uiText("페어링된 기기"));
    std::vector<MenuBarViewState::DeviceRow> rows;
    rows.reserve(devices.size());
    for (const auto& device : devices) rows.push_back(deviceRow(device));
    write(&MenuBarViewState::devices, std::move(rows));
}

void MenuBarPresenter::refreshAccessibility() {
    write(&MenuBarViewState::accessibilityText,
          accessibility_.isTrusted()
              ? std::nullopt
              : std::optional<std::string>(
                    uiText("⚠︎ 창 전환에 손쉬운 사용 권한이 필요해요…")));
}

MenuBarViewState::DeviceRow MenuBarPresenter::deviceRow(const PairedDevice& device) const {
    // The locale the agent's texts are in: the language choice sets it at start.
    const std::string date = formatMediumDate(device.pairedAt, QLocale().name().toStdString());
    // The row keeps the raw name; MenuBarDrawing::shownName cleans it for display.
    return {device.id, device.name, uiText("%@ 연결", {date})};
}

void MenuBarPresenter::statusShown() {
    // Only the login item is read again: the server, pairing and accessibility parts arrive
    // through observers, and the login item has none.
    refreshLoginItem();
}

void MenuBarPresenter::requestAccessibility() {
    accessibility_.requestAccess();
}

void MenuBarPresenter::openWindow(const std::function<void()>& open) {
    lifecycle_.bringToFront();
    // With an empty function this only brings the agent to the front.
    if (open) open();
}

void MenuBarPresenter::unpair(const Uuid& deviceId) {
    pairing_.removeDevice(deviceId);
}

void MenuBarPresenter::setLoginItemEnabled(bool on) {
    (void)loginItem_.setEnabled(on);
    // The status is read again rather than trusting `on`, so a refused change puts the switch back
    // on the next draw.
    refreshLoginItem();
}

void MenuBarPresenter::openLoginItemSettings() {
    loginItem_.openSystemSettings();
}

void MenuBarPresenter::chooseLanguage(const std::string& id) {
    // The system entry becomes no choice, so following the system always has the same
    // representation.
    language_.select(id == systemLanguageId ? std::nullopt : std::optional<std::string>(id));
    // Also offers or withdraws the relaunch entry.
    refreshLanguages();
}

void MenuBarPresenter::relaunch() {
    language_.relaunch();
}

std::string MenuBarPresenter::selectedLanguageId() const {
    // Reads the options written last rather than the language service, so the answer matches what
    // the menu shows.
    for (const auto& option : state_.languageOptions) {
        if (option.isSelected) return option.id;
    }
    // Reached when the chosen language is none of the fixed ones, since then no option is
    // selected.
    return systemLanguageId;
}

}  // namespace kovrel
