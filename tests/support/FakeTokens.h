#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "Agent/Core/TokenValidating.h"
#include "shared/Uuid.h"

namespace kovrel {

// A token table the test fills in directly: a token is valid exactly when `devices` holds it.
class FakeTokens : public TokenValidating {
public:
    std::optional<Uuid> deviceIdForToken(std::string_view token) const override {
        const auto found = devices.find(std::string(token));
        if (found == devices.end()) return std::nullopt;
        return found->second;
    }

    std::map<std::string, Uuid> devices;
};

}  // namespace kovrel
