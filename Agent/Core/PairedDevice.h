#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "shared/PreSharedKey.h"
#include "shared/Uuid.h"

namespace kovrel {

// One paired phone. Its id is its identity in lists; its upper-case text is also its pre-shared-key identity.
struct PairedDevice {
    Uuid id;
    // The phone's own name from its pair request, shown in the menu.
    std::string name;
    // The bearer token the phone puts into every envelope (unpadded base64url), compared as bytes. None when
    // the credential store held no token for the device at start-up: such a device matches no token at all.
    std::optional<std::string> token;
    // The device secret (unpadded base64url), key material of the device's pre-shared key. None when the
    // credential store held no secret for the device at start-up: such a device has no pre-shared key.
    std::optional<std::string> secret;
    // When the pairing succeeded, from the wall clock. Stored in whole seconds.
    std::chrono::system_clock::time_point pairedAt;

    // The device's TLS pre-shared key, or none when it has no secret or the secret is not base64.
    std::optional<PreSharedKey> preSharedKey() const;

    friend bool operator==(const PairedDevice&, const PairedDevice&) = default;
};

}  // namespace kovrel
