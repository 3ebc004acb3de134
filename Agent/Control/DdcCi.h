#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kovrel {

// The DDC/CI messages the agent exchanges with an external display to read and set its luminance (VCP
// feature 0x10), framed as the display expects them. Pure functions: the bus transfers and the waits
// between them belong to the caller.
struct DdcCi {
    // The display's DDC/CI chip on the I2C bus.
    static constexpr std::uint8_t chipAddress = 0x37;
    // The host's source address: the first byte of every request, written as the transfer's offset.
    static constexpr std::uint8_t sourceAddress = 0x51;
    // The display's address as a write destination; every request checksum starts from it.
    static constexpr std::uint8_t destinationAddress = 0x6E;
    // The host's address as the destination of a reply; the reply checksum starts from it.
    static constexpr std::uint8_t replyChecksumSeed = 0x50;
    static constexpr std::uint8_t luminance = 0x10;

    // A Get VCP Feature reply is read as this many bytes into a zeroed buffer (one more than the reply).
    static constexpr std::size_t replyReadLength = 12;

    struct FeatureValue {
        std::uint16_t current = 0;
        std::uint16_t maximum = 0;

        friend bool operator==(const FeatureValue&, const FeatureValue&) = default;
    };

    // 0x82 0x01 code checksum: the bytes after the source address.
    static std::vector<std::uint8_t> getFeatureRequest(std::uint8_t code);
    // 0x84 0x03 code high low checksum.
    static std::vector<std::uint8_t> setFeatureRequest(std::uint8_t code, std::uint16_t value);

    // The value in a Get VCP Feature reply: source address, length 8 | 0x80, opcode 0x02, result 0x00 (the
    // display supports the code), the code asked for, type, maximum and current (big-endian) and a checksum
    // over everything before it, seeded with the reply seed. None for any other reply: an error result, a
    // reply to another code, a garbled or short transfer.
    static std::optional<FeatureValue> parseGetFeatureReply(std::span<const std::uint8_t> reply, std::uint8_t code);
};

}  // namespace kovrel
