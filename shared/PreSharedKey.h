#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "shared/Uuid.h"

namespace kovrel {

// One TLS pre-shared key. During a handshake the phone offers an identity in the clear, and the key listed
// under that identity must match the phone's.
struct PreSharedKey {
    std::string identity;                    // sent as its UTF-8 bytes
    std::array<std::uint8_t, 32> keyData{};  // the key

    // The key of a pairing window's QR code: identity and HKDF info are the invitation label.
    static PreSharedKey forInvitation(std::span<const std::uint8_t> secret);
    // The key of a pairing window's typed code, from the UTF-8 bytes of all its digits (leading zeros too).
    static PreSharedKey forCode(std::string_view code);
    // A paired device's own key: identity is the device id's upper-case UUID text; the secret is the
    // decoded bytes of the device secret.
    static PreSharedKey forDevice(const Uuid& deviceId, std::span<const std::uint8_t> secret);

    // HKDF-SHA256 of the input key material with the pre-shared-key salt and the label as info: 32 bytes.
    static std::array<std::uint8_t, 32> derive(std::span<const std::uint8_t> inputKeyMaterial,
                                               std::string_view label);

    friend bool operator==(const PreSharedKey&, const PreSharedKey&) = default;
};

}  // namespace kovrel
