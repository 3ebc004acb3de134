#pragma once

#include <memory>
#include <string>

#include "Agent/Control/AccessibilityService.h"
#include "Agent/UI/AppLanguageService.h"
#include "Agent/UI/LoginItemService.h"
#include "Agent/UI/MenuBarPresenter.h"
#include "platform/sim/SimAccessibility.h"
#include "platform/sim/SimClock.h"
#include "platform/sim/SimLogger.h"
#include "platform/sim/SimLoginItems.h"
#include "platform/sim/SimRelaunching.h"
#include "platform/sim/SimScheduler.h"
#include "platform/sim/SimUserDefaults.h"
#include "support/FakeMenuServices.h"

namespace kovrel {

// What the menu's presenter reads besides the paired phones, simulated: the listener, the lifecycle, the
// Accessibility permission, the login item (set up at an earlier launch, so the presenter registers
// nothing) and the language choice.
struct MenuRig {
    explicit MenuRig(bool trusted = true) : systemAccessibility(trusted) {
        defaults.setBool(LoginItemService::configuredKey, true);
    }

    std::unique_ptr<MenuBarPresenter> makePresenter(PairingServicing& pairing, std::string version) {
        return std::make_unique<MenuBarPresenter>(server, pairing, lifecycle, accessibility, loginItem,
                                                  language, std::move(version));
    }

    FakeServerStatus server;
    RecordingLifecycle lifecycle;
    SimClock clock;
    SimScheduler scheduler{clock};
    SimAccessibility systemAccessibility;
    AccessibilityService accessibility{systemAccessibility, scheduler};
    SimUserDefaults defaults;
    SimLoginItems loginItems;
    SimRelaunching relaunching;
    SimLogger logger;
    LoginItemService loginItem{defaults, loginItems, logger};
    AppLanguageService language{defaults, relaunching, logger};
};

}  // namespace kovrel
