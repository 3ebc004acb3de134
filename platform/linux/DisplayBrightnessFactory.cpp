#include "platform/linux/DisplayBrightnessFactory.h"

#include <utility>

#include "platform/linux/LinuxDisplayBrightness.h"
#include "platform/linux/LogindBacklight.h"
#include "platform/linux/UnavailableDisplayBrightness.h"

namespace kovrel {

std::unique_ptr<DisplayBrightness> DisplayBrightnessFactory::make(const std::filesystem::path& sysfsRoot,
                                                                  const std::filesystem::path& devRoot) {
    // logind sets the machine's own devices by name: a tree laid out anywhere else (a test's) must never
    // reach a real panel through it.
    LinuxDisplayBrightness::PrivilegedBacklightWrite privilegedWrite;
    if (sysfsRoot == "/sys") {
        privilegedWrite = [](const std::string& device, std::uint32_t value) {
            return LogindBacklight::setBrightness(device, value);
        };
    }
    auto displays = std::make_unique<LinuxDisplayBrightness>(sysfsRoot, devRoot, std::move(privilegedWrite));
    if (displays->backlightDevice() || displays->hasDisplayBus()) return displays;
    return std::make_unique<UnavailableDisplayBrightness>();
}

}  // namespace kovrel
