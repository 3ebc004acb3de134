#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/AudioOutput.h"

namespace kovrel {

// Audio devices the test sets up, with scripted statuses per operation and a log of every write.
//
// Answers before each call returns, unless the test holds the answers: then every request waits, in the
// order made, until the test answers it (answerNext, answerAll), as a sound server's answers arrive later;
// a request is carried out (devices read or changed, writes logged) when it is answered, and a held request
// can be answered with a status instead, as a backend's time-out would.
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

    // While true, requests wait for answerNext or answerAll.
    bool holdAnswers = false;

    void defaultOutputDevice(Answer<std::uint32_t> answer) override;
    bool hasMute(std::uint32_t device) override;
    void mute(std::uint32_t device, Answer<std::uint32_t> answer) override;
    void setMute(std::uint32_t device, std::uint32_t value, WriteAnswer answer) override;
    bool hasVolume(std::uint32_t device) override;
    void volume(std::uint32_t device, Answer<float> answer) override;
    void setVolume(std::uint32_t device, float value, WriteAnswer answer) override;

    // Requests made and not yet answered.
    std::size_t waitingRequests() const { return waiting_.size(); }
    // Carries out the oldest waiting request and answers it; or, with a status, answers it with that status
    // and leaves the devices alone. False when none waits.
    bool answerNext(std::optional<std::int32_t> failure = std::nullopt);
    // Answers every waiting request, also those made meanwhile by the answers. Returns how many.
    std::size_t answerAll();

    // A status no real backend returns for an unknown device; the sim answers it.
    static constexpr std::int32_t noSuchDevice = -1;

private:
    // Carries the request out and answers it; or answers it with the given status.
    using Request = std::function<void(std::optional<std::int32_t> failure)>;

    void submit(Request request);

    std::deque<Request> waiting_;
};

}  // namespace kovrel
