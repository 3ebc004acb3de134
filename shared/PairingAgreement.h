#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "shared/Uuid.h"

typedef struct evp_pkey_st EVP_PKEY;

namespace kovrel {

// The agent's side of one pairing request: an X25519 key pair, made for one request and never stored.
// Both sides run the same agreement and derivation and so hold the same token and device secret, neither
// of which crosses the network during pairing.
class PairingAgreement {
public:
    struct Credentials {
        std::string token;         // 32 derived bytes as unpadded base64url (43 characters)
        std::string deviceSecret;  // 32 further derived bytes as unpadded base64url (43 characters)

        friend bool operator==(const Credentials&, const Credentials&) = default;
    };

    // A fresh private key from the secure random source.
    PairingAgreement();
    // The given raw 32-byte private key (X25519 clamps it as RFC 7748 says).
    explicit PairingAgreement(const std::array<std::uint8_t, 32>& privateKey);

    PairingAgreement(PairingAgreement&&) noexcept = default;
    PairingAgreement& operator=(PairingAgreement&&) noexcept = default;
    ~PairingAgreement() = default;

    // The raw 32-byte public key as unpadded base64url: always 43 characters.
    std::string publicKeyText() const;

    // The token and device secret for the device that sends peerPublicKeyText and gets deviceId, or none
    // when the text does not decode leniently to exactly 32 bytes or the agreement fails (a low-order peer
    // key that gives the all-zero shared secret).
    std::optional<Credentials> deriveCredentials(std::string_view peerPublicKeyText,
                                                 const Uuid& deviceId) const;

    // The raw X25519 shared secret with a raw 32-byte peer key, or none as above.
    std::optional<std::array<std::uint8_t, 32>> sharedSecret(
        std::span<const std::uint8_t> peerPublicKey) const;

private:
    struct KeyDeleter {
        void operator()(EVP_PKEY* key) const;
    };
    std::unique_ptr<EVP_PKEY, KeyDeleter> privateKey_;
};

}  // namespace kovrel
