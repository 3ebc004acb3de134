/*
 * Hands out randomness in a fixed order: scripted bytes first, then output from the seeded
 * generator. uniform() prefers scripted results and otherwise falls back to sampling.
 */
#include "platform/sim/SimRandom.h"

#include <stdexcept>

namespace kovrel {

std::vector<std::uint8_t> SimRandom::bytes(std::size_t count) {
    std::vector<std::uint8_t> result;
    result.reserve(count);
    // Scripted bytes run out before the generator is used. For example, with 2 scripted bytes and
    // count 5, the result is those 2 bytes followed by 3 generated ones.
    while (result.size() < count && !scriptedBytes_.empty()) {
        result.push_back(scriptedBytes_.front());
        scriptedBytes_.pop_front();
    }
    while (result.size() < count) {
        // Only the low byte of each 64-bit output is used.
        result.push_back(static_cast<std::uint8_t>(generator_() & 0xFF));
    }
    // Counts every byte handed out, whether scripted or generated.
    bytesDrawn_ += count;
    return result;
}

std::uint32_t SimRandom::uniform(std::uint32_t upperExclusive) {
    if (!scriptedUniform_.empty()) {
        const std::uint32_t value = scriptedUniform_.front();
        scriptedUniform_.pop_front();
        // When upperExclusive is zero, the range check is skipped and any scripted value is
        // returned.
        if (upperExclusive != 0 && value >= upperExclusive) {
            throw std::logic_error("SimRandom: scripted uniform value is out of range");
        }
        return value;
    }
    return uniformByRejection(upperExclusive);
}

void SimRandom::scriptBytes(const std::vector<std::uint8_t>& bytes) {
    scriptedBytes_.insert(scriptedBytes_.end(), bytes.begin(), bytes.end());
}

void SimRandom::scriptUniform(std::uint32_t value) {
    scriptedUniform_.push_back(value);
}

}  // namespace kovrel
