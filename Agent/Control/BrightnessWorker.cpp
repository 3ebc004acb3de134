#include "Agent/Control/BrightnessWorker.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "Agent/Core/Loggers.h"

namespace kovrel {

BrightnessWorker::BrightnessWorker(DisplayBrightness& displays, const MonotonicClock& clock, Logger& logger)
    : displays_(displays), clock_(clock), logger_(logger) {}

std::vector<BrightnessWorker::External>& BrightnessWorker::discover() {
    if (externals_) return *externals_;
    // Stamped first, so that a discovery that finds nothing also holds off the next one.
    lastDiscovery_ = clock_.now();
    std::vector<External> found;
    for (auto& channel : displays_.discoverExternals()) {
        if (channel) found.push_back(External{std::move(channel), std::nullopt});
    }
    writeLog(logger_, LogTexts::externalDisplaysFound, static_cast<long>(found.size()));
    externals_ = std::move(found);
    return *externals_;
}

bool BrightnessWorker::rediscoveryDue() const {
    return !lastDiscovery_ || clock_.now() - *lastDiscovery_ >= rediscoveryInterval;
}

std::optional<DdcCi::FeatureValue> BrightnessWorker::ddcRead(I2CChannel& channel) {
    const std::vector<std::uint8_t> request = DdcCi::getFeatureRequest(DdcCi::luminance);
    for (int attempt = 0; attempt < readAttempts; ++attempt) {
        const int written = channel.write(DdcCi::chipAddress, DdcCi::sourceAddress, request);
        // The display needs the time to prepare its reply, also when the write looked failed: it may have
        // arrived all the same.
        displays_.sleep(readWait);
        std::array<std::uint8_t, DdcCi::replyReadLength> reply{};
        const int read = channel.read(DdcCi::chipAddress, DdcCi::sourceAddress, reply);
        if (written == 0 && read == 0) {
            if (auto value = DdcCi::parseGetFeatureReply(reply, DdcCi::luminance)) return value;
        }
        displays_.sleep(readWait);
    }
    return std::nullopt;
}

bool BrightnessWorker::ddcWrite(I2CChannel& channel, std::uint16_t value) {
    const std::vector<std::uint8_t> request = DdcCi::setFeatureRequest(DdcCi::luminance, value);
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (channel.write(DdcCi::chipAddress, DdcCi::sourceAddress, request) == 0) return true;
        displays_.sleep(writeRetryWait);
    }
    return false;
}

std::optional<double> BrightnessWorker::readExternals() {
    std::vector<External>& list = discover();
    if (list.empty()) return std::nullopt;
    std::vector<std::size_t> order{std::min(list.size() - 1, lastResponsive_)};
    for (std::size_t index = 0; index < list.size(); ++index) {
        if (index != order.front()) order.push_back(index);
    }
    for (std::size_t index : order) {
        const auto value = ddcRead(*list[index].channel);
        if (value && value->maximum >= 1) {
            list[index].maxValue = value->maximum;
            lastResponsive_ = index;
            return static_cast<double>(value->current) / value->maximum;
        }
    }
    return std::nullopt;
}

bool BrightnessWorker::writeAll(double level) {
    std::vector<External>& list = discover();
    bool anyTook = false;
    for (External& display : list) {
        if (!display.maxValue) {
            const auto value = ddcRead(*display.channel);
            // A reported maximum of 0 is no maximum at all: taken at its word it would drive the display
            // dark and keep it there until the next discovery.
            display.maxValue = value && value->maximum >= 1 ? value->maximum : assumedMaximum;
        }
        const auto target = static_cast<std::uint16_t>(std::lround(*display.maxValue * level));
        if (ddcWrite(*display.channel, target)) anyTook = true;
    }
    return anyTook;
}

std::optional<double> BrightnessWorker::read() {
    if (auto builtIn = displays_.readBuiltIn()) return static_cast<double>(*builtIn);
    if (auto level = readExternals()) return level;
    if (!rediscoveryDue()) return std::nullopt;
    externals_.reset();
    return readExternals();
}

bool BrightnessWorker::write(double level) {
    const bool builtInTook = displays_.writeBuiltIn(static_cast<float>(level));
    // The externals follow the panel, so that every screen ends at the same level.
    const bool externalTook = writeAll(level);
    if (builtInTook || externalTook) return true;
    if (!rediscoveryDue()) return false;
    externals_.reset();
    return writeAll(level);
}

}  // namespace kovrel
