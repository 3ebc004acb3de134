#pragma once

// The default output of a PulseAudio server (or of PipeWire's pulse server): its default sink.
//
// libpulse runs its own event thread, and every request runs there: a port call hands it over and returns
// at once, and the answer comes back to the main thread through the Scheduler. A request the server has not
// answered within `timeout` is abandoned and answers PA_ERR_TIMEOUT, so a server that hangs costs each
// request that wait and the main thread nothing. The event thread touches nothing but the connection and
// its requests. A connection that broke (the server restarted or went away) is opened again by the next
// request.
//
// Device ids are sink indexes plus one, so that 0 stays "no device". Statuses are libpulse error codes
// (PA_ERR_*): PA_ERR_TIMEOUT when the server did not answer in time, PA_ERR_NOENTITY for a sink that is gone.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/AudioOutput.h"
#include "platform/Lifetime.h"
#include "platform/Scheduler.h"

namespace kovrel {

class PulseAudioOutput : public AudioOutput {
public:
    static constexpr std::chrono::milliseconds defaultTimeout{1000};

    // Connected to the server that PULSE_SERVER, the client configuration or the session names (a server
    // is never started for it); none when no server is ready within `probeTimeout` (the one wait on the
    // calling thread). Every later request is bounded by `timeout`. The scheduler must outlive the backend.
    static std::unique_ptr<PulseAudioOutput> connect(Scheduler& scheduler,
                                                     std::chrono::milliseconds probeTimeout = defaultTimeout,
                                                     std::chrono::milliseconds timeout = defaultTimeout);

    ~PulseAudioOutput() override;
    PulseAudioOutput(const PulseAudioOutput&) = delete;
    PulseAudioOutput& operator=(const PulseAudioOutput&) = delete;

    void defaultOutputDevice(Answer<std::uint32_t> answer) override;
    // Every sink has a mute switch and a volume.
    bool hasMute(std::uint32_t device) override;
    void mute(std::uint32_t device, Answer<std::uint32_t> answer) override;
    void setMute(std::uint32_t device, std::uint32_t value, WriteAnswer answer) override;
    bool hasVolume(std::uint32_t device) override;
    // The loudest channel against the sink's nominal volume: above 1 where the server amplifies.
    void volume(std::uint32_t device, Answer<float> answer) override;
    // Scales every channel so that the loudest one reaches the value: the balance between them stays. The
    // channels are read and written back within one time-out.
    void setVolume(std::uint32_t device, float value, WriteAnswer answer) override;

private:
    class Connection;
    struct Sink;

    PulseAudioOutput(Scheduler& scheduler, std::unique_ptr<Connection> connection);

    // Answers on a later turn of the main loop, for a request refused before it reached the server.
    void answerSoon(std::function<void()> answer);
    // Reads the sink of the device: its status is PA_ERR_NOENTITY for a sink that is gone.
    void readSink(std::uint32_t device, std::function<void(std::int32_t status, const Sink&)> answer);
    // What the event thread calls with a request's end: posts `answer` to the main thread.
    std::function<void(const Sink&)> onMainThread(std::function<void(const Sink&)> answer);

    Scheduler& scheduler_;
    std::unique_ptr<Connection> connection_;
    // Answers posted from the event thread are dropped once the backend is gone.
    Lifetime lifetime_;
};

}  // namespace kovrel
