#pragma once

#include "platform/AudioOutput.h"

namespace kovrel {

// The output on a desktop without a sound server: there is no default output device, so the volume can be
// neither read nor set. Answers before each call returns.
class UnavailableAudioOutput : public AudioOutput {
public:
    // What the calls on a device answer; no device is ever handed out, so none should be asked about.
    static constexpr std::int32_t noDevice = -1;

    void defaultOutputDevice(Answer<std::uint32_t> answer) override { answer(0, 0); }
    bool hasMute(std::uint32_t) override { return false; }
    void mute(std::uint32_t, Answer<std::uint32_t> answer) override { answer(noDevice, 0); }
    void setMute(std::uint32_t, std::uint32_t, WriteAnswer answer) override { answer(noDevice); }
    bool hasVolume(std::uint32_t) override { return false; }
    void volume(std::uint32_t, Answer<float> answer) override { answer(noDevice, 0); }
    void setVolume(std::uint32_t, float, WriteAnswer answer) override { answer(noDevice); }
};

}  // namespace kovrel
