#include "platform/qt/QtNetworkConnection.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <QByteArrayView>
#include <QCoreApplication>
#include <QHostAddress>
#include <QMetaEnum>
#include <QMetaObject>
#include <QObject>
#include <QSslPreSharedKeyAuthenticator>
#include <QSslSocket>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>
#include <algorithm>
#include <utility>

#include "shared/HotPath.h"

namespace kovrel {
namespace {

// Errors that mean the TLS layer refused or broke the handshake, as opposed to a peer that went away.
bool isTlsFailure(QAbstractSocket::SocketError error) {
    switch (error) {
        case QAbstractSocket::SslHandshakeFailedError:
        case QAbstractSocket::SslInternalError:
        case QAbstractSocket::SslInvalidUserDataError:
            return true;
        default:
            return false;
    }
}

// Close codes of an orderly goodbye; any other code tells of a fault on one side.
bool isOrderlyClose(QWebSocketProtocol::CloseCode code) {
    return code == QWebSocketProtocol::CloseCodeNormal || code == QWebSocketProtocol::CloseCodeGoingAway ||
           code == QWebSocketProtocol::CloseCodeMissingStatusCode;
}

// Qt leaves the text of some socket errors after the WebSocket upgrade at "Unknown error"; name the
// error itself then.
std::string socketErrorText(QAbstractSocket::SocketError code, const QString& text) {
    if (!text.isEmpty() && text != QLatin1String("Unknown error")) return text.toStdString();
    if (code == QAbstractSocket::RemoteHostClosedError) return "The remote host closed the connection";
    const char* name = QMetaEnum::fromType<QAbstractSocket::SocketError>().valueToKey(code);
    return name != nullptr ? name : "Unknown socket error";
}

std::vector<std::uint8_t> bytesOf(const QByteArray& data) {
    return std::vector<std::uint8_t>(data.begin(), data.end());
}

// A received text as UTF-8, written straight into the bytes handed on (toUtf8 would fill a QByteArray
// first, to be copied again).
KOVREL_HOT std::vector<std::uint8_t> utf8Of(const QString& text) {
    QStringEncoder encoder(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(encoder.requiredSpace(text.size())));
    char* const begin = reinterpret_cast<char*>(bytes.data());
    bytes.resize(static_cast<std::size_t>(encoder.appendToBuffer(begin, text) - begin));
    return bytes;
}

// Whether the peer has sent enough for TLS to act on: a whole first record (its hello), or a start that
// cannot begin one (not a handshake record, or longer than a record can be), which TLS refuses at once. A
// record's five-byte header ends with the length of what follows.
bool firstRecordIsHere(QSslSocket& socket) {
    char header[5];
    const qint64 peeked = socket.peek(header, sizeof header);
    if (peeked < 1) return false;
    constexpr quint8 handshakeRecord = 0x16;
    if (static_cast<quint8>(header[0]) != handshakeRecord) return true;
    if (peeked < static_cast<qint64>(sizeof header)) return false;
    const qint64 length = (static_cast<quint8>(header[3]) << 8) | static_cast<quint8>(header[4]);
    constexpr qint64 longestRecord = (1 << 14) + 2048;
    return length > longestRecord || socket.bytesAvailable() >= static_cast<qint64>(sizeof header) + length;
}

// Dual-stack sockets report IPv4 peers as IPv4-mapped IPv6 addresses; show those as plain IPv4.
std::string addressText(const QHostAddress& address) {
    bool isIPv4 = false;
    const quint32 ipv4 = address.toIPv4Address(&isIPv4);
    return (isIPv4 ? QHostAddress(ipv4) : address).toString().toStdString();
}

}  // namespace

// State reports and send completions reach the owner from the event loop, never from inside a Qt signal or a
// call of the owner. Received messages may also come straight from Qt's signal (see enqueue).
template <class F>
void QtNetworkConnection::post(F&& fn) {
    QMetaObject::invokeMethod(context_.get(), std::forward<F>(fn), Qt::QueuedConnection);
}

std::unique_ptr<QtNetworkConnection> QtNetworkConnection::accept(qintptr descriptor,
                                                                 std::shared_ptr<const Admission> admission) {
    auto socket = std::make_unique<QSslSocket>();
    if (!socket->setSocketDescriptor(descriptor)) {
        ::close(static_cast<int>(descriptor));
        return nullptr;
    }
    socket->setSslConfiguration(admission->tls);
    if (admission->tcpNoDelay) socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    return std::unique_ptr<QtNetworkConnection>(
        new QtNetworkConnection(socket.release(), std::move(admission)));
}

QtNetworkConnection::QtNetworkConnection(QSslSocket* socket, std::shared_ptr<const Admission> admission)
    : admission_(std::move(admission)),
      context_(std::make_unique<QObject>()),
      socket_(socket),
      peerAddress_(addressText(socket->peerAddress())),
      peerPort_(socket->peerPort()) {}

QtNetworkConnection::~QtNetworkConnection() {
    context_.reset();
    // Deleted at once, so that upgrade work it has queued for the socket never runs.
    delete upgrader_.data();
    if (QWebSocket* webSocket = webSocket_.data()) {
        // The socket is the WebSocket's child and goes with it.
        if (cancelled_ && socket_ && socket_->state() != QAbstractSocket::UnconnectedState) {
            // A polite close is still handing queued frames to the network: let it finish, within its
            // deadline (see end). A peer that is gone ends it too, once TCP gives up. Held by the
            // application meanwhile: one still under way when the agent quits goes with it, as its
            // event loop no longer runs the deadline or the deletion.
            QObject::connect(socket_.data(), &QAbstractSocket::disconnected, webSocket,
                             &QObject::deleteLater);
            webSocket->setParent(QCoreApplication::instance());
        } else {
            if (!cancelled_) webSocket->abort();
            webSocket->deleteLater();
        }
    } else if (socket_) {
        if (!cancelled_ && !socketFailed_) socket_->abort();
        socket_->deleteLater();
    }
}

void QtNetworkConnection::start(StateHandler onState) {
    if (phase_ != Phase::created || cancelled_) return;
    onState_ = std::move(onState);
    phase_ = Phase::handshaking;
    QSslSocket* socket = socket_.data();
    QObject* context = context_.get();
    // Direct: the key has to be set before the signal returns to the TLS backend.
    QObject::connect(
        socket, &QSslSocket::preSharedKeyAuthenticationRequired, context,
        [this](QSslPreSharedKeyAuthenticator* authenticator) { answerPreSharedKey(authenticator); },
        Qt::DirectConnection);
    QObject::connect(socket, &QSslSocket::encrypted, context, [this] { encrypted(); });
    // A TLS server says nothing before the client's hello: whatever it writes answers the peer.
    QObject::connect(socket, &QSslSocket::encryptedBytesWritten, context,
                     [this] { reach(HandshakeProgress::answered); });
    QObject::connect(socket, &QAbstractSocket::errorOccurred, context,
                     [this](QAbstractSocket::SocketError) { handshakeFailed(true); });
    QObject::connect(socket, &QAbstractSocket::disconnected, context, [this] { handshakeFailed(false); });
    // The TLS context is the costly part of a connection: it is made once the peer's hello is here, so a
    // peer that only holds connections open, or sends a byte now and then, costs little. Qt keeps the bytes
    // for the handshake.
    QObject::connect(socket, &QIODevice::readyRead, context, [this] { startEncryption(); });
    startEncryption();
}

void QtNetworkConnection::startEncryption() {
    if (encryptionStarted_ || phase_ != Phase::handshaking || cancelled_ || !socket_) return;
    if (!firstRecordIsHere(*socket_)) return;
    encryptionStarted_ = true;
    // From here on the socket's input is TLS's to read.
    QObject::disconnect(socket_.data(), &QIODevice::readyRead, context_.get(), nullptr);
    socket_->startServerEncryption();
}

void QtNetworkConnection::answerPreSharedKey(QSslPreSharedKeyAuthenticator* authenticator) {
    const QByteArray offered = authenticator->identity();
    const std::string identity(offered.constData(), static_cast<std::size_t>(offered.size()));
    for (const PreSharedKey& key : admission_->keys) {
        if (key.identity != identity) continue;
        authenticator->setPreSharedKey(QByteArray(reinterpret_cast<const char*>(key.keyData.data()),
                                                  static_cast<qsizetype>(key.keyData.size())));
        offeredIdentity_ = identity;
        return;
    }
    // An unknown identity gets no key, and the handshake fails.
}

void QtNetworkConnection::handshakeFailed(bool socketError) {
    if (phase_ != Phase::handshaking && phase_ != Phase::upgrading) return;
    // Only record here: closing the socket from inside its own error report breaks Qt's TLS backend.
    if (socketError) socketFailed_ = true;
    const QAbstractSocket::SocketError code =
        socket_ ? socket_->error() : QAbstractSocket::UnknownSocketError;
    NetworkError error;
    error.isTlsError = phase_ == Phase::handshaking && socketError && isTlsFailure(code);
    if (socketError && socket_) {
        error.description = socketErrorText(code, socket_->errorString());
    } else {
        error.description = phase_ == Phase::handshaking
                                ? "the peer closed the connection during the TLS handshake"
                                : "the peer closed the connection before the WebSocket upgrade";
    }
    fail(std::move(error));
}

void QtNetworkConnection::encrypted() {
    if (phase_ != Phase::handshaking) return;
    identity_ = offeredIdentity_;
    phase_ = Phase::upgrading;
    reach(HandshakeProgress::secured);
    upgrader_ = new QWebSocketServer(QStringLiteral("Kovrel"), QWebSocketServer::NonSecureMode);
    // How long an upgrade may take is the owner's decision (its handshake deadline), not a hidden timer's.
    upgrader_->setHandshakeTimeout(-1);
    QObject* context = context_.get();
    QObject::connect(upgrader_.data(), &QWebSocketServer::newConnection, context, [this] { upgraded(); });
    QObject::connect(upgrader_.data(), &QWebSocketServer::serverError, context,
                     [this](QWebSocketProtocol::CloseCode) {
                         upgradeFailed(upgrader_ ? upgrader_->errorString().toStdString() : std::string());
                     });
    upgrader_->handleConnection(socket_.data());
}

void QtNetworkConnection::upgraded() {
    QWebSocket* webSocket = upgrader_ ? upgrader_->nextPendingConnection() : nullptr;
    if (!webSocket) return;
    if (phase_ != Phase::upgrading || cancelled_) {
        webSocket->abort();
        webSocket->deleteLater();
        return;
    }
    webSocket->setParent(nullptr);
    webSocket_ = webSocket;
    // From here on the socket belongs to the WebSocket alone; the upgrader must no longer delete it
    // when it disconnects.
    QObject::disconnect(socket_.data(), nullptr, upgrader_.data(), nullptr);
    upgrader_->deleteLater();
    socket_->setParent(webSocket);
    webSocket->setMaxAllowedIncomingFrameSize(maximumIncomingMessageSize);
    webSocket->setMaxAllowedIncomingMessageSize(maximumIncomingMessageSize);
    QObject* context = context_.get();
    QObject::connect(webSocket, &QWebSocket::textMessageReceived, context, [this](const QString& message) {
        enqueue({utf8Of(message), WebSocketOpcode::text, std::nullopt});
    });
    QObject::connect(webSocket, &QWebSocket::binaryMessageReceived, context,
                     [this](const QByteArray& message) {
                         enqueue({bytesOf(message), WebSocketOpcode::binary, std::nullopt});
                     });
    QObject::connect(webSocket, &QWebSocket::disconnected, context, [this] { webSocketClosed(); });
    QObject::connect(webSocket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), context,
                     [this](QAbstractSocket::SocketError) { webSocketError(); });
    phase_ = Phase::open;
    reportState(NetworkConnectionState::ready, std::nullopt);
}

void QtNetworkConnection::upgradeFailed(const std::string& description) {
    if (phase_ != Phase::upgrading) return;
    fail({false, description.empty() ? std::string("the WebSocket upgrade failed") : description});
}

void QtNetworkConnection::webSocketClosed() {
    if (phase_ != Phase::open || !webSocket_) return;
    ReceivedMessage end;
    end.opcode = WebSocketOpcode::close;
    const QWebSocketProtocol::CloseCode code = webSocket_->closeCode();
    if (!isOrderlyClose(code)) {
        std::string description = "WebSocket closed with code " + std::to_string(static_cast<int>(code));
        const QString reason = webSocket_->closeReason();
        if (!reason.isEmpty()) description += ": " + reason.toStdString();
        end.error = NetworkError{false, std::move(description)};
    }
    endInput(std::move(end));
}

void QtNetworkConnection::webSocketError() {
    if (phase_ != Phase::open || !webSocket_) return;
    endInput({std::nullopt, std::nullopt,
              NetworkError{false, socketErrorText(webSocket_->error(), webSocket_->errorString())}});
}

void QtNetworkConnection::endInput(ReceivedMessage message) {
    phase_ = Phase::ended;
    enqueue(std::move(message));
}

KOVREL_HOT void QtNetworkConnection::enqueue(ReceivedMessage message) {
    if (cancelled_) return;
    if (message.content) inboxBytes_ += message.content->size();
    inbox_.push_back(std::move(message));
    // A receive is waiting and nothing is queued or posted ahead: hand the message over now, from Qt's
    // signal, rather than on a later turn of the loop (a wake-up and a poll less per request). This is
    // never inside a call of the owner, and a receive the owner asks for meanwhile is answered later.
    //
    // Qt emits every message of one read in a row, and the owner asks for the next one from its
    // completion: the whole read is handed over here. Sharing the loop among connections is the owner's
    // business (sessions take turns), which is cheaper than a turn of the loop per message.
    if (pendingReceive_ && inbox_.size() == 1 && !deliveryPosted_) {
        deliver();  // may destroy this connection
        return;
    }
    deliverLater();
}

void QtNetworkConnection::fail(NetworkError error) {
    if (cancelled_ || phase_ == Phase::ended) return;
    phase_ = Phase::ended;
    // A failure is reported through the state alone; an outstanding receive never completes.
    pendingReceive_ = nullptr;
    reportState(NetworkConnectionState::failed, std::move(error));
}

void QtNetworkConnection::reportState(NetworkConnectionState state, std::optional<NetworkError> error) {
    post([this, state, error = std::move(error)] {
        if (cancelled_ && state != NetworkConnectionState::cancelled) return;
        // A copy: the handler may destroy this connection.
        StateHandler handler = onState_;
        if (handler) handler(state, error);
    });
}

KOVREL_HOT void QtNetworkConnection::receiveMessage(ReceiveCompletion completion) {
    if (cancelled_) return;
    pendingReceive_ = std::move(completion);
    deliverLater();
}

KOVREL_HOT void QtNetworkConnection::deliverLater() {
    if (deliveryPosted_ || !pendingReceive_ || inbox_.empty()) return;
    deliveryPosted_ = true;
    post([this] {
        deliveryPosted_ = false;
        deliver();
    });
}

KOVREL_HOT void QtNetworkConnection::deliver() {
    if (cancelled_ || !pendingReceive_ || inbox_.empty()) return;
    ReceiveCompletion completion = std::exchange(pendingReceive_, nullptr);
    ReceivedMessage message = std::move(inbox_.front());
    inbox_.pop_front();
    if (message.content) inboxBytes_ -= message.content->size();
    completion(std::move(message));  // may destroy this connection
}

KOVREL_HOT void QtNetworkConnection::send(std::string text, SendCompletion completion, SendReport report) {
    if (cancelled_) return;
    auto complete = [this, report, completion = std::move(completion)](std::optional<NetworkError> error) {
        if (!error && report == SendReport::failuresOnly) return;
        post([this, completion, error = std::move(error)] {
            if (!cancelled_ && completion) completion(error);
        });
    };
    if (phase_ != Phase::open || !webSocket_ || webSocket_->state() != QAbstractSocket::ConnectedState) {
        complete(NetworkError{false, "the WebSocket connection is not open"});
        return;
    }
    // Keep a leading byte-order mark: the bytes go out exactly as given.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    const QString message = decoder.decode(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
    if (decoder.hasError()) {
        complete(NetworkError{false, "the message is not UTF-8 text"});
        return;
    }
    const qint64 sent = webSocket_->sendTextMessage(message);
    if (sent != static_cast<qint64>(text.size())) {
        complete(NetworkError{false, webSocket_ ? webSocket_->errorString().toStdString() : std::string()});
        return;
    }
    complete(std::nullopt);
}

void QtNetworkConnection::cancel() {
    end(false);
}

void QtNetworkConnection::abort() {
    end(true);
}

void QtNetworkConnection::end(bool discardUnsent) {
    if (cancelled_) {
        // A polite close may still be draining to a peer that does not read: cut it.
        if (discardUnsent && webSocket_) webSocket_->abort();
        return;
    }
    cancelled_ = true;
    pendingReceive_ = nullptr;
    // Swapped out rather than cleared, so that the deque's own blocks go too.
    std::deque<ReceivedMessage>().swap(inbox_);
    inboxBytes_ = 0;
    const Phase phase = std::exchange(phase_, Phase::ended);
    switch (phase) {
        case Phase::created:
        case Phase::handshaking:
        case Phase::upgrading:
            if (socket_ && !socketFailed_) socket_->abort();
            break;
        case Phase::open:
        case Phase::ended:
            if (!webSocket_) break;
            if (discardUnsent) {
                webSocket_->abort();
            } else {
                // The close frame goes out after every message already sent. After the peer's close or
                // an error this only makes sure the socket is on its way down. A peer that has stopped
                // reading would hold the close, and everything queued before it, for ever: past the
                // deadline it is cut, whether or not this connection still exists.
                webSocket_->close();
                QWebSocket* webSocket = webSocket_.data();
                QTimer::singleShot(politeCloseDeadline, webSocket, [webSocket] { webSocket->abort(); });
            }
            break;
    }
    if (phase != Phase::created) reportState(NetworkConnectionState::cancelled, std::nullopt);
}

KOVREL_HOT std::uint64_t QtNetworkConnection::unsentByteCount() const {
    if (!socket_) return 0;
    // The WebSocket writes its frames straight into the TLS socket, which holds them until they are
    // encrypted, and the encrypted bytes until the kernel takes them.
    const qint64 unsent = socket_->bytesToWrite() + socket_->encryptedBytesToWrite();
    return unsent > 0 ? static_cast<std::uint64_t>(unsent) : 0;
}

namespace {

// Bytes the peer sent that the event loop has not read from the kernel yet.
bool hasBytesInKernel(const QSslSocket& socket) {
    int waiting = 0;
    return ::ioctl(static_cast<int>(socket.socketDescriptor()), FIONREAD, &waiting) == 0 && waiting > 0;
}

}  // namespace

void QtNetworkConnection::reach(HandshakeProgress progress) const {
    progress_ = std::max(progress_, progress);
}

HandshakeProgress QtNetworkConnection::handshakeProgress() const {
    // The signal that TLS has answered comes once the answer is sent; until then it waits to go out.
    const QSslSocket* socket = socket_.data();
    if (progress_ == HandshakeProgress::connected && phase_ == Phase::handshaking && socket != nullptr &&
        socket->encryptedBytesToWrite() > 0) {
        reach(HandshakeProgress::answered);
    }
    return progress_;
}

bool QtNetworkConnection::hasUnreadInput() const {
    // Only what the event loop has not read yet. What it has read and holds (the start of a message whose
    // rest never comes, messages waiting for a receive) shows nothing of the peer now: a peer could keep
    // such input waiting for ever.
    const QSslSocket* socket = socket_.data();
    return socket != nullptr && phase_ != Phase::ended && !cancelled_ && hasBytesInKernel(*socket);
}

ReceivedBacklog QtNetworkConnection::receivedBacklog() const {
    return {inbox_.size(), inboxBytes_};
}

std::optional<std::string> QtNetworkConnection::preSharedKeyIdentity() const {
    return identity_;
}

std::string QtNetworkConnection::peerAddress() const {
    return peerAddress_;
}

std::uint16_t QtNetworkConnection::peerPort() const {
    return peerPort_;
}

}  // namespace kovrel
