#pragma once

#include <optional>
#include <string_view>

#include "shared/Uuid.h"

namespace kovrel {

// Answers which paired device holds a bearer token. Callers ask only when an envelope carries a token.
class TokenValidating {
public:
    virtual ~TokenValidating() = default;

    // The device whose stored token equals `token` byte for byte, or none. The time taken does not reveal
    // how much of a stored token the presented one matched.
    virtual std::optional<Uuid> deviceIdForToken(std::string_view token) const = 0;
};

}  // namespace kovrel
