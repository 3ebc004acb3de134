#pragma once

#include <optional>

#include "Agent/Core/ServiceError.h"
#include "shared/Action.h"

namespace kovrel {

// The tap of a system button, as the action handler performs it.
class SystemControlServicing {
public:
    virtual ~SystemControlServicing() = default;

    // Volume toggles the output's mute; brightness does nothing. None on success, else CONTROL_UNAVAILABLE.
    virtual std::optional<ServiceError> toggleMute(SystemControl control) = 0;
};

}  // namespace kovrel
