#pragma once

#include <cstdint>
#include <variant>

#include "Agent/Core/ServiceError.h"
#include "shared/Expected.h"

namespace kovrel {

enum class LoginItemStatus : std::uint8_t { enabled, notEnabled, requiresApproval };

// The menu's login-item switch as the menu sees it.
class LoginItemServicing {
public:
    virtual ~LoginItemServicing() = default;

    virtual LoginItemStatus status() = 0;
    // True until the agent has once set its login item.
    virtual bool needsInitialSetup() = 0;
    // Registers (true) or unregisters (false) the agent as a login item.
    virtual Expected<std::monostate, ServiceError> setEnabled(bool on) = 0;
    virtual void openSystemSettings() = 0;
};

// Touches nothing: for runs under a test harness, where the user's login items must stay as they are.
class InertLoginItemService : public LoginItemServicing {
public:
    LoginItemStatus status() override { return LoginItemStatus::notEnabled; }
    bool needsInitialSetup() override { return false; }
    Expected<std::monostate, ServiceError> setEnabled(bool) override { return std::monostate{}; }
    void openSystemSettings() override {}
};

}  // namespace kovrel
