#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kovrel {

// Cryptographically secure randomness: pairing secrets, pairing codes, X25519 keys, message ids.
class RandomSource {
public:
    virtual ~RandomSource() = default;

    // `count` random bytes (none for zero).
    virtual std::vector<std::uint8_t> bytes(std::size_t count) = 0;

    // A uniformly distributed number in [0, upperExclusive), without modulo bias. upperExclusive must be
    // at least 1 (zero gives 0).
    virtual std::uint32_t uniform(std::uint32_t upperExclusive) = 0;

protected:
    // Rejection sampling over bytes(): draws 32-bit big-endian values and throws away those at or above
    // the largest multiple of upperExclusive below 2^32, so that every remainder is equally likely.
    std::uint32_t uniformByRejection(std::uint32_t upperExclusive);
};

}  // namespace kovrel
