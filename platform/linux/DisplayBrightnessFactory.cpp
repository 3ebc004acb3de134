#include "platform/linux/DisplayBrightnessFactory.h"

#include "platform/linux/LinuxDisplayBrightness.h"
#include "platform/linux/LogindBacklight.h"
#include "platform/linux/UnavailableDisplayBrightness.h"

namespace kovrel {

std::unique_ptr<DisplayBrightness> DisplayBrightnessFactory::make(const std::filesystem::path& sysfsRoot,
                                                                  const std::filesystem::path& devRoot) {
    auto displays = std::make_unique<LinuxDisplayBrightness>(
        sysfsRoot, devRoot, [](const std::string& device, std::uint32_t value) {
            return LogindBacklight::setBrightness(device, value);
        });
    if (displays->backlightDevice() || displays->hasDisplayBus()) return displays;
    return std::make_unique<UnavailableDisplayBrightness>();
}

}  // namespace kovrel
