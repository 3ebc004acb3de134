#pragma once

// Base64 of RFC 4648 in the two forms the protocol uses.
//
// - Standard form (icons and other byte fields of JSON payloads): the standard alphabet, padded with "=",
//   no line breaks. Reading is strict.
// - Unpadded base64url (tokens, device secrets, public keys, invitation secrets): written without padding
//   in the URL-safe alphabet; read leniently, so that a peer that pads or uses the standard alphabet is
//   still understood.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kovrel {

// Standard alphabet, padded to a multiple of four characters, no line breaks.
std::string base64Encode(std::span<const std::uint8_t> bytes);

// Strict standard Base64: the length is a multiple of four, every character is from the standard alphabet
// except for one or two "=" at the very end. Anything else (whitespace, line breaks, the URL-safe
// alphabet, missing or misplaced padding) gives none. The unused low bits of a final padded group are
// ignored, whatever their value, as most encoders and decoders do. An empty text is zero bytes.
std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view text);

// Standard Base64, then "+" -> "-", "/" -> "_" and every "=" removed: 32 bytes give 43 characters.
std::string base64URLEncode(std::span<const std::uint8_t> bytes);

// The lenient reading: "-" -> "+", "_" -> "/", "=" appended up to a multiple of four, then the strict
// standard decoding above. So unpadded or padded base64url and standard Base64 are all accepted; an empty
// text is zero bytes; a length that leaves a remainder of 1 when divided by four gives none.
std::optional<std::vector<std::uint8_t>> base64URLDecode(std::string_view text);

}  // namespace kovrel
