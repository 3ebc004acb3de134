#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "shared/Envelope.h"
#include "shared/Expected.h"
#include "shared/JsonDocument.h"
#include "shared/Uuid.h"

namespace kovrel {

// Why an envelope could not be encoded; only ever logged.
struct EncodeError {
    std::string description;
};

// Turns envelopes into the JSON text sent over the wire and back. Stateless; every call stands alone.
namespace MessageCodec {

// Deeper input is refused as malformed before anything recursive walks it.
inline constexpr std::size_t maxNestingDepth = JsonDocument::maxNestingDepth;

// Compact UTF-8 JSON, object members sorted by key at every depth, non-ASCII characters written raw.
// Fails only when the tree holds a number that is not finite, which JSON cannot carry. Text that is not
// valid UTF-8 (a window title from a misbehaving application, say) is written with U+FFFD in place of each
// bad sequence rather than failing the whole reply.
Expected<std::string, EncodeError> encode(const Envelope& envelope);

// One JSON text holding one envelope, read as: object, "id", "token", "type", then "payload" as the type
// needs it. The first failure ends the reading. The error description names what failed and never quotes
// the input, so a token cannot reach the log through it.
Expected<Envelope> decode(std::string_view bytes);

// For bytes that failed to decode: the request id when the text is a JSON object whose "id" member alone
// reads as a UUID, else none. Every other member is ignored.
std::optional<Uuid> requestId(std::string_view bytes);

}  // namespace MessageCodec
}  // namespace kovrel
