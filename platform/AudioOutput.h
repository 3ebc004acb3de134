#pragma once

#include <cstdint>

namespace kovrel {

// The desktop's default audio output, in the terms of a property store: a device id, and per device an
// optional mute switch and an optional volume. Every read and write answers a status, 0 on success; any
// other value is the backend's own error code, which reaches the phone in decimal inside an error detail.
// Main thread only; no call may block for long (a backend that talks to a sound server bounds its waits).
class AudioOutput {
public:
    virtual ~AudioOutput() = default;

    // The current default output device, read anew on every call so that a change of output is followed at
    // once. A device id of 0 with status 0 means there is none.
    virtual std::int32_t defaultOutputDevice(std::uint32_t& device) = 0;

    // Whether the device has a mute switch; 0 is off, anything else on.
    virtual bool hasMute(std::uint32_t device) = 0;
    virtual std::int32_t mute(std::uint32_t device, std::uint32_t& value) = 0;
    virtual std::int32_t setMute(std::uint32_t device, std::uint32_t value) = 0;

    // Whether the device has a volume; volumes are fractions, 0 silent and 1 full.
    virtual bool hasVolume(std::uint32_t device) = 0;
    virtual std::int32_t volume(std::uint32_t device, float& value) = 0;
    virtual std::int32_t setVolume(std::uint32_t device, float value) = 0;
};

}  // namespace kovrel
