#pragma once

#include "platform/AudioOutput.h"

namespace kovrel {

// The output on a desktop without a sound server: there is no default output device, so the volume can be
// neither read nor set.
class UnavailableAudioOutput : public AudioOutput {
public:
    // What the calls on a device answer; no device is ever handed out, so none should be asked about.
    static constexpr std::int32_t noDevice = -1;

    std::int32_t defaultOutputDevice(std::uint32_t& device) override {
        device = 0;
        return 0;
    }
    bool hasMute(std::uint32_t) override { return false; }
    std::int32_t mute(std::uint32_t, std::uint32_t&) override { return noDevice; }
    std::int32_t setMute(std::uint32_t, std::uint32_t) override { return noDevice; }
    bool hasVolume(std::uint32_t) override { return false; }
    std::int32_t volume(std::uint32_t, float&) override { return noDevice; }
    std::int32_t setVolume(std::uint32_t, float) override { return noDevice; }
};

}  // namespace kovrel
