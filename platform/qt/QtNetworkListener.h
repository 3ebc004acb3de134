#pragma once

#include <QHostAddress>
#include <QPointer>
#include <QSslConfiguration>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/NetworkListening.h"
#include "platform/qt/QtNetworkConnection.h"
#include "shared/Expected.h"

class QObject;
class QSocketNotifier;
class QTcpServer;

namespace kovrel {

// The listening side on Qt: a TCP server whose every accepted socket becomes a QtNetworkConnection,
// handed over before its TLS handshake. Each run has its own TLS configuration and key list; connections
// keep the ones of the run that accepted them.
//
// Of the parameters, Qt fixes three: SO_REUSEADDR is set on every listening socket (endpoint reuse),
// WebSocket ping frames are always answered, and there are no peer-to-peer links to include.
//
// A plain QTcpServer rather than QSslServer: QSslServer parents the sockets it accepts to itself (a
// listener restart would cut them), deletes a socket behind its owner's back when its handshake fails,
// and runs a handshake timer of its own. The server only binds and listens; the run takes connections
// itself, at most acceptBurst per turn of the event loop, so that a peer opening connections faster than
// they can be taken cannot keep the loop from the handshakes already under way. The kernel's queue is as
// long as the system allows, so that a phone's connection waits in it behind a flood rather than being
// dropped (which would cost it a retransmitted SYN, a second or more). Out of descriptors, the run tells
// its owner, tries once more at once (the owner may have given one back) and then every acceptRetryDelay,
// keeping its port; accept never spins and the run never fails for it.
class QtNetworkListener final : public NetworkListening {
public:
    static constexpr int acceptBurst = 16;
    static constexpr int listenBacklog = 4096;  // the kernel cuts it to net.core.somaxconn
    static constexpr std::chrono::milliseconds acceptRetryDelay{50};

    // The agent listens on every interface; tests bind to the loopback address.
    explicit QtNetworkListener(QHostAddress bindAddress = QHostAddress::Any);
    ~QtNetworkListener() override;
    QtNetworkListener(const QtNetworkListener&) = delete;
    QtNetworkListener& operator=(const QtNetworkListener&) = delete;

    std::optional<std::string> start(const ConnectionParameters& parameters, std::uint16_t port,
                                     Handlers handlers) override;
    void stop() override;

    // The TLS settings of every accepted socket: exactly the protocol version, only the listed cipher
    // suites, no certificate, no peer verification, no session tickets. An error for parameters that Qt
    // cannot honour (another maximum version than TLS 1.2, a suite the TLS backend lacks, no suite at all).
    static Expected<QSslConfiguration, std::string> tlsConfiguration(const ConnectionParameters& parameters);

private:
    void acceptPending(std::uint64_t run);
    void pauseAccepting(std::uint64_t run);
    void failRun(const std::string& error);

    QHostAddress bindAddress_;
    std::uint64_t run_ = 0;  // counts runs; reports of an ended run find another number
    std::unique_ptr<QObject> runContext_;
    QPointer<QTcpServer> server_;
    QPointer<QSocketNotifier> incoming_;
    bool acceptStalled_ = false;
    Handlers handlers_;
    std::shared_ptr<const QtNetworkConnection::Admission> admission_;
};

}  // namespace kovrel
