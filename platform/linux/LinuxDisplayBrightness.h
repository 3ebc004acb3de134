#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/DisplayBrightness.h"

namespace kovrel {

// The built-in panel through the kernel's backlight class (<sysfs>/class/backlight) and external displays
// through DDC/CI on the I2C buses that DRM connectors name (<sysfs>/class/drm/cardN-<connector>), spoken to
// through <dev>/i2c-N. No other bus is ever opened: a bus found any other way may hold chips that must not
// be written to. The roots are parameters so that a test can lay out its own tree.
class LinuxDisplayBrightness : public DisplayBrightness {
public:
    // Sets the named backlight device to a raw value on behalf of a user who may not write its sysfs file
    // (logind's Session.SetBrightness); true when it took the value.
    using PrivilegedBacklightWrite = std::function<bool(const std::string& device, std::uint32_t value)>;

    LinuxDisplayBrightness(std::filesystem::path sysfsRoot, std::filesystem::path devRoot,
                           PrivilegedBacklightWrite privilegedWrite);

    std::optional<float> readBuiltIn() override;
    // The level, clamped to 0...1, times the device's maximum, rounded half away from zero.
    bool writeBuiltIn(float level) override;
    // Connected external connectors (not eDP, LVDS or DSI panels), by connector name, whose bus has a
    // device node.
    std::vector<std::shared_ptr<I2CChannel>> discoverExternals() override;
    void sleep(std::chrono::microseconds duration) override;

    // The backlight device the kernel itself would prefer (firmware, then platform, then raw; by name
    // within a type): its folder, none without one.
    std::optional<std::filesystem::path> backlightDevice() const;
    // Whether any external DRM connector, connected or not, names a DDC bus: external displays may then come
    // and go.
    bool hasDisplayBus() const;

private:
    struct Backlight {
        std::filesystem::path folder;
        std::uint32_t value = 0;
        std::uint32_t maximum = 0;
    };
    // An external connector and its bus.
    struct Connector {
        std::filesystem::path folder;
        std::string bus;  // "i2c-N"
    };

    // Both numbers of the preferred device; none when there is none, a file does not read, or the maximum
    // is 0.
    std::optional<Backlight> readBacklight() const;
    std::vector<Connector> connectorsWithBus() const;

    std::filesystem::path sysfsRoot_;
    std::filesystem::path devRoot_;
    PrivilegedBacklightWrite privilegedWrite_;
};

}  // namespace kovrel
