#pragma once

#include <optional>
#include <string>

#include "platform/QRCodeEncoding.h"

namespace kovrel {

// What the pairing window shows, whole. Texts are UTF-8 and already localized; the QR code is a module
// bitmap (quiet zone included), so two states compare field by field.
struct PairingWindowViewState {
    enum class Phase {
        waiting,  // a pairing window is open
        expired,  // no window open and no phone paired since the last new code
        paired    // a phone paired since the last new code
    };

    Phase phase = Phase::waiting;
    std::string title;
    std::string message;
    // Present only while waiting and when the QR code could be made.
    std::optional<QRModuleBitmap> qrImage;
    // Three digits, a blank, three digits; empty outside `waiting`.
    std::string codeText;
    // The countdown; empty outside `waiting`.
    std::string remainingText;
    std::string actionTitle;

    friend bool operator==(const PairingWindowViewState&, const PairingWindowViewState&) = default;
};

}  // namespace kovrel
