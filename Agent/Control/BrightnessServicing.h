#pragma once

#include <functional>
#include <optional>

#include "Agent/Core/ServiceError.h"
#include "shared/Expected.h"

namespace kovrel {

// The displays' brightness as one fraction from 0 to 1. Main thread only; the completions run on the main
// thread, before the call returns or later.
class BrightnessServicing {
public:
    using LevelCompletion = std::function<void(Expected<double, ServiceError>)>;
    using SetCompletion = std::function<void(std::optional<ServiceError>)>;

    virtual ~BrightnessServicing() = default;

    // The current brightness, or CONTROL_UNAVAILABLE "no display responded".
    virtual void level(LevelCompletion completion) = 0;
    // Sets every display to the level; none on success, or CONTROL_UNAVAILABLE "no display responded".
    virtual void setLevel(double level, SetCompletion completion) = 0;
};

}  // namespace kovrel
