/*
 * Picks the audio backend: a PulseAudio connection when one comes up within the probe timeout,
 * otherwise an output that has no device.
 */
#include "platform/linux/AudioOutputFactory.h"

#include "platform/linux/PulseAudioOutput.h"
#include "platform/linux/UnavailableAudioOutput.h"

namespace kovrel {

std::unique_ptr<AudioOutput> AudioOutputFactory::make(Scheduler& scheduler, std::chrono::milliseconds probeTimeout) {
    if (auto pulse = PulseAudioOutput::connect(scheduler, probeTimeout)) return pulse;
    return std::make_unique<UnavailableAudioOutput>();
}

}  // namespace kovrel
