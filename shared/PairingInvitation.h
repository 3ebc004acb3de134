#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/Uuid.h"

namespace kovrel {

// The content of the pairing QR code: which agent to pair with, what it is called, and the pairing
// window's secret from which the QR pre-shared key is derived.
struct PairingInvitation {
    Uuid agentId;
    std::string agentName;
    std::vector<std::uint8_t> secret;

    // kovrel://pair?a=<agent id>&s=<secret, unpadded base64url>&n=<agent name, percent-encoded UTF-8>.
    // Every byte of the name other than A-Z a-z 0-9 - . _ ~ is percent-encoded ("+" too, so that no
    // reader can take it for a space).
    std::string url() const;

    // The invitation in text, or none. The text must be a URL as far as this reader needs one: printable
    // ASCII only (no spaces or control characters), the scheme, "://", an authority and then optional
    // path, query and fragment; a "%" anywhere must start a two-digit hexadecimal escape. The scheme must
    // be exactly "kovrel" and the host exactly "pair" (case-sensitive). Query item names and values are
    // percent-decoded ("+" stays "+") and must then be valid UTF-8. The first "a" must be a UUID; the
    // first "s" must read leniently as base64url to at least one byte; the first "n" gives the name
    // (possibly empty), unless it has no "=" or there is none: then the name is "Mac". Other items, later
    // repetitions, path, port, user information and fragment are ignored.
    static std::optional<PairingInvitation> parse(std::string_view text);

    friend bool operator==(const PairingInvitation&, const PairingInvitation&) = default;
};

}  // namespace kovrel
