#pragma once

// The default output of a PulseAudio server (or of PipeWire's pulse server): its default sink.
//
// libpulse runs its own event thread; every port call hands one request to it and waits for the answer at
// most `timeout`, so a server that hangs costs the main thread that long and no more. Answers are read back
// on the calling thread after the wait; the event thread only records them. A connection that broke (the
// server restarted or went away) is opened again by the next call.
//
// Device ids are sink indexes plus one, so that 0 stays "no device". Statuses are libpulse error codes
// (PA_ERR_*): PA_ERR_TIMEOUT when the server did not answer in time, PA_ERR_NOENTITY for a sink that is gone.

#include <chrono>
#include <cstdint>
#include <memory>

#include "platform/AudioOutput.h"

namespace kovrel {

class PulseAudioOutput : public AudioOutput {
public:
    static constexpr std::chrono::milliseconds defaultTimeout{1000};

    // Connected to the server that PULSE_SERVER, the client configuration or the session names (a server
    // is never started for it); none when no server is ready within `timeout`, which also bounds every
    // later call.
    static std::unique_ptr<PulseAudioOutput> connect(std::chrono::milliseconds timeout = defaultTimeout);

    ~PulseAudioOutput() override;
    PulseAudioOutput(const PulseAudioOutput&) = delete;
    PulseAudioOutput& operator=(const PulseAudioOutput&) = delete;

    std::int32_t defaultOutputDevice(std::uint32_t& device) override;
    // Every sink has a mute switch and a volume.
    bool hasMute(std::uint32_t device) override;
    std::int32_t mute(std::uint32_t device, std::uint32_t& value) override;
    std::int32_t setMute(std::uint32_t device, std::uint32_t value) override;
    bool hasVolume(std::uint32_t device) override;
    // The loudest channel against the sink's nominal volume: above 1 where the server amplifies.
    std::int32_t volume(std::uint32_t device, float& value) override;
    // Scales every channel so that the loudest one reaches the value: the balance between them stays.
    std::int32_t setVolume(std::uint32_t device, float value) override;

private:
    class Connection;

    explicit PulseAudioOutput(std::unique_ptr<Connection> connection);

    std::unique_ptr<Connection> connection_;
};

}  // namespace kovrel
