#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <random>
#include <vector>

#include "platform/RandomSource.h"

namespace kovrel {

// Reproducible randomness for tests: a seeded generator, in front of which a test can script exact
// bytes and exact uniform() results. Scripted bytes are handed out first, in order, also to uniform(),
// which then samples them as the real source does.
class SimRandom : public RandomSource {
public:
    explicit SimRandom(std::uint64_t seed = 1) : generator_(seed) {}

    std::vector<std::uint8_t> bytes(std::size_t count) override;

    // A scripted result if there is one (it must be below upperExclusive, else std::logic_error),
    // otherwise rejection sampling over bytes().
    std::uint32_t uniform(std::uint32_t upperExclusive) override;

    void scriptBytes(const std::vector<std::uint8_t>& bytes);
    void scriptUniform(std::uint32_t value);

    // How many bytes have been handed out so far.
    std::size_t bytesDrawn() const { return bytesDrawn_; }

private:
    std::mt19937_64 generator_;
    std::deque<std::uint8_t> scriptedBytes_;
    std::deque<std::uint32_t> scriptedUniform_;
    std::size_t bytesDrawn_ = 0;
};

}  // namespace kovrel
