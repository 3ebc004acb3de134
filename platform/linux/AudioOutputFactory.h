#pragma once

#include <chrono>
#include <memory>

#include "platform/AudioOutput.h"
#include "platform/Scheduler.h"

namespace kovrel {

// Chooses the audio backend once at start-up: PulseAudio (or PipeWire's pulse server) when a server is ready
// within `probeTimeout`, else one without an output device. The backend answers through the scheduler,
// which must outlive it.
class AudioOutputFactory {
public:
    static constexpr std::chrono::milliseconds defaultProbeTimeout{500};

    static std::unique_ptr<AudioOutput> make(Scheduler& scheduler,
                                             std::chrono::milliseconds probeTimeout = defaultProbeTimeout);
};

}  // namespace kovrel
