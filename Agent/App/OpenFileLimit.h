#pragma once

#include <cstdint>
#include <string>

#include "shared/Expected.h"

namespace kovrel {

// The process's limit on open descriptors (RLIMIT_NOFILE). Every phone connection takes one descriptor,
// and so does every connection still in its handshakes; the common soft default of 1024 (or less in some
// sandboxes) is far below what the system allows an unprivileged process, so the agent raises its soft
// limit to the hard one at start.
class OpenFileLimit {
public:
    struct Limits {
        std::uint64_t soft = 0;
        std::uint64_t hard = 0;  // may be RLIM_INFINITY
    };

    static Expected<Limits, std::string> current();

    // Sets the soft limit to the hard one and returns the limits in force afterwards. Changes nothing when
    // they are equal already. The limit before is what launched programs get back.
    static Expected<Limits, std::string> raiseToHardLimit();
};

}  // namespace kovrel
