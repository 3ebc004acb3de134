#pragma once

#include <QPointer>
#include <QSslConfiguration>
#include <QtGlobal>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/NetworkConnection.h"
#include "shared/PreSharedKey.h"

class QObject;
class QSslSocket;
class QWebSocket;
class QWebSocketServer;

namespace kovrel {

// One accepted connection on Qt: a QSslSocket in server mode runs the TLS pre-shared-key handshake, then
// a QWebSocketServer of its own (not listening) upgrades the encrypted socket to a QWebSocket. The
// connection owns all three and outlives the listener that accepted it, so a listener restart never
// cuts an accepted connection. It keeps no timer: a peer that never finishes a handshake is dropped by
// its owner's handshake deadline, through cancel() or destruction. Only a polite close that outlives the
// connection has a deadline of its own (politeCloseDeadline), and the application holds it meanwhile.
class QtNetworkConnection final : public NetworkConnection {
public:
    // What every connection of one listener run shares.
    struct Admission {
        QSslConfiguration tls;           // protocol, cipher suites, options; no certificate
        std::vector<PreSharedKey> keys;  // the handshake looks the offered identity up here
        bool tcpNoDelay = true;
    };

    // A peer cannot make the agent hold more than this for one WebSocket message or frame; a bigger one
    // ends the connection with close code 1009 before its payload is read.
    static constexpr quint64 maximumIncomingMessageSize = 1u << 20;
    // How long a polite close may take to hand what was sent before it to the peer, once the connection is
    // gone; then it is cut. Long enough for a slow link to take a reply or two, short enough that a peer that
    // stopped reading does not keep its backlog.
    static constexpr std::chrono::seconds politeCloseDeadline{10};

    // Takes over a socket descriptor that a server has just accepted. None when Qt cannot take it (the
    // descriptor is closed then).
    static std::unique_ptr<QtNetworkConnection> accept(qintptr descriptor,
                                                       std::shared_ptr<const Admission> admission);

    ~QtNetworkConnection() override;
    QtNetworkConnection(const QtNetworkConnection&) = delete;
    QtNetworkConnection& operator=(const QtNetworkConnection&) = delete;

    void start(StateHandler onState) override;
    void receiveMessage(ReceiveCompletion completion) override;
    void send(std::string text, SendCompletion completion,
              SendReport report = SendReport::always) override;
    void cancel() override;
    void abort() override;
    std::uint64_t unsentByteCount() const override;
    HandshakeProgress handshakeProgress() const override;
    ReceivedBacklog receivedBacklog() const override;
    bool hasUnreadInput() const override;
    std::optional<std::string> preSharedKeyIdentity() const override;
    std::string peerAddress() const override;
    std::uint16_t peerPort() const override;

private:
    enum class Phase { created, handshaking, upgrading, open, ended };

    QtNetworkConnection(QSslSocket* socket, std::shared_ptr<const Admission> admission);

    void startEncryption();
    void reach(HandshakeProgress progress) const;
    void answerPreSharedKey(class QSslPreSharedKeyAuthenticator* authenticator);
    void handshakeFailed(bool socketError);
    void encrypted();
    void upgraded();
    void upgradeFailed(const std::string& description);
    void webSocketClosed();
    void webSocketError();
    void enqueue(ReceivedMessage message);
    void endInput(ReceivedMessage message);
    void fail(NetworkError error);
    void reportState(NetworkConnectionState state, std::optional<NetworkError> error);
    void deliverLater();
    void deliver();
    void end(bool discardUnsent);
    template <class F>
    void post(F&& fn);

    std::shared_ptr<const Admission> admission_;
    // Receiver of every signal connection and posted call of this connection; destroyed first, so that
    // nothing reaches a connection that is gone.
    std::unique_ptr<QObject> context_;
    QPointer<QSslSocket> socket_;
    QPointer<QWebSocketServer> upgrader_;
    QPointer<QWebSocket> webSocket_;

    Phase phase_ = Phase::created;
    bool cancelled_ = false;
    // Qt closes a socket itself after a failed handshake, after sending the TLS alert; closing it again
    // from here could lose the alert.
    bool socketFailed_ = false;
    bool deliveryPosted_ = false;
    bool encryptionStarted_ = false;
    // As far as anything has shown so far; until a signal says more, the socket is asked each time.
    mutable HandshakeProgress progress_ = HandshakeProgress::connected;
    StateHandler onState_;
    ReceiveCompletion pendingReceive_;
    std::deque<ReceivedMessage> inbox_;
    std::uint64_t inboxBytes_ = 0;
    std::optional<std::string> offeredIdentity_;
    std::optional<std::string> identity_;
    std::string peerAddress_;
    std::uint16_t peerPort_ = 0;
};

}  // namespace kovrel
