#include "Agent/Core/WebSocketTransport.h"

#include <algorithm>
#include <utility>

#include "Agent/Core/Loggers.h"
#include "shared/HotPath.h"

namespace kovrel {
namespace {

// What the end-of-input line shows when input ended without an error: the C library's text for an
// absent string.
constexpr const char* absentErrorText = "(null)";

}  // namespace

std::shared_ptr<WebSocketTransport> WebSocketTransport::create(std::unique_ptr<NetworkConnection> connection,
                                                               Logger& logger, const MonotonicClock& clock) {
    return std::shared_ptr<WebSocketTransport>(new WebSocketTransport(std::move(connection), logger, clock));
}

WebSocketTransport::WebSocketTransport(std::unique_ptr<NetworkConnection> connection, Logger& logger,
                                       const MonotonicClock& clock)
    : connection_(std::move(connection)), logger_(logger), clock_(clock) {}

void WebSocketTransport::start() {
    connection_->start(
        [weak = weak_from_this()](NetworkConnectionState state, const std::optional<NetworkError>& error) {
            if (auto self = weak.lock()) self->stateChanged(state, error);
        });
    receiveNext();
}

KOVREL_HOT void WebSocketTransport::receiveNext() {
    connection_->receiveMessage([weak = weak_from_this()](ReceivedMessage message) {
        if (auto self = weak.lock()) self->received(std::move(message));
    });
}

KOVREL_HOT void WebSocketTransport::received(ReceivedMessage message) {
    if (isClosed_) return;
    const std::optional<WebSocketOpcode> opcode = message.opcode;
    if (message.error) {
        endOfInput(message.error);
        return;
    }
    if (opcode == WebSocketOpcode::close) {
        endOfInput(std::nullopt);
        return;
    }
    if (message.content) {
        if (opcode == WebSocketOpcode::text || opcode == WebSocketOpcode::binary) {
            if (auto handler = onReceive) handler(std::move(*message.content));
        }
        // A receive on a transport that closed meanwhile would never complete.
        if (!isClosed_) receiveNext();
        return;
    }
    if (opcode) {
        // A control frame without payload.
        receiveNext();
        return;
    }
    endOfInput(std::nullopt);
}

void WebSocketTransport::endOfInput(const std::optional<NetworkError>& error) {
    if (error) {
        writeLog(logger_, LogTexts::receiveEnded, error->description);
    } else {
        writeLog(logger_, LogTexts::receiveEnded, absentErrorText);
    }
    close();
}

void WebSocketTransport::stateChanged(NetworkConnectionState state,
                                      const std::optional<NetworkError>& error) {
    switch (state) {
        case NetworkConnectionState::failed: {
            const NetworkError failure = error.value_or(NetworkError{false, "unknown error"});
            writeLog(logger_, LogTexts::connectionFailed, failure);
            if (failure.isTlsError) {
                if (auto handler = onHandshakeFailure) handler();
            }
            close();
            break;
        }
        case NetworkConnectionState::cancelled:
            close();
            break;
        case NetworkConnectionState::ready:
            if (auto handler = onReady) handler();
            break;
    }
}

KOVREL_HOT void WebSocketTransport::send(std::string text, bool closeAfterSend) {
    if (isClosed_) return;
    // Nothing goes out during a send: the count grows by this message, as the connection counts it.
    const std::uint64_t unsentBefore = connection_->unsentByteCount();
    const std::uint64_t textBytes = text.size();
    Logger* logger = &logger_;
    if (closeAfterSend) {
        connection_->send(
            std::move(text),
            [weak = weak_from_this(), logger](const std::optional<NetworkError>& error) {
                if (error) writeLog(*logger, LogTexts::sendFailed, *error);
                if (auto self = weak.lock()) self->close();
            },
            NetworkConnection::SendReport::always);
    } else {
        // Only a send that closes afterwards needs to hear of success. This completion holds no more than a
        // pointer, so it is made without an allocation on every reply.
        connection_->send(
            std::move(text),
            [logger](const std::optional<NetworkError>& error) {
                if (error) writeLog(*logger, LogTexts::sendFailed, *error);
            },
            NetworkConnection::SendReport::failuresOnly);
    }
    if (unsentBefore == 0) largestWaiting_ = 0;
    largestWaiting_ = std::max<std::uint64_t>(largestWaiting_, textBytes);
    const std::uint64_t unsent = connection_->unsentByteCount();
    if (unsent > unsentBefore) handedBytes_ += unsent - unsentBefore;
    checkBacklog(unsent);
}

void WebSocketTransport::checkSendBacklog() {
    if (isClosed_) return;
    checkBacklog(connection_->unsentByteCount());
}

KOVREL_HOT void WebSocketTransport::checkBacklog(std::uint64_t unsent) {
    if (unsent <= maximumUnsentBytes) {
        stall_.reset();
        return;
    }
    if (unsent > largestWaiting_ + unsentCeiling) {
        cutOff(unsent);
        return;
    }
    // Encryption adds a little to bytes still waiting, so this may even shrink while nothing goes out; it
    // grows only when the peer takes something.
    const std::uint64_t sentOut = handedBytes_ > unsent ? handedBytes_ - unsent : 0;
    const std::chrono::nanoseconds now = clock_.now();
    if (!stall_ || sentOut > stall_->sentOut) {
        stall_ = Stall{now, sentOut};
        return;
    }
    if (now - stall_->since >= sendStallTimeout) cutOff(unsent);
}

void WebSocketTransport::cutOff(std::uint64_t unsent) {
    writeLog(logger_, LogTexts::sendBacklogExceeded, static_cast<long long>(unsent));
    // A polite close would queue behind the same backlog and never reach a peer that does not read.
    closeConnection(true);
}

void WebSocketTransport::close() {
    closeConnection(false);
}

void WebSocketTransport::closeConnection(bool discardUnsent) {
    if (isClosed_) return;
    // onClose usually lets the owner drop this transport; stay alive until close returns.
    const auto self = weak_from_this().lock();
    isClosed_ = true;
    if (discardUnsent) {
        connection_->abort();
    } else {
        connection_->cancel();
    }
    if (auto handler = onClose) handler();
}

}  // namespace kovrel
