#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "Agent/Control/DdcCi.h"
#include "platform/DisplayBrightness.h"
#include "platform/Logger.h"
#include "platform/MonotonicClock.h"

namespace kovrel {

// The display input and output behind the brightness service: the built-in panel, and the external displays
// over DDC/CI with their retries and waits. Its calls block and must run on the brightness work queue, one
// at a time; nothing here is touched from any other thread.
//
// External displays are found once and kept; they are looked for again only after a read or write that no
// display answered, and at most every 5 s, so a slider dragged with no display attached does not rescan the
// buses on every move. A display's maximum luminance is read once per discovery.
class BrightnessWorker {
public:
    // The queue's name: the agent's bundle identifier and ".brightness".
    static constexpr const char* queueLabel = "app.kovrel.Agent.brightness";
    static constexpr std::chrono::seconds rediscoveryInterval{5};
    static constexpr int readAttempts = 3;
    static constexpr std::chrono::milliseconds readWait{50};
    static constexpr std::chrono::milliseconds writeRetryWait{20};
    // What a display that does not tell its maximum is assumed to have.
    static constexpr std::uint16_t assumedMaximum = 100;

    // All three must outlive the worker; the clock and logger are read from the worker thread.
    BrightnessWorker(DisplayBrightness& displays, const MonotonicClock& clock, Logger& logger);

    // The built-in panel's level when it answers, else the first external display that answers with a
    // maximum of at least 1 (the one that answered last tried first): current / maximum. None when nothing
    // answered.
    std::optional<double> read();
    // Sets the built-in panel and every external display; whether any of them took the level.
    bool write(double level);

private:
    struct External {
        std::shared_ptr<I2CChannel> channel;
        std::optional<std::uint16_t> maxValue;
    };

    std::vector<External>& discover();
    bool rediscoveryDue() const;
    std::optional<double> readExternals();
    bool writeAll(double level);
    std::optional<DdcCi::FeatureValue> ddcRead(I2CChannel& channel);
    bool ddcWrite(I2CChannel& channel, std::uint16_t value);

    DisplayBrightness& displays_;
    const MonotonicClock& clock_;
    Logger& logger_;
    std::optional<std::vector<External>> externals_;
    std::optional<std::chrono::nanoseconds> lastDiscovery_;  // none: never
    std::size_t lastResponsive_ = 0;
};

}  // namespace kovrel
