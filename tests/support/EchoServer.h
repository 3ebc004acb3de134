/*
 * Runs the real Qt listener on localhost with the given keys and wraps each accepted connection in
 * a WebSocketTransport whose callbacks fill a Peer record. start installs handlers that store the
 * bound port and set ready_, then waits through TestPhone::waitUntil until ready_ is true. peers_
 * holds each Peer by shared_ptr, and the transport's callbacks hold only weak pointers, so those
 * callbacks never keep a Peer alive on their own. peers_ is never cleared, so indexes run across
 * restarts.
 */
#pragma once

#include <QHostAddress>
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Agent/Core/WebSocketTransport.h"
#include "platform/linux/BootTimeClock.h"
#include "platform/qt/QtNetworkListener.h"
#include "platform/sim/SimLogger.h"
#include "shared/KovrelNetwork.h"
#include "shared/PreSharedKey.h"
#include "tests/support/TestPhone.h"

namespace kovrel {

// The agent's side in miniature: the real listener, a WebSocket transport on every connection, and an
// owner that echoes each message back as text and records what its transport reports.
class EchoServer {
public:
    struct Peer {
        std::shared_ptr<WebSocketTransport> transport;
        std::vector<std::string> events;  // "handshakeFailure", "close", "receive"
        // Holds one entry for each onReceive, in arrival order, with the bytes as they came.
        std::vector<std::vector<std::uint8_t>> received;
        // Like a session that leaves the listener's table: the transport is dropped when it closes.
        bool dropTransportOnClose = false;

        int count(std::string_view event) const {
            return static_cast<int>(std::count(events.begin(), events.end(), event));
        }
        bool closed() const { return count("close") > 0; }
    };

    explicit EchoServer(std::vector<PreSharedKey> keys) : keys_(std::move(keys)) {}

    // Starts a run (replacing the current one) and waits until it listens.
    bool start(std::uint16_t port = 0) {
        // Cleared first so that a restart waits for the new listener's ready, not the old one's.
        ready_ = false;
        NetworkListening::Handlers handlers;
        handlers.ready = [this](std::uint16_t boundPort) {
            port_ = boundPort;
            ready_ = true;
        };
        // A failure reported here leaves ready_ false, so start then waits until waitUntil gives
        // up.
        handlers.failed = [this](const std::string& error) { failure_ = error; };
        handlers.newConnection = [this](std::unique_ptr<NetworkConnection> connection) {
            accept(std::move(connection));
        };
        // Port 0 lets the listener choose. The real port arrives later through handlers.ready.
        const auto error = listener_.start(KovrelNetwork::parameters(keys_, true), port, std::move(handlers));
        if (error) {
            failure_ = *error;
            return false;
        }
        return TestPhone::waitUntil([this] { return ready_; });
    }

    void setKeys(std::vector<PreSharedKey> keys) { keys_ = std::move(keys); }
    void stop() { listener_.stop(); }
    std::uint16_t port() const { return port_; }
    const std::string& failure() const { return failure_; }
    SimLogger& logger() { return logger_; }
    std::vector<std::shared_ptr<Peer>>& peers() { return peers_; }
    Peer& peer(std::size_t index) { return *peers_.at(index); }

    bool waitForPeers(std::size_t count) {
        return TestPhone::waitUntil([&] { return peers_.size() >= count; });
    }
    bool waitForClose(std::size_t index) {
        // Indexes follow accept order, so a peer that is not yet accepted simply keeps the wait
        // going.
        return TestPhone::waitUntil([&] { return peers_.size() > index && peers_[index]->closed(); });
    }

private:
    void accept(std::unique_ptr<NetworkConnection> connection) {
        auto peer = std::make_shared<Peer>();
        peer->transport = WebSocketTransport::create(std::move(connection), logger_, clock_);
        std::weak_ptr<Peer> weakPeer = peer;
        peer->transport->onHandshakeFailure = [weakPeer] {
            if (auto p = weakPeer.lock()) p->events.push_back("handshakeFailure");
        };
        peer->transport->onClose = [weakPeer] {
            auto p = weakPeer.lock();
            if (!p) return;
            p->events.push_back("close");
            // Dropping the transport inside its own onClose mirrors a session leaving the
            // listener's table. Without the flag, the Peer keeps the transport.
            if (p->dropTransportOnClose) p->transport.reset();
        };
        peer->transport->onReceive = [weakPeer](std::vector<std::uint8_t> bytes) {
            auto p = weakPeer.lock();
            if (!p) return;
            p->events.push_back("receive");
            p->received.push_back(bytes);
            // Each receive is recorded first, then echoed once with the same bytes.
            p->transport->send(std::string(bytes.begin(), bytes.end()), false);
        };
        // Added before start, so any callback that start raises already finds the Peer in peers_.
        peers_.push_back(peer);
        peer->transport->start();
    }

    std::vector<PreSharedKey> keys_;
    SimLogger logger_;
    BootTimeClock clock_;
    // Bound to localhost only, so the server accepts connections only from this machine.
    QtNetworkListener listener_{QHostAddress(QHostAddress::LocalHost)};
    std::vector<std::shared_ptr<Peer>> peers_;
    std::uint16_t port_ = 0;
    bool ready_ = false;
    std::string failure_;
};

}  // namespace kovrel
