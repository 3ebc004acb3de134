#pragma once

#include "platform/KeyEventPosting.h"

namespace kovrel {

// No display to post keys to: every event fails to be made.
class UnavailableKeyEventPosting : public KeyEventPosting {
public:
    bool post(std::uint16_t /*keyCode*/, std::uint64_t /*flags*/, bool /*down*/,
              const std::optional<std::string>& /*text*/) override {
        return false;
    }
};

}  // namespace kovrel
