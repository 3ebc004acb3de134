#pragma once

#include <chrono>
#include <memory>

#include "platform/AudioOutput.h"

namespace kovrel {

// Chooses the audio backend once at start-up: PulseAudio (or PipeWire's pulse server) when a server is ready
// within `probeTimeout`, else one without an output device.
class AudioOutputFactory {
public:
    static constexpr std::chrono::milliseconds defaultProbeTimeout{500};

    static std::unique_ptr<AudioOutput> make(std::chrono::milliseconds probeTimeout = defaultProbeTimeout);
};

}  // namespace kovrel
