#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <utility>

namespace kovrel {

// What the pairing service tells its observers (the menu, the pairing window and the listener).
class PairingEvent {
public:
    enum class Kind {
        paired,          // a phone was paired; carries the name from its request
        windowChanged,   // the window opened, closed or expired (also when a pairing closed it)
        devicesChanged,  // the device list changed (pairing or unpairing)
        tooManyAttempts  // the window was closed because of failed handshakes
    };

    static PairingEvent paired(std::string deviceName) {
        return PairingEvent(Kind::paired, std::move(deviceName));
    }
    static PairingEvent windowChanged() { return PairingEvent(Kind::windowChanged, {}); }
    static PairingEvent devicesChanged() { return PairingEvent(Kind::devicesChanged, {}); }
    static PairingEvent tooManyAttempts() { return PairingEvent(Kind::tooManyAttempts, {}); }

    Kind kind() const { return kind_; }
    // The paired phone's name; empty for the other kinds.
    const std::string& deviceName() const { return deviceName_; }

    // Same kind and, for `paired`, equal names.
    friend bool operator==(const PairingEvent&, const PairingEvent&) = default;

    friend std::ostream& operator<<(std::ostream& out, const PairingEvent& event) {
        switch (event.kind_) {
            case Kind::paired:
                return out << "paired(" << event.deviceName_ << ")";
            case Kind::windowChanged:
                return out << "windowChanged";
            case Kind::devicesChanged:
                return out << "devicesChanged";
            case Kind::tooManyAttempts:
                return out << "tooManyAttempts";
        }
        return out;
    }

private:
    PairingEvent(Kind kind, std::string deviceName) : kind_(kind), deviceName_(std::move(deviceName)) {}

    Kind kind_;
    std::string deviceName_;
};

// Called synchronously on the main thread, in registration order, for every event.
using PairingObserver = std::function<void(const PairingEvent&)>;

}  // namespace kovrel
