#pragma once

#include "platform/KeyEventPosting.h"

namespace kovrel {

// Key events on a desktop without a usable X display: none can be made.
class UnavailableKeyEventPoster : public KeyEventPosting {
public:
    bool post(std::uint16_t /*keyCode*/, std::uint64_t /*flags*/, bool /*down*/,
              const std::optional<std::string>& /*text*/) override {
        return false;
    }
};

}  // namespace kovrel
