#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Agent/Core/DeviceStore.h"
#include "Agent/Core/PairingServicing.h"
#include "Agent/Core/PreSharedKeyProviding.h"
#include "platform/Logger.h"
#include "platform/MonotonicClock.h"
#include "platform/ObserverList.h"
#include "platform/RandomSource.h"
#include "platform/WallClock.h"

namespace kovrel {

// Everything that admits a new phone: the pairing window (six-digit code and QR invitation), the pairing
// generation, the count of failed handshakes while a window is open, the key list the listener offers,
// pairing and unpairing. It owns the changes to the device store's list and reports each change to its
// observers. Main thread only; observers are called synchronously from the operation that changed the state.
class PairingService : public PairingServicing, public PreSharedKeyProviding {
public:
    // Failed handshakes that close an open window.
    static constexpr int maxFailedHandshakes = 10;
    static constexpr std::size_t invitationSecretSize = 16;

    // `agentName` is the computer's name (the composition root passes "Mac" when there is none). The
    // monotonic clock decides expiry; the wall clock dates new devices.
    PairingService(DeviceStore& store, Uuid agentId, std::string agentName, const MonotonicClock& clock,
                   const WallClock& wallClock, RandomSource& random, Logger& logger);

    PairingService(const PairingService&) = delete;
    PairingService& operator=(const PairingService&) = delete;

    // PairingServicing
    std::optional<PairingWindow> window() const override { return window_; }
    std::vector<PairedDevice> devices() const override { return store_.devices(); }
    void openWindow() override;
    void closeWindow() override;
    void expireWindowIfNeeded() override;
    // The list changes of one pairing (removing the phone's earlier entry and devices of the same name,
    // appending the new device) are saved together. When that save fails nothing changes: the list, the
    // window and the counters stay as they were and no event is sent.
    Expected<PairOK, ServiceError> pair(const PairRequest& request) override;
    // The removal stays in memory even when the save fails (logged); devicesChanged is sent in every case.
    void removeDevice(const Uuid& deviceId) override;
    Subscription observe(PairingObserver observer) override;

    // PreSharedKeyProviding
    std::vector<PreSharedKey> preSharedKeys() const override;
    std::int64_t pairingGeneration() const override { return pairingGeneration_; }
    std::set<Uuid> pairedDeviceIds() const override;
    void recordHandshakeFailure() override;

    // Failed handshakes counted against the open window.
    int failedHandshakes() const { return failedHandshakes_; }

private:
    void notify(const PairingEvent& event);
    // A window opened or closed: a new generation, with its own count of failures.
    void startGeneration();

    std::optional<PairingWindow> window_;
    std::int64_t pairingGeneration_ = 0;
    int failedHandshakes_ = 0;
    DeviceStore& store_;
    Uuid agentId_;
    std::string agentName_;
    const MonotonicClock& clock_;
    const WallClock& wallClock_;
    RandomSource& random_;
    Logger& logger_;
    ObserverList<const PairingEvent&> observers_;
};

}  // namespace kovrel
