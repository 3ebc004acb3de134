#include "Agent/Core/PairingService.h"

#include <QString>
#include <algorithm>
#include <cstdio>
#include <utility>

#include "Agent/Core/Loggers.h"
#include "shared/ErrorCode.h"
#include "shared/KovrelProtocol.h"
#include "shared/PairingAgreement.h"

namespace kovrel {

namespace {

constexpr std::uint32_t codeRange = 1'000'000;  // codes 000000 to 999999

ServiceError pairingFailed(std::string detail) {
    return ServiceError{ErrorCode::pairingFailed(), std::move(detail)};
}

// Names compare as text under canonical equivalence, so "é" typed as one code point or as "e" with a
// combining accent is the same name; letter case still matters.
QString canonicalName(const std::string& name) {
    return QString::fromStdString(name).normalized(QString::NormalizationForm_C);
}

void removeDevicesWithId(std::vector<PairedDevice>& devices, const Uuid& id) {
    std::erase_if(devices, [&](const PairedDevice& device) { return device.id == id; });
}

}  // namespace

PairingService::PairingService(DeviceStore& store, Uuid agentId, std::string agentName,
                               const MonotonicClock& clock, const WallClock& wallClock, RandomSource& random,
                               Logger& logger)
    : store_(store),
      agentId_(agentId),
      agentName_(std::move(agentName)),
      clock_(clock),
      wallClock_(wallClock),
      random_(random),
      logger_(logger) {}

void PairingService::openWindow() {
    char code[16];
    std::snprintf(code, sizeof code, "%06d", static_cast<int>(random_.uniform(codeRange)));
    PairingInvitation invitation{agentId_, agentName_, random_.bytes(invitationSecretSize)};
    window_ =
        PairingWindow{code, std::move(invitation), clock_.now() + KovrelProtocol::pairingWindowLifetime};
    startGeneration();
    notify(PairingEvent::windowChanged());
}

void PairingService::closeWindow() {
    if (!window_) return;
    window_.reset();
    startGeneration();
    notify(PairingEvent::windowChanged());
}

void PairingService::expireWindowIfNeeded() {
    if (window_ && clock_.now() >= window_->expiresAt) closeWindow();
}

void PairingService::recordHandshakeFailure() {
    if (!window_) return;
    ++failedHandshakes_;
    if (failedHandshakes_ < maxFailedHandshakes) return;
    writeLog(logger_, LogTexts::pairingHandshakeFailuresClosedWindow, static_cast<long>(failedHandshakes_));
    closeWindow();
    notify(PairingEvent::tooManyAttempts());
}

Expected<PairOK, ServiceError> PairingService::pair(const PairRequest& request) {
    expireWindowIfNeeded();
    if (!window_) return pairingFailed("pairing window closed");

    const Uuid newId = Uuid::random();
    const PairingAgreement agreement;
    auto credentials = agreement.deriveCredentials(request.publicKey, newId);
    if (!credentials) return pairingFailed("invalid public key");

    // Every change of this pairing is made on a copy and saved once, so that a failed save leaves the list
    // exactly as the file has it: no half-done pairing, no device whose phone was told the pairing failed.
    const std::vector<PairedDevice> before = store_.devices();
    std::vector<PairedDevice> after = before;

    // The phone's own earlier entry, proven by the token it held; a token of another device proves nothing.
    if (request.previousDeviceId && request.previousToken &&
        store_.deviceIdForToken(*request.previousToken) == request.previousDeviceId) {
        removeDevicesWithId(after, *request.previousDeviceId);
    }

    const QString name = canonicalName(request.deviceName);
    std::set<Uuid> sameName;
    for (const auto& device : after) {
        if (canonicalName(device.name) == name) sameName.insert(device.id);
    }
    std::erase_if(after, [&](const PairedDevice& device) { return sameName.contains(device.id); });

    after.push_back(PairedDevice{newId, request.deviceName, std::move(credentials->token),
                                 std::move(credentials->deviceSecret), wallClock_.now()});

    store_.setDevices(std::move(after));
    auto saved = store_.save();
    if (!saved) {
        store_.setDevices(before);
        return pairingFailed("save failed: " + saved.error().description);
    }

    // A successful pairing closes the window by itself, without a closeWindow of its own.
    window_.reset();
    startGeneration();
    notify(PairingEvent::windowChanged());
    notify(PairingEvent::devicesChanged());
    notify(PairingEvent::paired(request.deviceName));
    return PairOK{newId, agentId_, agentName_, agreement.publicKeyText()};
}

void PairingService::removeDevice(const Uuid& deviceId) {
    std::vector<PairedDevice> devices = store_.devices();
    removeDevicesWithId(devices, deviceId);
    store_.setDevices(std::move(devices));
    auto saved = store_.save();
    if (!saved) writeLog(logger_, LogTexts::unpairSaveFailed, saved.error());
    notify(PairingEvent::devicesChanged());
}

Subscription PairingService::observe(PairingObserver observer) {
    return observers_.observe(std::move(observer));
}

std::vector<PreSharedKey> PairingService::preSharedKeys() const {
    std::vector<PreSharedKey> keys;
    for (const auto& device : store_.devices()) {
        if (auto key = device.preSharedKey()) keys.push_back(std::move(*key));
    }
    if (window_) {
        keys.push_back(PreSharedKey::forInvitation(window_->invitation.secret));
        keys.push_back(PreSharedKey::forCode(window_->code));
    }
    return keys;
}

std::set<Uuid> PairingService::pairedDeviceIds() const {
    std::set<Uuid> ids;
    for (const auto& device : store_.devices()) ids.insert(device.id);
    return ids;
}

void PairingService::notify(const PairingEvent& event) {
    observers_.notify(event);
}

void PairingService::startGeneration() {
    ++pairingGeneration_;
    failedHandshakes_ = 0;
}

}  // namespace kovrel
