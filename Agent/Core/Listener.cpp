#include "Agent/Core/Listener.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "Agent/Core/Loggers.h"
#include "Agent/Core/WebSocketTransport.h"
#include "shared/KovrelNetwork.h"
#include "shared/KovrelProtocol.h"
#include "shared/MessageCodec.h"

namespace kovrel {

std::shared_ptr<Listener> Listener::create(std::shared_ptr<MessageRouter> router,
                                           std::shared_ptr<SyncCoordinator> sync, PreSharedKeyProviding& keys,
                                           Uuid agentId, std::string serviceName, Ports ports) {
    return std::shared_ptr<Listener>(
        new Listener(std::move(router), std::move(sync), keys, agentId, std::move(serviceName), ports));
}

Listener::Listener(std::shared_ptr<MessageRouter> router, std::shared_ptr<SyncCoordinator> sync,
                   PreSharedKeyProviding& keys, Uuid agentId, std::string serviceName, Ports ports)
    : router_(std::move(router)),
      sync_(std::move(sync)),
      keys_(keys),
      agentId_(agentId),
      serviceName_(std::move(serviceName)),
      ports_(ports),
      turns_(RequestTurns::create(ports.scheduler, ports.clock)) {}

Listener::~Listener() {
    // In the agent the listener lives as long as the process; this matters to tests and to an orderly exit.
    if (livenessTimer_) livenessTimer_->cancel();
    for (const PendingHandshake& pending : handshakes_) pending.deadline->cancel();
    if (hasListener_) ports_.network.stop();
}

void Listener::start() {
    pairingChanges_ = keys_.observe([this](const PairingEvent& event) { handlePairingEvent(event); });
    startListener();
    livenessTimer_ = ports_.scheduler.every(tickInterval, lifetime_.guard([this] { checkLiveness(); }));
}

void Listener::publishStatus() {
    if (onStatusChange_) {
        // A copy: the callback may replace itself.
        const StatusCallback callback = onStatusChange_;
        callback(status_);
    }
}

void Listener::startListener() {
    const ConnectionParameters parameters = KovrelNetwork::parameters(keys_.preSharedKeys(), true);
    const std::uint64_t run = ++run_;

    NetworkListening::Handlers handlers;
    handlers.ready = lifetime_.guard([this, run](std::uint16_t port) {
        if (hasListener_ && run_ == run) listenerReady(port);
    });
    handlers.failed = lifetime_.guard([this, run](const std::string& error) {
        if (hasListener_ && run_ == run) listenerFailed(error);
    });
    handlers.waiting = lifetime_.guard([this, run](const std::string& error) {
        if (hasListener_ && run_ == run) listenerWaiting(error);
    });
    handlers.acceptStalled = lifetime_.guard([this, run](const std::string& error) {
        if (hasListener_ && run_ == run) acceptStalled(error);
    });
    handlers.newConnection = lifetime_.guard(
        [this](std::unique_ptr<NetworkConnection> connection) { accept(std::move(connection)); });

    if (const std::optional<std::string> error = ports_.network.start(parameters, port_.value_or(0),
                                                                     std::move(handlers))) {
        writeLog(ports_.logger, LogTexts::listenerCreationFailed, *error);
        port_.reset();
        withdrawAdvertisement();
        scheduleRestart(failureRestartDelay);
        return;
    }
    hasListener_ = true;
}

void Listener::scheduleRestart(std::chrono::nanoseconds delay) {
    if (hasListener_) ports_.network.stop();
    hasListener_ = false;
    ++run_;

    // Several pending restarts make one listener: the first to run starts it, the others find it there.
    auto restart = lifetime_.guard([this] {
        if (!hasListener_) startListener();
    });
    if (delay > std::chrono::nanoseconds::zero()) {
        ports_.scheduler.after(delay, std::move(restart));
    } else {
        ports_.scheduler.post(std::move(restart));
    }
}

void Listener::listenerReady(std::uint16_t port) {
    port_ = port;
    writeLog(ports_.logger, LogTexts::serverStarted, port);
    status_.phase = ServerStatus::Phase::listening();
    publishStatus();
    advertise(port);
}

void Listener::listenerFailed(const std::string& error) {
    writeLog(ports_.logger, LogTexts::serverFailedRestarting, error);
    status_.phase = ServerStatus::Phase::failed(error);
    publishStatus();
    port_.reset();
    withdrawAdvertisement();
    scheduleRestart(failureRestartDelay);
}

void Listener::listenerWaiting(const std::string& error) {
    // A waiting listener keeps running and may turn ready by itself: no restart, the port stays.
    status_.phase = ServerStatus::Phase::failed(error);
    publishStatus();
}

void Listener::advertise(std::uint16_t port) {
    // The instance name must be one DNS label; the pairing name shown to the phone stays the full name.
    DnsSdService service{dnsSdInstanceName(serviceName_),
                         std::string(KovrelProtocol::serviceType),
                         port,
                         {{std::string(KovrelNetwork::agentIdKey), agentId_.text()}}};
    // A rebuild on the same port changes nothing a phone can see; registering again would only make the
    // record flicker.
    if (advertised_ == service) return;
    ports_.advertiser.advertise(service);
    advertised_ = std::move(service);
}

void Listener::withdrawAdvertisement() {
    // The advertised port no longer serves; the next ready listener advertises its own.
    if (!advertised_) return;
    ports_.advertiser.withdraw();
    advertised_.reset();
}

void Listener::accept(std::unique_ptr<NetworkConnection> connection) {
    std::string peerAddress = connection->peerAddress();
    if (handshakes_.size() >= maximumPendingHandshakes) takeBackPlace(&peerAddress);
    const NetworkConnection* pendingConnection = connection.get();
    const std::shared_ptr<WebSocketTransport> transport =
        WebSocketTransport::create(std::move(connection), ports_.logger, ports_.clock);
    transport->onHandshakeFailure = lifetime_.guard([this] { keys_.recordHandshakeFailure(); });

    const MonotonicClock& clock = ports_.clock;
    const std::shared_ptr<Session> session = Session::create(
        transport, router_,
        [this, alive = lifetime_.token()]() -> std::int64_t {
            return alive.expired() ? -1 : keys_.pairingGeneration();
        },
        keys_.pairingGeneration(), [&clock] { return clock.now(); }, turns_, ports_.logger);

    session->setOnAuthenticated(
        lifetime_.guard([this](const std::shared_ptr<Session>& bound) { sync_->attach(bound); }));
    session->setOnClose(
        lifetime_.guard([this](const std::shared_ptr<Session>& closed) { sessionClosed(closed); }));

    const Uuid sessionId = session->id();
    transport->onReady = lifetime_.guard([this, sessionId] { handshakeFinished(sessionId); });
    ++handshakesPerAddress_[peerAddress];
    handshakes_.push_back({sessionId, std::move(peerAddress), pendingConnection,
                           ports_.scheduler.after(handshakeDeadline, lifetime_.guard([this, sessionId] {
                               handshakeExpired(sessionId);
                           }))});

    sessions_[sessionId] = session;
    status_.connectedCount = static_cast<std::int64_t>(sessions_.size());
    publishStatus();
    session->start();
}

void Listener::takeBackPlace(const std::string* newcomerAddress) {
    // The places an address holds, a newcomer counting for its own.
    const auto held = [&](const std::string& address) {
        const auto found = handshakesPerAddress_.find(address);
        const std::size_t count = found == handshakesPerAddress_.end() ? 0 : found->second;
        return count + (newcomerAddress != nullptr && address == *newcomerAddress ? 1 : 0);
    };
    std::size_t most = 0;
    for (const auto& [address, count] : handshakesPerAddress_) most = std::max(most, held(address));

    // Of the connections of the addresses that hold the most, the one that has got least far, the oldest
    // first among equals: the first one that has got nowhere ends the search.
    const PendingHandshake* yielding = nullptr;
    HandshakeProgress least = HandshakeProgress::secured;
    for (const PendingHandshake& pending : handshakes_) {
        if (held(pending.peerAddress) != most) continue;
        const HandshakeProgress progress = pending.connection->handshakeProgress();
        if (yielding != nullptr && progress >= least) continue;
        yielding = &pending;
        least = progress;
        if (least == HandshakeProgress::connected) break;
    }
    if (yielding == nullptr) return;
    const auto found = sessions_.find(yielding->sessionId);
    if (found == sessions_.end()) {
        handshakeFinished(yielding->sessionId);
        return;
    }
    // Held here: closing removes the session from the table and its entry from the handshakes.
    const std::shared_ptr<Session> session = found->second;
    // Not logged: a peer that opens connections in a loop would write a line for each.
    closeSession(*session);
}

void Listener::acceptStalled(const std::string& error) {
    // Under a flood this comes once for every connection that gets in: one line a minute tells enough.
    const std::chrono::nanoseconds now = ports_.clock.now();
    if (!lastAcceptStallLog_ || now - *lastAcceptStallLog_ >= acceptStallLogInterval) {
        writeLog(ports_.logger, LogTexts::acceptStalled, error);
        lastAcceptStallLog_ = now;
    }
    // A descriptor given back by a connection still in its handshakes lets the next one in.
    takeBackPlace(nullptr);
}

void Listener::handshakeFinished(const Uuid& sessionId) {
    const auto found =
        std::find_if(handshakes_.begin(), handshakes_.end(),
                     [&](const PendingHandshake& pending) { return pending.sessionId == sessionId; });
    if (found == handshakes_.end()) return;
    found->deadline->cancel();
    const auto count = handshakesPerAddress_.find(found->peerAddress);
    if (count != handshakesPerAddress_.end() && --count->second == 0) handshakesPerAddress_.erase(count);
    handshakes_.erase(found);
}

void Listener::handshakeExpired(const Uuid& sessionId) {
    const bool pending =
        std::any_of(handshakes_.begin(), handshakes_.end(),
                    [&](const PendingHandshake& entry) { return entry.sessionId == sessionId; });
    if (!pending) return;
    handshakeFinished(sessionId);
    const auto found = sessions_.find(sessionId);
    if (found == sessions_.end() || found->second->isClosed()) return;
    // Held here: closing removes the session from the table while closeSession still uses it.
    const std::shared_ptr<Session> session = found->second;
    // The same end as the liveness sweep's, only sooner: the connection never became live.
    writeLog(ports_.logger, LogTexts::livenessTimeout);
    closeSession(*session);
}

void Listener::sessionClosed(const std::shared_ptr<Session>& session) {
    const Uuid sessionId = session->id();
    handshakeFinished(sessionId);
    if (onSessionClosed_) onSessionClosed_(sessionId);
    sync_->forget(sessionId);
    sessions_.erase(sessionId);
    status_.connectedCount = static_cast<std::int64_t>(sessions_.size());
    publishStatus();
}

void Listener::closeSession(Session& session) {
    // The transport's close normally closes the session through its callback; the second call then does
    // nothing.
    session.transport().close();
    session.close();
}

void Listener::checkLiveness() {
    keys_.expireWindowIfNeeded();
    // Closing a session removes it from the table: walk over a copy.
    const auto sessions = sessions_;
    for (const auto& [sessionId, session] : sessions) {
        if (session->isClosed()) continue;
        // A peer that stopped reading is usually sent nothing more, so what waits for it is judged here too.
        session->transport().checkSendBacklog();
        if (session->isClosed()) continue;
        // What the phone sent while the agent was busy is still to be read: it was not silent.
        if (session->now() - session->lastActivity() > KovrelProtocol::livenessTimeout &&
            !session->transport().hasUnreadInput()) {
            writeLog(ports_.logger, LogTexts::livenessTimeout);
            closeSession(*session);
        }
    }
}

void Listener::handlePairingEvent(const PairingEvent& event) {
    switch (event.kind()) {
        case PairingEvent::Kind::windowChanged:
            pruneStalePairingSessions();
            scheduleRestart(std::chrono::nanoseconds::zero());
            break;
        case PairingEvent::Kind::devicesChanged:
            disconnectRemovedDevices();
            scheduleRestart(std::chrono::nanoseconds::zero());
            break;
        case PairingEvent::Kind::paired:
        case PairingEvent::Kind::tooManyAttempts:
            break;
    }
}

void Listener::pruneStalePairingSessions() {
    // A connection that paired under the old window but has not yet shown its new token within the delay
    // is dropped; sessions bound to a device are never touched.
    ports_.scheduler.after(stalePairingDelay, lifetime_.guard([this] {
        const auto sessions = sessions_;
        for (const auto& [sessionId, session] : sessions) {
            if (session->deviceId()) continue;
            if (session->pairingGeneration() != session->acceptedGeneration()) closeSession(*session);
        }
    }));
}

void Listener::disconnectRemovedDevices() {
    const std::set<Uuid> paired = keys_.pairedDeviceIds();
    const auto sessions = sessions_;
    for (const auto& [sessionId, session] : sessions) {
        const std::optional<Uuid> deviceId = session->deviceId();
        if (!deviceId || paired.contains(*deviceId)) continue;
        writeLog(ports_.logger, LogTexts::unpairedDeviceDisconnected);
        if (session->isClosed()) continue;
        session->clearDeviceId();

        const Envelope notice{Uuid::random(), std::nullopt,
                              Message::error(ErrorPayload{ErrorCode::unauthorized(), "device removed"})};
        Expected<std::string, EncodeError> bytes = MessageCodec::encode(notice);
        if (!bytes) {
            closeSession(*session);
            continue;
        }
        MessageTransport& transport = session->transport();
        if (transport.isClosed()) continue;
        // The transport closes once the notice has gone out, and the session closes with it.
        transport.send(std::move(bytes).value(), true);
    }
}

}  // namespace kovrel
