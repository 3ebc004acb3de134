#pragma once

#include <chrono>
#include <string>

#include "shared/PairingInvitation.h"

namespace kovrel {

// The open pairing window: what a new phone needs to get in, and until when.
struct PairingWindow {
    // Exactly six decimal digits, leading zeros kept: the code the user types on the phone.
    std::string code;
    // The agent id, the agent name and a 16-byte random secret; shown as a QR code.
    PairingInvitation invitation;
    // Monotonic-clock instant from which the window counts as expired (opening time plus the lifetime).
    std::chrono::nanoseconds expiresAt{0};

    friend bool operator==(const PairingWindow&, const PairingWindow&) = default;
};

}  // namespace kovrel
