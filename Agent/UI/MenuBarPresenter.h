#pragma once

#include <functional>
#include <optional>
#include <string>

#include "Agent/Core/AppLifecycleServicing.h"
#include "Agent/Control/AccessibilityService.h"
#include "Agent/Core/PairingServicing.h"
#include "Agent/Core/ServerStatusProviding.h"
#include "Agent/UI/AppLanguageServicing.h"
#include "Agent/UI/LoginItemServicing.h"
#include "Agent/UI/MenuBarViewState.h"
#include "platform/Lifetime.h"
#include "platform/ObserverList.h"

namespace kovrel {

// Turns the server status, the paired devices, the Accessibility permission, the login item and the
// language choice into the menu's texts, and carries out every choice made in the menu. One presenter
// lives as long as the agent; it owns the listener's status callback.
class MenuBarPresenter {
public:
    // The language picker's entry for following the system.
    static constexpr const char* systemLanguageId = "system";

    // Reads every collaborator once, registers the login item on the very first launch, and observes
    // the Accessibility service, the listener and the pairing service from then on.
    MenuBarPresenter(ServerStatusProviding& server, PairingServicing& pairing,
                     AppLifecycleServicing& lifecycle, AccessibilityServicing& accessibility,
                     LoginItemServicing& loginItem, AppLanguageServicing& language, std::string version);

    MenuBarPresenter(const MenuBarPresenter&) = delete;
    MenuBarPresenter& operator=(const MenuBarPresenter&) = delete;

    const MenuBarViewState& state() const { return state_; }
    // Called after every write of a state field, also when the value did not change.
    Subscription observe(std::function<void()> observer) {
        return stateObservers_.observe(std::move(observer));
    }

    // The language the agent started with: the baseline for offering a relaunch.
    const std::optional<std::string>& launchLanguage() const { return launchLanguage_; }

    void refreshLanguages();
    void refreshLoginItem();
    void refreshStatus(const ServerStatus& status);
    void refreshDevices();
    void refreshAccessibility();
    MenuBarViewState::DeviceRow deviceRow(const PairedDevice& device) const;

    // The menu's choices.
    // The status line is being shown (the menu opened): the login item may have changed outside.
    void statusShown();
    void requestAccessibility();
    // Brings the agent to the front, then opens a window through `open`.
    void openWindow(const std::function<void()>& open);
    void unpair(const Uuid& deviceId);
    // A failure is dropped: the switch then shows what the desktop reports.
    void setLoginItemEnabled(bool on);
    void openLoginItemSettings();
    // `id` is a language code or systemLanguageId.
    void chooseLanguage(const std::string& id);
    void relaunch();

    // The language picker's current choice: the first selected option, else the system option.
    std::string selectedLanguageId() const;

private:
    template <class T, class V>
    void write(T MenuBarViewState::*field, V&& value);

    MenuBarViewState state_;
    ServerStatusProviding& server_;
    PairingServicing& pairing_;
    AppLifecycleServicing& lifecycle_;
    AccessibilityServicing& accessibility_;
    LoginItemServicing& loginItem_;
    AppLanguageServicing& language_;
    std::optional<std::string> launchLanguage_;

    ObserverList<> stateObservers_;
    Subscription accessibilitySubscription_;
    Subscription pairingSubscription_;
    Lifetime lifetime_;
};

}  // namespace kovrel
