#include "platform/sim/SimAudioOutput.h"

#include <sstream>

namespace kovrel {

std::int32_t SimAudioOutput::defaultOutputDevice(std::uint32_t& device) {
    device = defaultDevice;
    return defaultDeviceStatus;
}

bool SimAudioOutput::hasMute(std::uint32_t device) {
    auto found = devices.find(device);
    return found != devices.end() && found->second.mute.has_value();
}

std::int32_t SimAudioOutput::mute(std::uint32_t device, std::uint32_t& value) {
    auto found = devices.find(device);
    if (found == devices.end() || !found->second.mute) return noSuchDevice;
    if (found->second.muteReadStatus != 0) return found->second.muteReadStatus;
    value = *found->second.mute;
    return 0;
}

std::int32_t SimAudioOutput::setMute(std::uint32_t device, std::uint32_t value) {
    writes.push_back("mute " + std::to_string(device) + " " + std::to_string(value));
    auto found = devices.find(device);
    if (found == devices.end() || !found->second.mute) return noSuchDevice;
    if (found->second.muteWriteStatus != 0) return found->second.muteWriteStatus;
    found->second.mute = value;
    return 0;
}

bool SimAudioOutput::hasVolume(std::uint32_t device) {
    auto found = devices.find(device);
    return found != devices.end() && found->second.volume.has_value();
}

std::int32_t SimAudioOutput::volume(std::uint32_t device, float& value) {
    auto found = devices.find(device);
    if (found == devices.end() || !found->second.volume) return noSuchDevice;
    if (found->second.volumeReadStatus != 0) return found->second.volumeReadStatus;
    value = *found->second.volume;
    return 0;
}

std::int32_t SimAudioOutput::setVolume(std::uint32_t device, float value) {
    std::ostringstream line;
    line << "volume " << device << " " << value;
    writes.push_back(line.str());
    auto found = devices.find(device);
    if (found == devices.end() || !found->second.volume) return noSuchDevice;
    if (found->second.volumeWriteStatus != 0) return found->second.volumeWriteStatus;
    found->second.volume = value;
    return 0;
}

}  // namespace kovrel
