/*
 * Maps the system's login-item state to the app's own status, and registers or unregisters the
 * agent as a login item. It also records in user defaults that the choice has been made.
 */
#include "Agent/UI/LoginItemService.h"

#include "Agent/Core/Loggers.h"

namespace kovrel {

LoginItemService::LoginItemService(UserDefaults& defaults, LoginItems& items, Logger& logger)
    : defaults_(defaults), items_(items), logger_(logger) {}

LoginItemStatus LoginItemService::status() {
    switch (items_.state()) {
        case LoginItems::State::enabled:
            return LoginItemStatus::enabled;
        case LoginItems::State::requiresApproval:
            return LoginItemStatus::requiresApproval;
        case LoginItems::State::notRegistered:
        // An item that was never registered and one that cannot be found both count as not
        // enabled.
        case LoginItems::State::notFound:
            break;
    }
    return LoginItemStatus::notEnabled;
}

bool LoginItemService::needsInitialSetup() {
    return !defaults_.boolValue(configuredKey);
}

Expected<std::monostate, ServiceError> LoginItemService::setEnabled(bool on) {
    // The choice counts as made even when registration then fails, so needsInitialSetup reports
    // false from then on.
    defaults_.setBool(configuredKey, true);
    const auto failure = on ? items_.registerItem() : items_.unregisterItem();
    if (!failure) return std::monostate{};
    writeLog(logger_, LogTexts::loginItemFailed, on ? "등록" : "해제", *failure);
    return ServiceError{ErrorCode::activationFailed(), *failure};
}

void LoginItemService::openSystemSettings() {
    items_.openSettings();
}

}  // namespace kovrel
