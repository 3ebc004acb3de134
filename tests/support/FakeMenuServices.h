#pragma once

#include <string>
#include <vector>

#include "Agent/Core/AppLifecycleServicing.h"
#include "Agent/Core/PairingServicing.h"
#include "Agent/Core/ServerStatusProviding.h"

namespace kovrel {

// The listener as the menu sees it: a status that tests set, and the single status callback slot.
class FakeServerStatus : public ServerStatusProviding {
public:
    ServerStatus status() const override { return current; }
    const StatusCallback& onStatusChange() const override { return callback; }
    void setOnStatusChange(StatusCallback replacement) override { callback = std::move(replacement); }

    // Writes the status and calls the slot, as the listener does.
    void publish(ServerStatus status) {
        current = std::move(status);
        if (callback) callback(current);
    }

    ServerStatus current;
    StatusCallback callback;
};

// A pairing service whose device list tests set; unpairing is recorded and does not notify by itself.
class FakePairing : public PairingServicing {
public:
    std::optional<PairingWindow> window() const override { return std::nullopt; }
    std::vector<PairedDevice> devices() const override { return storedDevices; }
    void openWindow() override {}
    void closeWindow() override {}
    void expireWindowIfNeeded() override {}
    Expected<PairOK, ServiceError> pair(const PairRequest&) override {
        return ServiceError{ErrorCode::pairingFailed(), std::nullopt};
    }
    void removeDevice(const Uuid& deviceId) override { removed.push_back(deviceId); }
    Subscription observe(PairingObserver observer) override { return observers.observe(std::move(observer)); }

    std::vector<PairedDevice> storedDevices;
    std::vector<Uuid> removed;
    ObserverList<const PairingEvent&> observers;
};

// Records the order of what the menu asks of the application and the windows it opens.
class RecordingLifecycle : public AppLifecycleServicing {
public:
    void bringToFront() override { calls.push_back("bringToFront"); }

    std::vector<std::string> calls;
};

}  // namespace kovrel
