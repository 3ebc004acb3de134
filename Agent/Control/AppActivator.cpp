/*
 * Brings an application to the front by opening it from a known location: the first running copy's
 * location when one runs, else where it is installed, else it fails with APP_NOT_FOUND. Both
 * public calls lead into open, which differs only in whether the desktop brings the copy forward
 * through a given window or simply opens the application.
 */
#include "Agent/Control/AppActivator.h"

#include <optional>
#include <utility>

#include "Agent/Core/Loggers.h"

namespace kovrel {

void AppActivator::activate(const std::string& bundleId, ServiceCompletion completion) {
    open(bundleId, std::nullopt, std::move(completion));
}

void AppActivator::activateRaised(const std::string& bundleId, WindowHandle raised,
                                  ServiceCompletion completion) {
    open(bundleId, raised, std::move(completion));
}

void AppActivator::open(const std::string& bundleId, std::optional<WindowHandle> raised,
                        ServiceCompletion completion) {
    std::optional<std::string> location;
    const std::vector<ApplicationProcess> copies = applications_.runningApplications(bundleId);
    // When several copies run, only the first copy's location is used.
    if (!copies.empty()) location = copies.front().location;
    if (!location) location = applications_.installedApplicationLocation(bundleId);
    if (!location) {
        completion(ServiceError{ErrorCode::appNotFound(), bundleId});
        return;
    }
    // A failure from the desktop arrives as a description, which is logged and passed on as
    // ACTIVATION_FAILED; no error completes with none.
    auto opened = [&logger = logger_, bundleId,
                   completion = std::move(completion)](std::optional<std::string> error) {
        if (!error) {
            completion(std::nullopt);
            return;
        }
        writeLog(logger, LogTexts::appActivationFailed, bundleId, *error);
        completion(ServiceError{ErrorCode::activationFailed(), *error});
    };
    if (raised) {
        applications_.bringForward(*location, *raised, std::move(opened));
    } else {
        applications_.openApplication(*location, true, std::move(opened));
    }
}

}  // namespace kovrel
