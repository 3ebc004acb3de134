#pragma once

// A phone for integration tests: a WebSocket client over TLS 1.2 with a pre-shared key, talking to an
// agent on the loopback address. Every wait spins the Qt event loop until its condition holds or its
// time-out passes; the time-out is only an upper bound, never a delay.

#include <QByteArray>
#include <QSsl>
#include <QSslConfiguration>
#include <QStringList>
#include <QWebSocketProtocol>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shared/PreSharedKey.h"

class QWebSocket;

namespace kovrel {

class TestPhone {
public:
    static constexpr std::chrono::milliseconds defaultTimeout{5000};

    struct Options {
        std::string identity;
        std::vector<std::uint8_t> key;
        // Exactly this protocol; TlsV1_3 makes a client that offers TLS 1.3 only.
        QSsl::SslProtocol protocol = QSsl::TlsV1_2;
        // OpenSSL names of the only suites offered; empty leaves Qt's defaults.
        QStringList ciphers{QStringLiteral("PSK-AES128-GCM-SHA256")};
    };

    struct Message {
        bool isText = true;
        QByteArray data;
    };

    explicit TestPhone(Options options);
    TestPhone(std::string identity, std::span<const std::uint8_t> key);
    explicit TestPhone(const PreSharedKey& key);
    ~TestPhone();
    TestPhone(const TestPhone&) = delete;
    TestPhone& operator=(const TestPhone&) = delete;

    // The client TLS settings for these options, for tests that drive a raw socket. The key itself is
    // given in answer to preSharedKeyAuthenticationRequired (see answerPreSharedKey).
    static QSslConfiguration tlsConfiguration(const Options& options);
    static void answerPreSharedKey(const Options& options,
                                   class QSslPreSharedKeyAuthenticator* authenticator);

    // Connects to wss://127.0.0.1:port and waits for the WebSocket to open (the server's 101 response).
    // False when the handshake was refused or timed out; lastError() says why.
    bool connect(std::uint16_t port, std::chrono::milliseconds timeout = defaultTimeout);

    bool sendText(std::string_view text);
    bool sendBinary(std::span<const std::uint8_t> bytes);
    bool sendJson(const nlohmann::json& value);

    // The next message from the agent, in arrival order.
    std::optional<Message> nextMessage(std::chrono::milliseconds timeout = defaultTimeout);
    // The next message, which must be a text message (a binary one is consumed and fails).
    std::optional<std::string> nextText(std::chrono::milliseconds timeout = defaultTimeout);
    // The next text message parsed as JSON.
    std::optional<nlohmann::json> nextJson(std::chrono::milliseconds timeout = defaultTimeout);
    // Messages received and not yet taken.
    std::size_t pendingMessageCount() const { return inbox_.size(); }

    // Sends a `ping` envelope with this token and waits for its `pong`, passing over whatever else the agent
    // sends meanwhile (the deck that follows a first valid token). False on another answer or none in time.
    bool pingWithToken(const std::string& token, std::chrono::milliseconds timeout = defaultTimeout);

    // Sends a WebSocket ping frame and waits for the pong; true when it carries the same payload.
    bool ping(const QByteArray& payload, std::chrono::milliseconds timeout = defaultTimeout);

    // Sends a close frame (the agent answers and drops the connection).
    void close(QWebSocketProtocol::CloseCode code = QWebSocketProtocol::CloseCodeNormal);
    // Drops the TCP connection without a close frame.
    void abort();

    bool isOpen() const;
    // The connection went down after it was opened or attempted.
    bool isClosed() const { return disconnected_; }
    bool waitClosed(std::chrono::milliseconds timeout = defaultTimeout);
    // The close code the agent sent, once closed.
    QWebSocketProtocol::CloseCode closeCode() const;
    std::string lastError() const { return lastError_; }

    // Runs the event loop until done() holds or the time-out passes; returns done().
    static bool waitUntil(const std::function<bool()>& done,
                          std::chrono::milliseconds timeout = defaultTimeout);

private:
    Options options_;
    std::unique_ptr<QWebSocket> socket_;
    std::deque<Message> inbox_;
    std::vector<QByteArray> pongs_;
    bool connected_ = false;
    bool disconnected_ = false;
    std::string lastError_;
};

}  // namespace kovrel
