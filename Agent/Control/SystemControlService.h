#pragma once

#include <cstdint>
#include <optional>

#include "Agent/Control/BrightnessServicing.h"
#include "Agent/Control/SystemControlServicing.h"
#include "platform/AudioOutput.h"
#include "platform/Logger.h"
#include "shared/Expected.h"

namespace kovrel {

// The output volume of the default audio device, and the brightness handed on to the brightness service.
// A device without a mute switch gets an emulated one: muting sets the volume to 0 and remembers the old
// volume, unmuting restores it.
class SystemControlService : public SystemControlServicing {
public:
    // All three must outlive the service.
    SystemControlService(BrightnessServicing& brightness, AudioOutput& audio, Logger& logger)
        : brightness_(brightness), audio_(audio), logger_(logger) {}

    void level(SystemControl control, Completion completion) override;
    void setLevel(SystemControl control, double level, Completion completion) override;
    std::optional<ServiceError> toggleMute(SystemControl control) override;

    // The volume that an emulated mute replaced with 0, while it is muted that way.
    std::optional<float> volumeBeforeMute() const { return volumeBeforeMute_; }

private:
    Expected<Reading, ServiceError> readVolume();
    Expected<Reading, ServiceError> writeVolume(double level);
    std::optional<ServiceError> toggleVolumeMute();

    Expected<std::uint32_t, ServiceError> defaultOutputDevice();
    std::optional<bool> isMuted(std::uint32_t device);
    std::optional<ServiceError> setMute(std::uint32_t device, bool muted);
    Expected<float, ServiceError> volume(std::uint32_t device);
    std::optional<ServiceError> setVolume(std::uint32_t device, float volume);

    BrightnessServicing& brightness_;
    AudioOutput& audio_;
    Logger& logger_;
    std::optional<float> volumeBeforeMute_;
};

}  // namespace kovrel
