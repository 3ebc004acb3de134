/*
 * Holds one X25519 key in OpenSSL and turns an agreement with a peer key into the two pairing
 * credentials. deriveCredentials decodes the peer's key text, gets the raw secret from
 * sharedSecret, then runs HKDF-SHA256 over it once per role with the device id text as salt,
 * wiping intermediate bytes as it goes. Problems with the agent's own key abort the process;
 * problems caused by the peer key give none.
 */
#include "shared/PairingAgreement.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <vector>

#include "shared/Base64.h"
#include "shared/Hkdf.h"
#include "shared/PairingLabels.h"

namespace kovrel {

namespace {

// Frees the derivation context when the owning pointer leaves scope, on every return path of
// sharedSecret.
struct ContextDeleter {
    void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
};
using ContextPtr = std::unique_ptr<EVP_PKEY_CTX, ContextDeleter>;

// Views the characters of text as bytes without copying; the span is valid only as long as text
// is.
std::span<const std::uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Builds the HKDF info bytes: the prefix followed directly by the role label, with no separator
// between them.
std::vector<std::uint8_t> concatenated(std::string_view a, std::string_view b) {
    std::vector<std::uint8_t> out(a.begin(), a.end());
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

}  // namespace

// Defined here so that the header needs only the forward declaration of EVP_PKEY.
void PairingAgreement::KeyDeleter::operator()(EVP_PKEY* key) const {
    EVP_PKEY_free(key);
}

// Making a key fails only when OpenSSL itself is broken (no X25519 provider, no memory, no secure random
// source); pairing cannot work at all then, and carrying on with no key would be worse than stopping.
PairingAgreement::PairingAgreement() : privateKey_(EVP_PKEY_Q_keygen(nullptr, nullptr, "X25519")) {
    if (!privateKey_) std::abort();
}

PairingAgreement::PairingAgreement(const std::array<std::uint8_t, 32>& privateKey)
    : privateKey_(
          EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, privateKey.data(), privateKey.size())) {
    if (!privateKey_) std::abort();
}

std::string PairingAgreement::publicKeyText() const {
    std::array<std::uint8_t, 32> raw{};
    std::size_t length = raw.size();
    if (EVP_PKEY_get_raw_public_key(privateKey_.get(), raw.data(), &length) != 1 || length != raw.size()) {
        std::abort();
    }
    return base64URLEncode(raw);
}

std::optional<std::array<std::uint8_t, 32>> PairingAgreement::sharedSecret(
    std::span<const std::uint8_t> peerPublicKey) const {
    // Checked first so that OpenSSL is only ever handed peer keys of the X25519 length.
    if (peerPublicKey.size() != 32) return std::nullopt;
    const std::unique_ptr<EVP_PKEY, KeyDeleter> peer(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, peerPublicKey.data(), peerPublicKey.size()));
    if (!peer) return std::nullopt;
    const ContextPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, privateKey_.get(), nullptr));
    if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1 ||
        EVP_PKEY_derive_set_peer(ctx.get(), peer.get()) != 1) {
        return std::nullopt;
    }
    std::array<std::uint8_t, 32> secret{};
    std::size_t length = secret.size();
    // OpenSSL refuses a result of all zeros (a low-order peer key), so a derived secret is never trivial.
    if (EVP_PKEY_derive(ctx.get(), secret.data(), &length) != 1 || length != secret.size()) {
        // Wipes whatever OpenSSL may have written before it failed.
        OPENSSL_cleanse(secret.data(), secret.size());
        return std::nullopt;
    }
    return secret;
}

std::optional<PairingAgreement::Credentials> PairingAgreement::deriveCredentials(
    std::string_view peerPublicKeyText, const Uuid& deviceId) const {
    const auto peerKey = base64URLDecode(peerPublicKeyText);
    if (!peerKey || peerKey->size() != 32) return std::nullopt;
    auto secret = sharedSecret(*peerKey);
    if (!secret) return std::nullopt;

    const std::string salt = deviceId.text();
    // Each call gives 32 bytes; the two calls differ only in the role label mixed into the info.
    auto derive = [&](std::string_view role) {
        auto bytes =
            hkdfSHA256(*secret, bytesOf(salt), concatenated(PairingLabels::credentialInfoPrefix, role), 32);
        std::string text = base64URLEncode(bytes);
        OPENSSL_cleanse(bytes.data(), bytes.size());
        return text;
    };
    Credentials credentials{derive(PairingLabels::tokenRole), derive(PairingLabels::deviceSecretRole)};
    // The raw secret is wiped once both credentials exist, so the returned texts are the only form
    // left.
    OPENSSL_cleanse(secret->data(), secret->size());
    return credentials;
}

}  // namespace kovrel
