#pragma once

#include "Agent/UI/LoginItemServicing.h"
#include "platform/Logger.h"
#include "platform/LoginItems.h"
#include "platform/UserDefaults.h"

namespace kovrel {

// Starts the agent when the user logs in, through the desktop's login items.
class LoginItemService : public LoginItemServicing {
public:
    // The settings key that records that the agent has once set its login item.
    static constexpr const char* configuredKey = "loginItemConfigured";

    LoginItemService(UserDefaults& defaults, LoginItems& items, Logger& logger);

    LoginItemStatus status() override;
    bool needsInitialSetup() override;
    // Records that the item was set before trying, so that a failed first registration is not retried
    // at every launch; a failure is logged and returned as ACTIVATION_FAILED.
    Expected<std::monostate, ServiceError> setEnabled(bool on) override;
    void openSystemSettings() override;

private:
    UserDefaults& defaults_;
    LoginItems& items_;
    Logger& logger_;
};

}  // namespace kovrel
