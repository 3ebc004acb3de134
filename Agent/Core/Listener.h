#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "Agent/Core/MessageRouter.h"
#include "Agent/Core/PairingEvent.h"
#include "Agent/Core/PreSharedKeyProviding.h"
#include "Agent/Core/ServerStatusProviding.h"
#include "Agent/Core/Session.h"
#include "Agent/Core/SyncCoordinator.h"
#include "platform/DnsSdAdvertising.h"
#include "platform/Lifetime.h"
#include "platform/Logger.h"
#include "platform/MonotonicClock.h"
#include "platform/NetworkConnection.h"
#include "platform/NetworkListening.h"
#include "platform/ObserverList.h"
#include "platform/Scheduler.h"
#include "shared/Uuid.h"

namespace kovrel {

// The agent's network server. It runs one TLS pre-shared-key WebSocket listener, advertises it by DNS-SD
// with the agent's id, turns every incoming connection into a Session over a WebSocketTransport, keeps
// the table of open sessions and publishes a ServerStatus.
//
// The keys TLS accepts change whenever a pairing window opens or closes or the paired devices change, so
// every such event rebuilds the listener at once, on the same port; a failure rebuilds it one second
// later on any port. A rebuild never closes an accepted connection. A one-second tick expires the pairing
// window and closes sessions that have been silent for longer than the liveness time-out.
//
// Connections that have not finished their TLS handshake and WebSocket upgrade cost a descriptor each and
// prove nothing yet, so they share maximumPendingHandshakes places, each for at most handshakeDeadline. The
// rule that shares them makes a place nothing a peer can keep from a phone:
//
//   A newcomer always gets a place. When all are taken, the peer address that holds the most places (the
//   newcomer counting for its own) gives one back: of its connections, the one that has got least far in
//   its handshakes (see HandshakeProgress), the oldest first among equals.
//
// A flood can only push out its own connections as long as it holds more places per address than a phone,
// which holds one, whatever it sends. From the phone's own address (one host, or one NAT) or from more
// addresses than there are places (one IPv6 host can have that many), it meets the phone's connection, and
// progress decides: TLS answers the phone's hello as soon as it is read, and connections that have sent
// nothing, or bytes that are not a hello, give way first. Until then, or against a flood that sends whole
// hellos too, the phone's connection is the newest of those that give way oldest first: it stays while
// maximumPendingHandshakes - 1 more connections come in, several turns of the event loop, which leaves it
// the one round trip its handshake still needs. Like OpenSSH's MaxStartups (which drops at random), this
// gives nothing a peer without a key can do a place for good; unlike it, the choice is made by address and
// progress rather than by chance, so a phone is not left to luck.
//
// Main thread only. Built through create(). Every callback, timer and task it hands out is guarded by its
// lifetime, so none of them reaches it once it is gone.
class Listener : public ServerStatusProviding {
public:
    using SessionClosedCallback = std::function<void(const Uuid& sessionId)>;

    struct Ports {
        NetworkListening& network;
        DnsSdAdvertising& advertiser;
        Scheduler& scheduler;
        const MonotonicClock& clock;
        Logger& logger;
    };

    static constexpr std::chrono::seconds tickInterval{1};
    static constexpr std::chrono::seconds failureRestartDelay{1};
    static constexpr std::chrono::seconds stalePairingDelay{1};
    // A handful of phones connecting at once fit many times over, and the descriptors it takes stay far
    // below any open-file limit.
    static constexpr std::size_t maximumPendingHandshakes = 64;
    // A TLS pre-shared-key handshake and the upgrade take a few round trips, well under a second even on
    // a poor Wi-Fi link; five seconds (Qt's own default for TLS handshakes) leaves room for a phone that
    // is waking up, and ends a stuck handshake before the liveness sweep would.
    static constexpr std::chrono::seconds handshakeDeadline{5};
    static constexpr std::chrono::seconds acceptStallLogInterval{60};

    // `serviceName` is the DNS-SD instance name (already a valid label, see dnsSdInstanceName).
    static std::shared_ptr<Listener> create(std::shared_ptr<MessageRouter> router,
                                            std::shared_ptr<SyncCoordinator> sync, PreSharedKeyProviding& keys,
                                            Uuid agentId, std::string serviceName, Ports ports);

    ~Listener() override;
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    // Called once: observes the pairing service, starts the first listener and the one-second tick.
    void start();

    // ServerStatusProviding
    ServerStatus status() const override { return status_; }
    const StatusCallback& onStatusChange() const override { return onStatusChange_; }
    void setOnStatusChange(StatusCallback callback) override { onStatusChange_ = std::move(callback); }

    // Called with a session's id when it closes, before the session leaves the sync coordinator and the
    // table.
    void setOnSessionClosed(SessionClosedCallback callback) { onSessionClosed_ = std::move(callback); }

    // The port of the last ready listener; none after a failure until the next one is ready.
    std::optional<std::uint16_t> port() const { return port_; }
    // Whether a listener runs (false while a restart is pending).
    bool hasListener() const { return hasListener_; }
    const std::unordered_map<Uuid, std::shared_ptr<Session>>& sessions() const { return sessions_; }

private:
    Listener(std::shared_ptr<MessageRouter> router, std::shared_ptr<SyncCoordinator> sync,
             PreSharedKeyProviding& keys, Uuid agentId, std::string serviceName, Ports ports);

    void startListener();
    void scheduleRestart(std::chrono::nanoseconds delay);
    void listenerReady(std::uint16_t port);
    void listenerFailed(const std::string& error);
    void listenerWaiting(const std::string& error);
    void accept(std::unique_ptr<NetworkConnection> connection);
    void sessionClosed(const std::shared_ptr<Session>& session);
    void handshakeFinished(const Uuid& sessionId);
    void handshakeExpired(const Uuid& sessionId);
    void takeBackPlace(const std::string* newcomerAddress);
    void acceptStalled(const std::string& error);
    void checkLiveness();
    void handlePairingEvent(const PairingEvent& event);
    void pruneStalePairingSessions();
    void disconnectRemovedDevices();
    void advertise(std::uint16_t port);
    void withdrawAdvertisement();
    void publishStatus();
    static void closeSession(Session& session);

    ServerStatus status_;
    StatusCallback onStatusChange_;
    SessionClosedCallback onSessionClosed_;
    std::shared_ptr<MessageRouter> router_;
    std::shared_ptr<SyncCoordinator> sync_;
    PreSharedKeyProviding& keys_;
    Uuid agentId_;
    std::string serviceName_;
    Ports ports_;

    // Set from the start of a run until it is stopped for a restart; the run number tells the reports of
    // the current run from late ones of a replaced run.
    bool hasListener_ = false;
    std::uint64_t run_ = 0;
    std::optional<std::uint16_t> port_;
    std::optional<DnsSdService> advertised_;
    std::unordered_map<Uuid, std::shared_ptr<Session>> sessions_;
    // The sessions whose connection is still in its handshakes, oldest first. The connection belongs to the
    // session's transport, which the session table keeps alive for as long as the entry is here.
    struct PendingHandshake {
        Uuid sessionId;
        std::string peerAddress;
        const NetworkConnection* connection;
        std::shared_ptr<TimerToken> deadline;
    };
    std::vector<PendingHandshake> handshakes_;
    // How many of the handshakes come from each peer address.
    std::unordered_map<std::string, std::size_t> handshakesPerAddress_;
    std::optional<std::chrono::nanoseconds> lastAcceptStallLog_;
    std::shared_ptr<TimerToken> livenessTimer_;
    // Shared by every session: phones take turns on the main loop.
    std::shared_ptr<RequestTurns> turns_;
    Subscription pairingChanges_;
    Lifetime lifetime_;
};

}  // namespace kovrel
