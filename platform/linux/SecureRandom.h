#pragma once

#include "platform/RandomSource.h"

namespace kovrel {

// OpenSSL's CSPRNG (RAND_bytes), seeded from the kernel.
class SecureRandom : public RandomSource {
public:
    // Aborts the process if OpenSSL cannot produce random bytes: handing out predictable pairing
    // secrets or keys would be worse than stopping.
    std::vector<std::uint8_t> bytes(std::size_t count) override;
    std::uint32_t uniform(std::uint32_t upperExclusive) override {
        return uniformByRejection(upperExclusive);
    }
};

}  // namespace kovrel
