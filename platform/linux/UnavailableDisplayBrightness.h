#pragma once

#include <thread>

#include "platform/DisplayBrightness.h"

namespace kovrel {

// A machine with no display whose brightness the agent can read or set.
class UnavailableDisplayBrightness : public DisplayBrightness {
public:
    std::optional<float> readBuiltIn() override { return std::nullopt; }
    bool writeBuiltIn(float /*level*/) override { return false; }
    std::vector<std::shared_ptr<I2CChannel>> discoverExternals() override { return {}; }
    void sleep(std::chrono::microseconds duration) override { std::this_thread::sleep_for(duration); }
};

}  // namespace kovrel
