#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "Agent/Core/MessageTransport.h"
#include "platform/Logger.h"
#include "platform/NetworkConnection.h"

namespace kovrel {

// The transport over one accepted WebSocket connection: hands up each complete text or binary message,
// sends every message as text, reports a failed TLS handshake, and closes exactly once. Every handler
// it installs on the connection holds it weakly; its session owns it.
//
// A peer that stops reading would make the agent hold every message sent to it: once more than
// maximumUnsentBytes wait to go out, the transport logs it and closes, dropping what is unsent.
class WebSocketTransport final : public MessageTransport,
                                 public std::enable_shared_from_this<WebSocketTransport> {
public:
    // Far above anything a reading phone leaves behind: the agent's largest messages (a profile with its
    // application icons) take some hundred kilobytes.
    static constexpr std::uint64_t maximumUnsentBytes = 8u << 20;

    // Called when the connection fails with a TLS error; set by the listener.
    std::function<void()> onHandshakeFailure;
    // Called when the TLS handshake and the WebSocket upgrade are done; set by the listener.
    std::function<void()> onReady;

    static std::shared_ptr<WebSocketTransport> create(std::unique_ptr<NetworkConnection> connection,
                                                      Logger& logger);

    WebSocketTransport(const WebSocketTransport&) = delete;
    WebSocketTransport& operator=(const WebSocketTransport&) = delete;

    void start() override;
    void send(std::string text, bool closeAfterSend) override;
    void close() override;
    bool isClosed() const override { return isClosed_; }
    ReceivedBacklog receivedBacklog() const override { return connection_->receivedBacklog(); }

    // The peer's identity and address, for whoever owns the session.
    const NetworkConnection& connection() const { return *connection_; }

private:
    WebSocketTransport(std::unique_ptr<NetworkConnection> connection, Logger& logger);

    void receiveNext();
    void received(ReceivedMessage message);
    void endOfInput(const std::optional<NetworkError>& error);
    void stateChanged(NetworkConnectionState state, const std::optional<NetworkError>& error);
    void closeConnection(bool discardUnsent);

    std::unique_ptr<NetworkConnection> connection_;
    Logger& logger_;
    bool isClosed_ = false;
};

}  // namespace kovrel
