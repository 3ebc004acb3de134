/*
 * Every request goes through submit. It either runs the request at once with no failure, or queues
 * it in waiting_ while holdAnswers is set. A request is a lambda that answers in one of two ways:
 * with a given failure and a zero value, or by looking the device up and answering from its
 * scripted fields. Reads never change a device. Writes log a line first and store the value only
 * when the device has the property and its write status is zero.
 */
#include "platform/sim/SimAudioOutput.h"

#include <sstream>
#include <utility>

namespace kovrel {

void SimAudioOutput::submit(Request request) {
    if (holdAnswers) {
        waiting_.push_back(std::move(request));
        return;
    }
    // Running with no failure carries the request out before submit returns, so the caller gets
    // its answer synchronously.
    request(std::nullopt);
}

bool SimAudioOutput::answerNext(std::optional<std::int32_t> failure) {
    if (waiting_.empty()) return false;
    // It is taken off the queue before it runs, so a request that the answer submits lands at the
    // back and this one cannot be answered twice.
    Request request = std::move(waiting_.front());
    waiting_.pop_front();
    request(failure);
    return true;
}

// Answers with no failure until the queue is empty; requests queued by the answers themselves are
// answered and counted too.
std::size_t SimAudioOutput::answerAll() {
    std::size_t answered = 0;
    while (answerNext()) ++answered;
    return answered;
}

void SimAudioOutput::defaultOutputDevice(Answer<std::uint32_t> answer) {
    // The lambda captures this, so the sim must outlive every request it holds.
    submit([this, answer = std::move(answer)](std::optional<std::int32_t> failure) {
        if (failure) {
            answer(*failure, 0);
            return;
        }
        // A nonzero defaultDeviceStatus is still passed with defaultDevice, not with zero.
        answer(defaultDeviceStatus, defaultDevice);
    });
}

bool SimAudioOutput::hasMute(std::uint32_t device) {
    auto found = devices.find(device);
    return found != devices.end() && found->second.mute.has_value();
}

void SimAudioOutput::mute(std::uint32_t device, Answer<std::uint32_t> answer) {
    submit([this, device, answer = std::move(answer)](std::optional<std::int32_t> failure) {
        if (failure) {
            answer(*failure, 0);
            return;
        }
        auto found = devices.find(device);
        // A device missing from the map and one without a mute switch both answer noSuchDevice.
        if (found == devices.end() || !found->second.mute) {
            answer(noSuchDevice, 0);
        } else if (found->second.muteReadStatus != 0) {
            answer(found->second.muteReadStatus, 0);
        } else {
            answer(0, *found->second.mute);
        }
    });
}

void SimAudioOutput::setMute(std::uint32_t device, std::uint32_t value, WriteAnswer answer) {
    submit([this, device, value, answer = std::move(answer)](std::optional<std::int32_t> failure) {
        if (failure) {
            answer(*failure);
            return;
        }
        // The line is logged before the lookup, so writes to unknown devices or with a scripted
        // status still appear; a held write answered with a failure is not logged.
        writes.push_back("mute " + std::to_string(device) + " " + std::to_string(value));
        auto found = devices.find(device);
        if (found == devices.end() || !found->second.mute) {
            answer(noSuchDevice);
        } else if (found->second.muteWriteStatus != 0) {
            answer(found->second.muteWriteStatus);
        } else {
            // State changes only on success, so a later mute read returns the new value.
            found->second.mute = value;
            answer(0);
        }
    });
}

bool SimAudioOutput::hasVolume(std::uint32_t device) {
    auto found = devices.find(device);
    return found != devices.end() && found->second.volume.has_value();
}

void SimAudioOutput::volume(std::uint32_t device, Answer<float> answer) {
    submit([this, device, answer = std::move(answer)](std::optional<std::int32_t> failure) {
        if (failure) {
            answer(*failure, 0);
            return;
        }
        auto found = devices.find(device);
        if (found == devices.end() || !found->second.volume) {
            answer(noSuchDevice, 0);
        } else if (found->second.volumeReadStatus != 0) {
            answer(found->second.volumeReadStatus, 0);
        } else {
            answer(0, *found->second.volume);
        }
    });
}

void SimAudioOutput::setVolume(std::uint32_t device, float value, WriteAnswer answer) {
    submit([this, device, value, answer = std::move(answer)](std::optional<std::int32_t> failure) {
        if (failure) {
            answer(*failure);
            return;
        }
        // A stream formats the float: value 0.5 on device 3 logs "volume 3 0.5".
        std::ostringstream line;
        line << "volume " << device << " " << value;
        writes.push_back(line.str());
        auto found = devices.find(device);
        if (found == devices.end() || !found->second.volume) {
            answer(noSuchDevice);
        } else if (found->second.volumeWriteStatus != 0) {
            answer(found->second.volumeWriteStatus);
        } else {
            found->second.volume = value;
            answer(0);
        }
    });
}

}  // namespace kovrel
