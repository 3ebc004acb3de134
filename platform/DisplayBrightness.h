#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace kovrel {

// The I2C channel of one external display, through which the agent speaks DDC/CI. Transfers address a chip
// and, for writes, start with an offset byte (the DDC/CI source address); the caller frames the messages.
// Each transfer answers a status, 0 on success. Used on the brightness worker thread only.
class I2CChannel {
public:
    virtual ~I2CChannel() = default;

    // Sends the offset byte, then `bytes`, to the chip.
    virtual int write(std::uint8_t chipAddress, std::uint8_t offset, std::span<const std::uint8_t> bytes) = 0;
    // Reads `buffer.size()` bytes from the chip into `buffer`. A backend whose bus has no offset for reads
    // ignores it.
    virtual int read(std::uint8_t chipAddress, std::uint8_t offset, std::span<std::uint8_t> buffer) = 0;
};

// The displays whose brightness the agent sets: the built-in panel and the external displays that have a
// DDC/CI channel. Every call is made on the brightness worker thread, never on the main thread, one at a
// time; calls may block (bus transfers, the waits DDC/CI needs between commands).
class DisplayBrightness {
public:
    virtual ~DisplayBrightness() = default;

    // The built-in panel's brightness from 0 to 1; none when there is no panel or it cannot be read.
    virtual std::optional<float> readBuiltIn() = 0;
    // Sets the built-in panel; false when there is no panel or the write failed.
    virtual bool writeBuiltIn(float level) = 0;

    // The channels of the external displays connected now, in a stable order. Only buses that belong to a
    // display are ever returned, so that nothing else on an I2C bus is spoken to.
    virtual std::vector<std::shared_ptr<I2CChannel>> discoverExternals() = 0;

    // Blocks the calling (worker) thread for the duration.
    virtual void sleep(std::chrono::microseconds duration) = 0;
};

}  // namespace kovrel
