/*
 * Encodes the URL and copies the encoder's square grid into a larger light grid with
 * quietZoneModules of border on each side; a grid whose module count is not size squared is
 * refused.
 */
#include "Agent/UI/QRCodeService.h"

#include <cstddef>

namespace kovrel {

std::optional<QRModuleBitmap> QRCodeService::render(const std::string& url) {
    const auto code = encoder_.encode(url);
    if (!code || code->size <= 0 ||
        code->modules.size() != static_cast<std::size_t>(code->size) * static_cast<std::size_t>(code->size)) {
        return std::nullopt;
    }
    QRModuleBitmap framed;
    // A 25-module code becomes 25 + 2·4 = 33 modules per side.
    framed.size = code->size + 2 * quietZoneModules;
    framed.modules.assign(static_cast<std::size_t>(framed.size) * static_cast<std::size_t>(framed.size), 0);
    for (int y = 0; y < code->size; ++y) {
        for (int x = 0; x < code->size; ++x) {
            const auto target = static_cast<std::size_t>(y + quietZoneModules) * framed.size +
                                static_cast<std::size_t>(x + quietZoneModules);
            framed.modules[target] = code->isDark(x, y) ? 1 : 0;
        }
    }
    return framed;
}

}  // namespace kovrel
