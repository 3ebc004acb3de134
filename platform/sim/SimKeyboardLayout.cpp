/*
 * Looks keys up in a table filled in by hand and counts every call, misses included. A listed key
 * may still translate to nothing.
 */
#include "platform/sim/SimKeyboardLayout.h"

namespace kovrel {

std::optional<std::string> SimKeyboardLayout::translate(std::uint16_t keyCode, bool shift) {
    ++translateCount;
    const auto found = keys.find(keyCode);
    if (found == keys.end()) return std::nullopt;
    return shift ? found->second.shifted : found->second.plain;
}

}  // namespace kovrel
