#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/AudioOutput.h"

namespace kovrel {

// Audio devices the test sets up, with scripted statuses per operation and a log of every write.
class SimAudioOutput : public AudioOutput {
public:
    struct Device {
        std::optional<std::uint32_t> mute;  // none: the device has no mute switch
        std::optional<float> volume;        // none: the device has no volume
        std::int32_t muteReadStatus = 0;
        std::int32_t muteWriteStatus = 0;
        std::int32_t volumeReadStatus = 0;
        std::int32_t volumeWriteStatus = 0;
    };

    // One write, as "volume <device> <value>" or "mute <device> <value>"; failed writes are logged too.
    std::vector<std::string> writes;

    std::map<std::uint32_t, Device> devices;
    std::uint32_t defaultDevice = 0;
    std::int32_t defaultDeviceStatus = 0;

    std::int32_t defaultOutputDevice(std::uint32_t& device) override;
    bool hasMute(std::uint32_t device) override;
    std::int32_t mute(std::uint32_t device, std::uint32_t& value) override;
    std::int32_t setMute(std::uint32_t device, std::uint32_t value) override;
    bool hasVolume(std::uint32_t device) override;
    std::int32_t volume(std::uint32_t device, float& value) override;
    std::int32_t setVolume(std::uint32_t device, float value) override;

    // A status no real backend returns for an unknown device; the sim answers it.
    static constexpr std::int32_t noSuchDevice = -1;
};

}  // namespace kovrel
