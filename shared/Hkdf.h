#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kovrel {

// HKDF with SHA-256 (RFC 5869): extract with salt, expand with info, length bytes of output. An empty salt
// means HashLen zero bytes, as the RFC defines. length must be from 1 to 255 * 32: every caller asks for a
// fixed 32, so anything else is a programming error and aborts, as does a failure inside OpenSSL.
std::vector<std::uint8_t> hkdfSHA256(std::span<const std::uint8_t> ikm, std::span<const std::uint8_t> salt,
                                     std::span<const std::uint8_t> info, std::size_t length);

}  // namespace kovrel
