#pragma once

#include <cstdint>
#include <functional>

namespace kovrel {

// The desktop's default audio output, in the terms of a property store: a device id, and per device an
// optional mute switch and an optional volume. Every read and write answers a status, 0 on success; any
// other value is the backend's own error code, which reaches the phone in decimal inside an error detail.
//
// Main thread only. Reads and writes answer through their completion, called exactly once on the main
// thread: a backend that talks to a sound server sends the request and returns at once, and answers later
// (posted through the Scheduler), with its time-out status when the server has not answered within its
// bounded wait. A backend may also answer before the call returns. Requests are carried out and answered
// in the order they were made.
class AudioOutput {
public:
    // The status and, on success, the value read.
    template <typename Value>
    using Answer = std::function<void(std::int32_t status, Value value)>;
    using WriteAnswer = std::function<void(std::int32_t status)>;

    virtual ~AudioOutput() = default;

    // The current default output device, read anew on every call so that a change of output is followed at
    // once. A device id of 0 with status 0 means there is none.
    virtual void defaultOutputDevice(Answer<std::uint32_t> answer) = 0;

    // Whether the device has a mute switch, from what the backend knows without asking anyone; 0 is off,
    // anything else on.
    virtual bool hasMute(std::uint32_t device) = 0;
    virtual void mute(std::uint32_t device, Answer<std::uint32_t> answer) = 0;
    virtual void setMute(std::uint32_t device, std::uint32_t value, WriteAnswer answer) = 0;

    // Whether the device has a volume, as hasMute; volumes are fractions, 0 silent and 1 full.
    virtual bool hasVolume(std::uint32_t device) = 0;
    virtual void volume(std::uint32_t device, Answer<float> answer) = 0;
    virtual void setVolume(std::uint32_t device, float value, WriteAnswer answer) = 0;
};

}  // namespace kovrel
