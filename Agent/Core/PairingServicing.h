#pragma once

#include <optional>
#include <vector>

#include "Agent/Core/PairedDevice.h"
#include "Agent/Core/PairingEvent.h"
#include "Agent/Core/PairingWindow.h"
#include "Agent/Core/ServiceError.h"
#include "platform/ObserverList.h"
#include "shared/Expected.h"
#include "shared/Payloads.h"
#include "shared/Uuid.h"

namespace kovrel {

// The pairing service as the pairing handler, the menu and the pairing window see it.
class PairingServicing {
public:
    virtual ~PairingServicing() = default;

    // The open window, or none.
    virtual std::optional<PairingWindow> window() const = 0;
    // The paired devices, in stored order.
    virtual std::vector<PairedDevice> devices() const = 0;

    // Opens a window with a new code and invitation, replacing an open one.
    virtual void openWindow() = 0;
    // Closes the open window; nothing happens when none is open.
    virtual void closeWindow() = 0;
    // Closes the open window once the monotonic clock is at or past its expiry.
    virtual void expireWindowIfNeeded() = 0;

    // Admits the phone that sent `request` through the open window: the reply for the phone, or
    // PAIRING_FAILED with a detail.
    virtual Expected<PairOK, ServiceError> pair(const PairRequest& request) = 0;
    // Unpairs every device with this id (none matching is no error).
    virtual void removeDevice(const Uuid& deviceId) = 0;

    virtual Subscription observe(PairingObserver observer) = 0;
};

}  // namespace kovrel
