#include "Agent/Control/AppActivator.h"

#include <optional>

#include "Agent/Core/Loggers.h"

namespace kovrel {

void AppActivator::activate(const std::string& bundleId, ServiceCompletion completion) {
    std::optional<std::string> location;
    const std::vector<ApplicationProcess> copies = applications_.runningApplications(bundleId);
    if (!copies.empty()) location = copies.front().location;
    if (!location) location = applications_.installedApplicationLocation(bundleId);
    if (!location) {
        completion(ServiceError{ErrorCode::appNotFound(), bundleId});
        return;
    }
    applications_.openApplication(
        *location, true,
        [&logger = logger_, bundleId, completion = std::move(completion)](std::optional<std::string> error) {
            if (!error) {
                completion(std::nullopt);
                return;
            }
            writeLog(logger, LogTexts::appActivationFailed, bundleId, *error);
            completion(ServiceError{ErrorCode::activationFailed(), *error});
        });
}

}  // namespace kovrel
