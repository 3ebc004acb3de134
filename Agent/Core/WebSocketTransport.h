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
// A peer that stops reading would make the agent hold every message sent to it. Two rules bound what waits
// to go out:
//  - once more than maximumUnsentBytes wait, the peer must keep taking them: when nothing at all has gone
//    out for sendStallTimeout while the backlog stayed past that bound, the transport logs it and closes,
//    dropping what is unsent;
//  - however steadily the peer takes a few bytes, more than unsentCeiling beyond the largest message waiting
//    is never held: the transport is cut off at once.
// A single message of any size (the profile of a big deck) therefore reaches a phone that reads, however
// long it takes, with updates behind it. The stall is judged whenever something is sent and on the owner's
// tick (checkSendBacklog), since a peer that stopped reading is usually sent nothing more.
class WebSocketTransport final : public MessageTransport,
                                 public std::enable_shared_from_this<WebSocketTransport> {
public:
    // Far above what a reading phone leaves behind with ordinary messages (a profile with its application
    // icons takes some hundred kilobytes).
    static constexpr std::uint64_t maximumUnsentBytes = 8u << 20;
    // Room for updates behind the largest message while it goes out: a ten-megabyte profile with an update
    // of it on its way, or sixteen replies of the largest request a phone may send.
    static constexpr std::uint64_t unsentCeiling = 16u << 20;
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
    void checkSendBacklog() override;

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
    void cutOff(std::uint64_t unsent);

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
    // The largest message handed to the connection since nothing last waited to go out.
    std::uint64_t largestWaiting_ = 0;
};

}  // namespace kovrel
