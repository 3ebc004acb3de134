#pragma once

// One accepted network connection: TCP, TLS admitted by a pre-shared key, and WebSocket on top. It carries
// whole WebSocket messages, one receive at a time, and reports its failure or cancellation.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kovrel {

// Why a connection failed or its input ended.
struct NetworkError {
    // A failure of the TLS layer: a handshake refused or broken (unknown identity, wrong key, unsupported
    // protocol version or cipher suite, bytes that are not TLS). The pairing service counts these.
    bool isTlsError = false;
    std::string description;

    friend bool operator==(const NetworkError&, const NetworkError&) = default;
};

// Messages that arrived from the peer and wait in the connection for a receive, and their bytes.
struct ReceivedBacklog {
    std::size_t messages = 0;
    std::uint64_t bytes = 0;

    friend bool operator==(const ReceivedBacklog&, const ReceivedBacklog&) = default;
};

// How far a peer has got in the handshakes, in order. Bytes alone are no step: any peer can send some at
// no cost. TLS answering a whole hello is the first step, and one that a peer without a key can take too;
// only a peer with a key gets to the last.
enum class HandshakeProgress {
    connected,  // open; TLS has not answered anything the peer sent, if it sent anything
    answered,   // TLS has answered the peer's hello
    secured,    // the TLS handshake is done; the WebSocket upgrade is under way or done
};

enum class NetworkConnectionState {
    ready,      // the TLS handshake and the WebSocket upgrade are done; the identity is known
    failed,     // the connection is dead; comes with an error
    cancelled,  // after cancel()
};

// The WebSocket opcode of a received message. Continuation frames are joined into their message; ping
// and pong frames never surface (pings are answered by the connection itself).
enum class WebSocketOpcode { text, binary, close, other };

// What one receive yields:
//  - a message: content and its opcode (text or binary);
//  - the peer's close frame: opcode close, no content (an error too when the close reports a fault);
//  - end of input without a close frame: an error only (the peer vanished, a protocol violation...).
struct ReceivedMessage {
    std::optional<std::vector<std::uint8_t>> content;
    std::optional<WebSocketOpcode> opcode;  // absent: no WebSocket metadata
    std::optional<NetworkError> error;

    friend bool operator==(const ReceivedMessage&, const ReceivedMessage&) = default;
};

// Handlers and completions run on the main thread, never from inside a call to this interface. A failure
// is reported through the state alone (an outstanding receive then never completes). Once cancel() has
// been called, only the cancelled state is reported: no receive or send completion runs.
class NetworkConnection {
public:
    using StateHandler = std::function<void(NetworkConnectionState, const std::optional<NetworkError>&)>;
    using ReceiveCompletion = std::function<void(ReceivedMessage)>;
    using SendCompletion = std::function<void(const std::optional<NetworkError>&)>;

    virtual ~NetworkConnection() = default;

    // Starts the handshakes. Called once; state changes go to onState from then on.
    virtual void start(StateHandler onState) = 0;

    // Asks for the next complete message. At most one request is outstanding: ask again only from (or
    // after) the completion of the previous one. Messages that arrive meanwhile wait in order. After the
    // end of input (a close frame or an error) nothing more is delivered.
    virtual void receiveMessage(ReceiveCompletion completion) = 0;

    // Whether a send's completion also runs when the message went out, or only when it could not.
    enum class SendReport { always, failuresOnly };

    // Sends the text (UTF-8 bytes) as one complete WebSocket text message. The completion runs once the message has
    // been handed to the network, with an error when it could not be (not open yet, closed, not UTF-8);
    // with failuresOnly it runs only in the second case, which spares a turn of the main loop per message.
    virtual void send(std::string text, SendCompletion completion,
                      SendReport report = SendReport::always) = 0;

    // Ends the connection, politely where it can: messages already sent still go out, then a close frame.
    // Reports the cancelled state afterwards. Idempotent.
    virtual void cancel() = 0;

    // Ends the connection at once: whatever has not gone out yet is dropped and no close frame is sent.
    // For a peer that stopped reading, whom a polite close would never reach. Reports the cancelled state
    // afterwards, like cancel() (once, also when both are called); after cancel() it cuts a polite close
    // that is still under way. Idempotent.
    virtual void abort() = 0;

    // Bytes handed to send() that have not yet gone out to the network: queued in the connection or in
    // its socket's buffers. Grows while the peer does not read.
    virtual std::uint64_t unsentByteCount() const = 0;

    // How far the peer has got in the handshakes; never goes back.
    virtual HandshakeProgress handshakeProgress() const = 0;

    // What the peer sent that waits for the owner's receives. Grows while the peer sends faster than the
    // owner takes its messages.
    virtual ReceivedBacklog receivedBacklog() const = 0;

    // Whether the peer has sent bytes that this side has not read from the network yet. A busy owner reads
    // late; the peer was not silent meanwhile. What this side has read and holds (part of a message,
    // messages waiting for a receive) does not count: it says nothing of the peer now.
    virtual bool hasUnreadInput() const = 0;

    // The pre-shared-key identity with which the peer completed the TLS handshake; none before that.
    virtual std::optional<std::string> preSharedKeyIdentity() const = 0;

    // The peer's address as text (IPv4 dotted, IPv6 colon form) and port, known from the accept on.
    virtual std::string peerAddress() const = 0;
    virtual std::uint16_t peerPort() const = 0;
};

}  // namespace kovrel
