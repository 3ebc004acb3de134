#include "Agent/Control/SystemControlService.h"

#include <string>

#include "Agent/Core/Loggers.h"

namespace kovrel {
namespace {

ServiceError unavailable(std::string detail) {
    return ServiceError{ErrorCode::controlUnavailable(), std::move(detail)};
}

double clampLevel(double level) {
    if (level <= 0) return 0;
    if (level > 1) return 1;
    return level;
}

}  // namespace

void SystemControlService::level(SystemControl control, Completion completion) {
    if (control == SystemControl::brightness) {
        brightness_.level([completion = std::move(completion)](Expected<double, ServiceError> result) {
            if (!result) {
                completion(result.error());
                return;
            }
            completion(Reading{result.value(), std::nullopt});
        });
        return;
    }
    completion(readVolume());
}

void SystemControlService::setLevel(SystemControl control, double level, Completion completion) {
    const double clamped = clampLevel(level);
    if (control == SystemControl::brightness) {
        brightness_.setLevel(clamped, [clamped, completion = std::move(completion)](std::optional<ServiceError> failed) {
            if (failed) {
                completion(*failed);
                return;
            }
            completion(Reading{clamped, std::nullopt});
        });
        return;
    }
    completion(writeVolume(clamped));
}

std::optional<ServiceError> SystemControlService::toggleMute(SystemControl control) {
    if (control == SystemControl::brightness) return std::nullopt;
    return toggleVolumeMute();
}

Expected<SystemControlServicing::Reading, ServiceError> SystemControlService::readVolume() {
    auto device = defaultOutputDevice();
    if (!device) return device.error();
    auto current = volume(*device);
    if (!current) return current.error();
    return Reading{static_cast<double>(*current), isMuted(*device)};
}

Expected<SystemControlServicing::Reading, ServiceError> SystemControlService::writeVolume(double level) {
    auto device = defaultOutputDevice();
    if (!device) return device.error();
    if (auto failed = setVolume(*device, static_cast<float>(level))) return *failed;
    // Raising the slider of a muted output means the user wants to hear it; a slider at 0 stays muted.
    if (level > 0 && isMuted(*device).value_or(false)) (void)setMute(*device, false);
    return Reading{level, isMuted(*device)};
}

std::optional<ServiceError> SystemControlService::toggleVolumeMute() {
    auto device = defaultOutputDevice();
    if (!device) return device.error();
    if (const std::optional<bool> muted = isMuted(*device)) return setMute(*device, !*muted);

    auto current = volume(*device);
    if (!current) return current.error();
    if (*current > 0) {
        volumeBeforeMute_ = *current;
        return setVolume(*device, 0);
    }
    if (auto failed = setVolume(*device, volumeBeforeMute_.value_or(0.5F))) return failed;
    volumeBeforeMute_.reset();
    return std::nullopt;
}

Expected<std::uint32_t, ServiceError> SystemControlService::defaultOutputDevice() {
    std::uint32_t device = 0;
    const std::int32_t status = audio_.defaultOutputDevice(device);
    if (status != 0 || device == 0) return unavailable("no output device (" + std::to_string(status) + ")");
    return device;
}

std::optional<bool> SystemControlService::isMuted(std::uint32_t device) {
    if (!audio_.hasMute(device)) return std::nullopt;
    std::uint32_t value = 0;
    if (audio_.mute(device, value) != 0) return std::nullopt;
    return value != 0;
}

std::optional<ServiceError> SystemControlService::setMute(std::uint32_t device, bool muted) {
    const std::int32_t status = audio_.setMute(device, muted ? 1 : 0);
    if (status != 0) return unavailable("mute write " + std::to_string(status));
    return std::nullopt;
}

Expected<float, ServiceError> SystemControlService::volume(std::uint32_t device) {
    if (!audio_.hasVolume(device)) return unavailable("volume not supported");
    float value = 0;
    const std::int32_t status = audio_.volume(device, value);
    if (status != 0) return unavailable("volume read " + std::to_string(status));
    return value;
}

std::optional<ServiceError> SystemControlService::setVolume(std::uint32_t device, float volume) {
    const std::int32_t status = audio_.setVolume(device, volume);
    if (status != 0) {
        writeLog(logger_, LogTexts::volumeSetFailed, status);
        return unavailable("volume write " + std::to_string(status));
    }
    return std::nullopt;
}

}  // namespace kovrel
