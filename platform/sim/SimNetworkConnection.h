#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/NetworkConnection.h"

namespace kovrel {

// A connection that tests drive by hand: nothing happens on its own. The test completes the outstanding
// receive with a message, a close frame or an error, reports states, and completes sends; it inspects what
// was sent, how often a receive was asked for, and whether the connection was cancelled. Drive and
// inspect it through its Control, which stays valid after the connection itself is gone.
//
// Like the real connection it keeps the port's promises: after cancel() only the cancelled state gets
// through; no receive or send completion runs.
class SimNetworkConnection final : public NetworkConnection {
public:
    class Control;

    explicit SimNetworkConnection(std::string peerAddress = "192.0.2.10", std::uint16_t peerPort = 50000);
    ~SimNetworkConnection() override;
    SimNetworkConnection(const SimNetworkConnection&) = delete;
    SimNetworkConnection& operator=(const SimNetworkConnection&) = delete;

    Control control() const;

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
    struct State;
    std::shared_ptr<State> state_;
};

class SimNetworkConnection::Control {
public:
    // Completes the outstanding receive with this result. False (and nothing happens) when no receive
    // is outstanding or the connection is cancelled or gone.
    bool deliver(ReceivedMessage message) const;
    bool deliverText(std::string_view text) const;
    bool deliverBinary(std::vector<std::uint8_t> bytes) const;
    bool deliverClose() const;                         // the peer's close frame
    bool deliverError(std::string description) const;  // end of input with an error

    // Reports a state to the handler given at start(). False when not started, gone, or (for any state
    // but cancelled) cancelled.
    bool reportState(NetworkConnectionState state, std::optional<NetworkError> error = std::nullopt) const;
    bool failWithTlsError(std::string description) const;
    bool reportCancelled() const;

    // Completes the oldest pending send. False when none is pending.
    bool completeNextSend(std::optional<NetworkError> error = std::nullopt) const;
    // Completes every pending send, oldest first, also those sent by the completions themselves.
    std::size_t completeSends(std::optional<NetworkError> error = std::nullopt) const;

    // The peer gets this far in the handshakes (handshakeProgress() never goes back). The ready state and
    // a delivered message imply secured.
    void reach(HandshakeProgress progress) const;
    // What receivedBacklog() reports from now on: messages the peer sent that wait in the connection.
    void setReceivedBacklog(ReceivedBacklog backlog) const;
    // What hasUnreadInput() reports from now on: bytes the peer sent that are not read yet.
    void setUnreadBytes(bool waiting) const;

    // The identity that preSharedKeyIdentity() reports (as after a completed handshake).
    void setPreSharedKeyIdentity(std::optional<std::string> identity) const;

    bool isStarted() const;
    bool isCancelled() const;
    int cancelCount() const;
    bool isAborted() const;    // ended by abort(), unsent messages dropped
    bool isGone() const;       // the connection object was destroyed
    bool isReceiving() const;  // a receive is outstanding
    int receiveRequests() const;
    std::vector<std::vector<std::uint8_t>> sentMessages() const;
    std::vector<std::string> sentTexts() const;
    std::size_t pendingSendCount() const;
    // What unsentByteCount() reports: the bytes of every pending send.
    std::uint64_t unsentByteCount() const;

private:
    friend class SimNetworkConnection;
    explicit Control(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
};

}  // namespace kovrel
