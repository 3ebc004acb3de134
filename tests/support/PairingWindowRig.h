#pragma once

#include "Agent/UI/PairingWindowPresenter.h"
#include "Agent/UI/PairingWindowView.h"
#include "Agent/UI/QRCodeService.h"
#include "platform/linux/QrencodeEncoder.h"
#include "platform/sim/SimScheduler.h"
#include "tests/support/PairingRig.h"

namespace kovrel {

// The pairing window as the agent builds it, on a real pairing service and the real QR encoder, its timers
// on the rig's simulated clock, for the window's tests and the language gallery.
struct PairingWindowRig {
    PairingRig rig;
    QrencodeEncoder encoder;
    QRCodeService qrCodes{encoder};
    PairingWindowPresenter presenter{rig.service, qrCodes, rig.clock};
    SimScheduler scheduler{rig.clock};
    PairingWindowView view{presenter, scheduler};
};

}  // namespace kovrel
