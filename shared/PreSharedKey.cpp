/*
 * Builds TLS pre-shared keys for three cases: a pairing window's QR invitation, its typed code,
 * and a paired device. Each key comes from derive, which runs HKDF-SHA256 with one shared salt and
 * a label as info. Invitation and code keys use their label as the identity, while a device key
 * uses the device id's text.
 */
#include "shared/PreSharedKey.h"

#include <openssl/crypto.h>

#include <algorithm>

#include "shared/Hkdf.h"
#include "shared/PairingLabels.h"

namespace kovrel {

namespace {

std::span<const std::uint8_t> bytesOf(std::string_view text) {
    // Views the characters as bytes without copying, so the span is valid only while the text it
    // views lives.
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

PreSharedKey PreSharedKey::forInvitation(std::span<const std::uint8_t> secret) {
    return {std::string(PairingLabels::invitation), derive(secret, PairingLabels::invitation)};
}

PreSharedKey PreSharedKey::forCode(std::string_view code) {
    return {std::string(PairingLabels::code), derive(bytesOf(code), PairingLabels::code)};
}

PreSharedKey PreSharedKey::forDevice(const Uuid& deviceId, std::span<const std::uint8_t> secret) {
    // The device label feeds HKDF only. Two devices with the same secret get the same key but
    // differ in identity.
    return {deviceId.text(), derive(secret, PairingLabels::device)};
}

std::array<std::uint8_t, 32> PreSharedKey::derive(std::span<const std::uint8_t> inputKeyMaterial,
                                                  std::string_view label) {
    auto bytes = hkdfSHA256(inputKeyMaterial, bytesOf(PairingLabels::preSharedKeySalt), bytesOf(label), 32);
    std::array<std::uint8_t, 32> key{};
    std::copy(bytes.begin(), bytes.end(), key.begin());
    // Wipes the heap buffer HKDF returned once its bytes are in the array, so only the returned
    // copy holds the key.
    OPENSSL_cleanse(bytes.data(), bytes.size());
    return key;
}

}  // namespace kovrel
