#pragma once

#include <optional>
#include <string>

#include "Agent/Core/DeviceStore.h"
#include "Agent/Core/PairingService.h"
#include "platform/sim/SimClock.h"
#include "platform/sim/SimCredentialStore.h"
#include "platform/sim/SimFileSystem.h"
#include "platform/sim/SimLogger.h"
#include "platform/sim/SimRandom.h"
#include "platform/sim/SimWallClock.h"
#include "shared/PairingAgreement.h"
#include "shared/Payloads.h"
#include "shared/Uuid.h"

namespace kovrel {

// A real pairing service on simulated files, credentials, clocks and randomness, for the pairing window's
// tests: the events it reports come in the order the agent really reports them.
struct PairingRig {
    static inline const Uuid agentId = *Uuid::parse("3F2504E0-4F89-41D3-9A0C-0305E82C3301");

    SimFileSystem files;
    SimCredentialStore credentials;
    SimWallClock wallClock;
    SimClock clock;
    SimRandom random;
    SimLogger logger;
    DeviceStore store{"/home/user/.local/share/Kovrel", files, credentials, wallClock, logger};
    PairingService service{store, agentId, "Studio Mac", clock, wallClock, random, logger};

    // A phone pairs through the open window under this name.
    bool pairPhone(std::string name) {
        PairingAgreement phone;
        return service.pair(PairRequest{std::move(name), phone.publicKeyText(), std::nullopt, std::nullopt})
            .ok();
    }

    // Wrong codes until the service closes the window.
    void failHandshakesUntilBlocked() {
        for (int i = 0; i < PairingService::maxFailedHandshakes; ++i) service.recordHandshakeFailure();
    }
};

}  // namespace kovrel
