/*
 * Builds and reads the DDC/CI byte frames for VCP feature requests. A shared frame helper adds the
 * length byte and the XOR checksum that both request builders need. The reply parser checks a Get
 * VCP Feature reply field by field before it reads any value out of it.
 */
#include "Agent/Control/DdcCi.h"

namespace kovrel {
namespace {

constexpr std::uint8_t getFeatureOpcode = 0x01;
constexpr std::uint8_t getFeatureReplyOpcode = 0x02;
constexpr std::uint8_t setFeatureOpcode = 0x03;
constexpr std::uint8_t lengthFlag = 0x80;
constexpr std::uint8_t getFeatureReplyLength = 8;

// The length byte, the message and the checksum over destination, source, length and message.
std::vector<std::uint8_t> frame(std::initializer_list<std::uint8_t> message) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(message.size() + 2);
    // The length byte is 0x80 ORed with the message length: 0x82 for a get, 0x84 for a set.
    bytes.push_back(static_cast<std::uint8_t>(lengthFlag | message.size()));
    bytes.insert(bytes.end(), message.begin(), message.end());
    // For getFeatureRequest(0x10) the checksum is 0x6E ^ 0x51 ^ 0x82 ^ 0x01 ^ 0x10 = 0xAC, so the
    // frame is 0x82 0x01 0x10 0xAC.
    std::uint8_t checksum = DdcCi::destinationAddress ^ DdcCi::sourceAddress;
    for (std::uint8_t byte : bytes) checksum ^= byte;
    bytes.push_back(checksum);
    return bytes;
}

}  // namespace

std::vector<std::uint8_t> DdcCi::getFeatureRequest(std::uint8_t code) {
    return frame({getFeatureOpcode, code});
}

std::vector<std::uint8_t> DdcCi::setFeatureRequest(std::uint8_t code, std::uint16_t value) {
    // The value goes out high byte first: 300 is sent as 0x01 0x2C.
    return frame({setFeatureOpcode, code, static_cast<std::uint8_t>(value >> 8),
                  static_cast<std::uint8_t>(value & 0xFF)});
}

std::optional<DdcCi::FeatureValue> DdcCi::parseGetFeatureReply(std::span<const std::uint8_t> reply,
                                                               std::uint8_t code) {
    constexpr std::size_t checksumIndex = 2 + getFeatureReplyLength;
    // The checksum sits at index 2 + 8 = 10, so a reply of fewer than 11 bytes is treated as a
    // short read.
    if (reply.size() <= checksumIndex) return std::nullopt;
    if (reply[1] != (lengthFlag | getFeatureReplyLength) || reply[2] != getFeatureReplyOpcode || reply[3] != 0x00 ||
        reply[4] != code) {
        return std::nullopt;
    }
    // reply[0], the source byte, is never compared, but it still enters the checksum.
    std::uint8_t checksum = replyChecksumSeed;
    for (std::size_t i = 0; i < checksumIndex; ++i) checksum ^= reply[i];
    if (checksum != reply[checksumIndex]) return std::nullopt;
    // The maximum is read from bytes 6 and 7 and the current value from bytes 8 and 9, each
    // big-endian.
    return FeatureValue{static_cast<std::uint16_t>(reply[8] << 8 | reply[9]),
                        static_cast<std::uint16_t>(reply[6] << 8 | reply[7])};
}

}  // namespace kovrel
