#pragma once

#include <filesystem>
#include <memory>

#include "platform/DisplayBrightness.h"

namespace kovrel {

// Chooses the brightness backend once at start-up: the sysfs backlight and DDC/CI one when the machine has
// a backlight device or an external DRM connector with a DDC bus, else one that has no display.
class DisplayBrightnessFactory {
public:
    static std::unique_ptr<DisplayBrightness> make(const std::filesystem::path& sysfsRoot = "/sys",
                                                   const std::filesystem::path& devRoot = "/dev");
};

}  // namespace kovrel
