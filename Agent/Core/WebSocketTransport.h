#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "Agent/Core/MessageTransport.h"
#include "platform/Logger.h"
#include "platform/MonotonicClock.h"
#include "platform/NetworkConnection.h"

namespace kovrel {

// The transport over one accepted WebSocket connection: hands up each complete text or binary message,
// sends every message as text, reports a failed TLS handshake, and closes exactly once. Every handler
// it installs on the connection holds it weakly; its session owns it.
//
// A peer that stops reading would make the agent hold every message sent to it. Once more than
// maximumUnsentBytes wait to go out, the peer must keep taking them: when nothing at all has gone out for
// sendStallTimeout while the backlog stayed past the bound, the transport logs it and closes, dropping
// what is unsent. A single message larger than the bound (the profile of a big deck) therefore reaches a
// phone that reads, however long it takes, and the backlog grows only by what is sent during that time.
// The judgement is made whenever something is sent, which is also the only time the backlog grows.
class WebSocketTransport final : public MessageTransport,
                                 public std::enable_shared_from_this<WebSocketTransport> {
public:
    // Far above what a reading phone leaves behind with ordinary messages (a profile with its application
    // icons takes some hundred kilobytes).
    static constexpr std::uint64_t maximumUnsentBytes = 8u << 20;
    // Several of the phone's two-second ping periods: a peer that takes not one byte for this long while
    // megabytes wait has stopped reading, and a slow link still takes something within it.
    static constexpr std::chrono::seconds sendStallTimeout{5};

    // Called when the connection fails with a TLS error; set by the listener.
    std::function<void()> onHandshakeFailure;
    // Called when the TLS handshake and the WebSocket upgrade are done; set by the listener.
    std::function<void()> onReady;

    static std::shared_ptr<WebSocketTransport> create(std::unique_ptr<NetworkConnection> connection,
                                                      Logger& logger, const MonotonicClock& clock);

    WebSocketTransport(const WebSocketTransport&) = delete;
    WebSocketTransport& operator=(const WebSocketTransport&) = delete;

    void start() override;
    void send(std::string text, bool closeAfterSend) override;
    void close() override;
    bool isClosed() const override { return isClosed_; }
    ReceivedBacklog receivedBacklog() const override { return connection_->receivedBacklog(); }
    bool hasUnreadInput() const override { return connection_->hasUnreadInput(); }

    // The peer's identity and address, for whoever owns the session.
    const NetworkConnection& connection() const { return *connection_; }

private:
    WebSocketTransport(std::unique_ptr<NetworkConnection> connection, Logger& logger,
                       const MonotonicClock& clock);

    void receiveNext();
    void received(ReceivedMessage message);
    void endOfInput(const std::optional<NetworkError>& error);
    void stateChanged(NetworkConnectionState state, const std::optional<NetworkError>& error);
    void closeConnection(bool discardUnsent);
    void checkBacklog(std::uint64_t unsent);

    // Since when the backlog has been past the bound without any byte going out, and how many bytes had
    // gone out by then.
    struct Stall {
        std::chrono::nanoseconds since;
        std::uint64_t sentOut;
    };

    std::unique_ptr<NetworkConnection> connection_;
    Logger& logger_;
    const MonotonicClock& clock_;
    bool isClosed_ = false;
    // Every byte ever handed to the connection, as it counts unsent bytes; less the unsent ones, what has
    // gone out.
    std::uint64_t handedBytes_ = 0;
    std::optional<Stall> stall_;
};

}  // namespace kovrel
