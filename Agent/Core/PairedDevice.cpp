/*
 * Derives a paired device's pre-shared key from its stored base64url secret and its id.
 */
#include "Agent/Core/PairedDevice.h"

#include "shared/Base64.h"

namespace kovrel {

std::optional<PreSharedKey> PairedDevice::preSharedKey() const {
    if (!secret) return std::nullopt;
    const auto secretBytes = base64URLDecode(*secret);
    // A secret that does not decode gives no key.
    if (!secretBytes) return std::nullopt;
    return PreSharedKey::forDevice(id, *secretBytes);
}

}  // namespace kovrel
