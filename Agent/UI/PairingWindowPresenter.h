#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "Agent/Core/PairingEvent.h"
#include "Agent/Core/PairingServicing.h"
#include "Agent/UI/PairingWindowViewState.h"
#include "Agent/UI/QRCodeRendering.h"
#include "platform/MonotonicClock.h"
#include "platform/ObserverList.h"

namespace kovrel {

// The pairing window's logic: which display shows (waiting with the code and its QR code, expired, blocked
// after too many wrong codes, paired), the countdown, and the window's two actions. The view only draws
// `state()` and forwards its appearance, disappearance, ticks and button here.
//
// Main thread only. The clock must be the one the pairing service measures expiry on, or the countdown
// and the expiry disagree.
class PairingWindowPresenter {
public:
    // The last URL rendered and what came of it (also a failure, so that it is not retried).
    struct QRCacheEntry {
        std::string url;
        std::optional<QRModuleBitmap> image;

        friend bool operator==(const QRCacheEntry&, const QRCacheEntry&) = default;
    };

    // The context under which the window's texts are translated.
    static constexpr const char* translationContext = "PairingWindow";

    // Registers with the pairing service for as long as the presenter lives; builds no state yet (the
    // window's first appearance does).
    PairingWindowPresenter(PairingServicing& pairing, QRCodeRendering& qrCodes, const MonotonicClock& clock);

    PairingWindowPresenter(const PairingWindowPresenter&) = delete;
    PairingWindowPresenter& operator=(const PairingWindowPresenter&) = delete;

    const PairingWindowViewState& state() const { return state_; }
    const std::optional<std::string>& pairedDeviceName() const { return pairedDeviceName_; }
    bool isBlocked() const { return isBlocked_; }
    const std::optional<QRCacheEntry>& qrCache() const { return qrCache_; }

    // Called after every assignment of the state, and after every write that changes the paired name, the
    // blocked flag or the QR cache.
    Subscription observe(std::function<void()> observer) { return changed_.observe(std::move(observer)); }

    // The pairing service's observer: remembers a paired phone's name or the block, then refreshes.
    void onPairingEvent(const PairingEvent& event);
    // Rebuilds the whole state from the service and the fields above, in one notification.
    void refresh();
    // One countdown step: lets the service close an expired window, then refreshes.
    void tick();
    // The QR code for the URL, rendered once per URL.
    std::optional<QRModuleBitmap> qrImage(const std::string& url);

    // The window appeared or its button was pressed: forget the paired phone and the block, then open a
    // new pairing window (whose report refreshes the state).
    void startNewCode();
    // The window went away: its code stops being accepted at once.
    void closeWindowOnDisappear();

    // "012345" as "012 345".
    static std::string groupedCode(const std::string& code);
    // The localized countdown for this much time left: whole minutes, a colon and two-digit seconds,
    // fractions of a second dropped, never below 0:00.
    static std::string remainingText(std::chrono::nanoseconds remaining);

private:
    void setPairedDeviceName(std::optional<std::string> name);
    void setBlocked(bool blocked);

    PairingWindowViewState state_;
    PairingServicing& pairing_;
    QRCodeRendering& qrCodes_;
    const MonotonicClock& clock_;
    std::optional<std::string> pairedDeviceName_;
    bool isBlocked_ = false;
    std::optional<QRCacheEntry> qrCache_;
    ObserverList<> changed_;
    Subscription pairingSubscription_;
};

}  // namespace kovrel
