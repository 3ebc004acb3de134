#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "Agent/Control/BrightnessServicing.h"
#include "Agent/Control/SystemControlServicing.h"
#include "platform/AudioOutput.h"
#include "platform/Lifetime.h"
#include "platform/Logger.h"
#include "shared/Expected.h"

namespace kovrel {

// The output volume of the default audio device, and the brightness handed on to the brightness service.
// A device without a mute switch gets an emulated one: muting sets the volume to 0 and remembers the old
// volume, unmuting restores it.
//
// Volume requests take their turn one at a time, in the order they came, each running its reads and writes
// through the audio port's answers; the main thread never waits for the sound server. While one runs,
// a request like the newest waiting one joins it: a slider dragged through ten thousand levels costs the
// server one write for all those that came meanwhile, the newest level wins, and every request is still
// answered, in order, with its own level.
class SystemControlService : public SystemControlServicing {
public:
    // All three must outlive the service.
    SystemControlService(BrightnessServicing& brightness, AudioOutput& audio, Logger& logger)
        : brightness_(brightness), audio_(audio), logger_(logger) {}

    void level(SystemControl control, Completion completion) override;
    void setLevel(SystemControl control, double level, Completion completion) override;
    void toggleMute(SystemControl control, ServiceCompletion completion) override;

    // The volume that an emulated mute replaced with 0, while it is muted that way.
    std::optional<float> volumeBeforeMute() const { return volumeBeforeMute_; }

private:
    template <typename T>
    using Then = std::function<void(T)>;

    // One volume request, or several alike that came while another ran.
    struct VolumeJob {
        enum class Kind { read, write, toggle };
        Kind kind = Kind::read;
        // A write's level: the newest of the requests joined.
        double level = 0;
        // Each joined read or write with its own level, answered in the order they came.
        std::vector<std::pair<double, Completion>> requests;
        ServiceCompletion toggled;
    };

    void enqueue(VolumeJob job);
    void runVolumeJobs();
    void start(VolumeJob job);

    void readVolume(Then<Expected<Reading, ServiceError>> then);
    void writeVolume(double level, Then<Expected<Reading, ServiceError>> then);
    void toggleVolumeMute(ServiceCompletion then);

    void defaultOutputDevice(Then<Expected<std::uint32_t, ServiceError>> then);
    void isMuted(std::uint32_t device, Then<std::optional<bool>> then);
    void setMute(std::uint32_t device, bool muted, Then<std::optional<ServiceError>> then);
    void volume(std::uint32_t device, Then<Expected<float, ServiceError>> then);
    void setVolume(std::uint32_t device, float volume, Then<std::optional<ServiceError>> then);

    BrightnessServicing& brightness_;
    AudioOutput& audio_;
    Logger& logger_;
    std::optional<float> volumeBeforeMute_;

    // Waiting volume requests; the running one is not among them.
    std::deque<VolumeJob> volumeJobs_;
    bool volumeJobRunning_ = false;
    bool runningJobs_ = false;

    Lifetime lifetime_;
};

}  // namespace kovrel
