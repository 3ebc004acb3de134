/*
 * Implements the rejection sampling shared by uniform implementations, building 32-bit values from
 * four bytes of bytes() and redrawing until one is below the limit.
 */
#include "platform/RandomSource.h"

namespace kovrel {

std::uint32_t RandomSource::uniformByRejection(std::uint32_t upperExclusive) {
    if (upperExclusive <= 1) {
        return 0;
    }
    constexpr std::uint64_t range = std::uint64_t{1} << 32;
    // For upperExclusive 3, 2^32 % 3 is 1, so limit is 4294967295 and only that one value is
    // redrawn.
    const std::uint64_t limit = range - range % upperExclusive;
    for (;;) {
        const std::vector<std::uint8_t> drawn = bytes(4);
        std::uint64_t value = 0;
        for (std::uint8_t byte : drawn) {
            value = (value << 8) | byte;
        }
        // A draw shorter than four bytes is discarded and drawn again.
        if (drawn.size() == 4 && value < limit) {
            return static_cast<std::uint32_t>(value % upperExclusive);
        }
    }
}

}  // namespace kovrel
