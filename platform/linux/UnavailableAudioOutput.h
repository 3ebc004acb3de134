#pragma once

#include "platform/AudioOutput.h"

namespace kovrel {

// A machine without an output device the agent can reach: there is no default device.
class UnavailableAudioOutput : public AudioOutput {
public:
    std::int32_t defaultOutputDevice(std::uint32_t& device) override {
        device = 0;
        return 0;
    }
    bool hasMute(std::uint32_t /*device*/) override { return false; }
    std::int32_t mute(std::uint32_t /*device*/, std::uint32_t& /*value*/) override { return notRunning; }
    std::int32_t setMute(std::uint32_t /*device*/, std::uint32_t /*value*/) override { return notRunning; }
    bool hasVolume(std::uint32_t /*device*/) override { return false; }
    std::int32_t volume(std::uint32_t /*device*/, float& /*value*/) override { return notRunning; }
    std::int32_t setVolume(std::uint32_t /*device*/, float /*value*/) override { return notRunning; }

private:
    // Any non-zero status is a failure; this one reads as "no such device".
    static constexpr std::int32_t notRunning = 560947818;  // '!dev'
};

}  // namespace kovrel
