/*
 * encode logs each requested text and, unless failing is set, returns bitmapFor(text). That bitmap
 * is a bitmapSize-square grid whose bits come from a generator seeded by a hash of the text, so
 * the same text always yields the same grid.
 */
#include "platform/sim/SimQRCodeEncoder.h"

#include <cstddef>
#include <cstdint>

namespace kovrel {

std::optional<QRModuleBitmap> SimQRCodeEncoder::encode(const std::string& text) const {
    // Logged before the failing check, so failed requests are recorded too.
    encodedTexts.push_back(text);
    if (failing) return std::nullopt;
    return bitmapFor(text);
}

QRModuleBitmap SimQRCodeEncoder::bitmapFor(const std::string& text) {
    // FNV-1a of the text drives a small xorshift generator: different texts give different patterns.
    std::uint64_t state = 1469598103934665603ull;
    for (const unsigned char c : text) state = (state ^ c) * 1099511628211ull;
    QRModuleBitmap bitmap;
    bitmap.size = bitmapSize;
    // One byte per module: 21 × 21 gives 441 entries.
    bitmap.modules.resize(static_cast<std::size_t>(bitmapSize) * bitmapSize);
    for (auto& module : bitmap.modules) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        // Only the low bit of the state is kept, so each module is 0 or 1.
        module = static_cast<std::uint8_t>(state & 1u);
    }
    return bitmap;
}

}  // namespace kovrel
