/*
 * Simulates brightness control for tests: a built-in panel held as an optional float, and external
 * displays that answer a DDC/CI-style exchange over an I2C channel. A write is checked for
 * address, framing and checksum, then either arms a reply or stores a new current value. The next
 * read consumes that reply and builds a checksummed frame from maximum and current. Discovery,
 * sleeps and every transfer go into one transcript owned by SimDisplayBrightness, in call order.
 */
#include "platform/sim/SimDisplayBrightness.h"

#include <cstdio>

namespace kovrel {
namespace {

// Writes each byte as two uppercase hex digits, with single spaces between them. For example,
// {0x82, 0x01, 0x10} gives "82 01 10", and empty input gives an empty string.
std::string hex(std::span<const std::uint8_t> bytes) {
    std::string text;
    for (std::uint8_t byte : bytes) {
        char digits[4];
        std::snprintf(digits, sizeof digits, "%02X", byte);
        if (!text.empty()) text += ' ';
        text += digits;
    }
    return text;
}

}  // namespace

int SimDdcDisplay::write(std::uint8_t chipAddress, std::uint8_t offset, std::span<const std::uint8_t> bytes) {
    transcript_.push_back(name_ + " write " + hex(bytes));
    // Any write, even one that fails, discards a reply armed by an earlier request.
    replyReady_ = false;
    if (failingWrites > 0) {
        --failingWrites;
        return busError;
    }
    if (chipAddress != 0x37) return busError;  // nobody at that address
    std::uint8_t checksum = 0x6E ^ offset;
    // The checksum covers the offset and every byte except the last, and that last byte must equal
    // it. The first byte must be 0x80 plus the message length, so a four-byte frame starts with
    // 0x82.
    for (std::size_t i = 0; i + 1 < bytes.size(); ++i) checksum ^= bytes[i];
    const bool framed = offset == 0x51 && bytes.size() >= 3 && bytes[0] == (0x80 | static_cast<std::uint8_t>(bytes.size() - 2)) &&
                        checksum == bytes.back();
    if (!framed) {
        ++malformedRequests;  // a real display ignores it; the bus transfer itself succeeded
        return 0;
    }
    const std::span<const std::uint8_t> message = bytes.subspan(1, bytes.size() - 2);
    if (message.size() == 2 && message[0] == 0x01) {
        replyReady_ = true;
    } else if (message.size() == 4 && message[0] == 0x03 && message[1] == 0x10) {
        // The value is big-endian: message bytes 0x00 0x4B set current to 75.
        current = static_cast<std::uint16_t>(message[2] << 8 | message[3]);
        taken.push_back(current);
    } else {
        ++malformedRequests;
    }
    return 0;
}

int SimDdcDisplay::read(std::uint8_t /*chipAddress*/, std::uint8_t /*offset*/, std::span<std::uint8_t> buffer) {
    transcript_.push_back(name_ + " read");
    // A reply can be read only once; a second read without a new request fails.
    if (!answersReads || !replyReady_) return busError;
    replyReady_ = false;
    std::vector<std::uint8_t> reply{0x6E,
                                    0x88,
                                    0x02,
                                    0x00,
                                    0x10,
                                    0x00,
                                    static_cast<std::uint8_t>(maximum >> 8),
                                    static_cast<std::uint8_t>(maximum & 0xFF),
                                    static_cast<std::uint8_t>(current >> 8),
                                    static_cast<std::uint8_t>(current & 0xFF)};
    std::uint8_t checksum = 0x50;
    for (std::uint8_t byte : reply) checksum ^= byte;
    reply.push_back(checksum);
    if (garbleReply) garbleReply(reply);
    // Copies only as many bytes as both hold, so a short buffer gets a truncated reply and a long
    // buffer keeps its tail unchanged.
    for (std::size_t i = 0; i < buffer.size() && i < reply.size(); ++i) buffer[i] = reply[i];
    return 0;
}

std::optional<float> SimDisplayBrightness::readBuiltIn() {
    if (builtInFails) return std::nullopt;
    return builtIn;
}

bool SimDisplayBrightness::writeBuiltIn(float level) {
    if (!builtIn || builtInFails) return false;
    builtInWrites.push_back(level);
    builtIn = level;
    return true;
}

std::vector<std::shared_ptr<I2CChannel>> SimDisplayBrightness::discoverExternals() {
    ++discoveryCount;
    transcript.push_back("discover");
    return {externals.begin(), externals.end()};
}

void SimDisplayBrightness::sleep(std::chrono::microseconds duration) {
    transcript.push_back("sleep " + std::to_string(duration.count()));
    // Without a clock the wait is only logged.
    if (clock_ != nullptr) clock_->advance(duration);
}

SimDdcDisplay& SimDisplayBrightness::addExternal(std::string name) {
    // The display writes into this object's transcript through a reference, so its traffic and the
    // discoveries share one ordered list.
    externals.push_back(std::make_shared<SimDdcDisplay>(std::move(name), transcript));
    return *externals.back();
}

}  // namespace kovrel
