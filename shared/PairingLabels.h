#pragma once

// The fixed texts that the pairing derivations mix in. The phone uses the very same ones: changing any of
// them silently breaks pairing and every paired device's key, so they live here and nowhere else.

#include <string_view>

namespace kovrel::PairingLabels {

// HKDF info of the two pairing credentials: the prefix followed by the role label.
inline constexpr std::string_view credentialInfoPrefix = "kovrel-";
inline constexpr std::string_view tokenRole = "token";
inline constexpr std::string_view deviceSecretRole = "device-secret";

// HKDF salt of every pre-shared key.
inline constexpr std::string_view preSharedKeySalt = "kovrel";

// HKDF info of each pre-shared key; the first two are also the PSK identities offered during pairing.
inline constexpr std::string_view invitation = "qr-pair";
inline constexpr std::string_view code = "code-pair";
inline constexpr std::string_view device = "device";

constexpr bool isPrintableAscii(std::string_view text) {
    for (const char c : text) {
        if (c < 0x20 || c > 0x7E) return false;
    }
    return true;
}

static_assert(isPrintableAscii(credentialInfoPrefix) && isPrintableAscii(tokenRole) &&
              isPrintableAscii(deviceSecretRole) && isPrintableAscii(preSharedKeySalt) &&
              isPrintableAscii(invitation) && isPrintableAscii(code) && isPrintableAscii(device));
static_assert(credentialInfoPrefix.size() == 7 && tokenRole.size() == 5 && deviceSecretRole.size() == 13 &&
              preSharedKeySalt.size() == 6 && invitation.size() == 7 && code.size() == 9 &&
              device.size() == 6);
static_assert(tokenRole != deviceSecretRole, "the two credentials must not be derived alike");
static_assert(invitation != code && invitation != device && code != device,
              "each kind of pre-shared key must have its own label");

}  // namespace kovrel::PairingLabels
