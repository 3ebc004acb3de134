#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/DisplayBrightness.h"
#include "platform/sim/SimClock.h"

namespace kovrel {

// An external display that speaks DDC/CI on its channel like a real one: it checks the framing of every
// request (chip address, source address, length, checksum), answers Get VCP Feature of the luminance with a
// framed reply, and takes Set VCP Feature. Each transfer and wait goes to the shared transcript.
class SimDdcDisplay : public I2CChannel {
public:
    SimDdcDisplay(std::string name, std::vector<std::string>& transcript)
        : name_(std::move(name)), transcript_(transcript) {}

    int write(std::uint8_t chipAddress, std::uint8_t offset, std::span<const std::uint8_t> bytes) override;
    int read(std::uint8_t chipAddress, std::uint8_t offset, std::span<std::uint8_t> buffer) override;

    std::uint16_t current = 50;
    std::uint16_t maximum = 100;
    // False: reads fail on the bus (the display does not do DDC/CI).
    bool answersReads = true;
    // How many of the next writes fail on the bus.
    int failingWrites = 0;
    // Changes each reply before it is read (an error result, a bad checksum...).
    std::function<void(std::span<std::uint8_t>)> garbleReply;

    // The values taken by Set VCP Feature, and requests that were refused as badly framed.
    std::vector<std::uint16_t> taken;
    std::size_t malformedRequests = 0;

    static constexpr int busError = 5;

private:
    std::string name_;
    std::vector<std::string>& transcript_;
    bool replyReady_ = false;
};

// A built-in panel (or none) and external displays that the test plugs in and out. Waits move the SimClock
// when one is given, as the real waits let time pass.
class SimDisplayBrightness : public DisplayBrightness {
public:
    explicit SimDisplayBrightness(SimClock* clock = nullptr) : clock_(clock) {}

    std::optional<float> readBuiltIn() override;
    bool writeBuiltIn(float level) override;
    std::vector<std::shared_ptr<I2CChannel>> discoverExternals() override;
    void sleep(std::chrono::microseconds duration) override;

    // Plugs in a display; found by the next discovery.
    SimDdcDisplay& addExternal(std::string name);
    void unplugAll() { externals.clear(); }

    // The panel's level; none: no panel.
    std::optional<float> builtIn;
    bool builtInFails = false;
    std::vector<float> builtInWrites;

    std::vector<std::shared_ptr<SimDdcDisplay>> externals;
    std::size_t discoveryCount = 0;
    // "<name> write <hex bytes>", "<name> read", "sleep <microseconds>", "discover", in order.
    std::vector<std::string> transcript;

private:
    SimClock* clock_;
};

}  // namespace kovrel
