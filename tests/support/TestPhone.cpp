/*
 * A WebSocket client that authenticates to the agent with a TLS pre-shared key and turns Qt's
 * signals into plain state: connected and disconnected flags, a last error text, a queue of
 * received messages and a list of pong payloads. connect() resets that state, wires each signal of
 * a fresh socket to it and spins the event loop until the socket opens or closes. Messages are
 * only taken in while the event loop runs, as it does inside waitUntil. The send methods require
 * isOpen(), and the receive methods take messages from the front of the queue in arrival order.
 */
#include "tests/support/TestPhone.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QList>
#include <QSslCipher>
#include <QSslPreSharedKeyAuthenticator>
#include <QSslSocket>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>
#include <algorithm>

#include "shared/Uuid.h"

namespace kovrel {

TestPhone::TestPhone(Options options) : options_(std::move(options)) {}

TestPhone::TestPhone(std::string identity, std::span<const std::uint8_t> key)
    : TestPhone(Options{std::move(identity), std::vector<std::uint8_t>(key.begin(), key.end())}) {}

TestPhone::TestPhone(const PreSharedKey& key) : TestPhone(key.identity, key.keyData) {}

// Signals are cut before abort(), so the lambdas that write this object's fields do not run during
// destruction.
TestPhone::~TestPhone() {
    if (socket_) {
        socket_->disconnect();
        socket_->abort();
    }
}

QSslConfiguration TestPhone::tlsConfiguration(const Options& options) {
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setProtocol(options.protocol);
    // The cipher list is replaced only when names are given.
    if (!options.ciphers.isEmpty()) {
        QList<QSslCipher> ciphers;
        for (const QString& name : options.ciphers) ciphers.append(QSslCipher(name));
        configuration.setCiphers(ciphers);
    }
    // There is no certificate to verify: the pre-shared key authenticates both ends.
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    return configuration;
}

void TestPhone::answerPreSharedKey(const Options& options, QSslPreSharedKeyAuthenticator* authenticator) {
    authenticator->setIdentity(QByteArray::fromStdString(options.identity));
    // The key is copied as raw bytes with an explicit size, so zero bytes inside the key are kept.
    authenticator->setPreSharedKey(QByteArray(reinterpret_cast<const char*>(options.key.data()),
                                              static_cast<qsizetype>(options.key.size())));
}

// Each turn blocks until some event arrives. The single-shot timer's timeout is such an event, so
// the loop wakes at the deadline even when nothing else happens. done() is checked once more at
// the end, so a condition met by the last events still counts.
bool TestPhone::waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.start(timeout);
    while (!done() && deadline.isActive()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        // Outside a running event loop deleteLater() would wait forever.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return done();
}

bool TestPhone::connect(std::uint16_t port, std::chrono::milliseconds timeout) {
    // A second connect drops the old socket with its signals cut, so its late disconnected or
    // error cannot touch the new state.
    if (socket_) {
        socket_->disconnect();
        socket_->abort();
    }
    connected_ = false;
    disconnected_ = false;
    lastError_.clear();
    inbox_.clear();
    pongs_.clear();
    socket_ = std::make_unique<QWebSocket>();
    socket_->setSslConfiguration(tlsConfiguration(options_));
    QWebSocket* socket = socket_.get();
    // Every connection uses the socket as its context object, so all of them go away together with
    // the socket.
    QObject::connect(socket, &QWebSocket::preSharedKeyAuthenticationRequired, socket,
                     [this](QSslPreSharedKeyAuthenticator* authenticator) {
                         answerPreSharedKey(options_, authenticator);
                     });
    QObject::connect(socket, &QWebSocket::connected, socket, [this] { connected_ = true; });
    QObject::connect(socket, &QWebSocket::disconnected, socket, [this] { disconnected_ = true; });
    QObject::connect(
        socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), socket,
        [this, socket](QAbstractSocket::SocketError) { lastError_ = socket->errorString().toStdString(); });
    QObject::connect(socket, &QWebSocket::textMessageReceived, socket, [this](const QString& text) {
        inbox_.push_back({true, text.toUtf8()});
    });
    QObject::connect(socket, &QWebSocket::binaryMessageReceived, socket, [this](const QByteArray& data) {
        inbox_.push_back({false, data});
    });
    QObject::connect(socket, &QWebSocket::pong, socket,
                     [this](quint64, const QByteArray& payload) { pongs_.push_back(payload); });
    socket->open(QUrl(QStringLiteral("wss://127.0.0.1:%1/").arg(port)));
    // The wait ends on either flag, because a refused handshake ends in disconnected rather than
    // connected.
    if (!waitUntil([this] { return connected_ || disconnected_; }, timeout)) {
        lastError_ = "timed out waiting for the WebSocket to open";
        return false;
    }
    // An error text set by the error signal is kept; this text fills in only when none came.
    if (!connected_ && lastError_.empty()) lastError_ = "closed before the WebSocket opened";
    // Both flags are checked, because the socket may open and close again within the same wait.
    return connected_ && !disconnected_;
}

bool TestPhone::isOpen() const {
    // The flags and the socket's own state must agree before anything is sent.
    return socket_ && connected_ && !disconnected_ && socket_->state() == QAbstractSocket::ConnectedState;
}

bool TestPhone::sendText(std::string_view text) {
    if (!isOpen()) return false;
    const QString message = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    // sendTextMessage returns the number of bytes it took, so success means the whole UTF-8
    // encoding was accepted.
    return socket_->sendTextMessage(message) == message.toUtf8().size();
}

bool TestPhone::sendBinary(std::span<const std::uint8_t> bytes) {
    if (!isOpen()) return false;
    const QByteArray data(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
    return socket_->sendBinaryMessage(data) == data.size();
}

bool TestPhone::sendJson(const nlohmann::json& value) {
    return sendText(value.dump());
}

std::optional<TestPhone::Message> TestPhone::nextMessage(std::chrono::milliseconds timeout) {
    // Messages already delivered are taken at once, without waiting.
    if (!waitUntil([this] { return !inbox_.empty(); }, timeout)) return std::nullopt;
    Message message = std::move(inbox_.front());
    inbox_.pop_front();
    return message;
}

std::optional<std::string> TestPhone::nextText(std::chrono::milliseconds timeout) {
    std::optional<Message> message = nextMessage(timeout);
    // A binary message at the front is still removed, so the next call looks at the message after
    // it.
    if (!message || !message->isText) return std::nullopt;
    return message->data.toStdString();
}

std::optional<nlohmann::json> TestPhone::nextJson(std::chrono::milliseconds timeout) {
    std::optional<std::string> text = nextText(timeout);
    if (!text) return std::nullopt;
    // Parses without exceptions. Invalid JSON gives a discarded value, which becomes nullopt, and
    // the text is lost.
    nlohmann::json value = nlohmann::json::parse(*text, nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

bool TestPhone::pingWithToken(const std::string& token, std::chrono::milliseconds timeout) {
    // A fresh random id pairs the answer with this request among the other messages.
    const std::string id = Uuid::random().text();
    if (!sendJson({{"id", id}, {"type", "ping"}, {"token", token}})) {
        lastError_ = "the WebSocket is not open";
        return false;
    }
    // One deadline covers the whole exchange, and each nextJson gets only the time left. Example:
    // with 5000 ms and a deck message after 1200 ms, the next wait gets about 3800 ms.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left <= std::chrono::milliseconds::zero()) break;
        const std::optional<nlohmann::json> message = nextJson(left);
        // A binary message or text that is not JSON also ends the loop here, with the same no-pong
        // text.
        if (!message) break;
        // Messages with another id are passed over. One with this id but another type counts as a
        // refusal.
        if (message->value("id", "") != id) continue;
        if (message->value("type", "") == "pong") return true;
        lastError_ = "the ping was answered with " + message->dump();
        return false;
    }
    lastError_ = "no pong in time";
    return false;
}

bool TestPhone::ping(const QByteArray& payload, std::chrono::milliseconds timeout) {
    if (!isOpen()) return false;
    // Counting the pongs received before the ping lets an older pong be ignored. Only the first
    // pong after it is compared.
    const std::size_t before = pongs_.size();
    socket_->ping(payload);
    if (!waitUntil([&] { return pongs_.size() > before; }, timeout)) return false;
    return pongs_[before] == payload;
}

void TestPhone::close(QWebSocketProtocol::CloseCode code) {
    if (socket_) socket_->close(code);
}

void TestPhone::abort() {
    if (socket_) socket_->abort();
}

bool TestPhone::waitClosed(std::chrono::milliseconds timeout) {
    return waitUntil([this] { return disconnected_; }, timeout);
}

QWebSocketProtocol::CloseCode TestPhone::closeCode() const {
    // Before any connect there is no socket, and the normal close code is reported.
    return socket_ ? socket_->closeCode() : QWebSocketProtocol::CloseCodeNormal;
}

}  // namespace kovrel
