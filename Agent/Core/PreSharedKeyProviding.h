#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "Agent/Core/PairingEvent.h"
#include "platform/ObserverList.h"
#include "shared/PreSharedKey.h"
#include "shared/Uuid.h"

namespace kovrel {

// The pairing service as the listener sees it: which keys TLS accepts, and what to count.
class PreSharedKeyProviding {
public:
    virtual ~PreSharedKeyProviding() = default;

    // Built anew on every call: each paired device's key in stored order (devices without a usable secret
    // left out), then, only while a window is open, the invitation's key and then the code's key.
    virtual std::vector<PreSharedKey> preSharedKeys() const = 0;
    // Changes whenever a window opens or closes (a successful pairing closes it), so that connections
    // accepted under an older window can be told apart.
    virtual std::int64_t pairingGeneration() const = 0;
    // The ids of the stored devices.
    virtual std::set<Uuid> pairedDeviceIds() const = 0;

    virtual void expireWindowIfNeeded() = 0;
    // One connection failed its TLS handshake. Counted only while a window is open; enough of them close
    // the window.
    virtual void recordHandshakeFailure() = 0;

    virtual Subscription observe(PairingObserver observer) = 0;
};

}  // namespace kovrel
